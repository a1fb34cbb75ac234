// What the controllers show for the active tool, through the whole
// application over the scripted head-set runtimes (OpenVR families by the
// head set's maker and the controllers' model strings, LibOVR with its
// menu button): every queued billboard, leader line, action quad and icon
// of each family and hand against scripts/buttonlabels_model.py, which
// reads the shipped ControllerConstants.xml itself and places everything
// with numpy; the radial menu's section names; the teleport rule; labels
// switched off and key frames captured; the rendered "[Press]" over "Menu"
// texture against the FreeType model of the text engine; the caches per
// hand; and a plain label seen in the eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "misc/logging.h"
#include "screensaver/screensaver.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/controllerconstants.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"

namespace {

using TestSupport::HeadsetRuntime;
using TestSupport::ToolHarness;

constexpr float k_worldAngle = 0.35f;
const glm::vec3 k_worldTranslation(0.4f, -0.25f, 0.05f);

// What one call left in the geometry renderer, by kind.
struct Queued {
  struct Billboard {
    glm::vec3 position;
    float size;
    glm::ivec4 colour;
    glm::ivec4 rectangle;
    VF::TexturePtr texture;
  };
  struct Quad {
    std::vector<GeometryVertex> corners;  // bottom-left, bottom-right, top-left
    glm::ivec4 rectangle;
    int flag;
    VF::TexturePtr texture;
  };
  std::vector<Billboard> billboards;
  std::vector<std::pair<GeometryVertex, GeometryVertex>> lines;
  std::vector<Quad> actions;
  std::vector<Quad> icons;
};

glm::ivec4 ColourOf(const GeometryVertex& v) { return {v.colour[0], v.colour[1], v.colour[2], v.colour[3]}; }

std::vector<Queued::Quad> QuadsOf(const std::vector<AlphaPlaneRecord>& records,
                                  const std::vector<GeometryVertex>& vertices) {
  std::vector<Queued::Quad> out;
  for (std::size_t i = 0; i + 2 < records.size(); i += 3) {
    Queued::Quad quad{{}, records[i].rectangle, records[i].ignoreDepth, records[i].texture};
    for (std::size_t k = 0; k < 3; ++k) quad.corners.push_back(vertices[static_cast<std::size_t>(records[i + k].vertex)]);
    out.push_back(quad);
  }
  EXPECT_EQ(records.size() % 3, 0u) << "a quad of fewer than three corners";
  return out;
}

Queued Capture(const GeometryRenderer& renderer) {
  Queued out;
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  for (const BillboardRecord& record : renderer.GetBillboards()) {
    const GeometryVertex& v = vertices[static_cast<std::size_t>(record.vertex)];
    out.billboards.push_back({v.position, v.size, ColourOf(v), record.rectangle, record.texture});
  }
  const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.lines.push_back({vertices[lines[i]], vertices[lines[i + 1]]});
  out.actions = QuadsOf(renderer.GetAlphaPlanes(), vertices);
  out.icons = QuadsOf(renderer.GetFlaggedBillboards(), vertices);
  return out;
}

Json::Value Floats(const float* values, int count) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < count; ++i) out.append(static_cast<double>(values[i]));
  return out;
}

