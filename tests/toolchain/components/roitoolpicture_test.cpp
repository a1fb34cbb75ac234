// What a user sees of the ROI tool's box, through the scripted OpenVR
// runtime and the whole application: a resizable box placed so that one
// corner is at the pointer tip, the controller held to the side with its
// pointer across the view. The corner's taken marker glows green in both
// eyes at the pixel numpy projects the corner's room point to (tools_oracle.py
// pose and project_world, the placement from its numbers), the box's
// outline shows where numpy puts the middle of an edge, and the box's
// middle, an empty volume, stays dark. Locked for painting, the brush
// preview is a ball at the tip in the mask's stored colour (lit, so its
// hue), at numpy's pixel in both eyes, and nothing of that hue lies three
// radii beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/settingsscope.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/support/toolharness.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using PictureProject::Brightest;
using TestSupport::PoseAt;
using TestSupport::PoseJson;

constexpr int k_eyeSize = 256;
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Held to the right of its tip, the pointer turned towards -x, about 0.35
// in front of the eyes.
const TestSupport::Pose12 k_hand =
    PoseAt(glm::vec3(0.05f, 0.02f, -0.35f), TestSupport::Turn(90.0f, glm::vec3(0.0f, 1.0f, 0.0f)));

// The placement by its numbers.
const glm::vec3 k_position(0.02f, 0.4f, -0.03f);
const glm::vec3 k_axis(0.3f, 1.0f, -0.2f);
constexpr float k_angle = 0.6f;
constexpr float k_scale = 0.004f;

glm::mat4 Placement() {
  return glm::translate(glm::mat4(1.0f), k_position) * glm::rotate(glm::mat4(1.0f), k_angle, glm::normalize(k_axis)) *
         glm::scale(glm::mat4(1.0f), glm::vec3(k_scale));
}

glm::vec3 RoomOf(const glm::vec3& d) { return glm::vec3(Placement() * glm::vec4(d, 1.0f)); }

std::string Description(const TestSupport::Pose12& hand = k_hand) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"frames\":[";
  text += "{\"head\":{\"pose\":" + PoseJson(k_head) + "},\"right\":{\"pose\":" + PoseJson(hand) + "}}";
  for (int i = 0; i < 5; ++i) text += ",{\"right\":{\"pose\":" + PoseJson(hand) + "}}";
  return text + "]}";
}

int Encoded(int byte) {
  const double linear = byte / 255.0;
  const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
  return static_cast<int>(std::lround(s * 255.0));
}

std::string Points(const std::vector<glm::vec3>& points) {
  std::string list = "\"points\":[";
  for (std::size_t i = 0; i < points.size(); ++i)
    list += (i > 0 ? "," : "") + std::string("[") + std::to_string(points[i].x) + "," + std::to_string(points[i].y) +
            "," + std::to_string(points[i].z) + "]";
  return list + "]";
}

// A pixel within `radius` of (px, py) (from the lower left) whose colour is
// `colour` within `tolerance` per channel.
bool HasColourNear(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius, const glm::ivec3& colour,
                   int tolerance) {
  const int cx = static_cast<int>(std::floor(px)), cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      const std::uint8_t* p = eye.At(x, y);
      if (std::abs(p[0] - colour.x) <= tolerance && std::abs(p[1] - colour.y) <= tolerance &&
          std::abs(p[2] - colour.z) <= tolerance)
        return true;
    }
  return false;
}

// Hue in degrees and saturation of an RGB triple (0-255).
std::pair<double, double> HueAndSaturation(int r, int g, int b) {
  const int high = std::max({r, g, b}), low = std::min({r, g, b});
  if (high == 0 || high == low) return {0.0, 0.0};
  const double span = high - low;
  double hue = high == r ? (g - b) / span : high == g ? 2.0 + (b - r) / span : 4.0 + (r - g) / span;
  hue = std::fmod(hue * 60.0 + 360.0, 360.0);
  return {hue, span / high};
}

