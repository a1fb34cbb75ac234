// The counting point manager end to end: its records as Python's LevelDB
// binding and struct see them (scripts/counting_oracle.py), the write rule
// over demo mode and the session's states, the ids, the older records'
// conversion, the pending lists, the searches against a numpy brute force,
// the session's copy taken from the world state, the store's own count and
// the colour tables.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <leveldb/options.h>

#include "configsettings/configmanager.h"
#include "countingpointmanagertest.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projectfileio/metatestimpl.h"
#include "projectfileio/project.h"
#include "statesync/statebuffer.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using namespace CountingTesting;
using TestSupport::ShellQuote;

// Tags put in front of sections read from the local world state, so that the oracle decodes them
// like sent items: the point list comes out as 506 and the count map as 507.
const std::uint32_t k_pointsItem = MultiplayerClient::k_countingPointsType;
const std::uint32_t k_mapItem = MultiplayerClient::k_countingPointColorMapType;

// ---------------------------------------------------------------------------
// The write rule

// The announcements of the four operations below, as the oracle decodes
// them: the whole list, then the whole count map.
const std::vector<std::string> k_announced = {
    "506 4: 2,2,4,0,0; 4,6,16,1,1; 1,0.5,4,0,2; 2,4,8,1,3",
    "507 7: 0=2; 1=2; 2=0; 3=0; 4=0; 5=0; 6=0",
    "506 3: 2,2,4,0,0; 1,0.5,4,0,2; 2,4,8,1,3",
    "507 7: 0=2; 1=1; 2=0; 3=0; 4=0; 5=0; 6=0",
    "506 5: 2,2,4,0,0; 1,0.5,4,0,2; 2,4,8,1,3; 6,2,4,5,4; -2,0,8,5,5",
    "507 7: 0=2; 1=1; 2=0; 3=0; 4=0; 5=2; 6=0",
    "506 0: ",
    "507 7: 0=0; 1=0; 2=0; 3=0; 4=0; 5=0; 6=0",
};

// Ends each line with a newline, the last one too, which is how the oracle's decoded text looks.
// An empty list gives an empty string, the same as decoding no items.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each row runs four operations in sequence on one manager and checks the effects separately: the
// list in memory, the records in the store, the items sent to the session and the sections of the
// local world state. The list must come out the same in every row; the other three depend on the
// row.
TEST(CountingPointManagerWriteRule, TheStoreFollowsTheRuleWhileTheListsAndTheSessionFollowEveryChange) {
  struct Row {
    bool demo;
    int state;
  };
  // Both demo settings are crossed with states 0, 2, 3 and 4. State 1 is not among them; the
  // pending and session tests further down use it.
  for (const Row row : {Row{false, 0}, Row{false, 2}, Row{false, 3}, Row{false, 4}, Row{true, 0}, Row{true, 2},
                        Row{true, 3}, Row{true, 4}}) {
    SCOPED_TRACE("demoMode " + std::to_string(row.demo) + ", client state " + std::to_string(row.state));
    TestSupport::SettingsScope settings;
    settings.SetBool("demoMode", row.demo);
    Store store;
    // Written before the manager opens, since opening is what loads the records.
    store.Write(k_threePoints);
    Session session;
    session.Client().SetState(row.state);
    auto manager = Opened(store.Db(), &session.Core());
    manager->SetAutoCountColor(5);
    // The three flags are independent outcomes. State 3 sends and updates the local sections but
    // does not store; state 2 only sends; states 0 and 4 update the local sections and store
    // unless demo mode is on. Demo mode blocks the store alone, so it does not appear in the other
    // two conditions.
    const bool stores = !row.demo && row.state != 2 && row.state != 3;
    const bool sends = row.state == 2 || row.state == 3;
    const bool local = !sends || row.state == 3;
    // Kept for the rows that must not store: after each step a fresh manager still has to load
    // exactly this list.
    const std::string original = PointsText(manager->GetCountPointList());
    ASSERT_EQ(original, "2,2,4,0,0; 4,6,16,1,1; 1,0.5,4,0,2");
    // Sets the baseline. Each later call reports the difference from the call before it, so
    // whatever opening did is left out of the first step's changes.
    store.Snapshot();

    // Collects the sections over all four steps, points before map each time, so that the decoded
    // text can be compared with the same eight lines as the sent items.
    ItemFile localSections;
    struct Step {
      const char* name;
      std::function<void()> operation;
      const char* changes;  // when the rule allows
      const char* list;     // in memory, every row
    };
    // The steps build on each other and cannot be reordered. The loaded ids are 0 to 2, so the
    // insert takes 3, the erase removes id 1, the commit takes 4 and 5, and erasing all then finds
    // 0, 2, 3, 4 and 5. The freed id 1 is not handed out again.
    const Step steps[] = {
        {"insert", [&] { manager->InsertPoint(glm::vec3(2, 4, 8), 1); },
         "changed\n~ default::countUniqueID\n+ default::countingPoints::3\n",
         "2,2,4,0,0; 4,6,16,1,1; 1,0.5,4,0,2; 2,4,8,1,3"},
        {"erase", [&] { manager->ErasePoint(ColorPoint{glm::vec3(4, 6, 16), 1, 1}); },
         "changed\n- default::countingPoints::1\n", "2,2,4,0,0; 1,0.5,4,0,2; 2,4,8,1,3"},
        {"commit",
         [&] {
           // The box is wide enough to leave both points unclamped. The commit gives them colour
           // 5, the automatic colour set after opening, which is why the count map shows 5=2.
           manager->InsertTempPoints({glm::vec3(6, 2, 4), glm::vec3(-2, 0, 8)}, glm::vec3(-100), glm::vec3(100));
           manager->ClearTempPoints(true);
         },
         "changed\n~ default::countUniqueID\n+ default::countingPoints::4\n+ default::countingPoints::5\n",
         "2,2,4,0,0; 1,0.5,4,0,2; 2,4,8,1,3; 6,2,4,5,4; -2,0,8,5,5"},
        {"erase all", [&] { manager->EraseAllPoints(); },
         "changed\n- default::countingPoints::0\n- default::countingPoints::2\n- default::countingPoints::3\n- "
         "default::countingPoints::4\n- default::countingPoints::5\n",
         ""},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.operation();
      EXPECT_EQ(PointsText(manager->GetCountPointList()), step.list);
      EXPECT_EQ(manager->GetTotalCount(), static_cast<int>(manager->GetCountPointList().size()));
      // Called once per step, because the call also moves the baseline on; a second call here
      // would report no change.
      EXPECT_EQ(store.Snapshot(), stores ? step.changes : "same\n");
      // Reopening shows what the store holds.
      EXPECT_EQ(Reopened(store.Db()), stores ? step.list : original);
      const StateSync::StateBuffer& buffer = session.World().GetStateBuffer();
      // Read after every step because the next operation replaces the sections' contents.
      if (local) {
        localSections.AddSection(k_pointsItem, buffer.Bytes(StateSync::StateBuffer::k_countingPointsSection));
        localSections.AddSection(k_mapItem, buffer.Bytes(StateSync::StateBuffer::k_countingColorMapSection));
      } else {
        // In state 2 the sections must still equal those of a newly built buffer, which shows that
        // nothing was written to them at any step.
        EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_countingPointsSection),
                  StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_countingPointsSection));
        EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_countingColorMapSection),
                  StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_countingColorMapSection));
      }
    }
    // The next id moved on in memory in every row; the store's counter only
    // where the rule let it.
    EXPECT_EQ(manager->GetNextUniqueID(), 6);
    // In the storing rows no points are left by now, so the 6 has to come from the saved counter.
    // In the others the original records are untouched and give 3, one past the highest id, 2.
    EXPECT_EQ(Opened(store.Db())->GetNextUniqueID(), stores ? 6 : 3);
    ItemFile sent;
    sent.AddAll(session.Client().GetSentUpdateItems());
    // A sending row yields eight items, a list and a map for each of the four operations, in that
    // order. The commit of two points is announced once, not once per point.
    EXPECT_EQ(sent.Decode(), sends ? Lines(k_announced) : "");
    // The local world state's sections as each announcement left them:
    // written idle, as the narrating host and paused, never as a user of
    // another's session.
    EXPECT_EQ(localSections.Decode(), local ? Lines(k_announced) : "");
  }
}

