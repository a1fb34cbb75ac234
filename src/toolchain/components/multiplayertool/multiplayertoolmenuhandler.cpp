/*
 * Drives the panel that lists the other users of a session with their volume, colour and teleport
 * button, plus the emotion, mute, leader and room mode controls. BuildMenu loads the panel and
 * fills it; afterwards Update rebuilds the list when the client's slots, state or leader change,
 * or when this hand's dirty flag is set. OnMenuEvent passes user actions to the client, audio
 * scene, configuration or world transform. The two hands' panels share no elements: they keep in
 * step through the client's pair of dirty flags, right hand first, left hand second. Widgets are
 * looked up by name through m_panel each time, so row names carry the slot number.
 */
#include "toolchain/components/multiplayertool/multiplayertoolmenuhandler.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "menustates/istate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using VF::GUI::Element;
constexpr int k_slots = StateSync::WorldState::k_userSlots;
constexpr const char* k_scrollWindow = "user_volumes_scrollwindow";
// RemoveRows recognises rows by this name, so any other child of the scroll window survives a
// rebuild.
constexpr const char* k_rowName = "item_root";
constexpr const char* k_mirrorBox = "enable_mirror_mode_checkbox";
constexpr const char* k_passthroughBox = "enable_passthrough_mode_checkbox";
constexpr std::uint64_t k_rightChannel = 8;
constexpr std::uint64_t k_leftChannel = 16;
constexpr float k_pi = 3.1415927f;

// Elements of neither type, and a null from a failed lookup, fall through both casts and are left
// alone.
void SetArgument(Element* element, const std::string& argument) {
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element)) button->m_argument = argument;
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(element)) slider->SetArgument(argument);
}

// Rounds to one decimal, so a gain of 0.04 reads "0.0x" although the mute icon, which needs
// exactly 0, stays hidden.
std::string GainText(float gain) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", static_cast<double>(gain));
  return text;
}

void SetButton(Element* button, bool enabled) {
  if (button == nullptr) return;
  button->SetActive(enabled);
  MenuElements::SetColourVariable(button, enabled ? "Accent" : "InactiveLightGray");
}

// The unit vector of (−x, −y); false when it has no direction that is a
// number (a view straight up or down, a pose that is no number).
bool Facing(const glm::vec4& column, glm::vec2& unit) {
  const glm::vec2 v(-column.x, -column.y);
  // The finite test also catches a NaN, which a plain comparison with zero would let through to
  // the division.
  const float length = glm::length(v);
  if (!std::isfinite(length) || length <= 0.0f) return false;
  unit = v / length;
  return std::isfinite(unit.x) && std::isfinite(unit.y);
}

}  // namespace

MultiplayerToolMenuHandler::MultiplayerToolMenuHandler(Tool* owner)
    : ToolMenuHandler(owner), m_self(std::make_shared<MultiplayerToolMenuHandler*>(this)) {}

// Jobs queued by OnMenuEvent hold a weak reference to this pointer; once it is null or gone they
// do nothing.
MultiplayerToolMenuHandler::~MultiplayerToolMenuHandler() {
  *m_self = nullptr;
  m_userItemTemplate.reset();
}

MultiplayerClient* MultiplayerToolMenuHandler::Client() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetMultiplayerClient() : nullptr;
}

// Returns null for a world without global state bytes as well, so callers need a single check
// before they read from it.
StateSync::WorldState* MultiplayerToolMenuHandler::World() const {
  StateSync::WorldState* world = tool != nullptr && tool->core != nullptr ? tool->core->GetWorldState() : nullptr;
  return world != nullptr && world->GetGlobalStateBytes() != nullptr ? world : nullptr;
}

bool MultiplayerToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

// The leader's user id is the high byte of the narration menu state, the low byte being the menu
// type. For user 3 and type 5 the state is 0x0305, and the shift gives 3. A result of 0 is treated
// as no leader.
std::uint8_t MultiplayerToolMenuHandler::Teacher() const {
  const StateSync::WorldState* world = World();
  return world != nullptr ? static_cast<std::uint8_t>(world->GetNarrationMenuState() >> 8) : 0;
}

