// The Ed25519 / X25519 layer against OpenSSL's implementation
// (python3-cryptography, scripts/ed25519_oracle.py), which shares no code
// with libsodium.
#include "platform/edwardskeys.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>

#include "support/testfiles.h"

namespace {

// Decodes hex digits to raw bytes, two at a time: "4a0f" gives 0x4a 0x0f. An odd last digit is
// dropped, an empty string gives no bytes, and a pair such as "zz" makes std::stoi throw.
std::string Hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Comparing as lower-case hex keeps failure messages readable; raw key bytes would not print.
std::string ToHex(const std::string& bytes) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The static runs the script once, on the first call, and later tests share the parsed result. A
// failed run is reported in the test that called first; the others notice it through their checks
// for empty lists.
const Json::Value& Oracle() {
  static const Json::Value cases = [] {
    std::string output;
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                           "/ed25519_oracle.py") +
                                                   " cases",
                                               &output);
    Json::Value value;
    std::istringstream stream(output);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, nullptr)) << output;
    return value;
  }();
  return cases;
}

TEST(EdwardsKeys, KeyPairOfASeedIsTheOneOpenSslDerives) {
  const Json::Value& keys = Oracle()["keys"];
  // Without this an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(keys.empty());
  for (const Json::Value& key : keys) {
    const auto pair = Platform::EdKeyPairFromSeed(Hex(key["seed"].asString()));
    ASSERT_TRUE(pair.has_value()) << key["seed"].asString();
    EXPECT_EQ(ToHex(pair->publicKey), key["public"].asString());
    // Not libsodium's seed || public key: the clamped SHA-512 of the seed.
    EXPECT_EQ(ToHex(pair->expandedKey), key["expanded"].asString());
  }
}

TEST(EdwardsKeys, SeedsOfAnotherSizeAreRefused) {
  // 31 and 33 sit on either side of the 32-byte seed; 64 is the size of an expanded key, which
  // must not pass for a seed.
  for (std::size_t size : {0u, 31u, 33u, 64u}) {
    EXPECT_FALSE(Platform::EdKeyPairFromSeed(std::string(size, 'a')).has_value()) << size;
  }
}

TEST(EdwardsKeys, VerifiesOpenSslSignaturesAndNothingChanged) {
  const Json::Value& signatures = Oracle()["signatures"];
  ASSERT_FALSE(signatures.empty());
  for (const Json::Value& entry : signatures) {
    const std::string signature = Hex(entry["signature"].asString());
    const std::string message = Hex(entry["message"].asString());
    const std::string publicKey = Hex(entry["public"].asString());
    EXPECT_TRUE(Platform::EdVerify(signature, message, publicKey)) << entry["message"].asString();

    // From here each check spoils one input and keeps the other two valid, so a refusal can be
    // traced to that input. XOR is sure to change the byte, whatever its value, and the appended
    // "y" changes even an empty message.
    std::string badSignature = signature;
    badSignature[5] = static_cast<char>(badSignature[5] ^ 0x01);
    EXPECT_FALSE(Platform::EdVerify(badSignature, message, publicKey));
    std::string otherMessage = message + "y";
    EXPECT_FALSE(Platform::EdVerify(signature, otherMessage, publicKey));
    std::string otherKey = publicKey;
    otherKey[0] = static_cast<char>(otherKey[0] ^ 0x40);
    EXPECT_FALSE(Platform::EdVerify(signature, message, otherKey));
    // One byte short of 64 and of 32. libsodium's verify function takes bare pointers for both, so
    // the lengths have to be checked before the call or it would read past the string.
    EXPECT_FALSE(Platform::EdVerify(signature.substr(0, 63), message, publicKey));
    EXPECT_FALSE(Platform::EdVerify(signature, message, publicKey.substr(0, 31)));
  }
}

TEST(EdwardsKeys, SharedSecretMatchesOpenSslX25519OfTheMontgomeryPoint) {
  const Json::Value& exchanges = Oracle()["exchanges"];
  ASSERT_FALSE(exchanges.empty());
  for (const Json::Value& entry : exchanges) {
    // The peer's public key comes first and one's own expanded key second; both are strings, so
    // swapping them would still compile. The peer's Edwards point is converted to its Montgomery
    // form before the X25519 step.
    const auto secret = Platform::SharedSecret(Hex(entry["peer_public"].asString()), Hex(entry["expanded"].asString()));
    ASSERT_TRUE(secret.has_value()) << entry["peer_public"].asString();
    EXPECT_EQ(ToHex(*secret), entry["secret"].asString());
  }
}

TEST(EdwardsKeys, SmallOrderAndMisSizedPeersGiveNoSecret) {
  const std::string expanded = Hex(Oracle()["keys"][0]["expanded"].asString());
  // Makes sure the own key is well formed, so the refusal of the identity point below is due to
  // the peer.
  ASSERT_EQ(expanded.size(), Platform::k_edExpandedKeySize);
  // The identity point (y = 1) has order 1: any scalar gives the all-zero
  // secret, which would be a key every attacker knows.
  std::string identity(32, '\0');
  // The y coordinate is stored little-endian, so a 1 in byte 0 and zeros after it encode y = 1.
  identity[0] = 1;
  EXPECT_FALSE(Platform::SharedSecret(identity, expanded).has_value());
  // A valid peer, so the next two refusals come from length alone. The 32 bytes kept of the
  // expanded key still hold the whole scalar, yet a half key must be refused too.
  const std::string peer = Hex(Oracle()["keys"][1]["public"].asString());
  EXPECT_FALSE(Platform::SharedSecret(peer.substr(0, 31), expanded).has_value());
  EXPECT_FALSE(Platform::SharedSecret(peer, expanded.substr(0, 32)).has_value());
}

}  // namespace
