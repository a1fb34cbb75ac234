// The move to the next branch node: afterwards the node lies 0.25 in front
// of the target along the view and its open branch points along the camera
// position, checked with numpy from the project's model matrix and the
// skeleton transform (scripts/swc_import_oracle.py teleport).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "support/oraclestore.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"
#include "support/testproject.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

namespace {

const std::string k_script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/swc_import_oracle.py";

// R(1) a(2) b(3) B(4), then B c(5) E1(6) and B d(7) E2(8), spread in 3-D.
SWCP::Graph WalkThrough() {
  SWCP::Graph graph;
  const double xyz[8][3] = {{0, 0, 0}, {1, 0.5, 0}, {2, 1, 0.5}, {3, 1, 1},
                            {4, 2, 1}, {5, 3, 2},   {3, 0, 2},   {3, -1, 3}};
  for (int i = 0; i < 8; ++i) graph.vertices.emplace_back(i + 1, 3, xyz[i][0], xyz[i][1], xyz[i][2], 1.0f);
  const std::int64_t edges[7][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {4, 7}, {7, 8}};
  for (const auto& e : edges) graph.edges.emplace_back(e[0], e[1]);
  return graph;
}

std::string Reals(const float* values, int count) {
  std::string text;
  char number[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, " %.9g", static_cast<double>(values[i]));
    text += number;
  }
  return text;
}

class TeleportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_home.Path() / "home").c_str(), 1);
    ITransformation* t = m_project.GetTransformation();
    t->SetVoxelScale(glm::vec3(0.5f, 1.0f, 2.0f));
    t->SetScale(0.01f);
    t->SetPosition(glm::vec3(0.3f, 1.2f, -0.4f));
    t->SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))));
    m_probe.Load(WalkThrough());
    m_manager.SetTransform(glm::translate(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 2.0f, 2.0f)),
                                          glm::vec3(-1.0f, 0.5f, 0.25f)));
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(glm::vec3(0.2f, 1.6f, 0.8f));
    m_camera.SetDirection(glm::normalize(glm::vec3(-0.1f, -0.3f, -1.0f)));
  }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  // The numpy check of the state after a teleport to `branch`, whose first
  // unmarked neighbour is `next`.
  void Check(std::int64_t branch, std::int64_t next, const glm::vec3& target) {
    const glm::mat4 model = m_project.GetTransformation()->GetModelMatrix();
    const glm::mat4 skeleton = m_manager.GetTransform();
    const auto position = [this](std::int64_t id) {
      const SWCP::Vertex& v = m_probe.Graph().vertices[static_cast<std::size_t>(m_probe.IndexById().at(id))];
      return glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
    };
    const glm::vec3 b = position(branch);
    const glm::vec3 n = position(next);
    const glm::vec3 view = m_camera.GetDirection();
    const glm::vec3 eye = m_camera.GetEye();
    std::ostringstream text;
    text << "M" << Reals(glm::value_ptr(model), 16) << "\nT" << Reals(glm::value_ptr(skeleton), 16) << "\nb"
         << Reals(&b.x, 3) << "\nn" << Reals(&n.x, 3) << "\ntarget" << Reals(&target.x, 3) << "\nview"
         << Reals(&view.x, 3) << "\neye" << Reals(&eye.x, 3) << "\n";
    const fs::path file = m_home.Path() / "teleport.txt";
    TestSupport::WriteFileBytes(file, text.str());
    TestSupport::OracleOutput(k_script, "teleport " + ShellQuote(file.string()));
  }

  TestSupport::TempDir m_home;
  TestSupport::TestProject m_project{nullptr, false, true};
  SWCManager m_manager{true};
  SWCManagerProbe m_probe{m_manager};
  VF::Camera m_camera;
};

}  // namespace

