// The engine's wildcards against independent answers: scripts/wild_oracle.py
// draws random texts and patterns and answers them with fnmatch, re and a
// plain depth-first walk of the star rule (for the recorded positions).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/wildcmp.h"

namespace {

struct Recorded {
  bool matched;
  long first;
  long last;
};

using Recording = bool (*)(const char*, const char*, int, const char*&, const char*&);

Recorded Record(Recording form, const std::string& text, const std::string& pattern, int star) {
  const char* first = nullptr;
  const char* last = nullptr;
  const bool matched = form(text.c_str(), pattern.c_str(), star, first, last);
  return {matched, first == nullptr ? -1 : first - text.c_str(), last == nullptr ? -1 : last - text.c_str()};
}

std::string FromHex(const std::string& hex) { return hex == "-" ? std::string() : TestSupport::HexToBytes(hex); }

TEST(WildCmp, KnownCases) {
  struct Case {
    const char* text;
    const char* pattern;
    bool cmp;
    bool digit;
  };
  const Case cases[] = {
      {"abc", "a?c", true, false},
      {"ac", "a?c", false, false},
      {"ABC", "abc", false, false},
      {"", "?", false, false},
      {"abc", "a*c", true, false},
      {"", "*", true, true},
      {"frame_012.tif", "frame_*.tif", true, true},
      {"frame_0a.tif", "frame_*.tif", true, false},
      {"a?b", "a?b", true, true},
      {"axb", "a?b", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildCmp(c.text, c.pattern), c.cmp) << c.text << " vs " << c.pattern;
    EXPECT_EQ(WildDigit(c.text, c.pattern), c.digit) << c.text << " vs " << c.pattern;
  }
  const std::string text = "abXcd";
  const Recorded recorded = Record(&WildCmp, text, "ab*cd", 0);
  EXPECT_TRUE(recorded.matched);
  EXPECT_EQ(recorded.first, 2);  // the X
  EXPECT_EQ(recorded.last, 3);   // the c
}

TEST(WildCmp, RandomCasesAgreeWithPython) {
  TestSupport::TempDir dir;
  const std::string out = (dir / "cases").string();
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                    TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/wild_oracle.py") +
                                    " 20240 4000 " + TestSupport::ShellQuote(out)),
            0);
  std::ifstream lines(out);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string textHex, patternHex;
    int star = 0, cmp = 0, digit = 0;
    long cfirst = 0, clast = 0, dfirst = 0, dlast = 0;
    ASSERT_TRUE(words >> textHex >> patternHex >> star >> cmp >> cfirst >> clast >> digit >> dfirst >> dlast) << line;
    const std::string text = FromHex(textHex);
    const std::string pattern = FromHex(patternHex);
    const std::string shown = "'" + text + "' vs '" + pattern + "' star " + std::to_string(star);
    EXPECT_EQ(WildCmp(text.c_str(), pattern.c_str()), cmp != 0) << shown;
    EXPECT_EQ(WildDigit(text.c_str(), pattern.c_str()), digit != 0) << shown;
    const Recorded c = Record(&WildCmp, text, pattern, star);
    EXPECT_EQ(c.matched, cmp != 0) << shown;
    EXPECT_EQ(c.first, cfirst) << shown;
    EXPECT_EQ(c.last, clast) << shown;
    const Recorded d = Record(&WildDigit, text, pattern, star);
    EXPECT_EQ(d.matched, digit != 0) << shown;
    EXPECT_EQ(d.first, dfirst) << shown;
    EXPECT_EQ(d.last, dlast) << shown;
    ++checked;
  }
  EXPECT_EQ(checked, 4000);
}

// A long name against many stars used to walk every way of splitting the
// name among them; a listing of such a folder stalled.
TEST(WildCmp, ManyStarsOnALongNameAnswer) {
  const std::string name(255, 'a');
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "*a";
  EXPECT_FALSE(WildCmp(name.c_str(), (pattern + "b").c_str()));
  EXPECT_TRUE(WildCmp(name.c_str(), pattern.c_str()));
  const std::string digits(255, '7');
  std::string digitPattern;
  for (int i = 0; i < 20; ++i) digitPattern += "*7";
  EXPECT_FALSE(WildDigit(digits.c_str(), (digitPattern + "x").c_str()));
  const char* first = nullptr;
  const char* last = nullptr;
  EXPECT_FALSE(WildCmp(name.c_str(), (pattern + "b").c_str(), 19, first, last));
  // The last star was last tried at the end of the name, as the plain walk
  // leaves it.
  EXPECT_EQ(last, name.c_str() + name.size());
}

// A LANG naming a locale that is not installed made the digit rule throw out
// of a function that answers bool.
TEST(WildDigit, UninstalledLocaleFallsBackToPlainDigits) {
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old == nullptr ? "" : old;
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  bool matched = false;
  EXPECT_NO_THROW(matched = WildDigit("frame_012.tif", "frame_*.tif"));
  EXPECT_TRUE(matched);
  EXPECT_NO_THROW(matched = WildDigit("frame_0a.tif", "frame_*.tif"));
  EXPECT_FALSE(matched);
  if (old == nullptr) {
    unsetenv("LC_ALL");
  } else {
    setenv("LC_ALL", saved.c_str(), 1);
  }
}

}  // namespace
