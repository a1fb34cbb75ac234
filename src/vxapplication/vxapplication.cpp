#include "vxapplication/vxapplication.h"

#include <glm/vec3.hpp>

#include "core/core.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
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

vxApplication::vxApplication() = default;

// The controller leaves the Core's event manager as it is destroyed.
vxApplication::~vxApplication() = default;

void vxApplication::Init() {
  if (m_core != nullptr) {
    VF::Camera* camera = m_core->GetCamera();
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->SetUp({0.0f, 0.0f, 1.0f});

    m_cameraController = std::make_unique<VF::CameraFreeFlightController>(m_core->GetVRWorldTransform());
    m_cameraController->SetCamera(camera);
    m_cameraController->SetSpeed(1.0f);
    VF::EventManager* events = m_core->GetEventManager();
    const std::uint64_t mask = VF::EventManager::k_allChannels;
    events->Subscribe<VF::BasicEvents::OnMouseButtonEvent>(m_cameraController.get(), mask);
    events->Subscribe<VF::BasicEvents::OnMouseMoveEvent>(m_cameraController.get(), mask);
    events->Subscribe<VF::BasicEvents::OnKeyEvent>(m_cameraController.get(), mask);
    events->Subscribe<VF::BasicEvents::OnJoystickMoveEvent>(m_cameraController.get(), mask);

    m_toolchain = std::make_shared<Toolchain>();
  }
  SetGlobalLighting();
  TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
}
