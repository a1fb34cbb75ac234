#pragma once
// A context and the build's data.vf with the shader and texture folders the
// drawing code looks in: what every GL bench of the voxel views needs before
// it builds anything. False, with the reason, when either is not to be had.
#include <string>

#include "benchglcontext.h"
#include "support/dataarchive.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace BenchSupport {

inline bool PrepareGlResources(std::string& error) {
  if (!MakeGlContext()) {
    error = "no OpenGL context";
    return false;
  }
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    error = "cannot mount " VOXMIRA_DATA_VF;
    return false;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  return true;
}

}  // namespace BenchSupport
