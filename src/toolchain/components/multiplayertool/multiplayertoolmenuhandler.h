#pragma once
// The multiplayer tool's panel: one row per other user of the session
// (name, colour, volume, mute and leader marks, a teleport button), the
// own microphone, five avatar emotions, becoming or leaving the teacher,
// leaving the session and the shared mirror and passthrough modes. It
// shows what the client and the shared world state hold and changes them
// only through the client; the two hands' panels follow each other through
// the client's pair of menu-dirty flags.
//
// Names, colours and head poses come from other users: a name is shown
// cut to k_shownNameLength code points, a slot is used only when it is a
// listed user, and a teleport goes only to a head pose that is a number.
// Frame thread only.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/basicevents.h"

class MultiplayerClient;
namespace StateSync {
class WorldState;
}
namespace VF {
class VRWorldTransform;
}

class VOXMIRA_API MultiplayerToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MultiplayerToolMenu.xml";
  static constexpr const char* k_itemFile = "MultiplayerUserItemTemplate.xml";
  static constexpr float k_rowHeight = 165.0f;
  static constexpr std::size_t k_shownNameLength = 64;
  static constexpr int k_emotionCount = 5;
  static constexpr const char* k_emotions[k_emotionCount] = {"neutral", "happy", "sad", "angry", "party"};

  explicit MultiplayerToolMenuHandler(Tool* owner);
  ~MultiplayerToolMenuHandler() override;

  void Update(float seconds) override;
  bool RaisesMenuPriority() override { return true; }
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  void RefreshUserList();
  void RefreshEmotionButtons();
  void RefreshMuteButton();

  // The world transform that puts the own head at `head`'s position and
  // turns the room so that the own view faces where that head faces; the
  // turn is left out when either facing is vertical or no number, and
  // nothing changes for a head pose that is no number.
  static void TeleportTo(VF::VRWorldTransform& world, const glm::mat4& head);
  // At most k_shownNameLength code points of `name`; a byte that continues
  // no sequence counts as one.
  static std::string ShownName(const std::string& name);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::uint8_t lastClientState = 255;
  std::uint32_t lastClientSlots = 0;
  std::uint8_t lastTeacher = 0;

 private:
  MultiplayerClient* Client() const;
  StateSync::WorldState* World() const;
  bool IsRightHand() const;
  std::uint8_t Teacher() const;
  // A slot that has a row now: a user of the session other than us.
  bool IsListedUser(int slot) const;
  // The event's argument as a listed slot; false, with a warning naming
  // the event, for anything else.
  bool ListedSlot(const VF::BasicEvents::GUIAction& action, bool mustBeListed, int& slot) const;
  void DirtyOtherMenu();
  void RemoveRows();
  void SetVolume(const VF::BasicEvents::GUIAction& action);
  void Teleport(const VF::BasicEvents::GUIAction& action);
  void ChooseEmotion(const std::string& name);
  void Disconnect();

  PanelWatch m_panel;
  std::unique_ptr<VF::GUI::Element> m_userItemTemplate;
  bool m_templateTried = false;
  // The last list built had a row whose user has no name yet.
  bool m_waitingForName = false;
  // The disconnect job runs later on the main thread: it reaches the
  // handler through this and does nothing once it is gone.
  std::shared_ptr<MultiplayerToolMenuHandler*> m_self;
};
