// The Olympus reader driven through the scripted fake library
// (tests/platform/fakeolympuslibrary.cpp): what it reports of a file, every
// copied sample against the fake's pattern, the library's start and end
// over several readers, and files and libraries that go wrong in each entry
// point.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "platform/fakevendorcontrol.h"
#include "platform/fakevendorpattern.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// A copy would close the vendor handles and count the instance twice.
static_assert(!std::is_copy_constructible_v<OlympusReader> && !std::is_copy_assignable_v<OlympusReader>);

// A file of three channels "C0", "C1", "C2" of `width` x `height` with the
// given axes and depth ("" for none) and any further area members.
std::string Script(int width, int height, const std::string& axes, const std::string& depth,
                   const std::string& area = {}, const std::string& file = {}) {
  std::string info;
  for (int c = 0; c < 3; ++c) {
    if (c > 0) info += ",";
    info += "\"C" + std::to_string(c) + "\":{\"name\":\"ch" + std::to_string(c) + "\"" +
            (depth.empty() ? "" : ",\"depth\":" + depth) + "}";
  }
  return "{" + file + (file.empty() ? "" : ",") + "\"area\":{\"ImageSize\":[" + std::to_string(width) + "," +
         std::to_string(height) + "],\"axes\":[" + axes + "],\"enabled\":[\"C0\",\"C1\",\"C2\"],\"channelInfo\":{" +
         info + "}" + (area.empty() ? "" : "," + area) + "}}";
}

std::string Axis(const char* name, int size) {
  return std::string("{\"name\":\"") + name + "\",\"start\":0,\"end\":" + std::to_string(size - 1) +
         ",\"step\":1,\"maxSize\":" + std::to_string(size) + "}";
}

// The fake's sample of image channel `id` at (x, y), plane z, frame t, cut
// to `depth` bytes.
std::uint32_t Sample(const char* id, int z, int t, int x, int y, int depth) {
  std::u16string wide(id, id + std::strlen(id));
  const std::uint32_t sample = FakeVendor::OlympusSample(FakeVendor::IdSum(wide), 0, z, t, x, y);
  return depth >= 4 ? sample : sample & ((1u << (8 * depth)) - 1u);
}

std::uint32_t At(const Raster& raster, int x, int y, int z, int channel, int depth) {
  const std::uint8_t* voxel = raster.GetScanLinePtr(y, z) + static_cast<std::size_t>(x) * raster.GetBytesPerVoxel() +
                              static_cast<std::size_t>(channel) * depth;
  std::uint32_t value = 0;
  std::memcpy(&value, voxel, static_cast<std::size_t>(depth));
  return value;
}

class OlympusReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeVendor::UseOlympus(FAKE_OLYMPUS_LIBRARY);
    ASSERT_TRUE(m_fake.Loaded());
    m_fake.Reset();
    ASSERT_EQ(OlympusReader::GetInstanceCount(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(OlympusReader::GetInstanceCount(), 0);
    EXPECT_EQ(m_fake.LiveHandles(), 0);
  }

  std::string File(const std::string& name, const std::string& script) {
    const auto path = m_folder / name;
    FakeVendor::WriteScript(path, script);
    return path.string();
  }
  std::size_t Count(const std::string& call) const { return m_fake.CallsStarting(call).size(); }

  TestSupport::TempDir m_folder;
  FakeVendor::OlympusFake m_fake{FAKE_OLYMPUS_LIBRARY};
};

TEST_F(OlympusReaderTest, ReportsTheFirstAreasSizeFramesTypeAndChannels) {
  struct Case {
    const char* label;
    std::string axes;
    std::string depth;
    glm::ivec3 size;
    int frames;
    ProjectIO::DataType type;
  };
  const Case cases[] = {
      {"zstack only", Axis("ZSTACK", 10), "2", {9, 7, 10}, 1, ProjectIO::UINT16},
      {"timelapse only", Axis("TIMELAPSE", 4), "1", {9, 7, 1}, 4, ProjectIO::UINT8},
      {"both", Axis("ZSTACK", 3) + "," + Axis("TIMELAPSE", 2), "4", {9, 7, 3}, 2, ProjectIO::UINT32},
      {"no depth", Axis("ZSTACK", 2), "", {9, 7, 2}, 1, ProjectIO::FLOAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OlympusReader reader;
    ASSERT_TRUE(reader.OpenFile(File("file.oir", Script(9, 7, c.axes, c.depth))));
    EXPECT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    EXPECT_EQ(reader.GetDataType(), c.type);
    EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f));
    EXPECT_TRUE(reader.HasSupportOfArbitraryReads());
    EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"ch0", "ch1", "ch2"}));
  }
}

