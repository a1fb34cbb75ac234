// JSON and config.xml numbers under a decimal-comma locale set as the
// process's global C++ and C locale, as a host may set it: the JSON reader
// reads what jsoncpp reads under the "C" locale (values, comments, places
// and error messages), library files parse, and config.xml reads and
// writes its numbers with a decimal point.
#include <gtest/gtest.h>

#include <json/json.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configsettings/variableconfigurations.h"
#include "datalibraries/libraryjson.h"
#include "misc/classicjson.h"
#include "support/germanlocale.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using TestSupport::GermanLocale;

struct Reading {
  bool ok = false;
  Json::Value root;
  std::string errors;
  std::string styled;  // with its comments
  std::vector<std::ptrdiff_t> offsets;  // of every value, depth first
};

void Offsets(const Json::Value& value, std::vector<std::ptrdiff_t>& out) {
  out.push_back(value.getOffsetStart());
  out.push_back(value.getOffsetLimit());
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& member : value) Offsets(member, out);
  }
}

Json::CharReaderBuilder Builder() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  return builder;
}

Reading WithJsoncpp(const std::string& text) {
  Reading reading;
  const Json::CharReaderBuilder builder = Builder();
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reading.ok = reader->parse(text.data(), text.data() + text.size(), &reading.root, &reading.errors);
  return reading;
}

Reading WithClassicJson(const std::string& text) {
  Reading reading;
  reading.ok = ClassicJson::Parse(Builder(), text, &reading.root, &reading.errors);
  return reading;
}

// Styled text and places, taken under the "C" locale.
void Describe(Reading& reading) {
  if (!reading.ok) return;
  reading.styled = reading.root.toStyledString();
  Offsets(reading.root, reading.offsets);
}

const char* const k_documents[] = {
    R"({"a": 0.5, "b": [-1.5e3, 2.5E-2, 7, -0.0], "c": {"d": 1e300, "e": 123456789.125}})",
    // Numbers inside strings and comments are not numbers; keys stay keys.
    "// 1.5 is not read\n{\"x.5\": \"2.5\", /* 3.5 */ \"y\": 4.75 // 5.5\n, \"z\": [0.1,0.2,0.3]}",
    // A line of many fractional numbers before a value on the next line:
    // the places jsoncpp gives are those of the text itself.
    "[1.25, 2.25, 3.25, 4.25, 5.25, 6.25, 7.25, 8.25, 9.25, 10.25, 11.25, 12.25,\n\"last\", 13.5]",
    "3.75",
    "-2.5e-7 and text that is never read 1.5",
    "[1e-400, -1e-400, 1e-310, 1.7e308]",
    "[0.5, 1e400]",
    "{\"a\": [1.5, {\"b\": 2.5, \"b\": 3}], \"a2\": 0.5,}",
    // What jsoncpp refuses, and where it says so.
    "[1.5 2.5]",
    "{\"a\": 1.5,\n \"b\": 1e}",
    "[0.5, 1.5.5]",
    "{\"a\": 1.5, \"b\" 2}",
    "[1.5, 2.5",
    "\r\n[1.5,\r\n 2.5e+]",
};

