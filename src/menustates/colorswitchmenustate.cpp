/*
 * Lets the user give each channel a colour by dragging the end point of its wire onto a swatch.
 * Init loads the screen and looks up its elements; OnTick then places the end points, notices
 * drops and passes the wire ends to the wire materials. GUI actions close the menu, switch
 * colour-blind mode or read the project again. m_colorIds is the menu's copy of the project's
 * colours, and the two are written together on a change. m_placing guards the code that uses the
 * looked-up elements without a null check. Colour changes made here also update the active
 * world-state key frame.
 */
#include "menustates/colorswitchmenustate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/eventmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"

namespace {

using VF::GUI::Element;

constexpr int k_worldStateTrack = 1;
// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr const char* k_colorBlindVariable = "useColorBlindMode";
constexpr const char* k_colorBlindBox = "colorblind_checkbox";
constexpr const char* k_splineParameter = "u_splineParam";
// "update_shader_settings" places the end points with this many slots for
// one frame; the next tick puts them back on the twenty.
constexpr float k_settingsSlots = 19.0f;

std::string Numbered(const char* prefix, int n, const char* suffix = "") {
  return prefix + std::to_string(n) + suffix;
}

}  // namespace

ColorSwitchMenuState::ColorSwitchMenuState(MenuStateMachine* machine) : IState(machine) {}

// The receiver bases leave their event manager themselves.
ColorSwitchMenuState::~ColorSwitchMenuState() = default;

Element* ColorSwitchMenuState::Find(const std::string& name) const { return VF::GUI::FindChild(m_root.get(), name); }

void ColorSwitchMenuState::Init() {
  VoxelProject* project = GetCurrentProject();
  // Without a project the menu subscribes to nothing and loads no screen.
  if (project == nullptr) return;
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  // A project reports its channel count from its file; the menu has four
  // rows.
  m_channelCount = std::clamp(project->GetChannelCount(), 0, k_channels);
  // Element names count from 1, the arrays from 0. The wires and both blocks must be found before
  // FindChannelElements, which checks them but does not look them up.
  for (int n = 1; n <= k_channels; ++n) m_wires[static_cast<std::size_t>(n - 1)] = Find(Numbered("wire", n));
  m_colorsBlock = Find("ColorsBlock");
  m_channelBlock = Find("ChannelBlock");
  FindChannelElements();
  ReadColorIds(*project);
  MenuElements::SetChecked(Find(k_colorBlindBox), ConfigManager::GetBoolVariable(k_colorBlindVariable));
}

// Shows the rows of the channels in use, hides the rest and decides whether OnTick may place
// anything. It runs again when the selection changes, since another channel count needs other
// elements.
void ColorSwitchMenuState::FindChannelElements() {
  if (m_root == nullptr) {
    m_placing = false;
    return;
  }
  std::string missing;
  const auto need = [&missing](const Element* element, const std::string& name) {
    if (element == nullptr) missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
  };
  for (int n = 1; n <= k_channels; ++n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    const bool shown = n <= m_channelCount;
    m_channelRows[i] = Find(Numbered("Channel#", n));
    m_endPoints[i] = dynamic_cast<VF::GUI::Draggable*>(Find(Numbered("EndPoint", n)));
    MenuElements::SetVisible(m_wires[i], shown);
    MenuElements::SetVisible(m_channelRows[i], shown);
    MenuElements::SetVisible(Find(Numbered("Channel#", n, "Background")), shown);
    MenuElements::SetVisible(m_endPoints[i], shown);
    // Elements of hidden rows may be missing from the screen without stopping the placing.
    if (!shown) continue;
    need(m_wires[i], Numbered("wire", n));
    need(m_channelRows[i], Numbered("Channel#", n));
    // need puts a quote on either side of the text, so the quotes inside it make the message read
    // "EndPoint1" of class "Draggable".
    need(m_endPoints[i], Numbered("EndPoint", n) + "\" of class \"Draggable");
  }
  // The first wire is required even with no channels, because OnTick measures against it.
  need(m_wires[0], "wire1");
  need(m_colorsBlock, "ColorsBlock");
  need(m_channelBlock, "ChannelBlock");
  m_placing = missing.empty();
  if (!m_placing && !m_reportedMissing) {
    m_reportedMissing = true;
    Print(2, "%s lacks %s: the colour switch menu leaves its wires and end points as loaded", k_screenFile,
          missing.c_str());
  }
}

void ColorSwitchMenuState::ReadColorIds(VoxelProject& project) {
  for (int i = 0; i < m_channelCount; ++i) m_colorIds[static_cast<std::size_t>(i)] = project.GetColorIdForChannel(i);
}

void ColorSwitchMenuState::Close() {
  if (m_machine != nullptr) m_machine->PopState();
}

void ColorSwitchMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const std::string& action = event.action;
  if (action == "colorSwitch_exit") {
    // The pop defers the deletion: this handler may still run to its end.
    if (m_machine != nullptr) m_machine->PopState();
    return;
  }
  VoxelProject* project = GetCurrentProject();
  if (project == nullptr) return;
  if (action == "color_blind") {
    ToggleColorBlindMode(*project);
  } else if (action == "wrist_selection_action") {
    // The count, the colours and the elements are renewed in this order: ReadColorIds reads as
    // many colours as the count says, and FindChannelElements shows as many rows.
    m_channelCount = std::clamp(project->GetChannelCount(), 0, k_channels);
    ReadColorIds(*project);
    FindChannelElements();
  } else if (action == "update_shader_settings") {
    // The colours may have been changed in the project outside this menu, so the end points are
    // placed from fresh ids.
    ReadColorIds(*project);
    if (!m_placing) return;
    const float slot = 2.0f * m_colorsBlock->m_halfSize.y / k_settingsSlots;
    for (int i = 0; i < m_channelCount; ++i) {
      VF::GUI::Draggable& endPoint = *m_endPoints[static_cast<std::size_t>(i)];
      endPoint.SetPosition(RestPosition(endPoint, slot, m_colorIds[static_cast<std::size_t>(i)]));
    }
  }
}

// Replaces the channel colours by a fixed set for the new mode; the colours in use before the
// switch are not remembered.
void ColorSwitchMenuState::ToggleColorBlindMode(VoxelProject& project) {
  const bool wasOn = ConfigManager::GetBoolVariable(k_colorBlindVariable);
  // Stores, saves and tells the change listener.
  ConfigManager::SetBoolVariable(k_colorBlindVariable, !wasOn);
  std::array<Colors, k_channels> ids = m_colorIds;
  int written = k_channels;
  if (project.GetChannelCount() >= 2) {
    // The project keeps four ids, whatever its channel count.
    ids = wasOn ? std::array<Colors, k_channels>{VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue,
                                                 VoxelProject::Violet}
                : std::array<Colors, k_channels>{VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue,
                                                 VoxelProject::Blue};
  } else if (wasOn) {
    // With fewer than two channels, switching the mode off changes no colour, so a channel made
    // white stays white.
    written = 0;
  } else {
    // A single channel needs no telling apart from others, so it becomes white.
    ids[0] = VoxelProject::White;
    written = 1;
  }
  // The menu's copy and the project change together; otherwise the next tick would place the end
  // points by the old colours.
  for (int channel = 0; channel < written; ++channel) {
    m_colorIds[static_cast<std::size_t>(channel)] = ids[static_cast<std::size_t>(channel)];
    project.SetColorIdForChannel(channel, ids[static_cast<std::size_t>(channel)]);
  }
  UpdateWorldStateKeyFrame(*this);
}

// Swatches lie two slots apart, the first centred half a slot below the top. With top 10 and slot
// 1, y = 7.5 gives (10 - 0.5 - 7.5) / 2 = 1, and y = 8.5 gives 0.5, which rounds to 1. Heights
// beyond either end are clamped to the first or last colour.
VoxelProject::Colors ColorSwitchMenuState::DropColor(float top, float slot, float y) {
  // std::round takes halves away from zero: half-way between two swatches
  // is the lower one's.
  const float rounded = std::round((top - slot / 2.0f - y) / slot / 2.0f);
  return static_cast<Colors>(static_cast<int>(std::clamp(rounded, 0.0f, 9.0f)));
}

// The inverse of DropColor for the height: with top 10 and slot 1, id 3 rests at 10 - 0.5 - 6 =
// 3.5, which DropColor turns back into 3. Across, the end point's right edge touches the left edge
// of the colours.
glm::vec2 ColorSwitchMenuState::RestPosition(const VF::GUI::Draggable& endPoint, float slot, Colors id) const {
  const Element& colors = *m_colorsBlock;
  const float top = m_channelBlock->m_centre.y + colors.m_halfSize.y;
  return {colors.m_centre.x - colors.m_halfSize.x - endPoint.m_halfSize.x,
          top - slot / 2.0f - 2.0f * slot * static_cast<float>(id)};
}

void ColorSwitchMenuState::DropEndPoint(int j, float y) {
  const Element& colors = *m_colorsBlock;
  const float slot = 2.0f * colors.m_halfSize.y / k_slots;
  const Colors id = DropColor(m_channelBlock->m_centre.y + colors.m_halfSize.y, slot, y);
  m_colorIds[static_cast<std::size_t>(j)] = id;
  if (VoxelProject* project = GetCurrentProject()) project->SetColorIdForChannel(j, id);
  // Cleared so that the next tick does not take the resting end point for another drop.
  m_endPointHeld[static_cast<std::size_t>(j)] = false;
  // A colour picked by hand no longer belongs to the colour-blind set, so the mode and its box are
  // switched off.
  ConfigManager::SetBoolVariable(k_colorBlindVariable, false);
  MenuElements::SetChecked(Find(k_colorBlindBox), false);
  UpdateWorldStateKeyFrame(*this);
}

