// The coordinate tool as a user meets it, through the scripted OpenVR
// runtime and the whole application: its tablet screen read back against
// the FreeType model of the text engine (scripts/screen_oracle.py, "Small"
// style from fonts.xml, 72 dpi) with the pointer tip's coordinates from
// numpy — world coordinates in metres on a new tool, the project's data
// coordinates and unit after a touchpad click, back after a second — the
// crosshair moved to numpy's data tip by a trigger release (of the
// attached project while that one is current), which releases are
// consumed, and the red tip point left out while key frames are captured.
//
// VOXMIRA_SCREEN_PICTURES_DIR, when set, receives each screen and its
// model as PPM files for a person to compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/crosshair.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/components/coordinatetool/coordinatereaderscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_side = 64;
constexpr int k_width = 150;
constexpr int k_height = 75;
constexpr std::uint32_t k_touchpad = 3;
constexpr std::uint32_t k_trigger = 4;
// The micro sign, as UTF-8.
constexpr const char* k_micrometres = "\xCE\xBCm";

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Level in front of the head, a little to the right and low: no readout
// lies near a rounding boundary of two decimals (the oracle says so).
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.0437f, -0.0479f, -0.1733f));

// Where a project stands in the room, as the oracle takes it.
struct Placement {
  glm::vec3 position;
  glm::vec3 axis;
  float angle;
  float scale;
  glm::vec3 voxelSize;
};
const Placement k_main{{0.3f, 0.8f, 1.2f}, {0.2f, -0.6f, 0.77f}, 0.9f, 0.031f, {0.5f, 0.5f, 2.0f}};
const Placement k_attached{{-0.1f, 0.1f, 0.05f}, {0.0f, 0.0f, 1.0f}, 0.7f, 0.01f, {1.0f, 1.0f, 1.0f}};

std::string Event(const char* kind, const char* button) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"" + button + "\"}";
}
std::string Press(const char* button) {
  return std::string("{\"right\":{\"pressed\":[\"") + button + "\"]},\"events\":[" + Event("press", button) + "]}";
}
std::string Release(const char* button) {
  return std::string("{\"right\":{\"pressed\":[]},\"events\":[") + Event("unpress", button) + "]}";
}

std::string Description(const std::vector<std::string>& frames) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[256,256],\"frames\":[{\"head\":{\"pose\":" +
                     PoseJson(k_head) + "},\"right\":{\"pose\":" + PoseJson(k_hand) + "}}";
  for (const std::string& f : frames) text += "," + f;
  return text + "]}";
}

