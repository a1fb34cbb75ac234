#pragma once
// Secrets kept by the desktop's Secret Service (GNOME Keyring, KWallet's
// bridge, ...) through libsecret, encrypted at rest by the service and never
// written to our own files. Each secret is filed under the engine's schema
// "com.voxmira.Secret" with two attributes: the kind of secret (which part
// of the engine owns it) and the account it belongs to.
//
// Every call talks to the service over the session bus and blocks until it
// answers. Without a session bus or a service on it the calls fail at once
// with the reason; they never prompt. Any thread; the calls keep no state
// of their own.
#include <optional>
#include <string>

namespace Platform {

struct SecretKey {
  // What the secret is for, such as "login".
  std::string kind;
  // Whose it is, such as an e-mail address.
  std::string account;
};

// Stores `secret` under `key`, replacing what was stored there; `label` is
// what the keyring's own tools show. False with `reason` (one line) when no
// service took it.
bool StoreSecret(const SecretKey& key, const std::string& label, const std::string& secret, std::string* reason);

// The secret under `key`; nothing when none is stored there (`reason`
// empty) or the service cannot be asked (`reason` says why).
std::optional<std::string> LookUpSecret(const SecretKey& key, std::string* reason);

// Removes the secret under `key`; true also when none was stored there.
bool ClearSecret(const SecretKey& key, std::string* reason);

}  // namespace Platform
