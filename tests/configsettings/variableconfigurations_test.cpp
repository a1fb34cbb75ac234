// The settings store: its XML form, its order, the values it reads, and what
// it does with damaged documents and unreadable values.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cfloat>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "configsandbox.h"
#include "configsettings/variableconfigurations.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

using ConfigTest::Document;

namespace {

// The size is passed along, so a text may contain zero bytes. The path is the name that the
// store's damage report quotes.
VF::FileHandle TextStream(const std::string& text, const char* path = "fixture.xml") {
  return VF::FileHandle(new VF::MemoryFile(text.data(), text.size()), path);
}

void LoadText(VariableConfigurations& store, const std::string& text) { store.Load(TextStream(text)); }

// Takes the length from the stream rather than relying on a terminating zero.
std::string SavedText(VariableConfigurations& store) {
  VF::FileHandle memory(new VF::MemoryFileAppenable(), "saved.xml");
  store.Save(memory);
  return std::string(memory.GetPointerConst(), memory.GetSize());
}

using Variable = std::tuple<std::string, std::string, std::string>;  // type, name, value

// Reads a saved text with pugixml instead of the store, so a mistake shared by Load and Save
// cannot hide itself. The list keeps document order, which means comparing two lists also compares
// the order of saving. A text that does not parse fails the test, but the function still returns
// what it found.
std::vector<Variable> Variables(const std::string& text) {
  pugi::xml_document document;
  EXPECT_TRUE(document.load_buffer(text.data(), text.size())) << text;
  std::vector<Variable> variables;
  for (pugi::xml_node element : document.child("config").children()) {
    variables.emplace_back(element.name(), element.attribute("name").value(), element.attribute("value").value());
  }
  return variables;
}

// Runs the oracle on a saved text against the documents it came from.
std::string CheckSaved(const std::string& saved, const std::vector<std::string>& sources) {
  TestSupport::TempDir folder;
  TestSupport::WriteFileBytes(folder / "saved.xml", saved);
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Each source gets a numbered file of its own, because the script takes the expected documents
    // as separate paths.
    paths.push_back(folder / ("source" + std::to_string(i) + ".xml"));
    TestSupport::WriteFileBytes(paths.back(), sources[i]);
  }
  return ConfigTest::CheckConfig(folder / "saved.xml", paths);
}

}  // namespace

// An empty store must still give a complete document, with a self-closing config element. The
// filled one compares whole bytes, which fixes tabs, spacing, line ends and six decimals.
TEST(VariableConfigurations, WritesTheDocumentForm) {
  VariableConfigurations store;
  EXPECT_EQ(SavedText(store), "<?xml version=\"1.0\"?>\n<config />\n");

  // The elements come in the reverse of the order in which they must be saved. The flag is given
  // as "1" and has to come back as "True".
  LoadText(store, Document({
                      "<string name=\"path\" value=\"a &amp; &quot;b&quot; &lt;c&gt;\" />",
                      "<quat name=\"pose\" value=\"1 0 0 0\" />",
                      "<vec2 name=\"offset\" value=\"1 2\" />",
                      "<float name=\"gain\" value=\"0.5\" />",
                      "<bool name=\"flag\" value=\"1\" />",
                  }));
  // Of the escaped characters in the path, ">" is written plainly, although it was read from
  // "&gt;"; XML allows that inside an attribute.
  EXPECT_EQ(SavedText(store),
            "<?xml version=\"1.0\"?>\n"
            "<config>\n"
            "\t<bool name=\"flag\" value=\"True\" />\n"
            "\t<float name=\"gain\" value=\"0.500000\" />\n"
            "\t<vec2 name=\"offset\" value=\"1.000000 2.000000\" />\n"
            "\t<quat name=\"pose\" value=\"1.000000 0.000000 0.000000 0.000000\" />\n"
            "\t<string name=\"path\" value=\"a &amp; &quot;b&quot; &lt;c>\" />\n"
            "</config>\n");
}

TEST(VariableConfigurations, SavesByTypeThenByUnsignedKey) {
  // Alphabetical and reversed type order, many names so that keys on both
  // sides of 2^31 occur within a type.
  std::vector<std::string> elements;
  // types and values are paired by index, so an entry added to one needs its partner at the same
  // place in the other. Ten types with sixteen letters give 160 variables.
  const char* const types[] = {"string", "mat4", "mat3", "quat", "vec4", "vec3", "vec2", "float", "int", "bool"};
  const char* const values[] = {"text", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "1 2 3 4 5 6 7 8 9",
                                "1 0 0 0", "1 2 3 4", "1 2 3", "1 2", "0.25", "-3", "True"};
  bool highKey = false;
  bool lowKey = false;
  for (int t = 0; t < 10; ++t) {
    for (char letter = 'a'; letter <= 'p'; ++letter) {
      const std::string name = std::string(types[t]) + "_" + letter;
      elements.push_back(std::string("<") + types[t] + " name=\"" + name + "\" value=\"" + values[t] + "\" />");
      (VariableConfigurations::Key(name.c_str()) >= 0x80000000u ? highKey : lowKey) = true;
    }
  }
  // Without keys in both halves, signed and unsigned order would look alike and the test would
  // prove nothing, so it stops here.
  ASSERT_TRUE(highKey && lowKey);
  const std::string source = Document(elements);
  VariableConfigurations store;
  LoadText(store, source);
  EXPECT_EQ(CheckSaved(SavedText(store), {source}), "");
}