glm::vec3 Vec3(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

void ExpectNear(const glm::vec3& got, const Json::Value& expected, const std::string& what) {
  const glm::vec3 e = Vec3(expected);
  EXPECT_LT(glm::length(got - e), 2e-5f) << what << ": (" << got.x << ", " << got.y << ", " << got.z << ") against ("
                                         << e.x << ", " << e.y << ", " << e.z << ")";
}

// A frame of the head set with both hands held out in front of the user,
// each turned differently so that a pose applied the wrong way round shows.
std::string Hands() {
  return "{\"head\":{\"position\":[0.05,1.6,0.1]},"
         "\"right\":{\"position\":[0.22,1.15,-0.38],\"rotation\":[[0.8660254,0,0.5],[0,1,0],[-0.5,0,0.8660254]]},"
         "\"left\":{\"position\":[-0.2,1.05,-0.41],\"rotation\":[[1,0,0],[0,0.8660254,-0.5],[0,0.5,0.8660254]]}}";
}

std::string Description(const std::string& family) {
  std::string text = "{";
  if (!family.empty()) text += "\"family\":\"" + family + "\",";
  return text + "\"frames\":[" + Hands() + ",{},{},{}]}";
}

class ButtonLabelsTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    settings.SetBool("showButtonLabels", true);
    settings.SetBool("demoMode", false);
    settings.SetBool("primaryTeleport", true);
    settings.SetBool("secondaryTeleport", true);
  }

  // The application over the runtime, two frames run: both controllers
  // known. The world is then turned and moved so that its transform shows.
  void Start(const std::string& family, HeadsetRuntime runtime = HeadsetRuntime::OpenVR) {
    harness.reset();
    ToolHarness::Options options;
    options.runtime = runtime;
    options.description = Description(family);
    harness = std::make_unique<ToolHarness>(options);
    ASSERT_TRUE(harness->Started()) << harness->Failure();
    harness->RunFrame();
    harness->RunFrame();
    ASSERT_TRUE(Toolchain().GetRightController() != nullptr);
    ASSERT_TRUE(Toolchain().GetLeftController() != nullptr);
    VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
    world->SetRotation(k_worldAngle);
    world->SetTranslation(k_worldTranslation);
  }

  ::Toolchain& Toolchain() { return harness->GetToolchain(); }
  ControllerConstants& Constants() { return Toolchain().GetControllerConstants(); }
  GeometryRenderer& Renderer() { return *harness->GetCore().GetGeometryRenderer(); }

  std::shared_ptr<Tool> Take(bool right, const std::string& name) {
    std::shared_ptr<Tool> tool = right ? Toolchain().SetRightTool(name) : Toolchain().SetLeftTool(name);
    EXPECT_TRUE(tool != nullptr) << name;
    return tool;
  }

  // One call of the labels for the hand, alone in the renderer.
  Queued Labels(bool right, Tool* tool) {
    Renderer().Clear(false);
    const VF::VR::IControllerPtr& controller = right ? Toolchain().GetRightController() : Toolchain().GetLeftController();
    Constants().UpdateButtonLabels(controller, tool);
    Queued out = Capture(Renderer());
    Renderer().Clear(false);
    return out;
  }

  // The model's case for the hand and tool as the application stands.
  Json::Value Case(bool right, const Tool& tool) {
    const VF::VR::IControllerPtr& controller = right ? Toolchain().GetRightController() : Toolchain().GetLeftController();
    Json::Value c(Json::objectValue);
    const std::shared_ptr<VF::VR::IDevice> device = harness->GetDevice();
    c["family"] = device->GetControllerType();
    c["right"] = right;
    c["tool"] = tool.name;
    c["labelState"] = tool.labelState;
    c["selectorState"] = harness->GetCore().GetVRSelector()->GetCurrentState();
    c["hasFace"] = device->HasAButton();
    c["showLabels"] = ConfigManager::GetBoolVariable("showButtonLabels");
    const KeyFrameManager* keyFrames = harness->GetCore().GetKeyFrameManager();
    c["capturing"] = keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview();
    const VirtualDisplay* display = harness->GetCore().GetVirtualDisplay();
    c["radialVisible"] = display->IsViewVisible(right ? 11 : 10);
    const glm::mat4 radial = display->GetRadialTransform(right);
    c["radialTransform"] = Floats(&radial[0][0], 16);
    if (const RadialMenuComponentBase* menu = tool.GetComponent<RadialMenuComponent>()) {
      for (int section = 0; section < 9; ++section) c["sectionLabels"].append(menu->GetSectionLabel(section));
    }
    c["teleport"] = ConfigManager::GetBoolVariable(right ? "primaryTeleport" : "secondaryTeleport");
    c["demo"] = ConfigManager::GetBoolVariable("demoMode");
    c["exhibit"] = harness->GetCore().GetScreenSaver()->GetIsExhibitMode();
    const DefaultToolScene* scene = tool.GetComponent<DefaultToolScene>();
    c["traceModel"] = scene != nullptr && scene->IsTraceModel();
    std::string iconFile, shownName, text;
    tool.GetIconDisplayNameDescription(iconFile, shownName, text);
    c["toolIcon"] = iconFile;
    c["position"] = Floats(&controller->GetPosition()[0], 3);
    c["pose"] = Floats(&controller->GetOrientation()[0][0], 16);
    return c;
  }

  Json::Value Model(const Json::Value& cases) {
    Json::Value request(Json::objectValue);
    request["constants"] = std::string(VOXMIRA_RESOURCES_DIR) + "/ControllerConstants.xml";
    request["world"]["angle"] = static_cast<double>(k_worldAngle);
    for (int i = 0; i < 3; ++i) request["world"]["translation"].append(static_cast<double>(k_worldTranslation[i]));
    request["cases"] = cases;
    return TestSupport::RunScriptOracle("buttonlabels_model.py", "", request)["cases"];
  }

  // Everything queued against the model's answer for the case.
  void ExpectAsModelled(const Queued& got, const Json::Value& expected, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.billboards.size(), expected["billboards"].size());
    for (Json::ArrayIndex i = 0; i < expected["billboards"].size(); ++i) {
      const Json::Value& e = expected["billboards"][i];
      const Queued::Billboard& b = got.billboards[i];
      const std::string key = e["key"].asString();
      ExpectNear(b.position, e["position"], "billboard " + key);
      EXPECT_FLOAT_EQ(b.size, 0.00065f) << key;
      EXPECT_EQ(b.colour, glm::ivec4(255, 255, 255, 255)) << key;
      // The radial labels are measured as they are drawn; the others carry
      // the size measured at loading.
      if (Constants().labelSizes.count(key) > 0 && key.find("_str") != std::string::npos &&
          e["text"].asString() == Constants().labelTexts[key]) {
        const glm::ivec2 size = Constants().labelSizes[key];
        EXPECT_EQ(b.rectangle, glm::ivec4(size, size / 2)) << key;
        EXPECT_GT(size.x, 0) << key;
      }
      ASSERT_TRUE(b.texture != nullptr) << key;
    }
    ASSERT_EQ(got.lines.size(), expected["lines"].size());
    for (Json::ArrayIndex i = 0; i < expected["lines"].size(); ++i) {
      ExpectNear(got.lines[i].first.position, expected["lines"][i][0], "leader start");
      ExpectNear(got.lines[i].second.position, expected["lines"][i][1], "leader end");
      for (const GeometryVertex* v : {&got.lines[i].first, &got.lines[i].second}) {
        EXPECT_FLOAT_EQ(v->size, 0.0005f);
        EXPECT_EQ(ColourOf(*v), glm::ivec4(255, 255, 255, 10));
      }
    }
    ASSERT_EQ(got.actions.size(), expected["actions"].size());
    for (Json::ArrayIndex i = 0; i < expected["actions"].size(); ++i) {
      const Json::Value& e = expected["actions"][i];
      const Queued::Quad& q = got.actions[i];
      for (int k = 0; k < 3; ++k) {
        ExpectNear(q.corners[k].position, e["corners"][k], "action " + e["cache"].asString());
        EXPECT_FLOAT_EQ(q.corners[k].size, 0.5f);
        EXPECT_EQ(ColourOf(q.corners[k]), glm::ivec4(255, 255, 255, 255));
      }
      EXPECT_EQ(q.rectangle, glm::ivec4(400, 88, 0, 0));
      ASSERT_TRUE(q.texture != nullptr);
      EXPECT_EQ(q.texture->GetWidth(), 400);
      EXPECT_EQ(q.texture->GetHeight(), 88);
    }
    ASSERT_EQ(got.icons.size(), expected["icons"].size());
    for (Json::ArrayIndex i = 0; i < expected["icons"].size(); ++i) {
      const Json::Value& e = expected["icons"][i];
      const Queued::Quad& q = got.icons[i];
      for (int k = 0; k < 3; ++k) {
        ExpectNear(q.corners[k].position, e["corners"][k], "icon " + e["file"].asString());
        EXPECT_FLOAT_EQ(q.corners[k].size, 0.0f);
        EXPECT_EQ(ColourOf(q.corners[k]), glm::ivec4(0, 0, 0, 255));
      }
      EXPECT_EQ(q.rectangle, glm::ivec4(96, 96, 0, 0));
      EXPECT_EQ(q.flag, 0);
      EXPECT_TRUE(q.texture != nullptr);
    }
  }

  // Both hands with `tool` against the model; returns what was queued.
  std::vector<Queued> CheckBothHands(const std::string& toolName, const std::string& what, int labelState = 0) {
    std::vector<Queued> out;
    Json::Value cases(Json::arrayValue);
    std::vector<std::shared_ptr<Tool>> tools;
    for (bool right : {true, false}) {
      tools.push_back(Take(right, toolName));
      if (!tools.back()) return out;
      tools.back()->labelState = labelState;
      out.push_back(Labels(right, tools.back().get()));
      cases.append(Case(right, *tools.back()));
    }
    const Json::Value expected = Model(cases);
    ExpectAsModelled(out[0], expected[0], what + ", right hand");
    ExpectAsModelled(out[1], expected[1], what + ", left hand");
    return out;
  }

  TestSupport::SettingsScope settings;
  std::unique_ptr<ToolHarness> harness;
};

