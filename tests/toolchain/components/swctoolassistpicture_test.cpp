// What a user sees of assisted skeleton tracing through the scripted
// OpenVR runtime: a converted 64³ project with a bright tube and a dimmer
// one beside it, placed so that both cross the patch ahead of the held
// controller. With assisted tracing on the eye shows the patch where numpy
// projects its corners: the dim tube grey at numpy's pixel for its axis,
// the red sphere at the bright tube's; with it off both pixels are dark,
// and everything that changed lies inside the projected patch (or on the
// sphere around the snapped point). With VOXMIRA_SWCASSIST_PICTURES_DIR set,
// both eyes of both frames are written there (RGBA8, bottom row first).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/gldepthtarget.h"
#include "support/programhome.h"
#include "support/swctoollogicprobe.h"
#include "support/testfiles.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/slicedvolume.h"
#include "toolchain/support/toolharness.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();
using Probe = SWCToolLogicProbe;
using TestSupport::PoseAt;

constexpr int k_eyeSize = 400;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// The hand ahead of the eyes, its y axis turned towards them and its
// pointer to their left: the patch faces the eyes beside the controller.
const TestSupport::Pose12 k_hand =
    PoseAt(glm::vec3(0.08f, -0.05f, -0.45f), glm::mat3(glm::rotate(glm::mat4(1.0f), 1.5708f, glm::vec3(1.0f, 0.0f, 0.0f)) *
                                                     glm::rotate(glm::mat4(1.0f), 1.5708f, glm::vec3(0.0f, 1.0f, 0.0f))));
constexpr float k_patchSize = 0.1f;
// One voxel in the room: each tube (radius 3) is about 60 of the patch's
// 512 pixels across.
constexpr float k_scale = 0.0015f;
constexpr float k_window = 33000.0f;
// The tubes along data y (voxel centres at i - 31.5): the bright one at
// x = 20, z = 0, a dimmer one at x = 28, z = 0. Both stand clear of the
// data origin, where an empty skeleton answers a node the patch centre
// would hover.
constexpr float k_brightX = 20.0f;
constexpr float k_dimX = 28.0f;

std::uint16_t Tubes(int x, int y, int z) {
  const float dx = static_cast<float>(x) - 31.5f, dz = static_cast<float>(z) - 31.5f;
  if ((dx - k_brightX) * (dx - k_brightX) + dz * dz <= 9.0f) return 30000;
  if ((dx - k_dimX) * (dx - k_dimX) + dz * dz <= 9.0f) return 12000;
  return 0;
}

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

class SWCAssistPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
    settings.SetBool("forceIsotropicity", false);
    settings.SetBool("swcCutR", false);
    settings.SetBool("cylinderPreviewSWC", false);
    settings.SetInt("assistedTracingCh.R", 0);
    settings.SetFloat("patchSizeR", k_patchSize);
    settings.SetInt("fallbackVideoMemoryMB", 64);
    settings.SetInt("maxLevel", 0);
    settings.SetFloat("blockStop", 1.0f);
    settings.SetBool("interpolateVoxels", false);
    settings.SetBool("distanceFade", false);
  }

  // numpy's pixel of a room point in each eye.
  std::array<glm::vec2, 2> Pixels(const glm::vec3& world) {
    const std::string list = "\"points\":[[" + std::to_string(world.x) + "," + std::to_string(world.y) + "," +
                             std::to_string(world.z) + "]]";
    const std::vector<double> p =
        TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
    EXPECT_EQ(p.size(), 4u);
    if (p.size() != 4u) return {};
    return {glm::vec2(p[0], p[1]), glm::vec2(p[2], p[3])};
  }

  const TestSupport::ToolFrame& Drawn(VoxelProject* project) {
    project->GetDataSliceRenderer()->ResetSlices();
    return Frame(project);
  }
};

// Whether p lies inside the parallelogram a, b, d (a's two edges to b and
// d), `margin` pixels wider.
bool Inside(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& d, float margin) {
  const glm::vec2 u = b - a, v = d - a;
  const float det = u.x * v.y - u.y * v.x;
  if (std::abs(det) < 1e-6f) return false;
  const glm::vec2 q = p - a;
  const float s = (q.x * v.y - q.y * v.x) / det;
  const float t = (u.x * q.y - u.y * q.x) / det;
  const float ms = margin / glm::length(u), mt = margin / glm::length(v);
  return s >= -ms && s <= 1.0f + ms && t >= -mt && t <= 1.0f + mt;
}

