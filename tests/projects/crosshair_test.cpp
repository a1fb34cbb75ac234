// The crosshair marker in a full Core: each frame it draws three segments
// into the core's geometry renderer through the point of its position in
// the main project's pose, against the numpy model in
// scripts/crosshair_model.py (the corrected transform of
// scripts/transformation_model.py); hidden, without a main project, or at a
// position or scene point that is not finite it draws nothing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "fullcoretest.h"

namespace {

// One operation of the pose script (transformation_model.py's words), done
// on the project's transformation and handed to the model alike.
struct PoseOp {
  std::string op;
  std::vector<float> values;
};
using Pose = std::vector<PoseOp>;

std::string Words(const std::string& op, const std::vector<float>& values) {
  std::string line = op;
  char text[32];
  for (float v : values) {
    std::snprintf(text, sizeof text, " %.9g", static_cast<double>(v));
    line += text;
  }
  return line;
}

std::vector<float> Columns(const glm::mat4& m) {
  std::vector<float> values;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) values.push_back(m[c][r]);
  return values;
}

glm::mat4 FromColumns(const std::vector<float>& v) {
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = v[static_cast<std::size_t>(c * 4 + r)];
  return m;
}

glm::vec3 Vec(const std::vector<float>& v, std::size_t at = 0) { return {v[at], v[at + 1], v[at + 2]}; }

void Apply(ITransformation& t, const PoseOp& p) {
  const std::vector<float>& a = p.values;
  if (p.op == "box") {
    t.SetBoundingBox(Vec(a), Vec(a, 3));
  } else if (p.op == "position") {
    t.SetPosition(Vec(a));
  } else if (p.op == "rotation") {
    t.SetRotation(FromColumns(a));
  } else if (p.op == "rotate") {
    t.Rotate(FromColumns(a));
  } else if (p.op == "scale") {
    t.SetScale(a[0]);
  } else if (p.op == "roomoffset") {
    t.SetRoomOffset(Vec(a));
  } else if (p.op == "voxelscale") {
    t.SetVoxelScale(Vec(a));
  } else if (p.op == "mirror") {
    t.SetMirrorMode(a[0] != 0.0f);
  } else {
    ADD_FAILURE() << "unknown pose operation " << p.op;
  }
}

PoseOp Rotation(const std::string& op, float degrees, const glm::vec3& axis) {
  return {op, Columns(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::normalize(axis)))};
}

// What the model draws for `position` after `pose`: the eighteen numbers of
// the six ends, empty when nothing is drawn.
std::vector<std::vector<float>> ModelSegments(const std::filesystem::path& dir, const Pose& pose,
                                              const std::vector<glm::vec3>& positions) {
  std::string script;
  for (const PoseOp& p : pose) script += Words(p.op, p.values) + "\n";
  for (const glm::vec3& position : positions) script += Words("crosshair", {position.x, position.y, position.z}) + "\n";
  const std::filesystem::path file = dir / "crosshair_script.txt";
  TestSupport::WriteFileBytes(file, script);
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/crosshair_model.py") + " " +
          TestSupport::ShellQuote(file.string()) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<std::vector<float>> result;
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    std::vector<float> values;
    if (line != "-") {
      std::istringstream in(line);
      for (float v; in >> v;) values.push_back(v);
      EXPECT_EQ(values.size(), 18u) << line;
    }
    result.push_back(values);
  }
  EXPECT_EQ(result.size(), positions.size()) << output;
  result.resize(positions.size());
  return result;
}

class CrosshairTest : public FullCoreTest {
 protected:
  void ReleaseProjects() override {
    m_crosshair.reset();
    m_core->CloseProjects();
  }

  // A voxel project of the default box installed as the core's main
  // project (the core owns it), and a crosshair over the core.
  VoxelProject* InstallMainProject() {
    auto* project = new VoxelProject(m_core.get());
    m_core->SetProject(project);
    return project;
  }
  ITransformation& MainPose() const { return *m_core->GetProject()->GetTransformation(); }
  Crosshair& Marker() {
    if (m_crosshair == nullptr) m_crosshair = std::make_unique<Crosshair>(m_core.get());
    return *m_crosshair;
  }
  GeometryRenderer& Renderer() const { return *m_core->GetGeometryRenderer(); }

