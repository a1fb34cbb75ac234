// The mesh selector's laser over a flat sheet of 10,000,000 triangles
// lying a quarter unit above "skull.obj": the sheet is hovered where it
// lies across the ray and the beam ends where vtkCellLocator
// (tests/toolchain/scripts/laser_oracle.py, the ray worked out by numpy
// from the pose, the room and the placement) meets a quad of the same
// plane; beside the sheet the ray reaches "teeth.obj" as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolchain/support/meshselectorfixture.h"

namespace {

using namespace MeshSelectorTests;

class MeshSelectorSlowTest : public MeshSelectorToolLogicTest {};

TEST_F(MeshSelectorSlowTest, TenMillionTrianglesUnderTheLaserAreHoveredAndEndTheBeamOnTheirPlane) {
  constexpr int k_cells = 2237;
  constexpr float k_half = 0.9f;
  constexpr float k_height = 0.25f;
  std::vector<float> points;
  points.reserve(3u * (k_cells + 1) * (k_cells + 1));
  for (int j = 0; j <= k_cells; ++j) {
    for (int i = 0; i <= k_cells; ++i) {
      points.insert(points.end(), {-k_half + 2.0f * k_half * static_cast<float>(i) / k_cells,
                                   -k_half + 2.0f * k_half * static_cast<float>(j) / k_cells, k_height});
    }
  }
  std::vector<std::uint32_t> triangles;
  triangles.reserve(6u * k_cells * k_cells);
  for (int j = 0; j < k_cells; ++j) {
    for (int i = 0; i < k_cells; ++i) {
      const auto corner = static_cast<std::uint32_t>(j * (k_cells + 1) + i);
      const auto above = corner + static_cast<std::uint32_t>(k_cells + 1);
      triangles.insert(triangles.end(), {corner, corner + 1, above + 1, corner, above + 1, above});
    }
  }
  ASSERT_GE(triangles.size() / 3, 10000000u);
  std::shared_ptr<SurfaceMesh> sheet = MeshSetTests::Surface("sheet.obj", points, triangles);
  points = {};
  triangles = {};
  sheet->m_opacity = 1.0f;
  sheet->SetVisible(true);
  meshes->AddMesh(sheet);

  const struct {
    glm::vec3 aim;
    const char* hovered;
  } cases[] = {{{0.2f, 0.1f, 0}, "sheet.obj"}, {{-0.7f, 0.6f, 0}, "sheet.obj"}, {{3.0f, 0.2f, 0}, "teeth.obj"}};
  // The sheet's plane as one quad for VTK: its hit is the sheet's.
  Json::Value request(Json::objectValue);
  for (float p : {-k_half, -k_half, k_height, k_half, -k_half, k_height, k_half, k_half, k_height, -k_half, k_half,
                  k_height})
    request["points"].append(p);
  for (int t : {0, 1, 2, 0, 2, 3}) request["triangles"].append(t);
  PutRoomAndPlacement(request, m_placement);
  request["meshSet"] = Columns(meshes->GetMeshSetMatrix());
  for (const auto& c : cases) {
    AimAt(c.aim);
    Json::Value r(Json::objectValue);
    r["controller"]["position"] = Vec(m_controller->GetPosition());
    r["controller"]["orientation"] = Columns(m_controller->GetOrientation());
    r["length"] = MeshSelectorToolLogic::k_beamReach;
    request["rays"].append(r);
  }
  const Json::Value hits = TestSupport::RunScriptOracle("laser_oracle.py", "hits", request)["hits"];
  ASSERT_EQ(hits.size(), 3u);
  const glm::mat4 toRoom = PlacementMatrix(m_placement) * meshes->GetMeshSetMatrix();
  for (Json::ArrayIndex k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].hovered);
    AimAt(cases[k].aim);
    Tick();
    const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(true);
    EXPECT_EQ(hovered ? hovered->GetName() : "", cases[k].hovered);
    EXPECT_EQ(hits[k]["hit"].asBool(), cases[k].hovered == std::string("sheet.obj"));
    if (!hits[k]["hit"].asBool()) continue;
    const Json::Value& p = hits[k]["point"];
    const glm::vec3 end = glm::vec3(toRoom * glm::vec4(p[0].asFloat(), p[1].asFloat(), p[2].asFloat(), 1.0f));
    const std::vector<GeometryVertex>& drawn = m_core->GetGeometryRenderer()->GetVertices();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_LT(glm::length(drawn[1].position - end), 1e-3f * std::max(1.0f, glm::length(end)));
  }
}

}  // namespace
