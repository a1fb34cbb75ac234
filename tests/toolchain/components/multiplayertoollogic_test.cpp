// The multiplayer tool's hand on a full Core with the client joined as a
// user: availability by client state, the slide steps through the podium's
// preview with the card question asked once at the next frame, "Launch"
// and "Cancel" and the Touchpad over the same or another card, no slides,
// party mode by session and narration state (the sent items read back by
// scripts/multiplayer_model.py), mute, and the confetti emitter from the
// Trigger, the Grip and a missed release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "confetti/confettimanager.h"
#include "hud/hud.h"
#include "narration/narrationplayer.h"
#include "podium/podium.h"
#include "support/logcapture.h"
#include "support/volumelibrarysupport.h"
#include "support/narrationplayerprobe.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/multiplayertooltest.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using namespace MultiplayerTool;
using IController = VF::VR::IController;
namespace S = RadialSection;

constexpr std::uint32_t k_someUsers = (1u << 1) | (1u << k_ownSlot) | (1u << 7);

TEST_F(MultiplayerToolTest, TheToolIsAvailableOnlyToAUserOfASession) {
  Hand& h = MakeMultiplayerHand();
  const struct {
    int state;
    bool unavailable;
  } cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    m_client->SetState(c.state);
    EXPECT_EQ(h.logic->IsUnavailable(), c.unavailable);
    EXPECT_FALSE(h.logic->IsHidden());
  }
}

// Next Slide puts the podium's preview into slide mode first and steps it;
// only a step onto the card asks, and only at the next frame.
TEST_F(MultiplayerToolTest, SteppingOntoTheCardAsksOnceAtTheNextFrame) {
  Library({"supplemental/a.png=png:30:20:RGB:1", "supplemental/c.mp4=bytes:64:2"}, {"supplemental/b.vxc"});
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  ASSERT_EQ(h.radial->GetSectionLabel(S::Right), "Next Slide");
  ASSERT_EQ(h.radial->GetSectionLabel(S::Left), "Previous Slide");
  const int card = PlaceOf("supplemental/b.vxc");
  ASSERT_GE(card, 0);
  const int n = static_cast<int>(m_core->GetSupplementalLibrary()->GetActiveFilesList().size());
  ASSERT_EQ(n, 3);
  h.logic->Update(0.01f);
  ClosePrompt();
  m_core->GetPodium()->SetPreviewMode(0);
  int asked = 0;
  for (int step = 0; step <= n; ++step) {
    h.logic->NextSlide();
    EXPECT_EQ(m_core->GetPodium()->GetPreviewMode(), 1);
    const int index = m_core->GetSupplementalFileManager()->GetSlideIndex();
    SCOPED_TRACE(index);
    // A participant's step over the video tells why it was skipped; the
    // card's question waits for that notice to go.
    if (PromptShown()) {
      EXPECT_EQ(PromptTitle(), "Skipped video slide");
      h.logic->Update(0.01f);
      EXPECT_EQ(PromptTitle(), "Skipped video slide");
      ClosePrompt();
    }
    EXPECT_FALSE(PromptShown()) << "asked before the next frame";
    h.logic->Update(0.01f);
    EXPECT_EQ(PromptShown(), index == card);
    if (PromptShown()) {
      ++asked;
      EXPECT_EQ(PromptTitle(), "Launch project?");
      EXPECT_EQ(PromptMessage(), "Are you sure you want to launch the project associated with this card?");
      EXPECT_EQ(Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "option1Label")), "Cancel");
      EXPECT_EQ(Text(VF::GUI::FindChild(m_machine->GetPromptRoot(), "option2Label")), "Launch");
      // Another frame does not ask again.
      ClosePrompt();
      h.logic->Update(0.01f);
      EXPECT_FALSE(PromptShown());
    }
  }
  EXPECT_EQ(asked, 1);
}

