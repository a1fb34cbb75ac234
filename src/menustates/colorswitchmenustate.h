#pragma once
// The colour switch menu: one row per channel of the open volume on the
// left, the ten channel colours as a column of swatches on the right, and
// between them one wire per channel, a curve from the channel's row to a
// draggable end point resting on the swatch of the channel's colour. The
// user drags an end point onto another swatch and lets go; the channel
// takes that colour. A check box switches the fixed colour-blind set of
// channel colours on and off.
//
// Geometry comes from the laid-out screen of the previous frame (menu
// plane, y up). The colours block of height H holds colour id k centred at
// T - s/2 - 2*s*k, with s = H/20 and T the channel block's vertical centre
// plus H/2: the template gives both blocks one vertical centre, so that T
// is the colours block's top. The wires' shader draws each curve from the
// vec3 "u_splineParam": the row's height at the wire quad's left edge, then
// the end point's height and horizontal position, all in the quad's texture
// coordinates (u from the left edge, v from the top edge).
//
// The menu touches its elements only when Init found a project and every
// element it places; a template that lacks one is reported once and the
// screen stays as loaded.
#include <array>
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/vfexport.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/basicevents.h"

namespace VF::GUI {
class Draggable;
class Element;
}  // namespace VF::GUI

class VOXMIRA_API ColorSwitchMenuState final : public IState, public MenuStateMachine::EventReceiver {
 public:
  static constexpr const char* k_name = "ColorSwitchMenuState";
  static constexpr const char* k_screenFile = "ColorSwitchMenu.xml";
  static constexpr int k_channels = 4;
  // Slots of the colours block: a swatch and a gap for each of the ten
  // colours.
  static constexpr float k_slots = 20.0f;
  // How far (menu-plane units) a held end point may leave the gap between
  // the blocks, and the colours block's height, before its drag is dropped.
  static constexpr float k_dropMargin = 0.1f;

  explicit ColorSwitchMenuState(MenuStateMachine* machine);
  ~ColorSwitchMenuState() override;

  void Init() override;
  // Lays the wires out and serves the end points' drags and drops.
  void OnTick(float dt) override;
  void Close() override;
  bool HasMenuScreen() const override { return true; }
  std::uint8_t GetType() const override { return ColorSwitch; }

  using IState::GetEventManager;
  using MenuStateMachine::EventReceiver::OnEvent;
  void OnEvent(VF::BasicEvents::GUIAction& event) override;

  // The colour id a drop at height `y` picks: the nearest swatch's, halves
  // going to the next swatch down, clamped to the ten ids. `top` is T and
  // `slot` is s. `y` must be finite.
  static VoxelProject::Colors DropColor(float top, float slot, float y);

  // What tests read.
  const std::array<VoxelProject::Colors, k_channels>& GetColorIds() const { return m_colorIds; }
  int GetChannelCount() const { return m_channelCount; }
  const std::array<float, k_channels>& GetChannelRowV() const { return m_channelRowV; }
  const std::array<glm::vec2, k_channels>& GetEndPointUV() const { return m_endPointUV; }
  bool IsEndPointHeld(int channel) const {
    return channel >= 0 && channel < k_channels && m_endPointHeld[static_cast<std::size_t>(channel)];
  }
  // Init found a project and every element the menu places.
  bool IsPlacing() const { return m_placing; }

 private:
  using Colors = VoxelProject::Colors;

  VF::GUI::Element* Find(const std::string& name) const;
  // Finds the rows and end points again and shows the elements of the
  // channels in use; reports what the screen lacks (once per screen).
  void FindChannelElements();
  void ReadColorIds(VoxelProject& project);
  // Centre of the swatch of `id` for the slot height `slot`: where the
  // end point's right edge touches the colours block.
  glm::vec2 RestPosition(const VF::GUI::Draggable& endPoint, float slot, Colors id) const;
  void ToggleColorBlindMode(VoxelProject& project);
  // The drop of channel j's end point at its position.
  void DropEndPoint(int j, float y);

  std::array<VF::GUI::Element*, k_channels> m_wires{};
  std::array<VF::GUI::Element*, k_channels> m_channelRows{};
  std::array<VF::GUI::Draggable*, k_channels> m_endPoints{};
  VF::GUI::Element* m_colorsBlock = nullptr;
  VF::GUI::Element* m_channelBlock = nullptr;
  std::array<float, k_channels> m_channelRowV{};
  std::array<Colors, k_channels> m_colorIds{VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue,
                                            VoxelProject::Violet};
  int m_channelCount = 0;
  std::array<bool, k_channels> m_endPointHeld{};
  std::array<glm::vec2, k_channels> m_endPointUV{};
  bool m_placing = false;
  bool m_reportedMissing = false;
};

// Keeps a change of the volume's look in the key frame the user is editing:
// the world-state track records at its key-frame time while key frames are
// active and that time is set; otherwise nothing happens.
VOXMIRA_API void UpdateWorldStateKeyFrame(IState& state);
