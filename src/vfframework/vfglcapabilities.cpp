/*
 * Answers extension queries from a set of names filled on first use, and turns OpenGL error codes
 * into text. The Has functions are fixed queries through CheckExtension, while CheckGLError reads
 * the live error state and shares nothing with that set.
 */
#include "vfframework/vfglcapabilities.h"

#include <set>
#include <string>

#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

const std::set<std::string>& Extensions() {
  // A function-local static runs its initialiser once, even when threads race to the first call.
  static const std::set<std::string> extensions = [] {
    std::set<std::string> names;
    GLint count = 0;
    // Without a current context the query leaves the count at 0: the set
    // then stays empty for good.
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    Print(0, "Available OpenGL extensions:");
    // glGetStringi comes from the loader; it is null before the loader ran.
    for (GLint i = 0; i < count && glGetStringi != nullptr; ++i) {
      const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
      if (name == nullptr) continue;
      const char* text = reinterpret_cast<const char*>(name);
      // The set keeps its own copy of the text and does not depend on the driver's string.
      names.insert(text);
      Print(0, "\t- %s", text);
    }
    return names;
  }();
  return extensions;
}

}  // namespace

bool CheckExtension(const char* name) {
  // Must come first: find would build a std::string from the pointer, which null does not allow.
  if (name == nullptr) return false;
  const std::set<std::string>& extensions = Extensions();
  return extensions.find(name) != extensions.end();
}

bool HasGeometryShaders() { return CheckExtension("GL_ARB_geometry_shader4"); }

bool HasSPIRV() { return CheckExtension("GL_ARB_gl_spirv") && CheckExtension("GL_ARB_spirv_extensions"); }

bool HasShader4() { return CheckExtension("GL_EXT_gpu_shader4"); }

const char* GLErrorName(std::uint32_t code) {
  switch (code) {
    case 0x0500: return "GL_INVALID_ENUM";
    case 0x0501: return "GL_INVALID_VALUE";
    case 0x0502: return "GL_INVALID_OPERATION";
    case 0x0503: return "GL_STACK_OVERFLOW";
    case 0x0504: return "GL_STACK_UNDERFLOW";
    case 0x0505: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case 0x0507: return "GL_CONTEXT_LOST";
    default: return "Unknown error";
  }
}

bool CheckGLError(bool log) {
  bool any = false;
  // glGetError hands out one recorded error per call, so it is repeated until it reports none.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    if (log) Print(3, "%s", GLErrorName(error));
    any = true;
  }
  return any;
}