// "Cancel" shows the session sections; the Touchpad over the same card asks
// nothing, over another card it asks again; "Launch" opens the card's
// project: its name goes to the session and, a few frames later, it is the
// room's open project, read from the volume library's entry.
TEST_F(MultiplayerToolTest, CancelKeepsTheSessionSectionsAndLaunchOpensTheCard) {
  Library({"supplemental/a.png=png:30:20:RGB:1"}, {"supplemental/b.vxc", "supplemental/d.vxc"});
  VolumeLibrary* volumes = m_core->GetVolumeLibrary();
  ASSERT_NE(volumes, nullptr);
  TestSupport::EmptyVolumeLibrary(*volumes);
  const fs::path folder = ConvertedVolume::WriteVolume(m_dir / "main", glm::vec3(0.5f, 0.5f, 2.0f));
  TestSupport::PutLibraryEntry(*volumes, "main", folder.string());
  m_core->CloseProjects();
  ASSERT_EQ(m_core->GetProject(), nullptr);
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  SupplementalFileManager* files = m_core->GetSupplementalFileManager();
  files->SetSlideIndex(PlaceOf("supplemental/b.vxc"));
  h.logic->cardPromptDone = false;
  h.logic->radialDirty = true;
  h.logic->Update(0.01f);
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(h.radial->GetSectionLabel(S::Up), "");
  Answer("Cancel");
  ClosePrompt();
  h.logic->Update(0.01f);
  EXPECT_FALSE(PromptShown());
  EXPECT_EQ(h.logic->declinedCard, "supplemental/b.vxc");
  EXPECT_EQ(h.radial->GetSectionLabel(S::Up), "Party Mode");
  EXPECT_EQ(h.radial->GetSectionLabel(S::Down), "Mute");

  h.Press(IController::Touchpad);
  h.logic->Update(0.01f);
  EXPECT_FALSE(PromptShown()) << "asked again about the declined card";

  files->SetSlideIndex(PlaceOf("supplemental/d.vxc"));
  h.Press(IController::Touchpad);
  h.logic->Update(0.01f);
  ASSERT_TRUE(PromptShown()) << "another card was not asked about";
  EXPECT_TRUE(h.logic->declinedCard.empty());

  const std::size_t told = m_client->GetSentProjectNames().size();
  Answer("Launch");
  EXPECT_FALSE(h.logic->cardPromptDone);
  EXPECT_TRUE(h.logic->declinedCard.empty());
  const auto& names = m_client->GetSentProjectNames();
  ASSERT_GT(names.size(), told) << "the card's project was not opened";
  EXPECT_EQ(names[told].name, "main");
  EXPECT_FALSE(names[told].attached);
  BaseProject* open = nullptr;
  for (int frame = 0; frame < 5 && open == nullptr; ++frame) {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
    open = m_core->GetProject();
  }
  ASSERT_NE(open, nullptr) << "no project is open after \"Launch\"";
  EXPECT_EQ(open->GetProjectName(), "main");
  VoxelProject* voxels = BaseProject::ToVoxelProject(open);
  ASSERT_NE(voxels, nullptr);
  // The library's project, not an empty one of the viewer's.
  EXPECT_EQ(voxels->GetPathToProjectFile().generic_string().rfind(folder.generic_string(), 0), 0u)
      << voxels->GetPathToProjectFile();
}

// A card reached while another prompt is up (the notice of a skipped
// video comes with the very step) is asked about once that prompt went.
TEST_F(MultiplayerToolTest, TheCardIsAskedAboutOnceAnotherPromptWent) {
  Library({"supplemental/a.png=png:30:20:RGB:1"}, {"supplemental/b.vxc"});
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  h.logic->Update(0.01f);
  m_core->GetSupplementalFileManager()->SetSlideIndex(PlaceOf("supplemental/b.vxc") - 1);
  h.logic->NextSlide();
  ASSERT_EQ(m_core->GetSupplementalFileManager()->GetSlideIndex(), PlaceOf("supplemental/b.vxc"));
  ASSERT_TRUE(m_machine->ShowPrompt("Busy", 0.0f));
  for (int frame = 0; frame < 3; ++frame) h.logic->Update(0.01f);
  EXPECT_EQ(PromptTitle(), "Busy");
  ClosePrompt();
  h.logic->Update(0.01f);
  ASSERT_TRUE(PromptShown()) << "the card was never asked about";
  EXPECT_EQ(PromptTitle(), "Launch project?");
}

