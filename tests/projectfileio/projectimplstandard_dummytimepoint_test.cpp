// A time point added as a copy of the one before it: the index entries of the
// new frame name the previous frame's records, the frame count in the main
// header grows, and the file reopens, signs and unsigns with the shared
// records. The header is read with Python's struct, the table by the volume
// parser (scripts/volume_oracle.py); refusals leave the file's bytes as they
// were.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "projectfileio/projectio.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using namespace ProjectFolderTesting;
using TestSupport::ShellQuote;

std::string Run(const std::string& command) {
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return Trimmed(output);
}

// Bytes 8 to 35 of the file as seven little-endian int32.
std::string HeaderFields(const fs::path& volume) {
  return Run(std::string(VOXMIRA_PYTHON) +
             " -c 'import struct,sys; print(*struct.unpack_from(\"<7i\", open(sys.argv[1], \"rb\").read(), 8))' " +
             ShellQuote(volume.string()));
}

// frame -> path -> record offset, as the parser reads the table.
std::vector<std::vector<long long>> TableOffsets(const fs::path& volume) {
  const std::string records = Run(std::string(VOXMIRA_PYTHON) + " " +
                                  ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/volume_oracle.py") +
                                  " records " + ShellQuote(volume.string()));
  std::vector<std::vector<long long>> frames;
  std::istringstream lines(records);
  long long entry = 0, frame = 0, path = 0, offset = 0;
  std::string c, u;
  const auto perFrame = static_cast<long long>(ProjectIO::BlocksPerFrame(k_levels));
  long long recordFrame = 0, recordPath = 0;
  while (lines >> entry >> recordFrame >> recordPath >> offset >> c >> u) {
    frame = entry / perFrame;
    path = entry % perFrame;
    if (frames.size() <= static_cast<std::size_t>(frame)) frames.resize(static_cast<std::size_t>(frame) + 1);
    auto& paths = frames[static_cast<std::size_t>(frame)];
    if (paths.size() <= static_cast<std::size_t>(path)) paths.resize(static_cast<std::size_t>(path) + 1);
    paths[static_cast<std::size_t>(path)] = offset;
  }
  return frames;
}

class DummyTimepointTest : public ProjectFolderTest {
 protected:
  fs::path Volume(const std::string& name = k_name) const { return ProjectPath(name) / (name + ".vxg"); }

  std::vector<std::string> Frame(ProjectIO::Project& project, int frame) {
    std::vector<std::string> blocks;
    for (int path = 0; path < static_cast<int>(ProjectIO::BlocksPerFrame(k_levels)); ++path) {
      blocks.push_back(ReadBlockBytes(project, frame, path));
    }
    return blocks;
  }
};

TEST_F(DummyTimepointTest, CopyNamesThePreviousRecordsAndSurvivesReopeningSigningAndUnsigning) {
  WriteClosedProject("copy", k_name, 2);
  ASSERT_EQ(HeaderFields(Volume()), "16 16 16 2 1 1 1");
  const std::vector<std::vector<long long>> before = TableOffsets(Volume());
  ASSERT_EQ(before.size(), 2u);
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
  {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    const std::vector<std::string> frame1 = Frame(project, 1);
    TestSupport::LogCapture log;
    ASSERT_TRUE(project.AddDummyTimepoint(2)) << log.Text();
    // The header on disk already says three frames while the project is open.
    EXPECT_EQ(HeaderFields(Volume()), "16 16 16 3 1 1 1");
    EXPECT_EQ(project.GetFrameCount(), 3);
    for (int path = 0; path < perFrame; ++path) {
      const std::string line = "Offset for block " + std::to_string(2 * perFrame + path) + " set to " +
                               std::to_string(before[1][static_cast<std::size_t>(path)]) + ".";
      EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
    }
    {
      // The copy's records carry the time point they were written for.
      TestSupport::LogCapture reads;
      EXPECT_EQ(Frame(project, 2), frame1);
      EXPECT_FALSE(reads.Has("is not valid")) << reads.Text();
    }
    // And the copy of a copy.
    ASSERT_TRUE(project.AddDummyTimepoint(3));
    EXPECT_EQ(Frame(project, 3), frame1);
  }
  EXPECT_EQ(HeaderFields(Volume()), "16 16 16 4 1 1 1");
  const std::vector<std::vector<long long>> after = TableOffsets(Volume());
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2], before[1]);
  EXPECT_EQ(after[3], before[1]);

  const std::string plain = TestSupport::ReadFileBytes(Volume());
  {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(project.GetFrameCount(), 4);
    EXPECT_EQ(Frame(project, 3), Frame(project, 1));
    EXPECT_NE(Frame(project, 0), Frame(project, 1));
  }
  ASSERT_TRUE(ProjectIO::Sign(ProjectPath()));
  {
    ProjectIO::Project project = ProjectIO::OpenProject(ProjectPath());
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(project.GetFrameCount(), 4);
    EXPECT_EQ(Frame(project, 2), Frame(project, 1));
  }
  ASSERT_TRUE(ProjectIO::UnSign(ProjectPath()));
  EXPECT_TRUE(TestSupport::ReadFileBytes(Volume()) == plain);
}

