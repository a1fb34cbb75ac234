// The conversion driver end to end on in-memory sources: both leaf paths,
// parents, failures the caller must see, the memory budget, progress and
// the asynchronous start. Converted volumes are read back by the Python
// oracle (numpy reference of leaves and parents) or through a reopened
// project.
#include "foundation/voxels/conversion/conversiondriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversiontestkit.h"
#include "foundation/voxels/readers/emptyreader.h"
#include "platform/memorystatus.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"

namespace {

using namespace ConversionTesting;

// --- small sources: one block per frame -------------------------------------

TEST(ConversionDriver, BothLeafPathsWriteTheSourceZeroPaddedForEveryShape) {
  // The flag arbitraryReads set in the table has no effect: the loop below overwrites it, so that
  // each shape runs once through box reads and once through plane reads.
  struct Case {
    const char* name;
    SourceShape shape;
  };
  // Each source is small enough for a single block per frame, hence height 0 throughout. The
  // extremes matter: "line" and "column" are one voxel thick on two axes, and "gray8" is a single
  // plane.
  const std::vector<Case> cases = {
      {"gray8", {{100, 100, 1}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true}},
      {"gray16_frames", {{37, 21, 9}, ProjectIO::UINT16, ProjectIO::SingleChannel, 3, true}},
      {"rgb8", {{30, 17, 6}, ProjectIO::UINT8, ProjectIO::ThreeChannels, 1, true}},
      {"two16", {{13, 40, 5}, ProjectIO::UINT16, ProjectIO::TwoChannels, 2, true}},
      {"gray32", {{9, 9, 9}, ProjectIO::UINT32, ProjectIO::SingleChannel, 1, true}},
      {"line", {{100000, 1, 1}, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true}},
      {"column", {{1, 1, 3001}, ProjectIO::UINT16, ProjectIO::SingleChannel, 1, true}},
  };
  for (const Case& c : cases) {
    for (const bool arbitrary : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (arbitrary ? " box" : " planes"));
      ProjectFolder folder;
      SourceShape shape = c.shape;
      shape.arbitraryReads = arbitrary;
      // MakeSource hands back the reader behind the source, so the test can ask it afterwards how
      // often it was read and the oracle can compute the expected voxels from it.
      std::shared_ptr<SyntheticReader> reader;
      const Outcome outcome = Convert(folder, c.name, MakeSource(shape, &reader));
      ASSERT_EQ(outcome.state, ConversionDriver::Done) << outcome.error;
      EXPECT_EQ(outcome.percentage, 100.0f);
      const std::string answer = OracleCheck(folder, c.name, *reader);
      // rfind with position 0 is a prefix test. The block size that ends the oracle's answer
      // differs from shape to shape and is left open; for "gray16_frames" the answer has to begin
      // with "ok 3 blocks, height 0".
      EXPECT_EQ(answer.rfind("ok " + std::to_string(shape.frames) + " blocks, height 0", 0), 0u) << answer;
      if (!arbitrary) {
        // One layer that fits: every plane of every frame read once.
        for (int z = 0; z < shape.size.z; ++z) EXPECT_EQ(reader->PlaneReads(z), shape.frames) << "plane " << z;
      }
    }
  }
}

