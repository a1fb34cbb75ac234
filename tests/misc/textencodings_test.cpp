#include "misc/textencodings.h"

#include "support/testfiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Switches the C runtime's locale for one test and puts the previous one
// back, as the engine's own caller of Utf8ToNarrow does.
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, name) == nullptr) ADD_FAILURE() << "locale " << name << " is not installed";
  }
  ~LocaleGuard() { std::setlocale(LC_ALL, m_previous.c_str()); }

 private:
  std::string m_previous;
};

// Collects what the code writes to std::cerr.
class CerrCapture {
 public:
  CerrCapture() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(m_previous); }
  std::string Text() const { return m_text.str(); }

 private:
  std::ostringstream m_text;
  std::streambuf* m_previous;
};

struct TextCase {
  const char* m_name;
  std::string m_utf8;
  std::wstring m_wide;
};

// The wide side comes from the compiler's own reading of universal character
// names, so it shares nothing with the conversions under test.
const TextCase k_validText[] = {
    {"Empty", "", L""},
    {"Ascii", "shaders/volume.frag", L"shaders/volume.frag"},
    {"Latin1", "caf\xC3\xA9 \xC3\x9F", L"caf\u00E9 \u00DF"},
    {"ThreeBytes", "\xE2\x82\xAC\xEF\xBF\xBD", L"\u20AC\uFFFD"},
    {"GrinningFace", "\xF0\x9F\x98\x80", L"\U0001F600"},
    {"GothicHwair", "a\xF0\x90\x8D\x88z", L"a\U00010348z"},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
};

// Each is malformed UTF-8 for its own reason.
const TextCase k_malformedUtf8[] = {
    {"InvalidByte", "ab\xFF", L""},
    {"LoneContinuation", "\x80", L""},
    {"Overlong", "\xC0\xAF", L""},
    {"EncodedSurrogate", "\xED\xA0\x80", L""},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80", L""},
    {"TruncatedAtEnd", "ab\xF0\x9F\x98", L""},
    {"TruncatedInMiddle", "\xE2\x82z", L""},
};

}  // namespace

TEST(Utf8ToWide, DecodesCharactersInsideAndOutsideTheBmp) {
  for (const TextCase& c : k_validText) {
    SCOPED_TRACE(c.m_name);
    EXPECT_EQ(Utf8ToWide(c.m_utf8), c.m_wide);
    EXPECT_EQ(Utf8ToWide(c.m_utf8.c_str()), c.m_wide);
    EXPECT_EQ(WideToUtf8(c.m_wide), c.m_utf8);
  }
}

TEST(Utf8ToWide, KeepsEmbeddedNulInTheStringForm) {
  const std::string text("a\0b", 3);
  EXPECT_EQ(Utf8ToWide(text), std::wstring(L"a\0b", 3));
  EXPECT_EQ(WideToUtf8(std::wstring(L"a\0b", 3)), text);
}

TEST(Utf8ToWide, MalformedInputReportsBadConversionAndGivesEmpty) {
  for (const TextCase& c : k_malformedUtf8) {
    SCOPED_TRACE(c.m_name);
    CerrCapture cerr;
    EXPECT_EQ(Utf8ToWide(c.m_utf8), L"");
    EXPECT_EQ(cerr.Text(), "bad conversion\n");
  }
}

TEST(Utf8ToWide, NulTerminatedFormThrowsOnMalformedInput) {
  for (const TextCase& c : k_malformedUtf8) {
    SCOPED_TRACE(c.m_name);
    CerrCapture cerr;
    try {
      Utf8ToWide(c.m_utf8.c_str());
      ADD_FAILURE() << "no exception";
    } catch (const std::range_error& e) {
      EXPECT_STREQ(e.what(), "bad conversion");
    }
    EXPECT_EQ(cerr.Text(), "");
  }
}

