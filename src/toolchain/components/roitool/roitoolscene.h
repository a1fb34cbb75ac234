#pragma once
// The region-of-interest tool's controller: the model of every tool scene
// with a tablet screen that shows, while the box is locked for mask
// editing, the current mask's colour swatch, name and masked volume. In
// Paint mode a circling finger on the touchpad sets the brush size of the
// tool's logic. Frame thread only.
#include <array>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}
class VoxelProject;

class VOXMIRA_API RoiToolScene : public DefaultToolScene {
 public:
  // The brush wheel: notches, and the turn it starts at (the middle of its
  // last notch, so the first circling step is one notch of brush).
  static constexpr int k_wheelNotches = 16;
  static constexpr float k_wheelStart = 6.0868357f;

  using DefaultToolScene::DefaultToolScene;
  ~RoiToolScene() override;

  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the tablet screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;

  // Marks the screen for a redraw with the mask lines shown (locked) or
  // not; with `propagate` the other hand's ROI screen gets the same call
  // once, without passing it back.
  void RefreshDisplay(bool locked, bool propagate);
  void RenderScreen();

  // One text of the screen as the text engine is given it.
  struct Line {
    std::string text;
    int x = 0;
    int y = 0;
    const char* style = "Regular";
    int flags = 0;
    bool localCodePage = false;
  };
  // The lines for the current state; none unless a project is open, its
  // box is locked and the last refresh found it so.
  std::vector<Line> ScreenLines() const;
  // The swatch-and-name line, composed as text: a name is shown as it is,
  // "%" and all.
  static std::string MaskLine(const std::string& hex, const std::string& name);
  // The mask's colour as "rrggbbaa": its stored one, else the palette
  // entry its id falls on.
  static std::string MaskHex(const std::string& stored, std::uint16_t id);
  // "units" for an empty or unknown ("??") unit.
  static std::string ShownUnit(const std::string& unit);

  const TabletScreen& GetScreen() const { return m_screenTarget; }
  bool NeedsRedraw() const { return m_needsRedraw; }
  bool ShowsMaskInfo() const { return m_showMaskInfo; }
  int GetRefreshCount() const { return m_refreshCount; }

  TouchpadWheel m_brushWheel{1};

 private:
  VoxelProject* CurrentProject() const;
  bool IsLocked() const;

  VF::SceneNode* m_displayNode = nullptr;
  // The screen's buffer and program (made at first use: both need GL).
  TabletScreen m_screenTarget;
  int m_screenHeight = TabletScreen::k_height;
  int m_screenWidth = TabletScreen::k_width;
  bool m_needsRedraw = false;
  bool m_showMaskInfo = false;
  // Start set; the tool's own drawing clears them.
  std::array<bool, 3> m_startFlags{true, true, true};
  // Refreshes received; read by the tests.
  int m_refreshCount = 0;
};
