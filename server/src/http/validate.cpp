/*
 * Reads one JSON object field by field, checking type, trimming and limits, and collects French
 * messages per key instead of stopping at the first error. Each reader returns nullopt (or
 * nullptr) on absence or failure, and records a message through fail() when the field was wrong or
 * required. A caller reads every field it needs and then calls check(), which throws one 422
 * carrying all messages. Nested objects get their own Fields with a prefix, and their errors are
 * folded in with merge_errors.
 */
#include "http/validate.h"

#include "util/text.h"

namespace vendra::http {

namespace {
const nlohmann::json& empty_object() {
  static const nlohmann::json e = nlohmann::json::object();
  return e;
}
}  // namespace

Fields::Fields(const nlohmann::json& obj, std::string prefix)
    : obj_(obj.is_object() ? obj : empty_object()), prefix_(std::move(prefix)) {}

bool Fields::has(const std::string& key) const {
  auto it = obj_.find(key);
  return it != obj_.end() && !it->is_null();
}

void Fields::fail(const std::string& key, const std::string& text) {
  // The key is stored with the prefix, and messages accumulate: two failures on "nom" give two
  // entries under "nom".
  errors_[prefix_ + key].push_back(text);
}

void Fields::check() const {
  if (errors_.empty()) return;
  throw invalid(errors_);
}

std::optional<std::string> Fields::text(const std::string& key, bool required, size_t max_len,
                                        size_t min_len) {
  if (!has(key)) {
    if (required) fail(key, "Le champ " + key + " est obligatoire.");
    return std::nullopt;
  }
  const auto& v = obj_.at(key);
  std::string s;
  if (v.is_string()) {
    s = util::trim(v.get<std::string>());
  } else {
    fail(key, "Le champ " + key + " doit être un texte.");
    return std::nullopt;
  }
  if (s.empty()) {
    if (required) fail(key, "Le champ " + key + " est obligatoire.");
    // A present but blank text returns "" when optional, so callers can tell "cleared" from absent
    // (nullopt).
    return required ? std::nullopt : std::optional<std::string>(std::string());
  }
  // Length is counted by util::utf8_length, not in bytes. max_len is checked first, so one failure
  // gives only one message.
  size_t len = util::utf8_length(s);
  if (len > max_len) {
    fail(key, "Le champ " + key + " ne doit pas dépasser " + std::to_string(max_len) + " caractères.");
    return std::nullopt;
  }
  if (len < min_len) {
    fail(key, "Le champ " + key + " doit contenir au moins " + std::to_string(min_len) + " caractères.");
    return std::nullopt;
  }
  return s;
}

std::optional<std::string> Fields::email(const std::string& key, bool required) {
  auto s = text(key, required, 190);
  if (!s || s->empty()) return s;
  // The address is lowercased before checking and returned lowercased. An empty optional value
  // passes through as "".
  std::string e = util::lower(*s);
  if (!util::is_email(e)) {
    fail(key, "Le champ " + key + " doit être une adresse e-mail valide.");
    return std::nullopt;
  }
  return e;
}

std::optional<int64_t> Fields::integer(const std::string& key, bool required, int64_t min, int64_t max) {
  if (!has(key)) {
    if (required) fail(key, "Le champ " + key + " est obligatoire.");
    return std::nullopt;
  }
  const auto& v = obj_.at(key);
  int64_t n;
  if (v.is_number_integer()) {
    n = v.get<int64_t>();
  } else if (v.is_number_float() && v.get<double>() == static_cast<double>(static_cast<int64_t>(v.get<double>())) &&
             v.get<double>() > -9e15 && v.get<double>() < 9e15) {
    n = static_cast<int64_t>(v.get<double>());
  } else {
    fail(key, "Le champ " + key + " doit être un nombre entier.");
    return std::nullopt;
  }
  // Both bounds are inclusive.
  if (n < min || n > max) {
    fail(key, "Le champ " + key + " est hors des limites permises.");
    return std::nullopt;
  }
  return n;
}

std::optional<int64_t> Fields::id(const std::string& key, bool required) {
  std::optional<int64_t> out;
  if (has(key)) {
    const auto& v = obj_.at(key);
    if (v.is_string()) {
      std::string s = util::trim(v.get<std::string>());
      // "", "null", "undefined" and "0" count as absent. Other text must pass util::parse_id,
      // where a negative result means invalid.
      if (!(s.empty() || s == "null" || s == "undefined" || s == "0")) {
        long long n = util::parse_id(s);
        if (n < 0) {
          fail(key, "Le champ " + key + " doit être un identifiant valide.");
          return std::nullopt;
        }
        out = n;
      }
    } else if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if (n < 0 || n >= (int64_t{1} << 53)) {
        fail(key, "Le champ " + key + " doit être un identifiant valide.");
        return std::nullopt;
      }
      // An integer 0 counts as absent. Negative values, values from 2^53 up, and floats such as
      // 3.0 are refused.
      if (n > 0) out = n;
    } else {
      fail(key, "Le champ " + key + " doit être un identifiant valide.");
      return std::nullopt;
    }
  }
  // "Obligatoire" is reported only when no id came out, including the absent-like values above.
  if (!out && required) fail(key, "Le champ " + key + " est obligatoire.");
  return out;
}

std::optional<bool> Fields::boolean(const std::string& key, bool required) {
  if (!has(key)) {
    if (required) fail(key, "Le champ " + key + " est obligatoire.");
    return std::nullopt;
  }
  const auto& v = obj_.at(key);
  if (v.is_boolean()) return v.get<bool>();
  // Besides true and false, the integers 0 and 1 are accepted; 2 or "true" fail.
  if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1)) return v.get<int64_t>() == 1;
  fail(key, "Le champ " + key + " doit être vrai ou faux.");
  return std::nullopt;
}

std::optional<std::string> Fields::one_of(const std::string& key, const std::vector<std::string>& allowed,
                                          bool required) {
  // The value is trimmed and limited to 255 characters by text(), then compared case-sensitively.
  auto s = text(key, required);
  if (!s || s->empty()) return s;
  for (const auto& a : allowed)
    if (a == *s) return s;
  std::string list;
  // Joins the allowed values with ", ", so {"a","b"} gives "a, b" in the message.
  for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
  fail(key, "Le champ " + key + " doit valoir l'une des valeurs : " + list + ".");
  return std::nullopt;
}

const nlohmann::json* Fields::object(const std::string& key, bool required) {
  if (!has(key)) {
    if (required) fail(key, "Le champ " + key + " est obligatoire.");
    return nullptr;
  }
  const auto& v = obj_.at(key);
  if (!v.is_object()) {
    fail(key, "Le champ " + key + " doit être un objet.");
    return nullptr;
  }
  // The pointer refers into the object given to the constructor and is valid only while that
  // object lives.
  return &v;
}

void merge_errors(FieldErrors& into, const FieldErrors& from) {
  // Messages from `from` are appended after any already held under the same key.
  for (const auto& [k, v] : from) into[k].insert(into[k].end(), v.begin(), v.end());
}

}  // namespace vendra::http