  // One frame: the renderer emptied as the frame empties it, then the
  // marker's update.
  void Frame() {
    Renderer().Clear(false);
    Marker().Update();
  }

  // The renderer holds the six ends `expected` gives (the model's eighteen
  // numbers), as three line strips of two vertices each, every vertex of
  // size 0.003 and colour (100, 10, 10, 255).
  void ExpectSegments(const std::vector<float>& expected, const std::string& what) const {
    SCOPED_TRACE(what);
    ASSERT_EQ(expected.size(), 18u);
    const std::vector<GeometryVertex>& vertices = Renderer().GetVertices();
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_EQ(Renderer().GetLineIndices(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Renderer().GetPendingStart(), 6);
    EXPECT_TRUE(Renderer().GetPointIndices().empty());
    EXPECT_TRUE(Renderer().GetCylinderIndices().empty());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      const GeometryVertex& v = vertices[i];
      for (int k = 0; k < 3; ++k) {
        const float want = expected[i * 3 + static_cast<std::size_t>(k)];
        EXPECT_NEAR(v.position[k], want, 2e-5f + 2e-6f * std::fabs(want)) << "vertex " << i << " component " << k;
      }
      EXPECT_EQ(v.size, 0.003f) << "vertex " << i;
      EXPECT_EQ(v.colour[0], 100) << "vertex " << i;
      EXPECT_EQ(v.colour[1], 10) << "vertex " << i;
      EXPECT_EQ(v.colour[2], 10) << "vertex " << i;
      EXPECT_EQ(v.colour[3], 255) << "vertex " << i;
    }
    // Each segment is centred on one point P and runs 0.05 along one axis.
    const glm::vec3 p = (vertices[0].position + vertices[1].position) / 2.0f;
    for (int axis = 0; axis < 3; ++axis) {
      const glm::vec3 from = vertices[static_cast<std::size_t>(axis * 2)].position;
      const glm::vec3 to = vertices[static_cast<std::size_t>(axis * 2 + 1)].position;
      const float tolerance = 1e-5f + 2e-6f * glm::length(p);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(from[k] - to[k], k == axis ? 0.05f : 0.0f, 2.0f * tolerance) << "axis " << axis;
        EXPECT_NEAR((from[k] + to[k]) / 2.0f, p[k], tolerance) << "axis " << axis;
      }
    }
  }
  void ExpectNothingDrawn(const std::string& what) const {
    SCOPED_TRACE(what);
    EXPECT_TRUE(Renderer().GetVertices().empty());
    EXPECT_TRUE(Renderer().GetLineIndices().empty());
    EXPECT_EQ(Renderer().GetPendingStart(), 0);
  }

  TestSupport::TempDir m_dir;
  std::unique_ptr<Crosshair> m_crosshair;
};

TEST_F(CrosshairTest, AMarkerStartsHiddenAtTheOriginAndDrawsNothing) {
  InstallMainProject();
  Crosshair& marker = Marker();
  EXPECT_EQ(marker.GetCore(), m_core.get());
  EXPECT_EQ(marker.GetPosition(), glm::vec3(0.0f));
  EXPECT_FALSE(marker.GetVisible());
  Frame();
  ExpectNothingDrawn("hidden after construction");
  marker.SetVisible(true);
  EXPECT_TRUE(marker.GetVisible());
  Frame();
  ExpectSegments(ModelSegments(m_dir.Path(), {}, {glm::vec3(0.0f)})[0], "shown at the origin");
}