// Each family's keys: plain labels with leaders on Vive, Windows and
// Reverb controllers (Reverb's face button too), action labels on Touch
// controllers, "oculus" keys for the icons of other makers' controllers
// and "vive" keys for their plain labels.
TEST_F(ButtonLabelsTest, EachFamilyAndHandQueuesWhatTheTableSays) {
  struct Family {
    const char* name;
    int family;
    std::size_t billboards;  // right hand
    std::size_t actions;
    std::size_t icons;
  };
  const Family families[] = {
      {"vive", 0, 4, 0, 1}, {"oculus", 1, 0, 8, 2}, {"windowsmr", 2, 4, 0, 1}, {"reverb", 3, 5, 0, 2},
      {"other", 4, 4, 0, 2},
  };
  for (const Family& f : families) {
    SCOPED_TRACE(f.name);
    Start(f.name);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(harness->GetDevice()->GetControllerType(), f.family);
    const std::vector<Queued> queued = CheckBothHands("CountingTool", f.name);
    ASSERT_EQ(queued.size(), 2u);
    // The model agreeing is not enough: it must have found something.
    EXPECT_EQ(queued[0].billboards.size(), f.billboards);
    EXPECT_EQ(queued[0].actions.size(), f.actions);
    EXPECT_EQ(queued[0].icons.size(), f.icons);
  }
}

