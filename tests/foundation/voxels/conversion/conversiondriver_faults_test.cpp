// Conversions that stop partway while recycled buffers are in play: a
// source failing on one plane or one block after other blocks (and a whole
// frame) went through the reused bricks, slabs and bodies, and drivers let
// go of while their run is under way. A stopped run must leave no project
// that claims to be complete unless it equals a sound conversion, and no
// idle buffer behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glm/vector_relational.hpp>

#include "conversiontestkit.h"
#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"

namespace {

using namespace ConversionTesting;

// Just over one block: it halves once into nine blocks of 516 x 512 x 32
// bytes (8.5 MB, well above what the recycler keeps), two layers of planes
// of 1 MiB each.
const glm::ivec3 k_size{1025, 1024, 64};
constexpr int k_frames = 2;
const glm::ivec3 k_block{516, 512, 32};

SourceShape Shape(bool arbitraryReads, int frames = k_frames) {
  return {k_size, ProjectIO::UINT8, ProjectIO::SingleChannel, frames, arbitraryReads};
}

// A pattern source that fails every read of one frame holding one voxel: on
// the plane road that is one plane, on the box road one leaf.
class FailingReader : public IReader {
 public:
  struct Failure {
    int frame;
    glm::ivec3 voxel;
    bool throws;
  };

  FailingReader(std::shared_ptr<PatternReader> source, Failure failure)
      : m_source(std::move(source)), m_failure(failure) {}

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override {
    if (frame == m_failure.frame && glm::all(glm::greaterThanEqual(m_failure.voxel, position)) &&
        glm::all(glm::lessThan(m_failure.voxel, position + size))) {
      ++m_failures;
      if (m_failure.throws) throw std::runtime_error("the disk went away");
      return Raster();
    }
    return m_source->ReadBlock(position, size, frame);
  }
  glm::ivec3 GetSize() const override { return m_source->GetSize(); }
  int GetFrameCount() const override { return m_source->GetFrameCount(); }
  ProjectIO::DataType GetDataType() const override { return m_source->GetDataType(); }
  ProjectIO::Channels GetChannelsCount() const override { return m_source->GetChannelsCount(); }
  bool HasSupportOfArbitraryReads() const override { return m_source->HasSupportOfArbitraryReads(); }

  int Failures() const { return m_failures.load(); }
  int Reads() const { return m_source->TotalReads(); }

 private:
  std::shared_ptr<PatternReader> m_source;
  Failure m_failure;
  std::atomic<int> m_failures{0};
};

struct FailureCase {
  const char* name;
  FailingReader::Failure failure;
  // The failure comes late enough that buffers the run gave back must have
  // been taken again. An early failure of the second frame can come before
  // any worker asked for a buffer of it.
  bool reusesBuffers;
};

// Late in the second frame (the first one's buffers all came back), early in
// it, and the last plane or block of the first frame.
const std::vector<FailureCase> k_failures = {
    {"frame 1, second layer, empty", {1, {600, 700, 40}, false}, true},
    {"frame 1, first plane, throwing", {1, {10, 10, 0}, true}, false},
    {"frame 0, last plane, empty", {0, {1024, 1023, 63}, false}, false},
};

// What the run's message must name: the plane, or the leaf's corner.
std::string ExpectedPlace(const FailingReader::Failure& failure, bool arbitraryReads) {
  if (!arbitraryReads) {
    return "plane " + std::to_string(failure.voxel.z) + " of frame " + std::to_string(failure.frame);
  }
  const glm::ivec3 corner = failure.voxel / k_block * k_block;
  return "(" + std::to_string(corner.x) + ", " + std::to_string(corner.y) + ", " + std::to_string(corner.z) +
         ") of frame " + std::to_string(failure.frame);
}

ProjectIO::ProjectStatus OpenedStatus(const fs::path& volumeFile) {
  ProjectIO::Project opened = ProjectIO::OpenProject(volumeFile);
  const ProjectIO::ProjectStatus status = opened.GetStatus();
  opened.Close();
  return status;
}

TEST(ConversionDriverFaults, ASourceFailingPartwayLeavesNoCompleteProjectOnEitherRoad) {
  ProjectFolder folder;
  const Outcome reference =
      Convert(folder, "reference", DataProvider(std::make_shared<PatternReader>(Shape(true))));
  ASSERT_EQ(reference.state, ConversionDriver::Done) << reference.error;
  const int blocksPerFrame = BlocksPerFrame(1);
  const std::vector<std::string> expected = ReadAllBlocks(folder.Projects() / "reference", k_frames, blocksPerFrame);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(k_frames * blocksPerFrame));
  for (const std::string& block : expected) ASSERT_EQ(block.size(), 516u * 512u * 32u);

