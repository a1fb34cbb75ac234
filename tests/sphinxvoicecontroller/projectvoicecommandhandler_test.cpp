// The project and annotation voice commands on the application's full Core
// with voxel projects opened from stores written at test time: what each
// spoken command changes in the project, its store and the session, and
// what the head-up display answers; closing the project through the prompt
// and its three options.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/mainmenustate.h"
#include "menustates/menucoretest.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "support/keyframemanagerprobe.h"
#include "support/meshmanagerprobe.h"
#include "support/jsontext.h"
#include "support/storecontents.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

// Edge length of the test volume and of its block alike, so one block of 8 x 8 x 8 = 512 voxels
// covers the whole image.
constexpr int k_brick = 8;
// The mask on which Answer sends the prompt's actions. 128 is 1 << 7, the same index that
// PromptShown asks the display about.
constexpr std::uint64_t k_promptLayer = 128;

// The tag opacities in the project's metadata database, read by plyvel
// (scripts/tag_opacities.py): {"opacities": {tag: value}, "problems": [...]}.
Json::Value StoredTagOpacities(VoxelProject& project) {
  // The script is given the database folder of the open project, so it reads what was really
  // stored and not the manager's values in memory.
  const std::string folder = project.GetProjectFile().GetDBAccessor().GetPath().string();
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tag_opacities.py") + " " +
          TestSupport::ShellQuote(folder) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  // After a failed run the output is error text and not JSON, so an empty object is returned and
  // the caller's lookups find no tags.
  return status == 0 ? TestSupport::ParseJson(output) : Json::Value(Json::objectValue);
}

// Projects are written to disk first and then opened by the real loading code. Phrases go in
// through Say, prompt answers through Answer, and the results are read from the managers, the
// store, the trace and the display.
class ProjectVoiceCommandTest : public MenuCoreTest {
 protected:
  void ReleaseProjects() override {
    // Projects given to the core are closed through it. The core can be null if it was not set up.
    if (m_core != nullptr) m_core->CloseProjects();
  }

  // A one-channel zero block written through the store, then opened.
  VoxelProject* OpenProject(const std::string& name, bool attached = false) {
    // Every store is called "volume", so the name picks a parent folder of its own; this lets
    // "main" and "attached" exist side by side.
    const std::filesystem::path parent = m_dir / name;
    std::filesystem::create_directories(parent);
    ProjectIO::Project file = ProjectIO::CreateProject(parent, "volume");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_brick));
    file.Init(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1), glm::ivec3(k_brick), 1, 0);
    Raster raster =
        Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(1)),
                               glm::ivec3(k_brick));
    // The size must be read before the raster is moved into AddBlock, which also takes over the
    // reservation.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    EXPECT_TRUE(file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true));
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    // The writing side is closed before the project opens the same folder, because a LevelDB
    // database can be held open by one owner at a time.
    file.Close();
    // The caller receives a raw pointer and hands it to the core with SetProject or
    // SetAttachedProject, through which it is closed at the end.
    auto* project = new VoxelProject(m_core.get(), attached);
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), attached));
    return project;
  }
  VoxelProject* OpenMain() {
    VoxelProject* project = OpenProject("main");
    m_core->SetProject(project);
    return project;
  }

  // The text the head-up display shows for `text`.
  static std::string Wrapped(const std::string& text) {
    TextEngine& engine = TextEngine::GetInstance();
    // Without a text engine there is no font to measure with, so the text is returned as it is.
    if (!engine.IsInitialised()) return text;
    engine.SetDPI(72, 72);
    // Expected texts go through the engine's own wrapping, at a width of 1200 in the Heading1
    // style, so tests can state an answer as one plain line and still match the breaks on the
    // display.
    const std::string wrapped = engine.GetWordWrappedString(text, 1200, engine.GetFontStyle("Heading1"));
    return wrapped.empty() ? text : wrapped;
  }
  // Says the phrase; the head-up display's text afterwards (cleared
  // before).
  std::string Say(const std::string& phrase) {
    // Emptied first, so that an empty result means the command said nothing and not that an older
    // answer was read.
    m_core->GetHUD()->DisplayText("", 0, 1);
    // The phrase enters as text, so no speech recognition is involved.
    m_core->GetVoiceCommandManager()->ProcessCommand(m_core->GetEventManager(), phrase);
    return m_core->GetHUD()->GetText();
  }
  std::vector<std::string> Traced(const std::string& prefix) const {
    std::vector<std::string> found;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    for (const std::string& e : ShellTrace::Entries())
      if (e.rfind(prefix, 0) == 0) found.push_back(e);
    return found;
  }
  std::string PromptText(const std::string& name) const {
    // The cast gives null both when no element was found and when it is not a label. The text
    // returned then names the label, so a comparison fails with a readable message instead of a
    // crash.
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(m_machine->GetPromptRoot(), name));
    return label != nullptr ? label->GetText() : "(no label " + name + ")";
  }
  bool PromptShown() const {
    const VF::GUI::Element* root = m_machine->GetPromptRoot();
    // Both are needed: the prompt's elements can exist while its view is hidden.
    return root != nullptr && m_display->IsViewVisible(7);
  }
  void Answer(const std::string& action) { Send(action, "", k_promptLayer); }
};

