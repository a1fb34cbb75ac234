// The room's hosts over a Core: each Core has its own from its construction
// to the end of its destruction, and each answers from that Core's managers
// (the same objects Core's getters hand out), with the menus' and the
// tablet's answers for a room that has them and one that has not.
#include "core/corehosts.h"

#include <memory>

#include <gtest/gtest.h>

#include "cards/cardmenushost.h"
#include "core/core.h"
#include "datalibraries/librarieshost.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/sessionhost.h"
#include "projects/menufeedbackhost.h"
#include "projects/projectshost.h"
#include "projects/tablethost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roomscenehost.h"
#include "roommanager/viewerhost.h"
#include "support/sessioncore.h"

namespace {

// The pointer kept in gone outlives its Core and serves only as a key: after the reset the test
// passes it to the lookups and never reads through it. A lookup therefore has to answer from the
// address alone, and null is the answer for a Core that has ended.
TEST(CoreHosts, EveryCoreHasItsOwnHostsUntilItsDestructionEnds) {
  auto first = std::make_unique<TestSupport::SessionCore>();
  TestSupport::SessionCore second;
  const Core* gone = first.get();
  // This one asserts because the lines below call through the host, which a null answer would turn
  // into a crash.
  ASSERT_NE(SessionHost::Of(gone), nullptr);
  EXPECT_NE(SessionHost::Of(gone), SessionHost::Of(&second));
  EXPECT_EQ(SessionHost::Of(gone)->Client(), first->GetMultiplayerClient());
  EXPECT_EQ(SessionHost::Of(&second)->Client(), second.GetMultiplayerClient());
  // Ending the first Core must take its own hosts with it and leave those of the second, which is
  // still alive, in place.
  first.reset();
  EXPECT_EQ(SessionHost::Of(gone), nullptr);
  EXPECT_EQ(ProjectsHost::Of(gone), nullptr);
  EXPECT_EQ(CardMenusHost::Of(gone), nullptr);
  EXPECT_NE(SessionHost::Of(&second), nullptr);
}

// The parts are added before a host is asked, so the comparisons meet an equipped room. They
// compare addresses, so a host that handed out a copy or another Core's manager would fail.
TEST(CoreHosts, TheyHandOutCoresOwnManagers) {
  TestSupport::SessionCore core;
  core.AddKeyFrames();
  core.AddLearningModuleStates();
  core.AddRoom();
  core.AddObjectScene();
  core.AddHUDInputs();
  core.AddDroneCamera();
  core.AddPodiumAndImageArc();

  const SessionHost* session = SessionHost::Of(&core);
  EXPECT_EQ(session->World(), core.GetWorldState());
  EXPECT_EQ(session->Narration(), core.GetNarrationPlayer());
  EXPECT_EQ(session->KeyFrames(), core.GetKeyFrameManager());
  EXPECT_EQ(session->LearningModule(), core.GetLearningModuleState());
  EXPECT_EQ(session->LearningModuleRecorder(), core.GetLearningModuleRecorderState());

  const ViewerHost* viewer = ViewerHost::Of(&core);
  EXPECT_EQ(viewer->Camera(), core.GetCamera());
  EXPECT_EQ(viewer->WorldTransform(), core.GetVRWorldTransform());
  EXPECT_FALSE(viewer->HeadSetInUse());
  EXPECT_FALSE(viewer->GrabMoveMode());

  const RoomSceneHost* scene = RoomSceneHost::Of(&core);
  EXPECT_EQ(scene->Objects(), core.GetObjectScene());
  EXPECT_EQ(scene->Audio(), core.GetAudioScene());
  EXPECT_EQ(scene->Events(), core.GetEventManager());
  // None of the additions above brings a geometry renderer, and the host reports that as null.
  EXPECT_EQ(scene->Geometry(), nullptr);

  const RoomContentHost* content = RoomContentHost::Of(&core);
  EXPECT_EQ(content->Room(), core.GetRoom());
  EXPECT_EQ(content->Capture(), core.GetCaptureManager());
  EXPECT_EQ(content->Drone(), core.GetDroneCamera());
  EXPECT_EQ(content->PresenterPodium(), core.GetPodium());
  EXPECT_EQ(content->InstalledPreview(), core.GetPreview());
  EXPECT_FALSE(content->IsScreenSaverOn());

  const LibrariesHost* libraries = LibrariesHost::Of(&core);
  EXPECT_EQ(libraries->Volumes(), core.GetVolumeLibrary());
  EXPECT_EQ(libraries->Supplementals(), core.GetSupplementalLibrary());
  EXPECT_EQ(libraries->Cards(), core.GetCardManager());

  const ProjectsHost* projects = ProjectsHost::Of(&core);
  // No project was installed, so both slots are empty and the selection made from them is empty
  // too.
  EXPECT_EQ(projects->MainProject(), nullptr);
  EXPECT_EQ(projects->AttachedProject(), nullptr);
  EXPECT_EQ(projects->CurrentProject(), nullptr);
}

// The tablet is there without any Add call. It is opened through Core and read through the host,
// which shows that the host looks at the tablet's present state.
TEST(CoreHosts, TheTabletsAnswersFollowItsPage) {
  TestSupport::SessionCore core;
  TabletHost* tablet = TabletHost::Of(&core);
  ASSERT_TRUE(tablet->HasTablet());
  // A closed tablet answers -1, which cannot be mistaken for the index of a tab.
  EXPECT_EQ(tablet->OpenPage(), -1);
  core.GetTablet()->SetOpen(true);
  EXPECT_EQ(tablet->OpenPage(), core.GetTablet()->GetSelectedTab());
}

// No menu state machine is added here. The steps without an expectation pass by returning at all,
// and those with an answer must say false, so a caller can tell that nothing was shown.
TEST(CoreHosts, WithoutMenusTheMenuStepsDoNothing) {
  TestSupport::SessionCore core;
  CardMenusHost* cards = CardMenusHost::Of(&core);
  MenuFeedbackHost* feedback = MenuFeedbackHost::Of(&core);
  EXPECT_FALSE(cards->HasMenus());
  cards->ShowRootMenu();
  EXPECT_FALSE(cards->ShowProjectViewer());
  cards->LeaveProjectViewer();
  cards->ShowProjectMenu();
  feedback->MarkHiddenToolsDirty();
  feedback->RefreshChannelCheckboxes();
  feedback->RegenerateNarratorMenu();
  feedback->ReloadWristMenu(2, false);
  feedback->ReloadProjectDependentMenus(2);
  EXPECT_FALSE(feedback->IsTransferFunctionShown());
  EXPECT_FALSE(feedback->ShowPrompt("message", "title", "Ok", "", "", {}, {}, {}));
}

// The counterpart of the test above: with the state machine added, the same call on the host has
// to change the machine's state.
TEST(CoreHosts, TheRootMenuIsWhatTheCardsShowFirst) {
  TestSupport::SessionCore core;
  core.AddMenuStateMachine();
  CardMenusHost* cards = CardMenusHost::Of(&core);
  ASSERT_TRUE(cards->HasMenus());
  cards->ShowRootMenu();
  EXPECT_TRUE(core.GetMenuStateMachine()->IsGivenState(IState::Root));
  EXPECT_FALSE(MenuFeedbackHost::Of(&core)->IsTransferFunctionShown());
}

}  // namespace
