// Sales against a real vendra-server: stock and movements, refusals, offline
// replay, document numbers, the invoice answer and its PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "test_server.h"

using nlohmann::json;
using vendra::test::Reply;
using vendra::test::TestServer;

namespace {

// One server with default options is shared by every test of this file, so each test creates its
// own products and compares with counts taken before.
TestServer& srv() {
  static TestServer s;
  return s;
}

const std::string kAdmin = "admin@demo.vendra";
const std::string kVendeur = "vendeur.default@demo.vendra";

const std::string& token(const std::string& email) { return srv().token(email); }

long long shop() { return srv().shop_of("default"); }
// Header placing a request in the default demo shop.
httplib::Headers in_shop() { return {{"X-Boutique-Id", std::to_string(shop())}}; }

Reply call(const std::string& method, const std::string& path, const std::string& who,
           const std::optional<json>& body = std::nullopt) {
  return srv().call(method, path, token(who), body, in_shop());
}

// A product of the demo shop with a known tariff and stock.
long long product(long long qty, long long prix = 1000, long long achat = 700, long long master = 900) {
  static int n = 0;
  Reply r = call("POST", "/api/produits", kAdmin,
                 json{{"nom", "Article vente " + std::to_string(++n)},
                      {"quantite", qty},
                      {"prix_vente", prix},
                      {"prix_detail", prix},
                      {"prix_master", master},
                      {"prix_achat", achat}});
  EXPECT_EQ(r.status, 201) << r.body;
  return r.json["id"].get<long long>();
}

// One cart line of q units; montant holds one unit's sold price whatever q is, and the totals test
// shows the server derives the amounts from unit prices and quantities.
json line(long long id, double q, long long prix = 1000, long long surplus = 0, long long remise = 0) {
  return {{"produits", {{"id", id}}}, {"prix", prix},  {"prix_vendu", prix + surplus}, {"surplus_unitaire", surplus},
          {"remise_unitaire", remise}, {"quantite", q}, {"montant", prix + surplus}};
}

// A cash sale on a fixed day by an anonymous customer; a received amount of 0 is accepted while
// 500 against a net of 1000 is refused, so 0 reads as no amount entered.
json cash(json lines, long long total, long long remise = 0, long long surplus = 0) {
  return {{"produits", lines},       {"montant_total", total}, {"date", "2026-01-01 08:00:00"},
          {"remise", remise},        {"surplus", surplus},     {"client_nom", "ANONYME"},
          {"type_paiement", "contant"}, {"moyen_paiement", "especes"}, {"montant_recu", 0},
          {"monnaie_rendue", 0},     {"montant_avance", 0},    {"is_proforma", false}};
}

long long stock_of(long long id) {
  return srv().scalar("SELECT quantite_milli FROM stock_lignes WHERE produit_id = " + std::to_string(id));
}
// Each query is expected to give a single integer.
long long count(const std::string& sql) { return srv().scalar(sql); }

// Every stock line equals the sum of its movements (quantity and value), and
// every firm sale's net equals the sum of its lines' net.
void expect_invariants() {
  // Counts the stock lines whose quantity or value differs from the sum of their movements; any
  // such line fails the test.
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_lignes s WHERE quantite_milli <> (SELECT COALESCE(SUM(quantite_milli), 0) "
                  "FROM mouvements_stock m WHERE m.stock_ligne_id = s.id) OR valeur_stock <> (SELECT "
                  "COALESCE(SUM(valeur), 0) FROM mouvements_stock m WHERE m.stock_ligne_id = s.id)"),
            0);
  // Only paid and credit sales are firm; pro-formas and cancelled sales are left out of this
  // check.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ventes v WHERE statut IN ('payee', 'credit') AND montant_total <> (SELECT "
                  "SUM(montant_paye) FROM detail_ventes d WHERE d.vente_id = v.id)"),
            0);
}

