// The cut-plane colours without GL, against scripts/colours_oracle.py
// (LevelDB's Python binding and struct, with the ten default colours
// written out there): a new manager's list and flags, deleting planes
// against the oracle's list model, colours outside the list, the record a
// project without a manager saves, stored lists of every length, and
// damaged, lying and odd records (the record cut at every byte) against
// the oracle's model of the load.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "colourstest.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/damagedstores.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/sessioncore.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace {

using TestSupport::CountIn;
using TestSupport::LogCapture;

using namespace ColoursTesting;

const char* const k_key = "default::cutPlanesColorList";
const glm::vec4 k_black(0.0f, 0.0f, 0.0f, 255.0f);

// A metadata database of its own, opened by the engine; the oracle gets it
// while it is closed.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

class CutPlaneColoursTest : public ::testing::Test {
 protected:
  TestSupport::SessionCore m_core;
};

// ---------------------------------------------------------------------------
// The list and the flags

// A new manager holds the ten default colours in order: plane 0 (255, 51,
// 51), plane 9 (127, 0, 255), all opaque; both refresh flags are raised
// and the Core is the one given.
TEST_F(CutPlaneColoursTest, ANewManagerHoldsTheTenDefaultColoursAndBothRefreshFlags) {
  const std::string defaults = Oracle("defaults");
  ASSERT_EQ(TestSupport::NonEmptyLines(defaults).size(), 10u) << defaults;
  CutPlaneManager manager(&m_core);
  EXPECT_EQ(ColourLines(manager.GetColors()), defaults);
  EXPECT_EQ(manager.GetColor(0), glm::vec4(255.0f, 51.0f, 51.0f, 255.0f));
  EXPECT_EQ(manager.GetColor(9), glm::vec4(127.0f, 0.0f, 255.0f, 255.0f));
  EXPECT_EQ(manager.GetRefreshFlags(), std::make_pair(true, true));
  EXPECT_EQ(manager.GetCore(), &m_core);
}

// The flags are stored as given, each pair whatever the one before it, and
// leave the colours alone.
TEST_F(CutPlaneColoursTest, TheRefreshFlagsAreStoredAsGiven) {
  CutPlaneManager manager(&m_core);
  const std::vector<glm::vec4> colours = manager.GetColors();
  for (const auto& flags : std::vector<std::pair<bool, bool>>{
           {false, true}, {true, false}, {false, false}, {true, true}, {false, false}, {false, true}}) {
    SCOPED_TRACE(std::to_string(flags.first) + "," + std::to_string(flags.second));
    manager.SetRefreshFlags(flags);
    EXPECT_EQ(manager.GetRefreshFlags(), flags);
    EXPECT_EQ(manager.GetColors(), colours);
  }
}

