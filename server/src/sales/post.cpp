// One sale, in one transaction: totals recomputed from the lines, tariff and
// permission rules, stock, customer, document number, movements and flows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/stock.h"
#include "http/error.h"
#include "sales/sales.h"
#include "sales/shop_clock.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::sales {

using catalogue::mul_div;
using catalogue::number_of;
using http::ApiError;
using http::FieldErrors;
using nlohmann::json;

// Joins the account to get its phone prefix. An unknown shop returns a default-built ShopInfo, and
// an empty fuseau_horaire leaves the default zone in place.
ShopInfo shop_info(db::Conn& c, int64_t boutique_id) {
  auto r = c.one(
      "SELECT b.id, b.compte_id, b.fuseau_horaire, b.delai_credit_jours, c.indicatif_telephone FROM boutiques b "
      "JOIN comptes c ON c.id = b.compte_id WHERE b.id = ?",
      {boutique_id});
  ShopInfo s;
  if (!r) return s;
  s.id = r->i("id");
  s.compte_id = r->i("compte_id");
  if (!r->s("fuseau_horaire").empty()) s.zone = r->s("fuseau_horaire");
  s.delai_credit_jours = static_cast<int>(r->i("delai_credit_jours"));
  s.indicatif = r->s("indicatif_telephone");
  return s;
}

// Compared after util::fold and trimming against the listed placeholder names; an empty name also
// counts as a walk-in customer.
bool walk_in(const std::string& nom) {
  const std::string f = util::fold(util::trim(nom));
  return f.empty() || f == "anonyme" || f == "session pompe" || f == "client vetement" || f == "client de passage";
}

namespace {

// Money fields are whole francs, while q is in thousandths of a unit. gross, remise and surplus
// are line totals, and paye is the net after the overall discount is spread.
struct Line {
  int64_t produit_id = 0;
  std::string nom;
  int64_t q = 0;  // thousandths
  int64_t prix = 0, surplus_u = 0, remise_u = 0, prix_unitaire = 0;
  int64_t gross = 0, remise = 0, surplus = 0, paye = 0;
  std::string mode_tarif;
  bool needs_permission = false;
};

// Missing, null and other types give "". Strings come back trimmed and numbers as their JSON text,
// so a phone number sent as a number is still read.
std::string text_of(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (it->is_string()) return util::trim(it->get<std::string>());
  if (it->is_number()) return it->dump();
  return "";
}

// Accepts true, any non-zero number, or the strings "true" and "1"; everything else, including
// absence, is false.
bool truthy(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return it->get<std::string>() == "true" || it->get<std::string>() == "1";
  return false;
}

std::string fmt_qty(int64_t milli) {
  json j = catalogue::quantity_json(milli);
  return j.dump();
}

// The payment-mode codes the screens send, in canonical form.
std::optional<std::string> canonical_mode(const std::string& raw) {
  // An unknown code gives nullopt, which post_sale reports as an error on moyen_paiement.
  const std::string m = util::lower(raw);
  if (m == "especes" || m == "espèces") return "especes";
  if (m == "wave") return "wave";
  if (m == "orange_money" || m == "om") return "orange_money";
  if (m == "moov_money" || m == "moov") return "moov_money";
  if (m == "carte" || m == "card") return "carte";
  if (m == "credit") return "credit";
  return std::nullopt;
}

// The digits of a phone number, without the "00" of an international prefix.
std::string digits_of(const std::string& s) {
  // util::digits keeps only the digits, so "00225…" becomes "225…".
  std::string d = util::digits(s);
  if (d.starts_with("00")) d.erase(0, 2);
  return d;
}

// Finds or creates the customer of the sale (sales carry no customer id).
std::optional<int64_t> link_customer(db::Conn& c, const ShopInfo& shop, const std::string& nom,
                                     const std::string& phone, const std::string& adresse, const std::string& now) {
  // Walk-in names never create or reuse a customer row.
  if (walk_in(nom)) return std::nullopt;
  const std::string tel = digits_of(phone);
  if (!tel.empty()) {
    // Builds the number as typed, without the shop prefix, and with it. With prefix "225", tel
    // "22507080910" also gives local "07080910", because more than 6 digits follow the prefix. Tel
    // "07080910" instead gives intl "22507080910". The earliest matching customer wins.
    std::string local = tel, intl = tel;
    if (!shop.indicatif.empty() && tel.rfind(shop.indicatif, 0) == 0 && tel.size() > shop.indicatif.size() + 6)
      local = tel.substr(shop.indicatif.size());
    else
      intl = shop.indicatif + tel;
    auto r = c.one(
        "SELECT id, adresse FROM clients WHERE boutique_id = ? AND deleted_at IS NULL AND telephone_normalise IN (?, ?, ?) "
        "ORDER BY id",
        {shop.id, tel, local, intl});
    if (r) {
      // Only a missing address is filled in; a stored address is never overwritten.
      if (r->s("adresse").empty() && !adresse.empty())
        c.exec("UPDATE clients SET adresse = ?, updated_at = ? WHERE id = ?", {adresse, now, r->i("id")});
      return r->i("id");
    }
  } else {
    // Without a phone, a customer is reused by folded name only when exactly one matches; LIMIT 2
    // is enough to tell one from several. If several or none match, a new customer is created.
    auto same = c.query("SELECT id FROM clients WHERE boutique_id = ? AND deleted_at IS NULL AND nom_normalise = ? LIMIT 2",
                        {shop.id, util::fold(nom)});
    if (same.size() == 1) return same.front().i("id");
  }
  // A new customer stores an empty phone or address as NULL.
  return c.insert(
      "INSERT INTO clients (boutique_id, nom, nom_normalise, telephone, telephone_normalise, adresse, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {shop.id, nom, util::fold(nom), phone.empty() ? db::Param() : db::Param(phone),
       tel.empty() ? db::Param() : db::Param(tel), adresse.empty() ? db::Param() : db::Param(adresse), now, now});
}