TEST(Sales, CashCreditAndProFormaEffects) {
  const long long a = product(10), b = product(5, 2500, 1500, 2000);
  // 3 × 1000 + 1 × 2500 = 5500, and 10000 received gives 4500 change.
  json sale = cash({line(a, 3), line(b, 1, 2500)}, 5500);
  sale["montant_recu"] = 10000;
  Reply r = call("POST", "/api/ventes", kVendeur, sale);
  ASSERT_EQ(r.status, 201) << r.body;
  const long long id = r.json["venteID"].get<long long>();
  // A firm sale is its own invoice: factID equals venteID.
  EXPECT_EQ(r.json["factID"], id);
  EXPECT_EQ(r.json["statut"], "payee");
  const std::string numero = r.json["numero_facture"];
  EXPECT_EQ(numero.substr(0, 4), "FAC-");
  EXPECT_EQ(stock_of(a), 7000);
  EXPECT_EQ(stock_of(b), 4000);
  const std::string v = std::to_string(id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE nature = 'vente' AND vente_id = " + v), 2);
  // Stock leaves at cost: 3 × 700 + 1 × 1500 = 3600, negative in the movements and stored as the
  // sale's purchase cost.
  EXPECT_EQ(count("SELECT SUM(valeur) FROM mouvements_stock WHERE vente_id = " + v), -(3 * 700 + 1500));
  EXPECT_EQ(count("SELECT cout_achat FROM ventes WHERE id = " + v), 3600);
  EXPECT_EQ(count("SELECT monnaie_rendue FROM ventes WHERE id = " + v), 4500);
  // The line keeps the purchase price of the moment of sale.
  EXPECT_EQ(count("SELECT prix_achat_unitaire FROM detail_ventes WHERE vente_id = " + v + " AND position = 0"), 700);
  EXPECT_EQ(srv().text("SELECT canal || ':' || source || ':' || montant FROM flux_tresorerie WHERE vente_id = " + v),
            "especes:vente:5500");
  EXPECT_EQ(srv().text("SELECT description FROM mouvements_stock WHERE vente_id = " + v), "Vente " + numero);

  // Credit with an advance: the customer is found or created, the advance is cash.
  json credit = cash({line(a, 2)}, 2000);
  credit["type_paiement"] = "credit";
  credit["moyen_paiement"] = "credit";
  credit["client_nom"] = "Koffi Yao";
  credit["client_numero"] = "00225 07 11 22 33 44";
  credit["montant_avance"] = 500;
  credit["montant_recu"] = 9000;  // stale cash amount the till keeps: ignored
  r = call("POST", "/api/ventes", kVendeur, credit);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.json["statut"], "credit");
  // 2 × 1000 less the 500 advance leaves 1500 owed, and only the advance enters the cash flows.
  EXPECT_EQ(r.json["montant_restant"], 1500);
  const std::string c = r.json["venteID"].dump();
  EXPECT_EQ(count("SELECT montant_recu FROM ventes WHERE id = " + c), 500);
  EXPECT_EQ(srv().text("SELECT canal || ':' || source || ':' || montant FROM flux_tresorerie WHERE vente_id = " + c),
            "especes:avance:500");
  // The number with and without the leading country code finds the same customer, so a single
  // customer row is kept.
  credit["client_numero"] = "0711223344";  // same customer without the country code
  ASSERT_EQ(call("POST", "/api/ventes", kVendeur, credit).status, 201);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE nom = 'Koffi Yao'"), 1);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT client_id) FROM ventes WHERE client_nom = 'Koffi Yao'"), 1);

  // A pro-forma takes no stock, issues no invoice and moves no money.
  json quote = {{"produits", {line(a, 1)}}, {"montant_total", 1000}, {"remise", 0}, {"surplus", 0},
                {"client_nom", ""},          {"is_proforma", true}};
  r = call("POST", "/api/ventes", kVendeur, quote);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_TRUE(r.json["factID"].is_null());
  EXPECT_EQ(r.json["numero_proforma"].get<std::string>().substr(0, 4), "PRO-");
  const std::string p = r.json["venteID"].dump();
  EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock WHERE vente_id = " + p), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM flux_tresorerie WHERE vente_id = " + p), 0);
  // An empty customer name is stored as Anonyme, and the whole 1000 stays unpaid.
  EXPECT_EQ(srv().text("SELECT client_nom || '/' || montant_restant FROM ventes WHERE id = " + p), "Anonyme/1000");
  // 10 units less 3, 2 and 2 sold; the pro-forma took none.
  EXPECT_EQ(stock_of(a), 3000);
  EXPECT_EQ(call("GET", "/api/facture/" + p, kVendeur).json["message"],
            "Ce document est un pro-forma : aucune facture n'a été émise.");
  expect_invariants();

  // The network figures count firm sales only: the pro-forma stays out.
  const std::string s = std::to_string(shop());
  const std::string firm_sales = " FROM ventes WHERE statut IN ('payee', 'credit') AND boutique_id = " + s +
                                 " AND exercice = CAST(strftime('%Y', 'now') AS INTEGER)";
  // Firm sales of the shop in the current year, per the exercice column, against which the network
  // report and the shop statistics must agree.
  const long long firm = count("SELECT COUNT(*)" + firm_sales);
  const long long revenue = count("SELECT SUM(montant_total)" + firm_sales);
  bool listed = false;
  for (const auto& row : call("GET", "/api/boutiques-reports", kAdmin).json) {
    if (row["id"] != shop()) continue;
    listed = true;
    EXPECT_EQ(row["sales_count"], firm);
    EXPECT_EQ(row["revenue"], revenue);
  }
  EXPECT_TRUE(listed);
  Reply st = call("GET", "/api/boutiques/" + s + "/stats", kAdmin);
  ASSERT_EQ(st.status, 200) << st.body;
  EXPECT_EQ(st.json["stats"]["total_revenue"], revenue);
  bool top = false;
  for (const auto& t : st.json["stats"]["top_products"]) top = top || t["produit"]["id"] == a;
  EXPECT_TRUE(top) << st.body;
}

