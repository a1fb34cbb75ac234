#pragma once
// The point tracer's controller: the model of every tool scene with a jog
// wheel on the touchpad that scrubs through the time points (a step every
// eighth of a turn, by the playback rate's number of time points when the
// series is long enough, wrapping at both ends; the load follows within
// 100 ms while the series neither plays nor loads), the colour the hand
// traces in (0 to 6, 7 erase mode), and the tablet screen naming the
// target time point and the colour. Frame thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API PointTracerToolScene : public DefaultToolScene {
 public:
  static constexpr int k_eraser = 7;
  // An eighth of a turn, radians.
  static constexpr float k_stepAngle = 0.78539816f;
  static constexpr int k_syncMilliseconds = 100;

  using DefaultToolScene::DefaultToolScene;
  ~PointTracerToolScene() override;

  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  // The jog wheel, the synchronisation with the shown time point, then the
  // screen.
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }
  void InitScene(bool rightHand) override;
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  // The "trackpad" node turned by the wheel's angle.
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  int GetColorIndex() const { return ((m_colorIndex % 8) + 8) % 8; }
  // The trace manager's name of the colour ("Eraser" in erase mode).
  std::string GetColorName() const;
  // The old index, when it was a colour, is kept to come back to; the
  // panel's option follows.
  void SetColorIndex(int index);
  void RestorePreviousColor();
  int GetPreviousColorIndex() const { return m_previousColorIndex; }

  struct Line {
    std::string text;
    int x = 0;
    int y = 0;
    glm::ivec4 colour{0};
  };
  // The screen's two lines, as handed to the text engine in "Regular".
  std::vector<Line> ScreenLines() const;
  void UpdateScreenText();
  const TabletScreen& GetScreen() const { return m_screenTarget; }

  // The wheel's state; tests drive and read it.
  bool touching = false;
  glm::vec2 lastTouchDirection{0.0f};
  float wheelAngle = 0.0f;
  float stepAngle = 0.0f;
  float angularVelocity = 0.0f;
  int targetFrame = 0;
  int syncTimer = 0;
  bool loadPending = false;

 private:
  void SelectMenuOption(int index);

  VF::SceneNode* m_screenNode = nullptr;
  VF::SceneNode* m_arrowNode = nullptr;
  VF::SceneNode* m_trackpadNode = nullptr;
  TabletScreen m_screenTarget;
  int m_screenWidth = TabletScreen::k_width;
  int m_screenHeight = TabletScreen::k_height;
  int m_colorIndex = 0;
  int m_previousColorIndex = 0;
};
