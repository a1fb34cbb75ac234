// Conversions with a level below the root (sources of more than 64 Mi
// voxels) and the TIFF stacks of the acceptance cases: every leaf and every
// parent is checked by the numpy oracle, both leaf paths and slabbed layers
// against each other.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversiontestkit.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/readers/readeropening.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"

namespace {

using namespace ConversionTesting;

TEST(ConversionDriver, BoxAndPlanePathsGiveTheSameTwoLevelVolume) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> boxReader;
  std::shared_ptr<SyntheticReader> planeReader;
  const SourceShape shape{k_twoLevelSize, ProjectIO::UINT8, ProjectIO::SingleChannel, 2, true};
  TestSupport::LogCapture log;
  const Outcome box = Convert(folder, "box", MakeSource(shape, &boxReader));
  ASSERT_EQ(box.state, ConversionDriver::Done) << box.error;
  // The parents are made while their children are in memory: no level is
  // waited for to be read back.
  EXPECT_EQ(log.Count("Passing level barrier"), 0u);
  SourceShape planeShape = shape;
  planeShape.arbitraryReads = false;
  const Outcome planes = Convert(folder, "planes", MakeSource(planeShape, &planeReader));
  ASSERT_EQ(planes.state, ConversionDriver::Done) << planes.error;

  // The box path reads each leaf once, the plane path each plane once.
  EXPECT_EQ(boxReader->TotalReads(), 2 * 8);
  for (int z = 0; z < k_twoLevelSize.z; ++z) EXPECT_EQ(planeReader->PlaneReads(z), 2);
  EXPECT_EQ(planeReader->TotalReads(), 2 * k_twoLevelSize.z);

  const std::vector<std::string> a = ReadAllBlocks(folder.Projects() / "box", 2, 9);
  const std::vector<std::string> b = ReadAllBlocks(folder.Projects() / "planes", 2, 9);
  ASSERT_EQ(a.size(), 18u);
  ASSERT_EQ(b.size(), 18u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_FALSE(a[i].empty()) << i;
    EXPECT_TRUE(a[i] == b[i]) << "block " << i;
  }
  EXPECT_EQ(OracleCheck(folder, "box", *boxReader), "ok 18 blocks, height 1, blocks of 2052 x 2048 x 4");
}

// The parents made from their children in memory are those made from the
// written children read back, on both leaf paths and over two frames (the
// open parents of one frame must not leak into the next).
TEST(ConversionDriver, ParentsMadeInMemoryEqualThoseReadBackFromTheWrittenChildren) {
  for (const bool arbitrary : {true, false}) {
    SCOPED_TRACE(arbitrary ? "box" : "planes");
    ProjectFolder folder;
    const SourceShape shape{k_twoLevelSize, ProjectIO::UINT16, ProjectIO::SingleChannel, 2, arbitrary};
    std::shared_ptr<SyntheticReader> reader;
    {
      TestSupport::LogCapture log;
      const Outcome inMemory = Convert(folder, "memory", MakeSource(shape, &reader));
      ASSERT_EQ(inMemory.state, ConversionDriver::Done) << inMemory.error;
      EXPECT_FALSE(log.Has("Passing level barrier")) << log.Text();
    }
    {
      ReadBackRoad readBack;
      TestSupport::LogCapture log;
      const Outcome written = Convert(folder, "written", MakeSource(shape));
      ASSERT_EQ(written.state, ConversionDriver::Done) << written.error;
      // One barrier per frame, before the root.
      EXPECT_EQ(log.Count("Passing level barrier with path of 0."), 2u) << log.Text();
    }
    const std::vector<std::string> a = ReadAllBlocks(folder.Projects() / "memory", 2, 9);
    const std::vector<std::string> b = ReadAllBlocks(folder.Projects() / "written", 2, 9);
    ASSERT_EQ(a.size(), 18u);
    ASSERT_EQ(b.size(), 18u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_FALSE(a[i].empty()) << i;
      EXPECT_TRUE(a[i] == b[i]) << "block " << i;
    }
    EXPECT_EQ(OracleCheck(folder, "memory", *reader), "ok 18 blocks, height 1, blocks of 2052 x 2048 x 4");
  }
}

TEST(ConversionDriver, YSlabsUnderATightBudgetReadEachPlaneOncePerSlabAndChangeNoBlock) {
  ProjectFolder folder;
  const SourceShape shape{k_twoLevelSize, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, false};
  std::shared_ptr<SyntheticReader> whole;
  const Outcome reference = Convert(folder, "whole", MakeSource(shape, &whole));
  ASSERT_EQ(reference.state, ConversionDriver::Done) << reference.error;

  // Padded extent 4104 x 4096 x 8, blocks 4 deep: a layer is 4104 x 4096 x
  // 4 bytes (64.1 MiB). The driver needs 24 x (2048 x 2048 x 2) bytes
  // (192 MiB) for itself; with 260 MiB free its slab budget is
  // (260 - 192) x 2 / 3 = 45.3 MiB, which the full layer does not fit. The
  // layer is halved once, as far as a tree of one level below the root
  // allows: two slabs of 2048 rows, each plane read twice.
  std::shared_ptr<SyntheticReader> sliced;
  {
    StagedMemory memory(260 * k_mib);
    ConversionDriver driver(false);
    driver.SetInput(MakeSource(shape, &sliced));
    driver.SetOutput(folder.Create("sliced"));
    // The staged machine would give the project a budget of 130 MiB, less
    // than a parent task needs; the caller's limit must survive Init.
    driver.SetRAMLimit(600 * k_mib);
    TestSupport::LogCapture log;
    driver.Start();
    ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
    EXPECT_EQ(driver.GetRAMLimit(), 600 * k_mib);
    EXPECT_TRUE(log.Has("in 2 slabs of 2048 rows")) << log.Text();
  }
  for (int z = 0; z < shape.size.z; ++z) EXPECT_EQ(sliced->PlaneReads(z), 2) << "plane " << z;
  EXPECT_EQ(sliced->TotalReads(), 2 * shape.size.z);
  const std::vector<std::string> a = ReadAllBlocks(folder.Projects() / "whole", 1, 9);
  const std::vector<std::string> b = ReadAllBlocks(folder.Projects() / "sliced", 1, 9);
  ASSERT_EQ(a.size(), 9u);
  ASSERT_EQ(b.size(), 9u);
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "block " << i;
}

