// The engine hub's registry: the order in which it builds, wires and tears
// down its managers (full, data-only and default construction) against the
// record written out from its description in scripts/core_trace.py, and the
// project slots, preview hand-over, speech runner and host callback.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"
#include "datalibraries/questionlibrary.h"
#include "datalibraries/exerciselibrary.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/tablet.h"
#include "vrwidgets/vrselector.h"
#include "misc/coretrace.h"
#include "csharp/csharpcallback.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "narration/preview.h"
#include "presentations/narrationthumbnailpreview.h"
#include "support/testproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Gives each test a GL context, the mounted resources, no question bank and an empty trace. The
// trace and the text engine are shared by the whole process and the bank lies on disk, so what one
// test leaves would reach the next unless it is reset here.
class CoreRegistryTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    // The base fixture goes first.
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    WriteQuestionBank(0);
    // Clearing comes last, so the record starts with what the test itself does.
    ShellTrace::Clear();
  }
  void TearDown() override {
    WriteQuestionBank(0);
    // The text engine is a singleton that outlives every Core, so it is freed by hand, and before
    // the base fixture is torn down.
    TextEngine::GetInstance().Free();
    GlTest::TearDown();
  }

  // The machine's question bank: `count` questions, or no file at all for
  // none. The exercise index from an earlier construction goes with it.
  static void WriteQuestionBank(int count) {
    const std::filesystem::path bank =
        VF::FileSystem::GetAbsolutePath("questionLibrary.json", VF::Location::ProgramData);
    std::filesystem::create_directories(bank.parent_path());
    // Removing a file that does not exist is no error, so this also works on a fresh folder.
    std::filesystem::remove(bank);
    // The data-only test expects exactly as many exercises as there are questions, so none may
    // carry over from an earlier Core.
    std::filesystem::remove(bank.parent_path() / "exerciseLibrary.json");
    if (count == 0) return;
    // The stream is flushed and closed when the function returns, so a Core built afterwards reads
    // a complete file.
    std::ofstream out(bank);
    out << "{\"Questions\": [";
    for (int i = 0; i < count; ++i) {
      // The separator goes before each question but the first, which keeps the array valid JSON: a
      // count of 2 gives "Channel 0", a comma, then "Channel 1", and a count of 1 gives no comma.
      out << (i ? ", " : "") << "{\"Title\": \"Channel " << i
          << "\", \"Question\": \"Which channel?\", \"PossibleAnswers\": [\"red\", \"green\"], "
             "\"CorrectAnswers\": [\"green\"]}";
    }
    out << "], \"Version\": \"1.0\"}\n";
  }

  // The record since the last Clear, checked by the model; the arguments are
  // the dots per inch, the number of questions and the torch mode.
  void ExpectRecordMatches(const std::string& which, const std::string& arguments = "") {
    TestSupport::TempDir dir;
    std::ofstream out(dir / "trace.txt");
    for (const std::string& entry : ShellTrace::Entries()) out << entry << "\n";
    // Python opens this file in another process, so buffered entries must be on disk before the
    // command starts.
    out.close();
    std::string output;
    // The script name and the trace path are quoted, but the arguments are not: "96 120 2 0" has
    // to reach the script as four separate words.
    const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                   TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                           "/core_trace.py") +
                                                   " check " + which + " " +
                                                   TestSupport::ShellQuote((dir / "trace.txt").string()) + " " +
                                                   arguments,
                                               &output);
    // The exit status carries the verdict, and what the script printed becomes the failure
    // message.
    EXPECT_EQ(status, 0) << output;
  }
};

// A project that records its own end, by name.
class NamedProject : public VoxelProject {
 public:
  explicit NamedProject(std::string name, bool attached = false) : m_name(std::move(name)) {
    SetIsAttached(attached);
  }
  // The destructor's body runs before the members are destroyed, so the name can still be read.
  // The entry reads "~Project(main)" for a project named main, a form the slot tests below search
  // for and take apart.
  ~NamedProject() override { ShellTrace::Add("~Project(" + m_name + ")"); }