// A pixel within `radius` of (px, py) that shows `colour` (RGB 0-255) as
// the lit ball does: its light scales the colour and adds some white,
// which keeps the hue (within 10 degrees) and leaves it saturated.
bool HasHueOfNear(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius, const glm::ivec3& colour) {
  const double wanted = HueAndSaturation(colour.x, colour.y, colour.z).first;
  const int cx = static_cast<int>(std::floor(px)), cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      const std::uint8_t* p = eye.At(x, y);
      const auto [hue, saturation] = HueAndSaturation(p[0], p[1], p[2]);
      const double apart = std::abs(hue - wanted);
      if (saturation >= 0.25 && std::min(apart, 360.0 - apart) <= 10.0) return true;
    }
  return false;
}

class RoiToolPictureTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("showBoundingBox", false);
  }

  // The run of `description` with the empty project placed by its numbers
  // and drawn before the tools, one frame, then the ROI tool in the right
  // hand; null when any of it fails.
  VoxelProject* StartWithTool(const std::string& description, std::shared_ptr<Tool>& tool) {
    StartHarness(description);
    if (HasFatalFailure()) return nullptr;
    VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "pictureproject");
    if (project == nullptr || !PictureProject::Place(project, k_position, k_axis, k_angle, k_scale)) return nullptr;
    DrawGeometryBeforeTools(project);
    Frame(project);
    tool = harness->GetToolchain().SetRightTool("RoiTool");
    return tool != nullptr ? project : nullptr;
  }
};

TEST_F(RoiToolPictureTest, TheBoxAndItsTakenCornerShowWhereNumpyPutsThem) {
  std::shared_ptr<Tool> tool;
  VoxelProject* project = StartWithTool(Description(), tool);
  ASSERT_NE(project, nullptr);
  ASSERT_NE(tool->GetComponent<RoiToolLogic>(), nullptr);

  // numpy's tip, and the box whose upper corner lies just beside it.
  const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, k_hand));
  ASSERT_EQ(pose.size(), 19u);
  const glm::vec3 tip(static_cast<float>(pose[16]), static_cast<float>(pose[17]), static_cast<float>(pose[18]));
  // 0.02 nearer the eyes than the tip (room -y is tracking +z), clear of
  // the controller's model and within reach of being taken.
  const glm::vec3 corner =
      glm::vec3(glm::inverse(Placement()) * glm::vec4(tip + glm::vec3(0.0f, -0.02f, 0.0f), 1.0f));
  const glm::vec3 lower = corner - glm::vec3(12.0f, 10.0f, 8.0f);
  ROIManager* roi = project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  roi->SetRoiBB(lower, corner, true);
  roi->SetIsRoiDrawn(true);
  roi->SetLocked(true);
  roi->SetEnableResizingForMaskOctree(true);
  ASSERT_EQ(roi->GetMax(), corner) << "the box does not fit the data";
  Frame(project);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);
  EXPECT_GE(roi->GetHighlightedCornerIndex(true), 0);

  // The tool's queue: the taken corner's marker at the corner's room point.
  int markers = 0;
  for (const std::uint32_t i : frame.spheres) {
    const GeometryVertex& v = frame.vertices.at(i);
    if (v.size != RoiToolLogic::k_handleMarkerSize) continue;
    ++markers;
    EXPECT_LT(glm::distance(v.position, RoomOf(corner)), 1e-4f);
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(25, 235, 15, 255));
  }
  EXPECT_EQ(markers, 1);

  // The corner, the middle of the upper edge along x, the box's middle.
  const glm::vec3 edge(0.5f * (lower.x + corner.x), corner.y, corner.z);
  const std::vector<glm::vec3> points = {RoomOf(corner), RoomOf(edge), RoomOf(0.5f * (lower + corner))};
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, k_hand, Points(points)));
  ASSERT_EQ(pixels.size(), 2 * 2 * points.size());
  const std::size_t n = points.size();
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const auto at = [&](std::size_t i) {
      return std::make_pair(pixels[eye * 2 * n + 2 * i], pixels[eye * 2 * n + 2 * i + 1]);
    };
    for (std::size_t i = 0; i < n; ++i) {
      const auto [px, py] = at(i);
      ASSERT_TRUE(px > 8 && py > 8 && px < k_eyeSize - 8 && py < k_eyeSize - 8) << i << ": " << px << ", " << py;
    }
    // The marker's green around the corner's pixel (the manager's handle
    // of the corner sits at its centre).
    const auto [cx, cy] = at(0);
    const glm::ivec3 green(Encoded(25), Encoded(235), Encoded(15));
    EXPECT_TRUE(HasColourNear(frame.eyes[eye], cx, cy, 6, green, 12)) << "no green marker at " << cx << ", " << cy;
    const auto [ex, ey] = at(1);
    EXPECT_TRUE(Brightest(frame.eyes[eye], ex, ey, 2).lit) << "no outline at " << ex << ", " << ey;
    const auto [mx, my] = at(2);
    EXPECT_FALSE(Brightest(frame.eyes[eye], mx, my, 1).lit) << "the box's middle is lit";
  }
}

