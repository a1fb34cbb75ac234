/*
 * Checks SHA-256 against coreutils' sha256sum, with seeded pseudo-random input so that a failure
 * can be repeated. The same digest is asked for in several ways: from a buffer, a string, a series
 * of updates and a file handle. The handle tests also require that hashing begins at byte 0
 * wherever the handle stands, stops at the end of short input, and puts the position back.
 */
#include "misc/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

constexpr const char* k_emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// coreutils' digest of a file, the independent oracle.
std::string Sha256sumOf(const std::filesystem::path& path) {
  std::string output;
  const int status = TestSupport::RunCommand("sha256sum " + TestSupport::ShellQuote(path.string()), &output);
  // A failed command is recorded but does not stop the helper; the caller then compares against
  // whatever output there was. The digest is the first 64 characters, with the file name after it.
  EXPECT_EQ(status, 0) << output;
  return output.substr(0, 64);
}

std::string Sha256sumOf(const std::string& bytes) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "input.bin", bytes);
  return Sha256sumOf(dir / "input.bin");
}

// Cycles through the piece sizes until the data is used up, cutting the last piece to what
// remains. With {127, 1, 200000} and 300007 bytes, the second round ends with a piece of 99751.
// The list needs at least one nonzero size, or the loop would not end for nonempty data.
std::string DigestInPieces(const std::string& bytes, const std::vector<std::size_t>& pieces) {
  SHA256 hasher;
  hasher.init();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t done = 0;
  for (std::size_t i = 0; done < bytes.size(); ++i) {
    const std::size_t piece = std::min(pieces[i % pieces.size()], bytes.size() - done);
    hasher.update(data + done, static_cast<unsigned int>(piece));
    done += piece;
  }
  unsigned char digest[SHA256::DIGEST_SIZE];
  hasher.final(digest);
  const std::string hex = TestSupport::LowerHex(digest, sizeof(digest));
  return hex;
}

VF::FileHandle MemoryHandle(const std::string& bytes) {
  return VF::FileHandle(new VF::MemoryFile(bytes.data(), bytes.size()), "memory");
}

}  // namespace

TEST(Sha256, MatchesSha256sumAcrossPaddingBoundariesAndLargeInputs) {
  // 55 pads in one block, 56 needs two; 64 and 65535 cross the block and
  // piece boundaries; 10^7 runs many pieces through the direct-block path.
  const std::size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 65535, 65536, 10000000};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = TestSupport::PseudoRandomBytes(size, 1000 + size);
    const std::string expected = Sha256sumOf(bytes);
    // The three overloads must agree with the same oracle digest, so a fault in one way of feeding
    // the data shows up by itself.
    EXPECT_EQ(sha256(bytes.data(), bytes.size()), expected);
    EXPECT_EQ(sha256(bytes), expected);
    EXPECT_EQ(sha256(MemoryHandle(bytes), bytes.size()), expected);
  }
}

TEST(Sha256, EmptyInputGivesTheEmptyMessageDigest) {
  EXPECT_EQ(sha256(std::string()), k_emptyDigest);
  // A null pointer is accepted along with length 0.
  EXPECT_EQ(sha256(nullptr, 0), k_emptyDigest);
}

TEST(Sha256, UpdatesInPiecesEqualOneCall) {
  const std::string bytes = TestSupport::PseudoRandomBytes(300007, 7);
  // The single-update digest is checked against sha256sum once, and the schedules are then
  // compared with it, which spares a process run for each.
  const std::string whole = DigestInPieces(bytes, {bytes.size()});
  EXPECT_EQ(whole, Sha256sumOf(bytes));
  // The zeros are updates without data. In the fifth schedule the second zero comes after 135
  // bytes, two blocks and 7 bytes, so it must leave a partly filled block alone.
  const std::vector<std::vector<std::size_t>> schedules = {
      {1}, {63}, {64}, {65535}, {1, 63, 64, 65535}, {0, 5, 130, 0, 59}, {127, 1, 200000}};
  for (const auto& schedule : schedules) {
    SCOPED_TRACE(::testing::PrintToString(schedule));
    EXPECT_EQ(DigestInPieces(bytes, schedule), whole);
  }
}