 private:
  std::string m_name;
};

// A BaseProject that is not a voxel project.
class OtherProject : public TestSupport::TestProject {};

int Count(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

// Gives the position of the first match, or -1 for none. As -1 is below every real position, a
// missing entry also satisfies a less-than check when it stands on the left, so such checks need a
// count or an assertion beside them.
std::ptrdiff_t IndexOf(const std::vector<std::string>& entries, const std::string& entry) {
  const auto found = std::find(entries.begin(), entries.end(), entry);
  return found == entries.end() ? -1 : found - entries.begin();
}

TEST_F(CoreRegistryTest, FullConstructionAndDestructionFollowTheDescribedOrder) {
  struct Case {
    glm::ivec2 dpi;
    int questions;
    bool torch;
  };
  // The cases differ in more than one way at once: two have unequal horizontal and vertical dots
  // per inch, which would expose a swap, and the questions run through none, two and one.
  for (const Case& c : {Case{{72, 72}, 0, false}, Case{{96, 120}, 2, false}, Case{{144, 96}, 1, true}}) {
    SCOPED_TRACE(testing::Message() << "dpi " << c.dpi.x << "x" << c.dpi.y << ", questions " << c.questions
                                    << ", torch " << c.torch);
    WriteQuestionBank(c.questions);
    ShellTrace::Clear();
    auto core = std::make_unique<Core>(c.dpi, /*fullInit=*/true, c.torch);
    // The second case gives "96 120 2 0" and the third "144 96 1 1", with torch mode written as a
    // digit.
    const std::string arguments = std::to_string(c.dpi.x) + " " + std::to_string(c.dpi.y) + " " +
                                  std::to_string(c.questions) + " " + (c.torch ? "1" : "0");
    ExpectRecordMatches("full", arguments);
    EXPECT_EQ(core->GetTorchMode(), c.torch);
    // Construction has been checked by now, and clearing leaves only the teardown for the second
    // comparison.
    ShellTrace::Clear();
    core.reset();
    // Torch mode's voice detector goes with the sound scene.
    ExpectRecordMatches("full-destroy", arguments);
    // Each case builds a full Core in the same test, so the shared text engine is freed here and
    // not just in TearDown.
    TextEngine::GetInstance().Free();
  }
}

// Compares the two ways to get a Core without a display: the full constructor with full
// initialisation off, and the default constructor. They differ in two points, the conversion of
// questions into exercises and the card manager.
TEST_F(CoreRegistryTest, DataOnlyConstructionsBuildOnlyTheLibraries) {
  struct Case {
    const char* name;
    bool defaultConstructor;
    int questions;
  };
  for (const Case& c : {Case{"dataonly", false, 0}, Case{"dataonly", false, 1}, Case{"default", true, 1}}) {
    SCOPED_TRACE(testing::Message() << c.name << ", questions " << c.questions);
    WriteQuestionBank(c.questions);
    ShellTrace::Clear();
    auto core = c.defaultConstructor ? std::make_unique<Core>() : std::make_unique<Core>(glm::ivec2(72, 72), false);
    // The default constructor converts no questions, whatever the library
    // holds.
    ExpectRecordMatches(c.name, "72 72 " + std::to_string(c.defaultConstructor ? 0 : c.questions));
    // The engine is shared by the process, so this holds only because full constructions in other
    // tests are followed by a Free.
    EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());

    EXPECT_NE(core->GetVolumeLibrary(), nullptr);
    EXPECT_NE(core->GetPythonScriptLibrary(), nullptr);
    EXPECT_NE(core->GetQuestionLibrary(), nullptr);
    EXPECT_NE(core->GetExerciseLibrary(), nullptr);
    // The questions became exercises, except for the default constructor.
    EXPECT_EQ(core->GetExerciseLibrary()->GetEntries().size(),
              static_cast<std::size_t>(c.defaultConstructor ? 0 : c.questions));
    // The card manager exists after the default constructor only, so it cannot stand in the list
    // of empty getters below.
    EXPECT_EQ(core->GetCardManager() != nullptr, c.defaultConstructor);
    // Plain void pointers let getters of unrelated types share one list, and the text beside each
    // names the culprit when one is not null.
    const std::vector<std::pair<const char*, const void*>> empty = {
        {"event manager", core->GetEventManager()},
        {"camera", core->GetCamera()},
        {"input manager", core->GetInputManager()},
        {"geometry renderer", core->GetGeometryRenderer()},
        {"material factory", core->GetMaterialFactory()},
        {"object scene", core->GetObjectScene()},
        {"virtual display", core->GetVirtualDisplay()},
        {"multiplayer client", core->GetMultiplayerClient()},
        {"narration player", core->GetNarrationPlayer()},
        {"world state", core->GetWorldState()},
        {"tablet", core->GetTablet()},
        {"VR selector", core->GetVRSelector()},
        {"VR world transform", core->GetVRWorldTransform()},
        {"room", core->GetRoom()},
        {"HUD", core->GetHUD()},
        {"podium", core->GetPodium()},
        {"preview", core->GetPreview()},
        {"key-frame manager", core->GetKeyFrameManager()},
        {"supplemental file manager", core->GetSupplementalFileManager()},
        {"speech runner", core->GetWhisperRunner().get()},
        {"classroom file sync", core->GetClassroomFileSync()},
        {"learning-module state", core->GetLearningModuleState()},
        {"project", core->GetProject()},
        {"attached project", core->GetAttachedProject()},
    };
    for (const auto& [what, pointer] : empty) EXPECT_EQ(pointer, nullptr) << what;

    ShellTrace::Clear();
    core.reset();
    ExpectRecordMatches(c.defaultConstructor ? "default-destroy" : "dataonly-destroy");
  }
}