Json::Value Vector(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

void WritePpm(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, bool bottomFirst) {
  std::string bytes = "P6\n" + std::to_string(k_width) + " " + std::to_string(k_height) + "\n255\n";
  for (int row = 0; row < k_height; ++row) {
    const int y = bottomFirst ? k_height - 1 - row : row;
    for (int x = 0; x < k_width; ++x)
      bytes.append(reinterpret_cast<const char*>(&rgba[(static_cast<std::size_t>(y) * k_width + x) * 4]), 3);
  }
  TestSupport::WriteFileBytes(path, bytes);
}

class CoordinateToolTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    settings.SetBool("forceIsotropicity", true);
  }

  void Start(const std::vector<std::string>& frames) {
    StartHarness(Description(frames));
  }

  // A converted 64³ UINT16 project in its own folder, of the placement's
  // voxel size and the given unit, opened and placed in the room.
  VoxelProject* OpenProject(const std::string& name, const Placement& where, const std::string& unit,
                            bool attached) {
    const std::filesystem::path path =
        ConvertedVolume::WriteVolume(dir / name, where.voxelSize, ConvertedVolume::Zero(), nullptr, unit);
    VoxelProject* project = PictureProject::Open(harness->GetCore(), path, attached);
    PictureProject::Place(project, where.position, where.axis, where.angle, where.scale);
    EXPECT_EQ(project->GetProjectUnit(), unit);
    return project;
  }

  CoordinateReaderScene* TakeCoordinateTool() {
    harness->RunFrame();
    tool = harness->GetToolchain().SetRightTool("CoordinateTool");
    if (!tool) return nullptr;
    EXPECT_EQ(harness->GetToolchain().GetRightToolName(), "CoordinateTool");
    return tool->GetComponent<CoordinateReaderScene>();
  }

  // The oracle's readout for the hand: the tip, its data coordinates in
  // `where`, and the two lines the screen should show.
  Json::Value Readout(const std::string& frame, const std::string& unit, const Placement* where) {
    Json::Value request = TestSupport::ParseJson(harness->OracleRequest(k_head, k_hand));
    request["frame"] = frame;
    request["unit"] = unit;
    if (where != nullptr) {
      request["project"]["position"] = Vector(where->position);
      request["project"]["axis"] = Vector(where->axis);
      request["project"]["angle"] = static_cast<double>(where->angle);
      request["project"]["scale"] = static_cast<double>(where->scale);
      request["project"]["voxelSize"] = Vector(where->voxelSize);
      request["project"]["isotropic"] = true;
    }
    Json::Value answer = TestSupport::RunScriptOracle("screen_oracle.py", "coordinates", request);
    EXPECT_FALSE(answer["close"].asBool()) << "a readout lies at a rounding boundary; move the hand: "
                                           << TestSupport::CompactJson(answer);
    return answer;
  }

  static std::vector<std::uint8_t> ReadScreen(const TabletScreen& screen) {
    const VF::FBO* buffer = screen.GetBuffer();
    if (buffer == nullptr) return {};
    GLint before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_width, k_height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
    return pixels;
  }

  // The screen against the model of the readout's two lines: the first at
  // (10, 20) laid out without the local code page, the second at (10, 40)
  // with it, both "Small".
  void ExpectScreenShows(const TabletScreen& screen, const Json::Value& readout, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<std::uint8_t> actual = ReadScreen(screen);
    ASSERT_EQ(actual.size(), static_cast<std::size_t>(k_width * k_height * 4)) << "no screen was rendered";
    TestSupport::TempDir scratch;
    Json::Value request;
    request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
    request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
    request["width"] = k_width;
    request["height"] = k_height;
    request["dpi"] = 72;
    for (int c : {0, 0, 0, 255}) request["background"].append(c);
    request["out"] = (scratch / "screen.raw").string();
    const double positions[2][2] = {{10.0, 20.0}, {10.0, 40.0}};
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
      Json::Value line;
      line["spans"] = readout["lines"][i];
      line["style"] = "Small";
      line["position"].append(positions[i][0]);
      line["position"].append(positions[i][1]);
      line["local"] = i == 1;
      request["lines"].append(line);
    }
    TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
    const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
    const std::vector<std::uint8_t> expected(bytes.begin(), bytes.end());
    ASSERT_EQ(expected.size(), actual.size());
    if (const char* folder = std::getenv("VOXMIRA_SCREEN_PICTURES_DIR")) {
      std::string name = "coordinates_";
      for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      WritePpm(std::filesystem::path(folder) / (name + "_screen.ppm"), actual, true);
      WritePpm(std::filesystem::path(folder) / (name + "_model.ppm"), expected, false);
    }
    // Over the whole screen, and over the pixels that either picture
    // inks: a wrong digit changes too few pixels of the whole to show.
    int matching = 0, lit = 0, ink = 0, inkMatching = 0;
    for (int y = 0; y < k_height; ++y) {
      for (int x = 0; x < k_width; ++x) {
        const std::uint8_t* a = &actual[(static_cast<std::size_t>(k_height - 1 - y) * k_width + x) * 4];
        const std::uint8_t* e = &expected[(static_cast<std::size_t>(y) * k_width + x) * 4];
        bool close = true, inked = false;
        for (int c = 0; c < 3; ++c) {
          close = close && std::abs(int(a[c]) - int(e[c])) <= 8;
          inked = inked || a[c] > 24 || e[c] > 24;
        }
        matching += close ? 1 : 0;
        lit += (e[0] + e[1] + e[2]) > 60 ? 1 : 0;
        ink += inked ? 1 : 0;
        inkMatching += inked && close ? 1 : 0;
      }
    }
    EXPECT_GT(lit, 60);
    EXPECT_GE(matching, (k_width * k_height * 99 + 99) / 100)
        << matching << " of " << k_width * k_height << " pixels within 8 levels of the model for "
        << TestSupport::CompactJson(readout["lines"]);
    EXPECT_GE(inkMatching, (ink * 99 + 99) / 100) << inkMatching << " of the " << ink << " inked pixels match";
  }

  // A release offered to the tool as the toolchain offers it. Whether the
  // scene consumed it, and whether the queue went on past the scene to the
  // components below it (the radial menu, the movement).
  struct Offered {
    bool sceneConsumed = false;
    bool reachedBelow = false;
  };
  Offered Dispatch(std::uint32_t button) {
    const auto controller = harness->GetToolchain().GetRightController();
    Offered offered;
    const ToolComponent* scene = tool->GetComponent<CoordinateReaderScene>();
    tool->DispatchInput([&](const Tool::ComponentPtr& component) {
      const bool consumed = component->OnUnpress(controller, nullptr, button);
      if (component.get() == scene) offered.sceneConsumed = consumed;
      if (component->inputMode == ToolComponent::k_queue && component->priority < scene->priority)
        offered.reachedBelow = true;
      return consumed;
    });
    return offered;
  }

  static void ExpectNear(const glm::vec3& got, const Json::Value& want, const std::string& what) {
    for (int i = 0; i < 3; ++i) {
      const double w = want[i].asDouble();
      EXPECT_NEAR(got[i], w, 1e-4 * std::max(1.0, std::fabs(w))) << what << ", axis " << i;
    }
  }

  std::shared_ptr<Tool> tool;
};