TEST_F(TeleportTest, TheNextBranchNodeLiesInFrontOfTheTargetWithItsBranchTowardsTheCamera) {
  m_manager.SetVisited(4);
  const glm::vec3 target(0.1f, 1.5f, 0.2f);
  m_manager.TeleportToNextNode(&m_project, &m_camera, target);
  Check(4, 5, target);
  // The direction the tool asks for is the same one, now along the camera.
  const glm::vec3 direction = m_manager.GetDirectionToUnvisitedNeighbour(4, &m_project);
  EXPECT_NEAR(glm::length(direction), 1.0f, 1e-6f);
  EXPECT_GT(glm::dot(direction, glm::normalize(m_camera.GetEye())), 1.0f - 1e-5f);

  // After E1 the same branch is next, through d.
  m_manager.SetVisited(6);
  m_manager.TeleportToNextNode(&m_project, &m_camera, target);
  Check(4, 7, target);

  // A branch whose neighbours are all marked is skipped and dropped: none
  // is left, and nothing moves.
  m_manager.SetVisited(8);
  const glm::mat4 before = m_project.GetTransformation()->GetModelMatrix();
  m_manager.TeleportToNextNode(&m_project, &m_camera, glm::vec3(5.0f));
  EXPECT_EQ(m_project.GetTransformation()->GetModelMatrix(), before);
  EXPECT_EQ(m_manager.GetDirectionToUnvisitedNeighbour(4, &m_project), glm::vec3(0.0f));
}

// Opposite directions turn half about the camera's up axis; a camera at the
// origin gives no direction, and the project only moves.
TEST_F(TeleportTest, OppositeDirectionsAndACameraAtTheOrigin) {
  m_manager.SetVisited(4);
  const glm::vec3 away = m_manager.GetDirectionToUnvisitedNeighbour(4, &m_project);
  m_camera.SetEye(-3.0f * away);
  const glm::vec3 target(0.0f, 1.0f, 0.0f);
  m_manager.TeleportToNextNode(&m_project, &m_camera, target);
  Check(4, 5, target);

  m_camera.SetEye(glm::vec3(0.0f));
  const glm::mat4 rotation = m_project.GetTransformation()->GetRotation();
  const glm::vec3 elsewhere(1.0f, -2.0f, 0.5f);
  m_manager.TeleportToNextNode(&m_project, &m_camera, elsewhere);
  EXPECT_EQ(m_project.GetTransformation()->GetRotation(), rotation);
  const glm::mat4 m = m_project.GetTransformation()->GetModelMatrix() * m_manager.GetTransform();
  const SWCP::Vertex& b = m_probe.Graph().vertices[3];
  const glm::vec3 placed(m *
                         glm::vec4(static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z), 1.0f));
  const glm::vec3 want = elsewhere + 0.25f * m_camera.GetDirection();
  EXPECT_NEAR(placed.x, want.x, 1e-5f);
  EXPECT_NEAR(placed.y, want.y, 1e-5f);
  EXPECT_NEAR(placed.z, want.z, 1e-5f);
}

// The shipped build has the tree off: nothing is ready, nothing moves and
// the project's file says null.
TEST_F(TeleportTest, SwitchedOffNothingMoves) {
  SWCManager off(false);
  SWCManagerProbe probe(off);
  probe.Load(WalkThrough());
  for (std::int64_t id = 1; id <= 8; ++id) EXPECT_FALSE(off.IsReady(id));
  const glm::mat4 before = m_project.GetTransformation()->GetModelMatrix();
  off.TeleportToNextNode(&m_project, &m_camera, glm::vec3(1.0f));
  EXPECT_EQ(m_project.GetTransformation()->GetModelMatrix(), before);
  m_project.SetProjectName("shipped");
  off.WriteJSON(&m_project);
  const fs::path file =
      VF::FileSystem::GetAbsolutePath(SWCManager::ProofreadingFile("shipped"), VF::Location::LocalAppData);
  EXPECT_EQ(TestSupport::ReadFileBytes(file), "{\n   \"visitedNodes\" : null\n}\n");
  EXPECT_TRUE(off.ReadJSON(&m_project));
  EXPECT_FALSE(off.UndoLastVisit(&m_project));
}