std::unique_ptr<Element> MultiplayerToolMenuHandler::BuildMenu() {
  // Loaded with the first panel: a catalogue read without the resource
  // archive makes handlers that never build one.
  if (!m_userItemTemplate && !m_templateTried) {
    // Set before the load, so a template that fails to load is not tried again with each new
    // panel; the user list then stays empty.
    m_templateTried = true;
    m_userItemTemplate = GUILoader::GetInstance().LoadDOC(k_itemFile);
  }
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // The refresh calls below find their widgets through m_panel, so the new root has to be watched
  // before them.
  m_panel.Watch(root.get());
  if (!root) return root;
  RefreshUserList();
  RefreshEmotionButtons();
  RefreshMuteButton();
  return root;
}

// Sets only the other hand's flag and keeps this hand's as it was. The right hand owns `first` and
// the left `second`, so the right hand's panel marks `second`; swapping them would make a panel
// refresh itself instead.
void MultiplayerToolMenuHandler::DirtyOtherMenu() {
  MultiplayerClient* client = Client();
  if (client == nullptr) return;
  std::pair<bool, bool> dirty = client->GetAreMenusDirty();
  if (IsRightHand()) {
    dirty.second = true;
  } else {
    dirty.first = true;
  }
  client->SetAreMenusDirty(dirty);
}

void MultiplayerToolMenuHandler::Update(float) {
  MultiplayerClient* client = Client();
  if (client == nullptr) return;
  const std::uint32_t slots = client->GetClientSlots();
  const auto state = static_cast<std::uint8_t>(client->GetState());
  const std::uint8_t teacher = Teacher();
  // A change here rebuilds the list and leaves the dirty flags for a later frame, where the else
  // branch handles them.
  if (slots != lastClientSlots || state != lastClientState || teacher != lastTeacher) {
    lastClientSlots = slots;
    lastClientState = state;
    lastTeacher = teacher;
    RefreshUserList();
  } else {
    std::pair<bool, bool> dirty = client->GetAreMenusDirty();
    bool& own = IsRightHand() ? dirty.first : dirty.second;
    if (own) {
      RefreshUserList();
      RefreshEmotionButtons();
      RefreshMuteButton();
      // A row still without its name keeps both flags for the next frame,
      // until the name arrives; otherwise only this hand's flag goes.
      if (!m_waitingForName) {
        // Read again because RefreshUserList may have marked the other hand's panel; writing back
        // the earlier copy would wipe that mark.
        dirty = client->GetAreMenusDirty();
        (IsRightHand() ? dirty.first : dirty.second) = false;
        client->SetAreMenusDirty(dirty);
      }
    }
  }
  Element* panel = m_panel.Get();
  const StateSync::WorldState* world = World();
  if (panel == nullptr || world == nullptr) return;
  // Set from the world state on every frame, so the boxes also follow changes made by others in
  // the session.
  MenuElements::SetChecked(VF::GUI::FindChild(panel, k_mirrorBox), world->GetIsMirrorModeEnabled());
  MenuElements::SetChecked(VF::GUI::FindChild(panel, k_passthroughBox), world->GetIsPassthroughModeEnabled());
}

// Cuts a UTF-8 name after k_shownNameLength code points, never in the middle of one. The lead byte
// gives the length: "é" is C3 A9, C3 means two bytes, and both count as one point. A stray
// continuation byte counts as a point of its own, and a sequence broken off early ends at the
// first byte that does not continue it.
std::string MultiplayerToolMenuHandler::ShownName(const std::string& name) {
  std::size_t at = 0;
  for (std::size_t points = 0; at < name.size() && points < k_shownNameLength; ++points) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t n = 1;
    while (n < length && at + n < name.size() && (static_cast<unsigned char>(name[at + n]) & 0xC0) == 0x80) ++n;
    at += n;
  }
  return name.substr(0, at);
}

