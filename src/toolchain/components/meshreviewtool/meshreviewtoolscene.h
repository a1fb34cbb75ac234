#pragma once
// The mesh review tool's controller: the model of every tool scene with a
// tablet screen that reads the action and the marker colour (or the
// eraser), and the colour the hand paints with (0 to 7, 7 the eraser),
// which the logic reads every frame. Dial 0 of the wheel would choose the
// action; nothing turns it, so the action stays "Count", the only one the
// logic carries out. Without a project the screen keeps its last picture.
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/components/touchpadwheel.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API MeshReviewToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  ~MeshReviewToolScene() override;

  // Back to Red; the wheel's two dials set up.
  void Configure(const pugi::xml_node& node) override;
  // The screen rendered anew while a project is loaded.
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the tablet screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;

  // Modulo 8, the remainder taking the sign of the index.
  int GetColorIndex() const { return m_colorIndex % 8; }
  void SetColorIndex(int index) { m_colorIndex = index; }
  // The detent of dial 0 (0 to 3).
  int GetActionIndex() const { return wheel.notch[0]; }
  // "Count", "Delete", "Move", "Change"; "" for any other index.
  static const char* GetActionName(int index);

  struct Line {
    std::string text;
    int x = 0;
    int y = 0;
    glm::ivec4 colour{0};
  };
  // The screen's two lines for the current state, as handed to the text
  // engine in the "Small" style.
  std::vector<Line> ScreenLines() const;
  const TabletScreen& GetScreen() const { return m_screenTarget; }

  TouchpadWheel wheel{2};

 private:
  int m_screenHeight = TabletScreen::k_height;
  int m_screenWidth = TabletScreen::k_width;
  VF::SceneNode* m_arrowNode = nullptr;
  VF::SceneNode* m_trackpadNode = nullptr;
  VF::SceneNode* m_displayNode = nullptr;
  // The screen's buffer and program (made at first use: both need GL).
  TabletScreen m_screenTarget;
  int m_colorIndex = 0;
};