TEST(Sales, TotalsAreRecomputedFromTheLines) {
  const long long a = product(100);
  struct Case {
    const char* name;
    long long surplus_u, remise_u, remise, surplus;
    double montant_total;
    int status;
    long long stored_net;
  } cases[] = {
      {"line surcharge and discount", 100, 50, 150, 300, 3150, 201, 3150},
      {"overall discount on top", 100, 50, 650, 300, 2650, 201, 2650},
      {"client float within a franc per line", 100, 50, 150, 300, 3150.4, 201, 3150},
      {"total off by two francs", 100, 50, 150, 300, 3152, 422, 0},
      {"discount below the line discounts", 100, 50, 100, 300, 3200, 422, 0},
      {"discount above the gross", 0, 0, 3100, 0, 0, 422, 0},
      {"surcharge total inconsistent", 100, 0, 0, 100, 3300, 422, 0},
  };
  for (const auto& c : cases) {
    // The total is set after building because it may be fractional while cash takes an integer.
    json sale = cash({line(a, 3, 1000, c.surplus_u, c.remise_u)}, 0, c.remise, c.surplus);
    sale["montant_total"] = c.montant_total;
    Reply r = call("POST", "/api/ventes", kAdmin, sale);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (r.status == 201) {
      const std::string v = r.json["venteID"].dump();
      EXPECT_EQ(r.json["montant_total"], c.stored_net) << c.name;
      // The stored gross is the base plus the line surcharges, 3000 + 3 × surplus_u.
      EXPECT_EQ(count("SELECT montant_brut FROM ventes WHERE id = " + v), 3000 + 3 * c.surplus_u) << c.name;
      EXPECT_EQ(count("SELECT SUM(montant_paye) FROM detail_ventes WHERE vente_id = " + v), c.stored_net) << c.name;
    } else {
      EXPECT_TRUE(r.json["errors"].is_object()) << c.name;
    }
  }
  expect_invariants();
}

