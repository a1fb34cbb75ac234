#pragma once
// The counting tool's controller: the model of every tool scene with a
// tablet screen that names the current colour and how many points of it
// the project holds ("ERASER MODE" while the grip is held). The scene keeps
// the current colour for the tool's logic and menu: 0 Red, 1 Orange,
// 2 Yellow, 3 Green, 4 Cyan, 5 Blue, 6 Violet, 7 the eraser.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API CountingToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

  static constexpr std::int32_t k_eraserIndex = 7;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  // Renders the tablet screen while there is a current project; without
  // one the screen keeps its last picture.
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the tablet screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;
  // The pointer arrow and the trackpad stand at rest on this tool.
  void DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList, const ControllerPtr& controller) override;

  // The current colour, 0 to 7 for every value this tool stores.
  int GetColorIndex() const { return colorIndex % 8; }
  // Makes `index` current and remembers the colour before it; returns that.
  int SetColorIndex(int index);
  // Back to the colour remembered by the last SetColorIndex.
  void RestoreColorIndex() { colorIndex = savedColorIndex; }

  // The two lines of the screen for the current project (one while the
  // eraser is on); what DrawScreenText lays out.
  std::string ScreenLine(int line) const;
  const TabletScreen& GetScreen() const { return screen; }

  std::int32_t screenHeight = TabletScreen::k_height;
  std::int32_t screenWidth = TabletScreen::k_width;
  std::int32_t savedColorIndex = 0;
  VF::SceneNode* arrowNode = nullptr;
  VF::SceneNode* trackpadNode = nullptr;
  VF::SceneNode* displayNode = nullptr;
  TabletScreen screen;
  std::int32_t colorIndex = 0;
  // The model was placed at the controller in this frame's DrawScreen: a
  // controller without a pose shows no screen where it last was.
  bool placedThisFrame = false;

 private:
  void DrawScreenText();
};