// ---------------------------------------------------------------------------
// Ids and voxel units

TEST(CountingPointManagerRecords, APointIsStoredInVoxelUnitsAndComesBackInPhysicalUnits) {
  Store store;
  // With voxels of 2, 2 and 4 units, a position is divided per axis when stored: 10,20,30 becomes
  // 5,10,7.5 and -4,1,2 becomes -2,0.5,0.5. The unequal z size would reveal swapped axes.
  store.Write("voxelsize 2 2 4\n");
  {
    auto manager = Opened(store.Db());
    // Opening a store with neither counter nor points starts the numbering at -1, so the first
    // point gets id -1, the second 0, and the counter ends at 1. A manager that has not been given
    // a database starts at 0 instead.
    EXPECT_EQ(manager->GetNextUniqueID(), -1) << "no counter and no points";
    manager->InsertPoint(glm::vec3(10, 20, 30), 3);
    manager->InsertPoint(glm::vec3(-4, 1, 2), 6);
    EXPECT_EQ(PointsText(manager->GetCountPointList()), "10,20,30,3,-1; -4,1,2,6,0");
  }
  // "-1" sorts before "0" byte by byte; the counter is its four raw bytes.
  EXPECT_EQ(store.State(),
            "point default::countingPoints::-1 5 10 7.5 3 -1\n"
            "point default::countingPoints::0 -2 0.5 0.5 6 0\n"
            "uniqueID 1\n"
            "last absent\n");
  // A new manager has nothing but the records, so equal text here means that multiplying by the
  // voxel size undoes the division. All values used are exact in binary floating point, which lets
  // the texts be compared directly.
  auto reopened = Opened(store.Db());
  EXPECT_EQ(PointsText(reopened->GetCountPointList()), "10,20,30,3,-1; -4,1,2,6,0");
  EXPECT_EQ(reopened->GetNextUniqueID(), 1);
  EXPECT_EQ(reopened->GetTotalCount(), 2);
  // The map is rebuilt from the loaded points and holds an entry for each colour from 0 to 6,
  // including those with no points.
  EXPECT_EQ(reopened->GetCountMap(), (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {6, 1}}));
}

TEST(CountingPointManagerRecords, WithoutAVoxelSizeBothUnitsAreOne) {
  Store store;
  // The manager is a temporary and is gone at the end of this statement; the record has to be in
  // the store by then.
  Opened(store.Db())->InsertPoint(glm::vec3(10, 20, 30), 0);
  EXPECT_EQ(store.State(), "point default::countingPoints::-1 10 20 30 0 -1\nuniqueID 0\nlast absent\n");
}

TEST(CountingPointManagerRecords, NumberingContinuesPastTheStoredIdsInKeyOrder) {
  Store store;
  // The fields after the experiment are id, position and colour: the first line is id 4 at 1,0,0
  // with colour 1. The ids are written out of order to show that the load order comes from the
  // keys and not from the writing.
  store.Write("point default 4 1 0 0 1\npoint default 9 2 0 0 2\npoint default 2 3 0 0 3\n");
  auto manager = Opened(store.Db());
  // Store key order: "::2" "::4" "::9".
  EXPECT_EQ(PointsText(manager->GetCountPointList()), "3,0,0,3,2; 1,0,0,1,4; 2,0,0,2,9");
  // With no counter stored, the next id is one past the highest id found, 9 + 1, and not the
  // number of points.
  EXPECT_EQ(manager->GetNextUniqueID(), 10);
  manager->InsertPoint(glm::vec3(5, 5, 5), 4);
  // In memory a new point goes to the end of the list, whatever its key. The order can therefore
  // differ between a running manager and a reopened one.
  EXPECT_EQ(manager->GetCountPointList().back().uniqueID, 10);
  // "::10" comes before "::2" in a fresh load.
  EXPECT_EQ(Reopened(store.Db()), "5,5,5,4,10; 3,0,0,3,2; 1,0,0,1,4; 2,0,0,2,9");
  EXPECT_EQ(store.State(),
            "point default::countingPoints::10 5 5 5 4 10\n"
            "point default::countingPoints::2 3 0 0 3 2\n"
            "point default::countingPoints::4 1 0 0 1 4\n"
            "point default::countingPoints::9 2 0 0 2 9\n"
            "uniqueID 11\n"
            "last absent\n");
}

