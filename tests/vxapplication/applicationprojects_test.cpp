// Opening projects by path through the volume library and the card manager,
// closing them, the project list and help menus and local server discovery,
// on a fully initialised application. The project files here carry only the
// volume file's magic number, which is all that tells a project path from
// any other: the opening that a frame later attempts fails on them, and
// that attempt (its log line names the path it opened) shows which library
// entry the card manager used.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "datalibraries/volumelibrary.h"
#include "support/volumelibrarysupport.h"
#include "support/presentationmanagerprobe.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vxapplication/vxapplication.h"
#include "support/narrationplayerprobe.h"

namespace {

namespace fs = std::filesystem;

// "vxgl", little-endian, as the volume file starts.
const std::string k_volumeMagic("\x76\x78\x67\x6C", 4);
const std::string k_noProject = "\n";

using Names = std::vector<std::pair<bool, std::string>>;  // attached?, name

class ApplicationProjectsTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
    m_app = std::make_unique<vxApplication>();
    m_app->SetDPI(72, 72);
    m_app->SetHasGlfw(true);
    ASSERT_EQ(m_app->Init(), 0);
    m_core = m_app->GetCore();
    ASSERT_NE(m_core, nullptr);
    // The index outlives the test: entries of an earlier test in this
    // process would name its projects, which are gone.
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    // Jobs left queued by an earlier test belong to a card manager that is
    // gone; they must do nothing here.
    m_app->Update(1.0f / 60.0f);
  }
  void TearDown() override {
    m_app.reset();
    GlTest::TearDown();
  }

  // A folder "<name>" holding "<name>.vxg" that starts as a volume file.
  std::string Project(const std::string& name) const {
    fs::create_directories(m_dir / name);
    const fs::path file = m_dir / name / (name + ".vxg");
    TestSupport::WriteFileBytes(file, k_volumeMagic + std::string(60, '\0'));
    return file.string();
  }

  Names SentNames() const {
    Names names;
    for (const auto& update : m_core->GetMultiplayerClient()->GetSentProjectNames()) {
      names.emplace_back(update.attached, update.name);
    }
    return names;
  }
  std::map<std::string, std::string> Library() const {
    std::map<std::string, std::string> paths;
    for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries()) {
      EXPECT_EQ(paths.count(entry.name), 0u) << entry.name;
      paths[entry.name] = entry.path;
    }
    return paths;
  }
  std::vector<std::uint8_t> Menus() const { return m_core->GetMenuStateMachine()->GetStateTypes(); }

  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
  TestSupport::TempDir m_dir;
};

// What the session and the library hold before the call, the call, and
// what the call and the next frame must have done.
struct OpenCase {
  std::string what;
  std::string main;      // a key of the fixture's paths
  std::string attached;  // "" for none
  bool skipSessionCheck = false;
  int clientState = 0;
  int narration = 0;
  std::string sessionOpened;
  std::string sessionAttached;
  std::map<std::string, std::string> library;  // before: name -> path
  bool accepted = true;
  std::map<std::string, std::string> libraryAfter;  // "" = as before
  Names announced;
  // The path that the next frame's opening tried; "" for no opening.
  std::string opened;
  // A line the call logs; "" for none asked.
  std::string logged;
};