// The input manager's listener of this kind is subscribed once, hears every
// event and knows its manager.
template <typename Event>
void ExpectSubscribed(VF::EventManager* events, InputManager* input, const char* kind) {
  // The channel stores receivers by their base for this one event type. The cast picks that base
  // of the input manager, whose address may differ from the object's own, so the count and the
  // lookup compare like with like.
  auto* receiver = static_cast<VF::EventReceiver<Event>*>(input);
  const auto& channel = events->GetChannel<Event>();
  // Exactly one: none would mean deaf input, and two would deliver each event twice.
  EXPECT_EQ(std::count(channel.Receivers().begin(), channel.Receivers().end(), receiver), 1) << kind;
  // Starts at zero so that a failed lookup cannot look like a full mask.
  std::uint64_t mask = 0;
  EXPECT_TRUE(channel.FindMask(receiver, &mask)) << kind;
  // Each bit but the topmost is set.
  EXPECT_EQ(mask, 0x7FFFFFFFFFFFFFFFull) << kind;
  EXPECT_EQ(receiver->GetEventManager(), events) << kind;
}

TEST_F(CoreRegistryTest, InputListenersHearEveryEventAndBothDisplaysHaveAHandleInTheDefaultLayer) {
  // With only the dots per inch given, Core builds in full, so the managers that are null in a
  // data-only Core exist here.
  Core core(glm::ivec2(72, 72));
  VF::EventManager* events = core.GetEventManager();
  InputManager* input = core.GetInputManager();
  ASSERT_NE(events, nullptr);
  ASSERT_NE(input, nullptr);
  ExpectSubscribed<VF::BasicEvents::OnMouseButtonEvent>(events, input, "mouse button");
  ExpectSubscribed<VF::BasicEvents::OnKeyEvent>(events, input, "key");
  ExpectSubscribed<VF::BasicEvents::OnScrollEvent>(events, input, "scroll");

  // Each display holds its own handle point; the layer holds those two and
  // nothing else.
  ObjectScene* scene = core.GetObjectScene();
  // Holding shared pointers keeps both handles alive after the scene lets go of them, so the
  // second removals below still ask about real objects.
  const std::shared_ptr<InteractiveObject> first = core.GetVirtualDisplay()->GetHandleObject();
  const std::shared_ptr<InteractiveObject> second = core.GetMenuStateMachine()->GetNarratorVirtualDisplay()->GetHandleObject();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(core.GetMenuStateMachine()->GetVirtualDisplay(), core.GetMenuStateMachine()->GetNarratorVirtualDisplay());
  // The scene is probed by removal: the first call succeeding shows that the handle was in the
  // layer, and the same call failing afterwards shows that it was there only once.
  EXPECT_TRUE(scene->RemoveObject(first, "Default"));
  EXPECT_TRUE(scene->RemoveObject(second, "Default"));
  EXPECT_FALSE(scene->RemoveObject(first, "Default"));
  EXPECT_FALSE(scene->RemoveObject(second, "Default"));
}