  int run = 0;
  for (const bool arbitraryReads : {true, false}) {
    for (const FailureCase& c : k_failures) {
      SCOPED_TRACE(std::string(arbitraryReads ? "box road, " : "plane road, ") + c.name);
      const std::string name = "broken" + std::to_string(run++);
      auto reader = std::make_shared<FailingReader>(std::make_shared<PatternReader>(Shape(arbitraryReads)), c.failure);
      const std::uint64_t reusesBefore = BufferRecycler::ReuseCount();
      TestSupport::LogCapture log;
      const Outcome outcome = Convert(folder, name, DataProvider(reader));

      EXPECT_GT(reader->Failures(), 0);
      EXPECT_EQ(outcome.state, ConversionDriver::Failed);
      EXPECT_LT(outcome.percentage, 100.0f);
      EXPECT_NE(outcome.error.find(ExpectedPlace(c.failure, arbitraryReads)), std::string::npos) << outcome.error;
      if (c.failure.throws) {
        EXPECT_NE(outcome.error.find("the disk went away"), std::string::npos) << outcome.error;
      }
      if (c.reusesBuffers) {
        // The second frame ran on buffers the first one gave back.
        EXPECT_GT(BufferRecycler::ReuseCount(), reusesBefore);
      }
      EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);

      if (OpenedStatus(folder.VolumeFile(name)) == ProjectIO::PS_VALID) {
        // A project that opens as complete must be the sound one.
        const std::vector<std::string> blocks = ReadAllBlocks(folder.Projects() / name, k_frames, blocksPerFrame);
        ASSERT_EQ(blocks.size(), expected.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
          EXPECT_TRUE(blocks[i] == expected[i]) << "frame " << i / blocksPerFrame << ", path " << i % blocksPerFrame;
        }
      }
    }
  }
}

// Waits (without a deadline) until the run has read `reads` times or ended.
void WaitForReads(const ConversionDriver& driver, const FailingReader& reader, int reads) {
  while (reader.Reads() < reads && driver.GetState() == ConversionDriver::Running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(ConversionDriverFaults, LettingGoOfTheDriverDuringARunWaitsForItAndLeavesNoIdleBuffer) {
  struct Case {
    const char* name;
    const char* project;
    bool arbitraryReads;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"box road, sound", "boxes", true, false},
      {"plane road, sound", "planes", false, false},
      {"box road, failing", "brokenboxes", true, true},
      {"plane road, failing", "brokenplanes", false, true},
  };
  ProjectFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<PatternReader>(Shape(c.arbitraryReads, 1));
    // A sound run's failure lies beyond the source.
    const FailingReader::Failure failure = c.fails ? FailingReader::Failure{0, {100, 900, 50}, true}
                                                   : FailingReader::Failure{1, {0, 0, 0}, true};
    auto reader = std::make_shared<FailingReader>(source, failure);
    TestSupport::LogCapture log;
    {
      ConversionDriver driver;
      driver.SetInput(DataProvider(reader));
      {
        // The caller's handle on the project goes first; the run keeps its own.
        ProjectIO::Project project = folder.Create(c.project);
        driver.SetOutput(project);
      }
      driver.StartAsynchronous();
      // Partway: some leaves (or the first layer of planes) read, buffers
      // kept; the failure lies in the second half.
      WaitForReads(driver, *reader, c.arbitraryReads ? 3 : 20);
    }
    EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
    const ProjectIO::ProjectStatus status = OpenedStatus(folder.VolumeFile(c.project));
    if (c.fails) {
      EXPECT_GT(reader->Failures(), 0);
      if (status == ProjectIO::PS_VALID) {
        EXPECT_EQ(OracleCheck(folder, c.project, *source), "ok 9 blocks, height 1, blocks of 516 x 512 x 32");
      }
    } else {
      ASSERT_EQ(status, ProjectIO::PS_VALID);
      EXPECT_EQ(OracleCheck(folder, c.project, *source), "ok 9 blocks, height 1, blocks of 516 x 512 x 32");
    }
  }
}

}  // namespace

namespace {

// A disk that fills part-way through the records, made with the file size
// limit: the records go out from several workers at once, each at its own
// place, and the one that no longer fits must fail the run, leave the file
// without a table and keep the records after it out.
TEST(ConversionDriverFaults, ADiskThatFillsPartWayThroughTheRecordsFailsTheRun) {
  for (const bool arbitrary : {true, false}) {
    SCOPED_TRACE(arbitrary ? "box" : "planes");
    ProjectFolder folder;
    const fs::path volume = folder.VolumeFile("full");
    Outcome outcome{};
    std::string log;
    {
      ConversionDriver driver(false);
      driver.SetInput(DataProvider(std::make_shared<PatternReader>(Shape(arbitrary, 1))));
      driver.SetOutput(folder.Create("full"));
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit low = saved;
      // Room for about two of the nine records (8.5 MB each, stored raw).
      low.rlim_cur = 20 * k_mib;
      const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      TestSupport::LogCapture capture;
      driver.Start();
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, previousHandler);
      outcome = {driver.GetState(), driver.GetErrorMessage(), driver.GetPercentage()};
      log = capture.Text();
    }
    EXPECT_EQ(outcome.state, ConversionDriver::Failed) << outcome.error;
    EXPECT_LT(outcome.percentage, 100.0f);
    EXPECT_NE(log.find("Failed to write image data to the file."), std::string::npos) << log;
    // Known before the table was due, not found out by the table's write.
    EXPECT_NE(log.find("stopped: a block could not be stored: File too large."), std::string::npos) << log;
    EXPECT_NE(log.find("not every block could be written to " + volume.string()), std::string::npos) << log;
    // No table was written after the failure: the file is no project.
    ASSERT_TRUE(fs::exists(volume));
    EXPECT_LE(fs::file_size(volume), 20 * k_mib);
    EXPECT_NE(OpenedStatus(volume), ProjectIO::PS_VALID);
  }
}

}  // namespace
