/*
 * Serves the routes that list, create, change and delete business natures: global rows (null
 * compte_id), which only a SuperAdmin may change, and an account's own rows, which only an Admin
 * of that account may change. Create and update both pass the body through read_input, which
 * validates it and builds a config patch. Create fills defaults and picks a slug, while update
 * merges the patch over the stored config. Every write is audited, and deletion is refused while
 * any boutique still points at the nature. nature_json shapes each row for the answer and fills
 * units and unit_label when the stored config lacks them.
 */
#include "natures/natures.h"

#include "db/audit.h"
#include "http/validate.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::natures {

using http::ApiError;
using http::Ctx;
using http::Fields;
using nlohmann::json;
using auth::Role;

namespace {

// The trailing space lets callers append "WHERE ..." directly; the column list is exactly what
// nature_json reads.
constexpr const char* kSelect =
    "SELECT id, compte_id, name, slug, description, is_active, config FROM natures ";

// Parsing is done without exceptions, so unreadable text gives a discarded value, which is not an
// object; that case, and any non-object JSON such as an array, becomes {}.
json parse_config(const std::string& text) {
  auto j = json::parse(text, nullptr, false);
  return j.is_object() ? j : json::object();
}

// The nature addressed by the path, visible to the caller, else 404; global
// natures are changed only by the platform operator (403).
db::Row writable_nature(Ctx& ctx) {
  auto row = ctx.db.one(std::string(kSelect) + "WHERE id = ?", {ctx.id("id")});
  if (!row) throw http::not_found();
  const http::Caller& me = ctx.caller();
  // A global row needs a SuperAdmin. An account row needs an Admin of that same account; anyone
  // else, including a SuperAdmin or a caller with no account, gets the same 404 as a missing id.
  if (row->is_null("compte_id")) {
    if (me.role != Role::SuperAdmin) throw ApiError(403, "Les natures du système ne peuvent pas être modifiées.", "NATURE_SYSTEME");
  } else if (!me.compte_id || row->i("compte_id") != *me.compte_id || me.role != Role::Admin) {
    throw http::not_found();
  }
  return *row;
}

// Reads name/description/is_active/config; `units` required on creation.
struct Input {
  std::optional<std::string> name, description;
  std::optional<bool> is_active;
  // Starts as an empty object, so an update without config merges nothing.
  json config_patch = json::object();
};

// The creating flag is passed as the "required" argument, so name (max 100) and config are
// mandatory only on creation; on update absent fields stay nullopt. All field errors are gathered
// in f and raised together by f.check().
Input read_input(Ctx& ctx, bool creating) {
  const json& body = ctx.body();
  Fields f(body);
  Input in;
  in.name = f.text("name", creating, 100);
  // A name that is sent but empty is refused even on update, because COALESCE in update keeps the
  // old value only for NULL and would store the empty text.
  if (in.name && in.name->empty()) f.fail("name", "Le champ name est obligatoire.");
  in.description = f.text("description", false, 1000);
  in.is_active = f.boolean("is_active");
  const json* config = f.object("config", creating);
  if (config) {
    in.config_patch = *config;
    // units is checked whenever it is sent, and on creation even when absent (it is then null and
    // fails). Entries are stored trimmed, so [" kg ", "sac"] becomes ["kg", "sac"], while [] or ["
    // "] is refused.
    if (config->contains("units") || creating) {
      const json& units = config->contains("units") ? (*config)["units"] : json();
      bool ok = units.is_array() && !units.empty();
      json cleaned = json::array();
      if (ok)
        for (const auto& u : units) {
          if (!u.is_string() || util::trim(u.get<std::string>()).empty()) ok = false;
          else cleaned.push_back(util::trim(u.get<std::string>()));
        }
      if (!ok) f.fail("config.units", "Indiquez au moins une unité (textes non vides).");
      else in.config_patch["units"] = cleaned;
    }
    // unit_label is only type-checked here; create replaces a blank label with the default.
    if (config->contains("unit_label") && !(*config)["unit_label"].is_string())
      f.fail("config.unit_label", "Le champ config.unit_label doit être un texte.");
  }
  f.check();
  return in;
}

// Tries base, base-2, base-3, … until neither a global nature nor one of the same account holds
// the slug. With a null compte_id the SQL test compte_id = NULL is never true, so only global
// slugs are checked.
std::string unique_slug(Ctx& ctx, const std::string& name, std::optional<int64_t> compte_id) {
  std::string base = util::slugify(name);
  if (base.empty()) base = "nature";
  for (int n = 1;; ++n) {
    std::string slug = n == 1 ? base : base + "-" + std::to_string(n);
    bool taken = ctx.db
                     .one("SELECT id FROM natures WHERE slug = ? AND (compte_id IS NULL OR compte_id = ?)",
                          {slug, compte_id})
                     .has_value();
    if (!taken) return slug;
  }
}

// Global natures come first, then the account's, each in id order; a caller without an account
// sees only the global ones.
void list(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  auto rows = ctx.db.query(std::string(kSelect) +
                               "WHERE compte_id IS NULL OR compte_id = ? ORDER BY (CASE WHEN compte_id IS NULL "
                               "THEN 0 ELSE 1 END), id",
                           {me.compte_id});
  json out = json::array();
  for (const auto& r : rows) out.push_back(nature_json(r));
  ctx.json(200, out);
}

void create(Ctx& ctx) {
  const http::Caller& me = ctx.caller();
  Input in = read_input(ctx, true);
  // A SuperAdmin always creates a global nature; anyone else creates one owned by their account.
  std::optional<int64_t> compte = me.role == Role::SuperAdmin ? std::nullopt : me.compte_id;
  json config = in.config_patch;
  // The default label is used when the key is missing, is not a string, or is blank after
  // trimming.
  if (!config.contains("unit_label") || !config["unit_label"].is_string() ||
      util::trim(config["unit_label"].get<std::string>()).empty())
    config["unit_label"] = "Unités";
  std::string now = util::now_iso();
  int64_t id = ctx.db.insert(
      "INSERT INTO natures (compte_id, name, slug, description, is_active, config, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      {compte, *in.name, unique_slug(ctx, *in.name, compte), in.description, in.is_active.value_or(true),
       config.dump(), now, now});
  // The row is read back so the answer shows the stored values, including the chosen slug and the
  // defaults.
  db::audit(ctx.db, compte, std::nullopt, me.id, "nature_creee", "nature", id);
  ctx.json(201, nature_json(*ctx.db.one(std::string(kSelect) + "WHERE id = ?", {id})));
}