TEST_F(ProjectVoiceCommandTest, WithoutAProjectEveryCommandAsksForOne) {
  for (const char* phrase : {"toggle counting points", "show traces", "hide the surfaces", "show tracks",
                             "show key frames", "remove the cut planes"})
    EXPECT_EQ(Say(phrase), Wrapped("Open a project to change a project feature")) << phrase;
  // Closing has an answer of its own, unlike the feature commands above.
  EXPECT_EQ(Say("close the project"), Wrapped("Open a project to close a project"));
  EXPECT_FALSE(PromptShown());
}

TEST_F(ProjectVoiceCommandTest, ShowAndHideFollowTheStateWordsAndSayWhatChanged) {
  VoxelProject* project = OpenMain();
  CountingPointManager& points = *project->GetCountingPointManager();
  SWCManager& traces = *project->GetSWCManager();
  points.SetShowCount(true);
  // Both flags start false, so finding them true below shows that the command marked the menus.
  points.SetAreMenusDirty({false, false});
  EXPECT_EQ(Say("toggle counting points"), Wrapped("Counting Points turned off"));
  EXPECT_FALSE(points.GetShowCount());
  EXPECT_EQ(points.GetAreMenusDirty(), (std::pair<bool, bool>(true, true)));
  EXPECT_EQ(Say("hide the counting points"), Wrapped("Already hiding counting points"));
  EXPECT_FALSE(points.GetShowCount());
  // A feature name without a state word changes nothing and gets an example to say instead.
  EXPECT_EQ(Say("counting points"), Wrapped("I didn't catch that. Try to say: \"Show counting points\""));
  // The full stop at the end must not keep the phrase from being recognised.
  EXPECT_EQ(Say("enable counting points."), Wrapped("Counting Points turned on"));
  EXPECT_TRUE(points.GetShowCount());

  traces.SetShowSWC(true);
  EXPECT_EQ(Say("show traces"), Wrapped("Already showing traces"));
  EXPECT_TRUE(traces.GetShowSWC());
  // "swcs" reaches the same switch as "traces", and the answer says Traces for both.
  EXPECT_EQ(Say("hide swcs"), Wrapped("Traces turned off"));
  EXPECT_FALSE(traces.GetShowSWC());

  KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
  // Key frames start from a reset state, so the first phrase is a change and the second, spelled
  // as one word, meets the already-showing answer.
  KeyFrameManagerProbe::Reset(keyFrames);
  EXPECT_EQ(Say("show key frames"), Wrapped("Key frames turned on"));
  EXPECT_TRUE(keyFrames.GetAreKeyFramesActive());
  EXPECT_EQ(Say("use keyframes"), Wrapped("Already showing key frames"));
  KeyFrameManagerProbe::Reset(keyFrames);
}

TEST_F(ProjectVoiceCommandTest, TracksOnASingleFrameProjectAreRefusedBeforeTheStateWord) {
  VoxelProject* project = OpenMain();
  // The refusal depends on there being a single frame, so this is made certain first.
  ASSERT_EQ(project->GetFrameCount(), 1);
  OnionTrackingManager& tracks = *project->GetOnionTrackingManager();
  const bool before = tracks.GetShowPoints();
  // The three phrases would otherwise part ways: one shows, one lacks a state word and one flips
  // the points. Getting the same answer for all shows that the refusal comes first.
  for (const char* phrase : {"show tracks", "tracking points", "toggle tracks"}) {
    EXPECT_EQ(Say(phrase), Wrapped("Tracks are not enabled for non-timeseries projects")) << phrase;
    EXPECT_EQ(tracks.GetShowPoints(), before);
  }
}