// The counting tool's eraser texts (label state 1) and a tool whose dial
// teleports.
TEST_F(ButtonLabelsTest, TheToolsLabelStateChoosesItsTexts) {
  Start("vive");
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Queued> queued = CheckBothHands("CountingTool", "eraser", 1);
  ASSERT_EQ(queued.size(), 2u);
  Start("oculus");
  ASSERT_FALSE(HasFatalFailure());
  CheckBothHands("DecoratorTool", "select decoration", 1);
}

// LibOVR: the Oculus head-set mode gives the left hand its microphone label
// and icon; the right hand gets menu (slot 0), grip (slot 1), face,
// trigger (0, 1) and dial (0, 1), right-hand corners pulled in by 0.001819.
TEST_F(ButtonLabelsTest, TheOculusHeadsetModeAddsTheLeftHandsMicrophone) {
  Start("", HeadsetRuntime::LibOVR);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(harness->GetCore().GetVRSelector()->GetCurrentState(), 2);
  const std::vector<Queued> queued = CheckBothHands("CountingTool", "LibOVR");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].actions.size(), 7u);
  EXPECT_EQ(queued[1].actions.size(), 8u) << "the left hand's _mic label";
  EXPECT_EQ(queued[1].icons.size(), 3u) << "mic, menu and face";
  std::vector<std::string> keys;
  for (const auto& [key, texture] : Constants().rightLabelTextures) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_dial00", "_dial01", "_face00", "_grip01", "_menu00", "_trigger00",
                                            "_trigger01"}));
  EXPECT_EQ(Constants().leftLabelTextures.count("_mic00"), 1u);

  // The correction itself, against the uncorrected corner of the table.
  const glm::vec4 corner = Constants().constants["oculus_r_menu_offset_bl_0"];
  const VF::VR::IControllerPtr& controller = Toolchain().GetRightController();
  const glm::vec3 local = controller->GetPosition() +
                          glm::vec3(controller->GetOrientation() * (corner - glm::vec4(0, 0, 0.001819f, 0)));
  const glm::vec3 expected = harness->GetCore().GetVRWorldTransform()->TransformPoint(local);
  EXPECT_LT(glm::length(queued[0].actions[0].corners[0].position - expected), 1e-6f);

  // A left hand holding the tracing pen model: its action labels and icons
  // are pulled in as the right hand's are.
  std::shared_ptr<Tool> left = Toolchain().GetActiveTool(Toolchain().GetLeftController());
  ASSERT_TRUE(left);
  DefaultToolScene* scene = left->GetComponent<DefaultToolScene>();
  ASSERT_NE(scene, nullptr);
  scene->model.oculusModelLeft = "oculus_trace_pen";
  ASSERT_TRUE(scene->IsTraceModel());
  const Queued pen = Labels(false, left.get());
  Json::Value cases(Json::arrayValue);
  cases.append(Case(false, *left));
  ExpectAsModelled(pen, Model(cases)[0], "left hand with the tracing pen");
  ASSERT_FALSE(pen.icons.empty());
  EXPECT_GT(glm::length(pen.icons[0].corners[0].position - queued[1].icons[0].corners[0].position), 1e-4f)
      << "the pen's icons stand where the controller's do";
}

