// The transformation tool's point-set registration in both hands of a
// started application over two converted 64³ projects placed turned and
// scaled in a turned room: pairs placed with the trigger where numpy maps
// the tip, the full list, hovering and dragging, the labels and dashed
// boxes as the renderers queue them, confirming in both modes against the
// numpy port of the solver, the refusals, and the other hand's requests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"
#include "toolchain/support/pointsettest.h"
#include "toolchain/support/transformationtooltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

using namespace PointSetRig;


// Each point lands in its project's voxel coordinates where numpy's solve
// of the project's model matrix puts the tip: mode 1 both in the current
// project, mode 2 the first in the attached one and the second in the main
// one; the next point alternates, and every press is consumed.
TEST_F(PointSetTest, EachPointLandsInItsProjectsDataCoordinatesAsNumpyMapsTheTip) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Event(rightPanel, "enable_point_set", std::to_string(mode));
    ASSERT_EQ(right->GetPointSetMode(), mode);
    EXPECT_EQ(right->tool->busy, 1);
    ASSERT_EQ(Pairs().size(), 1u);
    Json::Value cases(Json::arrayValue);
    std::vector<bool> second;
    for (int i = 0; i < 6; ++i) {
      const bool isSecond = i % 2 == 1;
      VoxelProject* owner = mode == 1 || isSecond ? m_project : m_attached;
      const glm::vec3 tip = Inside(owner, k_fractions[i]);
      EXPECT_EQ(right->IsSecondPointNext(), isSecond);
      ASSERT_TRUE(Click(tip));
      Json::Value c(Json::objectValue);
      c["model"] = Columns(owner->GetTransformation()->GetCorrectedTransform());
      c["tip"] = Vec(right->GetPointerTip(m_controller));
      cases.append(c);
      second.push_back(isSecond);
    }
    EXPECT_FALSE(right->IsSecondPointNext());
    Json::Value request(Json::objectValue);
    request["cases"] = cases;
    const Json::Value want = TestSupport::RunScriptOracle("pointset_model.py", "tovoxel", request)["cases"];
    ASSERT_EQ(Pairs().size(), 4u);
    for (int i = 0; i < 6; ++i) {
      const PointPair& pair = Pairs()[static_cast<std::size_t>(i / 2)];
      const glm::vec3 got = second[static_cast<std::size_t>(i)] ? pair.second : pair.first;
      const glm::vec3 expected(want[i][0].asFloat(), want[i][1].asFloat(), want[i][2].asFloat());
      EXPECT_TRUE(PlacedProject::Close(got, expected, 1e-3f)) << "point " << i;
    }
    EXPECT_EQ(Pairs().back().first, glm::vec3(0.0f));
  }
}

// With 99 complete pairs (100 entries with the pending one) a press places
// nothing and is still consumed; a grip does nothing in point-set mode.
TEST_F(PointSetTest, AFullListPlacesNothingAndStillConsumesThePress) {
  Event(rightPanel, "enable_point_set", "1");
  Pairs().assign(99, PointPair{glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(4.0f, 5.0f, 6.0f)});
  Pairs().push_back(PointPair{});
  ASSERT_TRUE(Click(Inside(m_project, k_fractions[0])));
  EXPECT_EQ(Pairs().size(), 100u);
  EXPECT_EQ(Pairs().back().first, glm::vec3(0.0f));
  EXPECT_FALSE(right->IsSecondPointNext());
  EXPECT_FALSE(Press(right, IController::Grip));
  EXPECT_EQ(right->GetGrabState(), TransformationTool::k_none);
  // One entry fewer: the press places the first point of the 99th pair.
  Pairs().resize(98);
  Pairs().push_back(PointPair{});
  ASSERT_TRUE(Click(Inside(m_project, k_fractions[0])));
  EXPECT_NE(Pairs().back().first, glm::vec3(0.0f));
}

