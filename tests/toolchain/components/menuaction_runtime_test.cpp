// The menu action as a head-set user meets it, through the scripted OpenVR
// runtime: the beam in each eye along numpy's projection of the pointer
// (scripts/menuaction_model.py over tools_oracle.py's eye cameras) from
// 5 cm ahead to the tablet's hit and nothing beyond it, the haptic pulse the
// runtime receives for a release on the tablet, and a tutorial label: its
// texture's text, size and background, and the label in the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/tabletprobe.h"
#include "vrwidgets/tablet.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// Left of centre, 0.45 ahead, turned so that the tilted pointer runs level
// to the right across both eyes.
const TestSupport::Pose12 k_pointingRight =
    PoseAt(glm::vec3(-0.2f, -0.02f, -0.45f), TestSupport::Turn(-90.0f, {0, 1, 0}) * TestSupport::Turn(30.0f, {1, 0, 0}));
constexpr float k_tabletDistance = 0.2f;
// Nearer the middle, so that the label beside it stays in both eyes.
const TestSupport::Pose12 k_labelled = PoseAt(glm::vec3(0.05f, -0.05f, -0.45f), TestSupport::Turn(-90.0f, {0, 1, 0}));

// Only the menu action and the beam: nothing else is drawn in the eyes.
const char* const k_catalogue =
    "<tools><tool name=\"transformTool\" displayName=\"Move\" order=\"1\">"
    "<component class=\"DefaultToolMenuAction\" inputmode=\"queue\" priority=\"400\"/>"
    "<component class=\"LinePointerComponent\" inputmode=\"always\" priority=\"0\"/></tool>"
    "<tool name=\"CutplaneTool\" displayName=\"Cut\" order=\"2\"/>"
    "<tool name=\"None\" displayName=\"None\" order=\"3\"/></tools>";

std::string Event(const char* kind, const char* button) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"" + button + "\"}";
}

std::string Description(const std::vector<std::string>& frames,
                        const TestSupport::Pose12& pose = k_pointingRight) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[512,512],\"frames\":[{\"right\":{\"pose\":" +
                     PoseJson(pose) + "}}";
  for (const std::string& frame : frames) text += "," + frame;
  return text + "]}";
}

Json::Value Model(const std::string& command, const std::string& request) {
  return TestSupport::RunScriptOracle("menuaction_model.py", command, TestSupport::ParseJson(request));
}

glm::vec2 Vec2(const Json::Value& v) { return glm::vec2(v[0].asFloat(), v[1].asFloat()); }

float DistanceToSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float t = std::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
  return glm::length(p - (a + t * ab));
}

// What the eye's sRGB target shows of colours written as linear.
std::vector<glm::ivec3> EyeColours(const std::vector<glm::ivec3>& colours) {
  std::string request = "{\"colours\":[";
  for (std::size_t i = 0; i < colours.size(); ++i)
    request += (i > 0 ? ",[" : "[") + std::to_string(colours[i].x) + "," + std::to_string(colours[i].y) + "," +
               std::to_string(colours[i].z) + "]";
  const Json::Value eye = Model("eye_colour", request + "]}")["eye"];
  std::vector<glm::ivec3> out;
  for (const Json::Value& c : eye) out.emplace_back(c[0].asInt(), c[1].asInt(), c[2].asInt());
  return out;
}

