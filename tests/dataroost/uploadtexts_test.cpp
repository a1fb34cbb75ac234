// The upload's text rules. The notes' cut is checked against Python's UTF-8
// decoder: the cut text decodes and is the longest prefix that does.
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "dataroost/uploadtexts.h"
#include "support/scriptoracle.h"

namespace {

TEST(UploadTexts, OnlyOnePlainNameElementNamesATemporary) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {{"Brain", true},      {"Brain scan 2.1", true}, {"Gehirn \xC3\x84", true}, {"..x", true},
               {"", false},          {".", false},             {"..", false},            {"../up", false},
               {"a/b", false},       {"a\\b", false},          {"/abs", false}};
  for (const auto& c : cases) EXPECT_EQ(DataRoost::IsPlainFileName(c.name), c.plain) << c.name;
  // The length 8 is passed because a plain C string would end at the NUL and test only "nul",
  // which is a different name.
  EXPECT_FALSE(DataRoost::IsPlainFileName(std::string("nul\0byte", 8)));
}

TEST(UploadTexts, Base64TextIsTheStandardAlphabetWithOptionalPadding) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {{"iVBORw0KGgo=", true}, {"iVBORw0KGgo", true}, {"QQ==", true},   {"QQ", true},
               {"ab+/", true},         {"", false},           {"=", false},     {"Q", false},
               {"QQ=", false},         {"QQ===", false},      {"Q=Q=", false},  {"ab-_", false},
               {"ab cd", false},       {"abcd\n", false},     {"abc*", false}};
  // A last group of two or three characters may stand bare, but any padding must fill it to four:
  // QQ and QQ== pass, QQ= and QQ=== do not. A lone Q carries six bits, too few for a byte. Line
  // ends, blanks and the URL alphabet's - and _ are refused too.
  for (const auto& c : cases) EXPECT_EQ(DataRoost::IsBase64Text(c.text), c.valid) << c.text;
}

TEST(UploadTexts, NotesAreCutAtTheLastWholeCharacterWithinTheLimit) {
  // The names give the length in bytes, and the limit counts bytes as well.
  const std::string two = "\xC3\xA9", three = "\xE2\x9C\x93", four = "\xF0\x9F\x90\x81";
  const std::string notes[] = {
      std::string(700, 'a'),          std::string(701, 'a'),       std::string(699, 'a') + two,
      std::string(699, 'a') + two + "z", std::string(698, 'a') + three + "z", std::string(697, 'a') + four,
      std::string(699, 'a') + four,   std::string(5, 'a'),         "",
  };
  Json::Value cases(Json::arrayValue);
  // The 700-byte limit falls inside a character in several cases: 699 a's and the two-byte one
  // make 701 bytes, so the cut must go back to 699, and 697 a's with the four-byte one go back to
  // 697.
  for (const std::string& text : notes) {
    Json::Value one(Json::objectValue);
    one["notes"] = text;
    one["cut"] = DataRoost::CutNotes(text, 700);
    cases.append(one);
  }
  const Json::Value verdicts = TestSupport::RunCaseOracle("utf8_cut_oracle.py", cases);
  // Without this a short or empty answer would let the loop below pass unchecked.
  ASSERT_EQ(verdicts.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < verdicts.size(); ++i) EXPECT_EQ(verdicts[i].asString(), "ok") << i;
  // Bytes that are not UTF-8 at the cut are cut at the limit.
  EXPECT_EQ(DataRoost::CutNotes(std::string(705, '\x80'), 700).size(), 700u);
}

TEST(UploadTexts, ThePublicAddressEndsBeforeTheSignedQuery) {
  // The query holds a second question mark, so the cut has to be at the first one.
  EXPECT_EQ(DataRoost::PublicAddress("http://h/b/k?X-Amz-Signature=s&x=?"), "http://h/b/k");
  EXPECT_EQ(DataRoost::PublicAddress("http://h/b/k"), "http://h/b/k");
  EXPECT_TRUE(DataRoost::IsHttpsAddress("HTTPS://h"));
  EXPECT_FALSE(DataRoost::IsHttpsAddress("http://h"));
  // The scheme matches in either case, but both slashes are required.
  EXPECT_FALSE(DataRoost::IsHttpsAddress("https:/h"));
}

}  // namespace