TEST(Sales, RefusalsWriteNothing) {
  const long long a = product(5);
  const std::string comptable = "comptable.default@demo.vendra";
  struct Case {
    const char* name;
    std::string who;
    // Each case changes a fresh one-unit cash sale of 1000 and expects the refusal to write no
    // sale and no movement.
    std::function<void(json&)> change;
    int status;
    // A 403 whose field has no dot and is not remise is checked on the start of message; every
    // other case on a key of errors.
    std::string field;  // expected key of `errors`, or the start of `message`
  } cases[] = {
      {"empty cart", kVendeur, [](json& s) { s["produits"] = json::array(); }, 422, "produits"},
      {"zero quantity", kVendeur, [](json& s) { s["produits"][0]["quantite"] = 0; }, 422, "produits.0.quantite"},
      {"negative quantity", kVendeur, [](json& s) { s["produits"][0]["quantite"] = -2; }, 422, "produits.0.quantite"},
      {"discount above the price", kAdmin,
       [](json& s) {
         s["produits"][0]["remise_unitaire"] = 1500;
         s["remise"] = 1500;
       },
       422, "produits.0.remise_unitaire"},
      {"negative amount received", kVendeur, [](json& s) { s["montant_recu"] = -5; }, 422, "montant_recu"},
      {"cash below the net", kVendeur, [](json& s) { s["montant_recu"] = 500; }, 422, "montant_recu"},
      {"advance above the total", kVendeur,
       [](json& s) {
         s["type_paiement"] = "credit";
         s["moyen_paiement"] = "credit";
         s["client_nom"] = "Adjoua";
         s["montant_avance"] = 1500;
       },
       422, "montant_avance"},
      {"anonymous credit", kVendeur,
       [](json& s) {
         s["type_paiement"] = "credit";
         s["moyen_paiement"] = "credit";
       },
       422, "client_nom"},
      {"unknown payment mode", kVendeur, [](json& s) { s["moyen_paiement"] = "bitcoin"; }, 422, "moyen_paiement"},
      {"product created offline", kVendeur, [](json& s) { s["produits"][0]["produits"]["id"] = -1234; }, 422,
       "produits.0.produit_id"},
      {"unknown product", kVendeur, [](json& s) { s["produits"][0]["produits"]["id"] = 99999999; }, 422,
       "produits.0.produit_id"},
      {"future day", kVendeur, [](json& s) { s["date"] = "2099-01-01"; }, 422, "date"},
      {"insufficient stock", kVendeur,
       [](json& s) {
         s["produits"][0]["quantite"] = 6;
         s["montant_total"] = 6000;
       },
       422, "produits.0.quantite"},
      {"off-tariff price without the permission", kVendeur,
       [](json& s) {
         s["produits"][0]["prix"] = 800;
         s["montant_total"] = 800;
       },
       403, "produits.0.prix"},
      {"surcharge without the permission", kVendeur,
       [](json& s) {
         s["produits"][0]["surplus_unitaire"] = 100;
         s["surplus"] = 100;
         s["montant_total"] = 1100;
       },
       403, "produits.0.prix"},
      {"line discount without the permission", kVendeur,
       [](json& s) {
         s["produits"][0]["remise_unitaire"] = 100;
         s["remise"] = 100;
         s["montant_total"] = 900;
       },
       403, "produits.0.prix"},
      {"overall discount without the permission", kVendeur,
       [](json& s) {
         s["remise"] = 100;
         s["montant_total"] = 900;
       },
       403, "remise"},
      {"accountant", comptable, [](json&) {}, 403, "Accès refusé"},
  };
  for (const auto& c : cases) {
    json sale = cash({line(a, 1)}, 1000);
    c.change(sale);
    const long long before = count("SELECT COUNT(*) FROM ventes"), moves = count("SELECT COUNT(*) FROM mouvements_stock");
    Reply r = call("POST", "/api/ventes", c.who, sale);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    if (c.status == 403 && c.field.find('.') == std::string::npos && c.field != "remise")
      EXPECT_EQ(r.json["message"].get<std::string>().rfind(c.field, 0), 0u) << c.name;
    else
      EXPECT_TRUE(r.json["errors"].contains(c.field)) << c.name << ": " << r.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM ventes"), before) << c.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock"), moves) << c.name;
  }
  // The refusal names the article; the wholesale tariff needs no permission.
  json over = cash({line(a, 9)}, 9000);
  Reply r = call("POST", "/api/ventes", kVendeur, over);
  EXPECT_EQ(r.json["code"], "STOCK_INSUFFISANT");
  EXPECT_NE(r.json["message"].get<std::string>().find("Article vente"), std::string::npos) << r.body;
  // The wholesale price of 900 passes for a seller, and the stock falls from 5 to 4.
  EXPECT_EQ(call("POST", "/api/ventes", kVendeur, cash({line(a, 1, 900)}, 900)).status, 201);
  EXPECT_EQ(stock_of(a), 4000);
}

