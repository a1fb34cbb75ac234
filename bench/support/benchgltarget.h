#pragma once
// What the benches that draw with the engine's own programs set up alike:
// the hidden context, the build's resource archive mounted with the shader
// folder set, and an offscreen colour target bound with its viewport, so the
// frames neither reach nor wait on the window.
#include <cstdio>
#include <string>

#include <GL/glew.h>

#include "foundation/voxels/benchglcontext.h"
#include "support/dataarchive.h"
#include "support/glframebuffer.h"
#include "vfframework/vfshader/shadermanager.h"

namespace BenchSupport {

// The bound framebuffer, width x height of RGBA8; 0 after printing why when
// there is no context, no archive or no complete target.
inline GLuint MakeArchiveGlTarget(const std::string& archive, int width, int height) {
  if (!MakeGlContext()) return 0;
  if (!TestSupport::MountResourceArchiveOnce(archive)) {
    std::fprintf(stderr, "cannot mount %s\n", archive.c_str());
    return 0;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  // Kept for the whole run: the benches draw into it until the process ends.
  auto* target = new TestSupport::GlFramebuffer(width, height);
  if (!target->Complete()) {
    std::fprintf(stderr, "the %dx%d colour target is incomplete\n", width, height);
    return 0;
  }
  return target->Name();
}

}  // namespace BenchSupport
