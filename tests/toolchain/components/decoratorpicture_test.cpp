// What a user sees of an arrow the decorator tool places, through the
// scripted OpenVR runtime and the whole application: a trigger click at
// one tip, the hand moved about 15 cm, a second click; then, with the hand
// out of sight, the arrow glows in the decoration colour in both eyes
// along the segment numpy projects between the two tips (tools_oracle.py
// pose and project_world), its head (a cone at the first tip, widest a
// third of the way along) wider across than its shaft, and the eye dark
// beside it. While the arrow is being placed its translucent preview is
// already there, dimmer than the placed arrow. The placed arrow is drawn
// by the decorator manager into the project's geometry, which the project
// draws with its placement; the preview by the tool's scene into the
// room's geometry.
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
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/components/decoratortool/decoratortoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_eyeSize = 512;
constexpr int k_side = 64;

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Out of both eyes' sight, low and to the right.
const TestSupport::Pose12 k_away = PoseAt(glm::vec3(0.3f, -0.35f, -0.1f));
// The two clicks, the controllers held level (tracking space): tips about
// 0.4 in front of the eyes and 15 cm apart.
const glm::vec3 k_first(-0.08f, 0.04f, -0.32f);
const glm::vec3 k_second(0.065f, -0.02f, -0.35f);

std::string Event(const char* kind) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"trigger\"}";
}

// The frame numbers of the script below.
constexpr int k_previewFrame = 7;
constexpr int k_placedFrame = 9;

// Frame 0 finds the controller; 1 at the first tip; 2 pressed; 3
// released; 4 to 6 on the way; 7 at the second tip; 8 pressed; 9
// released; then away.
std::string Description() {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  const std::string first = "\"pose\":" + PoseJson(PoseAt(k_first));
  const std::string second = "\"pose\":" + PoseJson(PoseAt(k_second));
  text += "{\"head\":{\"pose\":" + PoseJson(k_head) + "},\"right\":{" + first + "}}";
  text += ",{\"right\":{" + first + "}}";
  text += ",{\"right\":{" + first + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
  text += ",{\"right\":{" + first + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  for (int i = 1; i <= 3; ++i) {
    const glm::vec3 p = k_first + (k_second - k_first) * (static_cast<float>(i) / 4.0f);
    text += ",{\"right\":{\"pose\":" + PoseJson(PoseAt(p)) + "}}";
  }
  text += ",{\"right\":{" + second + "}}";
  text += ",{\"right\":{" + second + ",\"pressed\":[\"trigger\"]},\"events\":[" + Event("press") + "]}";
  text += ",{\"right\":{" + second + ",\"pressed\":[]},\"events\":[" + Event("unpress") + "]}";
  for (int i = 0; i < 4; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(k_away) + "}}";
  return text + "]}";
}

bool Red(const std::uint8_t* p) { return p[0] > 90 && p[1] * 3 < p[0] && p[2] * 2 < p[0]; }
int Sum(const std::uint8_t* p) { return p[0] + p[1] + p[2]; }

// The brightest red of the neighbourhood: its red channel (0 when none).
int RedNear(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius) {
  int best = 0;
  const int cx = static_cast<int>(std::floor(px));
  const int cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      if (Red(eye.At(x, y))) best = std::max(best, static_cast<int>(eye.At(x, y)[0]));
    }
  return best;
}

bool DarkNear(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius) {
  const int cx = static_cast<int>(std::floor(px));
  const int cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      if (Sum(eye.At(x, y)) > 60) return false;
    }
  return true;
}

// How many red pixels a line across the arrow at (px, py) meets, the line
// at right angles to (dx, dy) in the picture.
int WidthAcross(const TestSupport::ToolFrame::Eye& eye, double px, double py, double dx, double dy) {
  const double length = std::hypot(dx, dy);
  const double nx = -dy / length, ny = dx / length;
  int count = 0;
  for (int t = -40; t <= 40; ++t) {
    const int x = static_cast<int>(std::lround(px + nx * t));
    const int y = static_cast<int>(std::lround(py + ny * t));
    if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
    count += Red(eye.At(x, y)) ? 1 : 0;
  }
  return count;
}

class DecoratorPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
    settings.SetBool("forceIsotropicity", false);
  }

  // A converted, empty 64³ UINT16 project, placed turned and scaled in
  // front of the head.
  VoxelProject* OpenProject() {
    VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
    PictureProject::Place(project, glm::vec3(0.05f, 0.4f, -0.02f), glm::vec3(0.3f, 1.0f, -0.2f), 0.6f, 0.012f);
    return project;
  }

  // numpy's world tip of a level controller at tracking position p.
  std::vector<double> Tip(const glm::vec3& p) {
    const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, PoseAt(p)));
    EXPECT_EQ(pose.size(), 19u);
    if (pose.size() != 19u) return {0.0, 0.0, 0.0};
    return {pose[16], pose[17], pose[18]};
  }

  // numpy's pixels of the points a + f (b - a) for the fractions, per eye:
  // [eye][i] = (x, y).
  std::vector<std::vector<std::pair<double, double>>> Pixels(const std::vector<double>& a, const std::vector<double>& b,
                                                              const std::vector<double>& fractions) {
    std::string list = "\"points\":[";
    for (std::size_t i = 0; i < fractions.size(); ++i) {
      list += i > 0 ? ",[" : "[";
      for (int k = 0; k < 3; ++k)
        list += (k > 0 ? "," : "") + std::to_string(a[k] + fractions[i] * (b[k] - a[k]));
      list += "]";
    }
    list += "]";
    const std::vector<double> numbers =
        TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_away, list));
    const std::size_t n = fractions.size();
    std::vector<std::vector<std::pair<double, double>>> out(2);
    EXPECT_EQ(numbers.size(), 4 * n);
    if (numbers.size() != 4 * n) return out;
    for (std::size_t eye = 0; eye < 2; ++eye)
      for (std::size_t i = 0; i < n; ++i) out[eye].push_back({numbers[eye * 2 * n + 2 * i], numbers[eye * 2 * n + 2 * i + 1]});
    return out;
  }

};