TEST(Sales, InvoiceNumbersHaveNoGaps) {
  // Two units in stock: the refused sale of 5 between two sales of 1 must not use up an invoice
  // number.
  const long long a = product(2);
  Reply first = call("POST", "/api/ventes", kVendeur, cash({line(a, 1)}, 1000));
  Reply refused = call("POST", "/api/ventes", kVendeur, cash({line(a, 5)}, 5000));
  Reply second = call("POST", "/api/ventes", kVendeur, cash({line(a, 1)}, 1000));
  ASSERT_EQ(refused.status, 422);
  const std::string n1 = first.json["numero_facture"], n2 = second.json["numero_facture"];
  EXPECT_EQ(n1.substr(0, 9), n2.substr(0, 9));
  // The first 9 characters are the shared prefix, and the rest must follow on by exactly one.
  EXPECT_EQ(std::stoi(n2.substr(9)), std::stoi(n1.substr(9)) + 1) << n1 << " " << n2;
}

// Marks a sale as made offline: its queue name, its shop in the body, and the moment the till
// recorded it.
json offline(const std::string& oid, json sale) {
  sale["offline_id"] = oid;
  sale["boutique_id"] = shop();
  sale["created_offline_at"] = "2026-01-01T09:30:00.000Z";
  return sale;
}

TEST(Sales, OfflineReplayIsIdempotentAndJudgedPerSale) {
  const long long a = product(2), b = product(10);
  // a's id makes the offline names unique to this test's run even though the database is shared.
  const std::string run = std::to_string(a);
  json batch = {{"ventes",
                 {offline("off_ok_" + run, cash({line(b, 1), line(a, 1)}, 2000)),
                  offline("off_oversell_" + run, cash({line(a, 3)}, 3000)),
                  offline("off_bad_" + run, cash({line(-77, 1)}, 1000)),
                  offline("off_ok_" + run, cash({line(b, 1), line(a, 1)}, 2000))}}};
  // With 2 units of a, the first sale takes 1 and the oversell 3, leaving −2; the bad product is
  // reported in errors while the other three entries, the in-batch repeat included, are synced.
  Reply r1 = call("POST", "/api/ventes/sync-offline", kVendeur, batch);
  ASSERT_EQ(r1.status, 200) << r1.body;
  ASSERT_EQ(r1.json["synced"].size(), 3u) << r1.body;
  ASSERT_EQ(r1.json["errors"].size(), 1u);
  EXPECT_EQ(r1.json["errors"][0]["offline_id"], "off_bad_" + run);
  EXPECT_TRUE(r1.json["errors"][0]["errors"].contains("produits.0.produit_id"));
  EXPECT_EQ(r1.json["synced"][0]["doublon"], false);
  EXPECT_EQ(r1.json["synced"][2]["doublon"], true);  // the same sale twice in one batch
  EXPECT_EQ(r1.json["synced"][2]["venteID"], r1.json["synced"][0]["venteID"]);
  EXPECT_EQ(r1.json["synced"][1]["anomalies"], json::array({"STOCK_NEGATIF"}));
  EXPECT_EQ(stock_of(a), -2000);  // the goods already left: accepted below zero
  // The offline sale keeps its own moment, not the replay time.
  EXPECT_EQ(srv().text("SELECT date_vente FROM ventes WHERE offline_id = 'off_ok_" + run + "'"),
            "2026-01-01T09:30:00.000Z");

  Reply r2 = call("POST", "/api/ventes/sync-offline", kVendeur, batch);
  ASSERT_EQ(r2.status, 200);
  // A second replay answers all three synced entries as duplicates with the ids and invoice
  // numbers of the first.
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r2.json["synced"][k]["doublon"], true);
    EXPECT_EQ(r2.json["synced"][k]["venteID"], r1.json["synced"][k]["venteID"]);
    EXPECT_EQ(r2.json["synced"][k]["numero_facture"], r1.json["synced"][k]["numero_facture"]);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE offline_id LIKE 'off_%_" + run + "'"), 2);
  // Two sales stored, with three movements: two lines for the first sale and one for the oversell.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mouvements_stock m JOIN ventes v ON v.id = m.vente_id WHERE v.offline_id LIKE "
                  "'off_%_" + run + "'"),
            3);
  EXPECT_EQ(stock_of(a), -2000);
  // b lost only the one unit of the first sale.
  EXPECT_EQ(stock_of(b), 9000);

  // Concurrent replays of one queue still record each sale once.
  json again = {{"ventes", {offline("off_conc_" + run, cash({line(b, 2)}, 2000))}}};
  // Four threads send the same queue at once; exactly one sale and one movement of 2 units must
  // result, taking b from 9 to 7.
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&] { EXPECT_EQ(call("POST", "/api/ventes/sync-offline", kVendeur, again).status, 200); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE offline_id = 'off_conc_" + run + "'"), 1);
  EXPECT_EQ(stock_of(b), 7000);
  expect_invariants();
}

