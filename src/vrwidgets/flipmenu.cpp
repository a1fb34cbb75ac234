/*
 * Builds the four wrist buttons, places them from the wrist frame each frame and turns their
 * presses into changes of application state. Update decides from the wrist's facing whether the
 * menu shows, sets which objects can be touched and hands each button its frame; Draw relies on
 * the m_visible that Update left, so Update has to run first. The press handlers change the
 * podium, the config or the session and then set the button from the result. Update reads most of
 * that state again, so changes made elsewhere show up too.
 */
#include "vrwidgets/flipmenu.h"

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "interactiveobject/interactiveobject.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "podium/podium.h"
#include "statesync/worldstate.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/trackingaxes.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

struct ButtonRow {
  const char* name;
  const char* model;
  glm::vec3 offset;
  const char* caption;
};

// In the order the buttons are made, placed and drawn.
const ButtonRow k_rows[] = {
    {"GrabMove", "models/FlipMenu/Hand.bdae", {0.0f, 0.0f, -0.1f}, "Grab-To-Move"},
    {"Podium", "models/FlipMenu/Podium.bdae", {0.0f, 0.0f, 0.1f}, "Podium"},
    {"CutSurfaces", "models/FlipMenu/Cut.bdae", {0.1f, 0.0f, 0.0f}, "Cut Surfaces"},
    {"Mute", "models/Microphone/Microphone.bdae", {-0.1f, 0.0f, 0.0f}, "Mute/Unmute"},
};

// A button whose model failed to load, or a model without that part, is passed over.
void ShowPart(FlipMenuButton* button, const char* part, bool shown) {
  if (button == nullptr || button->GetModel() == nullptr) return;
  if (VF::SceneNode* node = button->GetModel()->FindChild(part)) node->SetVisible(shown);
}

}  // namespace

FlipMenu::FlipMenu(Core* core) : m_core(core) {
  ShellTrace::Add("FlipMenu");
  m_buttons.reserve(8);
  m_buttons.max_load_factor(1.0f);
  for (const ButtonRow& row : k_rows) m_buttons.emplace(row.name, new FlipMenuButton(core, row.model));
  const Podium* podium = m_core->GetPodium();
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  // This list and presses below run parallel to k_rows and must keep its order. Index 2, for
  // example, is CutSurfaces: it starts from "cutMesh" and gets PressCutSurfaces.
  const bool checked[] = {m_grabToMove && !MirrorMode(), podium != nullptr && podium->IsVisible(),
                          ConfigManager::GetBoolVariable("cutMesh"), client != nullptr && client->GetIsMuted()};
  void (FlipMenu::*const presses[])() = {&FlipMenu::PressGrabMove, &FlipMenu::PressPodium,
                                         &FlipMenu::PressCutSurfaces, &FlipMenu::PressMute};
  for (std::size_t i = 0; i < std::size(k_rows); ++i) {
    FlipMenuButton* button = m_buttons.at(k_rows[i].name);
    button->SetOffset(k_rows[i].offset);
    button->SetChecked(checked[i]);
    button->SetLabel(k_rows[i].caption);
    button->SetPressCallback([this, press = presses[i]] { (this->*press)(); });
  }
}

FlipMenu::~FlipMenu() {
  // The map holds plain pointers, so the menu deletes the buttons itself.
  for (auto& [name, button] : m_buttons) delete button;
  ShellTrace::Add("~FlipMenu");
}

FlipMenuButton* FlipMenu::GetButton(const std::string& name) const {
  const auto it = m_buttons.find(name);
  return it == m_buttons.end() ? nullptr : it->second;
}

bool FlipMenu::MirrorMode() const {
  const StateSync::WorldState* world = m_core->GetWorldState();
  return world != nullptr && world->GetIsMirrorModeEnabled();
}

bool FlipMenu::Muted() const {
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  return client != nullptr && client->GetIsMuted();
}

// Shows one of the two hand parts, chosen by the button's checked flag rather than by
// m_grabToMove, so it has to follow SetChecked.
void FlipMenu::ShowHand() {
  FlipMenuButton* hand = GetButton("GrabMove");
  const bool closed = hand != nullptr && hand->IsChecked();
  ShowPart(hand, "Open", !closed);
  ShowPart(hand, "Closed", closed);
}

void FlipMenu::Init() {
  ShellTrace::Add("FlipMenu::Init");
  GetButton("GrabMove")->SetChecked(m_grabToMove && !MirrorMode());
  ShowHand();
}

