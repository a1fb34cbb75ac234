// The counting tool's tablet screen as a user sees it, through the scripted
// OpenVR runtime and the whole application: the 150 x 75 picture read back
// from the screen's frame buffer against the FreeType model of the text
// engine (scripts/screen_oracle.py over text_oracle.py, at 72 dpi, in the
// "Regular" style that fonts.xml names, read by the oracle itself) — the
// colour's name and its count with their labels in a0a010, "ERASER MODE"
// in aa2222 alone while the grip is held, and the last picture kept once
// the project is closed — and the controller's "display" quad in the eye
// showing that picture, upright, where numpy puts it.
//
// VOXMIRA_SCREEN_PICTURES_DIR, when set, receives each screen and its
// model as PPM files for a person to compare; VOXMIRA_TOOL_FRAMES_DIR the
// eye frames.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <json/json.h>

#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/support/pictureproject.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/tabletscreen.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_eyeSize = 640;
constexpr int k_side = 64;
constexpr int k_width = 150;
constexpr int k_height = 75;
constexpr const char* k_label = "a0a010ff";
constexpr const char* k_eraser = "aa2222ff";

// Both eyes at the head, looking along tracking -z; the controller held
// level in front, its back (where the display faces) towards the eye, the
// display's centre (0, 0.032, 0.05) of the model 0.1 in front of the eye.
const char* const k_eyes = "[[1,0,0,0,0,1,0,0,0,0,1,0],[1,0,0,0,0,1,0,0,0,0,1,0]]";
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
const TestSupport::Pose12 k_hand = PoseAt(glm::vec3(0.0f, -0.032f, -0.15f));

std::string Event(const char* kind, const char* button) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"" + button + "\"}";
}

// The hand in its place from the first frame, then `frames` as given.
std::string Description(const std::vector<std::string>& frames) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eyeSize) + "," +
                     std::to_string(k_eyeSize) + "],\"eye_to_head\":" + k_eyes + ",\"frames\":[{\"head\":{\"pose\":" +
                     PoseJson(k_head) + "},\"right\":{\"pose\":" + PoseJson(k_hand) + "}}";
  for (const std::string& f : frames) text += "," + f;
  return text + "]}";
}

// One line of the screen: spans of text, each in a colour ("" for the
// base colour, white), "\n" a line break.
struct Line {
  std::vector<std::pair<std::string, std::string>> spans;
  float x;
  float y;
};

Json::Value LineJson(const Line& line, const char* style, bool local) {
  Json::Value out;
  for (const auto& [text, colour] : line.spans) {
    Json::Value span(Json::arrayValue);
    span.append(text);
    span.append(colour.empty() ? Json::Value() : Json::Value(colour));
    out["spans"].append(span);
  }
  out["style"] = style;
  out["position"].append(line.x);
  out["position"].append(line.y);
  out["local"] = local;
  return out;
}

void WritePpm(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgba, int width, int height,
              bool bottomFirst) {
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int row = 0; row < height; ++row) {
    const int y = bottomFirst ? height - 1 - row : row;
    for (int x = 0; x < width; ++x)
      bytes.append(reinterpret_cast<const char*>(&rgba[(static_cast<std::size_t>(y) * width + x) * 4]), 3);
  }
  TestSupport::WriteFileBytes(path, bytes);
}

