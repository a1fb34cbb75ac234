// The binary delta: the patch bytes of the format's own cases, the engine's
// encoder against the reference one written from the format's description
// (scripts/bdelta_ref.py) over seeded pairs, each side applying the other's
// patches, the bounded edit search, and the heap rules (a zero byte after
// every returned buffer, every allocation failing cleanly).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "multiplayer/bdelta.h"
#include "multiplayer/bdeltaseam.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using R = BinaryDeltaResult;

Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// `bytes` is filled only when the result is Ok, and `nullOnFailure` is worked out only when it is
// not. It starts true, so a test can assert it for every case, successful ones included.
struct Call {
  R result = R::Ok;
  Bytes bytes;
  bool nullOnFailure = true;
};

Call Compute(const Bytes& oldBytes, const Bytes& newBytes) {
  // The outputs start as a non-null pointer and 99, so a failing call that leaves them untouched
  // is told apart from one that sets null and 0.
  std::uint8_t* patch = reinterpret_cast<std::uint8_t*>(1);
  std::uint64_t size = 99;
  Call call;
  call.result = ComputeBinaryDelta(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), &patch, &size);
  if (call.result == R::Ok) {
    EXPECT_EQ(patch[size], 0) << "no zero byte after the patch";
    // Copied out before the free below: the caller owns the returned buffer and gives it back with
    // std::free.
    call.bytes.assign(patch, patch + size);
    std::free(patch);
  } else {
    call.nullOnFailure = patch == nullptr && size == 0;
  }
  return call;
}

