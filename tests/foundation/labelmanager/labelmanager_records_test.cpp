// The label records and their load: the placed-label key and value against
// what Python forms with "%f" and packs with struct, the conversion of the
// older records and the deletion of records of texts that are not defined
// (with and without a Core), the numpy model of where loaded labels stand,
// damaged records and text lengths that lie, LoadLabels, the choice of the
// current label, and texts of any bytes. Python writes the stores and says
// what a load must give and leave (scripts/records_oracle.py).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/labelmanager/labelmanager.h"
#include "labelrecordstest.h"
#include "projectfileio/dbaccessor.h"
#include "support/commalocale.h"
#include "support/damagedstores.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/storecontents.h"
#include "support/testfiles.h"

namespace {

using LabelRecordsTesting::Bits;
using LabelRecordsTesting::Hex;
using LabelRecordsTesting::HexWord;
using LabelRecordsTesting::ListsText;
using LabelRecordsTesting::OfKind;
using LabelRecordsTesting::Oracle;
using LabelRecordsTesting::PlacedLabelInfo;
using LabelRecordsTesting::Record;
using LabelRecordsTesting::SameBits;
using LabelRecordsTesting::Store;
using LabelRecordsTesting::Unhex;
using TestSupport::CountIn;
using TestSupport::g_largestRequest;
using TestSupport::LogCapture;
using TestSupport::RawFloats;
using TestSupport::RawInt;
using TestSupport::ShellQuote;

using Texts = std::vector<std::string>;

// Texts that are not plain ASCII words: a NUL byte, bytes that are not
// UTF-8 (a lone 0xFF, a lead byte without its continuation).
const std::string k_oddText("Nu\0cl\xff" "eus\xc3(", 11);
const std::string k_oddGhost("Gh\0st", 5);

class LabelRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_settings.SetBool("demoMode", false); }

  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
};

// ---------------------------------------------------------------------------
// The placed-label record

TEST_F(LabelRecordsTest, PlacingNucleusStoresThePythonKeyAndValueAndReopeningShowsThePhysicalPlace) {
  Store store;
  store.Write("voxelsize 2 2 2\ndefine default 2024-03-05T14:07:09Z " + HexWord("Nucleus") + "\n");
  {
    LabelManager manager(&m_core);
    manager.InjectDB(store.Db());
    ASSERT_EQ(manager.GetAvailableLabels(), Texts{"Nucleus"});
    manager.PlaceLabel(glm::vec3(24.0f, 7.0f, 80.0f), 0.0005f);
    ASSERT_EQ(manager.GetPlacedLabels().size(), 1u);
  }
  const std::string key = "default::labelInstancesScaled::Nucleus12.000000_3.500000_40.000000_scale:0.000500";
  // Python's "%f" of the voxel position and the scale gives the same key...
  TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp / "keys.txt", Hex("Nucleus") + " " + Bits(12.0f) + " " + Bits(3.5f) + " " +
                                                     Bits(40.0f) + " " + Bits(0.0005f) + "\n");
  const std::string keys = Oracle("keys " + ShellQuote((temp / "keys.txt").string()));
  EXPECT_EQ("default::" + Unhex(keys.substr(0, keys.find(' '))), key);
  // ...and struct packs the same value.
  const std::string packed =
      Unhex(TestSupport::NonEmptyLines(Oracle("value " + Hex("Nucleus") + " 12 3.5 40 0.0005")).at(0));
  EXPECT_EQ(packed.size(), 12u + 4u + 7u + 4u);
  std::string stored;
  ASSERT_TRUE(store.Db().GetRaw(key, stored)) << "no record under " << key;
  EXPECT_EQ(Hex(stored), Hex(packed));

  const std::vector<Record> records = store.Records();
  const std::vector<Record> scaled = OfKind(records, "scaled");
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_EQ("default::" + scaled[0].key, key);
  EXPECT_TRUE(scaled[0].keyMatchesValue);
  EXPECT_EQ(records.size(), 2u);  // the definition and the placed label

  // Reopened by a fresh manager (with and without a Core): at the
  // physical place again.
  LabelManager withCore(&m_core);
  LabelManager standalone;
  for (LabelManager* manager : {&withCore, &standalone}) {
    manager->InjectDB(store.Db());
    const std::vector<PlacedLabelInfo> placed = manager->GetPlacedLabels();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].position, glm::vec3(24.0f, 7.0f, 80.0f));
    EXPECT_EQ(placed[0].text, "Nucleus");
    EXPECT_TRUE(SameBits(placed[0].scale, 0.0005f));
  }
  EXPECT_EQ(withCore.GetAvailableLabels(), Texts{"Nucleus"});
  EXPECT_TRUE(standalone.GetAvailableLabels().empty());
}