// The type is part of a variable's identity: loading the bool must not replace the int of the same
// name. The source lists the int first, yet the bool is saved first.
TEST(VariableConfigurations, OneNameUnderTwoTypesIsTwoVariables) {
  VariableConfigurations store;
  const std::string source =
      Document({"<int name=\"a\" value=\"7\" />", "<bool name=\"a\" value=\"True\" />"});
  LoadText(store, source);
  EXPECT_EQ(store.GetInt("a"), 7);
  EXPECT_TRUE(store.GetBool("a"));
  const std::string saved = SavedText(store);
  EXPECT_EQ(Variables(saved), (std::vector<Variable>{{"bool", "a", "True"}, {"int", "a", "7"}}));
  EXPECT_EQ(CheckSaved(saved, {source}), "");
}

// These four types are checked through their text alone. The numbers press on float and on the six
// decimals: 16777217 is 2^24 + 1, which a 32-bit float cannot hold, and -0.0000004 rounds to zero
// when written.
TEST(VariableConfigurations, LoadAndSaveOnlyTypesRoundTripExactly) {
  const std::string source = Document({
      "<vec4 name=\"tint\" value=\"0.1 -2.5 1e3 123456.789\" />",
      "<quat name=\"turn\" value=\"0.7071068 0 0.7071068 -0.0000004\" />",
      "<mat3 name=\"basis\" value=\"1 2 3 -4 -5 -6 0.333333 16777217 3.4e38\" />",
      "<mat4 name=\"pose\" value=\"1 0 0 0 0 0.5 0.8660254 0 0 -0.8660254 0.5 0 10.25 -20.125 1e-3 1\" />",
  });
  VariableConfigurations first;
  LoadText(first, source);
  const std::string saved = SavedText(first);
  EXPECT_EQ(CheckSaved(saved, {source}), "");
  EXPECT_EQ(Variables(saved).size(), 4u);

  VariableConfigurations second;
  LoadText(second, saved);
  // The first save may round, but a second pass must change nothing; otherwise settings would
  // drift with every load and save.
  EXPECT_EQ(SavedText(second), saved);
}

// XML parsers turn a literal tab or line break in an attribute into a space, so these bytes
// survive only if they are written as character references. The last two bytes are one UTF-8
// character.
TEST(VariableConfigurations, StringsKeepEveryByte) {
  const std::string value = "a & b \"quoted\" <tag> 'single'\n\tindented line\r\nend \xc3\xa9";
  VariableConfigurations store;
  store.SetString("text", value);
  const std::string saved = SavedText(store);
  VariableConfigurations reloaded;
  LoadText(reloaded, saved);
  EXPECT_EQ(reloaded.GetString("text"), value);
  TestSupport::TempDir folder;
  TestSupport::WriteFileBytes(folder / "saved.xml", saved);
  // Reading the text back with the store's own loader does not prove that it is well-formed, so a
  // separate parser checks it too.
  EXPECT_EQ(ConfigTest::Xmllint(folder / "saved.xml"), "");
}

// No document is loaded, so the names in the saved text can come only from the setters.
TEST(VariableConfigurations, AVariableSetBeforeAnyFileIsSavedWithItsName) {
  VariableConfigurations store;
  store.SetInt("maxLevel", 4);
  store.SetVec3("lastDronePosition", glm::vec3(1.0f, -2.0f, 0.5f));
  EXPECT_EQ(Variables(SavedText(store)),
            (std::vector<Variable>{{"int", "maxLevel", "4"}, {"vec3", "lastDronePosition", "1.000000 -2.000000 0.500000"}}));
}

// Element names are case-sensitive, so "Bool" is as unknown as "double", and both are passed over
// without a log line. An unknown attribute does no harm, and an element nested inside a variable
// is not read as one.
TEST(VariableConfigurations, IgnoresElementsThatNameNoType) {
  VariableConfigurations store;
  TestSupport::LogCapture log;
  LoadText(store, Document({
                      "<Bool name=\"x\" value=\"True\" />",
                      "<double name=\"y\" value=\"1\" />",
                      "<int name=\"z\" value=\"3\" unit=\"mm\"><int name=\"inner\" value=\"9\" /></int>",
                      "<!-- a comment -->",
                  }));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Variables(SavedText(store)), (std::vector<Variable>{{"int", "z", "3"}}));
}

