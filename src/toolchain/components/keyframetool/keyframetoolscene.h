#pragma once
// The key frame tool's controller: the model of every tool scene with a
// tablet screen that shows the play head's time and the number of the key
// frame under it, and a touchpad wheel of 12 notches that scrubs the play
// head 100 ms per notch (towards lower notches is forward). With the
// logic's move-key-frame flag on, the key frame under the play head moves
// with it. Frame thread only.
#include <array>
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API KeyFrameToolScene : public DefaultToolScene {
 public:
  static constexpr int k_notches = 12;
  static constexpr int k_notchMs = 100;

  using DefaultToolScene::DefaultToolScene;

  // The Touchpad sets or clears the wheel's touch; every touch event is
  // consumed.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the tablet screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // " #n " for the n-th key frame (in time order) under the play head,
  // "None" away from every key frame.
  std::string GetFrameLabel() const;
  // The screen's text for the play head as it is now.
  std::string ScreenText() const;
  void RenderScreen();
  const TabletScreen& GetScreen() const { return screen; }

  VF::SceneNode* display = nullptr;
  TabletScreen screen;
  TouchpadWheel wheel{1};
  std::int32_t screenWidth = TabletScreen::k_width;
  std::int32_t screenHeight = TabletScreen::k_height;
  std::int32_t lastNotch = 0;
  std::int32_t previousNotch = 0;

 private:
  // Start set; the tool's own drawing clears them.
  std::array<bool, 2> m_startFlags{true, true};
  // The model was placed at the controller in this frame's DrawScreen: a
  // controller without a pose shows no screen where it last was.
  bool m_placedThisFrame = false;
};
