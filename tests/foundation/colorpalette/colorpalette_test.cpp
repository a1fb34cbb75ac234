// The annotation palette against its table of 24 colours, transcribed here
// from the palette's definition rather than taken from the engine.
#include <cstdint>
#include <climits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/colorpalette/colorpalette.h"
#include "support/testfiles.h"

namespace {

// Components run from 0 to 255 as floats, not 0 to 1. Whole numbers this small are exact in a
// float, so the tests can compare with == and need no tolerance.
const std::vector<glm::vec3> k_table = {
    {255, 0, 0},     {127, 255, 0},   {0, 255, 255},   {127, 0, 255},   {255, 111, 63},  {111, 255, 63},
    {63, 207, 255},  {207, 63, 255},  {255, 191, 127}, {127, 255, 127}, {127, 191, 255}, {255, 127, 255},
    {255, 191, 0},   {0, 255, 63},    {0, 63, 255},    {255, 0, 191},   {255, 255, 63},  {63, 255, 159},
    {63, 63, 255},   {255, 63, 159},  {223, 255, 127}, {127, 255, 223}, {159, 127, 255}, {255, 127, 159},
};

TEST(ColorPalette, EveryEntryAndItsRepeats) {
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(GetVec3Color(i), k_table[i]) << i;
    // The second repeat checks that the index is reduced modulo 24 rather than corrected by one
    // subtraction: 24,005 has to land on entry 5.
    EXPECT_EQ(GetVec3Color(i + 24), k_table[i]) << i;
    EXPECT_EQ(GetVec3Color(i + 24 * 1000), k_table[i]) << i;
  }
}

// The index is taken as an unsigned 64-bit number: -1 is 2^64 - 1, which is
// 15 modulo 24.
TEST(ColorPalette, NegativeIndicesWrapThroughSixtyFourBits) {
  // 2^64 leaves 16 modulo 24, so a negative index -n lands on 16 - n, wrapped. That puts -24 on
  // entry 16, not 0. INT_MIN is -2^31, and 2^31 leaves 8, which gives 16 - 8 = 8.
  const std::vector<std::pair<int, int>> cases = {
      {-1, 15}, {-2, 14}, {-16, 0}, {-24, 16}, {INT_MIN, 8}};
  for (const auto& [index, entry] : cases) EXPECT_EQ(GetVec3Color(index), k_table[entry]) << index;
}

// Against the table reduced by Python's unsigned 64-bit arithmetic.
TEST(ColorPalette, IndicesAgreeWithAnIndependentReduction) {
  // The last index is -24007. 24007 leaves 7 modulo 24, so it lands on entry 16 - 7 = 9.
  const int indices[] = {-25, -1, 0, 1, 23, 24, INT_MAX, INT_MIN, -24 * 1000 - 7};
  std::string input;
  for (int index : indices) input += std::to_string(index) + "\n";
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "indices.txt", input);
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/palette_index_oracle.py") +
                                        " < " + TestSupport::ShellQuote((dir / "indices.txt").string()),
                                    &output),
            0);
  std::istringstream lines(output);
  int checked = 0;
  long long index = 0;
  float r = 0, g = 0, b = 0;
  // Extraction stops at the first line that does not parse, so short or broken output ends the
  // loop early without an error.
  while (lines >> index >> r >> g >> b) {
    EXPECT_EQ(GetVec3Color(static_cast<int>(index)), glm::vec3(r, g, b)) << index;
    ++checked;
  }
  // Without this count, empty output from the script would pass with nothing compared.
  EXPECT_EQ(checked, static_cast<int>(std::size(indices))) << output;
}

}  // namespace