// Works in three passes: row heights, then drags and drops, then the wire ends. The last pass
// reads positions that the second may just have changed.
void ColorSwitchMenuState::OnTick(float /*dt*/) {
  if (!m_placing) return;
  // The spline coordinates of all the wires are measured against the rectangle of the first one.
  const Element& wire = *m_wires[0];
  const glm::vec2 wireCentre = wire.m_centre;
  const glm::vec2 wireHalf = wire.m_halfSize;
  const Element& colors = *m_colorsBlock;
  const Element& block = *m_channelBlock;
  // Before the screen's first layout there is nothing to place against.
  if (!(wireHalf.x > 0.0f && wireHalf.y > 0.0f && colors.m_halfSize.y > 0.0f)) return;
  const float wireBottom = wireCentre.y - wireHalf.y;

  for (int i = 0; i < m_channelCount; ++i) {
    const float rowY = m_channelRows[static_cast<std::size_t>(i)]->m_centre.y;
    // Runs from 0 at the wire's top to 1 at its bottom. With the bottom at 0 and a half height of
    // 5, a row at 7.5 gives 1 - 7.5 / 10 = 0.25.
    m_channelRowV[static_cast<std::size_t>(i)] = 1.0f - (rowY - wireBottom) / (2.0f * wireHalf.y);
  }

  const float slot = 2.0f * colors.m_halfSize.y / k_slots;
  const float colorsLeft = colors.m_centre.x - colors.m_halfSize.x;
  const float colorsTop = colors.m_centre.y + colors.m_halfSize.y;
  const float colorsBottom = colors.m_centre.y - colors.m_halfSize.y;
  const float blockRight = block.m_centre.x + block.m_halfSize.x;
  for (int j = 0; j < m_channelCount; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    VF::GUI::Draggable& endPoint = *m_endPoints[k];
    const glm::vec2 p = endPoint.GetPosition();
    // A position that is not finite (a broken pointer) is outside every
    // zone: the drag ends and the end point goes back to its colour.
    const bool inZone = std::isfinite(p.x) && std::isfinite(p.y) && !(p.x - k_dropMargin > colorsLeft) &&
                        !(p.x < blockRight + k_dropMargin) && !(p.y - k_dropMargin > colorsTop) &&
                        !(p.y + k_dropMargin < colorsBottom);
    // A quick drag (or a slow frame) can take and let go of the end point
    // between two ticks: its drop counts as one seen held.
    const bool dropped = endPoint.TakeDrop();
    // Clearing the held flag here cancels the drag: the colour stays and the end point returns to
    // its rest position below.
    if (!inZone) {
      endPoint.StopDragging();
      m_endPointHeld[k] = false;
    }
    // While held, the end point keeps the position the drag gives it; its wire still follows in
    // the last pass.
    if (endPoint.IsDragging()) {
      m_endPointHeld[k] = true;
      continue;
    }
    // Held at an earlier tick and not dragged now means it was let go inside the zone.
    if (m_endPointHeld[k] || (dropped && inZone)) DropEndPoint(j, p.y);
    // Repeated each tick for an end point at rest, so it follows layout changes and new colours.
    endPoint.SetPosition(RestPosition(endPoint, slot, m_colorIds[k]));
  }

  for (int j = 0; j < m_channelCount; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    const glm::vec2 p = m_endPoints[k]->GetPosition();
    // The same scale as the row heights, with x from 0 at the wire's left edge to 1 at its right.
    // With the wire centred on 0 and a half width of 4, x = -2 gives 2 / 8 = 0.25.
    m_endPointUV[k] = glm::vec2((p.x - (wireCentre.x - wireHalf.x)) / (2.0f * wireHalf.x),
                                1.0f - (p.y - wireBottom) / (2.0f * wireHalf.y));
    // Elements without a material instance, or whose material lacks the
    // parameter, are left alone.
    if (const auto& instance = m_wires[k]->GetProxy().GetMaterial())
      instance->SetVec3Parameter(k_splineParameter, glm::vec3(m_channelRowV[k], m_endPointUV[k].y, m_endPointUV[k].x));
  }
}

// Takes the changed scene into the current key frame, so that playing the track does not bring the
// old colours back. It does nothing while key frames are inactive or the time is the pair (-1,
// -1). Passing false makes a world-state track use the camera of the key frame at or before that
// time instead of the user's present one.
void UpdateWorldStateKeyFrame(IState& state) {
  const Core* core = state.GetCore();
  KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  if (keyFrames == nullptr) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
  if (!keyFrames->GetAreKeyFramesActive() || time == std::pair<int, int>(-1, -1)) return;
  if (const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(k_worldStateTrack))
    track->AddKeyFrame(time.first, time.second, false);
}