void MultiplayerToolMenuHandler::RemoveRows() {
  Element* list = VF::GUI::FindChild(m_panel.Get(), k_scrollWindow);
  if (list == nullptr) return;
  // Rows are collected first and removed afterwards, since taking children out inside ForEachChild
  // would change the list while it is being walked.
  std::vector<Element*> rows;
  list->ForEachChild([&rows](Element* child) {
    if (child->GetName() == k_rowName) rows.push_back(child);
  });
  for (Element* row : rows) {
    row->Unsubscribe();
    list->RemoveChild(row);
  }
}

// Applies the same conditions as the rows of RefreshUserList, so an action is accepted only for a
// user who could be listed now. With slots 0b1011 and own id 1, slots 0 and 3 pass. The range test
// has to come before the shift, which is undefined for negative or too large counts.
bool MultiplayerToolMenuHandler::IsListedUser(int slot) const {
  const MultiplayerClient* client = Client();
  if (client == nullptr || client->GetState() != MultiplayerClient::Connected) return false;
  if (slot < 0 || slot >= k_slots || slot == client->GetUserId()) return false;
  return (client->GetClientSlots() >> slot & 1u) != 0;
}

// Rebuilds all rows from the client's slots and then sets the leader and disconnect buttons.
// Without a scroll window it only marks the other hand's panel. If the client is not connected or
// the template is missing, the old rows still go and the list stays empty.
void MultiplayerToolMenuHandler::RefreshUserList() {
  Element* panel = m_panel.Get();
  Element* list = VF::GUI::FindChild(panel, k_scrollWindow);
  MultiplayerClient* client = Client();
  if (list == nullptr) {
    DirtyOtherMenu();
    return;
  }
  RemoveRows();
  m_waitingForName = false;
  int rows = 0;
  const StateSync::WorldState* world = World();
  if (client != nullptr && client->GetState() == MultiplayerClient::Connected && m_userItemTemplate) {
    std::vector<std::string> names;
    if (world != nullptr) {
      // A section that does not decode lists every user without a name.
      try {
        world->GetStateBuffer().Get(StateSync::StateBuffer::k_userNamesSection, names);
      } catch (const std::exception&) {
        names.clear();
      }
    }
    // The decoded list may be shorter than the number of slots or empty; padding it makes names[j]
    // valid for every slot, with "" meaning that the name is not known yet.
    names.resize(k_slots);
    const std::uint32_t slots = client->GetClientSlots();
    const std::uint8_t teacher = Teacher();
    const AudioScene* audio = tool->core->GetAudioScene();
    VF::EventManager* events = tool->core->GetEventManager();
    for (int j = 0; j < k_slots; ++j) {
      if ((slots >> j & 1u) == 0 || j == client->GetUserId()) continue;
      const std::string slot = std::to_string(j);
      std::unique_ptr<Element> row = m_userItemTemplate->Clone();
      row->SetName(k_rowName);
      const std::string& name = names[static_cast<std::size_t>(j)];
      MenuElements::SetLabelText(row->FindChild("username"), ShownName(name));
      if (name.empty()) {
        // Keeps both panels refreshing until the name arrives; Update sees m_waitingForName and
        // does not clear its flag.
        client->SetAreMenusDirty({true, true});
        m_waitingForName = true;
      }
      if (Element* swatch = row->FindChild("user_color")) {
        // The colour is packed as red, green, blue from bit 16 down: 0xFF8000 gives (1.0, 0.502,
        // 0.0). Alpha is fixed at 1, and without a world state the swatch is black.
        const std::uint32_t colour = world != nullptr ? world->GetUserColors(j) : 0u;
        swatch->GetProxy().SetColor(glm::vec4(static_cast<float>(colour >> 16 & 0xFFu) / 255.0f,
                                              static_cast<float>(colour >> 8 & 0xFFu) / 255.0f,
                                              static_cast<float>(colour & 0xFFu) / 255.0f, 1.0f));
      }
      // Without an audio scene the row shows 0.0x and the mute icon.
      const float gain = audio != nullptr ? audio->GetUserGain(j) : 0.0f;
      if (auto* slider = dynamic_cast<VF::GUI::Slider*>(row->FindChild("user_volume_slider"))) {
        slider->SetArgument(slot);
        slider->SetValue(gain);
      }
      if (Element* value = row->FindChild("user_volume_value")) {
        MenuElements::SetLabelText(value, GainText(gain));
        // Renamed with the slot so that SetVolume can find this row's label from the panel, e.g.
        // "user_volume_value_3". The lookup by the template's name must come before the renaming.
        value->SetName("user_volume_value_" + slot);
      }
      SetArgument(row->FindChild("multiplayer_teleport_button"), slot);
      if (Element* mute = row->FindChild("mute_icon")) {
        // The suffix also keeps row icons apart from the panel's own "mute_icon", which
        // RefreshMuteButton looks up by its plain name.
        mute->SetName("mute_icon_" + slot);
        MenuElements::SetVisible(mute, gain == 0.0f);
      }
      MenuElements::SetVisible(row->FindChild("leader_icon"), j == teacher);
      // Placed by the count of rows so far, not by slot, so absent users leave no gap: users in
      // slots 0, 4 and 9 sit at 0, 1 and 2 row heights.
      row->SetLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Pt, static_cast<float>(rows) * k_rowHeight);
      ++rows;
      // Has to come before AddChild, which takes the row and leaves the local pointer empty.
      if (events != nullptr) row->Subscribe(events, IsRightHand() ? k_rightChannel : k_leftChannel);
      list->AddChild(std::move(row));
    }
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) scroll->SetScrollLength(static_cast<float>(rows) * k_rowHeight);

  const std::uint8_t teacher = Teacher();
  const int own = client != nullptr ? client->GetUserId() : -1;
  // Leadership can be claimed only while nobody holds it, and the reset button is lit only when
  // the leader's id equals this client's own. Without a client, -1 matches no leader.
  SetButton(VF::GUI::FindChild(panel, "set_teacher_button"), teacher == 0);
  SetButton(VF::GUI::FindChild(panel, "reset_teacher_button"), own == static_cast<int>(teacher));
  SetButton(VF::GUI::FindChild(panel, "disconnect_server_button"),
            client != nullptr && client->GetState() == MultiplayerClient::Connected);
}