// The linear value of an sRGB byte.
float Linear(std::uint8_t byte) {
  const float c = byte / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A pixel of the beam: in linear light a share of the accent (the eye's
// samples resolve the band's edges against the black around it), so with
// the accent's proportions.
bool IsBeam(const std::uint8_t* p, const glm::ivec3& accent) {
  const float r = Linear(p[0]), g = Linear(p[1]), b = Linear(p[2]);
  if (b < 0.1f) return false;
  const glm::vec3 a = glm::vec3(accent) / 255.0f;
  return std::fabs(r / b - a.x / a.z) < 0.05f && std::fabs(g / b - a.y / a.z) < 0.05f;
}

bool Near(const std::uint8_t* p, const glm::ivec3& colour, int tolerance) {
  return std::abs(p[0] - colour.x) <= tolerance && std::abs(p[1] - colour.y) <= tolerance &&
         std::abs(p[2] - colour.z) <= tolerance;
}

bool IsLit(const std::uint8_t* p) { return p[0] + p[1] + p[2] > 30; }

class MenuActionRuntimeTest : public TestSupport::GlTest {
 protected:
  std::unique_ptr<ToolHarness> Start(const std::string& description) {
    ToolHarness::Options options;
    options.description = description;
    options.catalogue = k_catalogue;
    // The frames are counted vertex by vertex: no button labels in them.
    options.buttonLabels = false;
    auto harness = std::make_unique<ToolHarness>(options);
    EXPECT_TRUE(harness->Started()) << harness->Failure();
    // The GUI folder, as the application's file-system set-up gives it:
    // the theme's colours come from there.
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    return harness;
  }
  void TearDown() override {
    TutorialProbe::Reset(Tutorial::GetInstance());
    TestSupport::GlTest::TearDown();
  }

  // The tablet open with a hit for the harness's right controller.
  static void HitTablet(ToolHarness& harness, float distance) {
    Tablet& tablet = *harness.GetCore().GetTablet();
    tablet.SetOpen(true);
    TabletProbe::PlaceOnRay(tablet, *harness.GetToolchain().GetRightController(),
                            harness.GetCore().GetVRWorldTransform(), distance);
  }
};

TEST_F(MenuActionRuntimeTest, TheBeamInTheEyeRunsAlongNumpysSegmentFromFiveCentimetresToTheHitAndNoFurther) {
  auto harness = Start(Description({"{}", "{}", "{}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  ASSERT_NE(harness->GetToolchain().GetRightController(), nullptr);
  // The tablet is put on the ray once the scripted pose holds.
  harness->RunFrame();
  HitTablet(*harness, k_tabletDistance);
  harness->RunFrame();
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_EQ(frame.eyes.size(), 2u);
  ASSERT_EQ(frame.vertices.size(), 2u);

  const glm::vec4 theme = GUILoader::GetInstance().GetColorVariable("Accent") * 255.0f;
  const glm::ivec3 accent(static_cast<int>(theme.x), static_cast<int>(theme.y), static_cast<int>(theme.z));
  ASSERT_GT(accent.z, 100);
  // The ray beyond the hit as far as it stays in view, and the piece
  // between the pointer and the beam's start.
  const Json::Value model = Model("beam_pixels", harness->OracleRequest(k_head, k_pointingRight,
                                                                        "\"length\":" + std::to_string(k_tabletDistance) +
                                                                            ",\"beyond\":0.3"));
  ASSERT_EQ(model["eyes"].size(), 2u);
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE("eye " + std::to_string(e));
    const TestSupport::ToolFrame::Eye& eye = frame.eyes[static_cast<std::size_t>(e)];
    const glm::vec2 start = Vec2(model["eyes"][e]["start"]);
    const glm::vec2 end = Vec2(model["eyes"][e]["end"]);
    const glm::vec2 beyond = Vec2(model["eyes"][e]["beyond"]);
    const glm::vec2 pointer = Vec2(model["eyes"][e]["pointer"]);
    const float length = glm::length(end - start);
    ASSERT_GT(length, 100.0f);
    const glm::vec2 along = (end - start) / length;
    ASSERT_TRUE(beyond.x < eye.width - 4 && pointer.x > 4) << beyond.x << " " << pointer.x;

    int beamPixels = 0;
    int stray = 0;
    int pastTheHit = 0;
    int inTheGap = 0;
    for (int y = 0; y < eye.height; ++y) {
      for (int x = 0; x < eye.width; ++x) {
        const std::uint8_t* p = eye.At(x, y);
        if (!IsLit(p)) continue;
        const glm::vec2 centre(x + 0.5f, y + 0.5f);
        if (DistanceToSegment(centre, end + 4.0f * along, beyond) < 4.0f) ++pastTheHit;
        if (DistanceToSegment(centre, pointer, start - 4.0f * along) < 4.0f) ++inTheGap;
        if (!IsBeam(p, accent)) continue;
        ++beamPixels;
        if (DistanceToSegment(centre, start, end) > 3.0f) ++stray;
      }
    }
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(pastTheHit, 0);
    EXPECT_EQ(inTheGap, 0);
    EXPECT_GT(beamPixels, static_cast<int>(length));
    // Along the whole segment the beam is there, every two pixels.
    int covered = 0;
    int samples = 0;
    for (float s = 2.0f; s < length - 2.0f; s += 2.0f, ++samples) {
      const glm::vec2 q = start + s * along;
      bool found = false;
      for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) {
          const int x = static_cast<int>(q.x) + dx;
          const int y = static_cast<int>(q.y) + dy;
          if (x >= 0 && y >= 0 && x < eye.width && y < eye.height && IsBeam(eye.At(x, y), accent)) found = true;
        }
      if (found) ++covered;
    }
    EXPECT_GE(covered, samples * 95 / 100) << covered << " of " << samples;
  }

  // The tablet closed: no hit, no prompt or tool list, so no beam at all.
  harness->GetCore().GetTablet()->SetOpen(false);
  const TestSupport::ToolFrame& none = harness->RunFrame();
  EXPECT_TRUE(none.vertices.empty());
  for (const TestSupport::ToolFrame::Eye& eye : none.eyes) {
    int lit = 0;
    for (int y = 0; y < eye.height; ++y)
      for (int x = 0; x < eye.width; ++x) lit += IsLit(eye.At(x, y)) ? 1 : 0;
    EXPECT_EQ(lit, 0);
  }
}

TEST_F(MenuActionRuntimeTest, ATriggerReleaseOnTheTabletPulsesTwoThousandMicrosecondsAndItsPressNone) {
  // Frames 2 and 3 press and release on the tablet, 5 and 6 with the tablet
  // closed. A controller sends the pulses asked of it in its next update.
  auto harness = Start(Description({"{}", "{\"events\":[" + Event("press", "trigger") + "]}",
                                    "{\"events\":[" + Event("unpress", "trigger") + "]}", "{}",
                                    "{\"events\":[" + Event("press", "trigger") + "]}",
                                    "{\"events\":[" + Event("unpress", "trigger") + "]}", "{}", "{}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  Tablet& tablet = *harness->GetCore().GetTablet();

  TabletInputRecorder input(harness->GetCore().GetEventManager());
  std::vector<std::vector<TestSupport::ToolFrame::Pulse>> pulses;
  using Kind = TabletInputRecorder::Kind;
  std::vector<std::vector<Kind>> presses;
  for (int frame = 1; frame < 9; ++frame) {
    // The tablet is put on the ray once the scripted pose holds.
    if (frame == 2) HitTablet(*harness, 0.3f);
    if (frame == 4) tablet.SetOpen(false);
    input.Clear();
    pulses.push_back(harness->RunFrame().pulses);
    presses.emplace_back();
    for (const TabletInputRecorder::Entry& entry : input.entries)
      if (entry.kind != Kind::Move) presses.back().push_back(entry.kind);
  }
  const std::vector<std::vector<Kind>> expectedPresses = {{}, {Kind::Down}, {Kind::Up}, {}, {}, {}, {}, {}};
  EXPECT_EQ(presses, expectedPresses);
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    if (i + 1 != 4) {
      EXPECT_TRUE(pulses[i].empty());
      continue;
    }
    ASSERT_EQ(pulses[i].size(), 1u);
    // The right controller is device 2.
    EXPECT_EQ(pulses[i][0].device, 2);
    EXPECT_EQ(pulses[i][0].axis, 0);
    EXPECT_EQ(pulses[i][0].micros, 2000);
  }
}

TEST_F(MenuActionRuntimeTest, ATutorialLabelShowsItsTextOnItsGreyBackgroundBesideTheController) {
  auto harness = Start(Description({"{}", "{}", "{}"}, k_labelled));
  ASSERT_TRUE(harness->Started());
  // The frame that finds the controller poses it from the next one on.
  harness->RunFrame();
  harness->RunFrame();
  Core& core = harness->GetCore();
  const VF::VR::IControllerPtr controller = harness->GetToolchain().GetRightController();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(core.GetLabelTextureFactory(), nullptr);
  core.GetVRWorldTransform()->SetHeadPosition(harness->GetDevice()->GetHeadPosition());

  // The label alone, as the update draws it: its texture is the text's.
  GeometryRenderer& renderer = *core.GetGeometryRenderer();
  renderer.Clear(false);
  DefaultToolMenuAction::DrawButtonLabel(&core, controller, glm::vec3(0.0f, 0.01f, 0.015f), glm::ivec2(350, 70),
                                         "Menu button", glm::ivec4(80, 80, 80, 255));
  ASSERT_EQ(renderer.GetBillboards().size(), 1u);
  const BillboardRecord label = renderer.GetBillboards()[0];
  ASSERT_NE(label.texture, nullptr);
  EXPECT_EQ(label.texture, core.GetLabelTextureFactory()->GetLabelTexture("Menu button", glm::vec4(0.0f),
                                                                           glm::vec4(0.0f), 0, {1, 1}, false));
  EXPECT_EQ(label.rectangle, glm::ivec4(350, 70, 175, 35));
  const glm::vec3 labelPoint = renderer.GetVertices()[static_cast<std::size_t>(label.vertex)].position;
  EXPECT_EQ(renderer.GetVertices()[1].position, labelPoint);
  EXPECT_FLOAT_EQ(renderer.GetVertices()[static_cast<std::size_t>(label.vertex)].size, 0.0005f);
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*label.texture);
  ASSERT_EQ(texels.width, 350);
  ASSERT_EQ(texels.height, 70);
  int ink = 0;
  int background = 0;
  for (int y = 0; y < texels.height; ++y)
    for (int x = 0; x < texels.width; ++x) {
      const std::uint8_t* t = texels.At(x, y);
      if (t[0] > 200 && t[1] > 200 && t[2] > 200) ++ink;
      if (std::abs(t[0] - 80) <= 1 && std::abs(t[1] - 80) <= 1 && std::abs(t[2] - 80) <= 1 && t[3] == 255)
        ++background;
    }
  EXPECT_GT(ink, 100);
  EXPECT_GT(background, texels.width * texels.height / 2);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{349, 0}, std::pair{0, 69}, std::pair{349, 69}})
    EXPECT_EQ(glm::ivec4(texels.At(x, y)[0], texels.At(x, y)[1], texels.At(x, y)[2], texels.At(x, y)[3]),
              glm::ivec4(80, 80, 80, 255));
  renderer.Clear(false);

  // In the eye: the grey label around the projected label point.
  const glm::ivec3 grey = EyeColours({glm::ivec3(80)})[0];
  Tutorial& tutorial = Tutorial::GetInstance();
  Tutorial::Step step;
  step.options["MenuButton"] = true;
  TutorialProbe::Run(tutorial, {step});
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_EQ(frame.vertices.size(), 3u);
  for (int e = 0; e < 2; ++e) {
    SCOPED_TRACE("eye " + std::to_string(e));
    const TestSupport::ToolFrame::Eye& eye = frame.eyes[static_cast<std::size_t>(e)];
    const glm::vec4 clip = eye.projection * eye.view * glm::vec4(frame.vertices[1].position, 1.0f);
    ASSERT_GT(clip.w, 0.0f);
    const glm::vec2 pixel = (glm::vec2(clip) / clip.w + 1.0f) * 0.5f * glm::vec2(eye.width, eye.height);
    int background = 0;
    int looked = 0;
    for (int dy = -12; dy <= 12; dy += 4)
      for (int dx = -80; dx <= 80; dx += 8, ++looked) {
        const int x = static_cast<int>(pixel.x) + dx;
        const int y = static_cast<int>(pixel.y) + dy;
        ASSERT_TRUE(x >= 0 && y >= 0 && x < eye.width && y < eye.height) << x << " " << y;
        const std::uint8_t* p = eye.At(x, y);
        if (Near(p, grey, 3)) ++background;
      }
    EXPECT_GT(background, looked / 2) << background << " of " << looked;
  }
}

}  // namespace
