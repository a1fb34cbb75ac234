#include "support/glcontext.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "vfframework/glreleasequeue.h"

namespace TestSupport {

namespace {

constexpr int k_windowWidth = 256;
constexpr int k_windowHeight = 256;

std::string g_glfwError;

void OnGlfwError(int code, const char* description) {
  g_glfwError = "GLFW error " + std::to_string(code) + ": " + (description ? description : "");
}

}  // namespace

GlContext* GlContext::Get(std::string* error) {
  static std::string openError;
  static GlContext* context = [] () -> GlContext* {
    glfwSetErrorCallback(OnGlfwError);
    if (std::getenv("DISPLAY") == nullptr) {
      openError = "no X display: run OpenGL tests under xvfb-run -a -s \"-screen 0 1280x1024x24\"";
      return nullptr;
    }
    // A busy virtual X server can refuse a connection for a moment while
    // many test programs start at once: try again for a few seconds.
    bool initialised = false;
    for (int attempt = 0; attempt < 50 && !initialised; ++attempt) {
      initialised = glfwInit() == GLFW_TRUE;
      if (!initialised) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!initialised) {
      openError = "glfwInit failed: " + g_glfwError;
      return nullptr;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    GLFWwindow* window = glfwCreateWindow(k_windowWidth, k_windowHeight, "voxmira-test", nullptr, nullptr);
    if (window == nullptr) {
      openError = "no OpenGL 4.5 compatibility context: " + g_glfwError;
      return nullptr;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    const GLenum glewStatus = glewInit();
    if (glewStatus != GLEW_OK) {
      openError = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(glewStatus));
      return nullptr;
    }
    // GLEW's probing can leave an error behind on some drivers.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto* made = new GlContext();
    made->m_window = window;
    glfwGetFramebufferSize(window, &made->m_width, &made->m_height);
    return made;
  }();
  if (context == nullptr && error != nullptr) *error = openError;
  return context;
}

std::vector<std::uint8_t> GlContext::ReadPixelsRGBA(int x, int y, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void GlTest::SetUp() {
  std::string error;
  m_gl = GlContext::Get(&error);
  if (m_gl == nullptr) {
    // Fixtures deriving from this one go on with GL calls after SetUp
    // returns, through entry points that are still null: end the program
    // here with the reason instead.
    std::fprintf(stderr, "no OpenGL context for the test: %s\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  glfwMakeContextCurrent(m_gl->Window());
  while (glGetError() != GL_NO_ERROR) {
  }
}

void GlTest::TearDown() {
  if (m_gl == nullptr) return;
  // What a test let go of is deleted here, as the application's frame does.
  VF::GLReleaseQueue::Drain();
  GLenum error = glGetError();
  EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "the test left an OpenGL error behind";
  while (error != GL_NO_ERROR) error = glGetError();
}

}  // namespace TestSupport