// A tip within 0.015 of a placed point draws its cross (three segments of
// half size 0.01, width 0.001, in its colour) instead of its sphere, a
// press there places nothing, and while the trigger is pressed and touched
// the point follows the tip; a tip farther off draws the sphere.
TEST_F(PointSetTest, ATipNearAPointDrawsItsCrossAndDragsIt) {
  Event(rightPanel, "enable_point_set", "1");
  const glm::vec3 first = Inside(m_project, k_fractions[0]);
  const glm::vec3 second = Inside(m_project, k_fractions[1]);
  ASSERT_TRUE(Click(first));
  ASSERT_TRUE(Click(second));
  const ITransformation* t = m_project->GetTransformation();
  GeometryRenderer* front = m_project->GetGrFront();

  TipAt(m_controller, first + glm::vec3(0.02f, 0.0f, 0.0f));
  DrawFrame();
  EXPECT_FALSE(right->IsPointHovered());
  EXPECT_EQ(front->GetSphereIndices().size(), 2u);
  EXPECT_TRUE(front->GetLineIndices().empty());

  const glm::vec3 near = first + glm::vec3(0.008f, -0.006f, 0.0f);
  TipAt(m_controller, near);
  DrawFrame();
  EXPECT_TRUE(right->IsPointHovered());
  ASSERT_EQ(front->GetSphereIndices().size(), 1u);
  EXPECT_EQ(front->GetVertices()[front->GetSphereIndices()[0]].colour[2], 255) << "the blue second point";
  const std::vector<std::uint32_t>& lines = front->GetLineIndices();
  ASSERT_EQ(lines.size(), 6u);
  const glm::vec3 data = Pairs()[0].first;
  for (int axis = 0; axis < 3; ++axis) {
    const GeometryVertex& a = front->GetVertices()[lines[2 * axis]];
    const GeometryVertex& b = front->GetVertices()[lines[2 * axis + 1]];
    EXPECT_TRUE(PlacedProject::Close(0.5f * (a.position + b.position), data, 1e-5f));
    EXPECT_NEAR(glm::distance(a.position, b.position), 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(a.size, 0.001f);
    EXPECT_EQ(a.colour[0], 255);
    EXPECT_EQ(a.colour[2], 0);
  }
  // Hovered: a press places no new point.
  ASSERT_TRUE(Press(right));
  EXPECT_EQ(Pairs().size(), 2u);
  EXPECT_FALSE(right->IsSecondPointNext());
  // Pressed and touched: the point follows the tip into its data frame.
  m_controller->SetButton(IController::Trigger, k_pressedAndTouched);
  const glm::vec3 dragged = near + glm::vec3(0.004f, 0.003f, 0.002f);
  TipAt(m_controller, dragged);
  DrawFrame();
  EXPECT_TRUE(PlacedProject::Close(t->VoxelToRoom(Pairs()[0].first), right->GetPointerTip(m_controller), 1e-5f));
  ASSERT_TRUE(Release(right));
  EXPECT_FALSE(right->IsPointHovered());
}

// The labels: " n " of the pair in the "ScaleBar" style on 15 x 13 texels,
// one billboard of size 0.0012 per placed point at the point lifted by
// 0.015 room units along the room's z; mode 2's dashed boxes: the
// attached box half red, the main one half blue, opaque while the main
// project is current and faint otherwise, of width 0.005. The pending
// second point is never drawn.
TEST_F(PointSetTest, TheLabelsAndTheDashedBoxesAreQueuedAsTheyShow) {
  Event(rightPanel, "enable_point_set", "2");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Click(Inside(i % 2 == 0 ? m_attached : m_project, k_fractions[i])));
  ASSERT_TRUE(right->IsSecondPointNext());
  TipAt(m_controller, glm::vec3(9.0f));
  DrawFrame();
  LabelTextureFactory* labels = m_core->GetLabelTextureFactory();
  ASSERT_NE(labels, nullptr);
  const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
  const auto label = [&](int n) {
    return labels->GetLabelTexture(" " + std::to_string(n) + " ", glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                   style, glm::ivec2(15, 13), false);
  };
  struct Side {
    const char* name;
    VoxelProject* project;
    std::vector<int> numbers;
    std::vector<glm::vec3> points;
    glm::ivec4 box;
  };
  const Side sides[] = {
      {"attached", m_attached, {1, 2, 3}, {Pairs()[0].first, Pairs()[1].first, Pairs()[2].first}, {127, 0, 0, 255}},
      {"main", m_project, {1, 2}, {Pairs()[0].second, Pairs()[1].second}, {0, 0, 127, 255}},
  };
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    const GeometryRenderer* front = side.project->GetGrFront();
    const ITransformation* t = side.project->GetTransformation();
    const glm::vec3 lift(t->GetInverseModelMatrix() * glm::vec4(0.0f, 0.0f, 0.015f, 0.0f));
    ASSERT_EQ(front->GetBillboards().size(), side.numbers.size());
    EXPECT_EQ(front->GetSphereIndices().size(), side.numbers.size());
    for (std::size_t i = 0; i < side.numbers.size(); ++i) {
      const BillboardRecord& board = front->GetBillboards()[i];
      EXPECT_EQ(board.texture, label(side.numbers[i])) << "label " << side.numbers[i];
      const GeometryVertex& at = front->GetVertices()[static_cast<std::size_t>(board.vertex)];
      EXPECT_TRUE(PlacedProject::Close(at.position, side.points[i] + lift, 1e-4f));
      EXPECT_FLOAT_EQ(at.size, 0.0012f);
      // The lift is 0.015 in the room.
      EXPECT_NEAR(glm::distance(t->VoxelToRoom(at.position), t->VoxelToRoom(side.points[i])), 0.015f, 1e-5f);
    }
    int boxVertices = 0;
    for (const std::uint32_t i : front->GetLineIndices()) {
      const GeometryVertex& v = front->GetVertices()[i];
      if (glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]) != side.box) continue;
      ++boxVertices;
      EXPECT_FLOAT_EQ(v.size, 0.005f);
    }
    EXPECT_GT(boxVertices, 24) << "the box is dashed";
  }
  // The attached project current: the main box fades.
  m_attached->SetIsCurrent(true);
  DrawFrame();
  bool faint = false;
  for (const std::uint32_t i : m_project->GetGrFront()->GetLineIndices()) {
    const GeometryVertex& v = m_project->GetGrFront()->GetVertices()[i];
    faint = faint || glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]) == glm::ivec4(0, 0, 127, 25);
  }
  EXPECT_TRUE(faint);
}

}  // namespace

