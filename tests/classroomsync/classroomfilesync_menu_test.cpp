// What a person sees after a classroom sync, on the application's full Core:
// a project converted by the command-line host is published on the
// loopback backend and storage (scripts/classroom_servers.py), the Core's
// own sync fetches it while the test plays the frame thread, and the main
// menu then lists it; picking it there opens the downloaded file; and the
// downloaded project draws (`voxmira render`) the very picture that the
// published one draws, which is no empty frame (both read by PIL).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <json/value.h>
#include <json/writer.h>
#include <string>
#include <thread>

#include "classroomsync/classroomfilesync.h"
#include "classroomsync/classroomserver.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/convertedfixture.h"
#include "menustates/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "projects/fullcoretest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Takes one freshly converted project through publishing, sync, menu and rendering, with each
// stage using what the one before left on disk. The fixture moves the home folder into its
// temporary directory before the Core exists and puts the old one back afterwards. The test fills
// the loopback server, points the settings at it, starts the sync and runs the task manager's
// callbacks itself until the run ends. It then reads the result through the menu states, the
// opened project and two rendered pictures.
constexpr const char* k_secret = "menu-classroom-secret";

class ClassroomSyncMenuTest : public FullCoreTest {
 protected:
  void BeforeCore() override {
    // The outer value is copied into a string before setenv replaces it, because the pointer from
    // getenv need not stay valid after that. The final 1 makes setenv overwrite a value that is
    // already there.
    if (const char* home = std::getenv("VOXMIRA_HOME_ROOT")) m_outerHome = home;
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
  }
  void AfterCore() override {
    // A variable that was unset and one that was empty both leave m_outerHome empty, and both end
    // up unset here.
    if (!m_outerHome.empty()) {
      setenv("VOXMIRA_HOME_ROOT", m_outerHome.c_str(), 1);
    } else {
      unsetenv("VOXMIRA_HOME_ROOT");
    }
  }
  void ReleaseProjects() override {
    if (m_core) m_core->CloseProjects();
  }
  void Act(const std::string& action, const std::string& argument) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    m_core->GetEventManager()->Emit(event, MenuStateMachine::k_stateScreenLayer);
  }
  // `voxmira render` of the project into a small picture; its PIL summary.
  std::string Render(const fs::path& project, const fs::path& picture) {
    std::string output;
    // Error output is merged into the text, and a failed run comes back as text instead of failing
    // here. It shows up in the message of the last comparison, next to the other picture's
    // summary.
    const int status = TestSupport::RunCommand(ShellQuote(VOXMIRA_HOST_TOOL) + " render " +
                                                   ShellQuote(project.string()) + " " + ShellQuote(picture.string()) +
                                                   " --size 64 2>&1",
                                               &output);
    if (status != 0) return "render failed: " + output;
    return output;
  }

  TestSupport::TempDir m_dir;
  std::string m_outerHome;
  TestSupport::SettingsScope m_settings;
};

TEST_F(ClassroomSyncMenuTest, ASyncedProjectIsListedInTheMainMenuOpensAndDraws) {
  ClassroomTesting::ClassroomServer& server = ClassroomTesting::TheServer();
  ASSERT_TRUE(server.Started());
  server.Reset(k_secret);
  const std::string published = MenuTest::ConvertFixture(m_dir.Path(), "spheres", 1, 1, "cells");
  ASSERT_FALSE(published.empty());
  Json::Value listing(Json::objectValue);
  // A project is several files side by side, so its whole folder is published. The server keeps
  // them flat in "files", while the listing keys carry the folder: cells.vxg is listed as
  // Biology/cells.vxg.
  for (const auto& item : fs::directory_iterator(fs::path(published).parent_path())) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    fs::copy_file(item.path(), server.File("files") / name);
    listing["Biology/" + name] = "AAAAAA==";
  }
  TestSupport::WriteFileBytes(server.File("listing.json"), Json::writeString(Json::StreamWriterBuilder(), listing));
  m_settings.SetString("backendAddress", server.Origin());
  m_settings.SetString("cloudClientSecret", k_secret);

  ClassroomFileSync* sync = m_core->GetClassroomFileSync();
  ASSERT_NE(sync, nullptr);
  sync->SyncEducationFiles();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The sync hands its library work to this thread, so without ProcessCallbacks the run would not
  // end and the loop would go on to its 60 s limit.
  while (sync->IsRunning() && std::chrono::steady_clock::now() < deadline) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(sync->IsRunning()) << "the sync did not end within 60 s";
  ASSERT_EQ(sync->GetDownloadPercentage(), 100.0f);
  // The key's folder is dropped on the way: Biology/cells.vxg arrives as mandatory/cells.vxg.
  const fs::path downloaded =
      VF::FileSystem::GetAbsolutePath("mandatory", VF::Location::ProgramData) / "cells.vxg";
  ASSERT_TRUE(fs::exists(downloaded));

  MenuStateMachine* machine = m_core->GetMenuStateMachine();
  ASSERT_NE(machine, nullptr);
  machine->PushState<RootMenuState>();
  MainMenuState* menu = machine->PushState<MainMenuState>();
  ASSERT_NE(menu, nullptr);
  machine->OnTick(0.0f);
  ASSERT_NE(menu->FindItem("cells"), nullptr) << "the main menu does not list the synced project";
  Act("dense_voxel_action", "cells");
  machine->OnTick(0.0f);
  VoxelProject* project = m_core->GetCurrentProject();
  ASSERT_NE(project, nullptr) << "picking the synced project opened nothing";
  EXPECT_EQ(project->GetPathToProjectFile(), downloaded);
  EXPECT_GT(project->GetFrameCount(), 0);
  // The project is closed before the host tool opens the same file in a process of its own.
  m_core->CloseProjects();

  const std::string ours = Render(downloaded, m_dir.Path() / "downloaded.png");
  const std::string theirs = Render(published, m_dir.Path() / "published.png");
  std::string verdict;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(ClassroomTesting::Script("pictures_match.py")) +
                              " " + ShellQuote((m_dir.Path() / "downloaded.png").string()) + " " +
                              ShellQuote((m_dir.Path() / "published.png").string()) + " 2>&1",
                          &verdict);
  // One exact text covers both claims, equal pictures and a picture that is not empty. Any error
  // text of the script also fails here, since it is part of the verdict.
  EXPECT_EQ(verdict, "same, drawn\n") << ours << theirs;
}

}  // namespace