// Next gapless number of a shop's counter for a year.
int64_t next_number(db::Conn& c, int64_t shop, const std::string& type, int annee) {
  // The ON CONFLICT insert creates the year's counter at 0 the first time, so the increment that
  // follows gives 1 to the first document of a year, then 2, 3, and so on.
  c.exec("INSERT INTO compteurs (boutique_id, type, annee, valeur) VALUES (?, ?, ?, 0) "
         "ON CONFLICT (boutique_id, type, annee) DO NOTHING",
         {shop, type, annee});
  c.exec("UPDATE compteurs SET valeur = valeur + 1 WHERE boutique_id = ? AND type = ? AND annee = ?", {shop, type, annee});
  return c.scalar("SELECT valeur FROM compteurs WHERE boutique_id = ? AND type = ? AND annee = ?", {shop, type, annee});
}

std::string number_text(const char* prefix, int annee, int64_t n) {
  char buf[48];
  // The number is zero-padded to five digits, so 37 prints as 00037; larger numbers simply get
  // wider.
  std::snprintf(buf, sizeof buf, "%s-%04d-%05lld", prefix, annee, static_cast<long long>(n));
  return buf;
}

// Spreads the overall discount over the lines pro rata of their net, largest
// remainder first, so the lines' net amounts add up to the sale's net exactly.
void spread_discount(std::vector<Line>& lines, int64_t extra) {
  // The 128-bit sums keep extra × paye from overflowing. Example: paye 50, 30 and 20 (total 100)
  // with extra 7 gives shares 3, 2 and 1 (6 handed out) and remainders 50, 10 and 40. The last
  // franc goes to the first line, giving 46, 28 and 19, which add up to 93.
  __int128 base_total = 0;
  for (auto& l : lines) {
    l.paye = l.gross - l.remise;
    base_total += l.paye;
  }
  // With no extra discount, paye stays gross − remise. post_sale checks R ≤ G before this, so
  // extra never exceeds base_total and no paye goes below 0.
  if (extra <= 0 || base_total <= 0) return;
  std::vector<std::pair<__int128, size_t>> rest;
  int64_t given = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    __int128 num = static_cast<__int128>(extra) * lines[k].paye;
    int64_t share = static_cast<int64_t>(num / base_total);
    rest.push_back({num % base_total, k});
    lines[k].paye -= share;
    given += share;
  }
  std::stable_sort(rest.begin(), rest.end(), [](auto& a, auto& b) { return a.first > b.first; });
  // Each share is rounded down, so fewer francs than there are lines remain. They go one each to
  // the largest remainders, and the stable sort keeps tied lines in their order.
  for (size_t k = 0; given < extra && k < rest.size(); ++k, ++given) lines[rest[k].second].paye -= 1;
}

}  // namespace

