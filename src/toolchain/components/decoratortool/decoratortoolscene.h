#pragma once
// The decorator tool's controller: the model of every tool scene, the
// decoration colour, the thickness wheel on the touchpad (the shared
// touchpad dial, which engages only after the thumb has rested for 0.3 s), and what is drawn around the pointer: the arrow or box
// being placed, a glow point at the tip while idle and a red cross while
// selecting. The model's touchpad turns with the wheel. Frame thread only.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/wheeltoolscene.h"

class VOXMIRA_API DecoratorToolScene : public WheelToolScene {
 public:
  static constexpr int k_thicknessWheel = 1;
  static constexpr int k_thicknessNotches = 50;
  static constexpr int k_startNotch = 25;
  static constexpr float k_thicknessStep = 0.0004f;
  static constexpr int k_eraserIndex = 7;

  explicit DecoratorToolScene(Tool* owner);
  ~DecoratorToolScene() override;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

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

  bool placingArrow = false;
  bool placingBox = false;
  bool showIndicator = false;
  bool showSelection = false;
  float pressScale = 1.0f;
  std::int32_t colorIndex = 0;
  glm::vec4 startPoint{0.0f};
  glm::ivec4 color{0};
  glm::ivec4 alternativeColor{0};

 private:
  void Begin(bool box);
  void DrawAround();
};