// A counter that lags behind the stored ids (left so by an import that
// numbered its points from 0) must not make a new point overwrite one.
TEST(CountingPointManagerRecords, ACounterBehindTheStoredIdsIsBroughtPastThem) {
  struct Case {
    const char* counter;
    int next;
  };
  // The next id is the larger of the counter and the highest stored id plus one. With ids 4 and 9
  // a counter of 1 gives 10 and one of 25 stays 25. The third counter has two bytes where a whole
  // one has four, and the ids decide there too.
  for (const Case c : {Case{"uniqueid default 1\n", 10}, Case{"uniqueid default 25\n", 25},
                       Case{"raw default::countUniqueID 0700\n", 10}}) {
    SCOPED_TRACE(c.counter);
    Store store;
    store.Write(std::string("point default 4 1 0 0 1\npoint default 9 2 0 0 2\n") + c.counter);
    auto manager = Opened(store.Db());
    EXPECT_EQ(manager->GetNextUniqueID(), c.next);
    manager->InsertPoint(glm::vec3(7, 7, 7), 0);
    // Two stored points and one new one. Had the new point taken id 4 or 9, its key would have
    // replaced a record and the count would still be 2.
    EXPECT_EQ(store.Count(), 3) << "no stored point was overwritten";
  }
}

// Conversion is not held back by demo mode, unlike the writes of the manager's own changes. Older
// positions are in physical units, so each is divided by the voxel size on the way: 10,20,30
// becomes 5,10,7.5 and 4,4,4 becomes 2,2,1.
TEST(CountingPointManagerRecords, OlderRecordsAreConvertedOnOpeningAlsoInDemoMode) {
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo ? "demo mode" : "no demo mode");
    TestSupport::SettingsScope settings;
    settings.SetBool("demoMode", demo);
    Store store;
    store.Write(
        "voxelsize 2 2 4\n"
        "older default 3 10 20 30 2\n"
        "older default 7 4 4 4 0\n"
        "older other 1 8 8 8 1\n"
        "raw default::pointsExtra 01\n");
    Session session;
    auto manager = Opened(store.Db(), &session.Core());
    EXPECT_EQ(PointsText(manager->GetCountPointList()), "10,20,30,2,3; 4,4,4,0,7");
    EXPECT_EQ(manager->GetTotalCount(), 2);
    // One past the highest converted id, 7. The value is held in memory only: the state below
    // shows that opening wrote no counter.
    EXPECT_EQ(manager->GetNextUniqueID(), 8);
    EXPECT_EQ(store.State(),
              "point default::countingPoints::3 5 10 7.5 2 3\n"
              "point default::countingPoints::7 2 2 1 0 7\n"
              "uniqueID absent\n"
              "last absent\n");
    // Another experiment's older records and a key that only begins like
    // the family stay.
    EXPECT_EQ(store.State("other"), "older other::points::1 8 8 8 1 1\nuniqueID absent\nlast absent\n");
    // This key shares the beginning \"default::points\" but not the separator that follows it in a
    // real record, so matching on the bare prefix would have taken it along.
    std::string bytes;
    EXPECT_TRUE(store.Db().GetRaw("default::pointsExtra", bytes));
    // Moves the baseline past the conversion, so that the comparison below covers the second
    // opening alone.
    store.Snapshot();
    EXPECT_EQ(Reopened(store.Db()), "10,20,30,2,3; 4,4,4,0,7");
    EXPECT_EQ(store.Snapshot(), "same\n") << "a second opening converts nothing";
  }
}

// ---------------------------------------------------------------------------
// Pending points

TEST(CountingPointManagerPending, ACommitAnnouncesOnlyWhileTheListHoldsFewerThan3000Points) {
  Store store;
  Session session;
  // Sending, and storing (not a session's active state).
  session.Client().SetState(1);
  auto manager = Opened(store.Db(), &session.Core());
  manager->SetAutoCountColor(2);
  std::vector<glm::vec3> points;
  // Lays the points on a grid 50 wide, from 0,0,1 to 48,59,1, so that they are all distinct. The
  // count of 2,999 is the largest that is still announced.
  for (int i = 0; i < 2999; ++i) points.emplace_back(static_cast<float>(i % 50), static_cast<float>(i / 50), 1.0f);
  // The box is far larger than the grid, so clamping leaves the points alone.
  manager->InsertTempPoints(points, glm::vec3(-1e6f), glm::vec3(1e6f));
  manager->ClearTempPoints(true);
  EXPECT_EQ(manager->GetTotalCount(), 2999);
  // One commit makes two items however many points it holds: the list first, then the count map,
  // which is why the map is read from index 1 below.
  ASSERT_EQ(session.Client().GetSentUpdateItems().size(), 2u) << "2,999 points are announced";
  ItemFile first;
  first.Add(session.Client().GetSentUpdateItems()[1]);
  EXPECT_EQ(first.Decode(), "507 7: 0=0; 1=0; 2=2999; 3=0; 4=0; 5=0; 6=0\n");
  // Four bytes of item type, four for the number of points and 20 for each point, which holds
  // three coordinates, a colour and an id: 59,988 bytes in all.
  EXPECT_EQ(session.Client().GetSentUpdateItems()[0].size(), 4u + 4u + 2999u * 20u);
  EXPECT_EQ(store.Count(), 2999);

  // A single further point brings the list to 3,000. The limit is on the whole list after the
  // commit, not on the number of points being committed.
  manager->InsertTempPoints({glm::vec3(0.5f)}, glm::vec3(-1e6f), glm::vec3(1e6f));
  manager->ClearTempPoints(true);
  EXPECT_EQ(manager->GetTotalCount(), 3000);
  EXPECT_EQ(session.Client().GetSentUpdateItems().size(), 2u) << "3,000 points are not announced";
  EXPECT_EQ(store.Count(), 3000) << "but all are stored";
  EXPECT_EQ(manager->GetTempPointCount(), 0);
  EXPECT_FALSE(manager->GetDrawTempPoints());
  // The numbering began at -1 in the empty store, so 3,000 points end at id 2998 and the saved
  // counter is one past it.
  EXPECT_EQ(Opened(store.Db())->GetNextUniqueID(), 2999) << "ids -1 to 2998";
}