TEST_F(SWCAssistPictureTest, ThePatchAtThePointerShowsTheTubesWhereNumpyProjectsIt) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, 12)));
  Core& core = harness->GetCore();
  VoxelProject* project =
      PictureProject::Open(core, ConvertedVolume::WriteVolume(dir / "tubes", glm::vec3(1.0f), Tubes));
  ASSERT_NE(project, nullptr);
  // Each eye draws the slices before the tools, as the project's pass does.
  harness->SetBeforeTools([project](int, VF::Camera& eye) { project->GetDataSliceRenderer()->Draw(&eye, glm::mat4(1.0f), project); });
  ASSERT_TRUE(PictureProject::Place(project, glm::vec3(0.0f, 0.0f, -0.5f), glm::vec3(0, 0, 1), 0.0f, k_scale));
  // The runtime's first frame brings the controller the tool is given.
  Drawn(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("SWCTool");
  ASSERT_NE(tool, nullptr);
  auto* logic = tool->GetComponent<SWCToolLogic>();
  ASSERT_NE(logic, nullptr);
  auto* scene = dynamic_cast<SWCToolScene*>(tool->GetComponent<DefaultToolScene>());
  ASSERT_NE(scene, nullptr);
  // Without assisted tracing the preview sphere stands at the tip with the
  // dial's radius; the smallest keeps it off the rest of the picture, so
  // that what changes is the patch (and the sphere moved onto the snap).
  scene->SetRadiusStep(1);

  // One assisted frame gives the controller's frame; the project is then
  // turned so that its y axis runs along the controller's and moved so
  // that the bright tube's axis crosses the patch 3 mm to the side.
  ConfigManager::SetIntVariable("assistedTracingCh.R", 1);
  Drawn(project);
  Drawn(project);
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Place);
  ASSERT_TRUE(tool->controller != nullptr);
  ITransformation* t = project->GetTransformation();
  const glm::mat4 P = t->GetModelMatrix();
  const glm::mat4 frame = Probe::ControllerFrame(*logic);
  const float h = Probe::PatchHalf(*logic);
  ASSERT_FLOAT_EQ(h, k_patchSize / 2.0f);
  glm::vec3 axes[3];
  for (int i = 0; i < 3; ++i) axes[i] = glm::normalize(glm::vec3(P * glm::vec4(glm::vec3(frame[i]), 0.0f)));
  const glm::vec3 tip = logic->GetPointerTipInProject(tool->controller);
  const glm::vec3 centreWorld = Apply(P, tip - (h / 2.0f) * glm::vec3(frame[2]));
  glm::mat4 turn(1.0f);
  for (int i = 0; i < 3; ++i) turn[i] = glm::vec4(axes[i], 0.0f);
  // Far in the patch (0.85 of its depth from the tip), clear of the
  // controller's model in the eye.
  const glm::vec3 crossAt = centreWorld - 0.35f * h * axes[2];
  const glm::vec3 position = crossAt + 0.003f * axes[0] - k_brightX * k_scale * axes[0];
  t->SetPosition(position);
  t->SetRotation(turn);
  t->SetScale(k_scale);
  const glm::vec3 middle = t->ProjectToRoom(glm::vec3(0.0f));
  ASSERT_NO_FATAL_FAILURE(SlicedVolume::Settle(*project, k_window, middle + glm::vec3(0.1f, -0.2f, 0.1f), middle));

  ConfigManager::SetIntVariable("assistedTracingCh.R", 0);
  Drawn(project);
  const TestSupport::ToolFrame before = Drawn(project);
  ConfigManager::SetIntVariable("assistedTracingCh.R", 1);
  Drawn(project);
  const std::vector<SliceVertex> corners = project->GetDataSliceRenderer()->GetVertices();
  const TestSupport::ToolFrame after = Drawn(project);
  ASSERT_EQ(logic->GetMode(), SWCToolLogic::Place);
  ASSERT_EQ(corners.size(), 3u);
  ASSERT_EQ(after.eyes.size(), 2u);
  ASSERT_EQ(before.eyes.size(), 2u);
  if (const char* folder = std::getenv("VOXMIRA_SWCASSIST_PICTURES_DIR")) {
    for (int eye = 0; eye < 2; ++eye) {
      const auto& on = after.eyes[static_cast<std::size_t>(eye)];
      const auto& off = before.eyes[static_cast<std::size_t>(eye)];
      TestSupport::WriteFileBytes(std::string(folder) + "/on" + std::to_string(eye) + ".rgba",
                                  std::string(on.pixels.begin(), on.pixels.end()));
      TestSupport::WriteFileBytes(std::string(folder) + "/off" + std::to_string(eye) + ".rgba",
                                  std::string(off.pixels.begin(), off.pixels.end()));
    }
  }

  // From the placement's numbers: the tubes' axes where they cross the
  // patch's plane (through the patch centre, across the controller's y).
  const glm::mat4 placed = glm::translate(glm::mat4(1.0f), position) * turn * glm::scale(glm::mat4(1.0f), glm::vec3(k_scale));
  const auto crossing = [&](float x) {
    const glm::vec3 a = Apply(placed, glm::vec3(x, 0.0f, 0.0f));
    const glm::vec3 d = glm::normalize(Apply(placed, glm::vec3(x, 1.0f, 0.0f)) - a);
    return a + glm::dot(crossAt - a, axes[1]) / glm::dot(d, axes[1]) * d;
  };
  const glm::vec3 brightWorld = crossing(k_brightX);
  const glm::vec3 dimWorld = crossing(k_dimX);
  EXPECT_LT(glm::distance(Apply(placed, Probe::SnappedPosition(*logic)), brightWorld), 2.0f * k_scale)
      << "the snap is not on the bright tube";

  glm::vec3 c[3];
  for (int k = 0; k < 3; ++k) c[k] = glm::vec3(corners[k].position[0], corners[k].position[1], corners[k].position[2]);
  const std::array<glm::vec2, 2> a = Pixels(c[0]), b = Pixels(c[1]), d = Pixels(c[2]);
  const std::array<glm::vec2, 2> bright = Pixels(brightWorld), dim = Pixels(dimWorld);
  for (int eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const TestSupport::ToolFrame::Eye& on = after.eyes[static_cast<std::size_t>(eye)];
    const TestSupport::ToolFrame::Eye& off = before.eyes[static_cast<std::size_t>(eye)];
    for (const glm::vec2& p : {a[eye], b[eye], d[eye]})
      ASSERT_TRUE(p.x > 2 && p.y > 2 && p.x < k_eyeSize - 2 && p.y < k_eyeSize - 2) << p.x << ", " << p.y;
    const auto at = [](const TestSupport::ToolFrame::Eye& e, const glm::vec2& p) {
      return e.At(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // The dim tube: grey (its three channels alike) and lit, dark before.
    const std::uint8_t* g = at(on, dim[eye]);
    EXPECT_GT(g[0], 60) << "dim tube at " << dim[eye].x << ", " << dim[eye].y;
    EXPECT_NEAR(g[0], g[1], 6);
    EXPECT_NEAR(g[0], g[2], 6);
    EXPECT_LT(at(off, dim[eye])[0], 20);
    // The bright tube under the translucent red sphere: red over grey.
    const std::uint8_t* r = at(on, bright[eye]);
    EXPECT_GT(r[0], 120) << "bright tube at " << bright[eye].x << ", " << bright[eye].y;
    EXPECT_GT(r[0], r[1] + 40);
    EXPECT_NEAR(r[1], r[2], 6);
    EXPECT_LT(at(off, bright[eye])[0], 20);
    // What changed lies on the patch.
    int changed = 0, outside = 0;
    for (int y = 0; y < on.height; ++y)
      for (int x = 0; x < on.width; ++x) {
        const std::uint8_t* p = on.At(x, y);
        const std::uint8_t* q = off.At(x, y);
        if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 30) continue;
        ++changed;
        const glm::vec2 pixel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        if (!Inside(pixel, a[eye], b[eye], d[eye], 2.0f)) ++outside;
      }
    EXPECT_GT(changed, 50);
    EXPECT_EQ(outside, 0) << "of " << changed << " changed pixels";
  }
}

}  // namespace