TEST_F(CoordinateToolTest, TheScreenReadsWorldThenObjectCoordinatesAndTheTriggerPlacesTheCrosshair) {
  Start({"{}", Press("touchpad"), Release("touchpad"), "{}", Press("trigger"), Release("trigger"), "{}",
         Press("trigger"), Release("trigger"), "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  VoxelProject* project = OpenProject("main", k_main, k_micrometres, false);
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->GetCrosshair(), nullptr);
  CoordinateReaderScene* scene = TakeCoordinateTool();  // frame 0
  ASSERT_NE(scene, nullptr);

  // A new tool: World / m and the tip in the room.
  harness->RunFrame();  // 1
  const Json::Value world = Readout("World", "m", &k_main);
  ExpectScreenShows(scene->GetScreen(), world, "a new tool");
  harness->RunFrame();  // 2: the touchpad pressed, nothing changes
  ExpectScreenShows(scene->GetScreen(), world, "the touchpad pressed");

  // The release switches to the project's data coordinates and unit.
  harness->RunFrame();  // 3
  const Json::Value object = Readout("Object", k_micrometres, &k_main);
  ExpectScreenShows(scene->GetScreen(), object, "after one touchpad release");
  // A second release, consumed, goes back to the room in metres.
  const Offered touchpad = Dispatch(k_touchpad);
  EXPECT_TRUE(touchpad.sceneConsumed) << "the touchpad's release was not consumed";
  EXPECT_FALSE(touchpad.reachedBelow) << "the touchpad's release went on to the radial menu";
  harness->RunFrame();  // 4
  ExpectScreenShows(scene->GetScreen(), world, "after a second touchpad release");

  // The trigger's release puts the crosshair at the tip in data
  // coordinates; the screen stays in the room.
  const glm::vec3 away(-3.0f, 4.0f, 5.0f);
  project->GetCrosshair()->SetPosition(away);
  harness->RunFrame();  // 5: pressed
  EXPECT_EQ(project->GetCrosshair()->GetPosition(), away) << "moved by the press";
  harness->RunFrame();  // 6: released
  ExpectNear(project->GetCrosshair()->GetPosition(), object["data"], "the crosshair after the trigger's release");
  ExpectScreenShows(scene->GetScreen(), world, "after the trigger");
  project->GetCrosshair()->SetPosition(away);
  const Offered trigger = Dispatch(k_trigger);
  EXPECT_FALSE(trigger.sceneConsumed) << "the trigger's release was consumed";
  EXPECT_TRUE(trigger.reachedBelow) << "the trigger's release did not go on past the scene";
  ExpectNear(project->GetCrosshair()->GetPosition(), object["data"], "the crosshair after a dispatched release");
  harness->RunFrame();  // 7

  // An attached project current: its crosshair moves, to the tip in its
  // own coordinates, and the main project's stays.
  VoxelProject* attached = OpenProject("attached", k_attached, "mm", true);
  ASSERT_NE(attached, nullptr);
  ASSERT_EQ(harness->GetCore().GetCurrentProject(), attached);
  ASSERT_NE(attached->GetCrosshair(), nullptr);
  attached->GetCrosshair()->SetPosition(away);
  project->GetCrosshair()->SetPosition(away);
  harness->RunFrame();  // 8: pressed
  harness->RunFrame();  // 9: released
  const Json::Value inAttached = Readout("Object", "mm", &k_attached);
  ExpectNear(attached->GetCrosshair()->GetPosition(), inAttached["data"], "the attached project's crosshair");
  EXPECT_EQ(project->GetCrosshair()->GetPosition(), away) << "the main project's crosshair moved";
  // Its coordinates and unit on the screen.
  EXPECT_TRUE(Dispatch(k_touchpad).sceneConsumed);
  harness->RunFrame();  // 10
  ExpectScreenShows(scene->GetScreen(), inAttached, "the attached project's coordinates");
}

// The red point of size 0.0025 at numpy's tip is queued every frame, with
// a project and without; while key frames are captured it is not.
TEST_F(CoordinateToolTest, TheRedTipPointIsLeftOutWhileKeyFramesAreCaptured) {
  Start({"{}", "{}", "{}", "{}", "{}", "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(OpenProject("main", k_main, k_micrometres, false), nullptr);
  ASSERT_NE(TakeCoordinateTool(), nullptr);
  const Json::Value readout = Readout("World", "m", nullptr);
  KeyFrameManager* keyFrames = harness->GetCore().GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);

  const auto redTipPoints = [&](const TestSupport::ToolFrame& frame) {
    int count = 0;
    for (std::uint32_t i : frame.points) {
      const GeometryVertex& v = frame.vertices[i];
      if (glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]) != glm::ivec4(255, 0, 0, 255)) continue;
      EXPECT_FLOAT_EQ(v.size, 0.0025f);
      ExpectNear(v.position, readout["world"], "the red point");
      ++count;
    }
    return count;
  };
  EXPECT_EQ(redTipPoints(harness->RunFrame()), 1);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, true);
  EXPECT_EQ(redTipPoints(harness->RunFrame()), 0) << "a red point while capturing";
  EXPECT_EQ(redTipPoints(harness->RunFrame()), 0) << "a red point while capturing";
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  EXPECT_EQ(redTipPoints(harness->RunFrame()), 1);
  harness->GetCore().CloseProjects();
  EXPECT_EQ(redTipPoints(harness->RunFrame()), 1) << "without a project";
}

TEST_F(CoordinateToolTest, WithoutAProjectTheScreenKeepsItsLastPicture) {
  Start({"{}", "{}", Press("touchpad"), Release("touchpad"), "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(OpenProject("main", k_main, k_micrometres, false), nullptr);
  CoordinateReaderScene* scene = TakeCoordinateTool();
  ASSERT_NE(scene, nullptr);
  harness->RunFrame();
  ExpectScreenShows(scene->GetScreen(), Readout("World", "m", nullptr), "with the project");
  const std::vector<std::uint8_t> last = ReadScreen(scene->GetScreen());
  harness->GetCore().CloseProjects();
  for (int i = 0; i < 4; ++i) {
    harness->RunFrame();
    EXPECT_EQ(ReadScreen(scene->GetScreen()), last) << "frame " << i << ": drawn again without a project";
  }
  // The touchpad still flips the frame; the picture shows it only once a
  // project is back.
  EXPECT_EQ(scene->frameName, "Object");
}

}  // namespace
