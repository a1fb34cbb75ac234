// A whole Core started on a home that holds the older notebook's data: the
// start-up imports it before the Core opens the card database, and the
// Core's own card manager lists the imported cards by project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <glm/vec2.hpp>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "platform/knownfolders.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;

// Runs the import as a program start does, through the constructor of Core and not through a
// NotebookImporter of the test's own. That is why it needs the GL fixture, the mounted resource
// archive and the shader folder besides a home of its own.
class NotebookImportCoreTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    // Copied into a string before setenv runs, because the pointer getenv gives may not stay valid
    // once the variable changes.
    const char* previous = std::getenv(Platform::k_homeRootVariable);
    m_hadHome = previous != nullptr;
    if (m_hadHome) m_previousHome = previous;
    setenv(Platform::k_homeRootVariable, (m_dir.Path() / "home").c_str(), 1);
  }
  // Unset and empty are different states of the variable, so the one found at the start is put
  // back.
  void TearDown() override {
    if (m_hadHome) {
      setenv(Platform::k_homeRootVariable, m_previousHome.c_str(), 1);
    } else {
      unsetenv(Platform::k_homeRootVariable);
    }
    GlTest::TearDown();
  }

  TestSupport::TempDir m_dir;
  bool m_hadHome = false;
  std::string m_previousHome;
};

TEST_F(NotebookImportCoreTest, ACoreStartedOnTheNotebooksDataListsItsCardsByProject) {
  // Resolved after SetUp has moved the home, so this is the folder in m_dir that the Core will
  // look in.
  const fs::path local = VF::FileSystem::GetAbsolutePath("", VF::Location::LocalAppData);
  fs::create_directories(local);
  WriteFileBytes(m_dir / "spec.json", R"({
    "attachments": [[1, "Brain", "s", "", ",bricks", 2], [2, "Heart", "m", "", "", 0]],
    "cards": [["first", "a.png", "", "", "b-1", 1], ["second", "a.png", "", "", "b-2", 1],
              ["third", "a.png", "", "", "h-1", 2]],
    "pictures": {"a.png": {"format": "PNG", "size": [8, 4], "mode": "RGB"}}
  })");
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/notebook_fixture.py") +
                                        " make " + ShellQuote((m_dir / "spec.json").string()) + " " +
                                        ShellQuote(local.string()),
                                    &output),
            0)
      << output;
  {
    // The inner block destroys the Core before the folder is looked at below.
    Core core(glm::ivec2(72, 72));
    CardManager* cards = core.GetCardManager();
    ASSERT_NE(cards, nullptr);
    const ProjectCards brain = cards->GetProjectCards("Brain");
    ASSERT_EQ(brain.size(), 2u);
    EXPECT_EQ(brain.begin()->first, "b-1");
    EXPECT_EQ(brain.begin()->second.m_title, "first");
    // The frame is the last value of the attachment row (2 for "Brain") and no part of the card
    // row, so it shows that the two tables were joined.
    EXPECT_EQ(brain.begin()->second.m_currentFrame, 2);
    EXPECT_FALSE(brain.begin()->second.m_imageDataThumbnail.empty());
    EXPECT_EQ(std::next(brain.begin())->first, "b-2");
    const ProjectCards heart = cards->GetProjectCards("Heart");
    ASSERT_EQ(heart.size(), 1u);
    EXPECT_EQ(heart.begin()->second.m_title, "third");
    EXPECT_TRUE(cards->GetProjectCards("Lung").empty());
  }
  // With the sources gone, a later start has nothing to import again.
  EXPECT_FALSE(fs::exists(local / "localdb.sqlite"));
  EXPECT_FALSE(fs::exists(local / "media"));
}

}  // namespace
