// Catalogue against a real vendra-server: products as multipart forms with
// pictures, product edits and stock, categories, offline creations replayed.
#include <gtest/gtest.h>

#include "test_server.h"

using nlohmann::json;
using vendra::test::Reply;
using vendra::test::TestServer;

namespace {

TestServer& srv() {
  static TestServer s({"--body-limit-mb", "8"});
  return s;
}

const std::string kAdmin = "admin@demo.vendra";
const std::string kGestionnaire = "gestionnaire.default@demo.vendra";
const std::string kVendeur = "vendeur.default@demo.vendra";

const std::string& token(const std::string& email) { return srv().token(email); }

long long shop() { return srv().shop_of("default"); }

Reply call(const std::string& method, const std::string& path, const std::string& who,
           const std::optional<json>& body = std::nullopt) {
  return srv().call(method, path, token(who), body, {{"X-Boutique-Id", std::to_string(shop())}});
}

// POST of a multipart form, as the product screens send it.
Reply form(const std::string& path, const std::string& who, const std::map<std::string, std::string>& fields,
           const std::optional<std::pair<std::string, std::string>>& image = std::nullopt) {
  httplib::Client c("127.0.0.1", srv().port());
  httplib::MultipartFormDataItems items;
  for (const auto& [k, v] : fields) items.push_back({k, v, "", ""});
  if (image) items.push_back({"image", image->second, image->first, "image/png"});
  auto res = c.Post(path.c_str(),
                    {{"Authorization", "Bearer " + token(who)}, {"X-Boutique-Id", std::to_string(shop())}}, items);
  Reply out;
  if (!res) return out;
  out.status = res->status;
  out.body = res->body;
  out.headers = res->headers;
  out.json = json::parse(res->body, nullptr, false);
  return out;
}

int n = 0;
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

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33) +
                         std::string("\0\0\0\rIDATx\x9c""c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae""B`\x82", 37);

long long sum_moves(long long id) {
  return srv().scalar("SELECT COALESCE(SUM(quantite_milli), 0) FROM mouvements_stock WHERE produit_id = " +
                      std::to_string(id));
}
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
  const std::string path = url.substr(url.find("/api/media/"));
  Reply pic = srv().call("GET", path);
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(pic.header("Content-Type"), "image/png");
  EXPECT_EQ(pic.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(pic.body, kPng);
  EXPECT_EQ(sum_moves(id), 10000);
  EXPECT_EQ(srv().text("SELECT nature || ':' || valeur FROM mouvements_stock WHERE produit_id = " + std::to_string(id)),
            "creation:10000");

  // A seller sees the product and its stock, never its cost.
  Reply list = call("GET", "/api/produits", kVendeur);
  ASSERT_EQ(list.status, 200);
  json found;
  for (const auto& p : list.json)
    if (p["id"] == id) found = p;
  ASSERT_TRUE(found.is_object());
  EXPECT_TRUE(found["prix_achat"].is_null());
  EXPECT_TRUE(found["stock"]["prix_achat"].is_null());
  EXPECT_EQ(found["statut_stock"], "En stock");
  Reply sheet = call("GET", "/api/produits/editProd/" + std::to_string(id), kAdmin);
  EXPECT_EQ(sheet.json["prix_achat"], 1000);
  ASSERT_EQ(sheet.json["inventaires"].size(), 1u);
  EXPECT_EQ(sheet.json["inventaires"][0]["type"], "ajout");
  EXPECT_EQ(sheet.json["inventaires"][0]["user"]["name"], "Gestionnaire Commerce Général");
  EXPECT_EQ(form("/api/produits", kVendeur, base()).status, 403);
}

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
    if (c.status == 422) {
      EXPECT_TRUE(r.json["errors"].contains("image")) << c.name;
      EXPECT_EQ(srv().scalar("SELECT COUNT(*) FROM produits"), before) << c.name;
    }
  }
}

