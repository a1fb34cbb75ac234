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
#include <cstring>
#include <set>
#include <map>
#include <cstdlib>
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
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/support/convertedvolume.h"
#include "toolchain/support/promptanswer.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "support/testfiles.h"
#include "projectfileio/project.h"
#include "vfframework/vfgui/vfguislider.h"
#include "taskmanager/taskmanager.h"
#include "support/pythonhome.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vivevr/vivevr.h"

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

// A stored mask colour byte as the volume pass draws it: the colour map
// holds the bytes as sRGB, the sampler hands them over as linear light and
// the pass writes its target without encoding.
int Decoded(int byte) {
  const double s = byte / 255.0;
  const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  return static_cast<int>(std::lround(linear * 255.0));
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

// The mask file oracle's command line up to its verb.
std::string MaskOracle() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) + "/tests/projectfileio/scripts/mask_oracle.py");
}

// A converted 64^3 volume of `sample` in dir / `name` whose mask file,
// written by the oracle, holds one root record: voxel k (x fastest) is
// ids[k % count] of the comma-separated `ids`. `vxk` is the mask file's
// path; failures are the test's.
std::filesystem::path WriteMaskedVolume(const std::filesystem::path& dir, const std::string& name,
                                        const ConvertedVolume::Sample& sample, const std::string& ids,
                                        std::string& vxk) {
  const std::filesystem::path folder = ConvertedVolume::WriteVolume(dir / name, glm::vec3(1.0f), sample);
  {
    ProjectIO::Project opened = ProjectIO::OpenProject(folder);
    vxk = std::string(opened.GetPathToVxkFile());
    opened.GetDBAccessor().Close();
    opened.Close();
  }
  const std::string s = std::to_string(ConvertedVolume::k_side);
  const std::filesystem::path spec = dir / (name + "_mask.json");
  TestSupport::WriteFileBytes(spec, "{\"out\": \"" + vxk + "\", \"block\": [" + s + ", " + s + ", " + s +
                                        "], \"frames\": 1, \"levels\": 0, \"records\": [{\"frame\": 0, "
                                        "\"path\": 0, \"ids\": [" + ids + "]}]}");
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(MaskOracle() + " write " + TestSupport::ShellQuote(spec.string()) + " 2>&1", &output), 0)
      << output;
  return folder;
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

  // The project's volume pass drawn into each eye before the tools, and
  // the ROI tool in the right hand with its panel built; null when any of
  // it fails.
  RoiToolMenuHandler* DrawVolumeAndOpenPanel(VoxelProject* project, std::shared_ptr<Tool>& tool,
                                             std::unique_ptr<VF::GUI::Element>& panel) {
    const auto* vive = dynamic_cast<const VF::VR::ViveVR*>(harness->GetDevice().get());
    if (vive == nullptr) return nullptr;
    harness->SetBeforeTools([project, vive](int eye, VF::Camera& camera) {
      project->OnNonUIRender(static_cast<int>(vive->GetEyeTarget(eye).depthTexture), true, &camera);
    });
    tool = harness->GetToolchain().SetRightTool("RoiTool");
    auto* menu = tool != nullptr ? dynamic_cast<RoiToolMenuHandler*>(tool->GetComponent<ToolMenuHandler>()) : nullptr;
    if (menu != nullptr) panel = menu->BuildMenu();
    return panel != nullptr ? menu : nullptr;
  }

  // Frames until the driver misses no brick and draws some, then one more.
  TestSupport::ToolFrame Settle(VoxelProject* project) {
    for (int i = 0; i < 200; ++i) {
      Frame(project);
      if (project->GetOctree()->GetMissingBlockCount() == 0 && !project->GetOctree()->GetDrawList().empty() && i > 0)
        break;
    }
    return Frame(project);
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

// A bright 64^3 volume in front of the eyes whose mask file (written by
// mask_oracle.py) gives its lower half in x to mask 7 and leaves the rest
// unmasked; drawn in both eyes by the volume pass with the mask colours
// shown. The colour picker opened from the tool's panel, its hue slider
// and square moved as the prompt sends them and "Apply" pressed: the
// pixels where numpy projects the middle of the masked half take the hue
// of the colour numpy's model picks, as the volume pass draws it (within
// 10 degrees), having shown another hue before; the pixels of the unmasked
// half stay as they were, byte for byte.
TEST_F(RoiToolPictureTest, AppliedMaskColourTurnsThePaintedPixelsToThePickedHue) {
  // The hand held low behind the head, out of the view.
  const TestSupport::Pose12 away = PoseAt(glm::vec3(0.3f, -0.4f, 0.3f));
  // Small eyes and a small volume target: the volume pass over llvmpipe
  // costs by the pixel.
  constexpr int k_maskEye = 64;
  settings.SetInt("voxel_render_target_size", 128);
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_maskEye, k_head, away, 40)));
  Core& core = harness->GetCore();
  // Voxel k (x fastest) holds ids[k % 64]: x below 32 is mask 7.
  std::string ids;
  for (int x = 0; x < ConvertedVolume::k_side; ++x) ids += std::string(x > 0 ? ", " : "") + (x < 32 ? "7" : "0");
  std::string vxk;
  const std::filesystem::path folder = WriteMaskedVolume(
      dir.Path(), "masked", [](int, int, int) { return std::uint16_t{3000}; }, ids, vxk);
  ASSERT_FALSE(HasFailure());
  VoxelProject* project = PictureProject::Open(core, folder);
  ASSERT_NE(project, nullptr);
  // About 0.26 across, 0.5 in front of the eyes.
  const glm::vec3 position(0.0f, 0.5f, 0.0f), axis(0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(PictureProject::Place(project, position, axis, 0.0f, 0.004f));
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  for (const char* option : {"JITTER", "ROI", "ZMAP", "COLORRGB"}) render->EnableOption(option, false, false);
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 4000.0f / 65535.0f);
  render->GetVec2Uniform("Threshold")->value = glm::vec2(0.0f, 1.0f);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  project->GetOctree()->ToggleMaskPreviewMode(true);
  ASSERT_TRUE(renderer->GetMaskOctreePreview());
  renderer->SetShowMaskColors(true);
  std::shared_ptr<Tool> tool;
  std::unique_ptr<VF::GUI::Element> panel;
  RoiToolMenuHandler* menu = DrawVolumeAndOpenPanel(project, tool, panel);
  ASSERT_NE(menu, nullptr);
  project->SetMaskID(7, false);
  const auto settle = [&] { return Settle(project); };
  const TestSupport::ToolFrame before = settle();
  ASSERT_EQ(before.eyes.size(), 2u);

  // numpy's pixels of the middles of the two halves (voxel centres x 16
  // and 48 of 64), from the placement's numbers.
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  const auto data = [&, lo = lo, hi = hi](float fx) { return lo + glm::vec3(fx, 0.5f, 0.5f) * (hi - lo); };
  const glm::mat4 place = glm::translate(glm::mat4(1.0f), position) * glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
  const auto room = [&](const glm::vec3& d) { return glm::vec3(place * glm::vec4(d, 1.0f)); };
  const std::vector<glm::vec3> points = {room(data(0.25f)), room(data(0.75f))};
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, away, Points(points)));
  ASSERT_EQ(pixels.size(), 8u);

  // The picker from the panel, its slider at h, the cursor at (x, y), applied.
  constexpr float h = 0.62f, x = 0.9f, y = 0.4f;
  const auto send = [&](const std::string& name) {
    VF::BasicEvents::GUIAction event;
    event.action = name;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  };
  const auto setter = [&](const char* argument, float value, float value2) {
    VF::BasicEvents::GUIAction event;
    event.action = "prompt_setter";
    event.argument = argument;
    event.value = value;
    event.value2 = value2;
    core.GetEventManager()->Emit(event, ToolPanel::k_promptLayer);
  };
  send("masksTab");
  send("set_mask_color");
  setter("slide_hue", h, 0.0f);
  setter("drag_color", x, y);
  ToolPanel::AnswerPrompt(core, "Apply");
  ASSERT_FALSE(HasFatalFailure());
  const TestSupport::ToolFrame after = settle();
  ASSERT_EQ(after.eyes.size(), 2u);

  const auto hueWorst = [&](const std::string& list) {
    TestSupport::WriteFileBytes(dir / "pixels.txt", list);
    std::string answer;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(std::string(VOXMIRA_SOURCE_DIR) +
                                                                  "/tests/toolchain/scripts/colorpicker_model.py") +
                                          " hue " + std::to_string(h) + " " + std::to_string(x) + " " +
                                          std::to_string(y) + " " + TestSupport::ShellQuote((dir / "pixels.txt").string()) +
                                          " 2>&1",
                                      &answer),
              0)
        << answer;
    const std::size_t at = answer.find("WORST ");
    return at == std::string::npos ? std::make_pair(1000.0, answer) : std::make_pair(std::stod(answer.substr(at + 6)), answer);
  };
  constexpr int k_reach = 2;
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const double mx = pixels[eye * 4 + 0], my = pixels[eye * 4 + 1];
    const double ux = pixels[eye * 4 + 2], uy = pixels[eye * 4 + 3];
    std::string masked, maskedBefore;
    for (int dy = -k_reach; dy <= k_reach; ++dy)
      for (int dx = -k_reach; dx <= k_reach; ++dx) {
        const int px = static_cast<int>(mx) + dx, py = static_cast<int>(my) + dy;
        ASSERT_TRUE(px >= 0 && py >= 0 && px < k_maskEye && py < k_maskEye) << px << ", " << py;
        for (const auto& [frame, list] : {std::make_pair(&after, &masked), std::make_pair(&before, &maskedBefore)}) {
          const std::uint8_t* p = frame->eyes[eye].At(px, py);
          ASSERT_GT(p[0] + p[1] + p[2], 60) << "the masked half is dark at " << px << ", " << py;
          *list += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
        }
        const int qx = static_cast<int>(ux) + dx, qy = static_cast<int>(uy) + dy;
        ASSERT_TRUE(qx >= 0 && qy >= 0 && qx < k_maskEye && qy < k_maskEye) << qx << ", " << qy;
        const std::uint8_t* a = after.eyes[eye].At(qx, qy);
        const std::uint8_t* b = before.eyes[eye].At(qx, qy);
        EXPECT_GT(b[0] + b[1] + b[2], 60) << "the unmasked half is dark at " << qx << ", " << qy;
        EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << "the unmasked pixel " << qx << ", " << qy << " changed";
      }
    const auto [worst, answer] = hueWorst(masked);
    EXPECT_LE(worst, 10.0) << answer;
    const auto [worstBefore, answerBefore] = hueWorst(maskedBefore);
    EXPECT_GT(worstBefore, 30.0) << "the mask showed the picked hue already: " << answerBefore;
  }
}

