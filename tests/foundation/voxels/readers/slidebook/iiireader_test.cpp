// The SlideBook reader driven through the scripted fake library
// (tests/platform/fakeslidebooklibrary.cpp): captures, texts and display
// strings as the library tells them, every plane sample against the fake's
// pattern, the calls a read makes, and the object released exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "platform/fakevendorcontrol.h"
#include "platform/fakevendorpattern.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// A copy would share the library object and release it a second time.
static_assert(!std::is_copy_constructible_v<IIIReader> && !std::is_copy_assignable_v<IIIReader>);

// Three captures: two channels over two indices, one of 512 x 512 x 30 (the
// size its description text is checked with), and one of five channels.
const char* const k_threeCaptures = R"({"captures":[
  {"width":6,"height":4,"planes":10,"timePoints":2,"channels":2,"indices":2,"voxel":[0.5,0.25,2],
   "name":"first","comments":"two channels","date":"2026-03-01","channelNames":["DAPI","GFP"],
   "display":[[0,32768],[1000,65535]],"factors":[1.5,0.25]},
  {"width":512,"height":512,"planes":30,"channels":3,"name":"second","comments":"","date":"2026-03-02",
   "display":[[0,0],[0,0],[0,0]],"factors":[1,1,1]},
  {"width":2,"height":2,"planes":2,"channels":5,"name":"third"}]})";

class IIIReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeVendor::UseSlideBook(FAKE_SLIDEBOOK_LIBRARY);
    ASSERT_TRUE(m_fake.Loaded());
    m_fake.ClearCalls();
  }

  std::string File(const std::string& name, const std::string& script) {
    const auto path = m_folder / name;
    FakeVendor::WriteScript(path, script);
    return path.string();
  }

  std::vector<std::string> PlaneCalls() const { return m_fake.CallsStarting("ReadImagePlaneBuf"); }

  TestSupport::TempDir m_folder;
  FakeVendor::SlideBookFake m_fake{FAKE_SLIDEBOOK_LIBRARY};
};

TEST_F(IIIReaderTest, DescribesEveryCaptureInOrder) {
  IIIReader reader;
  ASSERT_TRUE(reader.OpenFile(File("three.sld", k_threeCaptures)));
  EXPECT_EQ(reader.GetVolumeCount(), 3);
  const std::vector<IReader::VolumeInfo> infos = reader.GetVolumeInfo();
  ASSERT_EQ(infos.size(), 3u);
  struct Expected {
    const char* name;
    const char* comments;
    const char* date;
    const char* channels;
    const char* dimensions;
  };
  const Expected expected[] = {{"first", "two channels", "2026-03-01", "2", "6 x 4 x 10"},
                               {"second", "", "2026-03-02", "3", "512 x 512 x 30"},
                               {"third", "", "", "5", "2 x 2 x 2"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(infos[i].name, expected[i].name);
    EXPECT_EQ(infos[i].comments, expected[i].comments);
    EXPECT_EQ(infos[i].date, expected[i].date);
    EXPECT_EQ(infos[i].channelCount, expected[i].channels);
    EXPECT_EQ(infos[i].dimensions, expected[i].dimensions);
  }
  // Capture 0 until another is chosen.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 4, 10));
  EXPECT_EQ(reader.GetFrameCount(), 2);
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.5f, 0.25f, 2.0f));
  EXPECT_EQ(reader.GetChannelNames(), (std::vector<std::string>{"DAPI", "GFP"}));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
  EXPECT_EQ(reader.GetDefaultOpticalModel(), IReader::MIP);
  // The strings wait for a selection.
  EXPECT_EQ(reader.GetWindowString(), "");
  EXPECT_EQ(reader.GetContrastString(), "");
}

// Display values 0, 32768, 1000 and 65535 map to -4, -0.674983, -3.402343
// and 0 in the window string; the factors make the contrast string.
TEST_F(IIIReaderTest, SelectingACaptureBuildsItsWindowAndContrastStrings) {
  IIIReader reader;
  ASSERT_TRUE(reader.OpenFile(File("three.sld", k_threeCaptures)));
  reader.SetSelectedVolume(1);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(512, 512, 30));
  EXPECT_EQ(reader.GetWindowString(), "-4.000000 -4.000000 -4.000000 -4.000000 -4.000000 -4.000000");
  reader.SetSelectedVolume(0);
  EXPECT_EQ(reader.GetWindowString(), "-4.000000 -0.674983 -3.402343 0.000000");
  EXPECT_EQ(reader.GetContrastString(), "1.500000 0.250000");
  EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 4, 10));

  // A capture the file does not hold changes nothing, and says so.
  TestSupport::LogCapture log;
  reader.SetSelectedVolume(3);
  reader.SetSelectedVolume(-1);
  EXPECT_TRUE(log.Has("SlideBook capture 3 is not in the file, which holds 3")) << log.Text();
  EXPECT_EQ(reader.GetWindowString(), "-4.000000 -0.674983 -3.402343 0.000000");
  EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 4, 10));
}

