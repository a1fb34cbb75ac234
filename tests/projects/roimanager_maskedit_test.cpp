// What the mask tool keeps in the region manager without a project: the
// threshold of a mask by the stored window of the active render (numpy in
// scripts/mask_edit_oracle.py, records written with plyvel), the undo pairs,
// the colocalisation channels and the answers before any table is loaded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/dbaccessor.h"
#include "support/damagedstores.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                            "/mask_edit_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

std::string RasterBytes(const Raster& raster) {
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

// A mask of ids 1..n and data of every value the type spans in turn, with
// odd sizes so that rows carry padding.
struct Pair {
  Raster mask;
  Raster data;
};

Pair MakePair(Raster::DataType type, glm::ivec3 size) {
  Pair pair{Raster::ConstructEmpty(type, size), Raster::ConstructEmpty(type, size)};
  int k = 0;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* mask = pair.mask.GetScanLinePtr(y, z);
      std::uint8_t* data = pair.data.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x, ++k) {
        if (type == Raster::R8) {
          mask[x] = static_cast<std::uint8_t>(k % 250 + 1);
          data[x] = static_cast<std::uint8_t>((k * 37) % 256);
        } else {
          const auto id = static_cast<std::uint16_t>(k % 60000 + 1);
          const auto value = static_cast<std::uint16_t>((k * 2713) % 65536);
          std::memcpy(mask + 2 * x, &id, 2);
          std::memcpy(data + 2 * x, &value, 2);
        }
      }
    }
  return pair;
}

class MaskRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db.SetPath(m_dir / "store");
    ASSERT_TRUE(m_db.Open(true, false));
    m_db.Close();
  }

  // The store holds `spec` (mask_edit_oracle.py put) and is open again.
  void Store(const std::string& spec) {
    m_db.Close();
    const fs::path specFile = m_dir / ("spec" + std::to_string(m_specs++) + ".txt");
    TestSupport::WriteFileBytes(specFile, spec);
    Oracle("put " + ShellQuote((m_dir / "store").string()) + " " + ShellQuote(specFile.string()));
    ASSERT_TRUE(m_db.Open(false, false));
  }

  // The mask numpy leaves for the window (a, b).
  std::string Expected(const Pair& pair, Raster::DataType type, const std::string& a, const std::string& b) {
    TestSupport::WriteFileBytes(m_dir / "mask.raw", RasterBytes(pair.mask));
    TestSupport::WriteFileBytes(m_dir / "data.raw", RasterBytes(pair.data));
    const glm::ivec3 s = pair.mask.GetSize();
    Oracle(std::string("threshold ") + (type == Raster::R8 ? "r8 " : "r16 ") + std::to_string(s.x) + " " +
           std::to_string(s.y) + " " + std::to_string(s.z) + " " + a + " " + b + " " +
           ShellQuote((m_dir / "mask.raw").string()) + " " + ShellQuote((m_dir / "data.raw").string()) + " " +
           ShellQuote((m_dir / "want.raw").string()));
    return TestSupport::ReadFileBytes(m_dir / "want.raw");
  }

  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  int m_specs = 0;
};