// A thin slab facing the eyes (y from 30 to 33 of a 64^3 volume, y along
// the view) between the
// render's thresholds of (0.25, 0.5), everything else below them; its
// supervoxels made from the panel with the mask colours shown: where numpy
// projects the middle of a supervoxel, both eyes show that label's colour
// (the ROI manager's table for the id as the pass draws its bytes, within
// 10 degrees of hue), which
// the slab had not shown before. Unlocked with the tool's own unlock, the
// mask file's root record, read by mask_oracle.py, holds those labels
// voxel for voxel.
TEST_F(RoiToolPictureTest, SupervoxelsShowTheirLabelColoursWhereTheMaskShows) {
  const TestSupport::Pose12 away = PoseAt(glm::vec3(0.3f, -0.4f, 0.3f));
  constexpr int k_maskEye = 96;
  constexpr int k_y0 = 30, k_y1 = 34;
  settings.SetInt("voxel_render_target_size", 128);
  ASSERT_NO_FATAL_FAILURE(StartHarness(PictureProject::HeldStillDescription(k_maskEye, k_head, away, 40)));
  Core& core = harness->GetCore();
  const auto slab = [](int x, int y, int z) {
    const bool inside = y >= k_y0 && y < k_y1;
    return static_cast<std::uint16_t>(inside ? 24000 + 40 * ((x + z) % 8) : 3000);
  };
  std::string vxk;
  const std::filesystem::path folder = WriteMaskedVolume(dir.Path(), "supervoxels", slab, "0", vxk);
  ASSERT_FALSE(HasFailure());
  const std::string s = std::to_string(ConvertedVolume::k_side);
  VoxelProject* project = PictureProject::Open(core, folder);
  ASSERT_NE(project, nullptr);
  const glm::vec3 position(0.0f, 0.5f, 0.0f), axis(0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(PictureProject::Place(project, position, axis, 0.0f, 0.004f));
  RenderSchemes* schemes = project->GetRenderSchemes();
  schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  // The box's option stays: the supervoxels are the box's mask.
  for (const char* option : {"JITTER", "ZMAP", "COLORRGB"}) render->EnableOption(option, false, false);
  render->EnableOption("MAXPROJECTION", true, true);
  render->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 30000.0f / 65535.0f);
  ASSERT_TRUE(render->GetVec2Uniform("Threshold")->SetValue(glm::vec2(0.25f, 0.5f)));
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_NE(renderer, nullptr);
  project->GetOctree()->ToggleMaskPreviewMode(true);
  renderer->SetShowMaskColors(true);
  std::shared_ptr<Tool> tool;
  std::unique_ptr<VF::GUI::Element> panel;
  RoiToolMenuHandler* menu = DrawVolumeAndOpenPanel(project, tool, panel);
  ASSERT_NE(menu, nullptr);
  ROIManager* rois = project->GetROIManager();
  const glm::vec3 half = project->GetStackSize() * 0.5f;
  rois->SetRoiBB(-half, half, true);
  rois->SetLocked(true);
  const auto settle = [&] { return Settle(project); };
  const TestSupport::ToolFrame before = settle();
  ASSERT_EQ(before.eyes.size(), 2u);

  const auto send = [&](const std::string& name) {
    VF::BasicEvents::GUIAction event;
    event.action = name;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  };
  send("meshesTab");
  auto* compactness = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel.get(), "segmentCompactnessSlider"));
  auto* count = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel.get(), "segmentCountSlider"));
  ASSERT_NE(compactness, nullptr);
  ASSERT_NE(count, nullptr);
  compactness->SetValue(10.0f);
  count->SetValue(9.0f);
  TestSupport::StartTestInterpreter();
  send("create_supervoxels");
  ToolPanel::AnswerPrompt(core, "Create");
  ASSERT_FALSE(HasFatalFailure());
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  const TestSupport::ToolFrame after = settle();
  ASSERT_EQ(after.eyes.size(), 2u);

  // Each label's middle voxel in the slab's middle plane, where three
  // voxels every way hold the same label.
  const std::shared_ptr<Raster> labels = renderer->GetMaskRaster();
  ASSERT_NE(labels, nullptr);
  ASSERT_EQ(labels->GetDataType(), Raster::R16);
  const auto label = [&](int x, int y, int z) {
    std::uint16_t v;
    std::memcpy(&v, labels->GetScanLinePtr(y, z) + 2 * x, 2);
    return v;
  };
  constexpr int k_plane = (k_y0 + k_y1) / 2;
  std::map<std::uint16_t, std::pair<glm::dvec2, int>> sums;
  for (int z = 0; z < ConvertedVolume::k_side; ++z)
    for (int x = 0; x < ConvertedVolume::k_side; ++x)
      if (const std::uint16_t l = label(x, k_plane, z); l != 0) {
        sums[l].first += glm::dvec2(x, z);
        ++sums[l].second;
      }
  ASSERT_GE(sums.size(), 4u) << "too few supervoxels to tell their colours apart";
  std::vector<std::pair<std::uint16_t, glm::ivec2>> middles;
  for (const auto& [l, sum] : sums) {
    const glm::ivec2 m(glm::round(sum.first / static_cast<double>(sum.second)));
    bool uniform = true;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const int x = m.x + dx, z = m.y + dy;
        uniform = uniform && x >= 0 && z >= 0 && x < ConvertedVolume::k_side && z < ConvertedVolume::k_side &&
                  label(x, k_plane, z) == l;
      }
    if (uniform) middles.emplace_back(l, m);
  }
  ASSERT_GE(middles.size(), 3u) << "too few supervoxels wide enough to be seen";
  const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
  const glm::mat4 place = glm::translate(glm::mat4(1.0f), position) * glm::scale(glm::mat4(1.0f), glm::vec3(0.004f));
  std::vector<glm::vec3> points;
  for (const auto& [l, m] : middles) {
    const glm::vec3 f = (glm::vec3(m.x, k_plane, m.y) + 0.5f) / static_cast<float>(ConvertedVolume::k_side);
    points.push_back(glm::vec3(place * glm::vec4(lo + f * (hi - lo), 1.0f)));
  }
  const std::vector<double> pixels =
      TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(k_head, away, Points(points)));
  ASSERT_EQ(pixels.size(), 4 * points.size());
  std::set<std::uint32_t> shown;
  for (std::size_t i = 0; i < middles.size(); ++i) {
    const std::uint32_t packed = rois->GetMaskColorByID(middles[i].first);
    const glm::ivec3 colour(Decoded(packed & 0xff), Decoded((packed >> 8) & 0xff), Decoded((packed >> 16) & 0xff));
    shown.insert(packed & 0xffffff);
    for (std::size_t eye = 0; eye < 2; ++eye) {
      SCOPED_TRACE("label " + std::to_string(middles[i].first) + ", eye " + std::to_string(eye));
      const std::size_t at = eye * 2 * middles.size() + 2 * i;
      const double px = pixels[at], py = pixels[at + 1];
      const std::uint8_t* p = after.eyes[eye].At(static_cast<int>(px), static_cast<int>(py));
      EXPECT_TRUE(HasHueOfNear(after.eyes[eye], px, py, 1, colour))
          << "want " << colour.x << " " << colour.y << " " << colour.z << " at " << px << ", " << py << ", see "
          << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
      EXPECT_FALSE(HasHueOfNear(before.eyes[eye], px, py, 1, colour)) << "the slab showed the colour before";
    }
  }
  EXPECT_GE(shown.size(), 3u) << "the labels' colours are not told apart";

  RoiToolLogic* logic = tool->GetComponent<RoiToolLogic>();
  ASSERT_NE(logic, nullptr);
  logic->ToggleRoiLock(false);
  rois->WaitForMaskAppends();
  const std::filesystem::path saved = dir / "root_record.bin";
  std::string listed;
  ASSERT_EQ(TestSupport::RunCommand(MaskOracle() + " body " + TestSupport::ShellQuote(vxk) + " 0 " +
                                        TestSupport::ShellQuote(saved.string()) + " 2>&1",
                                    &listed),
            0)
      << listed;
  EXPECT_NE(listed.find("block " + s + " " + s + " " + s), std::string::npos) << listed;
  const std::string body = TestSupport::ReadFileBytes(saved);
  const std::size_t side = ConvertedVolume::k_side;
  ASSERT_EQ(body.size(), 2 * side * side * side);
  std::size_t differing = 0;
  for (int z = 0; z < ConvertedVolume::k_side; ++z)
    for (int y = 0; y < ConvertedVolume::k_side; ++y)
      for (int x = 0; x < ConvertedVolume::k_side; ++x) {
        std::uint16_t stored;
        std::memcpy(&stored, body.data() + 2 * ((static_cast<std::size_t>(z) * side + y) * side + x), 2);
        if (stored != label(x, y, z)) ++differing;
      }
  EXPECT_EQ(differing, 0u) << "voxels of the saved root record differ from the supervoxel labels";
}

}  // namespace
