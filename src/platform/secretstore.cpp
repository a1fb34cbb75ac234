/*
 * Stores, looks up and clears passwords through libsecret's blocking calls. The three operations
 * share one schema and pass the same two attributes, kind and account, which together identify an
 * entry. Each empties the caller's reason first and fills it only from a reported error or a
 * fallback text.
 */
#include "platform/secretstore.h"

#include <libsecret/secret.h>

namespace Platform {
namespace {

// Static, so the pointer stays valid after return. The entry with a null name ends the attribute
// list.
const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "com.voxmira.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes the error: its message as one line, or `fallback` when there is none.
std::string Reason(GError* error, const char* fallback) {
  std::string text = fallback;
  if (error != nullptr) {
    if (error->message != nullptr && error->message[0] != '\0') text = error->message;
    g_error_free(error);
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A null reason is allowed. The argument Reason(error, ...) is still evaluated then, so the GError
// is freed either way.
void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

}  // namespace

bool StoreSecret(const SecretKey& key, const std::string& label, const std::string& secret, std::string* reason) {
  SetReason(reason, "");
  GError* error = nullptr;
  // The attributes are variadic name and value pairs: the names must be those in Schema(), and the
  // closing nullptr ends the list.
  const gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                                 "kind", key.kind.c_str(), "account", key.account.c_str(), nullptr);
  if (stored && error == nullptr) return true;
  SetReason(reason, Reason(error, "the secret service did not store the secret"));
  return false;
}

std::optional<std::string> LookUpSecret(const SecretKey& key, std::string* reason) {
  SetReason(reason, "");
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "kind", key.kind.c_str(), "account",
                                             key.account.c_str(), nullptr);
  if (error != nullptr) {
    if (found != nullptr) secret_password_free(found);
    SetReason(reason, Reason(error, "the secret service did not answer"));
    return std::nullopt;
  }
  // Null without an error means that nothing is stored, so reason stays empty.
  if (found == nullptr) return std::nullopt;
  // Copied before the library's buffer is released; secret_password_free also wipes that buffer.
  std::string secret(found);
  secret_password_free(found);
  return secret;
}

bool ClearSecret(const SecretKey& key, std::string* reason) {
  SetReason(reason, "");
  GError* error = nullptr;
  // The call's own result is ignored because it is also false when nothing matched; only error
  // tells a failure.
  secret_password_clear_sync(Schema(), nullptr, &error, "kind", key.kind.c_str(), "account", key.account.c_str(),
                             nullptr);
  if (error == nullptr) return true;
  SetReason(reason, Reason(error, "the secret service did not answer"));
  return false;
}

}  // namespace Platform