TEST_F(DummyTimepointTest, RefusalsNameTheProjectAndChangeNoByte) {
  struct Case {
    const char* what;
    const char* name;
    int frame;
    const char* line;
  };
  for (const Case& c : {Case{"self-signed", "signed", 1, " is signed: "},
                        Case{"custom key", "custom", 1, " is encrypted with a custom key: "},
                        Case{"frame 0", "zero", 0, " has 1 frames: time point 0 "},
                        Case{"past the end", "gap", 2, " has 1 frames: time point 2 "},
                        Case{"over a frame", "over", -1, " has 1 frames: time point -1 "}}) {
    WriteClosedProject("refuse", c.name, 1);
    const std::string what = c.what;
    if (what == "self-signed") {
      ASSERT_TRUE(ProjectIO::Sign(ProjectPath(c.name)));
    }
    if (what == "custom key") {
      const fs::path key = VF::FileSystem::GetAbsolutePath("encryptionKey.txt", VF::Location::ProgramData);
      fs::create_directories(key.parent_path());
      TestSupport::WriteFileBytes(key, std::string(32, 'k'));
      ASSERT_TRUE(ProjectIO::SignWithCustomKey(ProjectPath(c.name)));
    }
    const std::string bytes = TestSupport::ReadFileBytes(Volume(c.name));
    {
      ProjectIO::Project project = what == "custom key"
                                       ? ProjectIO::OpenProjectWithKey(ProjectPath(c.name), std::string(32, 'k'))
                                       : ProjectIO::OpenProject(ProjectPath(c.name));
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID) << what;
      TestSupport::LogCapture log;
      EXPECT_FALSE(project.AddDummyTimepoint(c.frame)) << what;
      EXPECT_TRUE(log.Has(Volume(c.name).string() + c.line)) << what << "\n" << log.Text();
      EXPECT_EQ(project.GetFrameCount(), 1) << what;
    }
    EXPECT_TRUE(TestSupport::ReadFileBytes(Volume(c.name)) == bytes) << what;
  }
}

TEST_F(DummyTimepointTest, ReadOnlyBackEndsRefuse) {
  for (ProjectIO::Project project : {ProjectIO::Project::CreateImaris(), ProjectIO::Project::CreateMouselight()}) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(project.AddDummyTimepoint(1));
    EXPECT_TRUE(log.Has("is read-only: time point 1 cannot be added as a copy.")) << log.Text();
  }
}