TEST_F(ApplicationProjectsTest, OpenProjectByPathEntersTheLibraryAndHandsTheCardOn) {
  std::map<std::string, std::string> paths = {
      {"alpha", Project("alpha")},
      {"beta", Project("beta")},
      {"empty", Project("empty")},
      {"empty2", Project("empty2")},
      {"missing", (m_dir / "missing" / "missing.vxg").string()},
  };
  fs::create_directories(m_dir / "folder");
  paths["folder"] = (m_dir / "folder").string();
  TestSupport::WriteFileBytes(m_dir / "notes.txt", "vxgl is not at the start\n");
  paths["text"] = (m_dir / "notes.txt").string();
  fs::create_directories(m_dir / "wrong");
  TestSupport::WriteFileBytes(m_dir / "wrong" / "wrong.vxg", std::string("lgxv") + std::string(60, '\0'));
  paths["wrong"] = (m_dir / "wrong" / "wrong.vxg").string();
  // A name in UTF-8: paths are used as the bytes they are.
  paths["utf8"] = Project("Gehirn-\xC3\xBC\xE6\x97\xA5");
  const std::string moved = (m_dir / "moved" / "alpha.vxg").string();
  // Another project of alpha's name, in a folder of its own.
  fs::create_directories(m_dir / "other" / "alpha");
  const std::string other = (m_dir / "other" / "alpha" / "alpha.vxg").string();
  TestSupport::WriteFileBytes(other, k_volumeMagic + std::string(60, '\0'));
  paths["other"] = other;
  // The same projects spelled as their folders.
  const auto folderOf = [this](const std::string& name) { return (m_dir / name).string(); };

  std::vector<OpenCase> cases;
  for (const char* bad : {"missing", "folder", "text", "wrong"}) {
    OpenCase c{std::string("main path is not a project: ") + bad, bad};
    c.accepted = false;
    cases.push_back(c);
    OpenCase d{std::string("attached path is not a project: ") + bad, "alpha", bad};
    d.accepted = false;
    cases.push_back(d);
  }
  {
    OpenCase c{"an unknown stem gets an entry with its path; no attached project is \"\\n\"", "alpha"};
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.announced = {{false, "alpha"}, {true, k_noProject}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }
  {
    OpenCase c{"a known stem whose stored path leads to the same project keeps its stored entry", "alpha"};
    c.library = {{"alpha", folderOf("alpha")}};
    c.libraryAfter = c.library;
    c.announced = {{false, "alpha"}, {true, k_noProject}};
    c.opened = folderOf("alpha");
    cases.push_back(c);
  }
  // The library and the card know projects by name: an entry of the name
  // that leads elsewhere would open that project instead of this one.
  for (const auto& [what, stored] : {std::pair<std::string, std::string>{"another project of the name", other},
                                     {"a project moved away from its stored path", moved}}) {
    OpenCase c{"a known stem whose stored path leads to " + what + " takes the path asked for", "alpha"};
    c.library = {{"alpha", stored}};
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.announced = {{false, "alpha"}, {true, k_noProject}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }
  {
    OpenCase c{"the placeholders always get a fresh entry with the current path", "empty", "empty2"};
    c.library = {{"empty", folderOf("empty")}, {"empty2", folderOf("empty2")}};
    c.libraryAfter = {{"empty", paths["empty"]}, {"empty2", paths["empty2"]}};
    c.announced = {{false, "empty"}, {true, "empty2"}};
    c.opened = paths["empty"];
    cases.push_back(c);
  }
  {
    OpenCase c{"\"empty2\" as the main project is a name like any other", "empty2", "beta"};
    c.library = {{"empty2", folderOf("empty2")}, {"beta", folderOf("beta")}};
    c.libraryAfter = c.library;
    c.announced = {{false, "empty2"}, {true, "beta"}};
    c.opened = folderOf("empty2");
    cases.push_back(c);
  }
  {
    OpenCase c{"an attached project of the main one's name opens the main one, with a warning", "alpha", "other"};
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.announced = {{false, "alpha"}, {true, "alpha"}};
    c.opened = paths["alpha"];
    c.logged = "the attached project \"" + other + "\" has the main project's name \"alpha\"";
    cases.push_back(c);
  }
  {
    OpenCase c{"an unknown attached stem gets an entry too", "alpha", "beta"};
    c.libraryAfter = {{"alpha", paths["alpha"]}, {"beta", paths["beta"]}};
    c.announced = {{false, "alpha"}, {true, "beta"}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }
  {
    OpenCase c{"a UTF-8 path", "utf8"};
    const std::string stem = "Gehirn-\xC3\xBC\xE6\x97\xA5";
    c.libraryAfter = {{stem, paths["utf8"]}};
    c.announced = {{false, stem}, {true, k_noProject}};
    c.opened = paths["utf8"];
    cases.push_back(c);
  }
  {
    OpenCase c{"a connected participant stops at announcing", "alpha"};
    c.clientState = 2;
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.announced = {{false, "alpha"}, {true, k_noProject}};
    cases.push_back(c);
  }
  {
    OpenCase c{"the session already shows the card's projects: opened without telling it", "alpha"};
    c.clientState = 2;
    c.sessionOpened = "alpha";
    c.sessionAttached = k_noProject;
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }
  {
    OpenCase c{"skipping the session check opens without telling the session", "alpha"};
    c.skipSessionCheck = true;
    c.clientState = 2;
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }
  {
    OpenCase c{"while a narration plays the opening is local", "alpha"};
    c.narration = 2;
    c.clientState = 2;
    c.libraryAfter = {{"alpha", paths["alpha"]}};
    c.opened = paths["alpha"];
    cases.push_back(c);
  }

  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    TestSupport::EmptyVolumeLibrary(*library);
    for (const auto& [name, path] : c.library) TestSupport::PutLibraryEntry(*library, name, path);
    const auto libraryBefore = Library();
    m_core->GetMultiplayerClient()->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    m_core->GetWorldState()->Reset();
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection,
                                                  std::string(c.sessionOpened));
    m_core->GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_attachedProjectSection,
                                                  std::string(c.sessionAttached));
    m_core->GetCardManager()->SetIsRestoringSharedCard(false);
    const Names sentBefore = SentNames();
    const std::string attachedPath = c.attached.empty() ? std::string() : paths.at(c.attached);
    TestSupport::LogCapture log;

    const bool accepted = m_app->OpenProjectByPath(paths.at(c.main), attachedPath, c.skipSessionCheck);

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(Library(), c.accepted ? c.libraryAfter : libraryBefore);
    // An entry the call made is saved with it; a refused call saves nothing.
    VolumeLibrary saved;
    saved.ReloadLibrary();
    for (const auto& [name, path] : c.accepted ? c.libraryAfter : std::map<std::string, std::string>()) {
      const auto before = c.library.find(name);
      if (before == c.library.end() || before->second != path) EXPECT_EQ(saved.GetEntry(name).path, path) << name;
    }
    if (!c.accepted) EXPECT_TRUE(saved.GetLibraryEntries().empty());
    Names sent = SentNames();
    sent.erase(sent.begin(), sent.begin() + static_cast<long>(sentBefore.size()));
    EXPECT_EQ(sent, c.announced);
    // An announced card is the current card until the session answers or
    // the opening has run.
    const auto [restoring, card] = m_core->GetCardManager()->GetIsRestoringSharedCard();
    EXPECT_EQ(restoring, !c.announced.empty());
    if (!c.announced.empty()) {
      EXPECT_EQ(card.m_projectName, c.announced[0].second);
      EXPECT_EQ(card.m_projectName_2, c.announced[1].second);
      EXPECT_EQ(card.m_has_2, !c.attached.empty());
    }
    if (!c.accepted) EXPECT_TRUE(log.Has("is not a project")) << log.Text();
    if (!c.logged.empty()) EXPECT_TRUE(log.Has(c.logged)) << log.Text();

    // Nothing is opened in the call itself.
    EXPECT_FALSE(log.Has("could not be opened")) << log.Text();
    m_app->Update(1.0f / 60.0f);
    if (c.opened.empty()) {
      EXPECT_FALSE(log.Has("Card restore")) << log.Text();
      EXPECT_EQ(m_core->GetCardManager()->GetIsRestoringSharedCard().first, !c.announced.empty());
    } else {
      EXPECT_TRUE(log.Has("the main project \"" + c.opened + "\" could not be opened")) << log.Text();
      EXPECT_EQ(log.Count("could not be opened"), 1u) << log.Text();
      EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
      EXPECT_EQ(m_core->GetProject(), nullptr);
      EXPECT_EQ(Menus(), std::vector<std::uint8_t>{0});
    }
  }
}

