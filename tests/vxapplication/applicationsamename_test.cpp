// Projects of one name opened one after another by path in a started
// application: conversions name a project after its volume, so two folders
// (or one folder written again) hold different projects under one name.
// What arrives must be the project at the path asked for, read from what
// the folder holds now.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <glm/vec3.hpp>

#include "datalibraries/volumelibrary.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/placedprojecttest.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_side = 16;

// A project "volume" of `channels` under `parent`, every voxel of channel c
// holding 40 + c.
fs::path WriteNamedVolume(const fs::path& parent, ProjectIO::Channels channels) {
  return ConvertedVolume::WriteChannels(parent, glm::vec3(1.0f), k_side, channels,
                                        [](int, int, int, int c) { return static_cast<std::uint8_t>(40 + c); });
}

// Whether `path` names the project in `folder`: the folder itself or its
// volume file.
bool NamesProjectIn(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  return fs::equivalent(path, folder, error) || fs::equivalent(path, folder / "volume.vxg", error);
}

class SameNameTest : public PlacedProject::PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartApplication();
  }

  // Opens `folder` and waits for it; the channels of what arrived and the
  // volume file it was read from.
  void ExpectOpens(const fs::path& folder, int channels, const fs::path& attached = {}) {
    SCOPED_TRACE(folder.string());
    VoxelProject* project = OpenArrived(folder, attached.string());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->GetChannelCount(), channels);
    EXPECT_TRUE(NamesProjectIn(fs::path(project->GetPathToProjectFile().string()), folder))
        << project->GetPathToProjectFile().string();
    // The library's entry of the name leads to the project shown, so that a
    // card or a session that names it opens this one again.
    const VolumeLibrary::LibraryEntry entry = m_core->GetVolumeLibrary()->GetEntry("volume");
    EXPECT_TRUE(NamesProjectIn(fs::path(entry.path), folder)) << entry.path;
  }
};

TEST_F(SameNameTest, TheProjectAtThePathAskedForOpensAfterOneOfTheSameNameWasClosed) {
  const fs::path first = WriteNamedVolume(m_dir / "first", ProjectIO::TwoChannels);
  const fs::path second = WriteNamedVolume(m_dir / "second", ProjectIO::SingleChannel);
  ExpectOpens(first, 2);
  m_core->CloseProjects();
  ExpectOpens(second, 1);
  // And back: neither folder holds on to the name.
  m_app.CloseOpenedProject();
  ExpectOpens(first, 2);
}

TEST_F(SameNameTest, AProjectWrittenAgainInItsFolderOpensAsItIsNow) {
  const fs::path folder = WriteNamedVolume(m_dir / "replaced", ProjectIO::TwoChannels);
  ExpectOpens(folder, 2);
  m_app.CloseOpenedProject();
  fs::remove_all(m_dir / "replaced");
  ASSERT_EQ(WriteNamedVolume(m_dir / "replaced", ProjectIO::SingleChannel), folder);
  ExpectOpens(folder, 1);
}

// The card names the pair, and one name leads to one project: the main
// project asked for is the one shown, and the log says why the attached one
// is not.
TEST_F(SameNameTest, AnAttachedProjectOfTheMainOnesNameLeavesTheMainOneAsAsked) {
  const fs::path main = WriteNamedVolume(m_dir / "main", ProjectIO::TwoChannels);
  const fs::path attached = WriteNamedVolume(m_dir / "attached", ProjectIO::SingleChannel);
  TestSupport::LogCapture log;
  ExpectOpens(main, 2, attached);
  EXPECT_TRUE(log.Has("the attached project \"" + attached.string() + "\" has the main project's name \"volume\""))
      << log.Text();
}

}  // namespace
