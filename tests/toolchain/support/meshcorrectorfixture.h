#pragma once
// The mesh corrector's hand in a started application over a converted
// project placed in a turned room, with surfaces stored in the project's
// meshes folder and shown in its mesh set; the helpers press, hold and wait
// as a user's controller and frames would.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "hud/hud.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/promptpanel.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace MeshCorrectorTests {

namespace fs = std::filesystem;
using Mode = MeshCorrectorMode;
using PlacedProject::PlacedProjectTest;

inline constexpr std::uint32_t k_trigger = 4;

// A closed octahedron of six vertices about `centre`.
inline std::shared_ptr<SurfaceMesh> Octahedron(const std::string& name, const glm::vec3& centre, float r) {
  std::vector<float> p;
  for (const glm::vec3& d : {glm::vec3(r, 0, 0), glm::vec3(-r, 0, 0), glm::vec3(0, r, 0), glm::vec3(0, -r, 0),
                             glm::vec3(0, 0, r), glm::vec3(0, 0, -r)}) {
    const glm::vec3 v = centre + d;
    p.insert(p.end(), {v.x, v.y, v.z});
  }
  auto mesh = MeshSetTests::Surface(name, p, {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5});
  mesh->m_opacity = 1.0f;
  return mesh;
}

class MeshCorrectorToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    StartWithRightTool("MeshCorrectorTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<MeshCorrectorToolLogic>();
    ASSERT_NE(logic, nullptr);
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
  }

  bool Open() {
    if (OpenVolumes(glm::vec3(1.0f), false) == nullptr) return false;
    FixRoom();
    meshes = m_project->GetMeshSetPtr().get();
    manager = m_project->GetMeshManager();
    return meshes != nullptr && manager != nullptr;
  }

  // Stores the surface in the project and shows it.
  std::shared_ptr<SurfaceMesh> Stored(std::shared_ptr<SurfaceMesh> mesh) {
    std::string error;
    EXPECT_TRUE(manager->StoreNewMeshesNow({mesh}, error)) << error;
    mesh->SetVisible(true);
    meshes->AddMesh(mesh);
    return mesh;
  }

  bool HasFile(const std::string& name) const { return fs::exists(manager->MeshFilePath(name).string()); }

  // A Trigger release with `mesh` under the laser.
  void ReleaseOn(const std::shared_ptr<SurfaceMesh>& mesh) {
    manager->SetHoveredMesh(mesh, m_tool->rightHand);
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
  }

  // Frames until `done` holds (a hang guard, not a timing check).
  bool FramesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 600; ++i) {
      if (done()) return true;
      Frame();
    }
    return done();
  }

  // The controller held at the world point `world`, unturned.
  void HoldAt(const glm::vec3& world) {
    const VF::VRWorldTransform* transform = m_core->GetVRWorldTransform();
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(transform->InverseTransformPoint(world));
  }

  glm::vec3 WorldCentre(const std::shared_ptr<SurfaceMesh>& mesh) const {
    const auto [low, high] = mesh->GetBoundingBox();
    return glm::vec3(meshes->GetMeshWorldMatrix(mesh) * glm::vec4(0.5f * (low + high), 1.0f));
  }

  std::string PromptTitle() const {
    return TestSupport::PromptPanel::Text(*m_core->GetMenuStateMachine(), "promptTitle");
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& mesh : meshes->GetMeshes()) names.push_back(mesh->GetName());
    return names;
  }

  // Splits `mesh` through its centre and waits for the prompt.
  void SplitThroughCentre(const std::shared_ptr<SurfaceMesh>& mesh) {
    ReleaseOn(mesh);
    ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
    HoldAt(WorldCentre(mesh));
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, k_trigger));
    ASSERT_TRUE(FramesUntil([&] { return logic->GetMode() == Mode::SplitPending && !manager->HasPendingTasks(); }))
        << "mode " << static_cast<int>(logic->GetMode()) << "; " << m_core->GetHUD()->GetMessage();
  }

  // The world matrix of a surface of identity own transform, and how long
  // one unit of its frame is in the world.
  glm::mat4 ProbeWorldMatrix() {
    auto probe = Octahedron("probe.obj", glm::vec3(0.0f), 1.0f);
    meshes->AddMesh(probe);
    const glm::mat4 world = meshes->GetMeshWorldMatrix(probe);
    meshes->RemoveMesh("probe.obj");
    return world;
  }
  float WorldUnit() { return glm::length(glm::vec3(ProbeWorldMatrix()[0])); }

  // The brush's working radius in the world. The application leaves the
  // hand's updates to the test: the scene's first one sets it.
  float BrushRadius() {
    auto* scene = dynamic_cast<MeshCorrectorToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    if (scene == nullptr) return 0.0f;
    scene->Update(1.0f / 60.0f);
    return scene->GetBrushRadius();
  }

  // The controller held at `world`; the hand's update draws the brush at
  // the pointer's tip and asks the edit, the frame's surface pass marks.
  void BrushAt(const glm::vec3& world) {
    HoldAt(world);
    logic->Update(1.0f / 60.0f);
    Frame();
  }

  MeshCorrectorToolLogic* logic = nullptr;
  RadialMenuComponent* radial = nullptr;
  MeshSet* meshes = nullptr;
  MeshManager* manager = nullptr;
};

}  // namespace MeshCorrectorTests