// Input errors are gathered in errs and thrown together before any write. After that, each
// business check either throws when the sale is Online or adds an anomaly code when it is Offline,
// and the sale goes on. Writes follow in order: customer, counter number, sale, lines with their
// stock movements, purchase cost, then cash flow.
Posted post_sale(db::Conn& c, const ShopInfo& shop, const Seller& seller, const json& record, Mode mode,
                 const Provenance& prov) {
  if (!record.is_object()) throw http::invalid("vente", "Vente illisible.");
  const bool online = mode == Mode::Online;
  const bool proforma = truthy(record, "is_proforma");
  FieldErrors errs;
  auto fail = [&](const std::string& key, const std::string& text) { errs[key].push_back(text); };
  std::vector<std::string> anomalies = prov.anomalies;
  // An anomaly code is added once, even when several lines raise it.
  auto flag = [&](const std::string& f) {
    if (std::find(anomalies.begin(), anomalies.end(), f) == anomalies.end()) anomalies.push_back(f);
  };
  // An absent amount gives nullopt with no error. An unreadable, negative, above-1e13, or, when
  // integral is set, fractional amount records an error under name and also gives nullopt.
  auto money = [&](const json& obj, const std::string& key, const std::string& name, bool integral) {
    bool bad = false;
    auto v = number_of(obj, key, bad);
    if (bad) {
      fail(name, "Montant illisible.");
      return std::optional<double>();
    }
    if (v && (*v < 0 || *v > 1e13)) {
      fail(name, *v < 0 ? "Montant négatif refusé." : "Montant trop élevé.");
      return std::optional<double>();
    }
    if (v && integral && *v != std::floor(*v)) {
      fail(name, "Montant non entier refusé : les montants sont en francs entiers.");
      return std::optional<double>();
    }
    return v;
  };

  // ---- lines ----
  auto items = record.find("produits");
  if (items == record.end() || !items->is_array() || items->empty())
    throw http::invalid("produits", "Le panier est vide : ajoutez au moins un article.");
  if (items->size() > 500) throw http::invalid("produits", "Une vente ne peut pas dépasser 500 lignes.");
  std::vector<Line> lines;
  std::map<int64_t, catalogue::StockLine> stock;
  std::map<int64_t, std::pair<int64_t, int64_t>> tariffs;  // produit → (retail, wholesale)
  for (size_t i = 0; i < items->size(); ++i) {
    const json& it = (*items)[i];
    const std::string p = "produits." + std::to_string(i) + ".";
    if (!it.is_object()) {
      fail("produits." + std::to_string(i), "Ligne illisible.");
      continue;
    }
    Line l;
    bool bad = false;
    std::optional<double> pid;
    // The product id is taken from a nested produits.id, else id, else produit_id; the first one
    // present wins.
    if (auto prod = it.find("produits"); prod != it.end() && prod->is_object()) pid = number_of(*prod, "id", bad);
    if (!pid && !bad) pid = number_of(it, "id", bad);
    if (!pid && !bad) pid = number_of(it, "produit_id", bad);
    // A negative id is refused with a message asking to sync the products first.
    if (pid && *pid < 0) {
      fail(p + "produit_id", "Produit hors-ligne non encore synchronisé : synchronisez les produits d'abord.");
      continue;
    }
    std::optional<db::Row> row;
    // The product is looked up only for a whole id in [1, 9e15). It must belong to the shop's
    // account and have a live stock line in this shop; otherwise the line fails as not found.
    if (!bad && pid && *pid >= 1 && *pid < 9e15 && *pid == std::floor(*pid))
      row = c.one(
          "SELECT p.id, p.nom, p.prix_detail, p.prix_master, s.id AS stock_id, s.quantite_milli, s.valeur_stock, "
          "s.prix_achat, s.prix_vente FROM produits p JOIN stock_lignes s ON s.produit_id = p.id AND s.boutique_id = ? "
          "WHERE p.id = ? AND p.compte_id = ? AND s.deleted_at IS NULL",
          {shop.id, static_cast<int64_t>(*pid), shop.compte_id});
    if (!row) {
      fail(p + "produit_id", "Produit introuvable dans cette boutique.");
      continue;
    }
    l.produit_id = row->i("id");
    l.nom = row->s("nom");
    // Only the first line of a product takes its stock snapshot, so repeated lines of that product
    // share one StockLine when stock is checked and written.
    if (!stock.count(l.produit_id))
      stock[l.produit_id] = catalogue::StockLine{row->i("stock_id"),     l.produit_id,        shop.id,
                                                 row->i("quantite_milli"), row->i("valeur_stock"), row->i("prix_achat"),
                                                 row->i("prix_vente")};
    const int64_t line_price = row->i("prix_vente");
    // The product's retail and wholesale prices fall back to the stock line's selling price when
    // they are not positive.
    const int64_t retail = row->i("prix_detail") > 0 ? row->i("prix_detail") : line_price;
    const int64_t wholesale = row->i("prix_master") > 0 ? row->i("prix_master") : line_price;

    auto q = number_of(it, "quantite", bad);
    // The quantity is rounded to thousandths: 1.5 gives 1500, while 0.0004 rounds to 0 and is
    // refused.
    if (bad || !q || *q <= 0 || *q > 1e9 || std::llround(*q * 1000) <= 0) {
      fail(p + "quantite", "La quantité doit être supérieure à 0.");
      continue;
    }
    l.q = std::llround(*q * 1000);
    auto prix = money(it, "prix", p + "prix", true);
    auto surplus_u = money(it, "surplus_unitaire", p + "surplus_unitaire", true);
    auto remise_u = money(it, "remise_unitaire", p + "remise_unitaire", true);
    // A line with any bad amount is dropped here, so its totals are not computed from defaults.
    if (errs.count(p + "prix") || errs.count(p + "surplus_unitaire") || errs.count(p + "remise_unitaire")) continue;
    // A price that is not sent means the retail price.
    l.prix = prix ? static_cast<int64_t>(*prix) : retail;
    l.surplus_u = surplus_u ? static_cast<int64_t>(*surplus_u) : 0;
    l.remise_u = remise_u ? static_cast<int64_t>(*remise_u) : 0;
    l.prix_unitaire = l.prix + l.surplus_u;
    // A unit discount may equal the unit price, making the line free, but may not exceed it.
    if (l.remise_u > l.prix_unitaire) {
      fail(p + "remise_unitaire", "La remise unitaire ne peut pas dépasser le prix unitaire (" +
                                      std::to_string(l.prix_unitaire) + " FCFA).");
      continue;
    }
    // The retail price is tested first, so when retail and wholesale are equal the line counts as
    // "detail". Any other price is "libre" and, like any surplus or discount, needs permission.
    l.mode_tarif = l.prix == retail ? "detail" : l.prix == wholesale ? "gros" : "libre";
    l.needs_permission = l.mode_tarif == "libre" || l.surplus_u > 0 || l.remise_u > 0;
    // Line totals scale the unit amounts by q/1000; for example q 1500 at 300 gives 450.
    l.gross = mul_div(l.q, l.prix_unitaire, 1000);
    l.remise = mul_div(l.q, l.remise_u, 1000);
    l.surplus = mul_div(l.q, l.surplus_u, 1000);
    lines.push_back(l);
  }

  // ---- totals ----
  int64_t G = 0, L = 0, S = 0;
  for (const auto& l : lines) {
    G += l.gross;
    L += l.remise;
    S += l.surplus;
  }
  auto remise_sent = money(record, "remise", "remise", false);
  // R is the overall discount and defaults to the sum of the line discounts. It must lie between L
  // and G; the part above L is the extra discount spread across the lines when the sale is
  // written. The check runs only when errs is empty, so it never uses totals that are missing
  // lines.
  int64_t R = remise_sent ? std::llround(*remise_sent) : L;
  if (errs.empty() && (R < L || R > G))
    fail("remise", "Remise incohérente : elle doit être comprise entre " + std::to_string(L) + " et " +
                       std::to_string(G) + " FCFA.");
  const int64_t N = G - R;
  // The client's totals may differ by one franc per line. With 3 lines and N 4500, 4497 passes and
  // 4496 is refused.
  const double tolerance = static_cast<double>(lines.size());
  if (auto total = money(record, "montant_total", "montant_total", false);
      errs.empty() && total && std::fabs(*total - static_cast<double>(N)) > tolerance)
    fail("montant_total", "Total incohérent avec les lignes : " + std::to_string(N) + " FCFA attendu.");
  if (auto surplus = money(record, "surplus", "surplus", false);
      errs.empty() && surplus && std::fabs(*surplus - static_cast<double>(S)) > tolerance)
    fail("surplus", "Surplus incohérent avec les lignes : " + std::to_string(S) + " FCFA attendu.");

  // ---- payment ----
  std::string type = proforma ? "proforma" : "contant";
  std::optional<std::string> moyen;
  int64_t recu = 0, rendu = 0, avance = 0, restant = 0;
  std::string statut = proforma ? "proforma" : "payee";
  auto recu_sent = money(record, "montant_recu", "montant_recu", false);
  // monnaie_rendue is only checked for readability; the change is computed from recu below.
  money(record, "monnaie_rendue", "monnaie_rendue", false);
  auto avance_sent = money(record, "montant_avance", "montant_avance", false);
  if (!proforma) {
    const std::string t = util::lower(text_of(record, "type_paiement"));
    const std::string m = text_of(record, "moyen_paiement");
    if (!t.empty() && t != "contant" && t != "credit") fail("type_paiement", "Type de paiement inconnu : " + t + ".");
    if (!m.empty()) {
      moyen = canonical_mode(m);
      if (!moyen) fail("moyen_paiement", "Mode de paiement inconnu : " + m + ".");
    }
    // Credit named either way sets both the type and the mode to credit; a cash sale without a
    // mode is taken as especes.
    if (t == "credit" || (moyen && *moyen == "credit")) {
      type = "credit";
      moyen = "credit";
    } else if (!moyen) {
      moyen = "especes";
    }
  }

  // ---- date ----
  const auto now_tp = util::Clock::now();
  auto when = now_tp;
  const std::string date_text = text_of(record, "date");
  const std::string today = local_day(shop.zone, now_tp);
  if (!date_text.empty()) {
    // A day-only date is compared as text with today's local day. Online, a future day is refused,
    // today keeps the current instant, and a past day becomes local noon of that day. Offline, any
    // day becomes local noon.
    if (auto d = parse_day(date_text)) {
      if (online && date_text > today) fail("date", "La date de vente ne peut pas être dans le futur.");
      else if (!online || date_text < today) when = from_local(shop.zone, Civil{d->year, d->month, d->day, 12, 0, 0});
    } else if (auto t = parse_instant(date_text)) {
      // Online the till's stamp is the moment its screen opened: the sale is now.
      if (!online) when = *t;
    } else {
      fail("date", "Date de vente invalide (AAAA-MM-JJ ou AAAA-MM-JJ HH:MM:SS attendu).");
    }
  }
  // Offline, when the date was not a plain day, the recorded creation instant moves the sale later
  // if it is after the current value.
  if (!online && prov.created_offline_at) {
    if (auto c0 = parse_instant(*prov.created_offline_at); c0 && !parse_day(date_text) && *c0 > when) when = *c0;
  }
  // A sale is never dated after the current instant, whatever the client sent.
  if (when > now_tp) when = now_tp;

  if (!errs.empty()) throw http::invalid(errs, errs.begin()->second.front());

  // ---- prices and permission ----
  const bool extra_discount = R > L;
  bool off_tariff = extra_discount;
  FieldErrors perm_errs;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].needs_permission) {
      off_tariff = true;
      perm_errs["produits." + std::to_string(i) + ".prix"].push_back(
          "Prix hors tarif pour " + lines[i].nom + " : autorisation « Modification des Prix » requise.");
    }
  if (extra_discount) perm_errs["remise"].push_back("Remise globale : autorisation « Modification des Prix » requise.");
  // Only sellers without the price permission are stopped. Online gets a 403 that lists each
  // off-tariff line; Offline stores the sale flagged.
  if (off_tariff && !seller.can_change_prices) {
    if (online)
      throw ApiError(403, "Prix hors tarif : autorisation « Modification des Prix » requise.", "PRIX_NON_AUTORISE",
                     perm_errs);
    flag("PRIX_HORS_TARIF");
  }

  // ---- payment state ----
  if (!proforma) {
    if (type == "contant") {
      // A received amount that is missing or 0 means the exact net. N 4500 with 5000 received
      // gives 500 change. An amount below N is refused Online, but Offline it is stored as
      // received and flagged.
      if (*moyen == "especes") {
        recu = recu_sent ? std::llround(*recu_sent) : 0;
        if (recu == 0) recu = N;
        if (recu < N) {
          if (online)
            throw http::invalid("montant_recu", "Montant reçu inférieur au net à payer (" + std::to_string(N) +
                                                    " FCFA) : utilisez la vente à crédit pour un paiement partiel.");
          flag("ENCAISSEMENT_INCOMPLET");
        }
        rendu = recu > N ? recu - N : 0;
      } else {
        // Other cash modes receive exactly the net, with no change.
        recu = N;
      }
    } else {
      // An advance above N is refused in both modes. Whatever remains keeps the sale in "credit"
      // status; an advance equal to N makes it "payee".
      avance = avance_sent ? std::llround(*avance_sent) : 0;
      if (avance > N) throw http::invalid("montant_avance", "L'avance ne peut pas dépasser le montant total.");
      restant = N - avance;
      recu = avance;
      statut = restant > 0 ? "credit" : "payee";
    }
  } else {
    // A pro-forma receives nothing, and its whole net remains.
    restant = N;
  }

  // ---- customer ----
  std::string client_nom = text_of(record, "client_nom");
  const std::string client_numero = text_of(record, "client_numero");
  const std::string adresse = text_of(record, "adresse");
  // Both default names count as walk-in, so an unnamed sale links to no customer.
  if (client_nom.empty()) client_nom = proforma ? "Anonyme" : "ANONYME";
  if (type == "credit" && walk_in(client_nom)) {
    if (online) throw http::invalid("client_nom", "Nom du client obligatoire pour une vente à crédit.");
    flag("CREDIT_ANONYME");
  }
  const std::string now = util::now_iso();
  std::optional<int64_t> client_id = link_customer(c, shop, client_nom, client_numero, adresse, now);
  // The ceiling applies only when plafond > 0 and something remains. Debt is the remaining amount
  // on the customer's credit sales that are not cancelled; for example, plafond 100000, debt 80000
  // and remaining 30000 exceeds it.
  if (type == "credit" && client_id && restant > 0) {
    auto ceiling = c.one("SELECT plafond_credit FROM clients WHERE id = ?", {*client_id});
    int64_t plafond = ceiling ? ceiling->i("plafond_credit") : 0;
    if (plafond > 0) {
      int64_t dette = c.scalar(
          "SELECT COALESCE(SUM(montant_restant), 0) FROM ventes WHERE client_id = ? AND type_paiement = 'credit' "
          "AND statut <> 'annulee'",
          {*client_id});
      if (dette + restant > plafond) {
        if (online)
          throw http::invalid("client_nom", "Plafond de crédit dépassé : encours " + std::to_string(dette) + " + " +
                                                std::to_string(restant) + " > " + std::to_string(plafond) + " FCFA.");
        flag("PLAFOND_DEPASSE");
      }
    }
  }

  // ---- stock ----
  if (!proforma) {
    // Quantities add up per product across lines. Two lines of 2 units with 3 in stock pass the
    // first line and fail the second (4000 > 3000), so the 422 points at the line where the total
    // first goes over.
    std::map<int64_t, int64_t> wanted;
    for (size_t i = 0; i < lines.size(); ++i) {
      int64_t& w = wanted[lines[i].produit_id];
      w += lines[i].q;
      const auto& s = stock[lines[i].produit_id];
      if (w > s.quantite_milli) {
        if (online) {
          std::string text = "Stock insuffisant pour " + lines[i].nom + " : disponible " + fmt_qty(s.quantite_milli) +
                             ", demandé " + fmt_qty(w) + ".";
          throw ApiError(422, text, "STOCK_INSUFFISANT",
                         FieldErrors{{"produits." + std::to_string(i) + ".quantite", {text}}});
        }
        flag("STOCK_NEGATIF");
      }
    }
  }

  // ---- write ----
  const std::string jour = local_day(shop.zone, when);
  // The year of the sale's local day picks the counter and the stored exercise.
  const int annee = std::stoi(jour.substr(0, 4));
  spread_discount(lines, R - L);
  std::string numero_facture, numero_bl, numero_proforma;
  if (proforma) {
    numero_proforma = number_text("PRO", annee, next_number(c, shop.id, "PRO", annee));
  } else {
    // The invoice and the delivery note share one counter value; a pro-forma draws from its own
    // "PRO" counter.
    int64_t n = next_number(c, shop.id, "FAC", annee);
    numero_facture = number_text("FAC", annee, n);
    numero_bl = number_text("BL", annee, n);
  }
  const std::string date_vente = util::iso(when);
  json anomalies_json = anomalies;
  // cout_achat starts at 0 and is set once every line's cost is known; montant_total_initial
  // records N.
  const int64_t vente_id = c.insert(
      "INSERT INTO ventes (boutique_id, utilisateur_id, client_id, client_nom, client_numero, adresse, variante, statut, "
      "type_paiement, moyen_paiement, date_vente, jour, exercice, date_proforma, montant_brut, remise, surplus, "
      "montant_total, montant_total_initial, cout_achat, montant_avance, montant_restant, montant_recu, monnaie_rendue, "
      "date_echeance, numero_facture, numero_bl, numero_proforma, offline_id, created_offline_at, anomalies, "
      "plateforme, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'generique', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {shop.id, seller.id, client_id, client_nom, client_numero.empty() ? db::Param() : db::Param(client_numero),
       adresse.empty() ? db::Param() : db::Param(adresse), statut, type, moyen, date_vente, jour, annee,
       proforma ? db::Param(date_vente) : db::Param(), G, R, S, N, N, avance, restant, recu, rendu,
       type == "credit" ? db::Param(add_days(jour, shop.delai_credit_jours)) : db::Param(),
       numero_facture.empty() ? db::Param() : db::Param(numero_facture),
       numero_bl.empty() ? db::Param() : db::Param(numero_bl),
       numero_proforma.empty() ? db::Param() : db::Param(numero_proforma), prov.offline_id, prov.created_offline_at,
       anomalies_json.dump(), prov.plateforme.empty() ? db::Param() : db::Param(prov.plateforme), now, now});

  int64_t cout_total = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    int64_t cost = 0, unit_cost = 0;
    catalogue::StockLine& s = stock[l.produit_id];
    if (!proforma) {
      // A real sale costs the negated catalogue::exit_value of its quantity, taken on the shared
      // StockLine; the unit cost is per whole unit. A pro-forma only prices the line at the
      // purchase price and stores a cost of 0.
      cost = -catalogue::exit_value(s, l.q);
      unit_cost = mul_div(cost, 1000, l.q);
    } else {
      unit_cost = s.prix_achat;
      cost = mul_div(l.q, unit_cost, 1000);
    }
    const int64_t detail_id = c.insert(
        "INSERT INTO detail_ventes (vente_id, position, produit_id, quantite_milli, quantite_initiale_milli, prix_base, "
        "surplus_unitaire, remise_unitaire, prix_unitaire, montant_total, remise, surplus, montant_paye, mode_tarif, "
        "prix_achat_unitaire, cout_achat, montant_paye_initial, cout_achat_initial, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
        {vente_id, static_cast<int64_t>(i), l.produit_id, l.q, l.q, l.prix, l.surplus_u, l.remise_u, l.prix_unitaire,
         l.gross, l.remise, l.surplus, l.paye, l.mode_tarif, unit_cost, proforma ? 0 : cost, l.paye,
         proforma ? 0 : cost, now, now});
    // A pro-forma writes no stock movement and adds nothing to the cost total.
    if (proforma) continue;
    cout_total += cost;
    catalogue::Movement m;
    m.nature = "vente";
    m.quantite_milli = -l.q;
    m.valeur = -cost;
    m.prix_achat_unitaire = unit_cost;
    m.prix_vente_unitaire = l.prix_unitaire;
    m.remise = l.remise;
    m.surplus = l.surplus;
    m.vente_id = vente_id;
    m.detail_vente_id = detail_id;
    m.description = "Vente " + numero_facture;
    m.utilisateur_id = seller.id;
    m.jour = jour;
    // The movement is applied to the same StockLine that later lines of the product use.
    catalogue::apply_movement(c, s, m, now);
  }
  if (!proforma) {
    c.exec("UPDATE ventes SET cout_achat = ? WHERE id = ?", {cout_total, vente_id});
    // Zero amounts write no cash flow row. A cash sale books N under its payment mode; a credit
    // sale books only its advance, under especes.
    auto flow = [&](const std::string& canal, const char* source, int64_t montant) {
      if (montant == 0) return;
      c.exec("INSERT INTO flux_tresorerie (boutique_id, jour, created_at, canal, source, source_id, vente_id, montant, "
             "utilisateur_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {shop.id, jour, now, canal, source, vente_id, vente_id, montant, seller.id});
    };
    if (type == "contant") flow(*moyen, "vente", N);
    else flow("especes", "avance", avance);
  }

  Posted out;
  out.vente_id = vente_id;
  out.proforma = proforma;
  out.numero = proforma ? numero_proforma : numero_facture;
  out.statut = statut;
  out.montant_total = N;
  out.montant_restant = restant;
  out.anomalies = anomalies;
  return out;
}

}  // namespace vendra::sales
