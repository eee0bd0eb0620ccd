// Errors a handler raises to answer the caller; the pipeline turns them into
// the JSON bodies the client reads and rolls the transaction back.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vendra::http {

using FieldErrors = std::map<std::string, std::vector<std::string>>;

// Carries the HTTP status, a machine-readable code and per-field messages. The human-readable
// message is what() of the base class.
struct ApiError : std::runtime_error {
  int status;
  std::string code;
  FieldErrors errors;
  bool with_error_field = false;  // 422 bodies that a screen reads through `error`

  // The code and the field errors default to empty.
  ApiError(int st, std::string message, std::string c = {}, FieldErrors e = {})
      : std::runtime_error(std::move(message)), status(st), code(std::move(c)), errors(std::move(e)) {}
};

// The fixed texts of the pipeline.
namespace msg {
inline constexpr const char* kUnreadable = "Requête incorrecte : corps illisible.";
inline constexpr const char* kUnauthenticated = "Session expirée ou non autorisée. Veuillez vous reconnecter.";
inline constexpr const char* kUserDisabled = "Votre compte a été désactivé. Veuillez contacter l'administrateur.";
inline constexpr const char* kNoShop = "Aucune boutique sélectionnée.";
inline constexpr const char* kShopRefused = "Accès refusé à cette boutique.";
inline constexpr const char* kShopBlocked = "Votre boutique a été bloquée. Veuillez contacter l'administrateur.";
inline constexpr const char* kRole = "Accès refusé : Rôle insuffisant.";
inline constexpr const char* kPermission = "Accès refusé : Vous n'avez pas l'autorisation pour cette fonctionnalité.";
inline constexpr const char* kNotFound = "Ressource introuvable.";
inline constexpr const char* kInvalid = "Les données envoyées sont invalides.";
inline constexpr const char* kTooLarge = "Requête trop volumineuse.";
inline constexpr const char* kBusy = "Le serveur est occupé. Veuillez réessayer dans un instant.";
inline constexpr const char* kInternal = "Erreur interne du serveur.";
}  // namespace msg

// Answers 404 with the code "INTROUVABLE".
inline ApiError not_found() { return ApiError(404, msg::kNotFound, "INTROUVABLE"); }
// Answers 403 with the code "ROLE"; Ctx::compte raises it for a caller without an account.
inline ApiError forbidden_role() { return ApiError(403, msg::kRole, "ROLE"); }
// Answers 422 with the code "VALIDATION"; the message defaults to the general invalid-data text.
inline ApiError invalid(FieldErrors e, std::string message = msg::kInvalid) {
  return ApiError(422, std::move(message), "VALIDATION", std::move(e));
}
// Shorthand for one field: its text also becomes the whole message. So invalid("prix", t) yields
// the message t and errors {prix: [t]}.
inline ApiError invalid(const std::string& field, const std::string& text) {
  return invalid(FieldErrors{{field, {text}}}, text);
}

}  // namespace vendra::http
