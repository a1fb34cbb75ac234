#pragma once
// A real OpenGL context for tests: a hidden GLFW window with a 4.5
// compatibility-profile context (Mesa's llvmpipe under Xvfb in CI), made
// current on the calling thread, with the GLEW loader initialised.
//
// Tests that need GL derive from GlTest: the first test of the program opens
// the window, later tests share it, and the window lasts until the program
// ends. A missing display or a context below 4.5 fails the test loudly
// rather than skipping it: CI runs these tests under xvfb-run.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct GLFWwindow;

namespace TestSupport {

class GlContext {
 public:
  // Opens the window and context once per process; returns null and fills
  // `error` when that is impossible (no display, no 4.5 context, loader).
  static GlContext* Get(std::string* error);

  GLFWwindow* Window() const { return m_window; }
  // Width and height of the default framebuffer.
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // RGBA8 pixels of the currently bound read framebuffer, bottom row first
  // (OpenGL's order).
  static std::vector<std::uint8_t> ReadPixelsRGBA(int x, int y, int width, int height);

 private:
  GlContext() = default;
  GLFWwindow* m_window = nullptr;
  int m_width = 0;
  int m_height = 0;
};

class GlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Errors left by a test must not be blamed on the next one.
  void TearDown() override;
  GlContext* m_gl = nullptr;
};

}  // namespace TestSupport