// A sale whose answer was lost comes again under the name the till gave it,
// online or through the offline queue: it is recorded once.
TEST(Sales, ResentSaleIsAnsweredWithTheStoredOne) {
  const long long a = product(10);
  const std::string oid = "vente_resent_" + std::to_string(a);
  json sale = cash({line(a, 2)}, 2000);
  sale["offline_id"] = oid;
  Reply first = call("POST", "/api/ventes", kVendeur, sale);
  ASSERT_EQ(first.status, 201) << first.body;
  // The repeat is answered 200 with the stored sale, invoice and number, not recorded again.
  Reply again = call("POST", "/api/ventes", kVendeur, sale);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["venteID"], first.json["venteID"]);
  EXPECT_EQ(again.json["factID"], first.json["factID"]);
  EXPECT_EQ(again.json["numero_facture"], first.json["numero_facture"]);
  Reply replay = call("POST", "/api/ventes/sync-offline", kVendeur, json{{"ventes", {offline(oid, cash({line(a, 2)}, 2000))}}});
  ASSERT_EQ(replay.status, 200) << replay.body;
  EXPECT_EQ(replay.json["synced"][0]["doublon"], true);
  EXPECT_EQ(replay.json["synced"][0]["venteID"], first.json["venteID"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ventes WHERE offline_id = '" + oid + "'"), 1);
  // Only one sale of 2 units left the stock of 10.
  EXPECT_EQ(stock_of(a), 8000);
  // A queue name of 65 characters is refused.
  sale["offline_id"] = std::string(65, 'x');
  EXPECT_EQ(call("POST", "/api/ventes", kVendeur, sale).status, 422);
  expect_invariants();
}

TEST(Sales, InvoiceAnswerAndPdf) {
  const long long a = product(10), b = product(10, 2000, 1200, 1800);
  // Lines: 3 × (1000 + 100) = 3300 with 150 of line discounts, and 2000; the overall discount of
  // 450 includes those 150, so the net is 5300 − 450 = 4850.
  json sale = cash({line(a, 3, 1000, 100, 50), line(b, 1, 2000)}, 4850, 450, 300);
  sale["client_nom"] = "Mariam Diallo";
  sale["client_numero"] = "0102030405";
  Reply r = call("POST", "/api/ventes", kAdmin, sale);
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string id = r.json["venteID"].dump(), numero = r.json["numero_facture"];

  Reply f = call("GET", "/api/facture/" + id, kVendeur);
  ASSERT_EQ(f.status, 200) << f.body;
  ASSERT_TRUE(f.json.is_array());
  const json& inv = f.json[0];
  for (const char* key :
       {"produitAchat", "nomClient", "numeroClient", "adresseClient", "dateFacture", "montant_total", "montant_remis",
        "surplus", "montant_avance", "montant_restant", "nomBoutique", "adresseBoutique", "telephoneBoutique",
        "couleurPrincipale", "couleurSecondaire", "logo", "descriptionFacture", "nifBoutique", "rccmBoutique",
        "moyen_paiement", "statut", "montant_recu", "monnaie_rendue", "nomCaissier", "footerFacture", "numeroFacture"})
    EXPECT_TRUE(inv.contains(key)) << key;
  EXPECT_EQ(inv["numeroFacture"], numero);
  EXPECT_EQ(inv["nomClient"], "Mariam Diallo");
  EXPECT_EQ(inv["montant_total"], 4850);
  EXPECT_EQ(inv["montant_remis"], 450);
  EXPECT_EQ(inv["surplus"], 300);
  long long lines = 0;
  for (const auto& l : inv["produitAchat"]) lines += l["montant"].get<long long>();
  // The invoice lines are shown gross, so they add up to 4850 + 450 = 5300.
  EXPECT_EQ(lines, 4850 + 450);  // the gross lines add up to net + discount
  // The line shows the sold unit price 1100, the base 1000 and the line's surcharge 3 × 100 = 300.
  EXPECT_EQ(inv["produitAchat"][0],
            json({{"nomProduit", inv["produitAchat"][0]["nomProduit"]}, {"quantite", 3}, {"prixUnitaire", 1100},
                  {"montant", 3300}, {"prixBase", 1000}, {"surplus", 300}}));

  Reply pdf = call("POST", "/api/pdf/generate", kVendeur, json{{"type", "facture"}, {"id", std::stoll(id)}, {"boutique_id", shop()}});
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
  EXPECT_NE(pdf.header("Content-Disposition").find("Facture_" + numero + ".pdf"), std::string::npos);
  ASSERT_EQ(pdf.body.rfind("%PDF-", 0), 0u);
  const std::string file = srv().data_dir() + "/facture.pdf";
  std::ofstream(file, std::ios::binary) << pdf.body;
  // The text check runs only when pdftotext is installed; amounts are printed with a space as
  // thousands separator.
  if (std::system("command -v pdftotext > /dev/null") == 0) {
    std::string text;
    FILE* p = popen(("pdftotext -layout " + file + " -").c_str(), "r");
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    pclose(p);
    EXPECT_NE(text.find(numero), std::string::npos) << text;
    EXPECT_NE(text.find("4 850"), std::string::npos) << text;
    EXPECT_NE(text.find("Mariam Diallo"), std::string::npos);
  }

  struct Refused {
    json body;
    int status;
  } refused[] = {
      {{{"type", "inconnu"}, {"id", std::stoll(id)}}, 422},
      {{{"type", "facture"}, {"id", 99999999}}, 404},
      {{{"type", "facture"}, {"id", "local_off_1"}}, 404},
      {{{"type", "facture"}, {"id", std::stoll(id)}, {"boutique_id", 99999}}, 403},
  };
  for (const auto& c : refused)
    EXPECT_EQ(call("POST", "/api/pdf/generate", kVendeur, c.body).status, c.status) << c.body.dump();
  // Another shop's user never reaches this invoice.
  EXPECT_EQ(srv().call("GET", "/api/facture/" + id, token("vendeur.librairie@demo.vendra")).status, 404);
}

}  // namespace

