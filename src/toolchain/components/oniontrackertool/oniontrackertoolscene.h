#pragma once
// The onion tracker's controller: the model of every tool scene, a touchpad
// dial of 8 notches that steps the shown time point by the frame skip (a
// notch towards lower numbers forward, the wrap from 0 to 7 forward too;
// edited masks are saved first; a target outside the series does nothing),
// the hand's series colour (0 to 6, 7 the eraser while the Grip is held),
// the tablet screen naming the current series, time point and frame skip,
// and the pointer's marker. Frame thread only.
#include <array>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API OnionTrackerToolScene : public DefaultToolScene {
 public:
  static constexpr int k_notches = 8;
  static constexpr int k_eraser = 7;

  using DefaultToolScene::DefaultToolScene;
  ~OnionTrackerToolScene() override;

  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }
  void InitScene(bool rightHand) override;
  // The base's drawing, the tablet screen, then the pointer's marker.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // +1 forward, -1 backward, 0 for the dial's move from notch a to b.
  static int StepOf(int a, int b);

  int GetColorIndex() const { return m_colorIndex; }
  // Returns the old index; a colour (not the eraser) it replaces is kept to
  // come back to.
  int SetColorIndex(int index);
  int GetPreviousColorIndex() const { return m_previousColorIndex; }
  int GetFrameSkip() const { return m_frameSkip; }
  // Held at 1 and above: a skip of 0 would never move.
  void SetFrameSkip(int skip);

  // The screen's three lines, as the text engine is given them in one
  // text in "Small" at (10, 25).
  std::string ScreenText() const;
  void UpdateScreenText();
  const TabletScreen& GetScreen() const { return m_screenTarget; }
  // The marker at the pointer tip: a red cross for the eraser, otherwise a
  // point (a sphere when recolouring series) in the hand's colour.
  void DrawPointer();

  TouchpadWheel wheel{1};

 private:
  VF::SceneNode* m_screenNode = nullptr;
  TabletScreen m_screenTarget;
  int m_screenWidth = TabletScreen::k_width;
  int m_screenHeight = TabletScreen::k_height;
  int m_previousDetent = 0;
  int m_olderDetent = 0;
  int m_frameSkip = 1;
  int m_colorIndex = 0;
  int m_previousColorIndex = 0;
  // Start set; the tool's own drawing clears them.
  std::array<bool, 2> m_startFlags{true, true};
};
