#pragma once
// The hand of a user in a shared room: its radial menu steps through the
// presentation's slides (and asks, once, whether to open the project
// behind a card slide), fires a party-mode fountain for everybody and
// mutes or unmutes the microphone; a held Trigger sprays confetti from
// the controller. Usable only while the client is joined as a user.
//
// The confetti manager throws from an object it can read a pose from:
// the tool lends it a point that follows its controller every frame.
// Frame thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class InteractivePoint;
class MultiplayerClient;

class VOXMIRA_API MultiplayerToolLogic : public ToolComponent {
 public:
  static constexpr const char* k_cardPromptMessage =
      "Are you sure you want to launch the project associated with this card?";
  static constexpr const char* k_cardPromptTitle = "Launch project?";
  // The file format of a card slide.
  static constexpr int k_cardFormat = 2;

  explicit MultiplayerToolLogic(Tool* owner);
  ~MultiplayerToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the icons and fills the slide sections of the radial menu; the
  // node is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override;

  void NextSlide() { StepSlide(true); }
  void PreviousSlide() { StepSlide(false); }
  void PartyMode();
  void ToggleMute();
  // The prompt's two answers.
  void DeclineCard();
  void LaunchCard();
  void RefreshRadialMenu();

  // The point lent to the confetti manager while the Trigger is held.
  const std::shared_ptr<InteractivePoint>& GetHandObject() const { return m_hand; }

  bool cardPromptDone = true;
  bool radialDirty = true;
  std::string declinedCard;
  VF::TexturePtr nextIcon;
  VF::TexturePtr confettiIcon;
  VF::TexturePtr previousIcon;
  VF::TexturePtr micOffIcon;
  VF::TexturePtr micOnIcon;

 private:
  MultiplayerClient* Client() const;
  bool IsActiveSession() const;
  void StepSlide(bool forward);
  void FillSessionSections();
  void ShowMuteSection();
  // The current slide's path into `path` when the index is valid.
  bool CurrentSlide(std::string& path) const;
  bool CurrentSlideIsCard(std::string& path) const;
  bool IsEmitter() const;
  void StopEmitting();
  void FollowController();

  std::shared_ptr<InteractivePoint> m_hand;
  // Prompt answers arrive later: they reach the logic through this and do
  // nothing once it is gone.
  std::shared_ptr<MultiplayerToolLogic*> m_self;
};