TEST(Sales, GlobalSearchFindsProductsInvoicesAndDebtors) {
  // The only unit is sold on credit, so the product shows as out of stock and the customer owes
  // the whole 1000.
  const long long a = product(1);
  json credit = cash({line(a, 1)}, 1000);
  credit["type_paiement"] = "credit";
  credit["moyen_paiement"] = "credit";
  credit["client_nom"] = "Awa Traoré";
  credit["client_numero"] = "07 55 44 33 22";
  Reply sold = call("POST", "/api/ventes", kVendeur, credit);
  ASSERT_EQ(sold.status, 201) << sold.body;
  const std::string numero = sold.json["numero_facture"];
  const std::string nom = srv().text("SELECT nom FROM produits WHERE id = " + std::to_string(a));

  auto search = [&](const std::string& q) {
    // The query is encoded because it holds $, @, spaces and %.
    return call("GET", "/api/global-search?q=" + httplib::detail::encode_query_param(q), kVendeur).json;
  };
  json found = search(nom);
  ASSERT_EQ(found["produits"].size(), 1u) << found;
  EXPECT_EQ(found["produits"][0]["stock_status"], "rupture");
  EXPECT_EQ(found["produits"][0]["stock_restant"], 0);
  // A leading $ searches invoices by number and a leading @ customers by name; digits alone match
  // the phone number stored with spaces.
  found = search("$" + numero);
  ASSERT_EQ(found["factures"].size(), 1u) << found;
  EXPECT_EQ(found["factures"][0]["statut"], "credit");
  EXPECT_EQ(found["factures"][0]["montant_restant"], 1000);
  found = search("@awa traore");  // accents and case folded
  ASSERT_EQ(found["clients"].size(), 1u) << found;
  EXPECT_EQ(found["clients"][0]["total_dette"], 1000);
  EXPECT_EQ(found["clients"][0]["count_credits"], 1);
  EXPECT_EQ(search("0755443322")["clients"].size(), 1u);
  // LIKE wildcards typed by the user match only themselves.
  EXPECT_EQ(search("%%")["produits"].size(), 0u);
}

