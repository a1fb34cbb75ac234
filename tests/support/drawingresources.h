#pragma once
// The build's resource archive (data.vf) mounted once per test program,
// with the shader and texture folders the application's resources set: for
// tests that draw with the engine's own programs and textures.
#include <string>

#include "support/dataarchive.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace TestSupport {

// False, with the folders left as they were, when the archive cannot be
// mounted.
inline bool MountDrawingResources(const std::string& archive) {
  if (!MountResourceArchiveOnce(archive)) return false;
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  return true;
}

}  // namespace TestSupport