// The active render's first "u_threshold" record gives the window; the mask
// keeps its ids only where the data lies inside, as numpy computes it.
TEST_F(MaskRecordsTest, KeepsTheVoxelsInsideTheStoredWindowAsNumpy) {
  struct Case {
    const char* name;
    Raster::DataType type;
    const char* a;
    const char* b;
  };
  const Case cases[] = {
      {"R8, (0, 0): only 255", Raster::R8, "0", "0"},
      {"R8, (-1, 0): [93.8, 255]", Raster::R8, "-1", "0"},
      {"R16, (-3, -0.25)", Raster::R16, "-3", "-0.25"},
      {"R8, NaN bounds: nothing kept", Raster::R8, "nan", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another render's window and a record of the active render sorted
    // before the window must not be taken for it.
    Store(std::string("string default::activeRenderer mip\n") +
          "string default::renders::iso::0::u_threshold 5 5\n"
          "string default::renders::mip::0::u_opacity 7 7\n"
          "string default::renders::mip::0::u_threshold " + c.a + " " + c.b + "\n");
    Pair pair = MakePair(c.type, glm::ivec3(7, 5, 3));
    const std::string want = Expected(pair, c.type, c.a, c.b);
    const Raster result = ROIManager::ThresholdMask(pair.mask, pair.data, m_db);
    EXPECT_EQ(RasterBytes(result), want);
    EXPECT_NE(RasterBytes(result), RasterBytes(MakePair(c.type, glm::ivec3(7, 5, 3)).mask)) << "nothing was zeroed";
  }
  // (0, 0) keeps exactly the voxels whose data is 255.
  Store("string default::renders::mip::0::u_threshold 0 0\n");
  Pair pair = MakePair(Raster::R8, glm::ivec3(16, 16, 1));
  const Raster kept = ROIManager::ThresholdMask(pair.mask, pair.data, m_db);
  int left = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool full = kept.GetScanLinePtr(y, 0)[x] != 0;
      left += full ? 1 : 0;
      EXPECT_EQ(full, pair.data.GetScanLinePtr(y, 0)[x] == 255) << x << ", " << y;
    }
  EXPECT_GT(left, 0);
}

// A window that does not read, data that does not fit the mask, a mask of
// another type or no window at all: the mask comes back as it was, the
// first two with a warning naming the key or the sizes.
TEST_F(MaskRecordsTest, LeavesTheMaskUnchangedWhenTheWindowOrTheDataDoNotFit) {
  const std::string key = "default::renders::mip::0::u_threshold";
  struct Case {
    const char* name;
    std::string window;  // empty: no window record
    glm::ivec3 dataSize;
    Raster::DataType dataType;
    const char* warning;
  };
  const glm::ivec3 size(6, 4, 2);
  const Case cases[] = {
      {"a word", "low 0", size, Raster::R8, "is not two numbers"},
      {"one number", "-1", size, Raster::R8, "is not two numbers"},
      {"three numbers", "-1 0 1", size, Raster::R8, "is not two numbers"},
      {"a number with a tail", "-1x 0", size, Raster::R8, "is not two numbers"},
      {"out of float's range", "1e99 0", size, Raster::R8, "is not two numbers"},
      {"data one row short", "-1 0", glm::ivec3(6, 3, 2), Raster::R8, "(6 x 3 x 2, type 0) differ"},
      {"16-bit data for an 8-bit mask", "-1 0", size, Raster::R16, "(6 x 4 x 2, type 1) differ"},
      {"no window", "", size, Raster::R8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_db.Close();
    fs::remove_all(m_dir / "store");
    ASSERT_TRUE(m_db.Open(true, false));
    const std::string window = c.window.empty() ? std::string() : "string " + key + " " + c.window + "\n";
    Store("string default::activeRenderer mip\n" + window);
    Pair pair = MakePair(Raster::R8, size);
    const std::string before = RasterBytes(pair.mask);
    Raster data = MakePair(c.dataType, c.dataSize).data;
    TestSupport::LogCapture log;
    Raster result;
    EXPECT_NO_THROW(result = ROIManager::ThresholdMask(pair.mask, data, m_db));
    EXPECT_EQ(RasterBytes(result), before);
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.Has(c.warning)) << log.Text();
      if (!c.window.empty() && std::string(c.warning) == "is not two numbers") EXPECT_TRUE(log.Has(key)) << log.Text();
    }
  }
  // Masks of types other than R8 and R16 are not thresholded.
  Store("string default::activeRenderer mip\nstring " + key + " 0 0\n");
  Raster wide = Raster::ConstructEmpty(Raster::R32, size);
  std::memset(wide.GetData(), 0x11, wide.GetDataSize());
  const std::string before = RasterBytes(wide);
  EXPECT_EQ(RasterBytes(ROIManager::ThresholdMask(wide, Raster::ConstructEmpty(Raster::R32, size), m_db)), before);
}