TEST(VariableConfigurations, DocumentsWithoutConfigLeaveTheStoreAlone) {
  const std::string held = Document({"<int name=\"a\" value=\"1\" />"});
  struct Case {
    const char* label;
    std::string text;
    bool reported;  // a damaged document is reported, a well-formed one of another kind is not
  };
  // The other root carries a = 5, which would show if its children were read. The binary text
  // needs an explicit length because it starts with a zero byte; ten bytes end it just before the
  // closing ">".
  const Case cases[] = {
      {"not XML", "this is not XML at all", true},
      {"empty", "", true},
      {"other root", "<?xml version=\"1.0\"?>\n<settings><int name=\"a\" value=\"5\" /></settings>\n", false},
      {"binary", std::string("\x00\xff\xfe<config>", 10), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VariableConfigurations store;
    LoadText(store, held);
    TestSupport::LogCapture log;
    store.Load(TextStream(c.text, "broken.xml"));
    EXPECT_EQ(Variables(SavedText(store)), (std::vector<Variable>{{"int", "a", "1"}}));
    // Compares in both directions: a damaged text must be reported, and a well-formed one must not
    // be.
    EXPECT_EQ(log.Has("The configuration file \"broken.xml\" is damaged"), c.reported) << log.Text();
  }
  VariableConfigurations store;
  // An empty handle has to be accepted as well and adds nothing.
  store.Load(VF::FileHandle());
  EXPECT_EQ(Variables(SavedText(store)).size(), 0u);
}

// Tries every length of a saved document, from no bytes to all of them, as an interrupted write
// could leave it. Each cut must yield a prefix of the full list, and a longer cut may not yield
// fewer variables.
TEST(VariableConfigurations, ADocumentCutAnywhereLoadsOnlyWholeVariables) {
  VariableConfigurations original;
  original.SetInt("alpha", 12345);
  original.SetString("beta", "x \"y\" & z");
  original.SetVec3("gamma", glm::vec3(1.25f, -2.5f, 1000.0f));
  original.SetBool("delta", true);
  original.SetFloat("epsilon", 0.125f);
  const std::string full = SavedText(original);
  // This list is in saving order, not in the order of the calls above, so a cut document can be
  // compared with its beginning.
  const std::vector<Variable> all = Variables(full);
  ASSERT_EQ(all.size(), 5u);

  std::size_t previousCount = 0;
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    VariableConfigurations store;
    TestSupport::LogCapture log;
    LoadText(store, full.substr(0, cut));
    const std::vector<Variable> loaded = Variables(SavedText(store));
    // What is loaded is the document's beginning, each value whole.
    ASSERT_LE(loaded.size(), all.size());
    // std::equal walks as far as loaded reaches, so the size assertion before it keeps the walk
    // inside all.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), all.begin()));
    EXPECT_GE(loaded.size(), previousCount);
    previousCount = loaded.size();
    // A bool cut to something like "Tr" would cause this message if it were taken as a value.
    EXPECT_FALSE(log.Has("Wrong string value")) << log.Text();
  }
  // The last pass loads the uncut text, so all five variables must have arrived by then.
  EXPECT_EQ(previousCount, all.size());
}