TEST_F(MultiplayerToolTest, WithoutSlidesTheSessionSectionsShowAtOnce) {
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  h.logic->Update(0.01f);
  EXPECT_FALSE(PromptShown());
  EXPECT_TRUE(h.logic->cardPromptDone);
  EXPECT_EQ(h.radial->GetSectionLabel(S::Up), "Party Mode");
  EXPECT_EQ(h.radial->GetSectionLabel(S::Down), "Mute");
}

// A card the library names but the disk lost: "Launch" says so on the HUD
// and opens nothing.
TEST_F(MultiplayerToolTest, LaunchingAMissingCardSaysSoOnTheHud) {
  Library({"supplemental/a.png=png:30:20:RGB:1"}, {"supplemental/b.vxc"});
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  m_core->GetSupplementalFileManager()->SetSlideIndex(PlaceOf("supplemental/b.vxc"));
  fs::remove(m_base / "supplemental" / "b.vxc");
  h.logic->cardPromptDone = false;
  h.logic->radialDirty = true;
  h.logic->Update(0.01f);
  ASSERT_TRUE(PromptShown());
  const std::size_t told = m_client->GetSentProjectNames().size();
  TestSupport::LogCapture log;
  Answer("Launch");
  EXPECT_EQ(m_client->GetSentProjectNames().size(), told);
  EXPECT_NE(log.Text().find("\"supplemental/b.vxc\" is missing"), std::string::npos) << log.Text();
  EXPECT_NE(m_core->GetHUD()->GetMessage().find("supplemental/b.vxc"), std::string::npos);
}

// Party mode: the shared party time in a session or a recording, the local
// fountain only outside a session or while a narration records.
TEST_F(MultiplayerToolTest, PartyModeSendsTheTimeAndBurstsLocallyOnlyWhenNobodyElseWill) {
  Hand& h = MakeMultiplayerHand();
  ConfettiManager* confetti = m_core->GetConfettiManager();
  ASSERT_NE(confetti, nullptr);
  const struct {
    int state;
    int narration;
    bool sent;
    bool local;
  } cases[] = {
      {MultiplayerClient::Idle, 0, false, true},
      {MultiplayerClient::Connected, 0, true, false},
      {MultiplayerClient::Connected, 1, true, true},
      {MultiplayerClient::Recording, 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " narration " + std::to_string(c.narration));
    MultiplayerClientProbe::Put(*m_client, static_cast<MultiplayerClient::State>(c.state), c.state == 3 ? 0 : 3);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    m_client->SetTime(12.5);
    const std::size_t before = confetti->GetBursts().size();
    h.logic->PartyMode();
    const Json::Value items = SentItems();
    EXPECT_EQ(confetti->GetBursts().size() - before, c.local ? std::size_t{ConfettiManager::k_fountainBursts} : 0u);
    if (c.state == MultiplayerClient::Connected) {
      ASSERT_EQ(items.size(), c.sent ? 1u : 0u) << items;
      if (c.sent) {
        EXPECT_EQ(items[0]["name"].asString(), "PartyMode");
        EXPECT_EQ(items[0]["values"][0].asDouble(), 12.5);
      }
    }
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
  }
}

