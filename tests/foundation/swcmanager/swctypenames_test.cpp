// The skeleton's type names read from "swcTypes".
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swctypenames.h"
#include "support/testfiles.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;
using Names = std::map<std::int32_t, std::string>;
using Numbers = std::map<std::string, std::int32_t>;

// The same text is searched for in the default configuration and in its generator further down, so
// a change here has to be made in both of those too.
const char* const k_shipped = "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite";

TEST(SWCTypeNames, TablesOfValues) {
  struct Case {
    const char* value;
    Entries entries;
    Names names;
    Numbers numbers;
  };
  // Entries keep order, duplicates and the raw text of the number; the two maps keep the last
  // entry for a repeated key. "3:First;3:Second" names 3 "Second", yet both names lead to 3, and
  // "1:Same;2:Same" leads from "Same" to 2. Numbers may have leading spaces or trailing text ("6x"
  // is 6), a third field is dropped, and an entry without a colon has an empty name.
  const std::vector<Case> cases = {
      {k_shipped,
       {{"0", "Undefined"}, {"1", "Soma"}, {"2", "Axon"}, {"3", "Basal Dendrite"}, {"4", "Apical Dendrite"}},
       {{0, "Undefined"}, {1, "Soma"}, {2, "Axon"}, {3, "Basal Dendrite"}, {4, "Apical Dendrite"}},
       {{"Undefined", 0}, {"Soma", 1}, {"Axon", 2}, {"Basal Dendrite", 3}, {"Apical Dendrite", 4}}},
      {"3:First;3:Second", {{"3", "First"}, {"3", "Second"}}, {{3, "Second"}}, {{"First", 3}, {"Second", 3}}},
      {"1:Same;2:Same", {{"1", "Same"}, {"2", "Same"}}, {{1, "Same"}, {2, "Same"}}, {{"Same", 2}}},
      {" 7:Seven; -2:Minus;+5:Plus;6x:Six;8:Eight:extra",
       {{" 7", "Seven"}, {" -2", "Minus"}, {"+5", "Plus"}, {"6x", "Six"}, {"8", "Eight"}},
       {{7, "Seven"}, {-2, "Minus"}, {5, "Plus"}, {6, "Six"}, {8, "Eight"}},
       {{"Seven", 7}, {"Minus", -2}, {"Plus", 5}, {"Six", 6}, {"Eight", 8}}},
      {"9", {{"9", ""}}, {{9, ""}}, {{"", 9}}},
      {"-2147483648:Low;2147483647:High", {{"-2147483648", "Low"}, {"2147483647", "High"}},
       {{-2147483648, "Low"}, {2147483647, "High"}}, {{"Low", -2147483648}, {"High", 2147483647}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SWCTypeNames::EntriesOf(c.value), c.entries);
    EXPECT_EQ(SWCTypeNames::NamesByNumberOf(c.value), c.names);
    EXPECT_EQ(SWCTypeNames::NumbersByNameOf(c.value), c.numbers);
  }
}

// Splitting accepts any of these values; the number is first required when a table is built.
TEST(SWCTypeNames, MalformedValuesFailTheTablesWithTheEntryNamed) {
  struct Case {
    const char* value;
    bool outOfRange;
    const char* message;
    Entries entries;
  };
  // Positions in the messages count from 1, and the first bad entry is the one reported: ";;"
  // splits into three empty entries and names entry 1. A closing semicolon makes one more empty
  // entry, so "1:Soma;" fails at entry 2. 2147483648 is one above the 32-bit maximum.
  const std::vector<Case> cases = {
      {"1:Soma;", false, "swcTypes entry 2 ('') has no number", {{"1", "Soma"}, {"", ""}}},
      {"", false, "swcTypes entry 1 ('') has no number", {{"", ""}}},
      {";;", false, "swcTypes entry 1 ('') has no number", {{"", ""}, {"", ""}, {"", ""}}},
      {"a:b", false, "swcTypes entry 1 ('a') has no number", {{"a", "b"}}},
      {":name", false, "swcTypes entry 1 ('') has no number", {{"", "name"}}},
      {"1:x;- 3:y", false, "swcTypes entry 2 ('- 3') has no number", {{"1", "x"}, {"- 3", "y"}}},
      {"99999999999:x", true, "swcTypes entry 1 ('99999999999') has a number outside the 32-bit range",
       {{"99999999999", "x"}}},
      {"1:a;2147483648:x", true, "swcTypes entry 2 ('2147483648') has a number outside the 32-bit range",
       {{"1", "a"}, {"2147483648", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SWCTypeNames::EntriesOf(c.value), c.entries);
    // Each table has its own try block, so a throw from the first does not keep the second from
    // being checked.
    for (int table = 0; table < 2; ++table) {
      try {
        if (table == 0)
          SWCTypeNames::NamesByNumberOf(c.value);
        else
          SWCTypeNames::NumbersByNameOf(c.value);
        ADD_FAILURE() << "no error";
      } catch (const std::out_of_range& error) {
        // The two exception types do not derive from each other, so whichever handler runs tells
        // the kind of error, and the flag checks it.
        EXPECT_TRUE(c.outOfRange);
        EXPECT_EQ(std::string(error.what()), c.message);
      } catch (const std::invalid_argument& error) {
        EXPECT_FALSE(c.outOfRange);
        EXPECT_EQ(std::string(error.what()), c.message);
      }
    }
  }
}

TEST(SWCTypeNames, TheVariableIsReadEveryTimeAndShipsItsDefault) {
  // The variable is shared by the whole process, so its value is kept here and put back at the end
  // for the tests that follow.
  const std::string saved = ConfigManager::GetStringVariable("swcTypes");
  // The shipped default, and the generator of the defaults, hold the text.
  const std::string root = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../../../";
  const std::string defaults = TestSupport::ReadFileBytes(root + "resources/DefaultVarConfig.xml");
  // The search is for the literal line, so attribute order, quotes and spacing count as well as
  // the value.
  EXPECT_NE(defaults.find(std::string("<string name=\"swcTypes\" value=\"") + k_shipped + "\" />"),
            std::string::npos);
  const std::string generator = TestSupport::ReadFileBytes(root + "tools/configdefaults/generate_defaults.py");
  EXPECT_NE(generator.find(std::string("(\"swcTypes\", \"string\", \"") + k_shipped + "\")"), std::string::npos);
  ConfigManager::m_variables.SetString("swcTypes", k_shipped);
  EXPECT_EQ(SWCTypeNames::NamesByNumber().at(3), "Basal Dendrite");
  // No reload happens between setting and reading, so a table cached from the shipped text would
  // show up here. Comparing whole maps also proves that none of the five earlier entries remain.
  ConfigManager::m_variables.SetString("swcTypes", "3:Dendrite");
  EXPECT_EQ(SWCTypeNames::Entries(), (Entries{{"3", "Dendrite"}}));
  EXPECT_EQ(SWCTypeNames::NamesByNumber(), (Names{{3, "Dendrite"}}));
  EXPECT_EQ(SWCTypeNames::NumbersByName(), (Numbers{{"Dendrite", 3}}));
  ConfigManager::m_variables.SetString("swcTypes", "1:Soma;");
  // The closing semicolon yields a second, empty entry, which the list shows and the table
  // rejects.
  EXPECT_EQ(SWCTypeNames::Entries().size(), 2u);
  EXPECT_THROW(SWCTypeNames::NamesByNumber(), std::invalid_argument);
  ConfigManager::m_variables.SetString("swcTypes", saved);
}

}  // namespace
