// Catalogue against a real vendra-server: products as multipart forms with
// pictures, product edits and stock, categories, offline creations replayed,
// trash and restore, CSV imports, best sellers.
#include <gtest/gtest.h>

#include "test_server.h"

using nlohmann::json;
using vendra::test::Reply;
using vendra::test::TestServer;

namespace {

// One server is started on first use and shared by every test of this file, so products, sales and
// categories pile up across tests; the tests therefore use unique names and compare counts taken
// before and after rather than absolute totals. The 8 MB body limit lies above the 2 MB pictures
// and CSV files sent by the oversize cases, so those cases reach the picture and import checks.
TestServer& srv() {
  static TestServer s({"--body-limit-mb", "8"});
  return s;
}

// Demo accounts of one shop with different roles: the tests expect the seller to be refused
// creation, import and the trash, and the manager to be refused price changes while the
// administrator may make them.
const std::string kAdmin = "admin@demo.vendra";
const std::string kGestionnaire = "gestionnaire.default@demo.vendra";
const std::string kVendeur = "vendeur.default@demo.vendra";

// Tokens are obtained per account from the shared server and returned by reference.
const std::string& token(const std::string& email) { return srv().token(email); }

// Every request carries this shop's id as X-Boutique-Id, so products and categories are created
// and looked up within the default demo shop.
long long shop() { return srv().shop_of("default"); }

// JSON request as the given account in the demo shop; with no body given, none is sent.
Reply call(const std::string& method, const std::string& path, const std::string& who,
           const std::optional<json>& body = std::nullopt) {
  return srv().call(method, path, token(who), body, {{"X-Boutique-Id", std::to_string(shop())}});
}

// POST of a multipart form, as the product screens send it (the file part is
// the picture unless named otherwise).
Reply form(const std::string& path, const std::string& who, const std::map<std::string, std::string>& fields,
           const std::optional<std::pair<std::string, std::string>>& image = std::nullopt,
           const std::string& file_part = "image") {
  // The multipart body is built here with httplib directly: each field becomes a plain part with
  // no file name or content type.
  httplib::Client c("127.0.0.1", srv().port());
  httplib::MultipartFormDataItems items;
  for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
  // The file part carries its file name, and is typed image/png when it is the picture part and
  // text/csv otherwise, as the CSV import expects.
  if (image) items.push_back({file_part, image->second, image->first, file_part == "image" ? "image/png" : "text/csv"});
  auto res = c.Post(path.c_str(),
                    {{"Authorization", "Bearer " + token(who)}, {"X-Boutique-Id", std::to_string(shop())}}, items);
  Reply out;
  // When the connection fails, the Reply is returned untouched and the status assertions of the
  // caller fail on it.
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.headers = res->headers;
  // Parsing with exceptions disabled turns a body that is not JSON into a discarded value instead
  // of throwing inside the helper.
  out.json = json::parse(res->body, nullptr, false);
  return out;
}

// Counter shared by all tests of the file, so each product built from base gets a name no earlier
// test used.
int n = 0;
// Category 0 matches no category and lands in the shop's default one; the quantity is in whole
// units, which the server stores in thousandths (10 becomes 10000). The reference is left empty so
// repeated products never clash on it.
std::map<std::string, std::string> base(const std::string& qty = "10") {
  return {{"nom", "Produit catalogue " + std::to_string(++n)},
          {"categorie_id", "0"},
          {"quantite", qty},
          {"prix_vente", "1500"},
          {"prix_detail", "1500"},
          {"prix_master", "1200"},
          {"prix_achat", "1000"},
          {"reference", ""},
          {"description", "Un article"},
          {"montantPaye", "1000"},
          {"montantEstime", "500"},
          {"date_achat", "2026-03-01"}};
}

// Built from two literals with explicit lengths because the bytes contain NULs that would end a
// plain string literal early; the "" splits keep a hex escape from swallowing the letters after
// it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
                         std::string("\0\0\0\rIDATx\x9c""c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae""B`\x82", 37);

// Sum of all movements of a product in thousandths of a unit; COALESCE gives 0 for a product with
// no movement. The tests compare it with stock_of to check the stock line equals its history.
long long sum_moves(long long id) {
  return srv().scalar("SELECT COALESCE(SUM(quantite_milli), 0) FROM mouvements_stock WHERE produit_id = " +
                      std::to_string(id));
}
// Current quantity of the product's stock line, in thousandths: 10 units read as 10000.
long long stock_of(long long id) {
  return srv().scalar("SELECT quantite_milli FROM stock_lignes WHERE produit_id = " + std::to_string(id));
}

TEST(Catalogue, ProductWithPictureListedAndServed) {
  Reply r = form("/api/produits", kGestionnaire, base(), std::pair{"photo.png", kPng});
  ASSERT_EQ(r.status, 201) << r.body;
  const long long id = r.json["id"];
  EXPECT_EQ(r.json["quantite"], 10);
  EXPECT_EQ(r.json["stock"]["quantite"], 10);
  EXPECT_EQ(r.json["categorie"]["nom"], "Général");  // unknown category → the shop's default
  EXPECT_EQ(r.json["config"], json::object());
  const std::string url = r.json["image"];
  // The image URL may carry a host part; keeping only the path from /api/media/ sends the request
  // to the test server.
  const std::string path = url.substr(url.find("/api/media/"));
  // Fetched with no token, so the picture is expected to be served without authentication, byte
  // for byte as uploaded.
  Reply pic = srv().call("GET", path);
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(pic.header("Content-Type"), "image/png");
  EXPECT_EQ(pic.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(pic.body, kPng);
  // One creation movement of 10 units, 10 × 1000 thousandths.
  EXPECT_EQ(sum_moves(id), 10000);
  // The creation movement's value is 10 units at the purchase price of 1000, that is 10000.
  EXPECT_EQ(srv().text("SELECT nature || ':' || valeur FROM mouvements_stock WHERE produit_id = " + std::to_string(id)),
            "creation:10000");

  // A seller sees the product and its stock, never its cost.
  Reply list = call("GET", "/api/produits", kVendeur);
  ASSERT_EQ(list.status, 200);
  json found;
  // The whole list is scanned because it also holds every product created by earlier tests.
  for (const auto& p : list.json)
    if (p["id"] == id) found = p;
  ASSERT_TRUE(found.is_object());
  EXPECT_TRUE(found["prix_achat"].is_null());
  EXPECT_TRUE(found["stock"]["prix_achat"].is_null());
  EXPECT_EQ(found["statut_stock"], "En stock");
  // The administrator's product sheet shows the cost and the stock history, whose single entry is
  // the addition made at creation, credited to the manager who created it.
  Reply sheet = call("GET", "/api/produits/editProd/" + std::to_string(id), kAdmin);
  EXPECT_EQ(sheet.json["prix_achat"], 1000);
  ASSERT_EQ(sheet.json["inventaires"].size(), 1u);
  EXPECT_EQ(sheet.json["inventaires"][0]["type"], "ajout");
  EXPECT_EQ(sheet.json["inventaires"][0]["user"]["name"], "Gestionnaire Commerce Général");
  // A seller may read products but not create them.
  EXPECT_EQ(form("/api/produits", kVendeur, base()).status, 403);
}

// Pictures are judged by their bytes, not by the file name: PNG, JPEG and WebP are taken, while
// SVG even named .png, HTML and GIF are refused, and so is a valid PNG above 2 MB.
TEST(Catalogue, PicturesAreCheckedByContent) {
  struct Case {
    const char* name;
    std::string file, bytes;
    int status;
  } cases[] = {
      {"png", "a.png", kPng, 201},
      {"jpeg", "a.jpg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(200, 'x'), 201},
      {"webp", "a.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(40, '\0'), 201},
      {"svg named png", "a.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", 422},
      {"html", "a.html", "<html><script>alert(1)</script></html>", 422},
      {"gif", "a.gif", "GIF89a\x01\0\x01\0", 422},
      {"png over 2 MB", "big.png", kPng + std::string(2 * 1024 * 1024, '\0'), 422},
  };
  for (const auto& c : cases) {
    const long long before = srv().scalar("SELECT COUNT(*) FROM produits");
    Reply r = form("/api/produits", kAdmin, base(), std::pair{c.file, c.bytes});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // A refused picture must refuse the whole product: the error is reported under image and the
    // product count stays as it was.
    if (c.status == 422) {
      EXPECT_TRUE(r.json["errors"].contains("image")) << c.name;
      EXPECT_EQ(srv().scalar("SELECT COUNT(*) FROM produits"), before) << c.name;
    }
  }
}

TEST(Catalogue, ProductFieldsAreValidated) {
  // The immediately called lambda builds a base form with a fixed reference, which the reference
  // taken case then reuses.
  Reply first = form("/api/produits", kAdmin, [] { auto f = base(); f["reference"] = "REF-UNIQUE-1"; return f; }());
  ASSERT_EQ(first.status, 201) << first.body;
  struct Case {
    const char* name;
    std::string key, value, field;
  } cases[] = {
      {"missing name", "nom", "", "nom"},
      {"negative price", "prix_vente", "-10", "prix_vente"},
      {"fraction of a franc", "prix_achat", "10.5", "prix_achat"},
      {"negative quantity", "quantite", "-1", "quantite"},
      {"not a number", "prix_master", "abc", "prix_master"},
      {"reference taken", "reference", "REF-UNIQUE-1", "reference"},
      {"config not an object", "config", "[1,2]", "config"},
      {"category created offline", "categorie_id", "-1700000", "categorie_id"},
  };
  // Each case changes one field of a fresh base form and expects a 422 naming that field in
  // errors.
  for (const auto& c : cases) {
    auto f = base();
    f[c.key] = c.value;
    Reply r = form("/api/produits", kAdmin, f);
    EXPECT_EQ(r.status, 422) << c.name << ": " << r.body;
    EXPECT_TRUE(r.json["errors"].contains(c.field)) << c.name << ": " << r.body;
  }
  auto f = base();
  f["reference"] = "REF-UNIQUE-1";
  // The duplicate reference message names the product that already holds it.
  EXPECT_EQ(form("/api/produits", kAdmin, f).json["errors"]["reference"][0],
            "Référence déjà utilisée par " + first.json["nom"].get<std::string>() + ".");
}

TEST(Catalogue, EditAppliesTheQuantityDifferenceAndGuardsPrices) {
  Reply r = form("/api/produits", kAdmin, base("10"));
  ASSERT_EQ(r.status, 201);
  // dump of the JSON number yields the id's digits for use in paths and SQL.
  const std::string id = r.json["id"].dump();
  // A sale happens while the form is open.
  json sale = {{"produits", {{{"produits", {{"id", r.json["id"]}}}, {"prix", 1500}, {"quantite", 3}}}},
               {"montant_total", 4500}, {"remise", 0}, {"surplus", 0}, {"type_paiement", "contant"},
               {"moyen_paiement", "especes"}};
  ASSERT_EQ(call("POST", "/api/ventes", kVendeur, sale).status, 201);

  auto edit = base();
  edit["nom"] = r.json["nom"];
  edit["quantite"] = "12";
  // quantite_initiale is the quantity the form loaded; the server applies the difference 12 − 10 =
  // +2 to the current stock of 7 instead of writing 12.
  edit["quantite_initiale"] = "10";
  Reply e = form("/api/produits/" + id, kGestionnaire, edit);
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);  // 10 − 3 sold + 2 added, the sale is kept
  // The last movement is the +2 units of the edit, credited to the manager who saved it.
  EXPECT_EQ(srv().text("SELECT nature || ':' || quantite_milli || ':' || utilisateur_id FROM mouvements_stock WHERE "
                       "produit_id = " + id + " ORDER BY id DESC LIMIT 1"),
            "modification:2000:" + srv().text("SELECT id FROM utilisateurs WHERE email = '" + kGestionnaire + "'"));
  edit.erase("quantite_initiale");
  edit["quantite"] = "50";  // without the loaded quantity the stock is never overwritten
  ASSERT_EQ(form("/api/produits/" + id, kGestionnaire, edit).status, 200);
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);
  // Movements still add up to the stock: 10000 created, −3000 sold, +2000 edited.
  EXPECT_EQ(sum_moves(std::stoll(id)), 9000);

  // Each case starts from the same edit form, so a refused price change never carries into the
  // next case; the administrator's cost of 1100 is the last change applied.
  struct Case {
    const char* who;
    const char* key;
    const char* value;
    int status;
  } cases[] = {
      {"gestionnaire.default@demo.vendra", "prix_vente", "1600", 403},
      {"gestionnaire.default@demo.vendra", "prix_achat", "900", 403},
      {"gestionnaire.default@demo.vendra", "description", "Autre texte", 200},
      {"admin@demo.vendra", "prix_achat", "1100", 200},
  };
  for (const auto& c : cases) {
    auto f = edit;
    f[c.key] = c.value;
    Reply u = form("/api/produits/" + id, c.who, f);
    EXPECT_EQ(u.status, c.status) << c.who << " " << c.key << ": " << u.body;
  }
  // The new cost revalued the 9 units on hand.
  EXPECT_EQ(srv().scalar("SELECT valeur_stock FROM stock_lignes WHERE produit_id = " + id), 9 * 1100);
  // The revaluation is recorded as movement value, so the values of all movements add up to the
  // new stock value of 9 × 1100 = 9900.
  EXPECT_EQ(srv().scalar("SELECT COALESCE(SUM(valeur), 0) FROM mouvements_stock WHERE produit_id = " + id), 9 * 1100);

  // Deletion hides the product from reads but keeps its stock line; the trash tests restore such
  // products.
  ASSERT_EQ(call("DELETE", "/api/produits/" + id, kGestionnaire).status, 200);
  EXPECT_EQ(call("GET", "/api/produits/" + id, kAdmin).status, 404);
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);
}

// Sending the same offline_id twice records the product once: the first answer is 201, the replay
// 200 with the same id, and only one creation movement of 4 units exists.
TEST(Catalogue, OfflineCreationsAreRecordedOnce) {
  auto f = base("4");
  f["offline_id"] = "off_prod_1700000000000_abc123";
  Reply a = form("/api/produits", kAdmin, f);
  Reply b = form("/api/produits", kAdmin, f);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(a.json["id"], b.json["id"]);
  EXPECT_EQ(sum_moves(a.json["id"]), 4000);

  // Categories follow the same rule: the replay answers 200 with the stored category and no second
  // row is written.
  json cat = {{"nom", "Hors-ligne"}, {"description", "créée sans réseau"}, {"offline_id", "off_cat_17_abcde"}};
  Reply c1 = call("POST", "/api/categories", kAdmin, cat);
  Reply c2 = call("POST", "/api/categories", kAdmin, cat);
  ASSERT_EQ(c1.status, 201) << c1.body;
  EXPECT_EQ(c2.status, 200);
  EXPECT_EQ(c1.json["id"], c2.json["id"]);
  EXPECT_EQ(srv().scalar("SELECT COUNT(*) FROM categories WHERE nom = 'Hors-ligne'"), 1);
}

TEST(Catalogue, Categories) {
  Reply c = call("POST", "/api/categories", kGestionnaire, json{{"nom", "Épices"}, {"description", "Condiments"}});
  ASSERT_EQ(c.status, 201) << c.body;
  const std::string id = c.json["id"].dump();
  // The created category comes back with all its columns, including the timestamps and the
  // deletion mark.
  for (const char* key : {"id", "nom", "description", "boutique_id", "created_at", "updated_at", "deleted_at"})
    EXPECT_TRUE(c.json.contains(key)) << key;
  // Names are compared ignoring case, accents and surrounding spaces, so "  epices " clashes with
  // the category just created.
  EXPECT_EQ(call("POST", "/api/categories", kGestionnaire, json{{"nom", "  epices "}}).json["errors"].contains("nom"), true);
  EXPECT_EQ(call("PUT", "/api/categories/" + id, kGestionnaire, json{{"nom", "Épices & sauces"}}).json["nom"],
            "Épices & sauces");

  auto f = base();
  f["categorie_id"] = id;
  Reply p = form("/api/produits", kAdmin, f);
  ASSERT_EQ(p.json["categorie"]["nom"], "Épices & sauces");
  // The default category is the one flagged est_defaut in this shop.
  const std::string general =
      srv().text("SELECT id FROM categories WHERE est_defaut = 1 AND boutique_id = " + std::to_string(shop()));
  struct Case {
    std::string id;
    int status;
    std::string message;
  } cases[] = {
      {general, 422, "La catégorie par défaut « Général » ne peut pas être supprimée."},
      {id, 422, "Catégorie utilisée par 1 produit(s)."},
  };
  for (const auto& k : cases) {
    Reply r = call("DELETE", "/api/categories/" + k.id, kAdmin);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.json["message"], k.message);
  }
  // Once its only product is deleted, the category may be deleted, so deleted products no longer
  // count as using it.
  ASSERT_EQ(call("DELETE", "/api/produits/" + p.json["id"].dump(), kAdmin).status, 200);
  EXPECT_EQ(call("DELETE", "/api/categories/" + id, kAdmin).status, 200);
  Reply list = call("GET", "/api/categories", kVendeur);
  for (const auto& k : list.json) EXPECT_NE(k["id"].dump(), id);
  EXPECT_EQ(call("POST", "/api/categories", kVendeur, json{{"nom", "Interdite"}}).status, 403);
}

