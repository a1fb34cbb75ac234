/*
 * Connects one hand's buttons and radial menu to the slides, the shared session and the confetti
 * manager. Button presses and slide steps mostly just set radialDirty and cardPromptDone; Update
 * later runs RefreshRadialMenu, which either fills the session sections or asks about a card
 * slide. The prompt's answers set the same flags again, so the next Update finishes the work.
 * Configure has to run before the session sections are filled, since it loads the icons they use.
 * Confetti takes a separate path: Trigger makes m_hand the emitter, and Update moves it with the
 * controller or stops it.
 */
#include "toolchain/components/multiplayertool/multiplayertoollogic.h"

#include <utility>

#include <glm/mat4x4.hpp>

#include "confetti/confettimanager.h"
#include "core/core.h"
#include "datalibraries/supplementallibrary.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepoint.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "narration/preview.h"
#include "platform/fileattributes.h"
#include "podium/podium.h"
#include "supplementalfilemanager/supplementalfilemanager.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;
// The podium mode StepSlide switches to before it moves the preview, so that a step is made with
// the slides on show.
constexpr int k_previewSlides = 1;
constexpr int k_narrationRecording = 1;
constexpr int k_hudMilliseconds = 5000;
// The radial sections the tool fills: the slide steps stay, the session
// pair is filled once no card waits for an answer.
constexpr int k_partySection = RadialSection::Up;
constexpr int k_muteSection = RadialSection::Down;
constexpr int k_previousSection = RadialSection::Left;
constexpr int k_nextSection = RadialSection::Right;

}  // namespace

MultiplayerToolLogic::MultiplayerToolLogic(Tool* owner)
    : ToolComponent(owner),
      m_hand(std::make_shared<InteractivePoint>()),
      m_self(std::make_shared<MultiplayerToolLogic*>(this)) {}

// Clearing the shared pointer first turns prompt answers that are still pending into no-ops.
// IsEmitter is true only when the tool, its core and the manager all exist, which is what allows
// the unchecked calls after it.
MultiplayerToolLogic::~MultiplayerToolLogic() {
  *m_self = nullptr;
  // The confetti manager outlives the tool: it must not keep throwing from
  // a hand nobody moves any more.
  if (IsEmitter()) tool->core->GetConfettiManager()->SetEmitter(nullptr);
}

MultiplayerClient* MultiplayerToolLogic::Client() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetMultiplayerClient() : nullptr;
}

bool MultiplayerToolLogic::IsActiveSession() const {
  const MultiplayerClient* client = Client();
  return client != nullptr && client->IsActiveState();
}

// Joining, idle and any other state but Connected count as unavailable, as does a missing client.
bool MultiplayerToolLogic::IsUnavailable() {
  const MultiplayerClient* client = Client();
  return client == nullptr || client->GetState() != MultiplayerClient::Connected;
}

void MultiplayerToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  nextIcon = textures.GetTexture("next_icon.pvr", true);
  confettiIcon = textures.GetTexture("confetti.pvr", true);
  previousIcon = textures.GetTexture("previous_icon.pvr", true);
  micOffIcon = textures.GetTexture("micOff.pvr", true);
  micOnIcon = textures.GetTexture("micOn.pvr", true);

  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(k_nextSection, nextIcon);
  radial->SetSectionLabel(k_nextSection, "Next Slide");
  radial->SetSectionCallback(k_nextSection, RadialEventKind::Select, [this] { NextSlide(); });
  radial->SetSectionIcon(k_previousSection, previousIcon);
  radial->SetSectionLabel(k_previousSection, "Previous Slide");
  radial->SetSectionCallback(k_previousSection, RadialEventKind::Select, [this] { PreviousSlide(); });
}

// Writes `path` only on success, which DeclineCard relies on. The index is checked against the
// active list on each call because the two come from different objects: with 3 slides, indices 0
// to 2 pass, while -1 and 3 return false.
bool MultiplayerToolLogic::CurrentSlide(std::string& path) const {
  Core* core = tool != nullptr ? tool->core : nullptr;
  const SupplementalFileManager* files = core != nullptr ? core->GetSupplementalFileManager() : nullptr;
  const SupplementalLibrary* library = core != nullptr ? core->GetSupplementalLibrary() : nullptr;
  if (files == nullptr || library == nullptr) return false;
  const PathList slides = library->GetActiveFilesList();
  const int index = files->GetSlideIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= slides.size()) return false;
  path = slides[static_cast<std::size_t>(index)].string();
  return true;
}