// The colour table of a store that Python wrote: entry 0 reads 0 whatever it
// holds; a table cut at any of the sampled lengths (refused in one warning,
// the record left in the store), of another shape, or loaded in demo mode
// leaves the colours held.
TEST_F(MaskRecordsTest, LoadsTheColourTableAndKeepsItWhenANewOneDoesNotRead) {
  TestSupport::SettingsScope settings;
  settings.SetBool("demoMode", false);
  Store("colours default 0:ffffffff 3:0080ffff 65535:01020304\n");
  ROIManager manager;
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
  EXPECT_EQ(manager.GetMaskColorByID(3), 0xffff8000u);
  EXPECT_EQ(manager.GetMaskColorByID(0), 0u);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(0), "000000ff");
  EXPECT_EQ(manager.GetMaskColorByID(65535), 0x04030201u);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(65535), "010203ff");
  manager.SetMaskColorByID(0x00aabbccu, 9);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(9), "ccbbaaff");

  const std::string key = "default::maskColorMap::1";
  std::string whole;
  ASSERT_TRUE(m_db.GetRaw(key, whole));
  ASSERT_EQ(whole.size(), 16u + 262144u);
  std::vector<std::size_t> cuts;
  for (std::size_t n = 0; n < 40; ++n) cuts.push_back(n);
  for (std::size_t n = 40; n < whole.size(); n += 8191) cuts.push_back(n);
  cuts.push_back(whole.size() - 1);
  const std::string store = m_db.GetPath().string();
  for (const std::size_t n : cuts) {
    SCOPED_TRACE(n);
    const std::string cut = whole.substr(0, n);
    ASSERT_TRUE(m_db.PutRaw(key, cut));
    TestSupport::LogCapture log;
    manager.InjectDB(m_db);
    EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
    EXPECT_EQ(manager.GetMaskColorHexStringByID(9), "ccbbaaff");
    // Refused in one warning naming the table and the store; the record
    // stays as it was.
    EXPECT_EQ(TestSupport::CountIn(log.Text(), "W: "), 1u) << log.Text();
    EXPECT_EQ(TestSupport::CountIn(log.Text(), "\"maskColorMap::1\" of " + store), 1u) << log.Text();
    std::string kept;
    ASSERT_TRUE(m_db.GetRaw(key, kept));
    EXPECT_EQ(kept, cut);
  }
  // A 16 x 16 table has too few entries.
  Store("raw default::maskColorMap::1 09000000100000001000000001000000" + std::string(2048, '0') + "\n");
  {
    TestSupport::LogCapture log;
    manager.InjectDB(m_db);
    EXPECT_TRUE(log.Has("is 16 x 16 x 1 of type 9")) << log.Text();
  }
  EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
  // Demo mode shows what the store held when the project opened.
  Store("colours default 3:112233ff\n");
  settings.SetBool("demoMode", true);
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
  settings.SetBool("demoMode", false);
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "112233ff");
}