// ---- trash, CSV import, best sellers ----

const std::string kComptable = "comptable.default@demo.vendra";
// The columns must come in exactly this order; case and spaces around header names are tolerated.
const std::string kHead = "nom;reference;prix_achat;prix_vente;prix_master;quantite;description";

// The CSV travels in the file part as text/csv, with category 0 so new products land in the
// default category.
Reply import(const std::string& who, const std::string& csv) {
  return form("/api/produits/import-csv", who, {{"categorie_id", "0"}}, std::pair{"articles.csv", csv}, "file");
}

// Line numbers of the rejected or warned lines; anything not an array gives an empty list, so
// cases with no rejects compare to {}.
std::vector<int> lines_of(const json& notes) {
  std::vector<int> out;
  if (notes.is_array())
    for (const auto& n : notes) out.push_back(n["ligne"].get<int>());
  return out;
}

// MAX takes the latest product of that name, and COALESCE gives 0 when none exists, which the
// callers assert against.
long long product_named(const std::string& nom) {
  return srv().scalar("SELECT COALESCE(MAX(id), 0) FROM produits WHERE nom = '" + nom + "'");
}

TEST(CatalogueImport, FilesAreCheckedLineByLine) {
  const std::string h = kHead + "\r\n";
  const std::string bad_header = "En-têtes incorrects. Format attendu : " + kHead;
  struct Case {
    const char* name;
    std::string csv;
    int status, crees;
    std::vector<int> rejected;
    // The first case shows the parsing rules: a BOM and CR LF are dropped, a quoted field may hold
    // the separator and doubled quotes, "1 200" reads as 1200 and "2,5" as 2.5 units.
    std::string message;
  } cases[] = {
      {"UTF-8 with BOM, CR LF, quoted fields", "\xEF\xBB\xBF" + h +
           "Riz parfumé IMP-A;IMP-A1;4000;5000;4800;12;Sac de 5 kg\r\n"
           "\"Huile; 1L IMP-A\";IMP-A2;900;1 200;1100;2,5;\"Bouteille \"\"verte\"\"\"\r\n",
       200, 2, {}, "Importation terminée : 2 créé(s), 0 mis à jour, 0 ligne(s) rejetée(s)."},
      {"header in capitals with spaces, blank line, no description column",
       " NOM ; Reference ;PRIX_ACHAT;prix_vente;prix_master;quantite;description\nSavon IMP-B;;100;150;140;30\n\n"
       "Bougie IMP-B;;50;75;70;5\n",
       200, 2, {}, ""},
      {"bad lines among good ones", h +
           "Sel IMP-C;;100;150;140;10;ok\n"
           ";IMP-C2;100;150;140;1;sans nom\n"
           "Sucre IMP-C;;-5;150;140;1;\n"
           "Thé IMP-C;;10.5;150;140;1;\n"
           "Café IMP-C;;100;150;140\n"
           "Lait IMP-C;;100;150;140;abc;\n"
           "Miel IMP-C;;100;150;140;3;\"ouvert\n"
           "Poivre IMP-C;;1e3;150;140;3;\n",
       200, 1, {3, 4, 5, 6, 7, 8, 9}, "Importation terminée : 1 créé(s), 0 mis à jour, 7 ligne(s) rejetée(s)."},
      {"Windows-1252", h + "P\xE2te d'arachide IMP-D;;500;700;650;4;Cr\xE8me \xE0 5\x80\r\n", 200, 1, {}, ""},
      {"every line rejected", h + ";;1;1;1;1;\nX IMP-E;;a;1;1;1;\n", 422, 0, {2, 3},
       "Importation terminée : 0 créé(s), 0 mis à jour, 2 ligne(s) rejetée(s)."},
      {"column missing from the header", "nom;reference;prix_achat;prix_vente;quantite;description\nA;;1;1;1;\n", 422, 0,
       {}, bad_header},
      {"columns out of order", "reference;nom;prix_achat;prix_vente;prix_master;quantite;description\nR;A;1;1;1;1;\n",
       422, 0, {}, bad_header},
      {"empty file", "\r\n \r\n", 422, 0, {}, "Le fichier sélectionné est vide."},
      {"over 2 MiB", h + std::string(2 * 1024 * 1024, 'x'), 422, 0, {}, "Le fichier ne doit pas dépasser 2 Mo."},
  };
  for (const auto& c : cases) {
    const long long before = srv().scalar("SELECT COUNT(*) FROM produits");
    Reply r = import(kGestionnaire, c.csv);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // Only the created products may add to the count, so a 422 must write no product at all.
    EXPECT_EQ(srv().scalar("SELECT COUNT(*) FROM produits"), before + c.crees) << c.name;
    EXPECT_EQ(lines_of(r.json["rejets"]), c.rejected) << c.name << ": " << r.body;
    if (!c.message.empty()) {
      EXPECT_EQ(r.json["message"], c.message) << c.name;
    }
    // Every refused import also carries a plain error string.
    if (r.status == 422) {
      EXPECT_TRUE(r.json["error"].is_string()) << c.name << ": " << r.body;
    }
  }

  const long long huile = product_named("Huile; 1L IMP-A");
  ASSERT_NE(huile, 0);
  // The doubled quotes come back as plain quotes, and prix_detail, absent from the file, takes the
  // sale price.
  EXPECT_EQ(srv().text("SELECT description || '|' || prix_vente || '|' || prix_detail FROM produits WHERE id = " +
                       std::to_string(huile)),
            "Bouteille \"verte\"|1200|1200");
  // 2.5 units give 2500 thousandths, in stock and in movements.
  EXPECT_EQ(stock_of(huile), 2500);
  EXPECT_EQ(sum_moves(huile), 2500);
  // The import movement is valued at the cost: 2.5 × 900 = 2250.
  EXPECT_EQ(srv().text("SELECT nature || ':' || valeur FROM mouvements_stock WHERE produit_id = " +
                       std::to_string(huile)),
            "import:2250");
  // The Windows-1252 bytes are stored as their UTF-8 characters; the doubled quote is SQL escaping
  // of the apostrophe.
  EXPECT_EQ(srv().text("SELECT description FROM produits WHERE nom = 'Pâte d''arachide IMP-D'"), "Crème à 5€");
  // Category 0 in the import form placed the product in the default category.
  EXPECT_EQ(call("GET", "/api/produits/" + std::to_string(product_named("Savon IMP-B")), kAdmin).json["categorie"]["nom"],
            "Général");
}

