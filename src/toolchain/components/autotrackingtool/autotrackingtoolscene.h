#pragma once
// The auto-tracking tool's controller: the model of every tool scene, a
// touchpad dial of 8 notches that steps through the time points (turning
// it one notch forward loads the next time point, back the previous; the
// wrap from notch 0 to 7 counts forward), and the small screen on the
// model's "display" node that names the current time point. Pending mask
// edits are saved before a step. Frame thread only.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API AutoTrackingToolScene : public DefaultToolScene {
 public:
  static constexpr int k_notches = 8;
  static constexpr int k_frameStep = 1;

  using DefaultToolScene::DefaultToolScene;

  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the time-point screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // +1 for a forward step from notch a to notch b, -1 for a backward one,
  // 0 for none.
  static int StepOf(int a, int b);
  // The screen's text for the current time point (0-based `frame`).
  static std::string ScreenText(int frame);
  const TabletScreen& GetScreen() const { return screen; }

  VF::SceneNode* displayNode = nullptr;
  TabletScreen screen;
  TouchpadWheel wheel{1};
  std::int32_t screenWidth = TabletScreen::k_width;
  std::int32_t screenHeight = TabletScreen::k_height;
  std::int32_t lastNotch = 0;
  std::int32_t frameStep = k_frameStep;
  // The model was placed at the controller in this frame's DrawScreen.
  bool placedThisFrame = false;

 private:
  void RenderScreenText();
};
