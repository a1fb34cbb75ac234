#pragma once
// The small screen on a tool's controller: a picture rendered off screen
// with the text engine and shown on the controller model's "display" node
// through the "TabletScreenShader" program.
//
// The frame buffer and the program are made at their first use rather than
// when the catalogue is read: both need the GL context, and a tool is
// configured (and updated in tests) without one. Without a text engine
// there is no text to draw, so the screen keeps whatever it showed last.
// Frame thread only.
#include <memory>

#include "misc/vfexport.h"

namespace VF {
class Camera;
class FBO;
class SceneNode;
class Shader;
}  // namespace VF

class VOXMIRA_API TabletScreen {
 public:
  static constexpr int k_width = 150;
  static constexpr int k_height = 75;

  TabletScreen();
  ~TabletScreen();
  TabletScreen(const TabletScreen&) = delete;
  TabletScreen& operator=(const TabletScreen&) = delete;

  // Binds the screen's buffer, cleared to black, with the viewport and the
  // text engine set for it (72 dpi, 150 x 75). False, with nothing bound,
  // when there is no text engine or the buffer cannot be made.
  bool BeginText();
  // Draws the queued text, then puts back the frame buffer, viewport,
  // clear colour and blending that were set before BeginText.
  void EndText();
  // The picture on `display` (made visible for this draw only) in the
  // camera's view; nothing without a node, a camera or a picture.
  void Draw(VF::SceneNode* display, VF::Camera* camera);

  // Whether a picture was rendered at least once.
  bool HasPicture() const { return m_rendered; }
  // The buffer (null before the first BeginText); tests read it back.
  VF::FBO* GetBuffer() const { return screenBuffer.get(); }

  std::unique_ptr<VF::FBO> screenBuffer;
  VF::Shader* screenShader = nullptr;

 private:
  bool m_failed = false;
  bool m_rendered = false;
  // The state BeginText found, for EndText.
  int m_savedFramebuffer = 0;
  int m_savedViewport[4] = {0, 0, 0, 0};
  float m_savedClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  bool m_savedBlend = false;
  bool m_savedDepth = false;
  bool m_savedCull = false;
};