TEST(WideToUtf8, CharacterThatIsNoCodePointReportsBadConversionAndGivesEmpty) {
  const std::wstring cases[] = {
      std::wstring(L"a") + static_cast<wchar_t>(0xD800),  // lone high surrogate
      std::wstring(1, static_cast<wchar_t>(0xDFFF)),      // lone low surrogate
      std::wstring(1, static_cast<wchar_t>(0x110000)),
      std::wstring(1, static_cast<wchar_t>(-1)),
  };
  for (const std::wstring& text : cases) {
    SCOPED_TRACE(static_cast<unsigned>(text.back()));
    CerrCapture cerr;
    EXPECT_EQ(WideToUtf8(text), "");
    EXPECT_EQ(cerr.Text(), "bad conversion\n");
  }
}

TEST(NarrowToWide, FollowsAUtf8LocaleIncludingCharactersOutsideTheBmp) {
  LocaleGuard locale("C.UTF-8");
  for (const TextCase& c : k_validText) {
    SCOPED_TRACE(c.m_name);
    EXPECT_EQ(NarrowToWide(c.m_utf8), c.m_wide);
    EXPECT_EQ(WideToNarrow(c.m_wide), c.m_utf8);
  }
}

TEST(NarrowToWide, InvalidSequenceGivesEmptyNotAPrefix) {
  {
    LocaleGuard locale("C.UTF-8");
    for (const TextCase& c : k_malformedUtf8) {
      SCOPED_TRACE(c.m_name);
      EXPECT_EQ(NarrowToWide(c.m_utf8), L"");
    }
  }
  // The plain C locale holds ASCII only.
  LocaleGuard locale("C");
  EXPECT_EQ(NarrowToWide("caf\xE9"), L"");
  EXPECT_EQ(NarrowToWide("plain"), L"plain");
}

TEST(WideToNarrow, CharacterTheCodePageLacksGivesEmptyNotAReplacement) {
  {
    LocaleGuard locale("C");
    EXPECT_EQ(WideToNarrow(L"caf\u00E9"), "");
    EXPECT_EQ(WideToNarrow(L"plain"), "plain");
  }
  LocaleGuard locale("C.UTF-8");
  EXPECT_EQ(WideToNarrow(std::wstring(L"a") + static_cast<wchar_t>(0xD800)), "");
  EXPECT_EQ(WideToNarrow(std::wstring(L"a") + static_cast<wchar_t>(0x110000)), "");
}

TEST(NarrowToUtf8, PassesUtf8LocaleTextAndEmptiesWhatTheLocaleCannotRead) {
  {
    LocaleGuard locale("C.UTF-8");
    for (const TextCase& c : k_validText) {
      SCOPED_TRACE(c.m_name);
      EXPECT_EQ(NarrowToUtf8(c.m_utf8), c.m_utf8);
    }
    EXPECT_EQ(NarrowToUtf8("ab\xFF"), "");
  }
  LocaleGuard locale("C");
  EXPECT_EQ(NarrowToUtf8("ascii"), "ascii");
  EXPECT_EQ(NarrowToUtf8("caf\xE9"), "");
}

TEST(Utf8ToNarrow, EmptiesTextTheLocaleCannotHoldWithoutAMessage) {
  LocaleGuard locale("C");
  CerrCapture cerr;
  EXPECT_EQ(Utf8ToNarrow("ascii"), "ascii");
  EXPECT_EQ(Utf8ToNarrow("caf\xC3\xA9"), "");
  EXPECT_EQ(cerr.Text(), "");
}

TEST(Utf8ToNarrow, MalformedUtf8ReportsBadConversionAndGivesEmpty) {
  LocaleGuard locale("C.UTF-8");
  EXPECT_EQ(Utf8ToNarrow("a\xF0\x9F\x98\x80"), "a\xF0\x9F\x98\x80");
  CerrCapture cerr;
  EXPECT_EQ(Utf8ToNarrow("ab\xFF"), "");
  EXPECT_EQ(cerr.Text(), "bad conversion\n");
}