// Reads the choice back from the configuration, so it must run after the value is stored. A stored
// number outside the list leaves every face white.
void MultiplayerToolMenuHandler::RefreshEmotionButtons() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  const int chosen = ConfigManager::GetIntVariable("avatarEmotion");
  for (int i = 0; i < k_emotionCount; ++i) {
    MenuElements::SetColourVariable(VF::GUI::FindChild(panel, std::string(k_emotions[i]) + "_face"),
                                    i == chosen ? "AccentSolid" : "White");
  }
}

void MultiplayerToolMenuHandler::RefreshMuteButton() {
  const MultiplayerClient* client = Client();
  Element* panel = m_panel.Get();
  if (panel == nullptr || client == nullptr) return;
  MenuElements::SetColourVariable(VF::GUI::FindChild(panel, "mute_icon"),
                                  client->GetIsMuted() ? "LightRedSolid" : "White");
}

// Reads the slot from the action's argument and logs what it refuses. With mustBeListed false only
// the number's format is checked, so the caller must not use the slot as an index.
bool MultiplayerToolMenuHandler::ListedSlot(const VF::BasicEvents::GUIAction& action, bool mustBeListed,
                                            int& slot) const {
  if (!ParseWholeDecimal(action.argument, slot)) {
    Print(1, "The multiplayer panel's \"%s\" names no user slot (\"%.40s\"): ignored.", action.action.c_str(),
          action.argument.c_str());
    return false;
  }
  if (mustBeListed && !IsListedUser(slot)) {
    Print(1, "The multiplayer panel's \"%s\" names slot %d, which lists no other user of the session: ignored.",
          action.action.c_str(), slot);
    return false;
  }
  return true;
}

