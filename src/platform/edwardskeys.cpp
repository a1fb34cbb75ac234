/*
 * Derives Ed25519 keys, verifies signatures and computes shared secrets on byte strings through
 * libsodium. Each operation checks its input sizes before SodiumReady, so a refused size never
 * triggers initialisation. The expandedKey made from a seed is the form SharedSecret takes, and
 * temporary secrets are overwritten on success and failure alike.
 */
#include "platform/edwardskeys.h"

#include <sodium.h>

#include <mutex>

namespace Platform {

namespace {

bool SodiumReady() {
  static std::once_flag once;
  static bool ready = false;
  // sodium_init returns 1 when the library was already initialised, so only a negative result is
  // failure. A failure is remembered and not retried.
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

const unsigned char* Bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

}  // namespace

std::optional<EdKeyPair> EdKeyPairFromSeed(const std::string& seed) {
  if (seed.size() != k_edSeedSize || !SodiumReady()) return std::nullopt;
  EdKeyPair pair;
  pair.publicKey.assign(crypto_sign_PUBLICKEYBYTES, '\0');
  // Needed only because libsodium writes it along with the public key; it contains the seed, so it
  // is wiped on both paths.
  std::string sodiumSecret(crypto_sign_SECRETKEYBYTES, '\0');
  if (crypto_sign_seed_keypair(Bytes(pair.publicKey), Bytes(sodiumSecret), Bytes(seed)) != 0) {
    WipeSecret(sodiumSecret);
    return std::nullopt;
  }
  WipeSecret(sodiumSecret);
  pair.expandedKey.assign(crypto_hash_sha512_BYTES, '\0');
  crypto_hash_sha512(Bytes(pair.expandedKey), Bytes(seed), seed.size());
  // Clears the lowest three bits, making the little-endian scalar a multiple of 8.
  pair.expandedKey[0] = static_cast<char>(static_cast<unsigned char>(pair.expandedKey[0]) & 248u);
  // Clears the top bit and sets the one below: 0xFF becomes 0x7F, and 0x00 becomes 0x40.
  pair.expandedKey[31] = static_cast<char>((static_cast<unsigned char>(pair.expandedKey[31]) & 127u) | 64u);
  return pair;
}

bool EdVerify(const std::string& signature, const std::string& message, const std::string& publicKey) {
  if (signature.size() != k_edSignatureSize || publicKey.size() != k_edPublicKeySize || !SodiumReady()) return false;
  return crypto_sign_verify_detached(Bytes(signature), Bytes(message), message.size(), Bytes(publicKey)) == 0;
}

std::optional<std::string> SharedSecret(const std::string& peerPublicKey, const std::string& expandedKey) {
  if (peerPublicKey.size() != k_edPublicKeySize || expandedKey.size() != k_edExpandedKeySize || !SodiumReady()) {
    return std::nullopt;
  }
  std::string montgomery(crypto_scalarmult_BYTES, '\0');
  if (crypto_sign_ed25519_pk_to_curve25519(Bytes(montgomery), Bytes(peerPublicKey)) != 0) return std::nullopt;
  // Only the first half of the expanded key is the scalar.
  std::string scalar = expandedKey.substr(0, crypto_scalarmult_SCALARBYTES);
  std::string secret(crypto_scalarmult_BYTES, '\0');
  // crypto_scalarmult clamps the scalar itself and refuses an all-zero
  // result.
  const int result = crypto_scalarmult(Bytes(secret), Bytes(scalar), Bytes(montgomery));
  // Wiped before the result is examined, so the failure return leaves no copy either.
  WipeSecret(scalar);
  if (result != 0) {
    WipeSecret(secret);
    return std::nullopt;
  }
  return secret;
}

void WipeSecret(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
}

}  // namespace Platform