TEST(ConversionDriver, AHundredByHundredPlaneBecomesOneBlockFourDeep) {
  ProjectFolder folder;
  const Outcome outcome = Convert(folder, "flat", MakeSource({{100, 100, 1}, ProjectIO::UINT8}));
  ASSERT_EQ(outcome.state, ConversionDriver::Done) << outcome.error;
  // The volume is opened again from its file, so the values below are those stored on disk. The
  // depth of 1 is padded to 4 in the block size, while the unpadded dimensions must still say 1,
  // or a later reader would take the padding for image.
  ProjectIO::Project opened = ProjectIO::OpenProject(folder.VolumeFile("flat"));
  ASSERT_EQ(opened.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(opened.GetBlockSize(), glm::ivec3(100, 100, 4));
  EXPECT_EQ(opened.GetPyramidHeight(), 0);
  EXPECT_EQ(opened.GetUnpaddedImageDimensions(), glm::ivec3(100, 100, 1));
}

TEST(ConversionDriver, TheEmptyReaderConvertsThroughTheBoxPath) {
  ProjectFolder folder;
  // There is no synthetic reader here to count reads or feed the oracle, so the blocks are read
  // back and inspected directly: two frames of one block each.
  const Outcome outcome =
      Convert(folder, "blank", OpenEmptyReader({50, 60, 7}, ProjectIO::TwoChannels, ProjectIO::UINT16, 2));
  ASSERT_EQ(outcome.state, ConversionDriver::Done) << outcome.error;
  const std::vector<std::string> blocks = ReadAllBlocks(folder.Projects() / "blank", 2, 1);
  ASSERT_EQ(blocks.size(), 2u);
  for (const std::string& block : blocks) {
    // 50 is padded to 52, 60 is already a multiple of 4, and 7 becomes 8. Two channels of 16 bits
    // take 4 bytes per voxel, which gives 99,840 bytes.
    EXPECT_EQ(block.size(), 52u * 60u * 8u * 4u);
    EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos);
  }
}

// --- failures the caller sees -------------------------------------------------

TEST(ConversionDriver, ABlockTheStoreRefusesOrAParentThatCannotBeMadeFailsTheRun) {
  // Here refuse and lose are paths of blocks within a frame, and -1 stands for none. Path 0 is the
  // root; in a tree of two levels its children are 1 to 8.
  struct Case {
    const char* name;
    glm::ivec3 size;
    int refuse;
    int lose;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"refused root of one block", {40, 30, 20}, 0, -1, "The project store refused block 0 of frame 0."},
      // The first child gives the parent its size: without it there would
      // be no parent raster at all, and nothing would be written for it.
      // Only parents made from written children read any back.
      {"lost first child", k_twoLevelSize, -1, 1, "Block 1 of frame 0 could not be read back to build block 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held in an optional so that it exists only for a case that loses a block, and ends with the
    // iteration. Parents made in memory would never ask the store for block 1, and the run would
    // succeed.
    std::optional<ReadBackRoad> readBack;
    if (c.lose >= 0) readBack.emplace();
    const LosingRun run = ConvertIntoLosingStore(c.size, c.refuse, c.lose);
    EXPECT_EQ(run.outcome.state, ConversionDriver::Failed);
    EXPECT_EQ(run.outcome.error, c.message);
    // Running conversions stay below 98 percent until the volume is finalised, as the progress
    // test further down checks, so a failed run must stop short of that too.
    EXPECT_LT(run.outcome.percentage, 98.0f);
    EXPECT_NE(run.log.find(std::string("Conversion failed: ") + c.message), std::string::npos) << run.log;
    // Not finalised: the store never claimed the volume complete.
    EXPECT_EQ(run.storeStatus, ProjectIO::PS_CONVERTING);
  }
}

TEST(ConversionDriver, ASourceThatFailsOrThrowsFailsTheRunOnEitherPath) {
  for (const bool arbitrary : {true, false}) {
    for (const bool throws : {false, true}) {
      SCOPED_TRACE(std::string(arbitrary ? "box" : "planes") + (throws ? " throwing" : " empty"));
      ProjectFolder folder;
      std::shared_ptr<SyntheticReader> reader;
      DataProvider source =
          MakeSource({{64, 64, 12}, ProjectIO::UINT8, ProjectIO::SingleChannel, 2, arbitrary}, &reader);
      // This has to follow MakeSource, which creates the reader. The source shares it, so the
      // failing plane takes effect although the source already exists.
      reader->FailPlane(7, throws);
      TestSupport::LogCapture log;
      const Outcome outcome = Convert(folder, "broken", source);
      EXPECT_EQ(outcome.state, ConversionDriver::Failed);
      EXPECT_LT(outcome.percentage, 100.0f);
      const std::string message = outcome.error;
      // The source fits one block. The box path asks for the whole leaf at once and can name just
      // its corner, (0, 0, 0); the plane path reads plane by plane and can name plane 7 itself.
      EXPECT_NE(message.find(arbitrary ? "(0, 0, 0) of frame 0" : "plane 7 of frame 0"), std::string::npos) << message;
      // A read that merely comes back empty carries no text of its own, so the exception's words
      // are looked for only when the source throws.
      if (throws) {
        EXPECT_NE(message.find("the synthetic source broke down"), std::string::npos) << message;
      }
      EXPECT_TRUE(log.Has("Conversion failed: ")) << log.Text();
    }
  }
}