TEST_F(ProjectVoiceCommandTest, HidingTheSurfacesSetsTheGlobalAndEveryTagOpacityToZeroEvenWhenTheyAreZero) {
  VoxelProject* project = OpenMain();
  MeshManager& meshes = *project->GetMeshManager();
  // The test volume has no meshes, so the tags are put in through the probe.
  for (const char* tag : {"cortex", "vessels"}) MeshManagerProbe::AddTag(meshes, std::make_shared<MeshTagRecord>(tag));
  // The global opacity and "cortex" are already 0 while "vessels" is at 0.5. If the command
  // stopped at the global value, it would leave "vessels" visible.
  meshes.SetSurfaceGlobalOpacity(0.0f);
  meshes.SetTagOpacity("cortex", 0.0f, true);
  meshes.SetTagOpacity("vessels", 0.5f, true);
  meshes.SetTagListRefreshFlags(0);
  ShellTrace::Clear();
  EXPECT_EQ(Say("hide the surfaces"), Wrapped("Surfaces turned off"));
  EXPECT_EQ(meshes.GetSurfaceGlobalOpacity(), 0.0f);
  EXPECT_EQ(meshes.GetTagOpacities(), (std::map<std::string, float>{{"cortex", 0.0f}, {"vessels", 0.0f}}));
  EXPECT_EQ(meshes.GetTagListRefreshFlags(), (std::pair<bool, bool>(true, true)));
  // Each tag's opacity is in the store under its own key, as LevelDB's
  // Python binding reads it.
  const Json::Value stored = StoredTagOpacities(*project);
  EXPECT_TRUE(stored["problems"].empty()) << stored.toStyledString();
  for (const char* tag : {"cortex", "vessels"}) {
    // The tag must be present before its value is read: a missing member gives a null value, which
    // jsoncpp converts to 0.0, and the check below would pass with nothing stored.
    ASSERT_TRUE(stored["opacities"].isMember(tag)) << tag << "\n" << stored.toStyledString();
    EXPECT_EQ(stored["opacities"][tag].asDouble(), 0.0) << tag;
  }
  // With the global opacity at 0 the toggle shows the surfaces. It sets full opacity throughout,
  // so "vessels" goes to 1.0 and not back to its earlier 0.5.
  EXPECT_EQ(Say("toggle meshes"), Wrapped("Surfaces turned on"));
  EXPECT_EQ(meshes.GetSurfaceGlobalOpacity(), 1.0f);
  EXPECT_EQ(meshes.GetTagOpacities(), (std::map<std::string, float>{{"cortex", 1.0f}, {"vessels", 1.0f}}));
  const Json::Value shown = StoredTagOpacities(*project);
  for (const char* tag : {"cortex", "vessels"}) EXPECT_EQ(shown["opacities"][tag].asDouble(), 1.0) << tag;
  EXPECT_EQ(Say("show surfaces"), Wrapped("Surfaces turned on")) << "no already-showing answer";
  EXPECT_EQ(Say("surfaces"), Wrapped("I didn't catch that. Try to say: \"Show Surfaces\""));
}

TEST_F(ProjectVoiceCommandTest, RemovingTheCutPlanesReplacesTheKeyFrameUnderThePlayHeadAndSendsTenZeroPlanes) {
  VoxelProject* project = OpenMain();
  project->SetHasOnScreenCutPlaneConfig(true);
  project->GetCutPlaneManager()->SetRefreshFlags({false, false});
  KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
  KeyFrameManagerProbe::Reset(keyFrames);
  KeyFrameManagerProbe::SeedWorldStateKeyFrame(keyFrames, *m_core->GetWorldState(), {1000, 500});
  // Not refreshed yet, so a refresh seen later must come from the command.
  ASSERT_FALSE(KeyFrameManagerProbe::WasRefreshed(keyFrames, 1000));
  ShellTrace::Clear();
  EXPECT_EQ(Say("remove the cut planes"), Wrapped("Cutplanes reset"));
  EXPECT_TRUE(KeyFrameManagerProbe::WasRefreshed(keyFrames, 1000));
  // The whole list is compared, so a second call or a different number of planes would fail as
  // well.
  EXPECT_EQ(Traced("MultiplayerClient::UpdateCutplanes"),
            std::vector<std::string>{"MultiplayerClient::UpdateCutplanes(10)"});
  EXPECT_EQ(project->GetCutPlaneManager()->GetRefreshFlags(), (std::pair<bool, bool>(true, true)));
  // Without key frames active nothing is taken up.
  KeyFrameManagerProbe::Reset(keyFrames);
  ShellTrace::Clear();
  EXPECT_EQ(Say("delete cuts"), Wrapped("Cutplanes reset"));
  // The answer is the same as before, but with the key frames reset no refresh may be recorded.
  EXPECT_TRUE(KeyFrameManagerProbe::Refreshes().empty());
}