bool MultiplayerToolLogic::CurrentSlideIsCard(std::string& path) const {
  return CurrentSlide(path) && static_cast<int>(SupplementalLibrary::GetFileFormat(VF::Path(path))) == k_cardFormat;
}

// Forgets the earlier answer, so landing on a card asks again even if that card was declined
// before. The prompt itself waits for the next Update, when the slide index is read afresh.
void MultiplayerToolLogic::StepSlide(bool forward) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  if (Podium* podium = core->GetPodium(); podium != nullptr && podium->GetPreviewMode() != k_previewSlides)
    podium->SetPreviewMode(k_previewSlides);
  if (Preview* preview = core->GetPreview()) {
    if (forward) {
      preview->Next();
    } else {
      preview->Previous();
    }
  }
  declinedCard.clear();
  radialDirty = true;
  cardPromptDone = false;
}

// Runs while radialDirty is set and clears it unless the prompt was refused. With cardPromptDone
// false and a card on show it asks the question and leaves the session sections alone; the answer
// sets radialDirty again, and after a decline the following pass fills them. A true result from
// CurrentSlideIsCard implies a core, so tool->core needs no check in the second branch.
void MultiplayerToolLogic::RefreshRadialMenu() {
  std::string card;
  if (cardPromptDone || !CurrentSlideIsCard(card)) {
    // No slide, a slide of another kind, or the card's question answered.
    FillSessionSections();
    cardPromptDone = true;
  } else if (MenuStateMachine* menus = tool->core->GetMenuStateMachine()) {
    const std::weak_ptr<MultiplayerToolLogic*> self = m_self;
    // Wraps a reply method so that it runs only if the logic still exists when the user answers.
    // Capturing `this` directly would leave the menu with a dangling pointer once the tool is
    // gone.
    auto answer = [self](void (MultiplayerToolLogic::*reply)()) {
      return [self, reply] {
        const std::shared_ptr<MultiplayerToolLogic*> logic = self.lock();
        if (logic && *logic != nullptr) ((*logic)->*reply)();
      };
    };
    // Another prompt on display (a skipped video's notice, shown by the
    // very step that landed here) refuses this one: ask again next frame
    // rather than never.
    if (!menus->ShowPrompt(k_cardPromptMessage, k_cardPromptTitle, "Cancel", "Launch", "",
                           answer(&MultiplayerToolLogic::DeclineCard), answer(&MultiplayerToolLogic::LaunchCard), {}))
      return;
  }
  radialDirty = false;
}

void MultiplayerToolLogic::FillSessionSections() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(k_partySection, confettiIcon);
  radial->SetSectionLabel(k_partySection, "Party Mode");
  radial->SetSectionCallback(k_partySection, RadialEventKind::Select, [this] { PartyMode(); });
  ShowMuteSection();
  radial->SetSectionCallback(k_muteSection, RadialEventKind::Select, [this] { ToggleMute(); });
}

// Icon and label name what a press will do, not the present state: a muted client gets the micOn
// icon and "Unmute". Call it again after each change of the mute state.
void MultiplayerToolLogic::ShowMuteSection() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  const MultiplayerClient* client = Client();
  if (radial == nullptr || client == nullptr) return;
  const bool muted = client->GetIsMuted();
  radial->SetSectionIcon(k_muteSection, muted ? micOnIcon : micOffIcon);
  radial->SetSectionLabel(k_muteSection, muted ? "Unmute" : "Mute");
}

void MultiplayerToolLogic::PartyMode() {
  MultiplayerClient* client = Client();
  if (client == nullptr) return;
  const bool active = client->IsActiveState();
  if (active) client->UpdatePartyMode(client->GetTime());
  // In a session every participant (this one too) bursts when the shared
  // party time changes; a recording does not come back to us.
  const NarrationPlayer* narration = tool->core->GetNarrationPlayer();
  // An active session normally brings the burst back through the shared time, so bursting here too
  // would double it. While recording, or without an active session, nothing comes back and the
  // burst is made locally.
  const bool recording = narration != nullptr && narration->GetState() == k_narrationRecording;
  if (!active || recording) {
    if (ConfettiManager* confetti = tool->core->GetConfettiManager()) confetti->CreateBorderPoints();
  }
}

void MultiplayerToolLogic::ToggleMute() {
  MultiplayerClient* client = Client();
  if (client == nullptr) return;
  client->SetIsMuted(!client->GetIsMuted());
  // Both hands' panels draw the mute state, so both are told to refresh.
  client->SetAreMenusDirty({true, true});
  ShowMuteSection();
}

