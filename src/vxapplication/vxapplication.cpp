#include "vxapplication/vxapplication.h"

#include <glm/vec3.hpp>

#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

// Even light from everywhere until a room sets its own: a white sun and a
// sky at half its strength.
void SetGlobalLighting() {
  struct GlobalValue {
    const char* name;
    glm::vec3 value;
  };
  constexpr GlobalValue k_lighting[] = {
      {"u_sunDirection", {1.0f, 1.0f, 1.0f}},
      {"u_sunLuminance", {1.0f, 1.0f, 1.0f}},
      {"u_skyLuminance", {0.5f, 0.5f, 0.5f}},
  };
  VF::MaterialLibrary& library = VF::MaterialLibrary::GetInstance();
  for (const GlobalValue& global : k_lighting) {
    if (VF::Parameter* parameter = library.FindGlobal(global.name)) {
      parameter->SetVec3(library.GetGlobalValues(), global.value);
    }
  }
}

}  // namespace

void vxApplication::Init() {
  SetGlobalLighting();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
}