TEST_F(ButtonLabelsTest, TheRadialViewShowsTheMenusSectionNames) {
  Start("vive");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> tool = Take(true, "DrawingTool");
  ASSERT_TRUE(tool);
  auto* menu = tool->GetComponent<RadialMenuComponent>();
  ASSERT_NE(menu, nullptr);
  const char* names[9] = {"Width +", "Width -", "Undo", "Redo", "Colour", "", "Teleport Here", "Clear", "Done"};
  for (int section = 0; section < 9; ++section) menu->SetSectionLabel(section, names[section]);
  VirtualDisplay* display = harness->GetCore().GetVirtualDisplay();
  glm::mat4 radial = glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0.2f, 0.9f, 0.1f));
  radial[3] = glm::vec4(0.3f, -0.5f, 1.2f, 1.0f);
  display->SetRadialTransform(radial, true);
  display->SetViewVisible(11, true);
  ASSERT_TRUE(display->IsViewVisible(11));

  const Queued queued = Labels(true, tool.get());
  Json::Value cases(Json::arrayValue);
  cases.append(Case(true, *tool));
  const Json::Value expected = Model(cases);
  ExpectAsModelled(queued, expected[0], "radial");
  // Eight named sections (one left empty), no leaders, and the icons.
  EXPECT_EQ(queued.billboards.size(), 8u);
  EXPECT_TRUE(queued.lines.empty());
  // With the teleport off the eighth goes.
  settings.SetBool("primaryTeleport", false);
  EXPECT_EQ(Labels(true, tool.get()).billboards.size(), 7u);
  // The left hand's view is another one.
  settings.SetBool("primaryTeleport", true);
  display->SetViewVisible(11, false);
  EXPECT_EQ(Labels(true, tool.get()).billboards.size(), 4u) << "the plain labels again";
}

// "Teleport" on a Vive dial: only while that hand may teleport, outside
// demo mode and the exhibit mode.
TEST_F(ButtonLabelsTest, ATeleportTextShowsOnlyWhereTeleportingIsOn) {
  Start("vive");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> right = Take(true, "CameraTool");
  std::shared_ptr<Tool> left = Take(false, "CameraTool");
  ASSERT_TRUE(right && left);
  ASSERT_EQ(Constants().labelTexts["CameraTool_dial_str0"], "Teleport");
  ScreenSaver* screenSaver = harness->GetCore().GetScreenSaver();
  struct Setting {
    const char* what;
    bool primary, secondary, demo, exhibit;
    std::size_t right, left;
  };
  const Setting table[] = {
      {"all on", true, true, false, false, 4, 4},
      {"right hand's teleport off", false, true, false, false, 3, 4},
      {"left hand's teleport off", true, false, false, false, 4, 3},
      {"demo mode", true, true, true, false, 3, 3},
      {"exhibit mode", true, true, false, true, 3, 3},
  };
  for (const Setting& s : table) {
    SCOPED_TRACE(s.what);
    settings.SetBool("primaryTeleport", s.primary);
    settings.SetBool("secondaryTeleport", s.secondary);
    settings.SetBool("demoMode", s.demo);
    screenSaver->SetIsExhibitMode(s.exhibit);
    const Queued r = Labels(true, right.get());
    const Queued l = Labels(false, left.get());
    EXPECT_EQ(r.billboards.size(), s.right);
    EXPECT_EQ(l.billboards.size(), s.left);
    EXPECT_EQ(r.lines.size(), s.right) << "a hidden label takes its leader with it";
    Json::Value cases(Json::arrayValue);
    cases.append(Case(true, *right));
    cases.append(Case(false, *left));
    const Json::Value expected = Model(cases);
    ExpectAsModelled(r, expected[0], "right");
    ExpectAsModelled(l, expected[1], "left");
  }
  screenSaver->SetIsExhibitMode(false);
}

TEST_F(ButtonLabelsTest, LabelsSwitchedOffLeaveTheIconsAndCapturesShowNothing) {
  for (const char* family : {"vive", "oculus", "reverb", "other", "windowsmr"}) {
    SCOPED_TRACE(family);
    Start(family);
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<Tool> tool = Take(true, "CountingTool");
    ASSERT_TRUE(tool);
    settings.SetBool("showButtonLabels", false);
    Queued q = Labels(true, tool.get());
    EXPECT_TRUE(q.billboards.empty());
    EXPECT_TRUE(q.lines.empty());
    EXPECT_TRUE(q.actions.empty());
    const bool face = std::string(family) != "vive" && std::string(family) != "windowsmr";
    EXPECT_EQ(q.icons.size(), face ? 2u : 1u) << "menu, and face where the controller has one";
    Json::Value cases(Json::arrayValue);
    cases.append(Case(true, *tool));
    ExpectAsModelled(q, Model(cases)[0], "labels off");

    settings.SetBool("showButtonLabels", true);
    KeyFrameManager* keyFrames = harness->GetCore().GetKeyFrameManager();
    for (int which = 0; which < 2; ++which) {
      KeyFrameManagerProbe::SetCapturing(*keyFrames, which == 0);
      KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, which == 1);
      q = Labels(true, tool.get());
      EXPECT_TRUE(q.billboards.empty() && q.lines.empty() && q.actions.empty() && q.icons.empty())
          << (which == 0 ? "capturing" : "capturing a preview");
    }
    KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
    KeyFrameManagerProbe::SetCapturingPreview(*keyFrames, false);
    EXPECT_FALSE(Labels(true, tool.get()).icons.empty());
  }
}