// The numbers of the keys are C's "%f" of the float widened to double, in
// any locale: against Python's "%f" over a table of floats that need every
// digit, round at the sixth decimal, underflow to zero or are not numbers.
TEST_F(LabelRecordsTest, InstanceKeysAreThoseOfPythonsPercentFInTheClassicAndACommaLocale) {
  const float values[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          12.0f,
                          3.5f,
                          -123.456f,
                          0.1f,
                          1e-7f,
                          4e-7f,
                          5e-7f,
                          6e-7f,
                          1.5e-6f,
                          2.5e-6f,
                          -0.0000005f,
                          1234567.875f,
                          16777217.0f,
                          -98765.4321f,
                          1e10f,
                          1e38f,
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min(),
                          -1e-40f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN()};
  const std::string texts[] = {"Nucleus", "", k_oddText, "Zellkern \xc3\xa4 1,5"};
  const std::size_t n = std::size(values);
  struct Row {
    std::string text;
    glm::vec3 position;
    float scale;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < n; ++i)
    rows.push_back({texts[i % std::size(texts)], glm::vec3(values[i], values[(i + 7) % n], values[(i + 13) % n]),
                    values[(i + 3) % n]});

  std::string table;
  for (const Row& row : rows)
    table += HexWord(row.text) + " " + Bits(row.position.x) + " " + Bits(row.position.y) + " " +
             Bits(row.position.z) + " " + Bits(row.scale) + "\n";
  TestSupport::TempDir temp;
  TestSupport::WriteFileBytes(temp / "keys.txt", table);
  const std::vector<std::string> lines =
      TestSupport::NonEmptyLines(Oracle("keys " + ShellQuote((temp / "keys.txt").string())));
  ASSERT_EQ(lines.size(), rows.size());
  std::vector<std::pair<std::string, std::string>> expected;
  for (const std::string& line : lines) {
    const std::size_t space = line.find(' ');
    expected.emplace_back(Unhex(line.substr(0, space)), Unhex(line.substr(space + 1)));
  }

  const auto compare = [&](const char* where) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(LabelManager::InstanceKey(rows[i].text, rows[i].position, rows[i].scale), expected[i].first)
          << where << " row " << i << ": " << Hex(rows[i].text);
      EXPECT_EQ(LabelManager::OlderInstanceKey(rows[i].text, rows[i].position), expected[i].second)
          << where << " row " << i;
    }
    return true;
  };
  compare("classic");

  // The example of the records and the sign of a NaN as C's printf writes
  // them (the oracle follows C there, where Python's "%f" drops the sign).
  EXPECT_EQ(LabelManager::InstanceKey("Nucleus", glm::vec3(12.0f, 3.5f, 40.0f), 0.0005f),
            "labelInstancesScaled::Nucleus12.000000_3.500000_40.000000_scale:0.000500");
  char c[64];
  std::snprintf(c, sizeof(c), "%f", static_cast<double>(-std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(LabelManager::OlderInstanceKey("x", glm::vec3(-std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f)),
            "labelInstances::x" + std::string(c) + "_0.000000_0.000000");

  TestSupport::CommaLocale locale;
  if (!locale.Available()) GTEST_SKIP() << "no de_DE locale can be made here: " << locale.Why();
  EXPECT_TRUE(locale.With([&] { return compare("de_DE"); }));
  ASSERT_TRUE(locale.InEffect()) << "the locale is not in effect: " << locale.Probe();
}

// ---------------------------------------------------------------------------
// Loading

// Every kind of label record in experiment `exp`, and records of the same
// texts in the experiments `others` that a load of `exp` must not touch.
std::string ConversionListing(const std::string& exp, const std::vector<std::string>& others) {
  const std::string nucleus = HexWord("Nucleus"), axon = HexWord("Axon"), golgi = HexWord("Golgi"),
                    ghost = HexWord("Ghost");
  std::string listing =
      // Defined in key order: Nucleus (the label files' key), Axon (the
      // store's own key, the stamp alone), Nucleus again, Golgi.
      "define " + exp + " 2024-03-05T14:07:09Z " + nucleus + "\n" +
      "definestamp " + exp + " 2024-03-05T14:07:10Z " + axon + "\n" +
      "define " + exp + " 2024-03-05T14:07:11Z " + nucleus + "\n" +
      "define " + exp + " 2024-03-05T14:07:12Z " + golgi + "\n" +
      // Older records: two of defined texts, one of a text never defined.
      "older " + exp + " " + nucleus + " 1 2 3\n" +
      "older " + exp + " " + ghost + " 4 5 6\n" +
      "older " + exp + " " + axon + " 0.25 -1 1000000\n" +
      // Scaled records: three defined (one under the key the older Nucleus
      // converts to), one not.
      "scaled " + exp + " " + golgi + " 7 8.1 -9 0.001\n" +
      "scaled " + exp + " " + ghost + " 1 1 1 0.0005\n" +
      "scaled " + exp + " " + axon + " 2.5 -3.75 100.125 0.002\n" +
      "scaled " + exp + " " + nucleus + " 1 2 3 0.0005\n" +
      "scaled " + exp + " " + nucleus + " 0.1 0.2 0.3 3\n";
  for (const std::string& other : others) {
    listing += "define " + other + " 2024-03-05T14:07:09Z " + ghost + "\n" +
               "older " + other + " " + nucleus + " 1 1 1\n" +
               "older " + other + " " + ghost + " 2 2 2\n" +
               "scaled " + other + " " + axon + " 3 3 3 0.5\n" +
               "scaled " + other + " " + ghost + " 4 4 4 0.5\n";
  }
  return listing;
}

struct ConversionCase {
  const char* experiment;
  std::vector<std::string> others;
  const char* voxelSize;  // a listing line or nothing
};

TEST_F(LabelRecordsTest, LoadConvertsOlderRecordsDeletesUndefinedTextsAndPlacesByTheVoxelSize) {
  const ConversionCase cases[] = {
      {"default", {"exp:1", "default:"}, "voxelsize 0.3 2 7.7\n"},
      {"exp:1", {"default", "exp"}, ""},
      {"a::b", {"a", "a::b::c", "a:"}, "voxelsize 2 2 2\n"},
  };
  int number = 0;
  for (const ConversionCase& c : cases) {
    for (const bool core : {true, false}) {
      SCOPED_TRACE(std::string(c.experiment) + (core ? " with a Core" : " standalone"));
      Store store("conversion" + std::to_string(number++));
      for (const std::string& other : c.others) store.Db().AddDirectory(other);
      store.UseExperiment(c.experiment);
      store.Write(c.voxelSize + ConversionListing(c.experiment, c.others));
      const std::string before = store.Before();
      const std::string loaded = store.Loaded(c.experiment, core);
      ASSERT_TRUE(LabelRecordsTesting::DamagedPart(loaded).empty()) << loaded;

      std::unique_ptr<LabelManager> manager = core ? std::make_unique<LabelManager>(&m_core)
                                                   : std::make_unique<LabelManager>();
      LogCapture log;
      manager->InjectDB(store.Db());
      EXPECT_EQ(log.Text(), "");
      EXPECT_EQ(ListsText(*manager, true), LabelRecordsTesting::ListsPart(loaded));
      EXPECT_EQ(store.Check(before, c.experiment), "ok\n");

      // What the model says, in the user's words: the definitions in key
      // order with a Core (Nucleus twice), none without; Ghost neither
      // shown nor kept; the older records gone, two of them as scaled
      // records of scale 0.0005.
      EXPECT_EQ(manager->GetAvailableLabels(),
                core ? Texts({"Nucleus", "Axon", "Nucleus", "Golgi"}) : Texts());
      std::vector<std::string> placedTexts;
      for (const PlacedLabelInfo& label : manager->GetPlacedLabels()) placedTexts.push_back(label.text);
      EXPECT_EQ(placedTexts, Texts({"Axon", "Axon", "Golgi", "Nucleus", "Nucleus"}));
      const std::vector<Record> records = store.Records(c.experiment);
      EXPECT_TRUE(OfKind(records, "older").empty());
      EXPECT_TRUE(OfKind(records, "damaged").empty());
      const std::vector<Record> scaled = OfKind(records, "scaled");
      ASSERT_EQ(scaled.size(), 5u);
      bool convertedAxon = false;
      for (const Record& record : scaled) {
        EXPECT_NE(record.label.text, "Ghost");
        EXPECT_TRUE(record.keyMatchesValue) << record.key;
        if (record.label.text == "Axon" && SameBits(record.label.scale, 0.0005f)) {
          convertedAxon = true;
          EXPECT_EQ(record.label.position, glm::vec3(0.25f, -1.0f, 1000000.0f));
          std::string bytes;
          ASSERT_TRUE(store.Db().GetRaw(std::string(c.experiment) + "::" + record.key, bytes));
          const std::string packed = Unhex(
              TestSupport::NonEmptyLines(Oracle("value " + Hex("Axon") + " 0.25 -1 1000000 0.0005")).at(0));
          EXPECT_EQ(Hex(bytes), Hex(packed));
        }
      }
      EXPECT_TRUE(convertedAxon);
    }
  }
}

// A store the load has brought up to date is left as it is by the next
// loads, with a Core or without: no write at all.
TEST_F(LabelRecordsTest, LoadingACleanStoreWritesNothing) {
  Store store;
  store.Write("voxelsize 0.5 0.5 2\n" + ConversionListing("default", {"other"}));
  LabelManager first(&m_core);
  first.InjectDB(store.Db());
  const std::string converted = ListsText(first, true);
  store.Snapshot();
  for (const bool core : {true, false}) {
    SCOPED_TRACE(core ? "with a Core" : "standalone");
    std::unique_ptr<LabelManager> manager = core ? std::make_unique<LabelManager>(&m_core)
                                                 : std::make_unique<LabelManager>();
    manager->InjectDB(store.Db());
    manager->LoadLabelsFromDB();
    EXPECT_FALSE(store.Db().HasChanged());
    EXPECT_EQ(ListsText(*manager, core), ListsText(first, core));
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
  EXPECT_EQ(ListsText(first, true), converted);
}

// A load replaces the lists and makes the menus dirty; the current index
// stays where it was (the per-frame update brings it back).
TEST_F(LabelRecordsTest, LoadKeepsTheCurrentIndexAndMakesTheMenusDirty) {
  Store store;
  const std::string listing = "define default 2024-03-05T14:07:09Z " + HexWord("A") + "\n" +
                              "define default 2024-03-05T14:07:10Z " + HexWord("B") + "\n" +
                              "define default 2024-03-05T14:07:11Z " + HexWord("C") + "\n";
  store.Write(listing);
  LabelManager manager(&m_core);
  LabelManager standalone;
  manager.InjectDB(store.Db());
  standalone.InjectDB(store.Db());
  ASSERT_EQ(manager.GetAvailableLabels(), Texts({"A", "B", "C"}));
  manager.SetCurrentLabelIndex(2);
  standalone.SetCurrentLabelIndex(-5);
  manager.SetAreMenusDirty({false, false});
  standalone.SetAreMenusDirty({false, true});

  store.Write("delete " + Hex("default::labels::2024-03-05T14:07:10ZB") + "\n" + "delete " +
              Hex("default::labels::2024-03-05T14:07:11ZC") + "\n");
  manager.LoadLabelsFromDB();
  standalone.InjectDB(store.Db());
  EXPECT_EQ(manager.GetAvailableLabels(), Texts({"A"}));
  EXPECT_EQ(manager.GetCurrentLabelIndex(), 2);
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_EQ(standalone.GetCurrentLabelIndex(), 0);
  EXPECT_EQ(standalone.GetAreMenusDirty(), std::make_pair(true, true));

  // An empty experiment: empty lists, the index still 2.
  store.Write("delete " + Hex("default::labels::2024-03-05T14:07:09ZA") + "\n");
  manager.SetAreMenusDirty({false, false});
  manager.InjectDB(store.Db());
  EXPECT_TRUE(manager.GetAvailableLabels().empty());
  EXPECT_EQ(manager.GetCurrentLabelIndex(), 2);
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
}

// An older record whose converted key would pass the store's limit stays
// as it is (with the store's line about the key), at every load.
TEST_F(LabelRecordsTest, AnOlderRecordWhoseScaledKeyWouldNotFitStays) {
  // "default::labelInstances::" + text + "1.000000_2.000000_3.000000" fits
  // for 972 bytes of text; the scaled key is 21 bytes longer.
  const std::string text(960, 'L');
  Store store;
  store.Write("define default 2024-03-05T14:07:09Z " + Hex(text) + "\n" + "older default " + Hex(text) +
              " 1 2 3\n");
  const std::string before = store.Before();
  for (int load = 0; load < 2; ++load) {
    LabelManager manager(&m_core);
    LogCapture log;
    manager.InjectDB(store.Db());
    EXPECT_EQ(CountIn(log.Text(), "E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("bytes")) << log.Text();
    EXPECT_EQ(manager.GetAvailableLabels(), Texts{text});
    EXPECT_TRUE(manager.GetPlacedLabels().empty());
    EXPECT_EQ(store.Check(before), "ok\n");
    const std::vector<Record> records = store.Records();
    ASSERT_EQ(OfKind(records, "older").size(), 1u);
    EXPECT_TRUE(OfKind(records, "scaled").empty());
  }
}

// ---------------------------------------------------------------------------
// Damaged records

// What every damage case starts from: two definitions, an older record of
// each of a defined and an undefined text, scaled records of two defined
// texts and of an undefined one.
const char* const k_damageBase =
    "voxelsize 2 2 2\n"
    "define default 2024-03-05T14:07:09Z 4e75636c657573\n"   // Nucleus
    "define default 2024-03-05T14:07:10Z 41786f6e\n"         // Axon
    "older default 4e75636c657573 1 2 3\n"
    "older default 47686f7374 5 5 5\n"                       // Ghost
    "scaled default 41786f6e 4 5 6 0.001\n"
    "scaled default 47686f7374 7 7 7 0.0005\n"
    "scaled default 4e75636c657573 9 9 9 0.002\n";

class LabelRecordDamageTest : public LabelRecordsTest {
 protected:
  void SetUp() override {
    LabelRecordsTest::SetUp();
    Store base("base");
    base.Write(k_damageBase);
    m_stores.SetBase(TestSupport::StoreContents(base.Db()));
    ASSERT_GE(m_stores.Base().size(), 8u);
  }
  std::unique_ptr<ProjectIO::DBAccessor> NewStore(const std::string& name,
                                                  const std::map<std::string, std::string>& changes) {
    return m_stores.NewStore(name, changes);
  }
  // Loads the store with a manager with a Core and lists the case for the
  // oracle; returns the log of the load.
  std::string LoadForOracle(ProjectIO::DBAccessor& database, const std::string& name, const std::string& what) {
    return m_stores.LoadForOracle(database, name, "default core", what, [this](ProjectIO::DBAccessor& db) {
      LabelManager manager(&m_core);
      LogCapture capture;
      EXPECT_NO_THROW(manager.InjectDB(db));
      return TestSupport::DamagedStores::Loaded{capture.Text(), ListsText(manager, true)};
    });
  }
  std::string CheckAll() { return m_stores.CheckAll(); }

  TestSupport::DamagedStores m_stores{LabelRecordsTesting::Script()};
};

const char* const k_nucleusDefinition = "default::labels::2024-03-05T14:07:09ZNucleus";
const char* const k_nucleusOlder = "default::labelInstances::Nucleus1.000000_2.000000_3.000000";
const char* const k_axonScaled = "default::labelInstancesScaled::Axon4.000000_5.000000_6.000000_scale:0.001000";

// Each kind cut at every byte: the record is named in one error line and
// kept as it is, the rest loads, and nothing else goes that should stay
// (a damaged definition leaves the records of texts that seem undefined).
TEST_F(LabelRecordDamageTest, EveryRecordKindCutAtEveryByteIsNamedOnceKeptAndTheRestLoads) {
  const char* const keys[] = {k_nucleusDefinition, k_nucleusOlder, k_axonScaled};
  int number = 0;
  for (const char* key : keys) {
    ASSERT_TRUE(m_stores.Base().count(key)) << key;
    const std::string whole = m_stores.Base().at(key);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      const std::string what = std::string(key) + " cut to " + std::to_string(length) + " bytes";
      SCOPED_TRACE(what);
      const std::string name = "store" + std::to_string(number++);
      const std::string cut = whole.substr(0, length);
      auto database = NewStore(name, {{key, cut}});
      const std::string log = LoadForOracle(*database, name, what);
      if (length == 0) {
        // An empty value is no record at all.
        EXPECT_EQ(log, "");
        continue;
      }
      EXPECT_EQ(CountIn(log, "E: "), 1u) << log;
      EXPECT_EQ(CountIn(log, "\n"), 1u) << log;
      EXPECT_NE(log.find(std::string("\"") + key + "\""), std::string::npos) << log;
      ASSERT_TRUE(database->Open(false, false));
      std::string kept;
      EXPECT_TRUE(database->GetRaw(key, kept));
      EXPECT_EQ(Hex(kept), Hex(cut));
      database->Close();
    }
  }
  EXPECT_EQ(CheckAll(), "ok\n");
}

// Text lengths that lie, in every kind: no reservation follows them, the
// record is named and kept, the rest loads.
TEST_F(LabelRecordDamageTest, TextLengthsThatLieAreNamedAndReserveNothing) {
  struct Kind {
    const char* key;
    std::string head;  // the bytes before the length
    std::string text;
    std::string tail;  // after the text
  };
  const Kind kinds[] = {
      {k_nucleusDefinition, "", "Nucleus", ""},
      {k_nucleusOlder, RawFloats({1, 2, 3}), "Nucleus", ""},
      {k_axonScaled, RawFloats({4, 5, 6}), "Axon", RawFloats({0.001f})},
  };
  int number = 0;
  for (const Kind& kind : kinds) {
    const std::int32_t size = static_cast<std::int32_t>(kind.text.size());
    const std::int32_t lies[] = {INT_MAX, INT_MAX - 3, 1 << 30, -1, INT_MIN, size + 1,
                                 size + static_cast<std::int32_t>(kind.tail.size()) + 1, size + 4};
    std::set<std::int32_t> tried;
    for (const std::int32_t lie : lies) {
      // A length that only reaches into the scale leaves the scale short:
      // damaged as well. A definition has nothing after its text.
      if ((kind.tail.empty() && lie == size + 4) || !tried.insert(lie).second) continue;
      const std::string what = std::string(kind.key) + " length " + std::to_string(lie);
      SCOPED_TRACE(what);
      const std::string name = "lie" + std::to_string(number++);
      auto database = NewStore(name, {{kind.key, kind.head + RawInt(lie) + kind.text + kind.tail}});
      g_largestRequest = 0;
      const std::string log = LoadForOracle(*database, name, what);
      EXPECT_LT(g_largestRequest.load(), std::size_t(1) << 20);
      EXPECT_EQ(CountIn(log, "E: "), 1u) << log;
      EXPECT_NE(log.find(std::string("\"") + kind.key + "\""), std::string::npos) << log;
    }
  }
  EXPECT_EQ(CheckAll(), "ok\n");
}

// ---------------------------------------------------------------------------
// LoadLabels

TEST_F(LabelRecordsTest, LoadLabelsReplacesTheListsAndLeavesTheStore) {
  Store store;
  store.Write("voxelsize 2 2 2\n" + ConversionListing("default", {}));
  for (const bool core : {true, false}) {
    SCOPED_TRACE(core ? "with a Core" : "standalone");
    std::unique_ptr<LabelManager> manager = core ? std::make_unique<LabelManager>(&m_core)
                                                 : std::make_unique<LabelManager>();
    manager->InjectDB(store.Db());
    ASSERT_FALSE(manager->GetPlacedLabels().empty());
    store.Snapshot();

    // The placed labels' texts (C, and A again) are not offered.
    const std::vector<PlacedLabelInfo> placed = {{glm::vec3(1.5f, -2.0f, 3.0f), "C", 0.5f},
                                                 {glm::vec3(4.0f, 5.0f, 6.0f), "A", 1.0f},
                                                 {glm::vec3(0.0f), k_oddText, 0.0005f}};
    manager->SetAreMenusDirty({false, false});
    manager->LoadLabels({"A", "B", "A"}, placed);
    EXPECT_EQ(manager->GetAvailableLabels(), Texts({"A", "B", "A"}));
    const std::vector<PlacedLabelInfo> got = manager->GetPlacedLabels();
    ASSERT_EQ(got.size(), placed.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].position, placed[i].position) << i;  // as given, not by the voxel size
      EXPECT_EQ(got[i].text, placed[i].text) << i;
      EXPECT_TRUE(SameBits(got[i].scale, placed[i].scale)) << i;
    }
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_TRUE(manager->GetLabelTextures().empty());  // no GL context here

    manager->SetAreMenusDirty({false, false});
    manager->LoadLabels({"X"});
    EXPECT_EQ(manager->GetAvailableLabels(), Texts{"X"});
    EXPECT_TRUE(manager->GetPlacedLabels().empty());
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(true, true));
    manager->LoadLabels({});
    EXPECT_TRUE(manager->GetAvailableLabels().empty());

    EXPECT_FALSE(store.Db().HasChanged());
    EXPECT_EQ(store.Snapshot(), "same\n");
  }
}