TEST_F(MultiplayerToolTest, MuteTogglesWithIconLabelAndBothMenusDirty) {
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  h.logic->Update(0.01f);
  for (const bool muted : {true, false}) {
    SCOPED_TRACE(muted);
    m_client->SetAreMenusDirty({false, false});
    h.logic->ToggleMute();
    EXPECT_EQ(m_client->GetIsMuted(), muted);
    EXPECT_EQ(m_client->GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(h.radial->GetSectionLabel(S::Down), muted ? "Unmute" : "Mute");
    const VF::MaterialInstancePtr& icon = h.radial->GetIconInstance(S::Down);
    ASSERT_NE(icon, nullptr);
    ASSERT_FALSE(icon->GetTextures().empty());
    EXPECT_EQ(icon->GetTextures()[0], muted ? h.logic->micOnIcon : h.logic->micOffIcon);
  }
  ASSERT_NE(h.logic->micOnIcon, nullptr);
  ASSERT_NE(h.logic->micOffIcon, nullptr);
  EXPECT_NE(h.logic->micOnIcon, h.logic->micOffIcon);
}

// The Trigger lends the confetti manager this hand; its release, the Grip
// or the first frame without the Trigger takes it back, and in a session
// tells the others that this hand stopped.
TEST_F(MultiplayerToolTest, TheTriggerSpraysConfettiUntilReleaseGripOrAMissedRelease) {
  ConfettiManager* confetti = m_core->GetConfettiManager();
  enum class End { Release, Grip, Missed };
  const struct {
    bool session;
    End end;
    bool right;
  } cases[] = {
      {true, End::Release, true}, {true, End::Grip, false}, {true, End::Missed, true},
      {false, End::Release, true}, {false, End::Grip, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.session ? "session " : "alone ") + std::to_string(static_cast<int>(c.end)));
    m_hands.clear();
    if (c.session) {
      Join(k_someUsers);
    } else {
      MultiplayerClientProbe::Put(*m_client, MultiplayerClient::Idle, -1);
    }
    Hand& h = MakeMultiplayerHand(c.right);
    h.controller->SetPosition(glm::vec3(0.2f, 0.3f, 1.1f));
    h.controller->SetButton(IController::Trigger, IController::k_pressed);
    h.Press(IController::Trigger);
    EXPECT_EQ(confetti->GetEmitter(), h.logic->GetHandObject());
    h.logic->Update(0.01f);
    ASSERT_EQ(confetti->GetEmitter(), h.logic->GetHandObject()) << "a held Trigger lost the emitter";
    EXPECT_EQ(confetti->GetEmitter()->GetPosition(), glm::vec3(0.2f, 0.3f, 1.1f));
    SentItems();
    h.controller->SetButton(IController::Trigger, 0);
    if (c.end == End::Release) h.Release(IController::Trigger);
    if (c.end == End::Grip) h.Press(IController::Grip);
    if (c.end == End::Missed) h.logic->Update(0.01f);
    EXPECT_EQ(confetti->GetEmitter(), nullptr);
    const Json::Value items = SentItems();
    if (!c.session) {
      EXPECT_EQ(items.size(), 0u) << items;
      continue;
    }
    ASSERT_EQ(items.size(), 1u) << items;
    EXPECT_EQ(items[0]["name"].asString(), "ConfettiBuffer");
    EXPECT_EQ(items[0]["values"][0].asInt(), k_ownSlot);
    EXPECT_EQ(items[0]["values"][1].asDouble(), 0.0);
    EXPECT_EQ(items[0]["values"][2].asBool(), c.right);
  }
}

// A tool that goes while it sprays leaves no emitter behind.
TEST_F(MultiplayerToolTest, AToolThatGoesWhileSprayingTakesItsHandBack) {
  Join(k_someUsers);
  Hand& h = MakeMultiplayerHand();
  h.controller->SetButton(IController::Trigger, IController::k_pressed);
  h.Press(IController::Trigger);
  ASSERT_NE(m_core->GetConfettiManager()->GetEmitter(), nullptr);
  m_hands.clear();
  EXPECT_EQ(m_core->GetConfettiManager()->GetEmitter(), nullptr);
}

}  // namespace