// Each case loads a good document and then one bad element over it. The saved text must stay the
// same to the byte, and the log must name the type, the variable and the text refused.
TEST(VariableConfigurations, AnUnreadableValueKeepsTheValueHeld) {
  const std::string held = Document({
      "<int name=\"count\" value=\"5\" />",
      "<float name=\"gain\" value=\"0.75\" />",
      "<vec3 name=\"where\" value=\"1 2 3\" />",
      "<quat name=\"turn\" value=\"1 0 0 0\" />",
      "<mat4 name=\"pose\" value=\"1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\" />",
  });
  struct Case {
    const char* type;
    const char* name;
    const char* text;
  };
  // The cases cover trailing characters, empty text, too few numbers, comma separators and numbers
  // out of range: 99999999999 exceeds a 32-bit int, 1e39 exceeds float and 1e400 even double.
  // "fresh" is not held beforehand, so a bad value must not create a variable either.
  const Case cases[] = {
      {"int", "count", "abc"},
      {"int", "count", "12abc"},
      {"int", "count", ""},
      {"int", "count", "99999999999"},
      {"int", "count", "3.5"},
      {"float", "gain", "loud"},
      {"float", "gain", "1e39"},
      {"float", "gain", "0.5.5"},
      {"float", "gain", "1,5"},
      {"vec3", "where", "1 2"},
      {"vec3", "where", "1,2,3"},
      {"vec3", "where", "1 2 x"},
      {"quat", "turn", "1 0 0"},
      {"mat4", "pose", "1 0 0 0 0 1 0 0 0 0 1 0 4 5 6"},
      {"mat4", "pose", "1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1e400"},
      {"int", "fresh", "nine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name + " = \"" + c.text + "\"");
    VariableConfigurations store;
    LoadText(store, held);
    const std::string before = SavedText(store);
    TestSupport::LogCapture log;
    LoadText(store, Document({std::string("<") + c.type + " name=\"" + c.name + "\" value=\"" + c.text + "\" />"}));
    EXPECT_EQ(SavedText(store), before);
    EXPECT_TRUE(log.Has(std::string("The ") + c.type + " variable \"" + c.name + "\" has the value \"" + c.text +
                        "\", which is not a " + c.type + "; the value held is kept"))
        << log.Text();
  }

  // Readable texts that are not in the written form are taken.
  VariableConfigurations store;
  // Surrounding blanks, exponents and mixed white space are accepted. Surplus numbers are ignored,
  // so "1 2 3 4" gives the vec3 (1, 2, 3), while too few are refused above.
  LoadText(store, Document({"<int name=\"count\" value=\" -12 \" />", "<float name=\"gain\" value=\"2.5e-1\" />",
                            "<float name=\"largest\" value=\"3.4028235e38\" />",
                            "<vec3 name=\"where\" value=\" 1\t2\n3 4 \" />"}));
  EXPECT_EQ(store.GetInt("count"), -12);
  EXPECT_EQ(store.GetFloat("gain"), 0.25f);
  // The text lies slightly above the exact value of FLT_MAX and rounds down to it. A range check
  // made in double before rounding would refuse it.
  EXPECT_EQ(store.GetFloat("largest"), FLT_MAX);
  EXPECT_EQ(store.GetVec3("where"), glm::vec3(1.0f, 2.0f, 3.0f));
}

// Bools differ from the other types: an unreadable text does not keep the value held but replaces
// it with false. The flag starts as true so that the two outcomes can be told apart.
TEST(VariableConfigurations, ABoolTextOutsideTheFourIsReportedAndReadAsFalse) {
  VariableConfigurations store;
  store.SetBool("flag", true);
  TestSupport::LogCapture log;
  LoadText(store, Document({"<bool name=\"flag\" value=\"yes\" />"}));
  EXPECT_FALSE(store.GetBool("flag"));
  EXPECT_TRUE(log.Has("Wrong string value for Bool variable. Got yes")) << log.Text();
}

// A missing name and an empty one are treated alike, which gives the count of two. The third
// element shows that loading goes on after a skip.
TEST(VariableConfigurations, AVariableWithoutANameIsSkipped) {
  VariableConfigurations store;
  TestSupport::LogCapture log;
  LoadText(store, Document({"<int value=\"3\" />", "<string name=\"\" value=\"x\" />", "<int name=\"n\" value=\"4\" />"}));
  EXPECT_EQ(Variables(SavedText(store)), (std::vector<Variable>{{"int", "n", "4"}}));
  EXPECT_EQ(log.Count("variable without a name is skipped"), 2u) << log.Text();
}

// The level starts at 1 and the defaults offer 3 and then 8, so a result of 3 proves that the
// first match was taken. The gain keeps 2 although the defaults hold 0.5, and the flag is not
// added, which leaves two variables.
TEST(VariableConfigurations, ResetVariableTakesTheFirstElementOfThatName) {
  const std::string defaults = Document({
      "<float name=\"gain\" value=\"0.5\" />",
      "<int name=\"level\" value=\"3\" />",
      "<int name=\"level\" value=\"8\" />",
      "<bool name=\"flag\" value=\"True\" />",
  });
  VariableConfigurations store;
  store.SetInt("level", 1);
  store.SetFloat("gain", 2.0f);
  store.ResetVariable(TextStream(defaults), "level");
  EXPECT_EQ(store.GetInt("level"), 3);
  EXPECT_EQ(store.GetFloat("gain"), 2.0f);
  EXPECT_EQ(Variables(SavedText(store)).size(), 2u);

  // A name the defaults lack, a damaged document and an empty handle must each leave the store as
  // it was, not remove or zero the variable.
  const std::string before = SavedText(store);
  store.ResetVariable(TextStream(defaults), "absent");
  store.ResetVariable(TextStream("not xml"), "gain");
  store.ResetVariable(VF::FileHandle(), "gain");
  EXPECT_EQ(SavedText(store), before);
}