// ---------------------------------------------------------------------------
// The current label

TEST_F(LabelRecordsTest, TheCurrentIndexIsClampedAndEveryChoiceMakesTheMenusDirty) {
  struct Case {
    std::size_t labels;
    int index;
    int expected;
  };
  const Case cases[] = {
      {3, 7, 2},  {3, -3, 0}, {3, 0, 0},   {3, 1, 1},  {3, 2, 2},      {3, 3, 2},      {3, INT_MAX, 2},
      {3, INT_MIN, 0}, {1, 5, 0}, {1, -1, 0}, {0, 0, -1}, {0, 5, -1}, {0, INT_MAX, -1}, {0, -1, 0},
      {0, -3, 0}, {0, INT_MIN, 0},
  };
  const Texts three = {"a", "b", "c"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.labels) + " labels, index " + std::to_string(c.index));
    LabelManager manager(&m_core);
    manager.LoadLabels(Texts(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(c.labels)));
    manager.SetAreMenusDirty({false, false});
    manager.SetCurrentLabelIndex(c.index);
    EXPECT_EQ(manager.GetCurrentLabelIndex(), c.expected);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  }
}

TEST_F(LabelRecordsTest, NextAndPreviousWrapAroundAndLeaveAnEmptyListAlone) {
  struct Step {
    bool next;
    int from;
    int to;
  };
  // Indices outside the list (after a reload, before the next frame) are
  // taken modulo the list.
  const Step steps[] = {{false, 0, 2}, {true, 2, 0}, {true, 0, 1}, {false, 1, 0}, {true, 1, 2},
                        {false, 2, 1}, {true, 5, 0}, {false, 5, 1}, {true, -1, 0}, {false, -1, 1}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.next ? "next" : "previous") + " from " + std::to_string(step.from));
    LabelManager manager(&m_core);
    manager.LoadLabels({"a", "b", "c", "d", "e", "f"});
    manager.SetCurrentLabelIndex(step.from);  // 5 and -1 reach any index
    manager.LoadLabels({"a", "b", "c"});
    ASSERT_EQ(manager.GetCurrentLabelIndex(), step.from < 0 ? 0 : step.from);
    if (step.from < 0) {
      manager.LoadLabels({});
      manager.SetCurrentLabelIndex(0);  // -1 for an empty list
      manager.LoadLabels({"a", "b", "c"});
      ASSERT_EQ(manager.GetCurrentLabelIndex(), -1);
    }
    manager.SetAreMenusDirty({false, false});
    step.next ? manager.SwitchToNextLabel() : manager.SwitchToPreviousLabel();
    EXPECT_EQ(manager.GetCurrentLabelIndex(), step.to);
    EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  }

  // An empty list: nothing changes, the flags neither.
  for (const int from : {0, -1, 4}) {
    SCOPED_TRACE("empty, from " + std::to_string(from));
    LabelManager manager(&m_core);
    if (from == -1) manager.SetCurrentLabelIndex(0);
    if (from == 4) {
      manager.LoadLabels({"a", "b", "c", "d", "e"});
      manager.SetCurrentLabelIndex(4);
      manager.LoadLabels({});
    }
    ASSERT_EQ(manager.GetCurrentLabelIndex(), from);
    for (const std::pair<bool, bool>& flags : {std::make_pair(false, false), std::make_pair(true, false)}) {
      manager.SetAreMenusDirty(flags);
      manager.SwitchToNextLabel();
      EXPECT_EQ(manager.GetCurrentLabelIndex(), from);
      EXPECT_EQ(manager.GetAreMenusDirty(), flags);
      manager.SwitchToPreviousLabel();
      EXPECT_EQ(manager.GetCurrentLabelIndex(), from);
      EXPECT_EQ(manager.GetAreMenusDirty(), flags);
    }
  }
}