// Two drivers, each lacking one half, so that each message is tied to its own cause. Start is
// synchronous, so the state can be read at once.
TEST(ConversionDriver, MissingInputOrOutputFailsWithAMessage) {
  ProjectFolder folder;
  ConversionDriver noInput;
  noInput.SetOutput(folder.Create("a"));
  noInput.Start();
  EXPECT_EQ(noInput.GetState(), ConversionDriver::Failed);
  EXPECT_EQ(noInput.GetErrorMessage(), "No input was set.");

  ConversionDriver noOutput;
  noOutput.SetInput(MakeSource({{8, 8, 8}, ProjectIO::UINT8}));
  noOutput.Start();
  EXPECT_EQ(noOutput.GetState(), ConversionDriver::Failed);
  EXPECT_EQ(noOutput.GetErrorMessage(), "No output project was set.");
}

// --- the memory budget ----------------------------------------------------------

TEST(ConversionDriver, ABudgetBelowOneParentTaskIsRefusedBeforeAnythingIsRead) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> reader;
  ConversionDriver driver(false);
  driver.SetInput(MakeSource({k_twoLevelSize, ProjectIO::UINT8}, &reader));
  driver.SetOutput(folder.Create("starved"));
  // A parent task of blocks of 2052 x 2048 x 4 bytes reserves 17 LZ4 bounds
  // of a block: about 273 MiB.
  TestSupport::LogCapture log;
  // One bound is 16,809,984 + 65,921 + 16 bytes, and 17 of them come to about 273.6 MiB. 200 MiB
  // lies below that and 280 MiB above, so the two halves of the test sit on either side of the
  // need.
  driver.SetRAMLimit(200 * k_mib);
  // The warning comes from the setter, before any start. The start then fails and quotes the same
  // limit: 200 x 1,048,576 = 209,715,200 bytes.
  EXPECT_TRUE(log.Has("is not applied")) << log.Text();
  driver.Start();
  EXPECT_EQ(driver.GetState(), ConversionDriver::Failed);
  EXPECT_NE(driver.GetErrorMessage().find("The RAM limit of 209715200 bytes (200.0 MiB) is too small"),
            std::string::npos)
      << driver.GetErrorMessage();
  EXPECT_EQ(reader->TotalReads(), 0);
  EXPECT_EQ(driver.GetPercentage(), 0.0f);

  // Enough for one parent task: converts.
  driver.SetRAMLimit(280 * k_mib);
  // The same driver, input and output are started again: a refusal must leave them usable, with
  // only the limit changed.
  driver.Start();
  EXPECT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
}

TEST(ConversionDriver, RAMLimitIsKeptThroughInitAndIgnoredWithoutAnInput) {
  ProjectFolder folder;
  ConversionDriver driver;
  driver.SetOutput(folder.Create("kept"));
  driver.SetRAMLimit(123 * k_mib);
  // Without an input the driver cannot tell what a task needs, so the value set above is dropped,
  // not stored for later. A caller has to set the input first and the limit second.
  EXPECT_EQ(driver.GetRAMLimit(), 0u);
  driver.SetInput(MakeSource({{64, 64, 64}, ProjectIO::UINT16}));
  driver.SetRAMLimit(123 * k_mib);
  EXPECT_EQ(driver.GetRAMLimit(), 123 * k_mib);
  driver.Start();
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
  // Start initialises the driver again, and that must not replace the caller's limit with a
  // computed one.
  EXPECT_EQ(driver.GetRAMLimit(), 123 * k_mib);
}