TEST(CountingPointManagerPending, ADiscardedListIsStoredInDemoModeAndRestoredOrDropped) {
  TestSupport::SettingsScope settings;
  settings.SetBool("demoMode", true);
  // This setting decides whether the last list may be drawn. It is consulted when the draw flag is
  // set, as the switching further down shows.
  settings.SetBool("showLastCountResult", true);
  Store store;
  store.Write("voxelsize 2 2 4\n");
  Session session;
  auto manager = Opened(store.Db(), &session.Core());
  // With voxels of 2, 2 and 4 the first point would be stored as 0.75,1,0.75 if it were converted,
  // so the expected record tells the two forms apart. Both points lie inside the box and are not
  // clamped.
  const std::vector<glm::vec3> found = {glm::vec3(1.5f, 2, 3), glm::vec3(4, 5, 6.25f)};
  manager->InsertTempPoints(found, glm::vec3(-10), glm::vec3(10));
  manager->SetDrawTempPoints(true);
  // With false the pending points are not committed but become the last list, which is also
  // written to the store. This happens in demo mode too, where committed points would not be
  // stored.
  manager->ClearTempPoints(false);
  EXPECT_EQ(manager->GetTempPointCount(), 0);
  EXPECT_FALSE(manager->GetDrawTempPoints());
  EXPECT_EQ(PositionsText(manager->GetLastTempPoints()), "1.5,2,3;4,5,6.25");
  // As held in memory: no voxel conversion.
  EXPECT_EQ(store.State(), "uniqueID absent\nlast 2 1.5,2,3;4,5,6.25\n");
  EXPECT_TRUE(manager->GetCountPointList().empty()) << "discarding commits nothing";

  // A second manager on the same store; its last list can only come from the record. The steps
  // from here on use this one.
  auto reopened = Opened(store.Db(), &session.Core());
  EXPECT_EQ(PositionsText(reopened->GetLastTempPoints()), "1.5,2,3;4,5,6.25");
  reopened->SetDrawLastTempPoints(true);
  EXPECT_TRUE(reopened->GetDrawLastTempPoints());
  // Asking for drawing while the setting is off must turn the flag off, although it was on just
  // before.
  settings.SetBool("showLastCountResult", false);
  reopened->SetDrawLastTempPoints(true);
  EXPECT_FALSE(reopened->GetDrawLastTempPoints());
  settings.SetBool("showLastCountResult", true);
  reopened->SetDrawLastTempPoints(true);

  // Restore: the pending list is the last one again; the record goes, also
  // in demo mode.
  reopened->ChooseTempPointsList(false);
  // Restoring moves the list rather than copying it: the points are pending again, the last list
  // is empty, its draw flag is off and its record is removed.
  EXPECT_EQ(PositionsText(reopened->GetTempPoints()), "1.5,2,3;4,5,6.25");
  EXPECT_TRUE(reopened->GetLastTempPoints().empty());
  EXPECT_FALSE(reopened->GetDrawLastTempPoints());
  EXPECT_EQ(store.State(), "uniqueID absent\nlast absent\n");
  // The setting is still on here, so it is the empty last list that keeps the flag off.
  reopened->SetDrawLastTempPoints(true);
  EXPECT_FALSE(reopened->GetDrawLastTempPoints()) << "no last list";

  // Drop: the current pending list stays.
  reopened->ClearTempPoints(false);
  // The clear above turned the restored points back into the last list and wrote the record again.
  // With this new pending point both lists are filled, so dropping one can be told from dropping
  // the other.
  reopened->InsertTempPoints({glm::vec3(9, 9, 9)}, glm::vec3(-10), glm::vec3(10));
  EXPECT_EQ(store.State(), "uniqueID absent\nlast 2 1.5,2,3;4,5,6.25\n");
  // With true the last list and its record are thrown away and the pending list is left as it is,
  // the reverse of the choice made above.
  reopened->ChooseTempPointsList(true);
  EXPECT_EQ(PositionsText(reopened->GetTempPoints()), "9,9,9");
  EXPECT_TRUE(reopened->GetLastTempPoints().empty());
  EXPECT_EQ(store.State(), "uniqueID absent\nlast absent\n");
  EXPECT_TRUE(Opened(store.Db())->GetLastTempPoints().empty());
}

// Cases and results in the oracle's text form; numbers parsed with strtof
// ("nan" included).
struct CaseText {
  std::string name;
  // One entry per line of the case, split into words. The first word names the kind of line, so
  // values start at index 1.
  std::vector<std::vector<std::string>> lines;
};

// Splits the text at \"case\" lines; blank lines and \"end\" are skipped. Any other line is added
// to the latest case, so the file has to begin with a \"case\" line: with no case yet there is
// nothing for back() to refer to.
std::vector<CaseText> ReadCases(const std::filesystem::path& file) {
  std::vector<CaseText> cases;
  std::istringstream text(TestSupport::ReadFileBytes(file));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.empty()) continue;
    if (parts[0] == "case") {
      cases.push_back({parts[1], {}});
    } else if (parts[0] != "end") {
      cases.back().lines.push_back(parts);
    }
  }
  return cases;
}

// Text that does not start with a number gives 0 and no error, so a wrongly chosen word shows up
// as a wrong coordinate.
float F(const std::string& text) { return std::strtof(text.c_str(), nullptr); }
// Takes three words in a row beginning at the given index. The indices are not checked, so the
// caller must know that the line is long enough.
glm::vec3 V(const std::vector<std::string>& parts, std::size_t at) {
  return glm::vec3(F(parts[at]), F(parts[at + 1]), F(parts[at + 2]));
}


// Matches verdicts to cases by name, so their order does not matter. A case without a verdict ends
// the check, while a verdict other than OK is noted and the rest are still looked at. ASSERT_NE
// returns from the enclosing function, which is why this one returns void.
void ExpectAllOK(const std::vector<CaseText>& cases, const std::string& output) {
  const std::map<std::string, std::string> verdicts = TestSupport::ParseVerdicts(output);
  EXPECT_EQ(verdicts.count(""), 0u) << output;
  for (const CaseText& c : cases) {
    const auto verdict = verdicts.find(c.name);
    ASSERT_NE(verdict, verdicts.end()) << c.name << "\n" << output;
    EXPECT_EQ(verdict->second, "OK") << c.name;
  }
}