// The project selection, from the slots and the projects' flags.
TEST_F(CoreRegistryTest, ProjectSelectionFollowsTheFlags) {
  // One row of the selection table: which slots are filled, the attached project's two flags, and
  // the expected answers, with projects given by name because the objects do not exist yet.
  struct Case {
    const char* what;
    bool main;
    bool attached;
    bool attachedCurrent;
    bool attachedBound;
    const char* current;   // "main", "attached" or "none"
    const char* previous;
    bool hasBound;
  };
  const Case cases[] = {
      {"no projects", false, false, false, false, "none", "none", false},
      {"main only", true, false, false, false, "main", "main", false},
      {"attached current", true, true, true, false, "attached", "main", false},
      {"attached current and bound", true, true, true, true, "attached", "main", false},
      {"attached bound, not current", true, true, false, true, "main", "attached", true},
      {"attached neither", true, true, false, false, "main", "attached", false},
      {"attached alone, current", false, true, true, true, "attached", "none", false},
      {"attached alone, bound", false, true, false, true, "none", "attached", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Core for each row keeps flags and slots from leaking between cases, and the default
    // constructor is enough because the slots need no display.
    Core core;
    VoxelProject* main = c.main ? new NamedProject("main") : nullptr;
    VoxelProject* attached = c.attached ? new NamedProject("attached", /*attached=*/true) : nullptr;
    if (main) core.SetProject(main);
    if (attached) {
      // Both flags are set before the project goes into its slot, so the installation itself must
      // leave them as they are.
      attached->SetIsCurrent(c.attachedCurrent);
      attached->SetIsBound(c.attachedBound);
      core.SetAttachedProject(attached);
    }
    // Turns a name from the table into this row's object. "none" gives null, and so does the name
    // of a project the row does not create.
    auto pick = [&](const char* which) -> VoxelProject* {
      const std::string name = which;
      return name == "main" ? main : name == "attached" ? attached : nullptr;
    };
    EXPECT_EQ(core.HasAttachedProject(), c.attached);
    // The attached project is current when its own flag says so, otherwise the main one is, even
    // if that slot is empty: "attached alone, bound" therefore expects no current project.
    EXPECT_EQ(core.GetCurrentProject(), pick(c.current));
    // The previous project is the other one of the pair. Without an attached project it is the
    // main one again, so "main only" expects main for both.
    EXPECT_EQ(core.GetPreviousProject(), pick(c.previous));
    // A bound project counts only beside a main project and while it is not current: of the four
    // rows with the bound flag set, just "attached bound, not current" expects true.
    EXPECT_EQ(core.HasBoundProject(), c.hasBound);

    // The flag is raised first so that the reset has something to clear.
    if (main) main->SetMoveMeshOnly(true);
    if (attached) attached->SetMoveMeshOnly(true);
    // Whatever the flags were, the reset makes the main project current and leaves the attached
    // one bound and not current.
    core.ResetProjectSelection();
    if (main) {
      EXPECT_TRUE(main->GetIsCurrent());
      EXPECT_FALSE(main->GetMoveMeshOnly());
    }
    if (attached) {
      EXPECT_FALSE(attached->GetIsCurrent());
      EXPECT_TRUE(attached->GetIsBound());
      EXPECT_FALSE(attached->GetMoveMeshOnly());
    }
    // With both slots filled, every row ends in the state of "attached bound, not current".
    if (main && attached) {
      EXPECT_EQ(core.GetCurrentProject(), main);
      EXPECT_TRUE(core.HasBoundProject());
    }
  }
}

// The main slot takes any BaseProject, while the selection deals in voxel projects only. Callers
// can thus find GetProject set and GetCurrentProject null at the same time.
TEST_F(CoreRegistryTest, AMainProjectOfAnotherKindIsNoCurrentProject) {
  Core core;
  auto* other = new OtherProject();
  core.SetProject(other);
  EXPECT_EQ(core.GetProject(), other);
  EXPECT_EQ(core.GetCurrentProject(), nullptr);
  EXPECT_EQ(core.GetPreviousProject(), nullptr);
  // Passes by returning: the reset must not treat the project as a voxel project.
  core.ResetProjectSelection();  // no voxel view: only the move flag
  EXPECT_FALSE(core.HasBoundProject());
}

// The steps run in order on one Core, so each row starts from the slots the row before it left.
// Moving, adding or removing a row changes what the later ones must expect.
TEST_F(CoreRegistryTest, InstallingAndClosingProjectsDestroysWhatTheSlotsHeld) {
  struct Step {
    const char* what;
    const char* operation;  // set-main NAME, set-attached NAME, reinstall-main, reinstall-attached,
                            // attached-to-main, main-to-attached, close
    const char* name;
    std::vector<std::string> destroyed;
    const char* mainAfter;
    const char* attachedAfter;
  };
  // A new main project empties both slots, while a new attached one replaces only its own. Moving
  // the attached project into the main slot destroys the old main project but not the one moved.
  const Step steps[] = {
      {"first main", "set-main", "a", {}, "a", ""},
      {"attached", "set-attached", "b", {}, "a", "b"},
      {"reinstalling the main project keeps both", "reinstall-main", "", {}, "a", "b"},
      {"reinstalling the attached project keeps it", "reinstall-attached", "", {}, "a", "b"},
      {"one object cannot fill both slots", "main-to-attached", "", {}, "a", "b"},
      {"another attached replaces only the attached", "set-attached", "c", {"~Project(b)"}, "a", "c"},
      {"a new main destroys main then attached", "set-main", "d", {"~Project(a)", "~Project(c)"}, "d", ""},
      {"attached again", "set-attached", "e", {}, "d", "e"},
      {"the attached one moves into the main slot", "attached-to-main", "", {"~Project(d)"}, "e", ""},
      {"close", "close", "", {"~Project(e)"}, "", ""},
      {"close with nothing", "close", "", {}, "", ""},
  };
  Core core;
  // Holds the projects still alive, by name. Core owns the objects, so these pointers are valid
  // only until Core destroys them.
  std::map<std::string, VoxelProject*> byName;
  // Names what a slot holds: empty text for an empty slot, and "?" for a pointer that is not among
  // the living projects.
  auto nameOf = [&](const BaseProject* project) -> std::string {
    for (const auto& [name, pointer] : byName) {
      if (pointer == project) return name;
    }
    return project == nullptr ? "" : "?";
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ShellTrace::Clear();
    const std::string operation = step.operation;
    if (operation == "set-main") {
      // Entered in the map before it is installed, so the checks after the step can name it.
      byName[step.name] = new NamedProject(step.name);
      core.SetProject(byName[step.name]);
    } else if (operation == "set-attached") {
      byName[step.name] = new NamedProject(step.name, true);
      core.SetAttachedProject(byName[step.name]);
    } else if (operation == "reinstall-main") {
      // The same pointer goes in again. Destroying the old content before comparing the two would
      // leave the slot with a dead object.
      core.SetProject(core.GetProject());
    } else if (operation == "reinstall-attached") {
      core.SetAttachedProject(core.GetAttachedProject());
    } else if (operation == "main-to-attached") {
      // The main project is offered to the attached slot and must be turned down. Held by both
      // slots, it would be destroyed twice.
      core.SetAttachedProject(BaseProject::ToVoxelProject(core.GetProject()));
    } else if (operation == "attached-to-main") {
      // The object changes slots, so the attached slot has to be emptied without destroying it:
      // "d" goes, "e" becomes the main project and nothing is attached.
      core.SetProject(core.GetAttachedProject());
    } else {
      core.CloseProjects();
    }
    std::vector<std::string> destroyed;
    // Projects also record other things as they go, so only the destruction entries are compared.
    for (const std::string& entry : ShellTrace::Entries()) {
      if (entry.rfind("~Project(", 0) == 0) destroyed.push_back(entry);
    }
    EXPECT_EQ(destroyed, step.destroyed);
    // Cuts the name out of the entry: in "~Project(b)", 11 characters long, it starts after the 9
    // of "~Project(" and is 11 - 10 = 1 long. Forgetting dead projects keeps nameOf from matching
    // an old address that a new project may have been given.
    for (const std::string& entry : destroyed) byName.erase(entry.substr(9, entry.size() - 10));
    EXPECT_EQ(nameOf(core.GetProject()), step.mainAfter);
    EXPECT_EQ(nameOf(core.GetAttachedProject()), step.attachedAfter);
  }
}

// Fixes the place of the projects in the teardown: the volume library goes first, then the main
// project, then the attached one.
TEST_F(CoreRegistryTest, ProjectsAreDestroyedWithCoreRightAfterTheVolumeLibrary) {
  auto core = std::make_unique<Core>();
  core->SetProject(new NamedProject("main"));
  core->SetAttachedProject(new NamedProject("attached", true));
  ShellTrace::Clear();
  core.reset();
  // The destructions, in order (a project records what it tells others as
  // it goes).
  std::vector<std::string> entries;
  for (const std::string& entry : ShellTrace::Entries())
    if (entry.rfind("~", 0) == 0) entries.push_back(entry);
  // The range below reaches three entries in, which is valid only if there are that many.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 3),
            (std::vector<std::string>{"~VolumeLibrary", "~Project(main)", "~Project(attached)"}));
}

