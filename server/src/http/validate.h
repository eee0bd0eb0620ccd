// Reads fields of a JSON object body, collecting French per-field errors;
// check() raises one 422 with all of them before anything is written.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/error.h"

namespace vendra::http {

class Fields {
 public:
  // `prefix` names nested objects in error keys ("boutique." → "boutique.nom").
  explicit Fields(const nlohmann::json& obj, std::string prefix = {});

  bool has(const std::string& key) const;  // present and not null
  bool present(const std::string& key) const { return obj_.contains(key); }

  // Text fields are trimmed; an empty text counts as absent for `required`.
  std::optional<std::string> text(const std::string& key, bool required = false, size_t max_len = 255,
                                  size_t min_len = 0);
  std::optional<std::string> email(const std::string& key, bool required = false);
  std::optional<int64_t> integer(const std::string& key, bool required = false,
                                 int64_t min = INT64_MIN, int64_t max = INT64_MAX);
  // A shop/record id: positive integer, or numeric text; "", "null", 0 count as absent.
  std::optional<int64_t> id(const std::string& key, bool required = false);
  std::optional<bool> boolean(const std::string& key, bool required = false);
  std::optional<std::string> one_of(const std::string& key, const std::vector<std::string>& allowed,
                                    bool required = false);
  // A nested object (answers nullptr-json when absent or wrongly typed).
  const nlohmann::json* object(const std::string& key, bool required = false);

  void fail(const std::string& key, const std::string& text);
  bool ok() const { return errors_.empty(); }
  FieldErrors& errors() { return errors_; }
  // Throws a 422 with every collected error.
  void check() const;
  std::string name(const std::string& key) const { return prefix_ + key; }

 private:
  const nlohmann::json& obj_;
  std::string prefix_;
  FieldErrors errors_;
};

// Merges nested validators' errors into one.
void merge_errors(FieldErrors& into, const FieldErrors& from);

}  // namespace vendra::http