TEST(CountingPointManagerPending, InsertedPendingPointsAreClampedPerAxisAsNumpyClips) {
  TestSupport::TempDir dir;
  const std::filesystem::path casesFile = dir / "clip.txt";
  // The oracle is run twice: here it writes the cases, and at the end it judges what the manager
  // made of them. The expected values are thus not computed in C++.
  Oracle("cases clip " + ShellQuote(casesFile.string()) + " 11");
  const std::vector<CaseText> cases = ReadCases(casesFile);
  // Without a fixed number an empty or cut-off file would let the loops below pass with nothing
  // tested.
  ASSERT_EQ(cases.size(), 12u);
  std::string results;
  for (const CaseText& c : cases) {
    CountingPointManager manager;
    glm::vec3 low(0.0f);
    glm::vec3 high(0.0f);
    std::vector<glm::vec3> points;
    for (const auto& parts : c.lines) {
      // A box line holds six numbers, the low corner in words 1 to 3 and the high corner in words
      // 4 to 6. Every other line is a point.
      if (parts[0] == "box") {
        low = V(parts, 1);
        high = V(parts, 4);
      } else {
        points.push_back(V(parts, 1));
      }
    }
    // In two calls: the second appends.
    const std::size_t half = points.size() / 2;
    // Clears both flags first, so that the checks after the inserts can only succeed if inserting
    // pending points shows the counts and marks the menus.
    manager.SetShowCount(false, {false, false});
    manager.InsertTempPoints(std::vector<glm::vec3>(points.begin(), points.begin() + half), low, high);
    manager.InsertTempPoints(std::vector<glm::vec3>(points.begin() + half, points.end()), low, high);
    EXPECT_TRUE(manager.GetShowCount());
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
    results += "case " + c.name + "\n";
    char line[128];
    for (const glm::vec3& p : manager.GetTempPoints()) {
      // Nine significant digits are enough to recover any float exactly, so the oracle compares
      // the very values the manager holds.
      std::snprintf(line, sizeof(line), "pending %.9g %.9g %.9g\n", p.x, p.y, p.z);
      results += line;
    }
  }
  const std::filesystem::path resultsFile = dir / "clip_results.txt";
  TestSupport::WriteFileBytes(resultsFile, results);
  ExpectAllOK(cases, Oracle("clip " + ShellQuote(casesFile.string()) + " " + ShellQuote(resultsFile.string())));
}

TEST(CountingPointManagerPending, MovingAProofPointMatchesExactComponentsAndAppendsAnyway) {
  CountingPointManager manager;
  // The closest float above 3. Any comparison with a tolerance would take it for 3 and remove the
  // wrong point, since it is first in the list.
  const float nearThree = std::nextafter(3.0f, 4.0f);
  for (const glm::vec3& p : {glm::vec3(1, 2, nearThree), glm::vec3(1, 2, 3), glm::vec3(4, 5, 6), glm::vec3(1, 2, 3)})
    manager.AddTempPoint(p);
  // The exact matches are at index 1 and index 3. The one at 1 is removed, the other moves up to
  // index 2 and the new position goes to the end, so the length stays at four.
  manager.MoveProofPoint(glm::vec3(1, 2, 3), glm::vec3(7, 7, 7));
  EXPECT_EQ(manager.GetTempPoints(), (std::vector<glm::vec3>{glm::vec3(1, 2, nearThree), glm::vec3(4, 5, 6),
                                                             glm::vec3(1, 2, 3), glm::vec3(7, 7, 7)}))
      << "only the first exact match goes";
  // Only z differs from the point 4,5,6, and that is enough for no match. Nothing is removed, so
  // the list grows from four to five.
  manager.MoveProofPoint(glm::vec3(4, 5, 6.5f), glm::vec3(8, 8, 8));
  EXPECT_EQ(manager.GetTempPointCount(), 5) << "nothing matched; the new position is appended";
  EXPECT_EQ(manager.GetTempPoints().back(), glm::vec3(8, 8, 8));
  EXPECT_EQ(manager.GetTempPoints()[1], glm::vec3(4, 5, 6));
}

// ---------------------------------------------------------------------------
// Erasing

TEST(CountingPointManagerErase, ErasingAllRemovesTheFamilyOnlyAndKeepsTheNextId) {
  Store store;
  // Besides the three points the store gets one record of each kind that must survive: the
  // counter, the last list, a key that merely begins like the family, and a point of another
  // experiment.
  store.Write(std::string(k_threePoints) +
              "uniqueid default 5\n"
              "last default 1,1,1\n"
              "raw default::countingPointsX 01\n"
              "point other 0 9 9 9 3\n");
  Session session;
  auto manager = Opened(store.Db(), &session.Core());
  // Leaves the menus marked clean, so that the pair checked below must come from erasing.
  manager->SetShowCount(true, {false, false});
  store.Snapshot();
  manager->EraseAllPoints();
  EXPECT_EQ(store.Snapshot(),
            "changed\n- default::countingPoints::0\n- default::countingPoints::1\n- default::countingPoints::2\n");
  EXPECT_TRUE(manager->GetCountPointList().empty());
  EXPECT_EQ(manager->GetTotalCount(), 0);
  EXPECT_EQ(manager->GetCountMap(), (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  // The saved counter of 5 was ahead of the highest id, 2, and stays in force after the points are
  // gone, so ids of erased points do not come back.
  EXPECT_EQ(manager->GetNextUniqueID(), 5);
  EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));
  const StateSync::StateBuffer& buffer = session.World().GetStateBuffer();
  ItemFile local;
  local.AddSection(k_pointsItem, buffer.Bytes(StateSync::StateBuffer::k_countingPointsSection));
  EXPECT_EQ(local.Decode(), "506 0: \n");
  // Takes the kept id 5 and moves the counter to 6. The position 2,2,4 is one voxel along each
  // axis and is stored as 1,1,1. The last list's record is still there beside it.
  manager->InsertPoint(glm::vec3(2, 2, 4), 0);
  EXPECT_EQ(store.State(), "point default::countingPoints::5 1 1 1 0 5\nuniqueID 6\nlast 1 1,1,1\n");
}

// ---------------------------------------------------------------------------
// Nearest points