TEST_F(ProjectVoiceCommandTest, WithABoundAttachedProjectHidingTracesHidesBothProjectsTraces) {
  VoxelProject* main = OpenMain();
  VoxelProject* attached = OpenProject("attached", true);
  m_core->SetAttachedProject(attached);
  // The attached project must not be the current one; the two assertions below confirm that the
  // main project is current and that the binding counts.
  attached->SetIsCurrent(false);
  attached->SetIsBound(true);
  ASSERT_EQ(m_core->GetCurrentProject(), main);
  ASSERT_TRUE(m_core->HasBoundProject());
  // Both start with traces shown, so hiding them is a visible change in each.
  main->GetSWCManager()->SetShowSWC(true);
  attached->GetSWCManager()->SetShowSWC(true);
  EXPECT_EQ(Say("hide traces"), Wrapped("Traces turned off"));
  EXPECT_FALSE(main->GetSWCManager()->GetShowSWC());
  EXPECT_FALSE(attached->GetSWCManager()->GetShowSWC());
  // Unbound, the attached project keeps its own.
  attached->SetIsBound(false);
  // Both projects have their traces hidden at this point, so the main project alone coming back
  // shows that the unbound one was left out.
  EXPECT_EQ(Say("show traces"), Wrapped("Traces turned on"));
  EXPECT_TRUE(main->GetSWCManager()->GetShowSWC());
  EXPECT_FALSE(attached->GetSWCManager()->GetShowSWC());
}

TEST_F(ProjectVoiceCommandTest, ClosingTheProjectAsksFirstAndCancelChangesNothing) {
  OpenMain();
  ShellTrace::Clear();
  EXPECT_EQ(Say("close the project"), "") << "no feedback: only the prompt";
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(PromptText("promptTitle"), "Exit the project?");
  EXPECT_EQ(PromptText("promptLabel"),
            "Your annotations are saved automatically, but if you want to\nsave changes to visualization settings, "
            "press <b>Save & Exit</b>.");
  EXPECT_EQ(PromptText("option1Label"), "Cancel");
  EXPECT_EQ(PromptText("option2Label"), "Exit");
  EXPECT_EQ(PromptText("option3Label"), "Save & Exit");
  // The label's text would read the same on a hidden button, so the third option's visibility is
  // checked apart.
  EXPECT_TRUE(VF::GUI::FindChild(m_machine->GetPromptRoot(), "Option3Button")->m_visible);
  Answer("promptOption1");
  // One frame runs before the checks, so a change of state left waiting by the answer would show
  // up in them.
  Frame();
  EXPECT_NE(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(dynamic_cast<MainMenuState*>(m_machine->GetFrontState()), nullptr);
  // Cancel must not touch the capture manager either; the trace has been collecting since before
  // the phrase.
  EXPECT_TRUE(Traced("CaptureManager::").empty());
}

TEST_F(ProjectVoiceCommandTest, SaveAndExitSavesTheSettingsClearsTheCaptureSinkSaysSoAndCloses) {
  VoxelProject* project = OpenMain();
  ProjectIO::DBAccessor database = project->GetProjectFile().GetDBAccessor();
  // A full copy of the store's contents, taken before the phrase so that it can be compared after
  // saving.
  const std::map<std::string, std::string> before = TestSupport::StoreContents(database);
  // Set to true so that finding it false afterwards shows that it was cleared.
  m_core->GetCaptureManager()->SetIsThumbnailCapture(true);
  Say("exit project");
  ASSERT_TRUE(PromptShown());
  // Emptied after the phrase, so that the trace starts with the answer to the prompt.
  ShellTrace::Clear();
  Answer("promptOption3");
  Frame();
  EXPECT_NE(TestSupport::StoreContents(database), before) << "the visualization settings are stored";
  EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
  EXPECT_FALSE(m_core->GetCaptureManager()->GetIsThumbnailCapture());
  // The same prompt now carries the confirmation, while the front state is already the main menu.
  EXPECT_EQ(PromptText("promptTitle"), "Settings saved");
  EXPECT_NE(dynamic_cast<MainMenuState*>(m_machine->GetFrontState()), nullptr) << "back at the main menu";
}

}  // namespace