void MultiplayerToolMenuHandler::SetVolume(const VF::BasicEvents::GUIAction& action) {
  int slot = 0;
  if (!ListedSlot(action, true, slot)) return;
  const float gain = action.value;
  // Checked before anything is changed, so a NaN, infinite or negative value reaches neither the
  // audio scene nor the labels.
  if (!std::isfinite(gain) || gain < 0.0f) {
    Print(1, "The multiplayer panel's volume for slot %d is no gain (%g): ignored.", slot, static_cast<double>(gain));
    return;
  }
  if (AudioScene* audio = tool->core->GetAudioScene()) audio->SetUserGain(slot, gain);
  Element* panel = m_panel.Get();
  const std::string name = std::to_string(slot);
  // Updates this row in place. Rebuilding the list would remove the very slider that the user may
  // still be dragging.
  MenuElements::SetLabelText(VF::GUI::FindChild(panel, "user_volume_value_" + name), GainText(gain));
  MenuElements::SetVisible(VF::GUI::FindChild(panel, "mute_icon_" + name), gain == 0.0f);
  // Waits for the end of the drag, because marking the other panel makes it rebuild its whole
  // list.
  if (!action.inProgress) DirtyOtherMenu();
}

void MultiplayerToolMenuHandler::TeleportTo(VF::VRWorldTransform& world, const glm::mat4& head) {
  if (!IsFiniteMatrix(head)) return;
  glm::vec2 a;
  glm::vec2 b;
  // If either direction is undefined the rotation is left alone, but the move below still takes
  // place.
  if (Facing(head[2], a) && Facing(world.GetMatrix()[2], b)) {
    // Rounding may put the sine of two unit vectors a little past 1.
    float angle = std::asin(glm::clamp(a.y * b.x - a.x * b.y, -1.0f, 1.0f));
    // The arcsine covers only a quarter turn to either side, so a negative dot product selects the
    // other half. For a = (-0.6, 0.8) and b = (1, 0) the sine is 0.8 and asin gives 0.927; the dot
    // product is -0.6, so the angle becomes 2.214, about 127 degrees.
    if (a.x * b.x + a.y * b.y < 0.0f) angle = k_pi - angle;
    world.SetRotation(angle);
  }
  const glm::vec3 position(head[3]);
  // Shifts the world by the gap between the target head and one's own. From a head at x = 1 to a
  // target at x = 4, a translation of 0 becomes 3.
  const glm::vec3 translation = position - world.GetHeadPositionWorld() + world.GetTranslation();
  if (IsFinitePoint(translation)) world.SetTranslation(translation);
  world.StopAnimation();
}

void MultiplayerToolMenuHandler::Teleport(const VF::BasicEvents::GUIAction& action) {
  MultiplayerClient* client = Client();
  const bool connected = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  int slot = 0;
  // When not connected, any whole number is accepted: the press then only triggers the menu
  // button's action and returns before the slot is used.
  if (!ListedSlot(action, connected, slot)) return;
  if (MenuStateMachine* menus = tool->core->GetMenuStateMachine()) menus->OnMenuButton();
  if (!connected) return;
  const StateSync::WorldState* world = World();
  VF::VRWorldTransform* transform = tool->core->GetVRWorldTransform();
  if (world == nullptr || transform == nullptr) return;
  const glm::mat4 head = world->GetHeadTransform(slot);
  // Another user's pose comes through the shared state and may hold NaN or infinity, which would
  // otherwise end up in this user's own transform.
  if (!IsFiniteMatrix(head)) {
    Print(1, "User %d's head pose is no number: the teleport to that user is skipped.", slot);
    return;
  }
  TeleportTo(*transform, head);
}