TEST(CountingPointManagerSearch, TheNearestPointsAreANumpyBruteForceWithTheirTieRules) {
  TestSupport::TempDir dir;
  const std::filesystem::path casesFile = dir / "nearest.txt";
  Oracle("cases nearest " + ShellQuote(casesFile.string()) + " 5");
  const std::vector<CaseText> cases = ReadCases(casesFile);
  ASSERT_EQ(cases.size(), 40u);
  std::string results;
  char line[256];
  for (const CaseText& c : cases) {
    CountingPointManager manager;
    std::vector<glm::vec3> queries;
    for (const auto& parts : c.lines) {
      if (parts[0] == "committed") {
        manager.InsertPoint(V(parts, 1), std::stoi(parts[4]));
        // A manager without a database numbers from 0, and the case file carries the id it
        // expects. Checking it here keeps the ids in the results comparable with the oracle's.
        EXPECT_EQ(manager.GetCountPointList().back().uniqueID, std::stoi(parts[5]));
      } else if (parts[0] == "pending") {
        manager.AddTempPoint(V(parts, 1));
      } else {
        queries.push_back(V(parts, 1));
      }
    }
    results += "case " + c.name + "\n";
    for (std::size_t q = 0; q < queries.size(); ++q) {
      // This search looks at committed points alone, while the proof search below also takes in
      // the pending ones. Both run for every query, so one set of cases covers the two tie rules.
      const ColorPoint near = manager.GetNearestPoint(queries[q]);
      std::snprintf(line, sizeof(line), "nearest %zu %g %g %g %d %d\n", q, near.position.x, near.position.y,
                    near.position.z, near.color, near.uniqueID);
      results += line;
      const std::pair<int, glm::vec3> proof = manager.GetNearestProofPoint(queries[q]);
      std::snprintf(line, sizeof(line), "proof %zu %d %g %g %g\n", q, proof.first, proof.second.x, proof.second.y,
                    proof.second.z);
      results += line;
    }
  }
  const std::filesystem::path resultsFile = dir / "nearest_results.txt";
  TestSupport::WriteFileBytes(resultsFile, results);
  ExpectAllOK(cases, Oracle("nearest " + ShellQuote(casesFile.string()) + " " + ShellQuote(resultsFile.string())));
}

TEST(CountingPointManagerSearch, APendingPointAsNearAsACommittedOneWinsWithMinusTwo) {
  CountingPointManager manager;
  // With nothing to find, the proof search returns -2 and the origin, the same id as for a pending
  // point. The committed search returns the origin with colour 9 and id -1.
  EXPECT_EQ(manager.GetNearestProofPoint(glm::vec3(5)), std::make_pair(-2, glm::vec3(0.0f)));
  const ColorPoint none = manager.GetNearestPoint(glm::vec3(5));
  EXPECT_EQ(PointsText({none}), "0,0,0,9,-1");
  manager.InsertPoint(glm::vec3(1, 0, 0), 3);
  manager.AddTempPoint(glm::vec3(0, 1, 0));
  // Both points are at distance 1 from the origin; the tie goes to the pending one although it was
  // added later.
  EXPECT_EQ(manager.GetNearestProofPoint(glm::vec3(0)), std::make_pair(-2, glm::vec3(0, 1, 0)));
  // At distance 0.5 this point beats the pending one, and the result carries its id: 1, the second
  // that this manager has given out.
  manager.InsertPoint(glm::vec3(0, 0, 0.5f), 4);
  EXPECT_EQ(manager.GetNearestProofPoint(glm::vec3(0)), std::make_pair(1, glm::vec3(0, 0, 0.5f)));
  // A point without a position never wins.
  manager.InsertPoint(glm::vec3(NAN, 0, 0), 1);
  // The distance to a NaN position is NaN, and a less-than comparison with NaN is false. The
  // search therefore keeps id 1, although the point with id 2 was added after it.
  EXPECT_EQ(manager.GetNearestPoint(glm::vec3(0)).uniqueID, 1);
}

// ---------------------------------------------------------------------------
// The session's points from the world state

TEST(CountingPointManagerSession, TheWorldStatesPointsReplaceTheListAndAreNeverStored) {
  TestSupport::TempDir dir;
  Store store;
  store.Write("point default 0 1 1 1 1\npoint default 1 2 2 2 1\nuniqueid default 7\n");
  Session session;
  // Sending, and storing where the manager's own changes are concerned.
  session.Client().SetState(1);
  auto manager = Opened(store.Db(), &session.Core());
  // The stored counter of 7 is ahead of the ids 0 and 1 and is used as it is.
  ASSERT_EQ(manager->GetNextUniqueID(), 7);
  const std::filesystem::path points = dir / "points.bin";
  const std::filesystem::path counts = dir / "counts.bin";
  // Each point is given as x, y, z, colour and id. The map in the next call is given as
  // colour:count and deliberately disagrees with these points, which have one each of colours 0, 2
  // and 9; that shows whether the counts are taken over or worked out again.
  Oracle("section points " + ShellQuote(points.string()) + " 1.5,2,3,0,40 4,5,6,2,41 -1,-2,-3,9,3");
  Oracle("section map " + ShellQuote(counts.string()) + " 2:7 0:5 9:1");
  StateSync::WorldState& world = session.World();
  world.GetStateBuffer().SetBytes(StateSync::StateBuffer::k_countingPointsSection,
                                  TestSupport::ReadFileBytes(points));
  world.GetStateBuffer().SetBytes(StateSync::StateBuffer::k_countingColorMapSection,
                                  TestSupport::ReadFileBytes(counts));
  world.SetCountingPointUniqueID(50);
  // The baseline for the whole test: the comparison at the end covers every update in between.
  store.Snapshot();

  // Not received: nothing is taken.
  manager->Update(0.01f, nullptr, nullptr, nullptr);
  EXPECT_EQ(PointsText(manager->GetCountPointList()), "1,1,1,1,0; 2,2,2,1,1");
  // Set once and left on, so from here the show-count flag alone decides whether an update takes
  // the points.
  world.SetReceivedUpdate(true);
  // Counts not shown: nothing is taken either.
  manager->SetShowCount(false);
  manager->Update(0.01f, nullptr, nullptr, nullptr);
  EXPECT_EQ(PointsText(manager->GetCountPointList()), "1,1,1,1,0; 2,2,2,1,1");
  EXPECT_EQ(manager->GetNextUniqueID(), 7);
  EXPECT_TRUE(session.Client().GetSentUpdateItems().empty());

  manager->SetShowCount(true);
  manager->Update(0.01f, nullptr, nullptr, nullptr);
  EXPECT_EQ(PointsText(manager->GetCountPointList()), "1.5,2,3,0,40; 4,5,6,2,41; -1,-2,-3,9,3");
  // The total follows the list and not the map, whose counts add up to 15.
  EXPECT_EQ(manager->GetTotalCount(), 3);
  // The section's colours overwrite; colour 1 keeps the store's count.
  EXPECT_EQ(manager->GetCountMap(),
            (std::map<int, int>{{0, 5}, {1, 2}, {2, 7}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {9, 1}}));
  EXPECT_EQ(manager->GetNextUniqueID(), 50) << "the larger id is adopted";
  EXPECT_TRUE(session.Client().GetSentUpdateItems().empty()) << "nothing to send back";

  // A smaller shared id: the manager's goes to the session.
  world.SetCountingPointUniqueID(20);
  manager->Update(0.01f, nullptr, nullptr, nullptr);
  EXPECT_EQ(manager->GetNextUniqueID(), 50);
  ItemFile sent;
  sent.AddAll(session.Client().GetSentUpdateItems());
  EXPECT_EQ(sent.Decode(), "214 50\n");
  // State 1 would let the manager store its own changes, so an unchanged store shows that points
  // taken from the world state do not go that way.
  EXPECT_EQ(store.Snapshot(), "same\n") << "the session's points are not stored";
  EXPECT_EQ(Reopened(store.Db()), "1,1,1,1,0; 2,2,2,1,1");
}