// Whoever holds a preview at the end must destroy it, and just once. The position of an entry
// relative to "~Podium" tells who did: before it, the podium, and right after it, Core.
TEST_F(CoreRegistryTest, AnInstalledPreviewIsDestroyedByCoreAndTheRecorderOneByThePodium) {
  {
    SCOPED_TRACE("Core's own preview installed");
    auto core = std::make_unique<Core>(glm::ivec2(72, 72));
    ShellTrace::Clear();
    core.reset();
    const std::vector<std::string> entries = ShellTrace::Entries();
    // The counts rule out a double destruction, and they make the order checks below meaningful,
    // since a missing entry has position -1.
    EXPECT_EQ(Count(entries, "~Preview(recorder)"), 1);
    EXPECT_EQ(Count(entries, "~Preview(viewer)"), 1) << "the podium's own viewer preview";
    EXPECT_LT(IndexOf(entries, "~Preview(viewer)"), IndexOf(entries, "~Podium"));
    // The recorder preview is the installed one here, so it is left to Core and follows the podium
    // directly.
    EXPECT_EQ(IndexOf(entries, "~Preview(recorder)"), IndexOf(entries, "~Podium") + 1);
    // The second block builds another full Core in the same test.
    TextEngine::GetInstance().Free();
  }
  {
    SCOPED_TRACE("another preview installed");
    auto core = std::make_unique<Core>(glm::ivec2(72, 72));
    Preview* recorder = core->GetPreview();
    ASSERT_NE(recorder, nullptr);
    // Built for this Core and handed to it below, so the test must not delete it.
    auto* viewer = new NarrationThumbnailPreview(core.get());
    // Cleared after the new preview is built, so the empty record further down speaks of the
    // installation alone.
    ShellTrace::Clear();
    core->SetPreview(viewer);
    EXPECT_EQ(core->GetPreview(), viewer);
    EXPECT_TRUE(ShellTrace::Entries().empty()) << "installing destroys nothing";
    core.reset();
    const std::vector<std::string> entries = ShellTrace::Entries();
    EXPECT_EQ(Count(entries, "~Preview(recorder)"), 1);
    // The podium's own viewer and the installed one.
    EXPECT_EQ(Count(entries, "~Preview(viewer)"), 2);
    // The podium lets go of both of its own, none installed, and Core of the
    // installed one.
    const std::ptrdiff_t podium = IndexOf(entries, "~Podium");
    // No longer installed, the recorder preview now falls to the podium and goes before it, unlike
    // in the first block.
    EXPECT_LT(IndexOf(entries, "~Preview(recorder)"), podium);
    // This finds the first viewer entry, the podium's own. The second one is checked by its place
    // after the podium.
    EXPECT_LT(IndexOf(entries, "~Preview(viewer)"), podium);
    // Guards the conversion below, where -1 would become a huge unsigned index.
    ASSERT_GE(podium, 0);
    EXPECT_EQ(entries.at(static_cast<std::size_t>(podium) + 1), "~Preview(viewer)");
  }
}

