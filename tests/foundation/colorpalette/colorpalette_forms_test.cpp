// The palette's other forms (four-component, integer, hex text, the logged
// list) and its exported tables, against the palette typed from its
// definition and against a Python model of the text forms.
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "foundation/colorpalette/colorpalette.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

const std::vector<glm::ivec3> k_table = {
    {255, 0, 0},     {127, 255, 0},   {0, 255, 255},   {127, 0, 255},   {255, 111, 63},  {111, 255, 63},
    {63, 207, 255},  {207, 63, 255},  {255, 191, 127}, {127, 255, 127}, {127, 191, 255}, {255, 127, 255},
    {255, 191, 0},   {0, 255, 63},    {0, 63, 255},    {255, 0, 191},   {255, 255, 63},  {63, 255, 159},
    {63, 63, 255},   {255, 63, 159},  {223, 255, 127}, {127, 255, 223}, {159, 127, 255}, {255, 127, 159},
};

// Indices around every wrap: the table's ends, its repeats, negatives
// through the 64-bit reduction, and the int limits.
const std::vector<int> k_indices = {0, 1, 2, 4, 15, 23, 24, 25, 47, 48, 1000, INT_MAX,
                                    -1, -2, -15, -16, -24, -25, INT_MIN, INT_MIN + 1};

std::string RunOracle(const std::string& requests) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "requests.txt", requests);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/palette_forms_oracle.py") + " < " +
          TestSupport::ShellQuote((dir / "requests.txt").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

TEST(ColorPaletteTables, ComponentTablesHoldThePalette) {
  for (int n = 0; n < 24; ++n) {
    EXPECT_EQ(glm::ivec3(k_red[n], k_green[n], k_blue[n]), k_table[n]) << n;
  }
}

// Every vector form picks the same entry as the three-component float form
// and differs from it only in type and the opaque alpha of 255 (not 1).
TEST(ColorPaletteForms, VectorFormsAgreeOnEveryIndex) {
  for (int index : k_indices) {
    const glm::ivec3 rgb = glm::ivec3(GetVec3Color(index));
    EXPECT_EQ(GetiVec3Color(index), rgb) << index;
    EXPECT_EQ(GetiVec4Color(index), glm::ivec4(rgb, 255)) << index;
    EXPECT_EQ(GetVec4Color(index), glm::vec4(glm::vec3(rgb), 255.f)) << index;
  }
}

TEST(ColorPaletteForms, KnownValues) {
  EXPECT_EQ(GetiVec4Color(1), glm::ivec4(127, 255, 0, 255));
  EXPECT_EQ(GetVec4Color(0), glm::vec4(255.f, 0.f, 0.f, 255.f));
  EXPECT_EQ(GetVec4Color(-1), glm::vec4(255.f, 0.f, 191.f, 255.f));
  EXPECT_EQ(GetiVec3Color(-1), k_table[15]);
  EXPECT_EQ(GetiVec3Color(24), k_table[0]);
  EXPECT_EQ(GetHexString(0), "ff0000ff");
  EXPECT_EQ(GetHexString(2), "00ffffff");
  EXPECT_EQ(GetHexString(4), "ff6f3fff");
}

// Outside 0 to 23 the hex text wraps exactly as the vector forms do.
TEST(ColorPaletteForms, HexStringsMatchThePythonModel) {
  std::string requests;
  for (int index : k_indices) requests += "hex " + std::to_string(index) + "\n";
  for (int index = 0; index < 24; ++index) requests += "hex " + std::to_string(index) + "\n";
  std::istringstream lines(RunOracle(requests));
  long long index = 0;
  std::string expected;
  std::size_t seen = 0;
  while (lines >> index >> expected) {
    const std::string text = GetHexString(static_cast<int>(index));
    EXPECT_EQ(text, expected) << index;
    EXPECT_EQ(text.size(), 8u) << index;
    ++seen;
  }
  EXPECT_EQ(seen, k_indices.size() + 24) << "the model answered fewer lines than asked";
}

// The logged line: one information line holding the list, zero-padded to
// three decimals, with the trailing ", " kept; past 24 the list wraps.
TEST(ColorPalettePrint, LoggedLineMatchesThePythonModel) {
  const std::vector<int> counts = {1, 2, 3, 23, 24, 25, 49};
  std::string requests;
  for (int n : counts) requests += "print " + std::to_string(n) + "\n";
  std::istringstream lines(RunOracle(requests));
  for (int n : counts) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected)) << n;
    ASSERT_GE(expected.size(), 2u);
    expected = expected.substr(1, expected.size() - 2);
    TestSupport::LogCapture log;
    PrintFirstN(n);
    EXPECT_EQ(log.Text(), "I: " + expected + "\n") << n;
  }
}

TEST(ColorPalettePrint, FirstEntryAndEmptyCounts) {
  {
    TestSupport::LogCapture log;
    PrintFirstN(1);
    EXPECT_EQ(log.Text(), "I: vec4(1.000, 0.000, 0.000, 0.0), \n");
  }
  for (int n : {0, -1, INT_MIN}) {
    TestSupport::LogCapture log;
    PrintFirstN(n);
    EXPECT_EQ(log.Text(), "I: \n") << n;
  }
}

}  // namespace
