#pragma once
// The mesh selector's hand and its mover in a started application, with a
// converted project placed in a turned and moved room at scale 2 and two
// flat sheets facing +z of the mesh set, "skull.obj" (tags A and B, as
// stored) about x = 0 and "teeth.obj" (untagged) about x = 3; the helpers
// aim the controller at a point of the set from 1 room unit above it,
// press and release the Trigger and run a frame of the logic and mover.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/project.h"
#include "support/jsontext.h"
#include "support/glprojectframe.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/oraclestore.h"
#include "support/programhome.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "virtualdisplay/virtualdisplay.h"
#include "toolchain/support/placedprojecttest.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace MeshSelectorTests {

using IController = VF::VR::IController;
using namespace PlacedProject;


// The saved configuration goes to a home of this program's own.
inline const bool k_ownHome = TestSupport::UseProgramHome();

inline const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

class MeshSelectorToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("primaryRadialMenuTouchpadMode", true);
    StartWithRightTool("MeshSelectorTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<MeshSelectorToolLogic>();
    mover = m_tool->GetComponent<MeshMover>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(mover, nullptr);
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(radial, nullptr);
    // The display asks which hand a ray belongs to.
    m_core->GetVirtualDisplay()->SetControllers(m_controller, m_left);
    FixRoom();
    ASSERT_NE(OpenVolumes(k_voxelSize, false), nullptr);
    PlaceProject(m_project, m_placement);
    FixRoom();
    meshes = m_project->GetMeshSetPtr().get();
    manager = m_project->GetMeshManager();
    ASSERT_NE(meshes, nullptr);
    ASSERT_NE(manager, nullptr);
    // Two sheets facing +z of the mesh set, one beside the other.
    skull = Sheet("skull.obj", 0.0f);
    teeth = Sheet("teeth.obj", 3.0f);
    ProjectIO::DBAccessor db = manager->GetDBAccessor();
    ASSERT_TRUE(ProjectIO::StoreRecord(db, manager->Key("meshSpecificTags::skull.obj"),
                                       std::vector<std::string>{"A", "B"}));
    Frame();
    FixRoom();
  }

  std::shared_ptr<SurfaceMesh> Sheet(const std::string& name, float x) {
    auto surface = MeshSetTests::Surface(name, {x - 1, -1, 0, x + 1, -1, 0, x + 1, 1, 0, x - 1, 1, 0}, {0, 1, 2, 0, 2, 3});
    surface->m_opacity = 1.0f;
    surface->SetVisible(true);
    meshes->AddMesh(surface);
    return surface;
  }

  // The controller held 1 room unit above mesh-set point s (its +z side),
  // pointing at it.
  void AimAt(const glm::vec3& s) {
    const glm::mat4 set = meshes->GetMeshSetWorldMatrix();
    const glm::vec3 room = glm::vec3(set * glm::vec4(s, 1.0f));
    const glm::vec3 up = glm::normalize(glm::mat3(set) * glm::vec3(0, 0, 1));
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Tracking-space pose whose room pointer looks down `up`.
    const glm::vec3 z = glm::inverse(glm::mat3(world->ToWorld(glm::mat4(1.0f)))) * up;
    const glm::vec3 helper = std::abs(z.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    const glm::vec3 x = glm::normalize(glm::cross(helper, z));
    const glm::vec3 y = glm::cross(z, x);
    glm::mat4 pose(1.0f);
    pose[0] = glm::vec4(x, 0);
    pose[1] = glm::vec4(y, 0);
    pose[2] = glm::vec4(z, 0);
    m_controller->SetOrientation(pose);
    const glm::vec3 tracking = world->InverseTransformPoint(room + 1.0f * up);
    // The pointer leaves 5 cm ahead of the grip along -z.
    m_controller->SetPosition(tracking + 0.05f * z);
  }
  void Press() {
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
  }
  void Release() {
    m_controller->SetButton(IController::Trigger, 0);
    EXPECT_FALSE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
  }
  void Tick(float dt = 0.016f) {
    m_core->GetGeometryRenderer()->Clear(false);
    logic->Update(dt);
    mover->Update(dt);
  }
  std::string Selected() const { return manager->GetSelectedMesh() ? manager->GetSelectedMesh()->GetName() : ""; }

  Placement m_placement;
  std::shared_ptr<TestSupport::TestController> m_left = TestSupport::MakeTestController("left");
  RadialMenuComponent* radial = nullptr;
  MeshSelectorToolLogic* logic = nullptr;
  MeshMover* mover = nullptr;
  MeshSet* meshes = nullptr;
  MeshManager* manager = nullptr;
  std::shared_ptr<SurfaceMesh> skull;
  std::shared_ptr<SurfaceMesh> teeth;
};

}  // namespace MeshSelectorTests