// ---------------------------------------------------------------------------
// The store's own count

TEST(CountingPointManagerStoreCount, TheProjectsCountIsPythonsCountOfKeysAfterEveryStep) {
  TestSupport::TempDir temp;
  auto impl = std::make_shared<MetaImpl>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  impl->Bind("brain", temp.Path());
  impl->SetDatabaseFolder(temp.Path() / ".brain_meta");
  leveldb::Options options;
  options.create_if_missing = true;
  // Makes opening fail if a database is already in the folder, so the counts below start from an
  // empty one.
  options.error_if_exists = true;
  ASSERT_TRUE(impl->InitDB(options));
  ProjectIO::Project project(impl);
  // Works on the project's own database through its accessor, so that the project, the manager and
  // the outside count all look at the same records.
  Store store(temp.Path() / ".brain_meta", impl->GetDBAccessor());
  store.Write(k_threePoints);
  Session session;
  auto manager = Opened(store.Db(), &session.Core());
  // The steps run in order on one manager. The first does nothing and checks the count as loaded.
  // The erase passes a position that differs from the stored one of id 0, and the count drops all
  // the same.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"opened", [] {}},
      {"insert", [&] { manager->InsertPoint(glm::vec3(1), 0); }},
      {"insert again", [&] { manager->InsertPoint(glm::vec3(2), 1); }},
      {"erase", [&] { manager->ErasePoint(ColorPoint{glm::vec3(0), 0, 0}); }},
      {"commit four",
       [&] {
         manager->InsertTempPoints({glm::vec3(1), glm::vec3(2), glm::vec3(3), glm::vec3(4)}, glm::vec3(0), glm::vec3(9));
         manager->ClearTempPoints(true);
       }},
      {"discard two",
       [&] {
         manager->InsertTempPoints({glm::vec3(1), glm::vec3(2)}, glm::vec3(0), glm::vec3(9));
         manager->ClearTempPoints(false);
       }},
      {"erase all", [&] { manager->EraseAllPoints(); }},
      {"insert after", [&] { manager->InsertPoint(glm::vec3(3), 2); }},
  };
  // Three loaded points, two inserts to 5, one erase to 4 and four committed to 8. Discarding two
  // leaves 8, because the last list's record is not a counted point. Erasing all gives 0 and the
  // final insert 1.
  const int expected[] = {3, 4, 5, 4, 8, 8, 0, 1};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].first);
    steps[i].second();
    // Counted once from outside the program; the project's count and the manager's total are both
    // held against that number.
    const int python = store.Count();
    EXPECT_EQ(python, expected[i]);
    EXPECT_EQ(project.GetNumberOfCounts("default"), python);
    EXPECT_EQ(manager->GetTotalCount(), python);
  }
}

TEST(CountingPointManagerRecords, AnotherExperimentHasItsOwnPointsAndSharesTheVoxelSize) {
  Store store;
  store.Write("voxelsize 2 2 4\npoint default 0 1 1 1 0\n");
  store.Db().AddDirectory("second");
  // The experiment has to be chosen before the manager opens, since that decides which records it
  // loads.
  store.Db().SetExperiment("second");
  auto manager = Opened(store.Db());
  EXPECT_TRUE(manager->GetCountPointList().empty());
  manager->InsertPoint(glm::vec3(4, 4, 4), 2);
  // Numbering is separate too: the new experiment starts at -1 although the default one has a
  // point with id 0. The position 4,4,4 is stored as 2,2,1, which shows that the voxel size
  // applies here as well.
  EXPECT_EQ(store.State("second"), "point second::countingPoints::-1 2 2 1 2 -1\nuniqueID 0\nlast absent\n");
  store.Db().SetExperiment("default");
  // Back in the default experiment the record 1,1,1 is read as 2,2,4, untouched by the insert into
  // the other one.
  EXPECT_EQ(Reopened(store.Db()), "2,2,4,0,0");
}

// ---------------------------------------------------------------------------
// Colours, flags and the initial state