// Remembers which card was refused, so that a Touchpad press on the same slide does not ask again.
// Clearing first matters: CurrentSlide leaves the string alone when there is no valid slide.
void MultiplayerToolLogic::DeclineCard() {
  radialDirty = true;
  cardPromptDone = true;
  declinedCard.clear();
  CurrentSlide(declinedCard);
}

void MultiplayerToolLogic::LaunchCard() {
  radialDirty = true;
  declinedCard.clear();
  std::string card;
  // The slide can change while the prompt is open, so the card is looked up again here, and
  // nothing is launched if the current slide is of another kind.
  if (!CurrentSlideIsCard(card)) return;
  cardPromptDone = false;
  Core* core = tool->core;
  // A card named by the library but gone from the disk would only leave a
  // line in the log: the user who pressed "Launch" is told on the HUD.
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(VF::Path(card), VF::Location::ProgramData);
  // Only a definite "not found" stops the launch; any other result of the query goes on to
  // LaunchVXC.
  if (Platform::QueryFileAttributes(absolute) == Platform::FileAttributeQuery::FileNotFound) {
    const std::string text = "The card file \"" + card + "\" is missing: its project cannot be opened.";
    Print(1, "%s", text.c_str());
    if (HUD* hud = core->GetHUD()) hud->ShowMessage(text, k_hudMilliseconds);
    return;
  }
  if (SupplementalFileManager* files = core->GetSupplementalFileManager()) files->LaunchVXC(VF::Path(card));
}

// Compares the pointer, not just its presence, because another tool's hand may be the current
// emitter.
bool MultiplayerToolLogic::IsEmitter() const {
  const ConfettiManager* confetti = tool != nullptr && tool->core != nullptr ? tool->core->GetConfettiManager() : nullptr;
  return confetti != nullptr && confetti->GetEmitter() == m_hand;
}

void MultiplayerToolLogic::StopEmitting() {
  if (ConfettiManager* confetti = tool->core->GetConfettiManager()) confetti->SetEmitter(nullptr);
}

void MultiplayerToolLogic::FollowController() {
  const IController* controller = tool != nullptr ? tool->controller.get() : nullptr;
  if (controller == nullptr) return;
  m_hand->SetPositionRotation(controller->GetPosition(), controller->GetOrientation());
}

bool MultiplayerToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Trigger) {
    // The point takes the controller's pose before it is lent, otherwise the first confetti could
    // leave from where the hand was at the last use.
    FollowController();
    if (ConfettiManager* confetti = tool->core->GetConfettiManager()) confetti->SetEmitter(m_hand);
    return true;
  }
  if (button == IController::Touchpad) {
    std::string card;
    // Asks again about a card unless it is the one just declined. A declined "a" keeps
    // cardPromptDone true, while a different current card "b" resets it, and the next Update shows
    // the prompt.
    if (CurrentSlideIsCard(card) && card != declinedCard) {
      cardPromptDone = false;
      declinedCard.clear();
    }
    radialDirty = true;
    return true;
  }
  if (button == IController::Grip) {
    StopEmitting();
    if (MultiplayerClient* client = Client(); client != nullptr && client->IsActiveState())
      client->UpdateConfetti({0.0, tool->rightHand});
    return false;
  }
  return false;
}

bool MultiplayerToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Trigger) {
    // Another hand may have become the emitter since this press; its stream must not be cut by
    // this release.
    if (IsEmitter()) StopEmitting();
    if (MultiplayerClient* client = Client(); client != nullptr && client->IsActiveState())
      client->UpdateConfetti({0.0, tool->rightHand});
    return true;
  }
  if (button == IController::Touchpad) {
    // While the card question is open the session sections may not be filled yet, so the mute
    // section is not touched.
    if (!cardPromptDone) return false;
    ShowMuteSection();
    return true;
  }
  return false;
}

void MultiplayerToolLogic::Update(float) {
  if (IsEmitter()) {
    if (!IsControllerButtonPressed(tool->controller.get(), IController::Trigger)) {
      // The release was missed (the tool changed hands, the menu took it):
      // the others must hear that this hand stopped as well, or its stream
      // would run on for them.
      StopEmitting();
      if (MultiplayerClient* client = Client(); client != nullptr && client->IsActiveState())
        client->UpdateConfetti({0.0, tool->rightHand});
    } else {
      FollowController();
    }
  }
  // Comes after the emitter work, so a refused prompt that leaves radialDirty set for another try
  // never holds up the confetti.
  if (radialDirty) RefreshRadialMenu();
}