// Deleting plane 2 of five: planes 0 and 1 keep colours 0 and 1, the former
// planes 3 and 4 (now 2 and 3) keep the former colours 3 and 4, and the
// former colour 2 is at index 9. An index outside 0 to 9 is refused with
// one warning naming it and changes nothing.
TEST_F(CutPlaneColoursTest, DeletingPlaneTwoOfFiveKeepsTheSurvivorsColoursAndPutsColourTwoLast) {
  CutPlaneManager manager(&m_core);
  const std::vector<glm::vec4> before = manager.GetColors();
  manager.MoveColorToEnd(2);
  ASSERT_EQ(manager.GetColors().size(), 10u);
  EXPECT_EQ(manager.GetColor(0), before[0]);
  EXPECT_EQ(manager.GetColor(1), before[1]);
  EXPECT_EQ(manager.GetColor(2), before[3]);
  EXPECT_EQ(manager.GetColor(3), before[4]);
  EXPECT_EQ(manager.GetColor(9), before[2]);
  EXPECT_EQ(ColourLines(manager.GetColors()), MovedLines({2}));

  const std::vector<glm::vec4> moved = manager.GetColors();
  for (const int index : {10, 11, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    LogCapture log;
    manager.MoveColorToEnd(index);
    EXPECT_EQ(manager.GetColors(), moved);
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(CountIn(log.Text(), "\n"), 1u) << log.Text();
    EXPECT_NE(log.Text().find("colour " + std::to_string(index) + " cannot be moved"), std::string::npos) << log.Text();
  }
}

// Deletions in any order, with indexes outside the list among them, keep
// the ten colours as the oracle's list model has them.
TEST_F(CutPlaneColoursTest, DeletionsInAnyOrderFollowTheListModel) {
  std::mt19937 random(130);
  std::uniform_int_distribution<int> index(-2, 12);
  for (int sequence = 0; sequence < 3; ++sequence) {
    SCOPED_TRACE(sequence);
    CutPlaneManager manager(&m_core);
    std::vector<int> indexes;
    for (int i = 0; i < 60; ++i) {
      indexes.push_back(index(random));
      manager.MoveColorToEnd(indexes.back());
      ASSERT_EQ(manager.GetColors().size(), 10u);
    }
    EXPECT_EQ(ColourLines(manager.GetColors()), MovedLines(indexes));
  }
}

// Outside the list a colour is opaque black: below 0, at 10 and beyond.
TEST_F(CutPlaneColoursTest, AColourOutsideTheListIsOpaqueBlack) {
  const CutPlaneManager manager(&m_core);
  for (const int index : {-1, 10, 11, INT_MAX, INT_MIN}) EXPECT_EQ(manager.GetColor(index), k_black) << index;
}

// ---------------------------------------------------------------------------
// Saving and reading back

// A project without a Core has no colour manager: its save stores the ten
// defaults under the current experiment, as Python reads them, and a new
// manager reads them back without a line. In another experiment a new
// manager finds no record and keeps the defaults, and that experiment's
// save leaves the first one's record as it was.
TEST_F(CutPlaneColoursTest, AProjectWithoutAManagerSavesTheDefaultsPerExperiment) {
  TestSupport::TempDir folder;
  ProjectIO::Project file = VoxelProjectTesting::FramesProject(folder.Path(), 1);
  ProjectIO::DBAccessor database = file.GetDBAccessor();
  database.AddDirectory("second");
  TestSupport::OracleStore store(Script(), std::filesystem::path(database.GetPath()), database);
  const std::string defaults = Oracle("defaults");
  {
    VoxelProject project;
    ASSERT_EQ(project.GetCutPlaneManager(), nullptr);
    VoxelProjectTestAccess(project).SetProjectFile(file);
    project.SaveCutPlanesColorList();
    EXPECT_EQ(store.State(), StateLine(defaults));
    std::string bytes;
    ASSERT_TRUE(database.GetRaw(k_key, bytes));
    EXPECT_EQ(bytes.size(), 4u + 10u * 16u);
    CutPlaneManager reader(&m_core);
    LogCapture log;
    reader.InjectDB(database);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(ColourLines(reader.GetColors()), defaults);

    database.SetExperiment("second");
    ASSERT_EQ(database.GetExperimentName(), "second");
    CutPlaneManager other(&m_core);
    other.MoveColorToEnd(4);
    other.InjectDB(database);
    EXPECT_EQ(ColourLines(other.GetColors()), MovedLines({4}));
    project.SaveCutPlanesColorList();
    EXPECT_EQ(store.State("second"), StateLine(defaults));
    EXPECT_EQ(store.State("default"), StateLine(defaults));
  }
  file.Close();
}

// A list stored over a changed one replaces it, a short one completed with
// the defaults (not with what the manager held); no record, an empty list
// and a damaged record leave the list as it is.
TEST_F(CutPlaneColoursTest, AStoredListReplacesTheHeldOneAndNothingUsableLeavesItAsItIs) {
  Store store;
  store.Db().AddDirectory("short");
  store.Db().AddDirectory("empty");
  store.Db().AddDirectory("cut");
  store.Db().AddDirectory("none");
  store.Write(
      "colours short 1,2,3,4 5,6,7,8\n"
      "colours empty\n"
      "colours cut cut=1 1,2,3,4\n");
  const std::string moved = MovedLines({0, 1});
  for (const char* experiment : {"none", "empty", "cut", "short"}) {
    SCOPED_TRACE(experiment);
    store.Db().SetExperiment(experiment);
    CutPlaneManager manager(&m_core);
    manager.MoveColorToEnd(0);
    manager.MoveColorToEnd(1);
    LogCapture log;
    manager.InjectDB(store.Db());
    if (std::string(experiment) != "short") {
      EXPECT_EQ(ColourLines(manager.GetColors()), moved);
      EXPECT_EQ(CountIn(log.Text(), "\n"), std::string(experiment) == "cut" ? 1u : 0u) << log.Text();
      continue;
    }
    EXPECT_EQ(log.Text(), "");
    const std::string expected = DefaultsAfter({"1,2,3,4", "5,6,7,8"});
    EXPECT_EQ(ColourLines(manager.GetColors()), expected);
  }
}

// A list of twelve keeps all twelve: colours 10 and 11 are there to read.
// A deletion moves its colour to index 9, the last the project stores, not
// past it (where the next save would lose it), and colours 10 and 11 stay
// where they are; 10 and above are refused with a warning.
TEST_F(CutPlaneColoursTest, AListOfTwelveIsKeptWhole) {
  Store store;
  std::string listing = "colours default";
  std::vector<glm::vec4> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.emplace_back(static_cast<float>(i), 10.0f + static_cast<float>(i), 0.5f, 128.0f);
    listing += " " + ColourWord(twelve.back());
  }
  store.Write(listing + "\n");
  CutPlaneManager manager(&m_core);
  manager.InjectDB(store.Db());
  EXPECT_EQ(manager.GetColors(), twelve);
  EXPECT_EQ(manager.GetColor(11), twelve[11]);
  EXPECT_EQ(manager.GetColor(12), k_black);
  for (const int index : {10, 11}) {
    LogCapture log;
    manager.MoveColorToEnd(index);
    EXPECT_EQ(manager.GetColors(), twelve) << index;
    EXPECT_EQ(CountIn(log.Text(), "W: "), 1u) << log.Text();
  }
  manager.MoveColorToEnd(9);
  EXPECT_EQ(manager.GetColors(), twelve);
  manager.MoveColorToEnd(3);
  std::vector<glm::vec4> expected = twelve;
  expected.erase(expected.begin() + 3);
  expected.insert(expected.begin() + 9, twelve[3]);
  EXPECT_EQ(manager.GetColors(), expected);
  EXPECT_EQ(manager.GetColor(9), twelve[3]);
  EXPECT_EQ(manager.GetColor(10), twelve[10]);
}