Call Apply(const Bytes& oldBytes, const Bytes& patch) {
  std::uint8_t* out = reinterpret_cast<std::uint8_t*>(1);
  std::uint64_t size = 99;
  Call call;
  call.result = ApplyBinaryDelta(oldBytes.data(), oldBytes.size(), patch.data(), patch.size(), &out, &size);
  if (call.result == R::Ok) {
    EXPECT_EQ(out[size], 0) << "no zero byte after the result";
    call.bytes.assign(out, out + size);
    std::free(out);
  } else {
    call.nullOnFailure = out == nullptr && size == 0;
  }
  return call;
}

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on every platform;
// each byte is the low 8 bits of one draw.
Bytes Seeded(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The literal form is the byte 0x0A and then the whole new buffer, so it costs one byte more than
// the new data. An empty buffer gives just 0x0A.
Bytes Literal(const Bytes& newBytes) {
  Bytes patch{0x0A};
  patch.insert(patch.end(), newBytes.begin(), newBytes.end());
  return patch;
}

TEST(BinaryDelta, EncodesTheFormatsCasesByteForByte) {
  const Bytes abc = B({'a', 'b', 'c'});
  const Bytes run300 = Seeded(300, 3);
  Bytes run300plus = run300;
  run300plus.push_back('!');  // copy 300, insert 1
  Bytes longer = run300;
  longer.insert(longer.begin() + 150, 'Z');
  // In these cases the script goes out only when it is shorter. For {7, 8} both forms take 3 bytes
  // and the literal wins; for 'abc' the literal takes 4 bytes and the script 3. Old bytes left
  // over at the end need no skip, so the first 3 of 6 has the same patch as 3 equal bytes.
  struct Case {
    const char* what;
    Bytes oldBytes, newBytes, patch;
  } cases[] = {
      {"empty new, some old", abc, {}, B({0x0A})},
      {"empty new, empty old", {}, {}, B({0x0A})},
      {"empty old", {}, abc, Literal(abc)},
      {"equal, 1 byte", B({7}), B({7}), B({0x0A, 7})},
      {"equal, 2 bytes", B({7, 8}), B({7, 8}), B({0x0A, 7, 8})},
      {"equal, 3 bytes", abc, abc, B({0x0B, 0x05, 0x03})},
      {"new is the old's first 3 of 6", B({'a', 'b', 'c', 'd', 'e', 'f'}), abc, B({0x0B, 0x05, 0x03})},
      {"copy 300", run300, run300, [&] {
         // 300 does not fit one count byte, so it is written as 0x012C, high byte first, after the
         // head 0x09; 150 fits the single byte after 0x05.
         Bytes p = B({0x0B, 0x09, 0x01, 0x2C});
         return p;
       }()},
      {"copy 300, insert 1", run300, run300plus, B({0x0B, 0x09, 0x01, 0x2C, 0x03, '!'})},
      {"copy 150, insert 1, copy 150", run300, longer, B({0x0B, 0x05, 150, 0x03, 'Z', 0x05, 150})},
  };
  for (const Case& c : cases) {
    const Call made = Compute(c.oldBytes, c.newBytes);
    ASSERT_EQ(made.result, R::Ok) << c.what;
    EXPECT_EQ(made.bytes, c.patch) << c.what;
    const Call applied = Apply(c.oldBytes, made.bytes);
    EXPECT_EQ(applied.result, R::Ok) << c.what;
    EXPECT_EQ(applied.bytes, c.newBytes) << c.what;
  }
}

TEST(BinaryDelta, DecodesAndRefusesTheFormatsPatches) {
  const Bytes old6 = B({'a', 'b', 'c', 'd', 'e', 'f'});
  // In the accepted heads the low two bits give the operation (1 copy, 2 skip, 3 insert) and the
  // bits above them the number of count bytes, none meaning a count of 1. So 0x11 is a copy with 4
  // count bytes. Heads 0x00, 0x04 and 0x14 name no operation, and 0x15 would need 5 count bytes.
  struct Case {
    const char* what;
    Bytes oldBytes, patch;
    R result;
    Bytes newBytes;
  } cases[] = {
      {"script alone", old6, B({0x0B}), R::Ok, {}},
      {"script alone, empty old", {}, B({0x0B}), R::Ok, {}},
      {"literal alone", old6, B({0x0A}), R::Ok, {}},
      {"copy 1", old6, B({0x0B, 0x01}), R::Ok, B({'a'})},
      {"skip 2, copy 1", old6, B({0x0B, 0x06, 2, 0x01}), R::Ok, B({'c'})},
      {"insert 1", {}, B({0x0B, 0x03, 'q'}), R::Ok, B({'q'})},
      {"counts of 0", old6, B({0x0B, 0x05, 0, 0x06, 0, 0x07, 0, 0x01}), R::Ok, B({'a'})},
      {"count of 0 in 4 bytes", old6, B({0x0B, 0x11, 0, 0, 0, 0}), R::Ok, {}},
      {"copy 6 in 4 bytes", old6, B({0x0B, 0x11, 0, 0, 0, 6}), R::Ok, old6},
      {"empty patch", old6, {}, R::MalformedPatch, {}},
      {"form 0x0C", old6, B({0x0C}), R::MalformedPatch, {}},
      {"form 0x00", old6, B({0x00, 1}), R::MalformedPatch, {}},
      {"head 0x00", old6, B({0x0B, 0x00}), R::MalformedPatch, {}},
      {"head 0x04", old6, B({0x0B, 0x04, 1}), R::MalformedPatch, {}},
      {"head 0x15", old6, B({0x0B, 0x15, 0, 0, 0, 0, 1}), R::MalformedPatch, {}},
      {"head 0x14", old6, B({0x0B, 0x14}), R::MalformedPatch, {}},
      {"length bytes cut", old6, B({0x0B, 0x09, 0x01}), R::MalformedPatch, {}},
      {"insert past the patch", old6, B({0x0B, 0x07, 3, 'x', 'y'}), R::MalformedPatch, {}},
      {"copy past the old", old6, B({0x0B, 0x05, 7}), R::WrongBase, {}},
      {"skip past the old", old6, B({0x0B, 0x06, 7}), R::WrongBase, {}},
      {"copy after a skip past the old", old6, B({0x0B, 0x06, 6, 0x01}), R::WrongBase, {}},
      {"copy 2^32 - 1", old6, B({0x0B, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}), R::WrongBase, {}},
      {"insert 2^32 - 1", old6, B({0x0B, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 1}), R::MalformedPatch, {}},
  };
  // MalformedPatch is for a patch that is wrong by itself, such as an insert running past its end;
  // WrongBase is for a readable one that reaches past the old buffer. After a skip of all 6 old
  // bytes even a copy of 1 is WrongBase.
  for (const Case& c : cases) {
    const Call applied = Apply(c.oldBytes, c.patch);
    EXPECT_EQ(applied.result, c.result) << c.what;
    EXPECT_EQ(applied.bytes, c.newBytes) << c.what;
    EXPECT_TRUE(applied.nullOnFailure) << c.what;
  }
}

TEST(BinaryDelta, OutputsAreOptional) {
  const Bytes oldBytes = Seeded(100, 1);
  Bytes newBytes = oldBytes;
  newBytes[50] ^= 1;
  std::uint64_t size = 0;
  // With a null patch pointer the call still reports the size. That size is used below with the
  // buffer of the second call, whose own size output is null, so both calls have to make the same
  // patch.
  ASSERT_EQ(ComputeBinaryDelta(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), nullptr, &size),
            R::Ok);
  EXPECT_EQ(size, Compute(oldBytes, newBytes).bytes.size());
  std::uint8_t* patch = nullptr;
  ASSERT_EQ(ComputeBinaryDelta(oldBytes.data(), oldBytes.size(), newBytes.data(), newBytes.size(), &patch, nullptr),
            R::Ok);
  EXPECT_EQ(ApplyBinaryDelta(oldBytes.data(), oldBytes.size(), patch, size, nullptr, nullptr), R::Ok);
  std::uint64_t rebuilt = 0;
  EXPECT_EQ(ApplyBinaryDelta(oldBytes.data(), oldBytes.size(), patch, size, nullptr, &rebuilt), R::Ok);
  EXPECT_EQ(rebuilt, newBytes.size());
  std::free(patch);
  EXPECT_EQ(ApplyBinaryDelta(oldBytes.data(), oldBytes.size(), nullptr, 0, nullptr, nullptr), R::MalformedPatch);
}