// What a host asks before it creates anything: the largest limit that is
// still refused, which the driver's own refusal uses.
TEST(ConversionDriver, TheRAMOfOneBlockTaskIsTheLargestLimitRefused) {
  ConversionDriver driver(false);
  // With no input there is no block size yet, and the answer is 0.
  EXPECT_EQ(driver.GetRAMOfOneBlockTask(), 0u);
  driver.SetInput(MakeSource({k_twoLevelSize, ProjectIO::UINT8}));
  const std::uint64_t need = driver.GetRAMOfOneBlockTask();
  // One parent task of the two-level source (see above): about 273 MiB.
  EXPECT_GT(need, 200 * k_mib);
  EXPECT_LT(need, 280 * k_mib);
  ProjectFolder folder;
  driver.SetOutput(folder.Create("edge"));
  {
    TestSupport::LogCapture log;
    // The bound is exclusive: a limit equal to the need is refused, and one byte more is accepted.
    // Both sides are tried, so a change from "greater" to "greater or equal" in the driver would
    // show here.
    driver.SetRAMLimit(need);
    EXPECT_TRUE(log.Has("is not applied")) << log.Text();
  }
  // A fresh capture, opened after the first one has ended, so that the warning provoked above
  // cannot be mistaken for one about need + 1.
  TestSupport::LogCapture log;
  driver.SetRAMLimit(need + 1);
  EXPECT_FALSE(log.Has("is not applied")) << log.Text();
  EXPECT_EQ(driver.GetRAMLimit(), need + 1);
}

TEST(ConversionDriver, MinimalNeededRamOfAThinSourceIsNotZero) {
  ConversionDriver driver;
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 0u);
  // This is 64 Mi, and it counts voxels: below, 200,000,000 is halved to 100,000,000, which is
  // still above it, and then to 50,000,000, which fits.
  EXPECT_EQ(driver.GetMaxBlockSize(), 67108864u);
  EXPECT_GT(driver.GetFreeRAM(), 0u);
  driver.SetInput(OpenEmptyReader({200000000, 1, 1}, ProjectIO::SingleChannel, ProjectIO::UINT16, 1));
  // Halved twice to 50,000,000 x 1 x 1: 24 x 100,000,000 bytes.
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 2400000000u);
  // A source that fits one block is not charged 24 times its size: 30,000 is three times its
  // 10,000 bytes.
  driver.SetInput(OpenEmptyReader({100, 100, 1}, ProjectIO::SingleChannel, ProjectIO::UINT8, 1));
  EXPECT_EQ(driver.GetMinimalNeededRAM(), 30000u);
}

// --- progress, time and starts --------------------------------------------------