TEST(ClassicJson, ReadsAsJsoncppReadsUnderTheCLocaleWhateverTheGlobalLocale) {
  std::vector<Reading> classic, ours;
  for (const char* text : k_documents) {
    classic.push_back(WithJsoncpp(text));
    ours.push_back(WithClassicJson(text));
    Describe(classic.back());
    Describe(ours.back());
  }
  std::vector<Reading> german;
  bool inEffect = false;
  {
    GermanLocale locale;
    inEffect = locale.InEffect();
    for (const char* text : k_documents) german.push_back(WithClassicJson(text));
  }
  ASSERT_TRUE(inEffect) << "the decimal-comma locale is not in effect";
  for (Reading& reading : german) Describe(reading);

  for (std::size_t i = 0; i < std::size(k_documents); ++i) {
    SCOPED_TRACE(k_documents[i]);
    for (const Reading* reading : {&ours[i], &german[i]}) {
      EXPECT_EQ(reading->ok, classic[i].ok);
      EXPECT_EQ(reading->errors, classic[i].errors);
      // A refused document's partial tree is nothing to rely on.
      if (classic[i].ok) {
        EXPECT_TRUE(reading->root == classic[i].root) << reading->styled << "\nvs\n" << classic[i].styled;
      }
      EXPECT_EQ(reading->styled, classic[i].styled);
      EXPECT_EQ(reading->offsets, classic[i].offsets);
    }
  }
  // Spot checks against the numbers themselves.
  EXPECT_EQ(german[0].root["a"].asDouble(), 0.5);
  EXPECT_EQ(german[0].root["b"][0].asDouble(), -1500.0);
  EXPECT_EQ(german[0].root["b"][1].asDouble(), 0.025);
  EXPECT_EQ(german[0].root["c"]["e"].asDouble(), 123456789.125);
  EXPECT_TRUE(std::signbit(german[0].root["b"][3].asDouble()));
  EXPECT_EQ(german[5].root[2].asDouble(), 1e-310);
  EXPECT_TRUE(std::signbit(german[5].root[1].asDouble()));
  EXPECT_EQ(german[1].root["x.5"].asString(), "2.5");
  EXPECT_EQ(german[1].root["y"].asDouble(), 4.75);
  EXPECT_EQ(german[2].root[13].asDouble(), 13.5);
  EXPECT_FALSE(german[9].ok);
  EXPECT_NE(german[9].errors.find("'1e' is not a number."), std::string::npos) << german[9].errors;
}

TEST(ClassicJson, LibraryFilesParseUnderADecimalCommaLocale) {
  const std::string text = R"({"version": 2, "scale": [0.25, 1.5e1], "note": "1,5"})";
  Json::Value root;
  std::string error;
  bool parsed = false;
  bool inEffect = false;
  {
    GermanLocale locale;
    inEffect = locale.InEffect();
    parsed = LibraryJson::Parse(text, root, error);
  }
  ASSERT_TRUE(inEffect);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(root["version"].asInt(), 2);
  EXPECT_EQ(root["scale"][0].asDouble(), 0.25);
  EXPECT_EQ(root["scale"][1].asDouble(), 15.0);
  EXPECT_EQ(root["note"].asString(), "1,5");
}

TEST(ClassicJson, ConfigXmlReadsAndWritesADecimalPointUnderADecimalCommaLocale) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<config>\n"
      "\t<float name=\"gain\" value=\"0.25\" />\n"
      "\t<vec3 name=\"offset\" value=\"1.5 -2.5 1e-1\" />\n"
      "</config>\n";
  std::string saved;
  float gain = 0.0f;
  glm::vec3 offset(0.0f);
  bool inEffect = false;
  {
    GermanLocale locale;
    inEffect = locale.InEffect();
    VariableConfigurations store;
    store.Load(VF::FileHandle(new VF::MemoryFile(text.data(), text.size()), "config.xml"));
    gain = store.GetFloat("gain");
    offset = store.GetVec3("offset");
    store.SetFloat("gain", 0.75f);
    VF::FileHandle memory(new VF::MemoryFileAppenable(), "config.xml");
    store.Save(memory);
    saved.assign(memory.GetPointerConst(), memory.GetSize());
  }
  ASSERT_TRUE(inEffect);
  EXPECT_EQ(gain, 0.25f);
  EXPECT_EQ(offset, glm::vec3(1.5f, -2.5f, 0.1f));
  EXPECT_NE(saved.find("<float name=\"gain\" value=\"0.750000\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<vec3 name=\"offset\" value=\"1.500000 -2.500000 0.100000\" />"), std::string::npos) << saved;
}

}  // namespace