// Two unlike world-state blocks are about 16,000 edits apart: the search
// stops at its limit, within a bounded triangle, and the literal form goes
// out. Just within the limit the script is still found.
TEST(BinaryDelta, TheEditSearchStopsAtItsLimit) {
  const Bytes a = Seeded(8210, 11);
  const Bytes b = Seeded(8210, 12);
  // -1 arms no failure. The largest allocation is read straight after Compute, before a later call
  // can add its own.
  BinaryDeltaSeam::FailAllocations(-1);
  const Call unlike = Compute(a, b);
  const std::uint64_t largest = BinaryDeltaSeam::LargestAllocation();
  ASSERT_EQ(unlike.result, R::Ok);
  EXPECT_EQ(unlike.bytes, Literal(b));
  const std::uint64_t limit = k_binaryDeltaEditLimit;
  // Row d of the triangle has d + 1 entries of 4 bytes. A limit of 2 would give 1 + 2 + 3 = 6
  // entries, 24 bytes.
  const std::uint64_t triangleBytes = (limit + 1) * (limit + 2) / 2 * 4;
  EXPECT_LE(largest, 2 * triangleBytes) << "the triangle grew beyond the edit limit's rows";
  // The bound above moves with the constant; this fixed one of 17 MiB also fails when the limit
  // itself is raised too far.
  EXPECT_LE(largest, std::uint64_t{17} << 20);

  // 1,000 changed bytes apart are 2,000 edits: a script.
  Bytes close = a;
  // The indexes run from 3 to 7,995, inside the 8,210 bytes, and XOR with a non-zero value is sure
  // to change each byte.
  for (int i = 0; i < 1000; ++i) close[static_cast<std::size_t>(i) * 8 + 3] ^= 0x5A;
  const Call near = Compute(a, close);
  ASSERT_EQ(near.result, R::Ok);
  EXPECT_EQ(near.bytes.at(0), 0x0B);
  EXPECT_EQ(Apply(a, near.bytes).bytes, close);
}

// With allocation n and every one after it failing, both operations report
// OutOfMemory with null and 0 (LeakSanitizer sees nothing kept); with only
// allocation n failing, the diff may fall back to the literal form, whose
// patch still rebuilds the new buffer.
TEST(BinaryDelta, EveryAllocationFailsCleanly) {
  const Bytes oldBytes = Seeded(700, 5);
  Bytes newBytes = oldBytes;
  for (std::size_t i = 0; i < newBytes.size(); i += 37) newBytes[i] ^= 0x33;
  // The range comes from oldBytes because a vector may not insert a range of itself.
  newBytes.insert(newBytes.begin() + 100, oldBytes.begin(), oldBytes.begin() + 90);

  // The seam's counts start anew here, so each total covers one operation. The total of a
  // successful run is the range of n for the loops below.
  BinaryDeltaSeam::FailAllocations(-1);
  const Call whole = Compute(oldBytes, newBytes);
  const std::int64_t computeAllocations = BinaryDeltaSeam::AllocationsTried();
  ASSERT_EQ(whole.bytes.at(0), 0x0B);
  BinaryDeltaSeam::FailAllocations(-1);
  ASSERT_EQ(Apply(oldBytes, whole.bytes).bytes, newBytes);
  const std::int64_t applyAllocations = BinaryDeltaSeam::AllocationsTried();
  ASSERT_GT(computeAllocations, 5);
  ASSERT_GT(applyAllocations, 3);

  for (std::int64_t n = 0; n < computeAllocations; ++n) {
    // n counts from 0. Every later allocation fails too, so a fallback to the literal form cannot
    // get memory either and OutOfMemory is the one accepted result.
    BinaryDeltaSeam::FailAllocations(n);
    const Call failed = Compute(oldBytes, newBytes);
    EXPECT_EQ(failed.result, R::OutOfMemory) << "allocation " << n;
    EXPECT_TRUE(failed.nullOnFailure) << "allocation " << n;
    BinaryDeltaSeam::FailAllocations(n, true);
    const Call once = Compute(oldBytes, newBytes);
    // Disarmed before Apply runs, because a failure still armed could hit the decoder and not the
    // diff.
    BinaryDeltaSeam::FailAllocations(-1);
    if (once.result == R::Ok) {
      EXPECT_EQ(Apply(oldBytes, once.bytes).bytes, newBytes) << "allocation " << n;
    } else {
      EXPECT_EQ(once.result, R::OutOfMemory) << "allocation " << n;
      EXPECT_TRUE(once.nullOnFailure) << "allocation " << n;
    }
  }
  for (std::int64_t n = 0; n < applyAllocations; ++n) {
    // The decoder has no second way to a result, so here even a single failed allocation has to
    // end in OutOfMemory.
    BinaryDeltaSeam::FailAllocations(n, true);
    const Call failed = Apply(oldBytes, whole.bytes);
    EXPECT_EQ(failed.result, R::OutOfMemory) << "allocation " << n;
    EXPECT_TRUE(failed.nullOnFailure) << "allocation " << n;
  }
  // The seam's state is static and outlives this test; an armed failure would reach the tests that
  // run after it.
  BinaryDeltaSeam::FailAllocations(-1);
}