TEST(ConversionDriver, ProgressNeverFallsAndReaches100OnlyOnceTheVolumeIsComplete) {
  ProjectFolder folder;
  // The project handle is kept, because the loop below asks it for its status while the driver is
  // writing to it.
  ProjectIO::Project project = folder.Create("watched");
  ConversionDriver driver;
  // Twelve frames of one block each: twelve steps of progress.
  driver.SetInput(MakeSource({{256, 256, 64}, ProjectIO::UINT16, ProjectIO::SingleChannel, 12, false}));
  driver.SetOutput(project);
  driver.StartAsynchronous();
  // The state must already be Running when the call returns. Otherwise the polling loop would end
  // before its first pass and check nothing.
  EXPECT_EQ(driver.GetState(), ConversionDriver::Running);
  float last = 0.0f;
  std::vector<float> seen;
  // The state is read before the percentage, so the run may end between the two calls and 100 can
  // be seen inside the loop. That is allowed only if the project is already finalised.
  while (driver.GetState() == ConversionDriver::Running) {
    const float p = driver.GetPercentage();
    EXPECT_GE(p, last);
    if (p == 100.0f) {
      // The volume was finalised before the percentage said so.
      EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
    } else {
      EXPECT_LT(p, 98.0f);
    }
    // Repeated values are collapsed, so seen holds the distinct steps. A percentage that jumped
    // from 0 straight to 100 would leave at most two entries and fail the check after the loop.
    if (seen.empty() || seen.back() != p) seen.push_back(p);
    last = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
  EXPECT_EQ(driver.GetPercentage(), 100.0f);
  EXPECT_EQ(driver.GetRemainingTime(), 0.0f);
  EXPECT_GT(seen.size(), 2u);
}

TEST(ConversionDriver, ElapsedAndRemainingTimeAreRightAfterASynchronousStart) {
  ProjectFolder folder;
  ConversionDriver driver;
  driver.SetInput(MakeSource({{64, 64, 64}, ProjectIO::UINT8}));
  driver.SetOutput(folder.Create("timed"));
  const auto before = std::chrono::steady_clock::now();
  driver.Start();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
  // The test's own clock around Start gives the upper bound, with half a second to spare. A start
  // time that was never set for the synchronous road would make the elapsed time far larger.
  EXPECT_LE(driver.GetElapsedTime(), took + 0.5);
  EXPECT_GE(driver.GetElapsedTime(), 0.0f);
  EXPECT_EQ(driver.GetRemainingTime(), 0.0f);
}

TEST(ConversionDriver, TwoAsynchronousStartsRunOneAfterTheOther) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> first;
  std::shared_ptr<SyntheticReader> second;
  ConversionDriver driver;
  driver.SetInput(MakeSource({{200, 150, 40}, ProjectIO::UINT8, ProjectIO::SingleChannel, 3, false}, &first));
  driver.SetOutput(folder.Create("first"));
  driver.StartAsynchronous();
  // What is set now belongs to the second start only.
  driver.SetInput(MakeSource({{120, 90, 30}, ProjectIO::UINT16, ProjectIO::SingleChannel, 2, false}, &second));
  driver.SetOutput(folder.Create("second"));
  driver.StartAsynchronous();
  // The second start returned only after the first run ended.
  EXPECT_EQ(first->TotalReads(), 3 * 40);
  EXPECT_EQ(driver.GetState(), ConversionDriver::Running);
  while (driver.GetState() == ConversionDriver::Running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
  EXPECT_EQ(second->TotalReads(), 2 * 30);
  // Each volume is checked against its own source. The sizes differ as well, 150 being padded to
  // 152 in the first and 90 to 92 in the second, so a mixed-up input or output cannot pass.
  EXPECT_EQ(RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile("first").string()) + " " +
                      DumpSource(*first, folder.Path(), "first")),
            "ok 3 blocks, height 0, blocks of 200 x 152 x 40");
  EXPECT_EQ(RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile("second").string()) + " " +
                      DumpSource(*second, folder.Path(), "second")),
            "ok 2 blocks, height 0, blocks of 120 x 92 x 32");
}

TEST(ConversionDriver, CopiesShareOneRunAndTheLastHandleWaitsForIt) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> reader;
  {
    // Input and output are set through one handle and the run is started through another, which
    // works only if copies share their state. With one block per frame there are no parents, so
    // the mask mode has no influence on the result.
    ConversionDriver driver(true);
    ConversionDriver copy(driver);
    ConversionDriver unmasked(driver, false);
    copy.SetInput(MakeSource({{90, 90, 90}, ProjectIO::UINT8, ProjectIO::SingleChannel, 4, false}, &reader));
    copy.SetOutput(folder.Create("shared"));
    driver.StartAsynchronous();
    EXPECT_EQ(copy.GetState(), ConversionDriver::Running);
  }
  // Destroying the last handle waited for the run.
  EXPECT_EQ(reader->TotalReads(), 4 * 90);
  EXPECT_EQ(RunOracle("check " + TestSupport::ShellQuote(folder.VolumeFile("shared").string()) + " " +
                      DumpSource(*reader, folder.Path(), "shared")),
            "ok 4 blocks, height 0, blocks of 92 x 92 x 92");
}

}  // namespace