// The colour table cut at every length of its header, its first thousand
// colours and its last 256, and at a stride through the rest (each length
// between takes the same path: a raster shorter than its size says), every
// cut written by plyvel into one store: each is refused in one warning
// naming the table and the store, the colours held stay, and the store
// still holds every cut as written.
TEST_F(MaskRecordsTest, EveryCutOfTheColourTableIsRefusedAndLeftInTheStore) {
  TestSupport::SettingsScope settings;
  settings.SetBool("demoMode", false);
  const std::string entries = "0:ffffffff 3:0080ffff 4000:10203040 65535:01020304";
  Store("colours default " + entries + "\n");
  ROIManager manager;
  manager.InjectDB(m_db);
  ASSERT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
  ASSERT_EQ(manager.GetMaskColorHexStringByID(4000), "102030ff");
  m_db.Close();
  const std::string store = (m_dir / "store").string();
  std::istringstream lengths(Oracle("cuts " + ShellQuote(store) + " 4112 1024 4099 " + entries));
  ASSERT_TRUE(m_db.Open(false, false));
  std::size_t count = 0;
  std::size_t longest = 0;
  for (std::size_t n = 0; lengths >> n; ++count) {
    SCOPED_TRACE(n);
    longest = std::max(longest, n);
    // The experiment under whose name the cut lies, without a record of it.
    m_db.GetExperimentName() = "cut" + std::to_string(n);
    TestSupport::LogCapture log;
    manager.InjectDB(m_db);
    ASSERT_EQ(TestSupport::CountIn(log.Text(), "W: "), 1u) << log.Text();
    ASSERT_EQ(TestSupport::CountIn(log.Text(), "\"maskColorMap::1\" of " + store), 1u) << log.Text();
    ASSERT_EQ(manager.GetMaskColorHexStringByID(3), "0080ffff");
    ASSERT_EQ(manager.GetMaskColorHexStringByID(4000), "102030ff");
    ASSERT_EQ(manager.GetMaskColorHexStringByID(65535), "010203ff");
  }
  EXPECT_GT(count, 4112u + 1024u);
  EXPECT_EQ(longest, 16u + 262144u - 1u);
  m_db.GetExperimentName() = "default";
  m_db.Close();
  EXPECT_EQ(Oracle("checkcuts " + ShellQuote(store) + " " + entries),
            "cuts " + std::to_string(count) + " ok\n");
}

TEST(MaskUndoPairsTest, IgnoresEmptySameAndRepeatedPairsAndPopsPastEmpty) {
  ROIManager manager;
  manager.PushUndoIdPair(glm::uvec2(0, 5));
  manager.PushUndoIdPair(glm::uvec2(4, 4));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(0, 0));
  manager.PushUndoIdPair(glm::uvec2(2, 3));
  manager.PushUndoIdPair(glm::uvec2(2, 3));
  manager.PushUndoIdPair(glm::uvec2(5, 0));
  manager.PushUndoIdPair(glm::uvec2(2, 3));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(2, 3));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(5, 0));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(2, 3));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(0, 0));
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(0, 0));
  manager.PushUndoIdPair(glm::uvec2(7, 8));
  manager.ClearUndoIdPairs();
  EXPECT_EQ(manager.PopUndoIdPair(), glm::uvec2(0, 0));
}

// Before a table is loaded: ids name themselves, colours read 0 and are not
// kept; the starting values of the mask tool's settings.
TEST(MaskNamesAndColoursTest, AnswersBeforeAnyTableIsLoaded) {
  ROIManager manager;
  EXPECT_EQ(manager.GetMaskNameByID(7), "7");
  manager.UpdateExistingMaskName(7, "nucleus");
  EXPECT_EQ(manager.GetMaskNameByID(7), "nucleus");
  EXPECT_EQ(manager.GetMaskColorByID(3), 0u);
  manager.SetMaskColorByID(0x00ff8000u, 3);
  EXPECT_EQ(manager.GetMaskColorByID(3), 0u);
  EXPECT_EQ(manager.GetMaskColorHexStringByID(3), "");
  EXPECT_EQ(manager.GetMaskID(), 1);
  EXPECT_EQ(manager.GetColocChannels(), std::make_pair(0, 0));
  EXPECT_FALSE(manager.GetHasRunningTasks());
  // Without a driver there is no id to hand out.
  EXPECT_EQ(manager.GetNextUnusedMaskID(4), 0);
}

TEST(MaskColocChannelsTest, SetsOneChannelByIndexAndRefusesAnyOtherIndex) {
  ROIManager manager;
  manager.SetColocChannels(1, 3);
  manager.SetColocChannels(0, 2);
  EXPECT_EQ(manager.GetColocChannels(), std::make_pair(2, 3));
  TestSupport::MessageBoxRecorder boxes;
  TestSupport::LogCapture log;
  manager.SetColocChannels(2, 5);
  manager.SetColocChannels(-1, 5);
  EXPECT_EQ(manager.GetColocChannels(), std::make_pair(2, 3));
  EXPECT_TRUE(log.Has("neither 0 nor 1") || !boxes.Texts().empty()) << log.Text();
}

}  // namespace