// A host's new live project copies its first frame once it is finalised.
TEST_F(DummyTimepointTest, AProjectStillConvertingIsRefusedAndCopiesOnceFinalised) {
  ProjectIO::Project project = ProjectIO::CreateProject(Projects(), k_name);
  WriteBlocks(project, 1);
  TestSupport::LogCapture log;
  EXPECT_FALSE(project.AddDummyTimepoint(1));
  EXPECT_TRUE(log.Has(" is not open as a finished volume: time point 1 ")) << log.Text();
  project.FinilizeConversion();
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  EXPECT_EQ(project.GetFrameCount(), 1);
  ASSERT_TRUE(project.AddDummyTimepoint(1)) << log.Text();
  // A finished conversion serves no blocks until it is opened again; opened
  // in place, the copy reads as the frame it copies.
  ASSERT_TRUE(project.OpenConvertedVolume()) << log.Text();
  EXPECT_EQ(project.GetFrameCount(), 2);
  EXPECT_EQ(Frame(project, 0)[3], BlockContent(0, 3));
  EXPECT_EQ(Frame(project, 1), Frame(project, 0));
  project.Close();
  EXPECT_EQ(HeaderFields(Volume()), "16 16 16 2 1 1 1");
  const std::vector<std::vector<long long>> table = TableOffsets(Volume());
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1], table[0]);
}

// A new project's file is written by appending; once finalised, a frame added
// to it must still raise the frame count in the header, not append it.
TEST_F(DummyTimepointTest, ANewProjectGrowsItsHeaderInPlaceAfterFinalising) {
  ProjectIO::Project project = ProjectIO::CreateProject(Projects(), k_name);
  WriteBlocks(project, 1);
  project.FinilizeConversion();
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  for (int path = 0; path < static_cast<int>(ProjectIO::BlocksPerFrame(k_levels)); ++path) {
    ASSERT_TRUE(project.AddBlock(MakeBlock(1, path), 1, path, project.GetReserver().MakeReservation(k_blockBytes),
                                 false));
  }
  project.Wait();
  EXPECT_EQ(HeaderFields(Volume()), "16 16 16 2 1 1 1");
  project.Close();
  EXPECT_EQ(HeaderFields(Volume()), "16 16 16 2 1 1 1");
  ProjectIO::Project reopened = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(reopened.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(reopened.GetFrameCount(), 2);
  EXPECT_EQ(ReadBlockBytes(reopened, 1, 3), BlockContent(1, 3));
}

// Opening a finished conversion in place: the handle that wrote it reads
// every block at once; in any other state nothing changes but a line.
TEST_F(DummyTimepointTest, AFinishedConversionOpensInPlaceAndNothingElseDoes) {
  ProjectIO::Project project = ProjectIO::CreateProject(Projects(), k_name);
  WriteBlocks(project, 1);
  TestSupport::LogCapture log;
  EXPECT_FALSE(project.OpenConvertedVolume());
  EXPECT_TRUE(log.Has("Project " + Volume().string() + " has no finished conversion to open.")) << log.Text();
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_CONVERTING);
  project.FinilizeConversion();
  ASSERT_TRUE(project.OpenConvertedVolume()) << log.Text();
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  for (int path = 0; path < static_cast<int>(ProjectIO::BlocksPerFrame(k_levels)); ++path) {
    EXPECT_EQ(ReadBlockBytes(project, 0, path), BlockContent(0, path)) << path;
  }
  // Opened already: a second call refuses and leaves it readable.
  EXPECT_FALSE(project.OpenConvertedVolume());
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  ASSERT_TRUE(project.AddDummyTimepoint(1)) << log.Text();
  EXPECT_EQ(ReadBlockBytes(project, 1, 2), BlockContent(0, 2));
  project.Close();
  ProjectIO::Project reopened = ProjectIO::OpenProject(ProjectPath());
  ASSERT_EQ(reopened.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(reopened.GetFrameCount(), 2);
  for (ProjectIO::Project other : {ProjectIO::Project::CreateImaris(), ProjectIO::Project::CreateMouselight()}) {
    EXPECT_FALSE(other.OpenConvertedVolume());
  }
  EXPECT_TRUE(log.Has(" was not converted here: there is no new volume to open.")) << log.Text();
}

}  // namespace
