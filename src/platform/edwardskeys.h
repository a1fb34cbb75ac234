#pragma once
// The three Ed25519 / X25519 operations that signed projects rest on
// (RFC 8032 and RFC 7748), over libsodium, which is initialised once on
// first use. Keys and secrets are byte strings of fixed sizes; a size that
// differs is refused, never padded or cut.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

constexpr std::size_t k_edSeedSize = 32;
constexpr std::size_t k_edPublicKeySize = 32;
constexpr std::size_t k_edExpandedKeySize = 64;
constexpr std::size_t k_edSignatureSize = 64;
constexpr std::size_t k_sharedSecretSize = 32;

struct EdKeyPair {
  std::string publicKey;    // 32 bytes
  // SHA-512 of the seed with its first half clamped as RFC 8032 key
  // generation does (not libsodium's seed || public key form).
  std::string expandedKey;  // 64 bytes
};

// The key pair RFC 8032 generates from `seed`; nothing when the seed is
// not 32 bytes or libsodium cannot start.
std::optional<EdKeyPair> EdKeyPairFromSeed(const std::string& seed);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message`
// under `publicKey` (32 bytes). False for any size that differs.
bool EdVerify(const std::string& signature, const std::string& message, const std::string& publicKey);

// X25519 of the first 32 bytes of `expandedKey` (clamped again) and the
// Montgomery form of the Edwards point `peerPublicKey`. Nothing when a size
// is wrong, the point is not on the curve or the result is all zero (a
// small-order peer).
std::optional<std::string> SharedSecret(const std::string& peerPublicKey, const std::string& expandedKey);

// Overwrites the bytes so that no copy of a secret stays in the freed memory.
void WipeSecret(std::string& secret);

}  // namespace Platform
