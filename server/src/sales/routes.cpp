// POST /ventes, POST /ventes/sync-offline, GET /facture/{id}, POST /pdf/generate.
#include <algorithm>

#include "auth/roles.h"
#include "backup/backup.h"
#include "catalogue/catalogue.h"
#include "documents/invoice.h"
#include "http/validate.h"
#include "media/pictures.h"
#include "sales/sales.h"
#include "sales/shop_clock.h"
#include "util/text.h"

namespace vendra::sales {

using http::ApiError;
using http::Ctx;
using nlohmann::json;
using auth::Role;

namespace {

// Keeps at most 16 characters of X-Platform; an empty value is stored as NULL by post_sale.
std::string platform_of(const Ctx& ctx) { return ctx.req.get_header_value("X-Platform").substr(0, 16); }

json posted_json(const Posted& p) {
  // factID is the sale id for an invoice and null for a pro-forma; the number goes under
  // numero_facture or numero_proforma to match.
  json j = {{"venteID", p.vente_id},
            {"factID", p.proforma ? json(nullptr) : json(p.vente_id)},
            {"statut", p.statut},
            {"montant_total", p.montant_total},
            {"montant_restant", p.montant_restant}};
  j[p.proforma ? "numero_proforma" : "numero_facture"] = p.numero;
  return j;
}

// The till names a sale before its first attempt: when the answer is lost
// and the sale comes again (resent, or replayed from the offline queue),
// the stored sale is answered instead of a second one.
std::optional<std::string> client_sale_id(const json& record) {
  // Without an object or an offline_id there is no replay key. A non-string, blank or
  // over-64-character id is refused with a 400.
  if (!record.is_object()) return std::nullopt;
  auto it = record.find("offline_id");
  if (it == record.end() || it->is_null()) return std::nullopt;
  std::string id = it->is_string() ? util::trim(it->get<std::string>()) : std::string();
  if (id.empty() || id.size() > 64)
    throw http::invalid("offline_id", "Identifiant hors-ligne (offline_id) manquant ou invalide.");
  return id;
}

// A sale already stored in this shop under the same offline_id is answered with 200 and doublon
// true, and post_sale is not called; otherwise the sale is posted Online and answered with 201.
void post_vente(Ctx& ctx) {
  const ShopInfo shop = shop_info(ctx.db, ctx.shop->id);
  const Seller seller{ctx.caller().id, ctx.caller().can(auth::kChangePrices)};
  Provenance prov;
  prov.plateforme = platform_of(ctx);
  prov.offline_id = client_sale_id(ctx.body());
  if (prov.offline_id) {
    if (auto v = ctx.db.one("SELECT id, statut, montant_total, montant_restant, numero_facture, numero_proforma FROM "
                            "ventes WHERE boutique_id = ? AND offline_id = ?",
                            {shop.id, *prov.offline_id})) {
      Posted stored;
      stored.vente_id = v->i("id");
      // A stored sale without an invoice number is treated as a pro-forma.
      stored.proforma = v->is_null("numero_facture");
      stored.numero = stored.proforma ? v->s("numero_proforma") : v->s("numero_facture");
      stored.statut = v->s("statut");
      stored.montant_total = v->i("montant_total");
      stored.montant_restant = v->i("montant_restant");
      json answer = posted_json(stored);
      answer["doublon"] = true;
      ctx.json(200, answer);
      return;
    }
  }
  ctx.json(201, posted_json(post_sale(ctx.db, shop, seller, ctx.body(), Mode::Online, prov)));
}

json synced_json(const db::Row& v, bool doublon) {
  // The stored anomalies text is parsed without exceptions; anything that is not an array is
  // answered as [].
  json anomalies = json::parse(v.s("anomalies"), nullptr, false);
  if (!anomalies.is_array()) anomalies = json::array();
  json fact = v.os("numero_facture") ? json(v.i("id")) : json(nullptr);
  return {{"offline_id", v.s("offline_id")},
          {"venteID", v.i("id")},
          {"factID", fact},
          {"numero_facture", v.os("numero_facture") ? json(v.s("numero_facture")) : json(nullptr)},
          {"doublon", doublon},
          {"anomalies", anomalies}};
}

std::optional<db::Row> stored_replay(db::Conn& c, int64_t shop, const std::string& offline_id) {
  // The pair of shop and offline_id is what identifies a replay.
  return c.one("SELECT id, offline_id, numero_facture, anomalies FROM ventes WHERE boutique_id = ? AND offline_id = ?",
               {shop, offline_id});
}

// The cashier who recorded the sale offline, when the queue kept it and that
// user works in this shop; else the replaying user, and the sale is flagged.
Seller seller_of(Ctx& ctx, const json& record, std::vector<std::string>& flags) {
  const http::Caller& me = ctx.caller();
  Seller replaying{me.id, me.can(auth::kChangePrices)};
  bool bad = false;
  auto uid = catalogue::number_of(record, "user_id", bad);
  // A user_id that is absent, unreadable, out of range or equal to the replaying user means the
  // replaying user, with no flag.
  if (bad || !uid || *uid < 1 || *uid >= 9e15 || static_cast<int64_t>(*uid) == me.id) return replaying;
  auto u = ctx.db.one(
      "SELECT id, role, boutique_id, perm_reappro, perm_change_prices, perm_view_ca, perm_view_margins FROM utilisateurs "
      "WHERE id = ? AND compte_id = ? AND is_active = 1 AND deleted_at IS NULL",
      {static_cast<int64_t>(*uid), ctx.compte()});
  if (u) {
    auto role = auth::parse_role(u->s("role"));
    bool sells = role && (*role == Role::Admin || *role == Role::Admin1 || *role == Role::Gestionnaire ||
                          *role == Role::Vendeur);
    bool here = role && (auth::account_wide(*role) || u->i("boutique_id") == ctx.shop->id);
    // The named user must be active, not deleted, in the caller's account, hold a selling role,
    // and be account-wide or assigned to this shop; their effective price permission then applies.
    if (sells && here) return Seller{u->i("id"), auth::effective(*role, auth::stored_permissions(*u), auth::kChangePrices)};
  }
  flags.push_back("VENDEUR_SUBSTITUE");
  return replaying;
}

void sync_offline(Ctx& ctx) {
  const json& body = ctx.body();
  auto list = body.find("ventes");
  if (list == body.end() || !list->is_array()) throw http::invalid("ventes", "Liste de ventes attendue.");
  // The batch is limited to 1000 sales; each item is then handled on its own, and a refused item
  // does not stop the loop.
  if (list->size() > 1000) throw http::invalid("ventes", "Au plus 1000 ventes par synchronisation.");
  const ShopInfo shop = shop_info(ctx.db, ctx.shop->id);
  json synced = json::array(), errors = json::array();
  // Each refusal carries the item's offline_id (null when unreadable), the message and its field
  // errors, or {}.
  auto refuse = [&](const json& oid, const std::string& message, const http::FieldErrors& fields) {
    errors.push_back({{"offline_id", oid}, {"message", message}, {"errors", fields.empty() ? json::object() : json(fields)}});
  };
  for (const json& v : *list) {
    std::string oid;
    if (v.is_object())
      if (auto it = v.find("offline_id"); it != v.end() && it->is_string()) oid = util::trim(it->get<std::string>());
    if (oid.empty() || oid.size() > 64) {
      std::string t = "Identifiant hors-ligne (offline_id) manquant ou invalide.";
      refuse(nullptr, t, {{"offline_id", {t}}});
      continue;
    }
    bool bad = false;
    auto shop_sent = catalogue::number_of(v, "boutique_id", bad);
    // An absent or 0 boutique_id is taken as the current shop.
    if (!bad && shop_sent && *shop_sent != 0 && static_cast<int64_t>(*shop_sent) != shop.id) {
      std::string t = "Vente d'une autre boutique : changez de boutique pour la synchroniser.";
      refuse(oid, t, {{"boutique_id", {t}}});
      continue;
    }
    // An item already stored is answered as a duplicate and not posted again.
    if (auto prev = stored_replay(ctx.db, shop.id, oid)) {
      synced.push_back(synced_json(*prev, true));
      continue;
    }
    Provenance prov;
    prov.offline_id = oid;
    if (auto it = v.find("created_offline_at"); it != v.end() && it->is_string()) prov.created_offline_at = it->get<std::string>();
    prov.plateforme = platform_of(ctx);
    // A substituted seller puts VENDEUR_SUBSTITUE into prov.anomalies, which post_sale copies onto
    // the sale.
    const Seller seller = seller_of(ctx, v, prov.anomalies);
    // Each sale stands alone (a savepoint inside the request's transaction):
    // a refusal undoes only its own writes.
    try {
      db::Transaction one_sale(ctx.db, db::Transaction::Kind::Write);
      post_sale(ctx.db, shop, seller, v, Mode::Offline, prov);
      one_sale.commit();
      // The stored row is read back after commit so the answer carries its invoice number and
      // anomalies.
      synced.push_back(synced_json(*stored_replay(ctx.db, shop.id, oid), false));
    } catch (const ApiError& e) {
      // Validation and permission refusals become entries in errors; any other exception leaves
      // the loop and ends the whole request.
      refuse(oid, e.what(), e.errors);
    } catch (const db::ConstraintError&) {
      // Imported meanwhile by a concurrent replay: answer the stored sale.
      auto prev = stored_replay(ctx.db, shop.id, oid);
      // A constraint error with no stored sale for this offline_id is not a replay race, so it is
      // rethrown.
      if (!prev) throw;
      synced.push_back(synced_json(*prev, true));
    }
  }
  // The answer is 200 even when every item was refused; each item's outcome is in synced or
  // errors.
  ctx.json(200, {{"synced", synced}, {"errors", errors}});
}

// ---- invoice ----

struct Invoice {
  db::Row sale;
  std::vector<db::Row> lines;
};

Invoice load_invoice(Ctx& ctx, int64_t id, int64_t shop) {
  // The sale must belong to the given shop, or the answer is 404; a pro-forma has no invoice and
  // gets its own 404 code.
  auto v = ctx.db.one(
      "SELECT v.*, u.name AS caissier, b.nom AS b_nom, b.adresse AS b_adresse, b.telephone AS b_telephone, "
      "b.couleur_principale, b.couleur_secondaire, b.logo_fichier, b.description_facture, b.nif, b.rccm, "
      "b.footer_facture, b.format_facture, b.compte_id, b.fuseau_horaire "
      "FROM ventes v JOIN boutiques b ON b.id = v.boutique_id "
      "LEFT JOIN utilisateurs u ON u.id = v.utilisateur_id WHERE v.id = ? AND v.boutique_id = ?",
      {id, shop});
  if (!v) throw http::not_found();
  if (v->s("statut") == "proforma")
    throw ApiError(404, "Ce document est un pro-forma : aucune facture n'a été émise.", "PROFORMA");
  // Lines with a quantity of 0 or less are left off, and the rest follow their stored position.
  auto lines = ctx.db.query(
      "SELECT d.*, p.nom FROM detail_ventes d JOIN produits p ON p.id = d.produit_id "
      "WHERE d.vente_id = ? AND d.quantite_milli > 0 ORDER BY d.position",
      {id});
  return Invoice{*v, std::move(lines)};
}

void facture(Ctx& ctx) {
  Invoice inv = load_invoice(ctx, ctx.id("id"), ctx.shop->id);
  const db::Row& v = inv.sale;
  // Nullable columns are answered as null rather than as empty text.
  auto opt = [&](const char* k) { return v.os(k) ? json(v.s(k)) : json(nullptr); };
  json lines = json::array();
  for (const auto& d : inv.lines)
    lines.push_back({{"nomProduit", d.s("nom")},
                     {"quantite", catalogue::quantity_json(d.i("quantite_milli"))},
                     {"prixUnitaire", d.i("prix_unitaire")},
                     {"montant", d.i("montant_total")},
                     {"prixBase", d.i("prix_base")},
                     {"surplus", d.i("surplus")}});
  // A payment mode that is null is answered with the sale's status instead; rectifiee is always
  // false.
  json j = {{"produitAchat", lines},
            {"nomClient", v.s("client_nom")},
            {"numeroClient", opt("client_numero")},
            {"adresseClient", opt("adresse")},
            {"dateFacture", v.s("date_vente")},
            {"montant_total", v.i("montant_total")},
            {"montant_remis", v.i("remise")},
            {"surplus", v.i("surplus")},
            {"montant_avance", v.i("montant_avance")},
            {"montant_restant", v.i("montant_restant")},
            {"nomBoutique", v.s("b_nom")},
            {"adresseBoutique", opt("b_adresse")},
            {"telephoneBoutique", opt("b_telephone")},
            {"couleurPrincipale", opt("couleur_principale")},
            {"couleurSecondaire", opt("couleur_secondaire")},
            {"logo", v.os("logo_fichier") ? json(media::picture_url(ctx.settings, v.s("logo_fichier"))) : json(nullptr)},
            {"descriptionFacture", opt("description_facture")},
            {"nifBoutique", opt("nif")},
            {"rccmBoutique", opt("rccm")},
            {"moyen_paiement", v.os("moyen_paiement") ? json(v.s("moyen_paiement")) : json(v.s("statut"))},
            {"statut", v.s("statut")},
            {"montant_recu", v.i("montant_recu")},
            {"monnaie_rendue", v.i("monnaie_rendue")},
            {"nomCaissier", opt("caissier")},
            {"footerFacture", opt("footer_facture")},
            {"numeroFacture", v.s("numero_facture")},
            {"numeroBL", opt("numero_bl")},
            {"annulee", v.s("statut") == "annulee"},
            {"rectifiee", false}};
  // The invoice is answered inside a one-element array.
  ctx.json(200, json::array({j}));
}

// An instant that cannot be parsed falls back to the current time; either way it is shown in the
// shop's zone.
documents::DateTime shop_time(const std::string& zone, const std::string& instant) {
  auto t = parse_instant(instant);
  Civil c = local_time(zone, t ? *t : util::Clock::now());
  return documents::DateTime{c.year, c.month, c.day, c.hour, c.minute};
}

std::string invoice_pdf(Ctx& ctx, const Invoice& inv) {
  const db::Row& v = inv.sale;
  // A shop without a time zone is drawn in Africa/Abidjan.
  const std::string zone = v.s("fuseau_horaire").empty() ? "Africa/Abidjan" : v.s("fuseau_horaire");
  documents::InvoiceDocument doc;
  doc.shop.name = v.s("b_nom");
  doc.shop.description = v.s("description_facture");
  doc.shop.address = v.s("b_adresse");
  doc.shop.telephone = v.s("b_telephone");
  doc.shop.nif = v.s("nif");
  doc.shop.rccm = v.s("rccm");
  if (!v.s("couleur_principale").empty()) doc.shop.colour_primary = v.s("couleur_principale");
  if (!v.s("couleur_secondaire").empty()) doc.shop.colour_secondary = v.s("couleur_secondaire");
  // The logo is drawn only when its file can be read.
  if (v.os("logo_fichier"))
    if (auto logo = media::read_picture(ctx.settings, v.i("compte_id"), v.s("logo_fichier")))
      doc.shop.logo = std::move(*logo);
  doc.shop.format = documents::invoice_format(v.s("format_facture"));
  doc.number = v.s("numero_facture");
  doc.date = shop_time(zone, v.s("date_vente"));
  // Walk-in placeholder names print no customer name on the document.
  doc.customer.name = walk_in(v.s("client_nom")) ? "" : v.s("client_nom");
  doc.customer.contact = v.s("client_numero");
  doc.customer.address = v.s("adresse");
  doc.payment.mode = v.s("moyen_paiement");
  doc.payment.received = v.i("montant_recu");
  doc.payment.change = v.i("monnaie_rendue");
  doc.cashier = v.s("caissier");
  for (const auto& d : inv.lines)
    doc.lines.push_back(documents::InvoiceLine{d.s("nom"), d.i("quantite_milli"), d.i("prix_unitaire"),
                                               d.i("montant_total"), d.i("prix_base"), d.i("surplus")});
  doc.totals = documents::InvoiceTotals{v.i("montant_total"), v.i("remise"), v.i("surplus"), v.i("montant_avance"),
                                        v.i("montant_restant")};
  doc.footer = v.s("footer_facture");
  if (v.os("annulee_le")) doc.cancelled_on = shop_time(zone, v.s("annulee_le"));
  // Any sale that carries an offline_id is marked, including Online posts that sent one.
  doc.entered_offline = v.os("offline_id").has_value();
  return documents::render_invoice_pdf(doc);
}

void pdf(Ctx& ctx, bool inline_answer) {
  const json& body = ctx.body();
  http::Fields f(body);
  auto type = f.text("type", true, 40);
  f.check();
  int64_t shop = ctx.shop->id;
  bool bad = false;
  // A boutique_id other than the current shop must exist and be reachable by the caller, else 403.
  // When the current shop came from the header, a different one is refused as a mismatch;
  // otherwise the named shop is used.
  if (auto named = catalogue::number_of(body, "boutique_id", bad); !bad && named && *named >= 1 && *named < 9e15) {
    const int64_t id = static_cast<int64_t>(*named);
    if (id != shop) {
      auto ref = http::load_shop(ctx.db, id);
      if (!ref || !http::reachable(ctx.caller(), *ref)) throw ApiError(403, http::msg::kShopRefused, "HORS_PERIMETRE");
      if (ctx.shop_from_header)
        throw http::invalid("boutique_id", "La boutique indiquée ne correspond pas à la boutique courante.");
      shop = id;
    }
  }
  // "facture" is the only document type; this is checked after the shop, so an out-of-scope shop
  // gets its 403 first.
  if (*type != "facture") throw http::invalid("type", "Type de document inconnu : " + *type + ".");
  auto id = catalogue::number_of(body, "id", bad);
  // The id must be a whole number in [1, 9e15); anything else is answered as not found.
  if (bad || !id || *id < 1 || *id >= 9e15 || *id != static_cast<double>(static_cast<int64_t>(*id))) throw http::not_found();
  Invoice inv = load_invoice(ctx, static_cast<int64_t>(*id), shop);
  std::string bytes = invoice_pdf(ctx, inv);
  ctx.res.status = 200;
  // The file is named after the invoice number; preview answers inline, while generate answers as
  // an attachment.
  ctx.res.set_header("Content-Disposition", std::string(inline_answer ? "inline" : "attachment") +
                                                "; filename=\"Facture_" + inv.sale.s("numero_facture") + ".pdf\"");
  ctx.res.set_content(std::move(bytes), "application/pdf");
}

}  // namespace

void routes(http::Router& r) {
  // After the catalogue's tables, in foreign-key order.
  const std::string shops_of_account = "boutique_id IN (SELECT id FROM boutiques WHERE compte_id = ?)";
  // Every filter selects rows through the shop's account; detail_ventes is reached through its
  // sale's shop.
  backup::add_table({"clients", shops_of_account, {}});
  backup::add_table({"ventes", shops_of_account, {}});
  backup::add_table({"detail_ventes", "vente_id IN (SELECT v.id FROM ventes v JOIN boutiques b ON b.id = v.boutique_id WHERE b.compte_id = ?)", {}});
  backup::add_table({"mouvements_stock", shops_of_account, {}});
  backup::add_table({"flux_tresorerie", shops_of_account, {}});
  register_search();
  const auth::Roles sellers = Role::Admin | Role::Admin1 | Role::Gestionnaire | Role::Vendeur;
  r.post("/ventes", http::rule(sellers, true), post_vente);
  r.post("/ventes/sync-offline", http::rule(sellers, true), sync_offline);
  r.get("/facture/{id}", http::rule(auth::kAll5, true), facture);
  http::Rule drawing = http::rule(auth::kAll5, true);
  drawing.reads_first = true;
  // Both routes share one handler and differ only in the inline flag.
  r.post("/pdf/generate", drawing, [](Ctx& ctx) { pdf(ctx, false); });
  r.post("/pdf/preview", drawing, [](Ctx& ctx) { pdf(ctx, true); });
}

}  // namespace vendra::sales