void FlipMenu::PressGrabMove() {
  // In mirror mode the press is dropped and m_grabToMove keeps its value; Init shows the button
  // unchecked in that mode whatever the flag says.
  if (MirrorMode()) return;
  m_grabToMove = !m_grabToMove;
  GetButton("GrabMove")->SetChecked(m_grabToMove);
  ShowHand();
}

void FlipMenu::PressPodium() {
  Podium* podium = m_core->GetPodium();
  if (podium == nullptr) return;
  podium->SetVisible(!podium->IsVisible());
  GetButton("Podium")->SetChecked(podium->IsVisible());
}

void FlipMenu::PressCutSurfaces() {
  // Stores, saves "config.xml" and runs the change callback.
  ConfigManager::SetBoolVariable("cutMesh", !ConfigManager::GetBoolVariable("cutMesh"));
  // Read back after storing, so that the session and the button both follow what the config now
  // holds.
  const bool cut = ConfigManager::GetBoolVariable("cutMesh");
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) client->UpdateCutMeshes(cut);
  GetButton("CutSurfaces")->SetChecked(cut);
}

void FlipMenu::PressMute() {
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  if (client == nullptr) return;
  client->SetIsMuted(!client->GetIsMuted());
  FlipMenuButton* mute = GetButton("Mute");
  mute->SetChecked(client->GetIsMuted());
  // SetChecked has just put the on or off colour in place, so the muted colour must be set after
  // it.
  mute->SetColour(client->GetIsMuted() ? FlipMenuButton::k_mutedColour : FlipMenuButton::k_offColour);
}

void FlipMenu::HideObjects() {
  for (const ButtonRow& row : k_rows) GetButton(row.name)->GetObject()->SetVisible(false);
}

void FlipMenu::SetButtonState(const std::string& name, bool checked) {
  if (FlipMenuButton* button = GetButton(name)) button->SetChecked(checked);
}

void FlipMenu::Update() {
  ShellTrace::Add("FlipMenu::Update");
  // Corrects the colour alone: a SetButtonState on "Mute" would otherwise leave the on colour
  // showing.
  GetButton("Mute")->SetColour(Muted() ? FlipMenuButton::k_mutedColour : FlipMenuButton::k_offColour);
  GetButton("CutSurfaces")->SetChecked(ConfigManager::GetBoolVariable("cutMesh"));
  const Podium* podium = m_core->GetPodium();
  GetButton("Podium")->SetChecked(podium != nullptr && podium->IsVisible());
  // Last frame's answer: a button is touchable only where it was drawn.
  const bool touchable = m_visible && m_enabled;
  for (const ButtonRow& row : k_rows) GetButton(row.name)->GetObject()->SetVisible(touchable);

  const VRSelector* selector = m_core->GetVRSelector();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  // Without a finite frame or a world transform the facing cannot be worked out. The buttons keep
  // their last placement, and Draw skips them because m_visible is false.
  if (!m_enabled || selector == nullptr || !selector->ShouldUseVirtualDisplay() || world == nullptr ||
      !VF::VR::IsFinite(m_transform)) {
    m_visible = false;
    HideObjects();
    return;
  }
  // The translation is dropped so that the wrist frame only turns the button offsets; the position
  // comes back through the anchor.
  glm::mat4 rotation = m_transform;
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  // A quarter turn about z, then a half turn about the new y. With an identity transform the
  // wrist's axes become -y, -x and -z, so its back points along -x.
  glm::mat4 wrist = glm::rotate(rotation, 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f));
  wrist = glm::rotate(wrist, 3.1415927f, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::vec3 back = glm::normalize(glm::vec3(wrist[1]));
  const glm::vec3 view = glm::normalize(glm::vec3(world->GetCombinedMatrix()[2]));
  // Both vectors have unit length, so this is the cosine of the angle between them; 0.8 is about
  // 37 degrees.
  const float facing = glm::dot(view, back);
  m_visible = facing > k_showFacing;
  // A hidden menu is not drawn this frame: nothing of it may be pressed.
  if (!m_visible) HideObjects();
  // Placement goes on while the menu is hidden. The buttons' scale is then zero or negative, but
  // Draw returns before using it.
  const glm::vec3 anchor = glm::vec3(m_transform[3]) + k_lift * back;
  for (const ButtonRow& row : k_rows) {
    FlipMenuButton* button = GetButton(row.name);
    button->SetWristFrame(wrist, anchor);
    button->UpdateTransform(facing);
  }
}

void FlipMenu::Draw(VF::Scene& scene) {
  if (!m_enabled) return;
  ShellTrace::Add("FlipMenu::Draw");
  if (!m_visible) return;
  ShowPart(GetButton("Mute"), "MicSign", Muted());
  for (const ButtonRow& row : k_rows) GetButton(row.name)->Draw(scene);
}