class TabletScreenTest : public PictureProject::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
  }

  void Start(const std::vector<std::string>& frames) {
    StartHarness(Description(frames));
  }

  // A converted 64³ UINT16 project opened as the room's main and current
  // project.
  VoxelProject* OpenProject() {
    VoxelProject* project = PictureProject::OpenEmpty(harness->GetCore(), dir / "screenproject");
    EXPECT_EQ(harness->GetCore().GetCurrentProject(), project);
    return project;
  }

  // Runs the frame that finds the controller, then puts the counting tool
  // in the right hand's active slot.
  CountingToolScene* TakeCountingTool() {
    harness->RunFrame();
    const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool("CountingTool");
    if (!tool) return nullptr;
    EXPECT_EQ(harness->GetToolchain().GetRightToolName(), "CountingTool");
    return tool->GetComponent<CountingToolScene>();
  }

  // The screen's buffer as GL holds it: RGBA8, the bottom row first.
  static std::vector<std::uint8_t> ReadScreen(const CountingToolScene& scene) {
    const VF::FBO* buffer = scene.GetScreen().GetBuffer();
    if (buffer == nullptr) return {};
    int width = 0, height = 0;
    buffer->GetSize(width, height);
    EXPECT_EQ(width, k_width);
    EXPECT_EQ(height, k_height);
    GLint before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer->m_id);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_width, k_height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(before));
    return pixels;
  }

  // The model's picture of the lines (RGBA8, the top row first).
  std::vector<std::uint8_t> ModelScreen(const std::vector<Line>& lines) {
    TestSupport::TempDir scratch;
    Json::Value request;
    request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
    request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
    request["width"] = k_width;
    request["height"] = k_height;
    request["dpi"] = 72;
    for (int c : {0, 0, 0, 255}) request["background"].append(c);
    request["out"] = (scratch / "screen.raw").string();
    for (const Line& line : lines) request["lines"].append(LineJson(line, "Regular", true));
    const Json::Value answer = TestSupport::RunScriptOracle("screen_oracle.py", "screen", request);
    EXPECT_EQ(answer["style"]["Regular"][1].asInt(), 16) << "the style as fonts.xml sets it";
    const std::string bytes = TestSupport::ReadFileBytes(scratch / "screen.raw");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

  // The screen against the model: within 8 levels on every channel on at
  // least 99 % of the pixels.
  void ExpectScreenShows(const CountingToolScene& scene, const std::vector<Line>& lines, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<std::uint8_t> actual = ReadScreen(scene);
    ASSERT_EQ(actual.size(), static_cast<std::size_t>(k_width * k_height * 4)) << "no screen was rendered";
    const std::vector<std::uint8_t> expected = ModelScreen(lines);
    ASSERT_EQ(expected.size(), actual.size());
    if (const char* folder = std::getenv("VOXMIRA_SCREEN_PICTURES_DIR")) {
      std::string name;
      for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      WritePpm(std::filesystem::path(folder) / (name + "_screen.ppm"), actual, k_width, k_height, true);
      WritePpm(std::filesystem::path(folder) / (name + "_model.ppm"), expected, k_width, k_height, false);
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
    // Text there is: a blank screen must not pass for a blank model.
    EXPECT_GT(lit, 60);
    EXPECT_GE(matching, (k_width * k_height * 99 + 99) / 100)
        << matching << " of " << k_width * k_height << " pixels within 8 levels of the model";
    EXPECT_GE(inkMatching, (ink * 99 + 99) / 100) << inkMatching << " of the " << ink << " inked pixels match";
  }

  static Line Labelled(const std::string& label, const std::string& value, float y) {
    return {{{label, k_label}, {" " + value, ""}}, 10.0f, y};
  }

};

TEST_F(TabletScreenTest, TheScreenNamesTheColourAndItsCountWithTheLabelsInOlive) {
  Start({"{}", "{}", "{}", "{}", "{}", "{}", "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  CountingPointManager* points = project->GetCountingPointManager();
  ASSERT_NE(points, nullptr);
  // Three red points, two green ones; none blue.
  for (int i = 0; i < 3; ++i) points->InsertPoint(glm::vec3(2.0f * i, 1.0f, 3.0f), 0);
  for (int i = 0; i < 2; ++i) points->InsertPoint(glm::vec3(1.0f, 2.0f * i, 5.0f), 3);
  CountingToolScene* scene = TakeCountingTool();
  ASSERT_NE(scene, nullptr);

  struct Case {
    const char* what;
    int colour;
    const char* name;
    const char* count;
  };
  const Case cases[] = {
      {"a new tool: Red", -1, "Red", "3"},
      {"Green", 3, "Green", "2"},
      {"a colour without points", 5, "Blue", "0"},
      {"Violet", 6, "Violet", "0"},
  };
  for (const Case& c : cases) {
    if (c.colour >= 0) scene->SetColorIndex(c.colour);
    harness->RunFrame();
    ExpectScreenShows(*scene, {Labelled("Color:", c.name, 30.0f), Labelled("Count:", c.count, 60.0f)}, c.what);
  }
  // A point placed since shows at the next update.
  points->InsertPoint(glm::vec3(9.0f), 6);
  harness->RunFrame();
  ExpectScreenShows(*scene, {Labelled("Color:", "Violet", 30.0f), Labelled("Count:", "1", 60.0f)}, "one violet");
}

TEST_F(TabletScreenTest, WhileTheGripIsHeldOnlyEraserModeShowsAndTheColourReturnsAfter) {
  // The grip pressed in frame 3 and held to frame 5, let go in frame 6.
  Start({"{}", "{}", "{\"right\":{\"pressed\":[\"grip\"]},\"events\":[" + Event("press", "grip") + "]}", "{}", "{}",
         "{\"right\":{\"pressed\":[]},\"events\":[" + Event("unpress", "grip") + "]}", "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  for (int i = 0; i < 2; ++i) project->GetCountingPointManager()->InsertPoint(glm::vec3(4.0f * i), 4);
  CountingToolScene* scene = TakeCountingTool();  // frame 0
  ASSERT_NE(scene, nullptr);
  // Cyan, as the menu chooses it: the colour to come back to.
  scene->SetColorIndex(4);
  const std::vector<Line> cyan = {Labelled("Color:", "Cyan", 30.0f), Labelled("Count:", "2", 60.0f)};
  for (int frame = 1; frame <= 2; ++frame) {
    harness->RunFrame();
    ExpectScreenShows(*scene, cyan, "before the grip, frame " + std::to_string(frame));
  }
  for (int frame = 3; frame <= 5; ++frame) {
    harness->RunFrame();
    ExpectScreenShows(*scene, {{{{"ERASER MODE", k_eraser}}, 10.0f, 30.0f}},
                      "the grip held, frame " + std::to_string(frame));
  }
  for (int frame = 6; frame <= 7; ++frame) {
    harness->RunFrame();
    ExpectScreenShows(*scene, cyan, "after the grip, frame " + std::to_string(frame));
  }
}

TEST_F(TabletScreenTest, WithoutAProjectTheScreenKeepsItsLastPicture) {
  Start({"{}", "{}", "{}", "{}", "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  project->GetCountingPointManager()->InsertPoint(glm::vec3(1.0f), 2);
  CountingToolScene* scene = TakeCountingTool();
  ASSERT_NE(scene, nullptr);
  scene->SetColorIndex(2);
  harness->RunFrame();
  ExpectScreenShows(*scene, {Labelled("Color:", "Yellow", 30.0f), Labelled("Count:", "1", 60.0f)}, "with the project");
  const std::vector<std::uint8_t> last = ReadScreen(*scene);

  harness->GetCore().CloseProjects();
  ASSERT_EQ(harness->GetCore().GetCurrentProject(), nullptr);
  // Another colour and the eraser: neither reaches the screen.
  scene->SetColorIndex(0);
  harness->RunFrame();
  EXPECT_EQ(ReadScreen(*scene), last) << "the screen was drawn again without a project";
  scene->SetColorIndex(CountingToolScene::k_eraserIndex);
  harness->RunFrame();
  harness->RunFrame();
  EXPECT_EQ(ReadScreen(*scene), last) << "the screen was drawn again without a project";
}

// The display in the eye: the quad of the shipped model's "display" node,
// placed by numpy, shows the screen's buffer. The eye's target encodes
// sRGB, so the oracle passes each texel through that encoding; where the
// screen is one colour over a 4 x 4 texel neighbourhood filtering and
// multisampling cannot matter, and there the eye must show it.
TEST_F(TabletScreenTest, TheDisplayShowsTheScreenUprightWhereNumpyPutsIt) {
  Start({"{}", "{}", "{}", "{}"});
  ASSERT_FALSE(HasFatalFailure());
  VoxelProject* project = OpenProject();
  ASSERT_NE(project, nullptr);
  for (int i = 0; i < 3; ++i) project->GetCountingPointManager()->InsertPoint(glm::vec3(3.0f * i), 0);
  // A grey room behind the controller: a display that is not drawn shows
  // the room, not the screen's black.
  harness->SetBeforeTools([](int, VF::Camera&) {
    glClearColor(0.3f, 0.3f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  });
  CountingToolScene* scene = TakeCountingTool();
  ASSERT_NE(scene, nullptr);
  harness->RunFrame();
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_EQ(frame.eyes.size(), 2u);
  const std::vector<std::uint8_t> screen = ReadScreen(*scene);
  ASSERT_FALSE(screen.empty());
  ExpectScreenShows(*scene, {Labelled("Color:", "Red", 30.0f), Labelled("Count:", "3", 60.0f)}, "on the display");

  TestSupport::TempDir scratch;
  TestSupport::WriteFileBytes(scratch / "screen.raw", std::string(screen.begin(), screen.end()));
  Json::Value request = TestSupport::ParseJson(harness->OracleRequest(k_head, k_hand));
  for (std::size_t eye = 0; eye < 2; ++eye) {
    const auto& pixels = frame.eyes[eye].pixels;
    const std::filesystem::path path = scratch / ("eye" + std::to_string(eye) + ".raw");
    TestSupport::WriteFileBytes(path, std::string(pixels.begin(), pixels.end()));
    request["eyesRaw"].append(path.string());
  }
  request["models"] = VOXMIRA_CONTROLLER_MODELS_JSON;
  request["file"] = "models/controllers/controller_vive.bdae";
  request["screen"] = (scratch / "screen.raw").string();
  request["screenSize"].append(k_width);
  request["screenSize"].append(k_height);
  request["srgb"] = true;
  request["tolerance"] = 8;
  const Json::Value answer = TestSupport::RunScriptOracle("screen_oracle.py", "display", request);
  const std::string output = TestSupport::CompactJson(answer);
  ASSERT_EQ(answer["eyes"].size(), 2u) << output;
  for (Json::ArrayIndex eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const Json::Value& e = answer["eyes"][eye];
    // The quad covers a good part of the eye: about 2.5 eye pixels a texel.
    EXPECT_GT(e["pixels"].asInt(), 40000) << output;
    const Json::Value& centre = e["centre"];
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(centre["got"][c].asInt(), centre["expected"][c].asDouble(), 8.0)
          << "the display's centre: " << output;
    const int uniform = e["uniform"].asInt();
    EXPECT_GT(uniform, 20000) << output;
    EXPECT_GE(e["uniformMatching"].asInt(), uniform * 99 / 100) << output;
    // The text itself, its filtered edges included.
    const int ink = e["ink"].asInt();
    EXPECT_GT(ink, 3000) << output;
    EXPECT_GE(e["inkMatching"].asInt(), ink * 99 / 100) << output;
    // Upside down or mirrored the text would stand elsewhere.
    EXPECT_LT(e["flipped"].asInt(), ink / 4) << output;
    EXPECT_LT(e["mirrored"].asInt(), ink / 4) << output;
  }
}

}  // namespace