// ---------------------------------------------------------------------------
// Damaged, lying and odd records

// What a fresh manager holds after loading, in the oracle's words.
std::string OutcomeText(const CutPlaneManager& manager, const std::string& log) {
  std::string text = "colours";
  for (const glm::vec4& c : manager.GetColors()) text += " " + ColourWord(c);
  return text + "\n" + TestSupport::DamagedLogWords(log);
}

class CutPlaneDamageTest : public CutPlaneColoursTest {
 protected:
  void SetUp() override {
    // A record of another experiment, which no load of "default" reads.
    Store base("base");
    base.Db().AddDirectory("other");
    base.Write("colours other 9,9,9,9 8,8,8,8\n");
    m_stores.SetBase(TestSupport::StoreContents(base.Db()));
  }

  // The bytes the oracle packs for each listing line "colours EXP ..."
  // under "EXP::cutPlanesColorList" (none for a line it does not store).
  std::map<std::string, std::string> Packed(const std::vector<std::pair<std::string, std::string>>& cases) {
    Store packer("packer");
    std::string listing;
    for (const auto& [name, words] : cases)
      if (!words.empty()) listing += "colours " + name + " " + words + "\n";
    packer.Write(listing);
    std::map<std::string, std::string> packed;
    for (const auto& [name, words] : cases) {
      std::string bytes;
      if (packer.Db().GetRaw(name + "::cutPlanesColorList", bytes)) packed[name] = bytes;
    }
    return packed;
  }

  // Loads `value` (none: no record) as "default"'s record in a store of its
  // own with a fresh manager and lists the case for the oracle; returns the
  // log of the load.
  std::string Load(const std::string& name, const std::string* value, const std::string& what) {
    std::map<std::string, std::string> changes;
    if (value != nullptr) changes[k_key] = *value;
    auto database = m_stores.NewStore(name, changes);
    return m_stores.LoadForOracle(*database, name, "default", what, [this](ProjectIO::DBAccessor& db) {
      CutPlaneManager manager(&m_core);
      LogCapture log;
      m_cost = TestSupport::CostOf([&] { EXPECT_NO_THROW(manager.InjectDB(db)); });
      return TestSupport::DamagedStores::Loaded{log.Text(), OutcomeText(manager, log.Text())};
    });
  }