// A participant's announced card is restored when the session has switched:
// the caller hands the stored card back with the pending flag as `lead`.
TEST_F(ApplicationProjectsTest, AParticipantsAnnouncedCardOpensWhenHandedBackWithThePendingFlag) {
  const std::string path = Project("alpha");
  m_core->GetMultiplayerClient()->SetState(2);
  ASSERT_TRUE(m_app->OpenProjectByPath(path));
  TestSupport::LogCapture log;
  m_app->Update(1.0f / 60.0f);
  EXPECT_FALSE(log.Has("Card restore")) << log.Text();

  // The same request again, while the card is pending: the pending flag
  // makes this user lead, so it no longer waits for the session.
  ASSERT_TRUE(m_app->OpenProjectByPath(path));
  m_app->Update(1.0f / 60.0f);
  EXPECT_TRUE(log.Has("the main project \"" + path + "\" could not be opened")) << log.Text();
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
}

TEST_F(ApplicationProjectsTest, OpenProjectByPathBeforeInitIsRefused) {
  vxApplication bare;
  TestSupport::LogCapture log;
  EXPECT_FALSE(bare.OpenProjectByPath(Project("alpha")));
  EXPECT_TRUE(log.Has("before the application is initialised")) << log.Text();
}

// A failed opening leaves no project behind, and with a project already
// open the card's replacement still closes it: the menus are at the root.
TEST_F(ApplicationProjectsTest, AProjectThatFailsToOpenIsNotInstalledAndTheOldOneIsClosed) {
  m_core->SetProject(new VoxelProject(m_core));
  ASSERT_TRUE(m_app->OpenProjectByPath(Project("alpha"), "", true));
  EXPECT_NE(m_core->GetProject(), nullptr);
  m_app->Update(1.0f / 60.0f);
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
  EXPECT_EQ(Menus(), std::vector<std::uint8_t>{0});
}

