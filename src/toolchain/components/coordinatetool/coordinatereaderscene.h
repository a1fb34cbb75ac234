#pragma once
// The coordinate tool's controller: its tablet screen reads out where the
// pointer tip is, in the room ("World", metres) or in the current project's
// data coordinates ("Object", the project's unit); a touchpad click
// switches between the two, and releasing the trigger puts the project's
// crosshair at the tip. A red point marks the tip.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API CoordinateReaderScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }
  void InitScene(bool rightHand) override;
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // The screen's two texts for the coordinates last read.
  std::string ScreenLine(int line) const;
  const TabletScreen& GetScreen() const { return screen; }

  VF::SceneNode* displayNode = nullptr;
  std::int32_t screenHeight = TabletScreen::k_height;
  std::int32_t screenWidth = TabletScreen::k_width;
  TabletScreen screen;
  glm::vec3 coordinates{0.0f};
  std::string frameName = "World";
  std::string unitText = "m";
  std::string projectUnitText;
  bool placedThisFrame = false;

 private:
  glm::vec3 ReadCoordinates(const ControllerPtr& controller);
  void RenderScreenText();
  // The red point at the tip, unless key frames are being captured.
  void AddTipMarker();
};
