// What a user sees of a cut through the scripted OpenVR runtime and the
// whole application with the mesh corrector in hand: a flat surface facing
// the eye, cut by the plane the controller holds (its height, as the
// controller is held level), shows its upper part in the first colour of the
// palette and its lower part in the second, at the pixels numpy projects the
// parts' points to (tools_oracle.py's eyes), where the grey source was
// before, and every pixel along the cut shows one part or the other (no
// crack); beside the surface the eye stays dark. The colours are the
// surface shading's for a face the sun grazes: the albedo times the sky's
// 0.3, through the eye's sRGB encoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "core/core.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

const bool k_ownHome = TestSupport::UseProgramHome();
using PictureProject::Text;
using TestSupport::PoseAt;

constexpr int k_eyeSize = 240;
constexpr std::uint32_t k_trigger = 4;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Held level to the right, at room height -0.032: the cut plane is
// z = -0.032 of the room.
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.2f, -0.032f, -0.15f));
constexpr float k_cutHeight = -0.032f;

// The surface: a square in the room's y = 0.5 plane, x from -0.15 to 0.05
// and z from -0.1 to 0.04, in a grid of 8 x 8 cells.
constexpr float k_depth = 0.5f;
constexpr float k_left = -0.15f, k_right = 0.05f, k_bottom = -0.1f, k_top = 0.04f;

// A linear channel 0..1 as the eye's sRGB target stores it.
int Encoded(double v) {
  const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(255.0 * s));
}

// The shading of a face whose normal the sun's direction meets at a right
// angle (or of no normal): the sky's luminance alone.
glm::ivec3 Shaded(const glm::vec3& bytes) {
  return {Encoded(0.3 * bytes.x / 255.0), Encoded(0.3 * bytes.y / 255.0), Encoded(0.3 * bytes.z / 255.0)};
}

class MeshCorrectorPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("scaleBar", false);
    settings.SetBool("renderMeshBackFaces", true);
    settings.SetBool("shinySurfaces", false);
  }

  // Frames until `done` holds, the pool given time between them (a hang
  // guard, not a timing check).
  bool FramesUntil(VoxelProject* project, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Frame(project);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

TEST_F(MeshCorrectorPictureTest, ACutShowsItsPartsInTheFirstTwoPaletteColours) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_eyeSize, k_head, k_hand, 600)));
  VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
  ASSERT_NE(project, nullptr);
  ASSERT_TRUE(PictureProject::Place(project, glm::vec3(0.0f, 0.45f, 0.1f), glm::vec3(0.2f, 1.0f, 0.1f), 0.5f, 0.01f));
  MeshSet& meshes = *project->GetMeshSetPtr();
  MeshManager& manager = *project->GetMeshManager();
  // Each eye draws the project's surfaces before the tools, as the
  // application's project pass does.
  harness->SetBeforeTools([&meshes](int, VF::Camera& eye) { meshes.OnNonUIRender(&eye); });
  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("MeshCorrectorTool");
  ASSERT_NE(tool, nullptr);
  auto* logic = tool->GetComponent<MeshCorrectorToolLogic>();
  ASSERT_NE(logic, nullptr);

  // The room points of the square in the surface's own coordinates.
  auto probe = MeshSetTests::Square("probe.obj");
  meshes.AddMesh(probe);
  const glm::mat4 toOwn = glm::inverse(meshes.GetMeshWorldMatrix(probe));
  meshes.RemoveMesh("probe.obj");
  constexpr int n = 9;
  std::vector<float> points;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const glm::vec3 room(k_left + (k_right - k_left) * i / (n - 1), k_depth, k_bottom + (k_top - k_bottom) * j / (n - 1));
      const glm::vec3 own(toOwn * glm::vec4(room, 1.0f));
      points.insert(points.end(), {own.x, own.y, own.z});
    }
  }
  std::vector<std::uint32_t> triangles;
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = 0; i + 1 < n; ++i) {
      const auto a = static_cast<std::uint32_t>(j * n + i), c = static_cast<std::uint32_t>((j + 1) * n + i);
      triangles.insert(triangles.end(), {a, a + 1, c + 1, a, c + 1, c});
    }
  }
  auto source = MeshSetTests::Surface("plate.obj", points, triangles);
  source->m_opacity = 1.0f;
  std::string error;
  ASSERT_TRUE(manager.StoreNewMeshesNow({source}, error)) << error;
  source->SetVisible(true);
  meshes.AddMesh(source);
  source->m_colour = glm::vec3(220.0f);
  source->UploadBuffers(true);
  Frame(project);
  const TestSupport::ToolFrame before = Frame(project);
  ASSERT_EQ(before.eyes.size(), 2u);

  // Select the surface, then cut it where the controller is held.
  manager.SetHoveredMesh(source, tool->rightHand);
  ASSERT_TRUE(logic->OnUnpress(tool->controller, nullptr, k_trigger));
  ASSERT_EQ(logic->GetMode(), MeshCorrectorMode::SplitSelected);
  ASSERT_TRUE(logic->OnUnpress(tool->controller, nullptr, k_trigger));
  ASSERT_TRUE(FramesUntil(project, [&] {
    return logic->GetMode() == MeshCorrectorMode::SplitPending && !manager.HasPendingTasks() && meshes.GetMeshes().size() == 3;
  })) << "mode " << static_cast<int>(logic->GetMode());
  Frame(project);
  const TestSupport::ToolFrame after = Frame(project);
  ASSERT_EQ(after.eyes.size(), 2u);

  // Kept for a look when asked: the left eye's RGBA rows before and after.
  if (const char* folder = std::getenv("VOXMIRA_MESHCORRECTOR_PICTURES_DIR")) {
    for (const auto& [name, frame] : {std::pair{"before", &before}, std::pair{"after", &after}}) {
      const auto& pixels = frame->eyes[0].pixels;
      TestSupport::WriteFileBytes(std::filesystem::path(folder) / (std::string(name) + ".rgba"),
                                  std::string(pixels.begin(), pixels.end()));
    }
  }

  struct Look {
    glm::vec3 room;
    const char* what;
    bool lit;
    glm::ivec3 colour;  // after the cut
  };
  const std::vector<Look> looks = {
      {{-0.05f, k_depth, 0.5f * (k_cutHeight + k_top)}, "the upper part", true, Shaded(GetVec3Color(0))},
      {{-0.1f, k_depth, 0.5f * (k_cutHeight + k_top)}, "the upper part", true, Shaded(GetVec3Color(0))},
      {{-0.05f, k_depth, 0.5f * (k_cutHeight + k_bottom)}, "the lower part", true, Shaded(GetVec3Color(1))},
      {{-0.1f, k_depth, 0.5f * (k_cutHeight + k_bottom)}, "the lower part", true, Shaded(GetVec3Color(1))},
      {{-0.19f, k_depth, 0.0f}, "beside the surface", false, glm::ivec3(0)},
      // The ends of the cut, just inside the square.
      {{k_left + 0.005f, k_depth, k_cutHeight}, "the cut's left end", true, glm::ivec3(-1)},
      {{k_right - 0.005f, k_depth, k_cutHeight}, "the cut's right end", true, glm::ivec3(-1)},
  };
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < looks.size(); ++i) {
    const glm::vec3& w = looks[i].room;
    list += (i > 0 ? ",[" : "[") + std::to_string(w.x) + "," + std::to_string(w.y) + "," + std::to_string(w.z) + "]";
  }
  list += "]";
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, list));
  ASSERT_EQ(pixels.size(), 4 * looks.size());
  const glm::ivec3 grey = Shaded(glm::vec3(220.0f));
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (std::size_t i = 0; i < looks.size(); ++i) {
      SCOPED_TRACE("eye " + std::to_string(eye) + ", " + looks[i].what + " at room x " + std::to_string(looks[i].room.x));
      const double px = pixels[2 * (eye * looks.size() + i)], py = pixels[2 * (eye * looks.size() + i) + 1];
      ASSERT_TRUE(px > 2 && py > 2 && px < k_eyeSize - 2 && py < k_eyeSize - 2) << px << ", " << py;
      const int x = static_cast<int>(std::floor(px)), y = static_cast<int>(std::floor(py));
      const std::uint8_t* was = before.eyes[eye].At(x, y);
      const std::uint8_t* now = after.eyes[eye].At(x, y);
      const PictureProject::Found seen{true, glm::ivec3(now[0], now[1], now[2]), x, y};
      if (!looks[i].lit) {
        EXPECT_LT(now[0] + now[1] + now[2], 30) << Text(seen);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(was[c], grey[c], 3) << "the source before the cut, channel " << c;
        if (looks[i].colour.x >= 0) {
          EXPECT_NEAR(now[c], looks[i].colour[c], 3) << "channel " << c << ": " << Text(seen);
        }
      }
    }
    // No crack: every pixel along the cut, between its ends, is one part's
    // colour or the multisampled mix of both, with nothing of the dark
    // background in it. A mix of the two (upper green 0) is known by its
    // green; its red must then be the same mix's.
    const std::size_t left = looks.size() - 2, right = looks.size() - 1;
    const double x0 = pixels[2 * (eye * looks.size() + left)], y0 = pixels[2 * (eye * looks.size() + left) + 1];
    const double x1 = pixels[2 * (eye * looks.size() + right)], y1 = pixels[2 * (eye * looks.size() + right) + 1];
    const glm::ivec3 upper = Shaded(GetVec3Color(0)), lower = Shaded(GetVec3Color(1));
    ASSERT_TRUE(upper.y == 0 && lower.y > 0 && upper.z == 0 && lower.z == 0);
    int dark = 0;
    const int steps = static_cast<int>(std::ceil(std::abs(x1 - x0))) + 1;
    for (int k = 0; k < steps; ++k) {
      const double t = static_cast<double>(k) / (steps - 1);
      const std::uint8_t* p = after.eyes[eye].At(static_cast<int>(std::floor(x0 + t * (x1 - x0))),
                                                 static_cast<int>(std::floor(y0 + t * (y1 - y0))));
      const double lowerShare = static_cast<double>(p[1]) / lower.y;
      const double red = lowerShare * lower.x + (1.0 - lowerShare) * upper.x;
      if (lowerShare > 1.02 || std::abs(p[0] - red) > 4.0 || p[2] > 3) {
        ++dark;
        ADD_FAILURE() << "(" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]) << ") at step " << k << " of "
                      << steps << ": no mix of " << upper.x << ", 0, 0 and " << lower.x << ", " << lower.y << ", 0";
      }
    }
    EXPECT_EQ(dark, 0) << "pixels along the cut in eye " << eye << " show neither part";
  }
  logic->Cancel();
  ASSERT_TRUE(FramesUntil(project, [&] { return !manager.HasPendingTasks(); }));
}

}  // namespace
