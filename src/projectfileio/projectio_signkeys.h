#pragma once
// The keys of signed projects: the publisher's public key, kept in the
// program only in scrambled form, the built-in key of self-signed files,
// and the request key pair and project key derived from a project hash.
//
// Signed files are scrambled with the engine's keystream XOR, which claims
// no strength: whoever has the program has the built-in key, and the plain
// record headers give a body's first bytes away. The signature proves who
// sealed a project; it hides nothing.
#include <optional>
#include <string>

#include "platform/edwardskeys.h"
#include "misc/vfexport.h"

namespace ProjectIO {

// The 44-character Base64 text of the built-in publisher public key,
// unscrambled once per process.
VOXMIRA_API const char* GetPublicKeyBase64();

// The publisher public key (32 bytes) signatures are checked against: the
// setting "signingPublisherKey" (Base64) when it holds a 32-byte key, else
// the built-in one.
VOXMIRA_API std::string PublisherPublicKey();

// The project key of self-signed files: the setting "selfSigningKey" when
// it holds 32 characters, else the first 32 characters of the built-in
// publisher key's text. Its built-in value never follows
// "signingPublisherKey", so self-signed files stay readable whatever key a
// publisher uses.
VOXMIRA_API std::string SelfSigningKey();

// The request key pair whose seed is the 32-byte project hash.
VOXMIRA_API std::optional<Platform::EdKeyPair> RequestKeyPair(const std::string& projectHash);

// The project key of a publisher-signed file: X25519 of the key material's
// scalar and the publisher public key. Nothing when either is unusable.
VOXMIRA_API std::optional<std::string> PublisherProjectKey(const std::string& keyMaterial);

}  // namespace ProjectIO
