/*
 * Drives two transformation tools directly, one per hand, without going through the toolchain's
 * event dispatch. SetUp starts the application and fetches both tools; a test then calls
 * OpenPlaced for the volumes, puts the controllers at room points with TipAt or Hold, and calls
 * Press, Update and Release. The controllers carry the state between these steps: positions are
 * stored in tracking space and buttons are set before a handler runs. Angle, RotationOf and
 * ExpectClose compare the resulting matrices.
 */
#pragma once
// Both hands holding the transformation tool in a started application over
// converted 64³ projects (voxel size (0.5, 0.5, 2), shown isotropic) placed
// turned and scaled in a turned and moved room; presses, releases and the
// hands' updates as the toolchain runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testcontrollers.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace TransformationRig {

using IController = VF::VR::IController;
using PlacedProject::Columns;
using PlacedProject::k_worldAngle;
using PlacedProject::k_worldShift;
using PlacedProject::PlacedProjectTest;
using PlacedProject::Vec;

inline const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
inline constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();

// The axis need not have unit length: the default measures about 0.99 and the attached project's
// about 0.75. The angle is in radians.
struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.01f;
};
// The attached project stands well apart, turned otherwise.
inline const Placement k_attachedPlacement{{-1.3f, 1.2f, 0.9f}, {-0.6f, 0.2f, 0.4f}, 1.9f, 0.013f};

inline const glm::mat4 k_poseA = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

// The trace of a rotation is 1 + 2 cos(angle), so a quarter turn has trace 1, c = 0 and angle
// pi/2. The result lies in 0 to pi and does not tell the direction of the turn. Rounding can push
// c just past 1, where acos would give NaN, hence the clamp.
inline float Angle(const glm::mat3& rotation) {
  const float c = (rotation[0][0] + rotation[1][1] + rotation[2][2] - 1.0f) / 2.0f;
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
}

// The rotation of a placement with its uniform scale taken out.
inline glm::mat3 RotationOf(const glm::mat4& m) { return glm::mat3(m) / glm::length(glm::vec3(m[0])); }

class TransformationToolTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    // Names a base further up on purpose, so that the settings below can be written before
    // StartApplication runs.
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", true);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("showBoundingBox", true);
    m_settings.SetBool("primaryTeleport", true);
    m_settings.SetBool("secondaryTeleport", true);
    StartApplication();
    if (HasFatalFailure()) return;
    UseOwnControllers();
    m_controller->SetRightHand(true);
    m_leftHand->SetRightHand(false);
    Toolchain* chain = m_app.GetToolchain().get();
    // The controllers must be set before the tools: a hand without one holds nothing, and
    // GetActiveTool below would return null.
    chain->SetControllers({m_leftHand, m_controller}, m_leftHand, m_controller);
    chain->SetRightTool("transformTool");
    chain->SetLeftTool("transformTool");
    right = chain->GetActiveTool(m_controller)->GetComponent<TransformationTool>();
    left = chain->GetActiveTool(m_leftHand)->GetComponent<TransformationTool>();
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, left);
    right->tool->SetController(m_controller);
    left->tool->SetController(m_leftHand);
    // Parks the hands ten units apart, well clear of both placements.
    Hold(m_controller, glm::vec3(5.0f, 0.0f, 0.0f));
    Hold(m_leftHand, glm::vec3(-5.0f, 0.0f, 0.0f));
  }

  void TearDown() override {
    // TearDown also runs after a SetUp that stopped early, when there may be no Core yet.
    if (m_core != nullptr) m_core->GetVRSelector()->SetState(0);
    ApplicationGlTest::TearDown();
  }

  // The assertions here only leave this method, so a caller has to check HasFatalFailure before
  // using the projects.
  void OpenPlaced(bool withAttached, const ConvertedVolume::Sample& sample = ConvertedVolume::Ramp()) {
    ASSERT_NE(OpenVolumes(k_voxelSize, withAttached, sample), nullptr);
    for (int frame = 0; frame < 3; ++frame) Frame();
    PlaceProject(m_project, Placement{});
    if (withAttached) {
      m_attached = m_core->GetAttachedProject();
      ASSERT_NE(m_attached, nullptr);
      PlaceProject(m_attached, k_attachedPlacement);
    }
    FixRoom();
  }

  // The controller's pointer tip put at room point `tip` with `orientation`
  // in tracking space.
  void TipAt(const std::shared_ptr<TestSupport::TestController>& c, const glm::vec3& tip,
             const glm::mat4& orientation = glm::mat4(1.0f)) {
    // Converted with the room's transform as it is now; if the room moves later, the controller
    // has to be placed again.
    const glm::vec3 tracking = m_core->GetVRWorldTransform()->InverseTransformPoint(tip);
    c->SetOrientation(orientation);
    // The tip lies 0.07 along the controller's negative z axis, so the controller goes back by
    // that much. Unturned, a tip at (1, 2, 3) puts it at (1, 2, 3.07).
    c->SetPosition(tracking + 0.07f * glm::vec3(orientation[2]));
  }
  // The controller itself at room point `room`.
  void Hold(const std::shared_ptr<TestSupport::TestController>& c, const glm::vec3& room,
            const glm::mat4& orientation = glm::mat4(1.0f)) {
    c->SetOrientation(orientation);
    c->SetPosition(m_core->GetVRWorldTransform()->InverseTransformPoint(room));
  }

  bool Press(TransformationTool* t, std::uint32_t button = IController::Trigger) {
    // Any tool other than right counts as the left hand's.
    const auto& mine = t == right ? m_controller : m_leftHand;
    const auto& other = t == right ? m_leftHand : m_controller;
    // Set before the handler runs, so that a tool reading the controller's state finds the button
    // down.
    mine->SetButton(static_cast<int>(button), IController::k_pressed);
    return t->OnPress(mine, other, button);
  }
  bool Release(TransformationTool* t, std::uint32_t button = IController::Trigger) {
    const auto& mine = t == right ? m_controller : m_leftHand;
    const auto& other = t == right ? m_leftHand : m_controller;
    mine->SetButton(static_cast<int>(button), 0);
    return t->OnUnpress(mine, other, button);
  }
  // Both hands' updates, right first, as the toolchain runs them.
  void Update() {
    right->Update(0.016f);
    left->Update(0.016f);
  }

  std::shared_ptr<TestSupport::TestController> m_leftHand = TestSupport::MakeTestController("left");
  // Borrowed from the tools the hands hold; putting another tool into a hand does not update these
  // pointers.
  TransformationTool* right = nullptr;
  TransformationTool* left = nullptr;
  // Stays null unless OpenPlaced was asked for the attached project.
  VoxelProject* m_attached = nullptr;
};

// One tolerance serves all elements: relative times the largest magnitude in want, but at least
// relative itself. With 1e-5 and a largest element of 200 it is 0.002, so small rotation entries
// beside a large translation are compared loosely.
inline void ExpectClose(const glm::mat4& got, const glm::mat4& want, float relative, const std::string& what) {
  float largest = 1.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) largest = std::fmax(largest, std::fabs(want[c][r]));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(got[c][r], want[c][r], relative * largest) << what << " column " << c << " row " << r;
}

}  // namespace TransformationRig