// The rendered label read back against the text engine's FreeType model:
// "[Press]" over "Menu" (the right hand's menu, on the left of the
// texture), within 8 levels on at least 98 % of the pixels, and the sides
// of a trigger and a dial label of either hand.
TEST_F(ButtonLabelsTest, TheActionTextureShowsTheActionOverItsDescription) {
  Start("oculus");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> right = Take(true, "CountingTool");
  std::shared_ptr<Tool> left = Take(false, "CountingTool");
  ASSERT_TRUE(right && left);
  Labels(true, right.get());
  Labels(false, left.get());

  struct Expected {
    bool right;
    const char* cache;
    const char* action;
    const char* description;
    bool textsLeft;
  };
  const Expected table[] = {
      {true, "_menu00", "Press", "Menu", true},
      {true, "_trigger00", "Press", "Place Point", true},
      {true, "_dial00", "Click", "Colour Menu", false},
      {false, "_trigger00", "Press", "Place Point", false},
      {false, "_dial00", "Click", "Colour Menu", true},
  };
  for (const Expected& e : table) {
    const std::string what = std::string(e.right ? "right " : "left ") + e.cache;
    SCOPED_TRACE(what);
    auto& cache = e.right ? Constants().rightLabelTextures : Constants().leftLabelTextures;
    ASSERT_EQ(cache.count(e.cache), 1u);
    const VF::TexturePtr texture = cache[e.cache];
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*texture);
    ASSERT_EQ(texels.width, 400);
    ASSERT_EQ(texels.height, 88);
    const std::vector<std::uint8_t>& got = texels.rgba;

    TestSupport::TempDir scratch;
    Json::Value request(Json::objectValue);
    request["fonts"] = std::string(VOXMIRA_RESOURCES_DIR) + "/fonts/fonts.xml";
    request["fontFolder"] = "/usr/share/fonts/truetype/dejavu";
    request["action"] = e.action;
    request["description"] = e.description;
    request["left"] = e.textsLeft;
    request["out"] = (scratch / "label.raw").string();
    TestSupport::RunScriptOracle("buttonlabels_model.py", "texture", request);
    const std::string model = TestSupport::ReadFileBytes(scratch / "label.raw");
    ASSERT_EQ(model.size(), got.size());
    // For a person to look at: both pictures, rows from the top.
    if (const char* folder = std::getenv("VOXMIRA_LABEL_PICTURES_DIR")) {
      std::string flipped;
      for (int y = 87; y >= 0; --y)
        flipped.append(reinterpret_cast<const char*>(&got[static_cast<std::size_t>(y) * 400 * 4]), 400 * 4);
      const std::string name = std::string(e.right ? "right" : "left") + e.cache;
      TestSupport::WriteFileBytes(std::filesystem::path(folder) / (name + "_texture.raw"), flipped);
      TestSupport::WriteFileBytes(std::filesystem::path(folder) / (name + "_model.raw"), model);
    }
    // Colour only: the blending leaves alpha to the engine's own rules.
    int matching = 0, inkLeft = 0, inkRight = 0;
    for (int y = 0; y < 88; ++y) {
      for (int x = 0; x < 400; ++x) {
        const std::uint8_t* a = &got[(static_cast<std::size_t>(87 - y) * 400 + x) * 4];
        const auto* m = reinterpret_cast<const std::uint8_t*>(&model[(static_cast<std::size_t>(y) * 400 + x) * 4]);
        bool close = true;
        for (int c = 0; c < 3; ++c) close = close && std::abs(int(a[c]) - int(m[c])) <= 8;
        matching += close ? 1 : 0;
        if (a[0] + a[1] + a[2] > 150) {
          if (x < 100) ++inkLeft;
          if (x >= 300) ++inkRight;
        }
      }
    }
    EXPECT_GE(matching, 400 * 88 * 98 / 100) << matching << " of " << 400 * 88 << " pixels within 8 levels";
    // The texts are there, on their side: ink in the outer quarter of
    // that side and none in the other's.
    EXPECT_GT(e.textsLeft ? inkLeft : inkRight, 100);
    EXPECT_EQ(e.textsLeft ? inkRight : inkLeft, 0);
  }
}