// Sizes and counts the library answers out of all reason give an empty
// volume, or as many positions as told, never a fault.
TEST_F(OlympusReaderTest, NegativeAndHugeAnswersGiveSoundSizes) {
  struct Case {
    const char* label;
    int width, height;
    std::string axes;
    glm::ivec3 size;
    int frames;
  };
  const Case cases[] = {
      {"negative width", -5, 3, Axis("ZSTACK", 2), {0, 0, 0}, 1},
      {"negative planes", 4, 3, R"({"name":"ZSTACK","maxSize":-7})", {0, 0, 0}, 1},
      {"negative frames", 4, 3, R"({"name":"TIMELAPSE","maxSize":-1})", {4, 3, 1}, 0},
      {"huge planes", 4, 3, R"({"name":"ZSTACK","maxSize":2147483647})", {4, 3, 2147483647}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OlympusReader reader;
    ASSERT_TRUE(reader.OpenFile(File("odd.oir", Script(c.width, c.height, c.axes, "1"))));
    EXPECT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    reader.SetIncludedChannels({0});
    // A box near the end of a huge stack reads its planes, no more.
    const Raster block = reader.ReadBlock(glm::ivec3(0, 0, 2147483640), glm::ivec3(2, 2, 2), 0);
    ASSERT_TRUE(block.Valid());
    const bool inside = c.size.z == 2147483647;
    EXPECT_EQ(At(block, 1, 1, 1, 0, 1), inside ? Sample("C0", 2147483641, 0, 1, 1, 1) : 0u);
  }
}

// Included (2, 0) of three channels gives file channel 0, then 2, whatever
// the list's order; no list leaves every sample zero.
TEST_F(OlympusReaderTest, IncludedChannelsComeOutInTheFilesOrder) {
  OlympusReader reader;
  ASSERT_TRUE(reader.OpenFile(File("file.oir", Script(6, 5, Axis("ZSTACK", 4) + "," + Axis("TIMELAPSE", 3), "2"))));
  const Raster none = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(6, 5, 2), 1);
  ASSERT_TRUE(none.Valid());
  EXPECT_EQ(none.GetDataType(), Raster::RGB16);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6 * 3; ++x) EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(none.GetScanLinePtr(y, 1))[x], 0);
  }

  reader.SetIncludedChannels({2, 0});
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::TwoChannels);
  const Raster block = reader.ReadBlock(glm::ivec3(1, 2, 1), glm::ivec3(4, 3, 2), 2);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(block.GetDataType(), Raster::RG16);
  int wrong = 0;
  for (int z = 0; z < 2; ++z) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        if (At(block, x, y, z, 0, 2) != Sample("C0", 1 + z, 2, 1 + x, 2 + y, 2)) ++wrong;
        if (At(block, x, y, z, 1, 2) != Sample("C2", 1 + z, 2, 1 + x, 2 + y, 2)) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Each image is asked with its plane and frame.
  EXPECT_EQ(Count("GetImage C0 Z2 T2"), 1u);
  EXPECT_EQ(Count("GetImage C1"), 0u);
}

