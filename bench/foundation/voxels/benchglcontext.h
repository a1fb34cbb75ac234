#pragma once
// A hidden window with an OpenGL 4.5 compatibility context for the benches
// that need one (run them under xvfb-run -a -s "-screen 0 1280x1024x24").
// The same hints as the tests' context, so both measure the same driver path.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

namespace BenchSupport {

// Makes the context current; prints why and returns false when there is none.
inline bool MakeGlContext() {
  static bool made = [] {
    if (std::getenv("DISPLAY") == nullptr) {
      std::fprintf(stderr, "no X display: run under xvfb-run -a -s \"-screen 0 1280x1024x24\"\n");
      return false;
    }
    if (glfwInit() != GLFW_TRUE) {
      std::fprintf(stderr, "glfwInit failed\n");
      return false;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    GLFWwindow* window = glfwCreateWindow(256, 256, "voxmira-bench", nullptr, nullptr);
    if (window == nullptr) {
      std::fprintf(stderr, "no OpenGL 4.5 compatibility context\n");
      return false;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
      std::fprintf(stderr, "glewInit failed\n");
      return false;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
  }();
  return made;
}

}  // namespace BenchSupport