namespace {

using namespace PointSetRig;

// A tip that is no number (a pose of NaN) places nothing, hovers nothing
// and draws no cross, in both modes; the press is still consumed.
TEST_F(PointSetTest, ATipOfNoNumberPlacesAndHoversNothing) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Event(rightPanel, "enable_point_set", std::to_string(mode));
    ASSERT_TRUE(Click(Inside(mode == 1 ? m_project : m_attached, k_fractions[0])));
    m_controller->SetPosition(glm::vec3(k_nan, 0.0f, 0.0f));
    EXPECT_TRUE(Press(right));
    Release(right);
    EXPECT_EQ(Pairs().size(), 1u);
    EXPECT_TRUE(right->IsSecondPointNext());
    EXPECT_EQ(Pairs()[0].second, glm::vec3(0.0f));
    m_controller->SetButton(IController::Trigger, k_pressedAndTouched);
    const glm::vec3 first = Pairs()[0].first;
    DrawFrame();
    EXPECT_FALSE(right->IsPointHovered());
    EXPECT_EQ(Pairs()[0].first, first);
    for (VoxelProject* project : {m_project, m_attached}) {
      const GeometryRenderer* front = project->GetGrFront();
      for (const std::uint32_t i : front->GetLineIndices()) EXPECT_NE(front->GetVertices()[i].size, 0.001f) << "a cross";
    }
    m_controller->SetButton(IController::Trigger, 0);
  }
}

}  // namespace