// Boxes are clipped to the image; what lies outside stays zero.
TEST_F(OlympusReaderTest, BlocksReachingBeyondTheImageCopyOnlyWhatIsInside) {
  OlympusReader reader;
  ASSERT_TRUE(reader.OpenFile(File("file.oir", Script(6, 4, Axis("ZSTACK", 2), "1"))));
  reader.SetIncludedChannels({1});
  struct Case {
    glm::ivec3 position;
    glm::ivec3 size;
  };
  const Case cases[] = {{{4, 1, 1}, {4, 2, 2}}, {{-2, -1, 0}, {4, 3, 1}}, {{6, 0, 0}, {2, 2, 1}},
                        {{0, 0, 5}, {2, 2, 1}}, {{0, 7, 0}, {2, 2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y << "," << c.position.z);
    const Raster block = reader.ReadBlock(c.position, c.size, 0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetSize(), c.size);
    for (int z = 0; z < c.size.z; ++z) {
      for (int y = 0; y < c.size.y; ++y) {
        for (int x = 0; x < c.size.x; ++x) {
          const glm::ivec3 at = c.position + glm::ivec3(x, y, z);
          const bool inside = at.x >= 0 && at.x < 6 && at.y >= 0 && at.y < 4 && at.z >= 0 && at.z < 2;
          EXPECT_EQ(At(block, x, y, z, 0, 1), inside ? Sample("C1", at.z, 0, at.x, at.y, 1) : 0u)
              << x << " " << y << " " << z;
        }
      }
    }
  }
}

// Depths the copy cannot carry are refused when the file opens, naming
// the depth; the reader is then empty.
TEST_F(OlympusReaderTest, DepthsOtherThanOneTwoAndFourAreRefused) {
  for (const char* depth : {"3", "8", "0", "-2"}) {
    SCOPED_TRACE(depth);
    TestSupport::LogCapture log;
    OlympusReader reader;
    const std::string file = File("deep.oir", Script(4, 4, Axis("ZSTACK", 2), depth));
    EXPECT_FALSE(reader.OpenFile(file));
    EXPECT_TRUE(log.Has("Olympus file " + file + ": its samples are " + depth +
                        " bytes deep; only 1, 2 and 4 bytes are supported"))
        << log.Text();
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
  }
}

// An empty body, or one smaller than the rectangle needs, leaves its
// channel's samples zero with a line; the other channels are copied.
TEST_F(OlympusReaderTest, ShortOrEmptyImageBodiesAreSkipped) {
  for (const char* body : {"empty", "short", "error"}) {
    SCOPED_TRACE(body);
    OlympusReader reader;
    ASSERT_TRUE(reader.OpenFile(File(
        "file.oir", Script(5, 3, Axis("ZSTACK", 1), "", std::string("\"bodies\":{\"C1\":\"") + body + "\"}"))));
    reader.SetIncludedChannels({0, 1});
    TestSupport::LogCapture log;
    testing::internal::CaptureStdout();
    const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 3, 1), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetDataType(), Raster::RGF);
    EXPECT_TRUE(log.Has("An Olympus image of channel C1 at plane 0 of frame 0 holds")) << log.Text();
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(At(block, x, 2, 0, 0, 4), Sample("C0", 0, 0, x, 2, 4));
      EXPECT_EQ(At(block, x, 2, 0, 1, 4), 0u);
    }
  }
}

// Names come from the UTF-16 texts, each unit cut to its low byte.
TEST_F(OlympusReaderTest, ChannelNamesKeepTheLowByteOfEachUnit) {
  OlympusReader reader;
  ASSERT_TRUE(reader.OpenFile(File(
      "names.oir", R"({"area":{"ImageSize":[2,2],"enabled":["A","B"],
        "channelInfo":{"A":{"name":"\u0141ab","depth":2},"B":{"name":"b\u00e9","depth":2}}}})")));
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"Aab", "b\xE9"}));
}

// The library starts with the first reader and ends after the last; a
// second opening closes the first file first.
TEST_F(OlympusReaderTest, InitializeOnceForTwoReadersTerminateAfterTheLast) {
  const std::string first = File("first.oir", Script(2, 2, "", "1"));
  const std::string second = File("second.oir", Script(3, 3, "", "1"));
  {
    OlympusReader a;
    OlympusReader b;
    ASSERT_TRUE(a.OpenFile(first));
    ASSERT_TRUE(b.OpenFile(first));
    m_fake.Reset();
    ASSERT_TRUE(a.OpenFile(second));
    const std::vector<std::string> calls = m_fake.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"Close", "Disconnect", "ReleaseAccessor", "GetAccessor " + second}));
    EXPECT_EQ(a.GetSize(), glm::ivec3(3, 3, 1));
    EXPECT_EQ(b.GetSize(), glm::ivec3(2, 2, 1));
    EXPECT_EQ(Count("Initialize"), 0u);
  }
  EXPECT_EQ(Count("Terminate"), 1u);
  EXPECT_EQ(Count("Close"), 3u);
  // A reader that starts the library again after the last one ended.
  m_fake.Reset();
  {
    OlympusReader again;
    EXPECT_EQ(Count("Initialize 0"), 1u);
  }
  EXPECT_EQ(Count("Terminate"), 1u);
}

// Copies of the provider share one reader; it goes once, with the last.
TEST_F(OlympusReaderTest, OpenOlympusProvidersShareOneReader) {
  {
    DataProvider provider = OpenOlympus(File("file.oir", Script(4, 3, Axis("ZSTACK", 2), "2")));
    {
      DataProvider copy = provider;
      EXPECT_EQ(copy.GetSize(), glm::ivec3(4, 3, 2));
      EXPECT_EQ(OlympusReader::GetInstanceCount(), 1);
    }
    EXPECT_EQ(Count("Close"), 0u);
    // A file that does not open still gives a provider over the reader.
    const DataProvider missing = OpenOlympus((m_folder / "missing.oir").string());
    EXPECT_TRUE(missing.Valid());
    EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
  }
  EXPECT_EQ(Count("Close"), 1u);
  EXPECT_EQ(Count("Terminate"), 1u);
}

