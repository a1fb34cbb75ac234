// A message past 2^29 bytes, where a 32-bit bit-length field would wrap.
#include "misc/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "support/testfiles.h"

// Each chunk goes both to sha256sum through a pipe and to the hasher, so the message is not held
// in memory as a whole. It has 2^32 + 98760 bits; a 32-bit count would keep just 98760.
TEST(Sha256Large, MessagePast512MiBMatchesSha256sum) {
  const std::uint64_t total = (std::uint64_t(1) << 29) + 12345;
  TestSupport::TempDir dir;
  const std::filesystem::path digestPath = dir / "digest.txt";
  FILE* oracle = popen(("sha256sum > " + TestSupport::ShellQuote(digestPath.string())).c_str(), "w");
  ASSERT_NE(oracle, nullptr);

  SHA256 hasher;
  hasher.init();
  // Odd-sized chunks so that the hasher's buffer is rarely empty on entry.
  std::vector<unsigned char> chunk(1000003);
  // The state runs on across chunks, so they differ from each other. It must start nonzero,
  // because xorshift stays at zero.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t done = 0; done < total;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - done));
    for (std::size_t i = 0; i < count; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      chunk[i] = static_cast<unsigned char>(state >> 32);
    }
    ASSERT_EQ(std::fwrite(chunk.data(), 1, count, oracle), count);
    hasher.update(chunk.data(), static_cast<unsigned int>(count));
    done += count;
  }
  // pclose waits for sha256sum to exit; before that the digest file may be incomplete.
  ASSERT_EQ(pclose(oracle), 0);

  unsigned char digest[SHA256::DIGEST_SIZE];
  hasher.final(digest);
  const std::string ours = TestSupport::LowerHex(digest, sizeof(digest));
  EXPECT_EQ(ours, TestSupport::ReadFileBytes(digestPath).substr(0, 64));
}