TEST_F(CrosshairTest, EachFrameDrawsThreeSegmentsThroughNumpysPoint) {
  InstallMainProject();
  std::vector<Pose> poses = {
      {},
      {{"position", {0.4f, -0.3f, 1.2f}}, Rotation("rotation", 30.0f, glm::vec3(1.0f, 2.0f, 0.5f)),
       {"scale", {0.02f}}, {"voxelscale", {1.0f, 0.5f, 2.5f}}},
      // Mirror mode puts the room offset before the pose.
      {{"box", {-20.0f, -10.0f, -5.0f, 20.0f, 10.0f, 5.0f}}, {"roomoffset", {0.5f, 0.2f, -1.0f}},
       {"mirror", {1.0f}}, Rotation("rotate", -75.0f, glm::vec3(0.0f, 1.0f, 0.0f)),
       {"position", {1.0f, 0.8f, 0.3f}}, {"voxelscale", {2.0f, 2.0f, 0.7f}}},
  };
  std::mt19937 rng(124);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int i = 0; i < 12; ++i) {
    const glm::vec3 axis(unit(rng), unit(rng), unit(rng) + 1.5f);
    poses.push_back({{"position", {unit(rng) * 2.0f, unit(rng) * 2.0f, unit(rng) * 2.0f}},
                     Rotation("rotation", unit(rng) * 180.0f, axis),
                     {"scale", {0.3f + 0.25f * unit(rng)}},
                     {"voxelscale", {1.6f + 1.3f * unit(rng), 1.6f + 1.3f * unit(rng), 1.6f + 1.3f * unit(rng)}}});
  }
  const std::vector<glm::vec3> positions = {glm::vec3(0.0f), glm::vec3(3.0f, -2.0f, 0.5f),
                                            glm::vec3(-17.5f, 9.25f, 4.0f)};
  for (std::size_t i = 0; i < poses.size(); ++i) {
    // Each pose starts from a fresh project, as the model starts afresh.
    InstallMainProject();
    for (const PoseOp& op : poses[i]) Apply(MainPose(), op);
    const std::vector<std::vector<float>> expected = ModelSegments(m_dir.Path(), poses[i], positions);
    for (std::size_t k = 0; k < positions.size(); ++k) {
      Marker().SetVisible(true);
      Marker().SetPosition(positions[k]);
      // Two frames: each draws the same three segments again.
      for (int frame = 0; frame < 2; ++frame) {
        Frame();
        ExpectSegments(expected[k], "pose " + std::to_string(i) + ", position " + std::to_string(k) + ", frame " +
                                        std::to_string(frame));
      }
      EXPECT_EQ(Marker().GetPosition(), positions[k]);
    }
  }
}

TEST_F(CrosshairTest, AHiddenMarkerDrawsNothingAndShownAgainDrawsAtItsLastPosition) {
  InstallMainProject();
  const Pose pose = {{"position", {0.1f, 0.2f, 0.3f}}, {"scale", {0.05f}}};
  for (const PoseOp& op : pose) Apply(MainPose(), op);
  const glm::vec3 first(1.0f, 2.0f, 3.0f);
  const glm::vec3 last(-4.0f, 0.5f, 6.0f);
  const std::vector<std::vector<float>> expected = ModelSegments(m_dir.Path(), pose, {first, last});
  Crosshair& marker = Marker();
  marker.SetPosition(first);
  marker.SetVisible(true);
  Frame();
  ExpectSegments(expected[0], "shown");
  marker.SetVisible(false);
  Frame();
  ExpectNothingDrawn("hidden");
  marker.SetPosition(last);
  EXPECT_EQ(marker.GetPosition(), last);
  Frame();
  ExpectNothingDrawn("moved while hidden");
  marker.SetVisible(true);
  Frame();
  ExpectSegments(expected[1], "shown again");
}

TEST_F(CrosshairTest, WithoutAMainProjectNothingIsDrawn) {
  Crosshair& marker = Marker();
  marker.SetVisible(true);
  marker.SetPosition(glm::vec3(0.5f));
  ASSERT_EQ(m_core->GetProject(), nullptr);
  Frame();
  ExpectNothingDrawn("no project");
  // An attached project alone is not the main project.
  m_core->SetAttachedProject(new VoxelProject(m_core.get(), true));
  ASSERT_EQ(m_core->GetProject(), nullptr);
  Frame();
  ExpectNothingDrawn("attached project only");
  InstallMainProject();
  Frame();
  ExpectSegments(ModelSegments(m_dir.Path(), {}, {glm::vec3(0.5f)})[0], "a main project installed");
  m_core->CloseProjects();
  Frame();
  ExpectNothingDrawn("the projects closed");
}