namespace {

std::string AllBytes() {
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Runs the Python oracle: two lines, each the image of every byte.
std::pair<std::string, std::string> PythonCodePageTables() {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_TEST_SCRIPTS_DIR + "/cp437_latin1.py";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[1024];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(output);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  return {FromHex(first), FromHex(second)};
}

}  // namespace

TEST(Cp437ToLatin1, AgreesWithPythonCodecsOnEveryByte) {
  auto [toLatin1, toCp437] = PythonCodePageTables();
  ASSERT_EQ(toLatin1.size(), 256u);
  ASSERT_EQ(toCp437.size(), 256u);
  // Python reads 0x14 and 0x15 as control codes; DOS showed them as the
  // pilcrow and the section sign, and those two pairs are ours.
  toLatin1[0x14] = static_cast<char>(0xB6);
  toLatin1[0x15] = static_cast<char>(0xA7);
  toCp437[0xB6] = 0x14;
  toCp437[0xA7] = 0x15;

  const std::string all = AllBytes();
  const std::string latin1 = Cp437ToLatin1(all);
  const std::string cp437 = Latin1ToCp437(all);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(static_cast<unsigned char>(latin1[b]), static_cast<unsigned char>(toLatin1[b]));
    EXPECT_EQ(static_cast<unsigned char>(cp437[b]), static_cast<unsigned char>(toCp437[b]));
  }

  int pairs = 0;
  for (int b = 0; b < 256; ++b) pairs += static_cast<unsigned char>(latin1[b]) != b;
  EXPECT_EQ(pairs, 55);
}

TEST(Cp437ToLatin1, RoundTripsTheSharedCharactersAndKeepsTheLength) {
  const std::string latin1Name = "r\xE9sum\xE9 \xB6\xA7 plain.txt";
  const std::string cp437Name = Latin1ToCp437(latin1Name);
  EXPECT_EQ(cp437Name, "r\x82sum\x82 \x14\x15 plain.txt");
  EXPECT_EQ(Cp437ToLatin1(cp437Name), latin1Name);

  // Greek theta of code page 437 has no Latin-1 twin and stays 0xE9, which
  // Latin-1 then reads as e acute: the directions are inverse on the pairs only.
  EXPECT_EQ(Cp437ToLatin1("\xE9"), "\xE9");
  EXPECT_EQ(Latin1ToCp437("\xE9"), "\x82");
}

// Each malformed sequence becomes U+FFFD as Python's "replace" error handler
// makes it (one per maximal ill-formed subpart); well-formed text passes.
TEST(RepairUtf8, AgreesWithPythonsReplacementOnEveryKindOfBadSequence) {
  const std::string cases[] = {
      "plain ascii",
      "Gr\xC3\xBC\xC3\x9F" "e aus \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80",
      "\xFF",                       // never a lead byte
      "a\x80z",                     // a stray continuation byte
      "caf\xC3",                    // cut at the end
      "\xE6\x9D",                   // three-byte form cut after two
      "\xE6\x9Dz",                  // cut in the middle
      "\xC0\xAF",                   // overlong slash
      "\xE0\x80\xAF",               // overlong, three bytes
      "\xED\xA0\x80",               // a surrogate
      "\xF4\x90\x80\x80",           // past U+10FFFF
      "\xF5\x80\x80\x80",           // lead byte past the range
      "\xF0\x9F\x98",               // four-byte form cut
      "\xC3\xC3\xA9",               // a lead byte cut by another
      std::string("nul\0inside", 10),
  };
  std::string hexes;
  for (const std::string& c : cases) hexes += (hexes.empty() ? "" : " ") + TestSupport::LowerHex(c);
  const std::string command = std::string(VOXMIRA_PYTHON) +
                              " -c 'import sys; print(\" \".join(bytes.fromhex(h).decode(\"utf-8\", \"replace\")"
                              ".encode(\"utf-8\").hex() for h in sys.argv[1:]))' " +
                              hexes;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << command;
  std::istringstream words(output);
  for (const std::string& c : cases) {
    SCOPED_TRACE(TestSupport::LowerHex(c));
    std::string expected;
    ASSERT_TRUE(static_cast<bool>(words >> expected));
    std::size_t replaced = 99;
    const std::string repaired = RepairUtf8(c, &replaced);
    EXPECT_EQ(TestSupport::LowerHex(repaired), expected);
    std::size_t marks = 0;
    for (std::size_t at = repaired.find("\xEF\xBF\xBD"); at != std::string::npos; at = repaired.find("\xEF\xBF\xBD", at + 1))
      ++marks;
    EXPECT_EQ(replaced, marks);
  }
}