// Planes pos.z to pos.z + size.z - 1 of every channel, whole, whatever x
// and y ask; every index is read and the last one's planes remain.
TEST_F(IIIReaderTest, ABlockReadsItsPlanesOfEveryChannelOverEveryIndex) {
  IIIReader reader;
  ASSERT_TRUE(reader.OpenFile(File("three.sld", k_threeCaptures)));
  m_fake.ClearCalls();
  const Raster block = reader.ReadBlock(glm::ivec3(3, 2, 5), glm::ivec3(1, 1, 3), 1);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(block.GetDataType(), Raster::RG16);
  EXPECT_EQ(block.GetSize(), glm::ivec3(6, 4, 3));
  const std::vector<std::string> calls = PlaneCalls();
  std::vector<std::string> expected;
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 2; ++c) {
      for (int z = 5; z < 8; ++z) {
        expected.push_back("ReadImagePlaneBuf 0 " + std::to_string(p) + " 1 " + std::to_string(z) + " " +
                           std::to_string(c));
      }
    }
  }
  EXPECT_EQ(calls, expected);
  int wrong = 0;
  for (int z = 0; z < 3; ++z) {
    for (int y = 0; y < 4; ++y) {
      const auto* row = reinterpret_cast<const std::uint16_t*>(block.GetScanLinePtr(y, z));
      for (int x = 0; x < 6; ++x) {
        for (int c = 0; c < 2; ++c) {
          if (row[x * 2 + c] != FakeVendor::SlideBookSample(0, 1, 1, 5 + z, c, x, y)) ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(IIIReaderTest, TheChannelCountDecidesTheRasterType) {
  const std::string one = File("one.sld", R"({"captures":[{"width":3,"height":2,"planes":2,"channels":1}]})");
  const std::string three = File("three.sld", k_threeCaptures);
  struct Case {
    const std::string& file;
    int capture;
    bool valid;
    Raster::DataType type;
    int channels;
  };
  const Case cases[] = {{one, 0, true, Raster::R16, 1}, {three, 1, true, Raster::RGB16, 3},
                        {three, 2, false, Raster::R16, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    IIIReader reader;
    ASSERT_TRUE(reader.OpenFile(c.file));
    reader.SetSelectedVolume(c.capture);
    const glm::ivec3 size = reader.GetSize();
    const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(size.x, size.y, 1), 0);
    ASSERT_EQ(plane.Valid(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(plane.GetDataType(), c.type);
    const auto* row = reinterpret_cast<const std::uint16_t*>(plane.GetScanLinePtr(size.y - 1, 0));
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_EQ(row[(size.x - 1) * c.channels + ch],
                FakeVendor::SlideBookSample(c.capture, 0, 0, 1, ch, size.x - 1, size.y - 1));
    }
  }
}

// A failed plane, planes the capture does not hold and planes past the
// 16-bit numbers end the read with the runtime error; those outside are
// refused before any plane is asked.
TEST_F(IIIReaderTest, PlaneFailuresAndPlanesOutsideTheCaptureThrowTheRuntimeError) {
  struct Case {
    const char* label;
    const char* script;
    int z;
    int depth;
    std::size_t planeCalls;
  };
  const Case cases[] = {
      {"failed plane", R"({"failPlane":3,"captures":[{"width":2,"height":2,"planes":6}]})", 2, 3, 2},
      {"beyond the capture", R"({"captures":[{"width":2,"height":2,"planes":6}]})", 5, 2, 0},
      {"negative", R"({"captures":[{"width":2,"height":2,"planes":6}]})", -1, 2, 0},
      {"past 16 bits", R"({"captures":[{"width":2,"height":2,"planes":70000}]})", 65535, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IIIReader reader;
    ASSERT_TRUE(reader.OpenFile(File("planes.sld", c.script)));
    m_fake.ClearCalls();
    try {
      reader.ReadBlock(glm::ivec3(0, 0, c.z), glm::ivec3(2, 2, c.depth), 0);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "ReadImagePlaneBuf unexpectedly failed.");
    }
    EXPECT_EQ(PlaneCalls().size(), c.planeCalls);
  }
}

TEST_F(IIIReaderTest, TheObjectIsReleasedOnlyWhenItsReleaseCheckAsks) {
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check);
    const int before = m_fake.Releases();
    {
      IIIReader reader;
      ASSERT_TRUE(reader.OpenFile(
          File("release.sld", std::string(R"({"captures":[{"width":1,"height":1}],"releaseCheck":)") +
                                  (check ? "true" : "false") + "}")));
      // Opening another file gives the first object back first.
      ASSERT_TRUE(reader.OpenFile(File("other.sld", R"({"captures":[{"width":1,"height":1}]})")));
      EXPECT_EQ(m_fake.Releases() - before, check ? 1 : 0);
    }
    EXPECT_EQ(m_fake.Releases() - before, check ? 2 : 1);
  }
}

// Without a usable library, or a file the library answers no object for:
// an empty reader, no call, one line that names the file and the reason.
TEST_F(IIIReaderTest, WithoutAnObjectTheReaderIsEmptyAndSaysWhyOnce) {
  const std::string file = File("scan.sld", R"({"captures":[{"width":2,"height":2}]})");
  const std::string noObject = File("none.sld", R"({"noObject":true})");
  struct Case {
    const char* label;
    const char* setting;
    const std::string& file;
    const char* reason;
  };
  const std::string relative = "voxmira_fake_slidebook.so";
  const Case cases[] = {
      {"unset", nullptr, file, "VOXMIRA_SLIDEBOOK_LIBRARY is not set"},
      {"relative", relative.c_str(), file, "VOXMIRA_SLIDEBOOK_LIBRARY"},
      {"missing", "/nonexistent/slidebook.so", file, "VOXMIRA_SLIDEBOOK_LIBRARY"},
      {"no factory", FAKE_SLIDEBOOK_INCOMPLETE_LIBRARY, file, "lacks CreateSlideBookImageReader"},
      {"no object", FAKE_SLIDEBOOK_LIBRARY, noObject, "the SlideBook library does not open it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeVendor::UseSlideBook(c.setting);
    m_fake.ClearCalls();
    TestSupport::LogCapture log;
    IIIReader reader;
    EXPECT_FALSE(reader.OpenFile(c.file));
    EXPECT_EQ(log.Count("SlideBook file " + c.file + ": "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    reader.SetSelectedVolume(0);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetVolumeCount(), 0);
    EXPECT_TRUE(reader.GetVolumeInfo().empty());
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 0).Valid());
    const std::vector<std::string> calls = m_fake.Calls();
    EXPECT_TRUE(calls.empty() || (calls.size() == 1 && calls[0].rfind("factory ", 0) == 0)) << calls.size();
  }
}

// Copies of the provider share one reader, and the library object goes
// exactly once, with the last copy.
TEST_F(IIIReaderTest, Open3iProvidersShareOneReaderReleasedOnce) {
  const int before = m_fake.Releases();
  // The fake counts for the whole process: an earlier test of this
  // program may keep an object on purpose.
  const int liveBefore = m_fake.LiveObjects();
  {
    DataProvider provider = Open3i(File("shared.sld", k_threeCaptures));
    ASSERT_TRUE(provider.Valid());
    {
      DataProvider copy = provider;
      copy.SetSelectedVolume(1);
      EXPECT_EQ(provider.GetSize(), glm::ivec3(512, 512, 30));
    }
    EXPECT_EQ(m_fake.Releases(), before);
  }
  EXPECT_EQ(m_fake.Releases() - before, 1);
  EXPECT_EQ(m_fake.LiveObjects(), liveBefore);

  // A file that does not open still gives a provider over the reader.
  const DataProvider missing = Open3i((m_folder / "missing.sld").string());
  EXPECT_TRUE(missing.Valid());
  EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
}

TEST_F(IIIReaderTest, OddLibraryAnswersGiveSoundValues) {
  struct Case {
    const char* label;
    const char* script;
    glm::ivec3 size;
    glm::vec3 voxel;
    const char* name;
  };
  const Case cases[] = {
      {"nan voxel", R"({"captures":[{"width":2,"height":2,"planes":1,"voxel":"nan","name":"n"}]})", {2, 2, 1},
       {0, 0, 0}, "n"},
      {"no voxel", R"({"captures":[{"width":2,"height":2,"planes":1,"name":"n"}]})", {2, 2, 1}, {0, 0, 0}, "n"},
      {"negative size", R"({"captures":[{"width":-2,"height":2,"planes":1,"name":"n"}]})", {0, 0, 0}, {0, 0, 0}, "n"},
      // Texts written longer than told are cut at the told length.
      {"overlong texts", R"({"overlongTexts":true,"captures":[{"width":1,"height":1,"name":"abc"}]})", {1, 1, 1},
       {0, 0, 0}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    IIIReader reader;
    ASSERT_TRUE(reader.OpenFile(File("odd.sld", c.script)));
    EXPECT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(reader.GetVoxelDimensions(), c.voxel);
    const std::vector<IReader::VolumeInfo> infos = reader.GetVolumeInfo();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].name, c.name);
  }
}

}  // namespace
