// The stream scrambler: how many generator outputs each length takes, how
// pieces join, and the keystream itself against scripts/scrambler_ref.py
// (xorshift128+ in Python with python3-xxhash's XXH64 for the keys).
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "misc/scrambler.h"
#include "support/testfiles.h"

namespace {

// The two key seeds of the engine (src/misc/scrambler.cpp). Written out
// here on purpose: archives scrambled with them must stay readable, so a
// change to either has to break this test.
constexpr std::uint64_t k_seed0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t k_seed1 = 0xC2B2AE3D27D4EB4Full;

// Takes the data by value and scrambles that copy in place, so callers can go on comparing with
// their original.
std::string Scrambled(std::string data, const char* key) {
  ScrambleBuffer(data.data(), data.size(), key);
  return data;
}

bool SameState(const ScrambleState& a, const ScrambleState& b) { return a.s0 == b.s0 && a.s1 == b.s1; }

// The script's form: hex, or "-" for no bytes.
std::string Hex(const std::string& bytes) {
  // The mark keeps an empty key or empty data visible as a field of its own on a space-separated
  // input line.
  if (bytes.empty()) return "-";
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Reading the bytes as unsigned matters for the shift: 0xE9 must give index 14 and then 9, while
  // a negative char would index before the digits.
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace

// The expected count is the length divided by eight, rounded up. For 13 bytes two outputs give 16
// keystream bytes, of which the last three are dropped, yet the state has still moved by two.
TEST(Scrambler, EachLengthTakesOneOutputPerStartedGroupOfEight) {
  struct Case {
    std::size_t length;
    int outputs;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {5, 1}, {8, 1}, {13, 2}, {16, 2}, {17, 3}}) {
    SCOPED_TRACE(c.length);
    ScrambleState state;
    ScrambleStateFromKey(state, "key");
    // A separate copy, advanced by hand through ScrambleNext, so that the state left by
    // ScrambleApply can be compared with it afterwards.
    ScrambleState expected = state;
    std::string expectedBytes;
    for (int i = 0; i < c.outputs; ++i) {
      const std::uint64_t output = ScrambleNext(expected);
      char word[8];
      std::memcpy(word, &output, 8);
      expectedBytes.append(word, 8);
    }
    expectedBytes.resize(c.length);  // a tail uses the low bytes of its output

    std::string data(c.length, '\0');
    ScrambleApply(data.data(), data.size(), state);
    // Comparing the states catches what the bytes cannot show, such as an extra output drawn for
    // length 0 or after a length that is an exact multiple of eight.
    EXPECT_TRUE(SameState(state, expected));
    EXPECT_EQ(data, expectedBytes) << "zeros scrambled are the keystream itself";
  }
}

TEST(Scrambler, PiecesJoinOnlyWhenEveryPieceButTheLastIsWholeGroups) {
  const std::string data = TestSupport::PseudoRandomBytes(16, 1);
  const std::string whole = Scrambled(data, "k");
  // Both calls share one state, as a caller scrambling a stream in pieces would. Splitting at 8
  // lets the second call start on output two, just as the whole buffer does. Splitting at 5 also
  // starts the second call on output two, but bytes 5 to 7 of the whole buffer still belong to
  // output one.
  auto inPieces = [&](std::size_t first) {
    std::string bytes = data;
    ScrambleState state;
    ScrambleStateFromKey(state, "k");
    ScrambleApply(bytes.data(), first, state);
    ScrambleApply(bytes.data() + first, bytes.size() - first, state);
    return bytes;
  };
  EXPECT_EQ(inPieces(8), whole);
  EXPECT_NE(inPieces(5), whole) << "the 5-byte tail consumed a whole output";
  // The bytes before the split agree all the same, since both runs take them from the first
  // output.
  EXPECT_EQ(inPieces(5).substr(0, 5), whole.substr(0, 5));
}

TEST(Scrambler, ScramblingTwiceWithTheSameKeyRestores) {
  // 1001 is 125 groups of eight and one byte more, so the round trip covers the tail as well as
  // the whole groups.
  const std::string data = TestSupport::PseudoRandomBytes(1001, 2);
  EXPECT_EQ(Scrambled(Scrambled(data, "key"), "key"), data);
  EXPECT_NE(Scrambled(Scrambled(data, "key"), "other"), data);
  EXPECT_NE(Scrambled(data, "key"), data);
}

TEST(Scrambler, EmptyKeyStillScramblesAndKeyEndsAtItsFirstNul) {
  const std::string zeros(32, '\0');
  EXPECT_NE(Scrambled(zeros, ""), zeros);
  // The key stops at the NUL in the middle, so "cd" has no influence; the last check shows that
  // those letters would matter if they were read.
  const char withNul[] = {'a', 'b', '\0', 'c', 'd', '\0'};
  EXPECT_EQ(Scrambled(zeros, withNul), Scrambled(zeros, "ab"));
  EXPECT_NE(Scrambled(zeros, "abcd"), Scrambled(zeros, "ab"));
}

TEST(Scrambler, AllZeroSeedLeavesDataUnchanged) {
  std::string data = TestSupport::PseudoRandomBytes(40, 3);
  const std::string before = data;
  ScrambleBufferWithSeed(data.data(), data.size(), 0, 0);
  EXPECT_EQ(data, before);
  ScrambleBufferWithSeed(data.data(), data.size(), 0, 1);
  EXPECT_NE(data, before);
}

// Each case adds a line to the script's input and its own result to expected, in the same order,
// and the two are compared line by line at the end. Ten key cases give two lines each and four
// seed cases one, 24 results in all.
TEST(Scrambler, KeystreamMatchesAnIndependentImplementation) {
  struct KeyCase {
    std::string key;
    std::size_t length;
  };
  const std::vector<KeyCase> keyCases = {
      {"", 0},     {"", 16},          {"a", 1},          {"a", 5},         {"archive key", 8},
      {"archive key", 13},            {"archive key", 1000},               {std::string(100, 'k'), 77},
      {"caf\xE9 \xFC\xFF", 31},       {"ab", 9},
  };
  struct SeedCase {
    std::uint64_t a, b;
    std::size_t length;
  };
  const std::vector<SeedCase> seedCases = {
      {1, 2, 64}, {0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 23}, {0, 7, 8}, {123456789, 0, 3}};

  std::ostringstream input;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < keyCases.size(); ++i) {
    const KeyCase& c = keyCases[i];
    const std::string data = TestSupport::PseudoRandomBytes(c.length, 10 + i);
    input << "key " << Hex(c.key) << ' ' << Hex(data) << '\n';
    expected.push_back(Hex(Scrambled(data, c.key.c_str())));
    // The derived state is compared apart from the scrambled bytes, so a failure tells whether the
    // key derivation or the generator went wrong.
    input << "state " << Hex(c.key) << '\n';
    ScrambleState state;
    ScrambleStateFromKey(state, c.key.c_str());
    expected.push_back(std::to_string(state.s0) + " " + std::to_string(state.s1));
  }
  for (std::size_t i = 0; i < seedCases.size(); ++i) {
    const SeedCase& c = seedCases[i];
    std::string data = TestSupport::PseudoRandomBytes(c.length, 100 + i);
    // This line must be written before the next call, which scrambles data in place; otherwise the
    // script would be handed the result instead of the input.
    input << "seed " << c.a << ' ' << c.b << ' ' << Hex(data) << '\n';
    ScrambleBufferWithSeed(data.data(), data.size(), c.a, c.b);
    expected.push_back(Hex(data));
  }

  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "cases.txt", input.str());
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/scrambler_ref.py") +
                              " " + std::to_string(k_seed0) + " " + std::to_string(k_seed1) + " < " +
                              TestSupport::ShellQuote((dir / "cases.txt").string());
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0);
  std::istringstream lines(output);
  std::string line;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing result " << i;
    EXPECT_EQ(line, expected[i]) << "case line " << i;
  }
  // A leftover line would mean that the script's answers and the cases had not been paired one to
  // one.
  EXPECT_FALSE(std::getline(lines, line));
}