void update(Ctx& ctx) {
  db::Row row = writable_nature(ctx);
  Input in = read_input(ctx, false);
  // Keys the form did not send (unit_label, later attributes) are kept.
  json config = parse_config(row.s("config"));
  // The merge is shallow: each top-level key of the patch replaces the stored one whole, and keys
  // not in the patch stay as stored.
  for (auto it = in.config_patch.begin(); it != in.config_patch.end(); ++it) config[it.key()] = it.value();
  const int64_t id = row.i("id");
  // COALESCE keeps every column the body left out; config and updated_at are always rewritten.
  ctx.db.exec(
      "UPDATE natures SET name = COALESCE(?, name), description = COALESCE(?, description), "
      "is_active = COALESCE(?, is_active), config = ?, updated_at = ? WHERE id = ?",
      {in.name, in.description, in.is_active, config.dump(), util::now_iso(), id});
  db::audit(ctx.db, row.oi("compte_id"), std::nullopt, ctx.caller().id, "nature_modifiee", "nature", id);
  ctx.json(200, nature_json(*ctx.db.one(std::string(kSelect) + "WHERE id = ?", {id})));
}

void remove(Ctx& ctx) {
  db::Row row = writable_nature(ctx);
  const int64_t id = row.i("id");
  // Deletion is refused with a 422 that gives the count while any boutique references the nature.
  int64_t used = ctx.db.scalar("SELECT COUNT(*) FROM boutiques WHERE nature_id = ?", {id});
  if (used > 0) {
    ApiError e(422, "Nature utilisée par " + std::to_string(used) + " boutique(s) : suppression impossible.",
               "NATURE_UTILISEE");
    e.with_error_field = true;
    throw e;
  }
  ctx.db.exec("DELETE FROM natures WHERE id = ?", {id});
  // The slug goes into the audit entry because the row no longer exists afterwards.
  db::audit(ctx.db, row.oi("compte_id"), std::nullopt, ctx.caller().id, "nature_supprimee", "nature", id,
            {{"slug", row.s("slug")}});
  ctx.json(200, json::object());
}

}  // namespace

json nature_json(const db::Row& r) {
  json config = parse_config(r.s("config"));
  // Stored configs without these keys are answered with the same defaults that create writes.
  if (!config.contains("units")) config["units"] = json::array({"unité"});
  if (!config.contains("unit_label")) config["unit_label"] = "Unités";
  return {{"id", r.i("id")},
          {"name", r.s("name")},
          {"slug", r.s("slug")},
          {"description", r.os("description") ? json(r.s("description")) : json(nullptr)},
          {"is_active", r.b("is_active")},
          {"config", config},
          {"is_system", r.is_null("compte_id")}};
}

// True only for an active nature that is global or owned by the given account; an inactive nature,
// one of another account, or an unknown id gives false.
bool usable(db::Conn& c, int64_t nature_id, int64_t compte_id) {
  return c.one("SELECT id FROM natures WHERE id = ? AND is_active = 1 AND (compte_id IS NULL OR compte_id = ?)",
               {nature_id, compte_id})
      .has_value();
}

void routes(http::Router& r) {
  // Route rules only admit these roles; writable_nature then narrows each change to the row's
  // owner.
  const auto managers = Role::Admin | Role::SuperAdmin;
  r.get("/natures", http::rule(auth::kAll5 | Role::SuperAdmin), list);
  r.post("/natures", http::rule(managers), create);
  r.put("/natures/{id}", http::rule(managers), update);
  r.del("/natures/{id}", http::rule(managers), remove);
}

}  // namespace vendra::natures