TEST(Sha256, InitStartsAFreshMessageAfterFinal) {
  const std::string bytes = TestSupport::PseudoRandomBytes(1000, 3);
  SHA256 hasher;
  unsigned char first[SHA256::DIGEST_SIZE];
  unsigned char second[SHA256::DIGEST_SIZE];
  hasher.init();
  hasher.update(reinterpret_cast<const unsigned char*>("other text"), 10);
  hasher.final(first);
  hasher.init();
  hasher.update(reinterpret_cast<const unsigned char*>(bytes.data()), 1000);
  hasher.final(second);
  hasher.init();
  hasher.update(reinterpret_cast<const unsigned char*>(bytes.data()), 1000);
  // Overwrites the "other text" digest, so the comparison is between two runs over the same bytes.
  // One followed a different message and the other followed these bytes, so anything left behind
  // by init would make them differ.
  hasher.final(first);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 32), std::string(reinterpret_cast<char*>(second), 32));
}

TEST(Sha256Stream, HashesFromTheStartAndRestoresThePosition) {
  const std::string bytes = TestSupport::PseudoRandomBytes(200000, 11);
  VF::FileHandle file = MemoryHandle(bytes);
  // Hashing from the current position instead of the start would give another digest, and a
  // position left at the end of the prefix would fail the Tell check.
  file.Seek(12345);
  // A prefix spanning several 65,535-byte pieces.
  const std::size_t length = 150000;
  EXPECT_EQ(sha256(file, length), Sha256sumOf(bytes.substr(0, length)));
  EXPECT_EQ(file.Tell(), 12345u);
}

TEST(Sha256Stream, LengthZeroGivesTheEmptyDigestAndKeepsThePosition) {
  VF::FileHandle file = MemoryHandle(TestSupport::PseudoRandomBytes(100, 5));
  file.Seek(42);
  EXPECT_EQ(sha256(file, 0), k_emptyDigest);
  EXPECT_EQ(file.Tell(), 42u);
}

TEST(Sha256Stream, ShortStreamHashesOnlyTheBytesItHolds) {
  // Both a short tail inside one piece and a stream ending between pieces.
  for (std::size_t size : {std::size_t(1000), std::size_t(65535), std::size_t(140000)}) {
    SCOPED_TRACE(size);
    const std::string bytes = TestSupport::PseudoRandomBytes(size, 13);
    VF::FileHandle file = MemoryHandle(bytes);
    file.Seek(7);
    // Asks for 70000 bytes more than there are. 1000 ends within the first piece, 65535 exactly at
    // its end, and 140000 is two full pieces and 8930 bytes.
    EXPECT_EQ(sha256(file, size + 70000), Sha256sumOf(bytes));
    EXPECT_EQ(file.Tell(), 7u);
  }
}

TEST(Sha256Stream, NativeFileMatchesSha256sumAndKeepsItsPosition) {
  TestSupport::TempDir dir;
  const std::string bytes = TestSupport::PseudoRandomBytes(333333, 17);
  TestSupport::WriteFileBytes(dir / "data.bin", bytes);
  const std::string expected = Sha256sumOf(dir / "data.bin");
  VF::FileHandle file(new VF::NativeFile(dir / "data.bin", VF::IFile::FILE_READ), dir / "data.bin");
  ASSERT_TRUE(file.Valid());
  file.Seek(100);
  EXPECT_EQ(sha256(file, bytes.size()), expected);
  EXPECT_EQ(file.Tell(), 100u);
  // Asking past the end stops at end of file; the position is still restored
  // even though the last read hit end of file.
  EXPECT_EQ(sha256(file, bytes.size() + 1), expected);
  EXPECT_EQ(file.Tell(), 100u);
}

TEST(Sha256Stream, EmptyHandleIsNotReadAndGivesTheEmptyDigest) {
  EXPECT_EQ(sha256(VF::FileHandle(), 0), k_emptyDigest);
  // The length asked for makes no difference without a file: 1000 gives the same digest as 0.
  EXPECT_EQ(sha256(VF::FileHandle(), 1000), k_emptyDigest);
}