TEST(CatalogueImport, UpdatesSetTheStockAndKeepPricesWithoutTheRight) {
  const std::string csv = kHead + "\nSavon noir IMP-U;IMP-U1;200;300;280;10;Pain\nBeurre de karité IMP-U;;1000;1500;1400;4;Pot\n";
  Reply first = import(kAdmin, csv);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(first.json["crees"], 2);
  const long long savon = product_named("Savon noir IMP-U"), karite = product_named("Beurre de karité IMP-U");
  auto moves = [] { return srv().scalar("SELECT COUNT(*) FROM mouvements_stock"); };
  const long long moves_before = moves();

  // Importing the same file again matches both products, updates them with no change to report and
  // writes no movement.
  Reply again = import(kGestionnaire, csv);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["crees"], 0);
  EXPECT_EQ(again.json["mis_a_jour"], 2);
  EXPECT_EQ(again.json["avertissements"], json::array());
  EXPECT_EQ(moves(), moves_before);  // the same file twice changes nothing

  // Matched by reference, then by name ignoring case and accents; a manager
  // without the price right gets the quantities but not the prices.
  Reply changed = import(kGestionnaire, kHead + "\nsavon noir imp-u;IMP-U1;250;350;300;6;Pain\n"
                                                "BEURRE DE KARITÉ imp-u;;1000;1500;1400;9;Pot\n");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json["mis_a_jour"], 2);
  EXPECT_EQ(changed.json["avertissements"], json::parse(R"([{"ligne":2,"raison":"prix ignorés"}])"));
  const std::string s = std::to_string(savon);
  EXPECT_EQ(srv().text("SELECT prix_achat || '/' || prix_vente || '/' || prix_master FROM produits WHERE id = " + s),
            "200/300/280");
  // The file quantity replaces the stock rather than adding to it: savon goes from 10 to 6, karité
  // from 4 to 9.
  EXPECT_EQ(stock_of(savon), 6000);
  EXPECT_EQ(stock_of(karite), 9000);
  for (long long id : {savon, karite}) EXPECT_EQ(sum_moves(id), stock_of(id)) << id;
  // The replacement is written as a movement of 6000 − 10000 = −4000 thousandths.
  EXPECT_EQ(srv().text("SELECT nature || ':' || quantite_milli FROM mouvements_stock WHERE produit_id = " + s +
                       " ORDER BY id DESC LIMIT 1"),
            "import:-4000");

  Reply admin = import(kAdmin, kHead + "\nsavon noir imp-u;IMP-U1;250;350;300;6;Pain\n");
  ASSERT_EQ(admin.status, 200) << admin.body;
  // The administrator's import applies the prices, and prix_detail follows the new sale price of
  // 350.
  EXPECT_EQ(srv().text("SELECT prix_achat || '/' || prix_vente || '/' || prix_detail FROM produits WHERE id = " + s),
            "250/350/350");
  // The new cost revalued the 6 units on hand.
  EXPECT_EQ(srv().scalar("SELECT valeur_stock FROM stock_lignes WHERE produit_id = " + s), 6 * 250);
  // Movement values add up to 6 × 250 = 1500, the new stock value.
  EXPECT_EQ(srv().scalar("SELECT SUM(valeur) FROM mouvements_stock WHERE produit_id = " + s), 6 * 250);
}

