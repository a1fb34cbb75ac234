#pragma once
// Shared by the shader and material tests: the build's data.vf mounted once
// with the shader folder the application uses, and a small render target to
// draw into and read back.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/glframebuffer.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vfshader/shadermanager.h"

namespace ShaderTestSupport {

inline void MountDataVf() {
  const bool mounted = TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF);
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  ASSERT_TRUE(mounted) << "cannot mount " << VOXMIRA_DATA_VF;
}

// A GL test with the build's data.vf mounted and the shader folder set.
class DataVfGlTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    if (HasFatalFailure()) return;
    MountDataVf();
  }
};

#ifdef VOXMIRA_RESOURCES_DIR
// The text of a resource file as it lies in the source tree, an oracle
// independent of the archive.
inline std::string SourceResource(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(VOXMIRA_RESOURCES_DIR) / name;
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, count);
    std::fclose(file);
  }
  return text;
}
#endif

// An 8x8 RGBA8 framebuffer, bound for drawing and reading while it lives.
class RenderTarget {
 public:
  bool Complete() const { return m_target.Complete(); }

  // Clears, draws the probe triangle with the current program and returns
  // the centre pixel.
  std::vector<std::uint8_t> DrawAndRead() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<std::uint8_t> pixel(4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(k_size / 2, k_size / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
  }

  static constexpr int k_size = 8;

 private:
  TestSupport::GlFramebuffer m_target{k_size, k_size};
};

// Drops the errors that failed programs leave behind on purpose (a failed
// stage is attached as 0, which OpenGL refuses).
inline void DrainGlErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace ShaderTestSupport
