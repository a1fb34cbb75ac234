#pragma once
// The measuring tool's controller: the model of every tool scene with a
// tablet screen that reads the mode and the lengths of the distance in
// progress (or the angle), and "Load Project" while there is none. The
// tool's logic and menu set the values; every frame renders them anew.
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/tabletscreen.h"

namespace VF {
class SceneNode;
}

class VOXMIRA_API MeasuringToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  ~MeasuringToolScene() override;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  void InitScene(bool rightHand) override;
  // The base's drawing, then the tablet screen on the "display" node.
  void Draw(VF::Scene& renderList, VF::Camera* camera) override;

  void SetLocalLength(float length) { m_localLength = length; }
  void SetTotalLength(float length) { m_totalLength = length; }
  void SetAngle(float degrees) { m_angle = degrees; }
  void SetAngleMode(int mode) { m_angleMode = mode; }
  float GetLocalLength() const { return m_localLength; }
  float GetTotalLength() const { return m_totalLength; }
  float GetAngle() const { return m_angle; }
  int GetAngleMode() const { return m_angleMode; }

  // The screen's lines for the current state, top to bottom, as they are
  // handed to the text engine.
  struct Line {
    std::string text;
    int x = 0;
    int y = 0;
    glm::ivec4 colour{0};
  };
  std::vector<Line> ScreenLines() const;
  const TabletScreen& GetScreen() const { return m_screenTarget; }

 private:
  VF::SceneNode* m_displayNode = nullptr;
  // The screen's buffer and program (made at first use: both need GL).
  TabletScreen m_screenTarget;
  int m_screenHeight = TabletScreen::k_height;
  int m_screenWidth = TabletScreen::k_width;
  float m_localLength = 0.0f;
  float m_totalLength = 0.0f;
  float m_angle = 0.0f;
  int m_angleMode = 0;
};