TEST(Catalogue, ProductFieldsAreValidated) {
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
  for (const auto& c : cases) {
    auto f = base();
    f[c.key] = c.value;
    Reply r = form("/api/produits", kAdmin, f);
    EXPECT_EQ(r.status, 422) << c.name << ": " << r.body;
    EXPECT_TRUE(r.json["errors"].contains(c.field)) << c.name << ": " << r.body;
  }
  auto f = base();
  f["reference"] = "REF-UNIQUE-1";
  EXPECT_EQ(form("/api/produits", kAdmin, f).json["errors"]["reference"][0],
            "Référence déjà utilisée par " + first.json["nom"].get<std::string>() + ".");
}

TEST(Catalogue, EditAppliesTheQuantityDifferenceAndGuardsPrices) {
  Reply r = form("/api/produits", kAdmin, base("10"));
  ASSERT_EQ(r.status, 201);
  const std::string id = r.json["id"].dump();
  // A sale happens while the form is open.
  json sale = {{"produits", {{{"produits", {{"id", r.json["id"]}}}, {"prix", 1500}, {"quantite", 3}}}},
               {"montant_total", 4500}, {"remise", 0}, {"surplus", 0}, {"type_paiement", "contant"},
               {"moyen_paiement", "especes"}};
  ASSERT_EQ(call("POST", "/api/ventes", kVendeur, sale).status, 201);

  auto edit = base();
  edit["nom"] = r.json["nom"];
  edit["quantite"] = "12";
  edit["quantite_initiale"] = "10";
  Reply e = form("/api/produits/" + id, kGestionnaire, edit);
  ASSERT_EQ(e.status, 200) << e.body;
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);  // 10 − 3 sold + 2 added, the sale is kept
  EXPECT_EQ(srv().text("SELECT nature || ':' || quantite_milli || ':' || utilisateur_id FROM mouvements_stock WHERE "
                       "produit_id = " + id + " ORDER BY id DESC LIMIT 1"),
            "modification:2000:" + srv().text("SELECT id FROM utilisateurs WHERE email = '" + kGestionnaire + "'"));
  edit.erase("quantite_initiale");
  edit["quantite"] = "50";  // without the loaded quantity the stock is never overwritten
  ASSERT_EQ(form("/api/produits/" + id, kGestionnaire, edit).status, 200);
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);
  EXPECT_EQ(sum_moves(std::stoll(id)), 9000);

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
  EXPECT_EQ(srv().scalar("SELECT COALESCE(SUM(valeur), 0) FROM mouvements_stock WHERE produit_id = " + id), 9 * 1100);

  ASSERT_EQ(call("DELETE", "/api/produits/" + id, kGestionnaire).status, 200);
  EXPECT_EQ(call("GET", "/api/produits/" + id, kAdmin).status, 404);
  EXPECT_EQ(stock_of(std::stoll(id)), 9000);
}

TEST(Catalogue, OfflineCreationsAreRecordedOnce) {
  auto f = base("4");
  f["offline_id"] = "off_prod_1700000000000_abc123";
  Reply a = form("/api/produits", kAdmin, f);
  Reply b = form("/api/produits", kAdmin, f);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(a.json["id"], b.json["id"]);
  EXPECT_EQ(sum_moves(a.json["id"]), 4000);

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
  for (const char* key : {"id", "nom", "description", "boutique_id", "created_at", "updated_at", "deleted_at"})
    EXPECT_TRUE(c.json.contains(key)) << key;
  EXPECT_EQ(call("POST", "/api/categories", kGestionnaire, json{{"nom", "  epices "}}).json["errors"].contains("nom"), true);
  EXPECT_EQ(call("PUT", "/api/categories/" + id, kGestionnaire, json{{"nom", "Épices & sauces"}}).json["nom"],
            "Épices & sauces");

  auto f = base();
  f["categorie_id"] = id;
  Reply p = form("/api/produits", kAdmin, f);
  ASSERT_EQ(p.json["categorie"]["nom"], "Épices & sauces");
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
  ASSERT_EQ(call("DELETE", "/api/produits/" + p.json["id"].dump(), kAdmin).status, 200);
  EXPECT_EQ(call("DELETE", "/api/categories/" + id, kAdmin).status, 200);
  Reply list = call("GET", "/api/categories", kVendeur);
  for (const auto& k : list.json) EXPECT_NE(k["id"].dump(), id);
  EXPECT_EQ(call("POST", "/api/categories", kVendeur, json{{"nom", "Interdite"}}).status, 403);
}

}  // namespace
