#pragma once
// The decorator tool's controller: the model of every tool scene, the
// decoration colour, the thickness wheel on the touchpad (it engages only
// after the thumb has rested for 0.3 s, which leaves short touches to the
// radial menu), and what is drawn around the pointer: the arrow or box
// being placed, a glow point at the tip while idle and a red cross while
// selecting. The model's touchpad turns with the wheel. Frame thread only.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API DecoratorToolScene : public DefaultToolScene {
 public:
  static constexpr int k_thicknessWheel = 1;
  static constexpr int k_thicknessNotches = 50;
  static constexpr int k_startNotch = 25;
  static constexpr float k_thicknessStep = 0.0004f;
  // How long the thumb rests before the wheel takes the touch, seconds.
  static constexpr float k_engageDelay = 0.3f;
  static constexpr int k_eraserIndex = 7;

  explicit DecoratorToolScene(Tool* owner);
  ~DecoratorToolScene() override;

  // The touchpad arms (touch) or disarms (untouch) the wheel; neither is
  // consumed.
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // Turns the model's touchpad and pointer arrow with the wheel, then draws
  // the model as every scene does.
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // The decoration being placed starts at the pointer tip now.
  void BeginArrow();
  void BeginBox();
  // Stops drawing the decoration being placed.
  void Reset();
  void SetPressScale(float scale) { pressScale = scale; }
  // 0 to 6 set the colour; the eraser position (7) of the colour menu
  // changes nothing.
  void SetColor(int index);
  int GetColorIndex() const { return colorIndex; }
  const glm::ivec4& GetColor() const { return color; }
  // The edge or shaft radius in room units at the scale of the press.
  float GetThickness() const;
  void SetShowIndicator(bool show) { showIndicator = show; }
  void SetShowSelection(bool show) { showSelection = show; }

  TouchpadWheel wheel{2};
  float touchTime = 0.0f;
  std::shared_ptr<VF::VR::IController> touchController;
  bool wheelEngaged = false;
  bool placingArrow = false;
  bool placingBox = false;
  bool showIndicator = false;
  bool showSelection = false;
  float pressScale = 1.0f;
  std::int32_t colorIndex = 0;
  glm::vec4 startPoint{0.0f};
  glm::ivec4 color{0};
  glm::ivec4 alternativeColor{0};
  VF::SceneNode* arrowNode = nullptr;
  VF::SceneNode* trackpadNode = nullptr;

 private:
  void Begin(bool box);
  void DrawAround();
  void EngageWheel(float seconds);
};