// A new tool in the right hand renders its labels again; the left hand's
// stay as they were, and a frame with the same tool renders nothing anew.
TEST_F(ButtonLabelsTest, SwitchingTheRightHandsToolKeepsTheLeftHandsLabels) {
  Start("oculus");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> right = Take(true, "CountingTool");
  std::shared_ptr<Tool> left = Take(false, "CountingTool");
  ASSERT_TRUE(right && left);
  Labels(true, right.get());
  Labels(false, left.get());
  const auto leftBefore = Constants().leftLabelTextures;
  const auto rightBefore = Constants().rightLabelTextures;
  ASSERT_FALSE(leftBefore.empty());
  ASSERT_FALSE(rightBefore.empty());
  const Queued again = Labels(true, right.get());
  EXPECT_EQ(Constants().rightLabelTextures, rightBefore) << "the same tool keeps its textures";
  ASSERT_FALSE(again.actions.empty());
  EXPECT_EQ(again.actions[0].texture, rightBefore.at("_menu00"));

  std::shared_ptr<Tool> drawing = Take(true, "DrawingTool");
  ASSERT_TRUE(drawing);
  Labels(true, drawing.get());
  EXPECT_EQ(Constants().lastRightTool, drawing.get());
  EXPECT_EQ(Constants().leftLabelTextures, leftBefore);
  ASSERT_EQ(Constants().rightLabelTextures.count("_trigger00"), 1u);
  EXPECT_NE(Constants().rightLabelTextures.at("_trigger00"), rightBefore.at("_trigger00"))
      << "the drawing tool's trigger label was not rendered again";
  // The left hand's next frame renders nothing either.
  Labels(false, left.get());
  EXPECT_EQ(Constants().leftLabelTextures, leftBefore);
}

// Constants and icon files that the table lacks: that label or icon is not
// drawn, with one warning per key however many frames ask.
TEST_F(ButtonLabelsTest, MissingCornersCentresAndIconFilesDrawNothingAndWarnOnce) {
  Start("oculus");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> tool = Take(true, "CountingTool");
  ASSERT_TRUE(tool);
  Constants().constants.erase("oculus_r_trigger_offset_br_1");
  Constants().constants.erase("oculus_r_face_ref_offset");
  Constants().icons.erase("menu_icon");
  TestSupport::LogCapture log;
  Queued q;
  for (int frame = 0; frame < 3; ++frame) q = Labels(true, tool.get());
  EXPECT_EQ(q.actions.size(), 7u) << "the trigger's second label alone goes";
  EXPECT_TRUE(q.icons.empty()) << "no centre for the face icon, no file for the menu icon";
  const std::string text = log.Text();
  auto count = [&](const std::string& needle) { return log.Count(needle); };
  EXPECT_EQ(count("\"oculus_r_trigger_offset_br_1\""), 1u) << text;
  EXPECT_EQ(count("\"oculus_r_face_ref_offset\""), 1u) << text;
  EXPECT_EQ(count("\"menu_icon\""), 1u) << text;
  EXPECT_EQ(Constants().rightLabelTextures.count("_trigger01"), 0u) << "a label that cannot be placed is not rendered";

  // A template without its "Description" label renders no action label,
  // told once.
  std::shared_ptr<Tool> other = Take(true, "DrawingTool");
  ASSERT_TRUE(other);
  ASSERT_TRUE(Constants().labelTemplate->FindAndRemoveChild("Description") != nullptr);
  log.Clear();
  for (int frame = 0; frame < 3; ++frame) q = Labels(true, other.get());
  EXPECT_TRUE(q.actions.empty());
  EXPECT_TRUE(Constants().rightLabelTextures.empty());
  EXPECT_EQ(log.Count("has no label \"Description\""), 1u) << log.Text();
}