TEST_F(CrosshairTest, MovingTheProjectMovesTheMarkerButNotItsPosition) {
  InstallMainProject();
  const glm::vec3 position(2.0f, -1.0f, 0.25f);
  Pose pose = {{"position", {0.0f, 0.5f, 1.0f}}, {"scale", {0.1f}}, {"voxelscale", {1.0f, 1.0f, 3.0f}}};
  for (const PoseOp& op : pose) Apply(MainPose(), op);
  Crosshair& marker = Marker();
  marker.SetPosition(position);
  marker.SetVisible(true);
  Frame();
  const std::vector<float> before = ModelSegments(m_dir.Path(), pose, {position})[0];
  ExpectSegments(before, "before the move");
  const std::vector<PoseOp> moves = {{"position", {-0.7f, 1.1f, 0.4f}},
                                     Rotation("rotate", 40.0f, glm::vec3(0.0f, 0.0f, 1.0f)),
                                     {"scale", {0.2f}}};
  for (const PoseOp& move : moves) {
    Apply(MainPose(), move);
    pose.push_back(move);
    const std::vector<float> after = ModelSegments(m_dir.Path(), pose, {position})[0];
    Frame();
    ExpectSegments(after, "after " + move.op);
    EXPECT_EQ(marker.GetPosition(), position);
  }
  EXPECT_GT(std::fabs(Renderer().GetVertices()[0].position.x - before[0]) +
                std::fabs(Renderer().GetVertices()[0].position.y - before[1]),
            0.1f);
}

TEST_F(CrosshairTest, APositionOrScenePointThatIsNotFiniteDrawsNothing) {
  InstallMainProject();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Crosshair& marker = Marker();
  marker.SetVisible(true);
  const std::vector<glm::vec3> bad = {{nan, 0.0f, 0.0f}, {0.0f, nan, 0.0f}, {0.0f, 0.0f, nan},
                                      {inf, 0.0f, 0.0f}, {0.0f, -inf, 0.0f}, {0.0f, 0.0f, inf},
                                      glm::vec3(nan)};
  const std::vector<std::vector<float>> expected = ModelSegments(m_dir.Path(), {}, bad);
  for (std::size_t i = 0; i < bad.size(); ++i) {
    EXPECT_TRUE(expected[i].empty()) << "the model draws position " << i;
    marker.SetPosition(bad[i]);
    Frame();
    ExpectNothingDrawn("position " + std::to_string(i));
  }
  // A finite position whose scene point is not: an infinite voxel scale
  // (0 x infinity along the other axes) and a point beyond the float range.
  const std::vector<std::pair<Pose, glm::vec3>> cases = {
      {{{"voxelscale", {inf, 1.0f, 1.0f}}}, glm::vec3(0.0f, 1.0f, 0.0f)},
      {{{"voxelscale", {inf, 1.0f, 1.0f}}}, glm::vec3(1.0f, 0.0f, 0.0f)},
      {{{"scale", {1e30f}}}, glm::vec3(1e20f, 0.0f, 0.0f)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    InstallMainProject();
    for (const PoseOp& op : cases[i].first) Apply(MainPose(), op);
    EXPECT_TRUE(ModelSegments(m_dir.Path(), cases[i].first, {cases[i].second})[0].empty())
        << "the model draws case " << i;
    marker.SetPosition(cases[i].second);
    Frame();
    ExpectNothingDrawn("scene point case " + std::to_string(i));
  }
  // Back at a finite position in a finite pose, the marker draws again.
  InstallMainProject();
  marker.SetPosition(glm::vec3(0.25f));
  Frame();
  ExpectSegments(ModelSegments(m_dir.Path(), {}, {glm::vec3(0.25f)})[0], "finite again");
}

}  // namespace
