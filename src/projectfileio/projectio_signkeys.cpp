/*
 * Supplies the keys for signing: the publisher's public key and the self-signing key, each from a
 * setting or else from the built-in key, and the pair and project key derived from them and the
 * project hash. Signing and opening must derive equal values, so changing a derivation breaks
 * existing projects.
 */
#include "projectfileio/projectio_signkeys.h"

#include <mutex>

#include "configsettings/configmanager.h"
#include "misc/base64.h"
#include "misc/scrambler.h"

namespace ProjectIO {

namespace {

// The publisher public key, scrambled with the two seeds below. The
// publisher's private key is not part of the program.
constexpr const char* k_storedPublisherKey = "NBoY3HQZRST5LgBcNMetxOxuxsnvyFBgznFPgsbm9Tg=";
constexpr std::uint64_t k_publisherKeySeed0 = 0x6F80E5560454F6ACull;
constexpr std::uint64_t k_publisherKeySeed1 = 0x7B94D1DCD0E083C7ull;
constexpr std::size_t k_base64KeySize = 44;
constexpr std::size_t k_selfSigningKeySize = 32;

}  // namespace

// Unscrambled once, even with concurrent callers; the static string keeps the returned pointer
// valid after the call.
const char* GetPublicKeyBase64() {
  static std::once_flag once;
  static std::string text;
  std::call_once(once, [] {
    std::string key = Base64Decode(k_storedPublisherKey);
    ScrambleBufferWithSeed(key.data(), key.size(), k_publisherKeySeed0, k_publisherKeySeed1);
    text = Base64Encode(key.data(), static_cast<unsigned int>(key.size()));
  });
  return text.c_str();
}

std::string PublisherPublicKey() {
  const std::string setting = ConfigManager::GetStringVariable("signingPublisherKey");
  // 44 characters are 32 bytes in padded Base64. A setting of another length, or one decoding to
  // another size, falls back to the built-in key.
  if (setting.size() == k_base64KeySize) {
    std::string key = Base64Decode(setting);
    if (key.size() == Platform::k_edPublicKeySize) return key;
  }
  return Base64Decode(GetPublicKeyBase64());
}

std::string SelfSigningKey() {
  const std::string setting = ConfigManager::GetStringVariable("selfSigningKey");
  // Used as raw characters, not decoded; the fallback likewise takes the first 32 of the Base64
  // text.
  if (setting.size() == k_selfSigningKeySize) return setting;
  return std::string(GetPublicKeyBase64()).substr(0, k_selfSigningKeySize);
}

std::optional<Platform::EdKeyPair> RequestKeyPair(const std::string& projectHash) {
  return Platform::EdKeyPairFromSeed(projectHash);
}

std::optional<std::string> PublisherProjectKey(const std::string& keyMaterial) {
  return Platform::SharedSecret(PublisherPublicKey(), keyMaterial);
}

}  // namespace ProjectIO