// Without boards (no GL context) there is no current text or board, wherever
// the index stands.
TEST_F(LabelRecordsTest, WithoutBoardsTheCurrentTextAndBoardAreEmpty) {
  Store store;
  store.Write("define default 2024-03-05T14:07:09Z " + HexWord("Nucleus") + "\n");
  LabelManager withCore(&m_core);
  LabelManager standalone;
  withCore.InjectDB(store.Db());
  standalone.LoadLabels({"Nucleus", "Axon"});
  for (LabelManager* manager : {&withCore, &standalone}) {
    for (const int index : {0, 1, -1, 5}) {
      manager->SetCurrentLabelIndex(index);
      EXPECT_EQ(manager->GetCurrentLabelText(), "");
      const LabelManager::LabelTexture board = manager->GetCurrentLabel();
      EXPECT_EQ(board.texture, nullptr);
      EXPECT_EQ(board.size, glm::ivec2(0, 0));
    }
  }
}

// ---------------------------------------------------------------------------
// Texts of any bytes

// A NUL byte and bytes that are not UTF-8 go through the store, the load,
// placing and deleting byte for byte: every key built with them is the
// whole key, also where a record is deleted.
TEST_F(LabelRecordsTest, ATextWithANulAndInvalidUtf8RoundTripsByteForByte) {
  Store store;
  store.Write("voxelsize 2 2 2\n"
              "define default 2024-03-05T14:07:09Z " + Hex(k_oddText) + "\n" +
              // Defined, so that a key cut at the NUL would name a record.
              "define default 2024-03-05T14:07:10Z " + Hex("Gh") + "\n" +
              "older default " + Hex(k_oddText) + " 1 2 3\n" +
              "older default " + Hex(k_oddGhost) + " 2 2 2\n" +
              "scaled default " + Hex(k_oddGhost) + " 4 4 4 0.0005\n" +
              "scaled default " + Hex("Gh") + " 4 4 4 0.0005\n");
  const std::string before = store.Before();
  const std::string loaded = store.Loaded("default", true);
  {
    LabelManager manager(&m_core);
    LogCapture log;
    manager.InjectDB(store.Db());
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(ListsText(manager, true), LabelRecordsTesting::ListsPart(loaded));
    EXPECT_EQ(store.Check(before), "ok\n");
    ASSERT_EQ(manager.GetAvailableLabels(), Texts({k_oddText, "Gh"}));

    // Placed and stored under the key Python forms from the value.
    manager.SetCurrentLabelIndex(0);
    manager.PlaceLabel(glm::vec3(24.0f, 7.0f, 80.0f), 0.0005f);
  }
  std::vector<Record> records = store.Records();
  std::vector<Record> scaled = OfKind(records, "scaled");
  ASSERT_EQ(scaled.size(), 3u);
  std::vector<std::string> keys;
  for (const Record& record : scaled) {
    EXPECT_TRUE(record.keyMatchesValue) << Hex(record.key);
    keys.push_back(record.key);
  }
  EXPECT_EQ(keys, Texts({"labelInstancesScaled::Gh4.000000_4.000000_4.000000_scale:0.000500",
                         "labelInstancesScaled::" + k_oddText + "1.000000_2.000000_3.000000_scale:0.000500",
                         "labelInstancesScaled::" + k_oddText + "12.000000_3.500000_40.000000_scale:0.000500"}));
  EXPECT_TRUE(OfKind(records, "older").empty());

  // Reopened: the same bytes; deleted: the whole key goes.
  LabelManager manager(&m_core);
  manager.InjectDB(store.Db());
  const std::vector<PlacedLabelInfo> placed = manager.GetPlacedLabels();
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[1].text, k_oddText);
  EXPECT_EQ(placed[2].text, k_oddText);
  EXPECT_EQ(placed[2].position, glm::vec3(24.0f, 7.0f, 80.0f));
  manager.DeleteLabel(placed[2]);
  records = store.Records();
  scaled = OfKind(records, "scaled");
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[1].key, "labelInstancesScaled::" + k_oddText + "1.000000_2.000000_3.000000_scale:0.000500");

  // The store's deletions take the key as given, past a NUL.
  ASSERT_TRUE(store.Db().PutRaw("default::k", "1"));
  ASSERT_TRUE(store.Db().PutRaw(std::string("default::k\0a", 12), "2"));
  ASSERT_TRUE(store.Db().PutRaw(std::string("default::k\0b", 12), "3"));
  AnnotationRecords::DeleteRecord(store.Db(), std::string("k\0a", 3));
  EXPECT_TRUE(store.Db().DeleteRaw(std::string("default::k\0b", 12)));
  std::string value;
  EXPECT_TRUE(store.Db().GetRaw("default::k", value));
  EXPECT_FALSE(store.Db().GetRaw(std::string("default::k\0a", 12), value));
  EXPECT_FALSE(store.Db().GetRaw(std::string("default::k\0b", 12), value));
}

}  // namespace