TEST(CountingPointManagerColors, IdsNamesAndRGBAsTheTableHasThem) {
  struct Case {
    int id;
    const char* name;
    glm::ivec3 rgb;
  };
  // Ids 0 to 6 are colours that can be counted and 7 is the eraser. Everything outside 0 to 7
  // shares the name Error and black, tested right at both ends and far beyond.
  const Case cases[] = {{0, "Red", {240, 0, 15}},    {1, "Orange", {255, 127, 0}}, {2, "Yellow", {255, 240, 15}},
                        {3, "Green", {0, 240, 15}},  {4, "Cyan", {0, 255, 255}},   {5, "Blue", {0, 0, 255}},
                        {6, "Violet", {139, 0, 139}}, {7, "Eraser", {0, 0, 0}},    {-1, "Error", {0, 0, 0}},
                        {8, "Error", {0, 0, 0}},     {100, "Error", {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CountingPointManager::GetColorNameByID(c.id), c.name);
    EXPECT_EQ(CountingPointManager::GetColorByID(c.id), c.rgb);
    // Only these names lead back to an id. Error stands for many ids and has none of its own.
    if (c.id >= 0 && c.id <= 7) {
      EXPECT_EQ(CountingPointManager::GetColorIDByName(c.name), c.id);
    }
  }
  // A name has to match exactly, including upper and lower case and with no trailing space;
  // anything else gives -1.
  for (const char* name : {"red", "RED", "Error", "", "Red ", "eraser"})
    EXPECT_EQ(CountingPointManager::GetColorIDByName(name), -1) << '"' << name << '"';
  CountingPointManager manager;
  // The seven colours start out visible. The eraser and an id outside the table count as not
  // visible.
  for (int id = 0; id < 7; ++id) EXPECT_TRUE(manager.IsColorVisible(id)) << id;
  EXPECT_FALSE(manager.IsColorVisible(7));
  EXPECT_FALSE(manager.IsColorVisible(12));
}

TEST(CountingPointManagerFlags, TheStateAfterConstructionAndTheFlagsWithTheirMenusPair) {
  CountingPointManager manager;
  EXPECT_EQ(manager.GetTotalCount(), 0);
  // The starting value before a database is given; opening an empty store changes it to -1.
  EXPECT_EQ(manager.GetNextUniqueID(), 0);
  EXPECT_EQ(manager.GetCountMap(), (std::map<int, int>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_FALSE(manager.GetShowOutsideROI());
  EXPECT_TRUE(manager.GetShowOutsideCutplanes());
  EXPECT_FALSE(manager.GetDrawTempPoints());
  EXPECT_FALSE(manager.GetDrawLastTempPoints());
  EXPECT_FALSE(manager.GetShowLastProofOutput());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_EQ(manager.GetDefaultPointRadius(), 0.005f);
  EXPECT_EQ(manager.GetAutoCountColor(), 0);
  EXPECT_EQ(manager.GetState(), 0);

  // Without a second argument the setter marks both menus. With one, the given pair replaces the
  // old one instead of being combined with it: true,true becomes false,true in the next call.
  manager.SetShowOutsideROI(true);
  EXPECT_TRUE(manager.GetShowOutsideROI());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  manager.SetShowOutsideCutplanes(false, {false, true});
  EXPECT_FALSE(manager.GetShowOutsideCutplanes());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(false, true));
  manager.SetShowCount(false, {true, false});
  EXPECT_FALSE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, false));

  // Opening shows the counts and dirties the menus.
  Store store;
  // The call above left the counts hidden. Clearing the menu flags as well means that both results
  // below have to come from opening the database.
  manager.SetAreMenusDirty({false, false});
  manager.InjectDB(store.Db());
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
}

// ---------------------------------------------------------------------------
// The configuration's "autoCountChn"

struct FileIdentity {
  // The inode changes when a file is replaced by a new one, the time when it is written in place
  // and the bytes when its content differs. Together they also reveal a rewrite that leaves the
  // same text.
  ino_t inode = 0;
  std::filesystem::file_time_type written;
  std::string bytes;
  bool operator==(const FileIdentity& other) const {
    return inode == other.inode && written == other.written && bytes == other.bytes;
  }
};

// Expects the file to exist: a failed stat merely leaves the inode at 0, but last_write_time
// throws for a missing file. The test checks for existence first.
FileIdentity Identify(const std::filesystem::path& file) {
  FileIdentity identity;
  struct stat status {};
  if (::stat(file.c_str(), &status) == 0) identity.inode = status.st_ino;
  identity.written = std::filesystem::last_write_time(file);
  identity.bytes = TestSupport::ReadFileBytes(file);
  return identity;
}

TEST(CountingPointManagerConfiguration, ConstructionResetsTheAutoCountChannelOnlyWhenItIsNotZero) {
  const std::filesystem::path config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
  const int saved = ConfigManager::GetIntVariable("autoCountChn");
  int calls = 0;
  // Counts the changes announced, so that a constructor that sets the variable can be told from
  // one that leaves it alone.
  ConfigManager::SetVariableChangedCallback([&calls] { ++calls; });
  // Reads the file with a separate XML parser and prints the values of all entries of this name,
  // so a duplicate entry would show up as a second element. Error output is included to make a
  // failure readable.
  const std::string read = std::string(VOXMIRA_PYTHON) +
                           " -c 'import sys, xml.etree.ElementTree as E; "
                           "print([i.get(\"value\") for i in E.parse(sys.argv[1]).getroot().iter(\"int\") "
                           "if i.get(\"name\") == \"autoCountChn\"])' " +
                           ShellQuote(config.string()) + " 2>&1";

  ConfigManager::SetIntVariable("autoCountChn", 0);
  ASSERT_TRUE(std::filesystem::exists(config));
  const FileIdentity before = Identify(config);
  // Setting the variable above may have been counted, so the counter starts again just before the
  // constructor runs.
  calls = 0;
  { CountingPointManager manager; }
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Identify(config) == before) << "config.xml was rewritten";

  // Puts the value straight into the variables without going through SetIntVariable, so that the
  // single call counted below is the constructor's own.
  ConfigManager::m_variables.SetInt("autoCountChn", 3);
  { CountingPointManager manager; }
  EXPECT_EQ(ConfigManager::GetIntVariable("autoCountChn"), 0);
  EXPECT_EQ(calls, 1);
  std::string stored;
  ASSERT_EQ(TestSupport::RunCommand(read, &stored), 0) << stored;
  EXPECT_EQ(stored, "['0']\n");
  // Here the file must have changed, in contrast to the first construction, which left it exactly
  // as it was.
  EXPECT_FALSE(Identify(config) == before);

  // The callback refers to the local counter, so it is taken out before that goes out of scope.
  // Restoring the saved value then runs without it.
  ConfigManager::SetVariableChangedCallback({});
  ConfigManager::SetIntVariable("autoCountChn", saved);
}

}  // namespace