// The runner is shared: Core stops it during teardown but gives up only its own reference. A
// holder may therefore be left with a runner that is whole but already stopping.
TEST_F(CoreRegistryTest, TheSpeechRunnerIsStoppedAndOutlivesCoreWhileSomeoneHoldsIt) {
  // Declared outside the block so that it outlives Core.
  std::shared_ptr<WhisperRunner> held;
  {
    Core core(glm::ivec2(72, 72), true, /*torchMode=*/true);
    held = core.GetWhisperRunner();
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->IsStopping());
    // The last statement before the block ends, so the record holds nothing but Core's
    // destruction.
    ShellTrace::Clear();
  }
  const std::vector<std::string> entries = ShellTrace::Entries();
  EXPECT_TRUE(held->IsStopping());
  EXPECT_EQ(Count(entries, "~WhisperRunner"), 0);
  // The stop has a fixed place in the teardown, before the voice prompt is destroyed and, by the
  // next check, after the CloudXR concierge.
  EXPECT_LT(IndexOf(entries, "WhisperRunner::Stop"), IndexOf(entries, "~VoicePrompt"));
  EXPECT_GT(IndexOf(entries, "WhisperRunner::Stop"), IndexOf(entries, "~CloudXRConcierge"));
  ShellTrace::Clear();
  // This was the last reference, so the runner is destroyed here, and that must be the only entry.
  held.reset();
  EXPECT_EQ(ShellTrace::Entries(), std::vector<std::string>{"~WhisperRunner"});
}

TEST_F(CoreRegistryTest, TheHostCloseCallbackIsCalledOnlyWhenStoredAndNeverOwned) {
  class CountingCallback : public CSharpCallback {
   public:
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
  };
  // Declared before Core and on the stack, so it outlives Core, and a Core that tried to delete it
  // would be freeing memory that never came from new.
  CountingCallback callback;
  {
    Core core;
    core.CloseVoxmiraFromLayoutManager();  // nothing stored: nothing happens
    core.SetCloseVoxmiraFromLayoutManagerCallback(&callback);
    core.CloseVoxmiraFromLayoutManager();
    core.CloseVoxmiraFromLayoutManager();
    // Still two: the call made before a callback was stored is not made up for later.
    EXPECT_EQ(callback.calls, 2);
  }
  // Core is gone and the host's object is still whole.
  callback.PerformVoidCallback();
  // The third call is made directly on the object after Core has ended, and the count carries on
  // from two.
  EXPECT_EQ(callback.calls, 3);
}

}  // namespace