TEST(CatalogueTrash, TrashedProductsAreRestoredWithTheQuantityAsked) {
  Reply p = form("/api/produits", kAdmin, base("10"));
  ASSERT_EQ(p.status, 201) << p.body;
  const long long id = p.json["id"];
  const std::string path = "/api/produits/" + std::to_string(id);
  ASSERT_EQ(call("DELETE", path, kGestionnaire).status, 200);
  // Returns the entry with this id from the given list, or a null JSON when it is absent.
  auto in_list = [&](const std::string& list) {
    for (const auto& x : call("GET", list, kGestionnaire).json)
      if (x["id"] == id) return x;
    return json();
  };
  json trashed = in_list("/api/produits/trashed");
  ASSERT_TRUE(trashed.is_object());
  EXPECT_TRUE(trashed["deleted_at"].is_string());
  EXPECT_EQ(trashed["quantite"], 10);
  EXPECT_TRUE(in_list("/api/produits").is_null());

  struct Step {
    json body;
    int status;
    std::string message;
  } steps[] = {
      {{{"quantite", 15}}, 422, "La quantité restaurée doit être comprise entre 0 et 10."},
      {{{"quantite", -1}}, 422, "La quantité restaurée doit être comprise entre 0 et 10."},
      {{{"quantite", 4}}, 200, ""},
      {{{"quantite", 4}}, 422, "Ce produit n'est pas dans la corbeille."},
  };
  for (const auto& st : steps) {
    Reply r = call("POST", path + "/restore", kGestionnaire, st.body);
    EXPECT_EQ(r.status, st.status) << st.body << ": " << r.body;
    if (!st.message.empty()) {
      EXPECT_EQ(r.json["message"], st.message);
    }
  }
  // Restoring 4 of 10 leaves 4000 in stock, valued at 4 × 1000.
  EXPECT_EQ(stock_of(id), 4000);
  EXPECT_EQ(sum_moves(id), 4000);
  EXPECT_EQ(srv().scalar("SELECT valeur_stock FROM stock_lignes WHERE produit_id = " + std::to_string(id)), 4000);
  // The 6 units not restored leave through a restoration movement of −6000 thousandths, valued −6
  // × 1000.
  EXPECT_EQ(srv().text("SELECT nature || ':' || quantite_milli || ':' || valeur FROM mouvements_stock WHERE produit_id = " +
                       std::to_string(id) + " ORDER BY id DESC LIMIT 1"),
            "restauration:-6000:-6000");
  EXPECT_TRUE(in_list("/api/produits/trashed").is_null());
  EXPECT_EQ(in_list("/api/produits")["quantite"], 4);

  // The address without the id, and no quantity: everything comes back.
  ASSERT_EQ(call("DELETE", path, kGestionnaire).status, 200);
  // With no quantity, the whole trashed quantity returns, here the 4 left after the first restore,
  // and no movement changes the total.
  Reply r = call("POST", "/api/produits/restore", kAdmin, json{{"produit_id", id}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json["quantite"], 4);
  EXPECT_EQ(sum_moves(id), 4000);
}

TEST(CatalogueTopSales, FirmSalesByQuantity) {
  const long long a = form("/api/produits", kAdmin, base("100")).json["id"];
  const long long b = form("/api/produits", kAdmin, base("100")).json["id"];
  // Records one sale of q units of a product and returns its id as text for SQL; a pro-forma
  // carries no payment fields.
  auto sale = [](long long id, int q, bool proforma) {
    json s = {{"produits", {{{"produits", {{"id", id}}}, {"prix", 1500}, {"quantite", q}}}},
              {"montant_total", 1500 * q}, {"remise", 0}, {"surplus", 0}, {"client_nom", "ANONYME"}};
    if (proforma) s["is_proforma"] = true;
    else s.update({{"type_paiement", "contant"}, {"moyen_paiement", "especes"}});
    Reply r = call("POST", "/api/ventes", kVendeur, s);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.json["venteID"].dump();
  };
  sale(a, 2, false);
  sale(b, 5, false);
  sale(a, 10, true);  // a quote sells nothing
  // A firm sale of 20 units is then cancelled directly in the database, so it must not count
  // either.
  srv().sql("UPDATE ventes SET statut = 'annulee' WHERE id = " + sale(a, 20, false));

  // Asking for 50 entries keeps both products in the list despite the sales recorded by other
  // tests.
  Reply top = call("GET", "/api/topvente/50", kVendeur);
  ASSERT_EQ(top.status, 200) << top.body;
  int pos_a = -1, pos_b = -1;
  for (int i = 0; i < static_cast<int>(top.json.size()); ++i) {
    if (top.json[i]["produit"]["id"] == a) pos_a = i;
    if (top.json[i]["produit"]["id"] == b) pos_b = i;
  }
  ASSERT_GE(pos_a, 0);
  ASSERT_GE(pos_b, 0);
  // b's 5 firm units rank it before a, whose quote and cancelled sale do not count.
  EXPECT_LT(pos_b, pos_a);
  const json& item = top.json[pos_a];
  // Only a's first sale counts: 2 units at 1500 make 3000.
  EXPECT_EQ(item["total_quantite"], 2);
  EXPECT_EQ(item["prix_unitaire"], 1500);
  EXPECT_EQ(item["total_montant"], 3000);
  EXPECT_EQ(item["produit"]["categorie"]["nom"], "Général");
  EXPECT_EQ(item["produit"]["description"], "Un article");
  // Without a count, the list holds at most 5 entries.
  EXPECT_LE(call("GET", "/api/topvente", kVendeur).json.size(), 5u);
}

// Sellers and accountants may not see or restore the trash; a manager restoring an unknown product
// gets 404; best sellers are open to the accountant and the seller.
TEST(CatalogueTrash, RolesAndRefusals) {
  struct Case {
    std::string who, method, path;
    int status;
  } cases[] = {
      {kVendeur, "GET", "/api/produits/trashed", 403},
      {kComptable, "GET", "/api/produits/trashed", 403},
      {kVendeur, "POST", "/api/produits/1/restore", 403},
      {kComptable, "POST", "/api/produits/restore", 403},
      {kGestionnaire, "POST", "/api/produits/999999/restore", 404},
      {kComptable, "GET", "/api/topvente", 200},
      {kVendeur, "GET", "/api/topvente/3", 200},
  };
  // Every request sends an empty JSON object as its body, GET requests included.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.method, c.path, c.who, json::object()).status, c.status) << c.who << " " << c.path;
  // Only roles allowed to create products may import them.
  EXPECT_EQ(import(kVendeur, kHead + "\nA;;1;1;1;1;\n").status, 403);
  EXPECT_EQ(import(kComptable, kHead + "\nA;;1;1;1;1;\n").status, 403);
}

}  // namespace
