#pragma once
// The mesh review tool's controller: the colour the hand paints with (0 to
// 7, 7 the eraser) and the action index (0: painting allowed), both read by
// the tool's logic every frame.
#include <array>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolscene.h"

class VOXMIRA_API MeshReviewToolScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;

  // Back to Red.
  void Configure(const pugi::xml_node& node) override;

  // Kept modulo 8.
  int GetColorIndex() const { return m_colorIndex; }
  void SetColorIndex(int index) { m_colorIndex = ((index % 8) + 8) % 8; }
  int GetActionIndex() const { return m_actionIndex; }
  void SetActionIndex(int index) { m_actionIndex = index; }

 private:
  int m_colorIndex = 0;
  int m_actionIndex = 0;
  // Start set; the tool's own drawing clears them.
  std::array<bool, 3> m_startFlags{true, true, true};
};
