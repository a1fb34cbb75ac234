// What the mesh corrector's hand draws into the frame's geometry: the laser
// of an idle mode ends where it meets the first surface (the octahedron's
// own geometry gives the distance) or 100 units on, and the plane preview
// of a selected surface is a disc of the brush's radius at the pointer's
// tip that follows the controller, one thousandth thick along the plane's
// normal, in (50, 0, 0).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/programhome.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/support/meshcorrectorfixture.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();

using namespace MeshCorrectorTests;

class MeshCorrectorDrawingTest : public MeshCorrectorToolLogicTest {
 protected:
  const GeometryRenderer& Renderer() const { return *m_core->GetGeometryRenderer(); }

  // The last line drawn: its two ends.
  std::pair<glm::vec3, glm::vec3> LastLine() const {
    const auto& lines = Renderer().GetLineIndices();
    EXPECT_GE(lines.size(), 2u);
    if (lines.size() < 2) return {};
    const auto& v = Renderer().GetVertices();
    return {v[lines[lines.size() - 2]].position, v[lines.back()].position};
  }

  // The last cylinder drawn: its two vertices.
  std::pair<GeometryVertex, GeometryVertex> LastCylinder() const {
    const auto& cylinders = Renderer().GetCylinderIndices();
    EXPECT_GE(cylinders.size(), 2u);
    if (cylinders.size() < 2) return {};
    const auto& v = Renderer().GetVertices();
    return {v[cylinders[cylinders.size() - 2]], v[cylinders.back()]};
  }
};

TEST_F(MeshCorrectorDrawingTest, TheLaserEndsOnTheFirstSurfaceOrAHundredUnitsOn) {
  ASSERT_TRUE(Open());
  HoldAt(glm::vec3(0.0f, 0.0f, 1.0f));
  const VF::VRWorldTransform* room = m_core->GetVRWorldTransform();
  const glm::vec3 origin = room->TransformPoint(m_controller->GetPointerPosition());
  const glm::vec3 ray = glm::normalize(-glm::vec3(room->ToWorld(m_controller->GetPointerMatrix())[2]));
  const glm::mat4 toOwn = glm::inverse(ProbeWorldMatrix());
  const float unit = WorldUnit();
  // An octahedron |x| + |y| + |z| = r about a point 0.6 along the ray: the
  // ray, u in its own frame, meets it r / |u|₁ own units before the centre.
  const float r = 0.05f / unit;
  const glm::vec3 centre(toOwn * glm::vec4(origin + 0.6f * ray, 1.0f));
  auto target = Stored(Octahedron("target.obj", centre, r));
  const glm::vec3 u = glm::normalize(glm::vec3(toOwn * glm::vec4(ray, 0.0f)));
  const float distance = 0.6f - unit * r / (std::abs(u.x) + std::abs(u.y) + std::abs(u.z));

  logic->Update(1.0f / 60.0f);
  ASSERT_NE(manager->GetHoveredMesh(m_tool->rightHand), nullptr);
  const auto [start, end] = LastLine();
  EXPECT_LT(glm::length(end - (origin + distance * ray)), 1e-4f)
      << "the laser ends " << glm::length(end - origin) << " along, the surface is " << distance;
  EXPECT_LT(glm::length(glm::cross(end - start, ray)), 1e-4f * glm::length(end - start)) << "along the ray";

  target->SetVisible(false);
  logic->Update(1.0f / 60.0f);
  EXPECT_EQ(manager->GetHoveredMesh(m_tool->rightHand), nullptr);
  const auto [from, to] = LastLine();
  EXPECT_NEAR(glm::length(to - origin), MeshCorrectorToolLogic::k_laserReach, 1e-3f);
  EXPECT_LT(glm::length(glm::cross(to - from, ray)), 1e-4f * glm::length(to - from));
}

TEST_F(MeshCorrectorDrawingTest, ThePlaneDiscFollowsThePointerTip) {
  ASSERT_TRUE(Open());
  auto skull = Stored(Octahedron("skull.obj", glm::vec3(10.0f), 4.0f));
  const float radius = BrushRadius();
  ASSERT_GT(radius, 0.0f);
  ReleaseOn(skull);
  ASSERT_EQ(logic->GetMode(), Mode::SplitSelected);
  const glm::vec3 a = WorldCentre(skull);
  const glm::vec3 b = a + glm::vec3(0.03f, -0.02f, 0.05f);
  const glm::vec3 normal =
      glm::normalize(glm::vec3(m_core->GetVRWorldTransform()->ToWorld(glm::mat4(1.0f)) * glm::vec4(0, 1, 0, 0)));
  GeometryVertex first[2];
  int k = 0;
  for (const glm::vec3& at : {a, b}) {
    SCOPED_TRACE(k);
    HoldAt(at);
    logic->Update(1.0f / 60.0f);
    const auto [face, back] = LastCylinder();
    EXPECT_NEAR(face.size, radius, 1e-6f * radius);
    EXPECT_NEAR(back.size, 0.001f, 1e-7f);
    EXPECT_LT(glm::length((back.position - face.position) - 0.001f * normal), 1e-6f) << "along the plane's normal";
    for (const GeometryVertex& v : {face, back}) {
      EXPECT_EQ(v.colour[0], 50);
      EXPECT_EQ(v.colour[1], 0);
      EXPECT_EQ(v.colour[2], 0);
      EXPECT_EQ(v.colour[3], 255);
    }
    first[k++] = face;
  }
  // The controller moved by b - a in the world, unturned: so did its tip.
  EXPECT_LT(glm::length((first[1].position - first[0].position) - (b - a)), 1e-5f);
  // The tip is where the cut goes through: the plane through the held
  // point with that normal holds it.
  EXPECT_LT(std::abs(glm::dot(first[1].position - b, normal)), 1e-5f);
}

}  // namespace
