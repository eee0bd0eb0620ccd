// Sales: posting a sale or a pro-forma (online and offline replay), the
// invoice read model and its PDF.
#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/router.h"

namespace vendra::sales {

void routes(http::Router& r);
// Fills this domain's sections of the global search.
void register_search();

struct ShopInfo {
  int64_t id = 0, compte_id = 0;
  std::string zone = "Africa/Abidjan";
  int delai_credit_jours = 30;
  std::string indicatif = "225";
};
ShopInfo shop_info(db::Conn& c, int64_t boutique_id);

// Walk-in placeholders ("ANONYME", "CLIENT DE PASSAGE"…) name no customer.
bool walk_in(const std::string& nom);

struct Seller {
  int64_t id = 0;
  bool can_change_prices = false;
};

// Online: the till is connected, the server refuses what it would not sell.
// Offline: a replay of a sale already made; accepted with flags where an
// online sale would be refused (stock, tariff, cash, anonymous credit).
enum class Mode { Online, Offline };

struct Provenance {
  std::optional<std::string> offline_id;
  std::optional<std::string> created_offline_at;
  std::string plateforme;
  std::vector<std::string> anomalies;  // flags found by the caller (seller substitution)
};

struct Posted {
  int64_t vente_id = 0;
  bool proforma = false;
  std::string numero;  // numero_facture, or numero_proforma for a pro-forma
  std::string statut;
  int64_t montant_total = 0, montant_restant = 0;
  std::vector<std::string> anomalies;
};

// Validates the sale record and writes every effect (sale, lines, stock
// movements, customer link, treasury flows, document number). Must run in
// the caller's write transaction; a refusal throws http::ApiError before
// anything is written.
Posted post_sale(db::Conn& c, const ShopInfo& shop, const Seller& seller, const nlohmann::json& record, Mode mode,
                 const Provenance& prov);

// Demo sales and customers for the demo shops (idempotent), after the demo
// catalogue; called by `seed-demo`.
void seed_demo_data(db::Conn& c, std::ostream& out);

}  // namespace vendra::sales