// Looks the name up in k_emotions and uses its index as the value stored and sent. An unknown name
// changes nothing.
void MultiplayerToolMenuHandler::ChooseEmotion(const std::string& name) {
  int chosen = -1;
  for (int i = 0; i < k_emotionCount; ++i)
    if (name == k_emotions[i]) chosen = i;
  if (chosen < 0) {
    Print(1, "The multiplayer panel's emotion \"%.40s\" is none of the five: ignored.", name.c_str());
    return;
  }
  // Stores, saves and tells the configuration's listener.
  ConfigManager::SetIntVariable("avatarEmotion", chosen);
  // Depends on the value having been stored just above, since the highlight is read from the
  // configuration.
  RefreshEmotionButtons();
  if (MultiplayerClient* client = Client()) client->UpdateAvatarEmotion(static_cast<std::uint8_t>(chosen));
  DirtyOtherMenu();
}

// Does nothing for an idle client, so a second queued job after a double press has no effect once
// the first has left the client idle. The rows are removed at once instead of waiting for Update
// to notice the new state.
void MultiplayerToolMenuHandler::Disconnect() {
  MultiplayerClient* client = Client();
  if (client == nullptr || client->GetState() == MultiplayerClient::Idle) return;
  client->Disconnect();
  client->Deinit();
  RemoveRows();
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(VF::GUI::FindChild(m_panel.Get(), k_scrollWindow)))
    scroll->SetScrollLength(0.0f);
}

void MultiplayerToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  MultiplayerClient* client = Client();
  if (client == nullptr) return;
  Element* panel = m_panel.Get();
  if (name == "user_volume") {
    SetVolume(action);
  } else if (name == "disconnect_multiplayer") {
    // Disconnect removes rows from the panel, so it runs as a later job and not inside the
    // handling of the event. The weak reference covers a handler that is destroyed before the
    // job's turn.
    const std::weak_ptr<MultiplayerToolMenuHandler*> self = m_self;
    TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([self] {
      const std::shared_ptr<MultiplayerToolMenuHandler*> handler = self.lock();
      if (handler && *handler != nullptr) (*handler)->Disconnect();
    }));
  } else if (name == "teleport_to") {
    Teleport(action);
  } else if (name == "emotion") {
    ChooseEmotion(action.argument);
  } else if (name == "mute") {
    client->SetIsMuted(!client->GetIsMuted());
    RefreshMuteButton();
    DirtyOtherMenu();
  } else if (name == "set_teacher") {
    const MenuStateMachine* menus = tool->core->GetMenuStateMachine();
    const IState* front = menus != nullptr ? menus->GetFrontState() : nullptr;
    const int type = front != nullptr ? front->GetType() : 0;
    // Packs the own user id above the type of the front menu, the layout Teacher() unpacks. The
    // mask keeps a large type out of the id's byte: user 3 with type 300 gives 768 + 44 = 812,
    // still user 3. With no front state the type is 0.
    client->UpdateNarrationMenuState(static_cast<std::uint16_t>((client->GetUserId() << 8) | (type & 255)));
  } else if (name == "reset_teacher") {
    client->UpdateNarrationMenuState(0);
  } else if (name == "enable_mirror_mode") {
    client->UpdateIsMirrorModeEnabled(action.checked);
    client->UpdateConferenceTableID(1);
    client->UpdateChairCount(10);
    // The box goes back to the opposite of the requested value; Update then sets it from the world
    // state, so the tick shows the state in force and not merely the press.
    MenuElements::SetChecked(VF::GUI::FindChild(panel, k_mirrorBox), !action.checked);
  } else if (name == "enable_passthrough_mode") {
    client->UpdateIsPassthroughModeEnabled(action.checked);
    MenuElements::SetChecked(VF::GUI::FindChild(panel, k_passthroughBox), !action.checked);
  }
}