struct MenuCase {
  std::string what;
  bool project = false;
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
};

void Stack(MenuStateMachine* menus, const std::vector<std::uint8_t>& types) {
  menus->Reset();
  for (const std::uint8_t type : types) {
    switch (type) {
      case 0: menus->PushState<RootMenuState>(); break;
      case 1: menus->PushState<MainMenuState>(); break;
      case 3: menus->PushState<DenseVoxelActionMenuState>(); break;
      case 6: menus->PushState<HelpMenuState>(); break;
      case 7: menus->PushState<ProjectViewerState>(); break;
      default: FAIL() << "no state of type " << static_cast<int>(type);
    }
  }
}

TEST_F(ApplicationProjectsTest, OpenHelpMenuShowsHelpOverTheViewerOrTheRoot) {
  const std::vector<MenuCase> cases = {
      {"no project: down to the root", false, {0, 1, 3}, {0, 6}},
      {"no project, root on top: nothing popped", false, {0}, {0, 6}},
      {"a project: down to its viewer", true, {0, 7, 3, 1}, {0, 7, 6}},
      {"a project, viewer on top: nothing popped", true, {0, 7}, {0, 7, 6}},
      {"a project without a viewer state: down to the bottom state", true, {0, 3, 1}, {0, 6}},
      {"an empty stack", false, {}, {6}},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The stack first: its reset closes the projects with the viewer it
    // pops, and a viewer pushed makes a project of its own.
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    Stack(menus, c.before);
    if (c.project) {
      m_core->SetProject(new VoxelProject(m_core));
    } else {
      m_core->CloseProjects();
    }
    menus->SetIsMenuOpen(false, false);
    ShellTrace::Clear();
    m_app->OpenHelpMenu();
    EXPECT_EQ(Menus(), c.after);
    EXPECT_TRUE(menus->IsMenuOpen());
    std::vector<std::string> shown;
    for (const std::string& entry : ShellTrace::Entries()) {
      if (entry.rfind("VirtualDisplay::SetViewVisible", 0) == 0) shown.push_back(entry);
    }
    // Opening the menu also puts the tool list away.
    EXPECT_EQ(shown, (std::vector<std::string>{"VirtualDisplay::SetViewVisible(0,1)", "VirtualDisplay::SetViewVisible(0,1)",
                                               "VirtualDisplay::SetViewVisible(8,0)"}));
    EXPECT_EQ(m_core->GetProject() != nullptr, c.project);
  }
}