  TestSupport::DamagedStores m_stores{Script()};
  // What the last load cost.
  TestSupport::RunCost m_cost;
};

// Lists of every length and odd values load as the oracle models them: no
// record and a list of none keep the defaults; one, three and nine colours
// are completed with the defaults, ten and twelve kept whole; bytes after
// the list are ignored; colours outside 0..255, negative, infinite or NaN
// are kept as stored. A count the bytes do not hold (more than stored,
// negative, 2^31 - 1) and values too short for a count are named in one
// line and leave the defaults, in bounded memory and time.
TEST_F(CutPlaneDamageTest, ListsOfEveryLengthAndLyingCountsLoadAsTheOracleSays) {
  struct Case {
    const char* name;
    const char* words;  // the oracle's listing words; "" for no record
    bool damaged;
  };
  const Case cases[] = {
      {"none", "", false},
      {"zero", "n=0", false},
      {"one", "12,34,56,78", false},
      {"three", "1,2,3,255 4,5,6,255 7,8,9,255", false},
      {"nine", "1,1,1,1 2,2,2,2 3,3,3,3 4,4,4,4 5,5,5,5 6,6,6,6 7,7,7,7 8,8,8,8 9,9,9,9", false},
      {"ten", "0,255,255,255 255,0,255,255 1,2,3,4 5,6,7,8 9,10,11,12 13,14,15,16 17,18,19,20 21,22,23,24 "
              "25,26,27,28 29,30,31,32",
       false},
      {"twelve", "1,0,0,1 2,0,0,1 3,0,0,1 4,0,0,1 5,0,0,1 6,0,0,1 7,0,0,1 8,0,0,1 9,0,0,1 10,0,0,1 11,0,0,1 "
                 "12,0,0,1",
       false},
      {"trailing", "extra=0102030405 1,2,3,4 5,6,7,8", false},
      {"odd", "-1,300,0.5,1e+30 inf,-inf,nan,0 -0,1e-40,65535,-255", false},
      {"longer", "n=3 1,2,3,4 5,6,7,8", true},
      {"negative", "n=-1 1,2,3,4", true},
      {"huge", "n=2147483647 1,2,3,4", true},
      {"shortcount", "cut=2", true},
      {"halfcolour", "cut=8 1,2,3,4", true},
  };
  std::vector<std::pair<std::string, std::string>> listed;
  for (const Case& c : cases) listed.emplace_back(c.name, c.words);
  const std::map<std::string, std::string> packed = Packed(listed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = packed.find(c.name);
    const std::string* value = found == packed.end() ? nullptr : &found->second;
    if (std::string(c.name) != "none") {
      ASSERT_NE(value, nullptr);
    }
    const std::string log = Load(c.name, value, c.name);
    EXPECT_LT(m_cost.seconds, 10.0);
    EXPECT_LT(m_cost.largestRequest, std::size_t(1) << 20);
    if (c.damaged) {
      TestSupport::ExpectOneLineNaming(log, k_key);
    } else {
      EXPECT_EQ(log, "");
    }
  }
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

// The record of ten colours cut at every byte (none left included) is
// named in one line and leaves the defaults; the oracle's model agrees
// with every load.
TEST_F(CutPlaneDamageTest, TheRecordCutAtEveryByteIsNamedOnceAndLeavesTheDefaults) {
  const std::map<std::string, std::string> packed = Packed(
      {{"whole", "0,0,0,0 1,1,1,1 2,2,2,2 3,3,3,3 4,4,4,4 5,5,5,5 6,6,6,6 7,7,7,7 8,8,8,8 9.5,9.5,9.5,9.5"}});
  const std::string& whole = packed.at("whole");
  ASSERT_EQ(whole.size(), 4u + 10u * 16u);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    const std::string what = "cut to " + std::to_string(length) + " bytes";
    SCOPED_TRACE(what);
    const std::string cut = whole.substr(0, length);
    const std::string log = Load("cut" + std::to_string(length), &cut, what);
    TestSupport::ExpectOneLineNaming(log, k_key);
  }
  // The whole record loads as it is.
  const std::string log = Load("whole", &whole, "whole");
  EXPECT_EQ(log, "");
  EXPECT_EQ(m_stores.CheckAll(), "ok\n");
}

}  // namespace