// The invoice PDF comes on the paper the shop chose, with its JPEG logo.
TEST(Sales, InvoicePdfOnTheShopPaperWithItsLogo) {
  // Skipped when the PDF tools are missing, since both checks below read their output.
  if (std::system("command -v pdfinfo > /dev/null && command -v pdfimages > /dev/null") != 0)
    GTEST_SKIP() << "poppler-utils absent";
  const std::string jpeg_8px =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDABALDA4MChAODQ4SERATGCgaGBYWGDEjJR0oOjM9PDkzODdASFxOQERXRTc4UG1RV19i"
    "Z2hnPk1xeXBkeFxlZ2P/2wBDARESEhgVGC8aGi9jQjhCY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2NjY2Nj"
    "Y2NjY2NjY2P/wAARCAAIAAgDASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUF"
    "BAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVW"
    "V1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi"
    "4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAEC"
    "AxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVm"
    "Z2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq"
    "8vP09fb3+Pn6/9oADAMBAAIRAxEAPwDOooor6o0P/9k=";
  const std::string shop_path = "/api/boutiques/" + std::to_string(shop());
  // The logo is sent as a base64 data URL with the receipt paper size.
  Reply set = call("PUT", shop_path, kAdmin,
                   json{{"format_facture", "80mm"}, {"logo", "data:image/jpeg;base64," + jpeg_8px}});
  ASSERT_EQ(set.status, 200) << set.body;
  Reply sale = call("POST", "/api/ventes", kAdmin, cash({line(product(5), 2)}, 2000));
  // No shop id in the body: the header alone places the request.
  Reply pdf = call("POST", "/api/pdf/generate", kVendeur, json{{"type", "facture"}, {"id", sale.json["venteID"]}});
  // The other tests print on the demo shop's own settings.
  EXPECT_EQ(call("PUT", shop_path, kAdmin, json{{"format_facture", "A4"}, {"logo", ""}}).status, 200);
  ASSERT_EQ(sale.status, 201) << sale.body;
  ASSERT_EQ(pdf.status, 200) << pdf.body;

  const std::string file = srv().data_dir() + "/facture_80mm.pdf";
  std::ofstream(file, std::ios::binary) << pdf.body;
  // Runs a PDF tool on the saved file and returns its standard output.
  auto output = [&](const std::string& tool) {
    std::string out;
    FILE* p = popen((tool + " " + file).c_str(), "r");
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  };
  // 80 mm at 72 points per inch is 80 / 25.4 × 72 ≈ 226.772 points wide.
  EXPECT_NE(output("pdfinfo").find("Page size:       226.772 x"), std::string::npos) << output("pdfinfo");
  // The logo must be embedded as a JPEG image.
  EXPECT_NE(output("pdfimages -list").find(" jpeg "), std::string::npos) << output("pdfimages -list");
}