TEST_F(RoiToolPictureTest, TheBrushPreviewIsABallOfTheMasksColourAtTheTip) {
  // The pointer turned towards the eyes, so that the ball at its tip lies
  // in front of the controller's model.
  const TestSupport::Pose12 hand =
      PoseAt(glm::vec3(0.02f, -0.03f, -0.5f), TestSupport::Turn(180.0f, glm::vec3(0.0f, 1.0f, 0.0f)));
  std::shared_ptr<Tool> tool;
  VoxelProject* project = StartWithTool(Description(hand), tool);
  ASSERT_NE(project, nullptr);
  RoiToolLogic* logic = tool->GetComponent<RoiToolLogic>();
  ASSERT_NE(logic, nullptr);
  ROIManager* roi = project->GetROIManager();
  ASSERT_NE(roi, nullptr);
  // A box about the data, locked for painting mask 5 of a stored colour
  // (0xBBGGRR).
  const glm::ivec3 colour(220, 60, 180);
  roi->SetMaskColorByID(static_cast<std::uint32_t>(colour.x | colour.y << 8 | colour.z << 16), 5);
  ASSERT_EQ(roi->GetMaskColorByID(5), static_cast<std::uint32_t>(colour.x | colour.y << 8 | colour.z << 16));
  roi->SetRoiBB(glm::vec3(-20.0f), glm::vec3(20.0f), true);
  roi->SetIsRoiDrawn(true);
  roi->SetLocked(true);
  roi->SetEnableResizingForMaskOctree(false);
  roi->SetMaskEditMode(0);
  roi->SetMaskID(5);
  settings.SetInt("ROIBrushType", 0);
  settings.SetBool("showButtonLabels", false);
  // Wider than the controller's model, whose body holds the tip.
  logic->SetBrushSize(20);
  Frame(project);
  const TestSupport::ToolFrame& frame = Frame(project);
  ASSERT_EQ(frame.eyes.size(), 2u);

  const std::vector<double> pose = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, hand));
  ASSERT_EQ(pose.size(), 19u);
  const glm::vec3 tip(static_cast<float>(pose[16]), static_cast<float>(pose[17]), static_cast<float>(pose[18]));
  const float radius = logic->GetBrushSize();
  int balls = 0;
  for (const std::uint32_t i : frame.spheres) {
    const GeometryVertex& v = frame.vertices.at(i);
    if (v.size != radius) continue;
    ++balls;
    EXPECT_LT(glm::distance(v.position, tip), 1e-4f);
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(colour, 255));
  }
  EXPECT_EQ(balls, 1);

  // The tip, and a point three radii beside it across the view.
  const std::vector<glm::vec3> points = {tip, tip + glm::vec3(3.0f * radius, 0.0f, 0.0f)};
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, hand, Points(points)));
  ASSERT_EQ(pixels.size(), 2 * 2 * points.size());
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const double* at = &pixels[eye * 4];
    ASSERT_TRUE(at[0] > 8 && at[1] > 8 && at[0] < k_eyeSize - 8 && at[1] < k_eyeSize - 8) << at[0] << ", " << at[1];
    EXPECT_TRUE(HasHueOfNear(frame.eyes[eye], at[0], at[1], 2, colour))
        << "no brush colour at " << at[0] << ", " << at[1];
    EXPECT_FALSE(HasHueOfNear(frame.eyes[eye], at[2], at[3], 1, colour))
        << "the brush colour reaches " << at[2] << ", " << at[3];
  }
}

}  // namespace