TEST_F(ApplicationProjectsTest, OpenProjectListClosesAndShowsTheMainMenu) {
  for (const bool project : {false, true}) {
    SCOPED_TRACE(project ? "a project open" : "no project");
    if (project) m_core->SetProject(new VoxelProject(m_core));
    Stack(m_core->GetMenuStateMachine(), {0, 7, 3});
    m_app->OpenProjectList();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(Menus(), (std::vector<std::uint8_t>{0, 1}));
  }
}

struct CloseCase {
  std::string what;
  bool project = false;
  bool attached = false;
  int narration = 0;
  int presentation = 0;
  bool cameraReset = false;
};

TEST_F(ApplicationProjectsTest, CloseOpenedProjectClosesResetsTheMenusAndTheCamera) {
  const std::vector<CloseCase> cases = {
      {"no project: nothing happens", false, false, 0, 0, false},
      {"a project: closed, root menu, camera at its start", true, false, 0, 0, true},
      {"both projects close", true, true, 0, 0, true},
      {"a narration plays: the camera stays", true, false, 2, 0, false},
      {"a paused narration does not keep the camera", true, false, 3, 0, true},
      {"a presentation plays: the camera stays", true, false, 0, 1, false},
  };
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The stack first: the viewer it pushes makes a project of its own.
    const std::vector<std::uint8_t> before = {0, 7, 3};
    Stack(m_core->GetMenuStateMachine(), before);
    m_core->CloseProjects();
    if (c.project) m_core->SetProject(new VoxelProject(m_core));
    if (c.attached) m_core->SetAttachedProject(new VoxelProject(m_core, true));
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    PresentationManagerProbe::SetState(m_core->GetPresentationManager(), c.presentation);
    world->StopAnimation();
    world->SetTranslation(glm::vec3(4.0f, 5.0f, 6.0f));
    world->SetRotation(0.25f);
    const std::uint64_t calls = m_app->GetCloseOpenedProjectCalls();

    m_app->CloseOpenedProject();

    EXPECT_EQ(m_app->GetCloseOpenedProjectCalls(), calls + 1);
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
    EXPECT_EQ(Menus(), c.project ? std::vector<std::uint8_t>{0} : before);
    if (c.cameraReset) {
      EXPECT_EQ(world->GetTranslation(), glm::vec3(0.0f, -1.5f, 1.5f));
      EXPECT_FLOAT_EQ(world->GetRotation(), static_cast<float>(M_PI / 2.0));
    } else {
      EXPECT_EQ(world->GetTranslation(), glm::vec3(4.0f, 5.0f, 6.0f));
      EXPECT_FLOAT_EQ(world->GetRotation(), 0.25f);
    }
  }
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  PresentationManagerProbe::SetState(m_core->GetPresentationManager(), 0);
}

TEST_F(ApplicationProjectsTest, DiscoverLocalServersWaitsForAnswersAndFindsNoneWithoutAServer) {
  ShellTrace::Clear();
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ServerInfo> servers = m_app->DiscoverLocalServers();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(servers.empty());
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  std::vector<std::string> client;
  for (const std::string& entry : ShellTrace::Entries()) {
    if (entry.rfind("MultiplayerClient::", 0) == 0) client.push_back(entry);
  }
  EXPECT_EQ(client, (std::vector<std::string>{"MultiplayerClient::Init", "MultiplayerClient::DiscoverLocalServers",
                                              "MultiplayerClient::Update"}));
}

}  // namespace