// Records of little-endian uint32 length and bytes, as bdelta_ref.py reads
// and writes them.
std::vector<Bytes> ReadRecords(const std::string& bytes) {
  std::vector<Bytes> parts;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    at += 4;
    // `at` never passes the size, so the subtraction cannot wrap, and a record cut short ends the
    // list instead of reading past the end.
    if (n > bytes.size() - at) break;
    parts.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  }
  return parts;
}

// Writes the length in the host's byte order, as ReadRecords reads it, so both rely on a
// little-endian machine. The length is 32 bits wide, so a part has to be under 4 GiB.
void AppendRecord(std::string& out, const Bytes& part) {
  const auto n = static_cast<std::uint32_t>(part.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(part.begin(), part.end());
}

std::string Python() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/bdelta_ref.py");
}

// Pairs [first, first + count) of the seeded set: the reference's patch and
// the engine's agree byte for byte, and each rebuilds the new buffer with
// the other side's decoder; the reference checks the encoder's rules.
void Differential(int first, int count) {
  TestSupport::TempDir dir;
  const std::string made = (dir / "made.bin").string();
  std::string output;
  const std::string line = Python() + " make 1821 " + std::to_string(first) + " " + std::to_string(count) + " " +
                           TestSupport::ShellQuote(made) + " 2>&1";
  ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  const std::vector<Bytes> parts = ReadRecords(TestSupport::ReadFileBytes(made));
  // Each pair is three records: the old bytes, the new bytes and the reference's patch. The exact
  // count is asserted because the loop reads parts[i + 2] without a further check.
  ASSERT_EQ(parts.size(), static_cast<std::size_t>(count) * 3);
  std::string engine;
  int differing = 0;
  for (std::size_t i = 0; i < parts.size(); i += 3) {
    const Bytes& oldBytes = parts[i];
    const Bytes& newBytes = parts[i + 1];
    const Bytes& reference = parts[i + 2];
    const Call mine = Compute(oldBytes, newBytes);
    ASSERT_EQ(mine.result, R::Ok);
    // The inequality is tested first, so `differing` counts every unequal pair while only the
    // first five are reported.
    if (mine.bytes != reference && ++differing <= 5) {
      ADD_FAILURE() << "pair " << first + static_cast<int>(i / 3) << ": the engine's patch of " << mine.bytes.size()
                    << " bytes differs from the reference's " << reference.size();
    }
    const Call theirs = Apply(oldBytes, reference);
    EXPECT_EQ(theirs.result, R::Ok);
    EXPECT_TRUE(theirs.bytes == newBytes) << "pair " << first + static_cast<int>(i / 3);
    AppendRecord(engine, oldBytes);
    AppendRecord(engine, newBytes);
    AppendRecord(engine, mine.bytes);
  }
  EXPECT_EQ(differing, 0);
  const std::string mineFile = (dir / "engine.bin").string();
  TestSupport::WriteFileBytes(mineFile, engine);
  ASSERT_EQ(TestSupport::RunCommand(Python() + " check " + TestSupport::ShellQuote(mineFile) + " 2>&1", &output), 0)
      << output;
  const Json::Value checked = TestSupport::ParseJson(output);
  // The count is compared as well, since a script that stopped early could report no problems.
  EXPECT_EQ(checked["checked"].asInt(), count);
  EXPECT_EQ(checked["problems"].size(), 0u) << output;
}

#ifdef VOXMIRA_BDELTA_ALL_PAIRS
// The whole seeded set, in batches that keep the exchanged files small.
TEST(BinaryDeltaAllPairs, AgreesWithTheReferenceOnTwentyThousandPairs) {
  // Twenty batches of 1,000. A failed ASSERT only returns from Differential, so HasFailure is what
  // stops the loop.
  for (int first = 0; first < 20000 && !HasFailure(); first += 1000) Differential(first, 1000);
}
#else
TEST(BinaryDelta, AgreesWithTheReferenceOnSeededPairs) { Differential(0, 400); }
#endif

}  // namespace