TEST(ConversionDriver, MaskModeParentsTakeTheMajorityLabel) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> reader;
  const Outcome outcome = Convert(folder, "labels",
                                  MakeSource({k_twoLevelSize, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true},
                                             &reader, &SyntheticReader::LabelSample),
                                  true);
  ASSERT_EQ(outcome.state, ConversionDriver::Done) << outcome.error;
  EXPECT_EQ(OracleCheck(folder, "labels", *reader, true), "ok 9 blocks, height 1, blocks of 2052 x 2048 x 4");
}

// --- failures under a parent --------------------------------------------------

TEST(ConversionDriver, EveryKindOfStoreFailureUnderAParentFailsTheRun) {
  struct Case {
    const char* name;
    int refuse;
    int lose;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"refused leaf", 5, -1, "The project store refused block 5 of frame 0."},
      {"refused root", 0, -1, "The project store refused block 0 of frame 0."},
      {"lost later child", -1, 6, "Block 6 of frame 0 could not be read back to build block 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only parents made from written children read any back.
    std::optional<ReadBackRoad> readBack;
    if (c.lose >= 0) readBack.emplace();
    const LosingRun run = ConvertIntoLosingStore(k_twoLevelSize, c.refuse, c.lose);
    EXPECT_EQ(run.outcome.state, ConversionDriver::Failed);
    EXPECT_EQ(run.outcome.error, c.message);
    EXPECT_LT(run.outcome.percentage, 98.0f);
    EXPECT_NE(run.log.find(std::string("Conversion failed: ") + c.message), std::string::npos) << run.log;
    EXPECT_EQ(run.storeStatus, ProjectIO::PS_CONVERTING);
  }
}

// --- TIFF stacks written by tifffile ------------------------------------------

struct TiffStack {
  const char* kind;
  glm::ivec3 size;
  int frames;
  const char* expected;
};

// Writes the stack (one file per frame), converts it through the TIFF
// reader and returns the oracle's answer.
std::string ConvertTiffStack(const TiffStack& stack) {
  ProjectFolder folder;
  std::vector<std::string> files;
  for (int f = 0; f < stack.frames; ++f) {
    const std::string file = (folder.Path() / ("stack_" + std::to_string(f) + ".tif")).string();
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/conversion_fixtures.py") + " tiff " +
            TestSupport::ShellQuote(file) + " " + std::to_string(stack.size.x) + " " + std::to_string(stack.size.y) +
            " " + std::to_string(stack.size.z) + " " + stack.kind + " " + std::to_string(17 + f),
        &output);
    if (status != 0) return "fixture failed: " + output;
    files.push_back(file);
  }
  DataProvider source = stack.frames == 1 ? OpenTIFF(files[0]) : OpenTIFFs(files, true);
  if (source.HasSupportOfArbitraryReads()) return "the TIFF reader claims arbitrary reads";
  if (source.GetSize() != stack.size || source.GetFrameCount() != stack.frames)
    return "the TIFF reader misread the stack";
  const Outcome outcome = Convert(folder, "stack", source);
  if (outcome.state != ConversionDriver::Done) return "conversion failed: " + outcome.error;
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : ",") + file;
  return RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile("stack").string()) + " " +
                   TestSupport::ShellQuote("tiff:" + list));
}

TEST(ConversionDriver, AnEightBitTiffStackConvertsToTheComputedLayout) {
  EXPECT_EQ(ConvertTiffStack({"gray8", {4096, 4096, 5}, 1, ""}), "ok 9 blocks, height 1, blocks of 2048 x 2048 x 4");
}

TEST(ConversionDriver, MultiChannelSixteenBitMultiFrameAndThinTiffStacksConvert) {
  const std::vector<TiffStack> cases = {
      {"rgb8", {2900, 2900, 8}, 1, "ok 9 blocks, height 1, blocks of 1452 x 1452 x 4"},
      {"gray16", {4100, 4100, 4}, 1, "ok 9 blocks, height 1, blocks of 2052 x 2052 x 4"},
      {"gray16", {300, 200, 30}, 3, "ok 3 blocks, height 0, blocks of 300 x 200 x 32"},
      {"rgb8", {301, 99, 7}, 2, "ok 2 blocks, height 0, blocks of 304 x 100 x 8"},
      {"gray8", {5000, 5000, 1}, 1, "ok 1 blocks, height 0, blocks of 5000 x 5000 x 4"},
      {"gray8", {100000, 1, 1}, 1, "ok 1 blocks, height 0, blocks of 100000 x 4 x 4"},
  };
  for (const TiffStack& stack : cases) {
    SCOPED_TRACE(testing::Message() << stack.kind << " " << stack.size.x << " x " << stack.size.y << " x "
                                    << stack.size.z << ", " << stack.frames << " frames");
    EXPECT_EQ(ConvertTiffStack(stack), stack.expected);
  }
}

}  // namespace
