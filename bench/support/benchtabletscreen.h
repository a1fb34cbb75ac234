#pragma once
// The text engine and a bare frame buffer for the benches that pair a tool's
// tablet screen with the same lines drawn straight into a buffer of the
// screen's size: the archive's DejaVu Sans with the named styles, the bare
// buffer's pass as the screen sets up its own, and a buffer's pixels.
// Needs a GL context and the mounted data.vf.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>

#include "toolchain/components/tabletscreen.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace BenchSupport {

// The text engine started with `styles` (name, points); false, with the
// reason in `error`, when it did not start.
inline bool StartScreenText(std::string& error, std::initializer_list<std::pair<const char*, int>> styles) {
  TypefaceEntry entry;
  entry.files[0] = "fonts/DejaVuSans.ttf";
  entry.files[1] = "fonts/DejaVuSans-Bold.ttf";
  TextEngine& text = TextEngine::GetInstance();
  text.Init({entry});
  text.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
  bool started = text.IsInitialised();
  for (const auto& [name, points] : styles) started = started && text.AddFontStyle(name, points, 0, 0) >= 0;
  if (!started) error = "the text engine did not start";
  return started;
}

// Binds `bare` cleared to black for text at the screen's size, as the
// tablet screen prepares its own buffer.
inline void BeginBareScreen(VF::FBO& bare) {
  bare.Bind();
  glViewport(0, 0, TabletScreen::k_width, TabletScreen::k_height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(72, 72);
  text.SetScreenSize({TabletScreen::k_width, TabletScreen::k_height});
}

// The RGBA pixels of a buffer of the screen's size, bottom row first.
inline std::vector<std::uint8_t> ReadScreen(VF::FBO& buffer) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(TabletScreen::k_width) * TabletScreen::k_height * 4);
  buffer.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, TabletScreen::k_width, TabletScreen::k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

}  // namespace BenchSupport