TEST_F(DecoratorPictureTest, APlacedArrowGlowsRedFromItsHeadAtTheFirstClickToTheSecond) {
  ASSERT_NO_FATAL_FAILURE(StartHarness(Description()));
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  DrawGeometryBeforeTools(project);

  Frame(project);
  const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("DecoratorTool");
  ASSERT_NE(tool, nullptr);
  DecoratorToolLogic* logic = tool->GetComponent<DecoratorToolLogic>();
  ASSERT_NE(logic, nullptr);
  DecoratorToolManager* decorations = project->GetDecoratorToolManager();
  ASSERT_NE(decorations, nullptr);

  const std::vector<double> a = Tip(k_first);
  const std::vector<double> b = Tip(k_second);
  // Along the arrow: near the point, at the head's base, along the shaft.
  const std::vector<double> fractions = {0.08, 0.3, 0.5, 0.65, 0.8, 0.92};
  const auto pixels = Pixels(a, b, fractions);
  ASSERT_EQ(pixels.size(), 2u);

  std::vector<TestSupport::ToolFrame::Eye> preview;
  for (int frame = 1; frame <= k_placedFrame; ++frame) {
    const TestSupport::ToolFrame& f = Frame(project);
    if (frame == k_previewFrame) {
      EXPECT_EQ(logic->mode, DecoratorToolLogic::PlacingArrow);
      preview = f.eyes;
    }
  }
  EXPECT_EQ(logic->mode, DecoratorToolLogic::ArrowIdle);
  ASSERT_EQ(decorations->GetArrowContainer().size(), 1u) << "the two clicks placed no arrow";
  Frame(project);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);
  ASSERT_EQ(preview.size(), 2u);

  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const TestSupport::ToolFrame::Eye& picture = frame.eyes[eye];
    const auto& p = pixels[eye];
    for (const auto& [x, y] : p) ASSERT_TRUE(x > 40 && y > 40 && x < k_eyeSize - 40 && y < k_eyeSize - 40) << x << ", " << y;
    for (std::size_t i = 0; i < fractions.size(); ++i) {
      SCOPED_TRACE("at " + std::to_string(fractions[i]) + " of the way");
      EXPECT_GT(RedNear(picture, p[i].first, p[i].second, 2), 150) << "no red at " << p[i].first << ", " << p[i].second;
    }
    // Across the arrow: the head's base is wider than the shaft, and 35
    // pixels aside the eye is dark.
    const double dx = p.back().first - p.front().first, dy = p.back().second - p.front().second;
    std::vector<int> widths;
    std::string seen;
    for (const auto& [x, y] : p) {
      widths.push_back(WidthAcross(picture, x, y, dx, dy));
      seen += " " + std::to_string(widths.back());
    }
    // The cone grows from the point to its base, the shaft keeps its width.
    EXPECT_LT(widths[0] + 5, widths[1]) << "widths along the arrow:" << seen;
    EXPECT_GT(widths[1], widths[3] * 3 / 2) << "widths along the arrow:" << seen;
    EXPECT_GE(widths[3], 5) << "the shaft is hardly there; widths along the arrow:" << seen;
    EXPECT_LE(std::abs(widths[3] - widths[5]), 3) << "widths along the arrow:" << seen;
    const double length = std::hypot(dx, dy);
    for (int side : {-1, 1}) {
      const double x = p[3].first - side * 35.0 * dy / length, y = p[3].second + side * 35.0 * dx / length;
      EXPECT_TRUE(DarkNear(picture, x, y, 2)) << "lit beside the shaft at " << x << ", " << y;
    }
    // Beyond both ends, along the arrow, the eye is dark.
    EXPECT_TRUE(DarkNear(picture, p.front().first - 0.2 * dx, p.front().second - 0.2 * dy, 2));
    EXPECT_TRUE(DarkNear(picture, p.back().first + 0.25 * dx, p.back().second + 0.25 * dy, 2));

    // The preview while placing: translucent, so dimmer than the arrow,
    // from the first tip on (the controller stands at the second). Looked
    // at a few pixels off the middle, beside the opaque dashed guide that
    // runs along it.
    for (std::size_t i : {1u, 2u, 3u}) {
      SCOPED_TRACE("the preview at " + std::to_string(fractions[i]) + " of the way");
      const double x = p[i].first - 5.0 * dy / length, y = p[i].second + 5.0 * dx / length;
      const int shown = RedNear(preview[eye], x, y, 0);
      const int placed = RedNear(picture, x, y, 0);
      EXPECT_GT(shown, 0) << "no preview at " << x << ", " << y;
      EXPECT_LT(shown, placed - 20) << "the preview is not translucent at " << x << ", " << y;
    }
    // The guide along the middle is opaque: somewhere near the middle of
    // the preview a pixel is as bright as the placed arrow's.
    EXPECT_GT(RedNear(preview[eye], p[2].first, p[2].second, 3), 200) << "no opaque guide";
  }
}

}  // namespace
