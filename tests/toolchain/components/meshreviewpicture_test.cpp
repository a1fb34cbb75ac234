// What a user sees of the mesh review through the scripted OpenVR runtime
// and the whole application with the mesh review tool in hand: the markers
// of the surface under review, in four colours of the review palette, each
// glow in its colour at the pixel numpy projects it to (tools_oracle.py's
// eyes, the room point the mesh set's matrix gives), where the eye was dark
// before; the eraser's colour and review mode off show nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/meshmanagerprobe.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();
using PictureProject::Brightest;
using PictureProject::Text;
using TestSupport::PoseAt;

constexpr int k_eyeSize = 320;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.0f, -0.032f, -0.15f));

// The project turned, at scale 0.01, beyond the controller and up.
const glm::vec3 k_position(0.0f, 0.45f, 0.1f);
const glm::vec3 k_axis(0.2f, 1.0f, 0.1f);
constexpr float k_angle = 0.5f;
constexpr float k_scale = 0.01f;

std::string Description(int frames) { return PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, frames); }

// A linear channel 0..255 as the eye's sRGB target stores it.
int Encoded(int linear) {
  const double v = linear / 255.0;
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(255.0 * s));
}

class MeshReviewToolPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
    settings.SetFloat("radiusMultiplier", 1.0f);
  }
};

TEST_F(MeshReviewToolPictureTest, EachMarkerGlowsInItsColourWhereNumpyPutsIt) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description(10)));
  VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(PictureProject::Place(project, k_position, k_axis, k_angle, k_scale));
  DrawGeometryBeforeTools(project);
  auto surface = std::make_shared<MeshTagRecord>("alpha");
  MeshManagerProbe::AddTag(*project->GetMeshManager(), surface);
  MeshSet& meshes = *project->GetMeshSetPtr();
  meshes.SetReviewMode(true);
  meshes.SetCurrentReviewTag(surface);

  Frame(project);
  ASSERT_NE(harness->GetToolchain().SetRightTool("MeshReviewTool"), nullptr);
  Frame(project);
  const TestSupport::ToolFrame before = Frame(project);
  ASSERT_EQ(before.eyes.size(), 2u);

  // The corners of a square about the project's place, 0.1 wide and
  // facing the eye (room x right, z up), in mesh-set coordinates.
  const glm::mat4 toRoom = meshes.GetMeshSetWorldMatrix();
  const auto inSet = [&toRoom](const glm::vec3& offset) {
    return glm::vec3(glm::inverse(toRoom) * glm::vec4(k_position + offset, 1.0f));
  };
  struct Placed {
    glm::vec3 at;  // mesh-set coordinates
    int colour;
  };
  const Placed placed[] = {{inSet({-0.05f, 0.0f, 0.02f}), 0}, {inSet({0.05f, 0.0f, 0.02f}), 3},
                           {inSet({-0.05f, 0.0f, 0.08f}), 5}, {inSet({0.05f, 0.0f, 0.08f}), 2},
                           {inSet({0.0f, 0.0f, 0.05f}), 7}};
  MeshReviewPointManager& markers = *project->GetMeshReviewPointManager();
  for (const Placed& p : placed) markers.AddMarker(p.at, p.colour, surface);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  // The room points the mesh set's matrix gives, projected into each eye
  // by numpy.
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < std::size(placed); ++i) {
    const glm::vec3 w = glm::vec3(toRoom * glm::vec4(placed[i].at, 1.0f));
    list += (i > 0 ? ",[" : "[") + std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.z) + "]";
  }
  list += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
  ASSERT_EQ(pixels.size(), 4 * std::size(placed));
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < std::size(placed); ++i) {
      SCOPED_TRACE("eye " + std::to_string(eye) + ", colour " + std::to_string(placed[i].colour));
      const double px = pixels[2 * (eye * std::size(placed) + i)], py = pixels[2 * (eye * std::size(placed) + i) + 1];
      ASSERT_TRUE(px > 4 && py > 4 && px < k_eyeSize - 4 && py < k_eyeSize - 4) << px << ", " << py;
      const PictureProject::Found now = Brightest(frame.eyes[eye], px, py, 3);
      EXPECT_FALSE(Brightest(before.eyes[eye], px, py, 3).lit) << "lit before the markers were there";
      if (placed[i].colour == MeshReviewToolLogic::k_eraserColor) {
        EXPECT_FALSE(now.lit) << "the eraser's colour is drawn: " << Text(now);
        continue;
      }
      ASSERT_TRUE(now.lit) << "no marker near " << px << ", " << py;
      // The palette's colour through the eye's sRGB encoding, at the
      // brightest pixel of the point.
      const glm::ivec3 want = MeshReviewPointManager::GetReviewColor(placed[i].colour);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(now.colour[c], Encoded(want[c]), 24) << c << ": " << Text(now);
    }
  }

  // Out of review mode the markers go.
  meshes.SetReviewMode(false);
  Frame(project);
  const TestSupport::ToolFrame& off = Frame(project);
  for (std::size_t i = 0; i < std::size(placed); ++i) {
    const double px = pixels[2 * i], py = pixels[2 * i + 1];
    EXPECT_FALSE(Brightest(off.eyes[0], px, py, 3).lit) << "place " << i << ": " << Text(Brightest(off.eyes[0], px, py, 3));
  }
}

}  // namespace