// A description far wider than the texture is cut at its edge: the texture
// stays 400 x 88 and the quad is still drawn.
TEST_F(ButtonLabelsTest, ATextWiderThanTheTextureIsClipped) {
  Start("oculus");
  ASSERT_FALSE(HasFatalFailure());
  std::shared_ptr<Tool> tool = Take(true, "CountingTool");
  ASSERT_TRUE(tool);
  Constants().actionLabels["CountingTool_trigger_str_00"] = {"Press and hold for a very long while",
                                                            std::string(300, 'W')};
  const Queued q = Labels(true, tool.get());
  ASSERT_EQ(q.actions.size(), 8u);
  const VF::TexturePtr texture = Constants().rightLabelTextures.at("_trigger00");
  EXPECT_EQ(texture->GetWidth(), 400);
  EXPECT_EQ(texture->GetHeight(), 88);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// In the eye: a Vive controller held in front of the head, its plain
// labels rendered by the label texture factory and drawn by the geometry
// renderer. What the labels add to the picture (against the same frame with
// the labels off) lies inside the rectangles numpy projects for the
// billboards, and the trigger's "Place Point" shows as light text there.
TEST_F(ButtonLabelsTest, APlainLabelShowsItsTextWhereNumpyProjectsIt) {
  constexpr int k_eye = 384;
  harness.reset();
  ToolHarness::Options options;
  options.description = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_eye) + "," +
                        std::to_string(k_eye) +
                        "],\"frames\":[{\"head\":{\"position\":[0,0,0]},"
                        "\"right\":{\"position\":[-0.02,-0.04,-0.3]},\"left\":null},{},{},{},{},{}]}";
  harness = std::make_unique<ToolHarness>(options);
  ASSERT_TRUE(harness->Started()) << harness->Failure();
  harness->RunFrame();
  std::shared_ptr<Tool> tool = Take(true, "CountingTool");
  ASSERT_TRUE(tool);
  harness->RunFrame();
  const TestSupport::ToolFrame with = harness->RunFrame();
  settings.SetBool("showButtonLabels", false);
  const TestSupport::ToolFrame without = harness->RunFrame();
  settings.SetBool("showButtonLabels", true);
  ASSERT_EQ(with.eyes.size(), 2u);
  ASSERT_EQ(without.eyes.size(), 2u);

  // Where the labels went this frame, as the engine queued them.
  const Queued queued = Labels(true, tool.get());
  ASSERT_EQ(queued.billboards.size(), 4u);
  const int trigger = 2;  // menu, grip, trigger, dial
  ASSERT_EQ(Constants().labelTexts["CountingTool_trigger_str0"], "Place Point");

  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    const TestSupport::ToolFrame::Eye& a = with.eyes[eye];
    const TestSupport::ToolFrame::Eye& b = without.eyes[eye];
    ASSERT_EQ(a.width, k_eye);
    Json::Value request(Json::objectValue);
    request["view"] = Floats(&a.view[0][0], 16);
    request["projection"] = Floats(&a.projection[0][0], 16);
    request["width"] = a.width;
    request["height"] = a.height;
    for (const Queued::Billboard& billboard : queued.billboards) {
      Json::Value one(Json::objectValue);
      one["position"] = Floats(&billboard.position[0], 3);
      one["pixels"].append(billboard.rectangle.x);
      one["pixels"].append(billboard.rectangle.y);
      one["size"] = static_cast<double>(billboard.size);
      request["billboards"].append(one);
    }
    const Json::Value rectangles =
        TestSupport::RunScriptOracle("buttonlabels_model.py", "rectangles", request)["rectangles"];
    ASSERT_EQ(rectangles.size(), 4u);
    auto inside = [&](int x, int y, Json::ArrayIndex r, float margin) {
      const Json::Value& q = rectangles[r];
      return x + 0.5f >= q[0].asFloat() - margin && x + 0.5f <= q[2].asFloat() + margin &&
             y + 0.5f >= q[1].asFloat() - margin && y + 0.5f <= q[3].asFloat() + margin;
    };
    int changed = 0, changedOutside = 0, lightInTrigger = 0, changedInTrigger = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const std::uint8_t* p = a.At(x, y);
        const std::uint8_t* q = b.At(x, y);
        int difference = 0;
        for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(int(p[c]) - int(q[c])));
        if (difference <= 24) continue;
        ++changed;
        bool any = false;
        for (Json::ArrayIndex r = 0; r < rectangles.size(); ++r) any = any || inside(x, y, r, 1.5f);
        changedOutside += any ? 0 : 1;
        if (!inside(x, y, trigger, 0.0f)) continue;
        ++changedInTrigger;
        if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++lightInTrigger;
      }
    }
    EXPECT_GT(changed, 200) << "the labels changed nothing in the eye";
    EXPECT_LE(changedOutside, changed / 100) << changedOutside << " of " << changed
                                             << " changed pixels lie outside the projected labels";
    EXPECT_GT(lightInTrigger, 40) << "no light text inside the trigger label";
    // Light strokes on a dark board: a board as light as its text would
    // leave the text unreadable.
    EXPECT_LT(lightInTrigger, changedInTrigger / 2) << lightInTrigger << " of " << changedInTrigger;
  }
}

}  // namespace
