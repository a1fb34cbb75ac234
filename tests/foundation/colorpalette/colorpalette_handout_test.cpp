// The packed colours handed out one after another. Kept in a program of its
// own: the hand-out position is process-wide, and the first test needs it as
// it is at load, whichever way the tests are run.
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/colorpalette/colorpalette.h"
#include "support/testfiles.h"

namespace {

constexpr std::uint32_t Packed(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The fixed ends of the list, typed from its definition.
const std::vector<std::uint32_t> k_leading = {
    Packed(255, 255, 255), Packed(0, 255, 0),     Packed(255, 0, 182),   Packed(0, 83, 0),
    Packed(255, 211, 0),   Packed(0, 159, 255),   Packed(154, 77, 66),   Packed(0, 255, 190),
    Packed(120, 63, 193),  Packed(31, 150, 152),  Packed(255, 172, 253), Packed(177, 204, 113),
    Packed(241, 8, 92),    Packed(254, 143, 66),  Packed(221, 0, 255),   Packed(32, 26, 1),
};
const std::vector<std::uint32_t> k_closing = {Packed(149, 157, 238), Packed(126, 130, 72), Packed(58, 6, 101),
                                              Packed(189, 117, 101)};

// Must stay the first test of this program: it sees the position as loaded.
TEST(ColorPaletteHandOut, SequenceFromLoad) {
  EXPECT_EQ(GetHexColor(), Packed(0, 255, 0));
  EXPECT_EQ(GetHexColor(), Packed(255, 0, 182));
  EXPECT_EQ(GetHexColor(), Packed(0, 83, 0));
  for (int call = 4; call < 253; ++call) EXPECT_EQ(GetHexColor(), k_hexcolors[call]) << call;
  EXPECT_EQ(GetHexColor(), 0xFFFFFFFFu) << "the 253rd call";
  EXPECT_EQ(GetHexColor(), Packed(0, 255, 0)) << "the sequence repeats";
}

TEST(ColorPaletteHandOut, ListIsDistinctOpaqueWithItsFixedEnds) {
  std::set<std::uint32_t> distinct;
  for (std::uint32_t colour : k_hexcolors) {
    EXPECT_EQ(colour >> 24, 0xFFu) << std::hex << colour;
    distinct.insert(colour);
  }
  EXPECT_EQ(distinct.size(), std::size(k_hexcolors));
  ASSERT_EQ(std::size(k_hexcolors), 253u);
  for (std::size_t i = 0; i < k_leading.size(); ++i) EXPECT_EQ(k_hexcolors[i], k_leading[i]) << i;
  for (std::size_t i = 0; i < k_closing.size(); ++i) EXPECT_EQ(k_hexcolors[249 + i], k_closing[i]) << i;
}

// The table is the generator's output pasted in; a hand edit or a change of
// the generator without a new paste shows here.
TEST(ColorPaletteHandOut, ListIsTheGeneratorsOutput) {
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/contrast_colours.py"),
                                    &output),
            0)
      << output;
  std::istringstream lines(output);
  std::vector<std::uint32_t> generated;
  std::string word;
  while (lines >> word) generated.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
  ASSERT_EQ(generated.size(), std::size(k_hexcolors)) << output;
  for (std::size_t i = 0; i < generated.size(); ++i) EXPECT_EQ(k_hexcolors[i], generated[i]) << i;
}

// Threads drawing at once still share one sequence: over a whole number of
// rounds every colour is handed out equally often. A lost update would hand
// one colour out twice and skip the next.
TEST(ColorPaletteHandOut, ConcurrentCallersShareOneSequence) {
  constexpr int threads = 8;
  constexpr int roundsPerThread = 200;
  std::vector<std::vector<std::uint32_t>> drawn(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&drawn, t] {
      drawn[t].reserve(253 * roundsPerThread);
      for (int i = 0; i < 253 * roundsPerThread; ++i) drawn[t].push_back(GetHexColor());
    });
  }
  for (auto& worker : workers) worker.join();
  std::map<std::uint32_t, int> counts;
  for (const auto& list : drawn)
    for (std::uint32_t colour : list) ++counts[colour];
  ASSERT_EQ(counts.size(), 253u);
  for (const auto& [colour, count] : counts) EXPECT_EQ(count, threads * roundsPerThread) << std::hex << colour;
}

}  // namespace