// Without a usable library: size 0, nothing called, one line naming the
// setting.
TEST_F(OlympusReaderTest, WithoutALibraryNothingIsCalledAndOneLineNamesTheSetting) {
  const std::string file = File("file.oir", Script(4, 3, "", "2"));
  const std::string relative = "voxmira_fake_olympus.so";
  struct Case {
    const char* label;
    const char* setting;
    const char* reason;
  };
  const Case cases[] = {
      {"unset", nullptr, "VOXMIRA_OLYMPUS_LIBRARY is not set"},
      {"relative", relative.c_str(), "not absolute"},
      {"missing", "/nonexistent/olympus.so", "set by VOXMIRA_OLYMPUS_LIBRARY cannot be used"},
      {"incomplete", FAKE_OLYMPUS_INCOMPLETE_LIBRARY, "lacks ReleaseImage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeVendor::UseOlympus(c.setting);
    m_fake.Reset();
    TestSupport::LogCapture log;
    {
      OlympusReader reader;
      EXPECT_FALSE(reader.OpenFile(file));
      EXPECT_EQ(log.Count("Olympus file " + file + ": "), 1u) << log.Text();
      EXPECT_TRUE(log.Has(c.reason)) << log.Text();
      EXPECT_TRUE(log.Has("VOXMIRA_OLYMPUS_LIBRARY")) << log.Text();
      EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
      EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 3, 1), 0).Valid());
    }
    EXPECT_TRUE(m_fake.Calls().empty());
  }
}

// An entry point that fails, each in turn: the opening steps refuse the
// file with a line; the property and image calls leave what they would
// tell missing. Nothing is left open.
TEST_F(OlympusReaderTest, AFailureInEachEntryPointGivesAClearResult) {
  struct Case {
    const char* entry;
    bool opens;
    const char* line;
  };
  const Case cases[] = {
      {"Initialize", false, "does not start"},
      {"GetAccessor", false, "has no accessor"},
      {"Connect", false, "cannot connect"},
      {"Open", false, "cannot open it"},
      {"GetNumOfGroups", false, "holds no image group"},
      {"GetGroup", false, "first image group cannot be read"},
      {"GetNumOfLevels", false, "holds no level"},
      {"GetNumOfArea", false, "holds no area"},
      {"GetArea", false, "first area cannot be read"},
      {"GetAreaProperty", true, nullptr},
      {"GetPropertyValue", true, nullptr},
      {"GetImage", true, nullptr},
      {"GetImageBody", true, nullptr},
  };
  const std::string file = File("file.oir", Script(4, 3, Axis("ZSTACK", 2), "2"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    m_fake.Reset();
    m_fake.Fail(c.entry);
    TestSupport::LogCapture log;
    {
      OlympusReader reader;
      EXPECT_EQ(reader.OpenFile(file), c.opens);
      if (c.line != nullptr) {
        EXPECT_TRUE(log.Has("Olympus file " + file + ": ")) << log.Text();
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
      }
      reader.SetIncludedChannels({0});
      testing::internal::CaptureStdout();
      const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 3, 1), 0);
      testing::internal::GetCapturedStdout();
      if (block.Valid()) {
        EXPECT_EQ(At(block, 3, 2, 0, 0, 2), 0u);
      }
    }
    EXPECT_EQ(m_fake.LiveHandles(), 0);
  }
}

// Files of several groups, levels or areas read the first area only, and
// say so once when they open.
TEST_F(OlympusReaderTest, OnlyTheFirstAreaIsReadAndAFileOfMoreSaysSo) {
  TestSupport::LogCapture log;
  OlympusReader reader;
  ASSERT_TRUE(reader.OpenFile(File("many.oir", Script(3, 2, "", "2", {}, R"("groups":2,"areas":3)"))));
  EXPECT_EQ(log.Count("holds 2 groups, 1 levels in its first and 3 areas in that level's first; only the first area "
                      "is read"),
            1u)
      << log.Text();
  reader.SetIncludedChannels({0});
  m_fake.Reset();
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(3, 2, 1), 0);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(At(block, 2, 1, 0, 0, 2), Sample("C0", 0, 0, 2, 1, 2));
  EXPECT_EQ(m_fake.CallsStarting("GetGroup"), (std::vector<std::string>{"GetGroup 0"}));
  EXPECT_EQ(m_fake.CallsStarting("GetArea "), (std::vector<std::string>{"GetArea 0 0"}));
  EXPECT_EQ(log.Count("only the first area is read"), 1u);
}

}  // namespace
