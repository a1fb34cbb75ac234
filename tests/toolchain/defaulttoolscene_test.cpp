// The controller model of a tool as the user sees it in the head set: the
// model file of each controller family and hand with its nodes shown and
// hidden, every node's pixels inside numpy's projection of that node, the
// trigger turning, a button part moving only while pressed, a part
// following the second axis, the touch marker, the body highlight over an
// occluder, the GL state the highlight pass leaves, the "input" texts, and
// bad catalogue parameters, model files and poses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "core/core.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/toolharness.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolFrame;
using TestSupport::ToolHarness;

// Parameter names of the model texts. The tests build two more names from a key: for viveModel the
// file "models/test_viveModel.bdae" and the marker node "file_viveModel" inside it. A key added
// here therefore needs a test model that follows both patterns.
const char* const k_modelKeys[] = {"viveModel",         "oculusModelLeft", "oculusModelRight", "windowsModelLeft",
                                   "windowsModelRight", "reverbModelLeft", "reverbModelRight"};

// The frames in these tests give no head pose, so this has to match the pose the head set reports
// by itself; the oracle projects with it, and a difference would move its regions away from the
// pixels.
const TestSupport::Pose12 k_head = PoseAt(glm::vec3(0.0f));
// 0.3 m in front of the eyes, its side and top towards them.
const TestSupport::Pose12 k_inFront =
    PoseAt(glm::vec3(0.0f, 0.0f, -0.3f), TestSupport::Turn(35.0f, {1, 0, 0}) * TestSupport::Turn(90.0f, {0, 1, 0}));

// A linear colour component as the eye's sRGB target stores it.
int Encoded(float linear) {
  // The standard sRGB curve: linear near black, a power above. For the highlight colour it turns
  // 1.0 into 255, 0.6 into 203 and 0.02 into 39, so k_highlight is (255, 203, 39).
  const float s = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<int>(std::lround(s * 255.0f));
}
// The highlight pass's colour (1.0, 0.6, 0.02) as the eye shows it.
const glm::ivec3 k_highlight(Encoded(1.0f), Encoded(0.6f), Encoded(0.02f));

// The texts go into the attributes unescaped, so a value holding a quote, an ampersand or a
// less-than sign would break the document.
std::string Parameter(const std::string& name, const std::string& type, const std::string& value) {
  return "<parameter name=\"" + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

// A key without an entry in replaced gets its own test file. An entry holds a whole parameter
// element, not just the value, which lets a test change the type too; an empty entry leaves the
// parameter out.
std::string ModelParameters(const std::map<std::string, std::string>& replaced = {}) {
  std::string xml;
  for (const char* key : k_modelKeys) {
    const auto found = replaced.find(key);
    if (found == replaced.end()) {
      xml += Parameter(key, "string", std::string("models/test_") + key + ".bdae");
    } else if (!found->second.empty()) {
      xml += found->second;
    }
  }
  return xml;
}

// All fields are texts, since they go into the catalogue as they stand. An empty field leaves its
// parameter out, except for input, where an empty text is written as such.
struct PartSpec {
  std::string node, scale, type, input, axis, axisX, axisY;
};

std::string Part(const PartSpec& p) {
  std::string xml = "<part>";
  if (!p.node.empty()) xml += Parameter("node", "string", p.node);
  if (!p.scale.empty()) xml += Parameter("scale", "float", p.scale);
  if (!p.type.empty()) xml += Parameter("transformType", "string", p.type);
  // An empty input text is a case of its own and has to reach the catalogue, so a missing input is
  // spelt "-" instead.
  xml += p.input == "-" ? "" : Parameter("input", "string", p.input);
  if (!p.axis.empty()) xml += Parameter("axis", "vec3", p.axis);
  if (!p.axisX.empty()) xml += Parameter("axis_x", "vec3", p.axisX);
  if (!p.axisY.empty()) xml += Parameter("axis_y", "vec3", p.axisY);
  return xml + "</part>";
}

// The trigger turns with the trigger axis (the Vive's second), the grip
// moves with the trigger button, the thumb rest follows the touchpad.
const std::vector<PartSpec> k_parts = {
    {"trigger", "1.2", "rotate", "axis1", "1 0 0", "", ""},
    {"grip", "0.02", "translate", "buttonTrigger", "", "-1 0 0", ""},
    {"thumb", "0.02", "translate", "axis", "", "0 0 -1", "0 -1 0"},
};

std::string SceneElement(const std::string& handle) {
  return "<component class=\"DefaultToolScene\"><handlePrimary>" + handle + "</handlePrimary></component>";
}

std::string Handle(const std::string& models = ModelParameters(), const std::vector<PartSpec>& parts = k_parts,
                   const std::string& more = "") {
  std::string xml = models + "<MovingParts>";
  for (const PartSpec& p : parts) xml += Part(p);
  return xml + "</MovingParts>" + more;
}

// The three tools a hand's slots are filled with; "transformTool" shows
// the test's controller model.
std::string Catalogue(const std::string& handle = Handle()) {
  return "<tools><tool name=\"transformTool\" displayName=\"Move\" order=\"1\">" + SceneElement(handle) +
         "</tool><tool name=\"CutplaneTool\" displayName=\"Cut\" order=\"2\"/>"
         "<tool name=\"None\" displayName=\"None\" order=\"3\"/></tools>";
}

std::string HandJson(const TestSupport::Pose12& pose, const std::string& extra = "") {
  // extra is a run of JSON members without braces; the comma is written only when there are some.
  return "{\"pose\":" + PoseJson(pose) + (extra.empty() ? "" : "," + extra) + "}";
}

std::string Description(const std::string& family, const std::vector<std::string>& frames,
                        const std::string& more = "") {
  // family must hold at least one member, as a comma follows it. RunFrame takes one entry of
  // frames per call, and the tests rely on the last entry staying in force: several list a single
  // frame and run more.
  std::string text = "{" + family + ",\"render_size\":[128,128]" + more + ",\"frames\":[";
  for (std::size_t i = 0; i < frames.size(); ++i) text += (i > 0 ? "," : "") + frames[i];
  return text + "]}";
}

class DefaultToolSceneTest : public TestSupport::GlTest {
 protected:
  // The base class goes first. A fatal failure in it ends only its own function, so without the
  // check the set-up would go on after a base that did not come up.
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    if (HasFatalFailure()) return;
    // WriteTestModels returns the description of the files it writes. Colour and the pixel
    // searches read node names and colours from it, while the oracle is given the models.json in
    // the same folder, so both sides speak of the same nodes.
    m_models = TestSupport::WriteTestModels(m_dir.Path());
    ASSERT_TRUE(m_models.isObject());
  }

  std::unique_ptr<ToolHarness> Start(const std::string& description, const std::string& catalogue = Catalogue()) {
    ToolHarness::Options options;
    // The controller model alone in the eyes: no button labels.
    options.buttonLabels = false;
    options.description = description;
    options.catalogue = catalogue;
    options.resourceFolders = {m_dir.Path()};
    auto harness = std::make_unique<ToolHarness>(options);
    // ASSERT needs a function returning void, so a failed start is only recorded here and the
    // harness comes back all the same. Callers have to stop on Started() themselves before they
    // use it.
    EXPECT_TRUE(harness->Started()) << harness->Failure();
    return harness;
  }

  static DefaultToolScene* SceneOf(ToolHarness& harness, bool right) {
    const ToolFactory& factory = harness.GetToolchain().GetToolFactory();
    // The pointer returned below is borrowed: this shared_ptr ends with the function, so the scene
    // lives only as long as something else, such as the factory, keeps the tool. Null means that
    // the hand has no such tool or the tool no scene.
    const std::shared_ptr<Tool> tool = right ? factory.GetRightTool("transformTool") : factory.GetLeftTool("transformTool");
    return tool ? tool->GetComponent<DefaultToolScene>() : nullptr;
  }

  // Gives every node of the loaded model the colour models.json names for
  // it, drawn without lighting, so that a pixel tells which node it shows.
  void Colour(DefaultToolScene* scene, const std::string& file) {
    // Needs a loaded model, so a frame has to run first; a later reload brings new nodes without
    // these colours. A failed ASSERT leaves only this helper, and the test goes on.
    ASSERT_NE(scene, nullptr);
    const std::shared_ptr<VF::SceneNode> root = scene->GetModelNode();
    ASSERT_NE(root, nullptr);
    const Json::Value& nodes = NodesOf(m_models, file);
    for (const std::string& name : nodes.getMemberNames()) {
      VF::SceneNode* node = root->FindChild(name);
      ASSERT_NE(node, nullptr) << name;
      const Json::Value& c = nodes[name]["colour"];
      for (VF::RenderProxy& proxy : node->GetProxies()) {
        proxy.SetColor({c[0].asFloat() / 255.0f, c[1].asFloat() / 255.0f, c[2].asFloat() / 255.0f, 1.0f});
        proxy.SetFullyLit(true);
      }
    }
  }

  // The nodes of one file in either description (the test models' own or
  // the shipped models').
  static const Json::Value& NodesOf(const Json::Value& models, const std::string& file) {
    // The test description keeps its nodes under "files", the shipped one under "models". For a
    // file it does not list, JsonCpp gives a null value, whose name list is empty, so loops over
    // it do nothing.
    return models.isMember("files") ? models["files"][file]["nodes"] : models["models"][file]["nodes"];
  }

  // The node whose colour the pixel shows (within a distance of 40 in RGB
  // of the colour or of its sRGB encoding), or "".
  static std::string NodeAt(const ToolFrame::Eye& eye, int index, const Json::Value& nodes) {
    const std::uint8_t* p = &eye.pixels[static_cast<std::size_t>(index) * 4];
    std::string best;
    // Starting at 40 with a strict comparison makes the nearest colour win and leaves a pixel at
    // 40 or farther unnamed. A component of 128 counts as 128 or as its encoding 188, but one
    // reading holds for all three components of a colour.
    double bestDistance = 40.0;
    for (const std::string& name : nodes.getMemberNames()) {
      const Json::Value& c = nodes[name]["colour"];
      if (!c.isArray()) continue;
      for (bool encoded : {false, true}) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) {
          const float v = c[k].asFloat() / 255.0f;
          const double expected = encoded ? Encoded(v) : c[k].asDouble();
          d += std::pow(p[k] - expected, 2);
        }
        d = std::sqrt(d);
        if (d < bestDistance) {
          bestDistance = d;
          best = name;
        }
      }
    }
    return best;
  }

  // Pixel indices of each node's colour in the eye.
  static std::map<std::string, std::vector<int>> PixelsByNode(const ToolFrame::Eye& eye, const Json::Value& nodes) {
    // A node without a pixel gets no entry, so the tests read a missing key as "not in the
    // picture".
    std::map<std::string, std::vector<int>> out;
    for (int i = 0; i < eye.width * eye.height; ++i) {
      const std::string node = NodeAt(eye, i, nodes);
      if (!node.empty()) out[node].push_back(i);
    }
    return out;
  }
  std::map<std::string, std::vector<int>> PixelsByNode(const ToolFrame::Eye& eye, const std::string& file) const {
    return PixelsByNode(eye, NodesOf(m_models, file));
  }

  static std::set<int> AsSet(const Json::Value& list) {
    std::set<int> out;
    // A node missing from the oracle's answer gives an empty set. Outside then counts each of its
    // pixels, so the gap fails a check instead of passing it.
    for (const Json::Value& v : list) out.insert(v.asInt());
    return out;
  }

  static int Outside(const std::vector<int>& pixels, const std::set<int>& region) {
    int count = 0;
    for (int p : pixels) count += region.count(p) == 0 ? 1 : 0;
    return count;
  }

  static int CountColour(const ToolFrame::Eye& eye, const glm::ivec3& colour, int tolerance) {
    int count = 0;
    for (int i = 0; i < eye.width * eye.height; ++i) {
      const std::uint8_t* p = &eye.pixels[static_cast<std::size_t>(i) * 4];
      // The tolerance holds per channel and alpha is ignored. With tolerance 0 and black the count
      // is the number of pixels left black, which equals width x height in an empty picture.
      if (std::abs(p[0] - colour.x) <= tolerance && std::abs(p[1] - colour.y) <= tolerance &&
          std::abs(p[2] - colour.z) <= tolerance)
        ++count;
    }
    return count;
  }

  std::string ModelsPath() const { return (m_dir.Path() / "models.json").string(); }

  // Lives in the fixture, so it outlasts the harnesses that the test bodies hold and that load
  // models from it.
  TestSupport::TempDir m_dir;
  Json::Value m_models;
};

// ---- Which model, which nodes ---------------------------------------------

TEST_F(DefaultToolSceneTest, EachFamilyAndHandLoadsItsFileAndHidesItsNode) {
  // Each test file carries a marker node named after its key, so the marker found in the loaded
  // model tells which file was chosen. One harness goes through the whole table: a scene that kept
  // its former model would fail at the next case that expects another file.
  struct Case {
    const char* name;
    std::string family;  // the description's head-set strings; empty: no device
    const char* right;
    const char* left;
    bool reverb;
  };
  const Case cases[] = {
      {"HTC", "\"maker\":\"HTC\",\"model\":\"Vive. Controller MV\"", "viveModel", "viveModel", false},
      {"Oculus", "\"maker\":\"Oculus\",\"model\":\"Oculus Rift CV1\"", "oculusModelRight", "oculusModelLeft", false},
      {"Reverb", "\"maker\":\"WindowsMR\",\"model\":\"WindowsMR: 0x045E/0x066A/0/1\"", "reverbModelRight",
       "reverbModelLeft", true},
      {"other Windows MR", "\"maker\":\"WindowsMR\",\"model\":\"WindowsMR: 0x045E/0x065B/0/2\"", "windowsModelRight",
       "windowsModelLeft", false},
      {"another maker", "\"maker\":\"Pimax\",\"model\":\"Sword\"", "oculusModelRight", "oculusModelLeft", false},
      {"no device", "", "oculusModelRight", "oculusModelLeft", false},
  };
  const std::string hands = "{\"right\":" + HandJson(k_inFront) + ",\"left\":" +
                            HandJson(PoseAt(glm::vec3(0.1f, 0.0f, -0.3f))) + "}";
  auto harness = Start(Description("\"family\":\"vive\"", {hands}));
  ASSERT_TRUE(harness->Started());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.family.empty()) {
      // This branch restarts nothing and runs no frame, so the flag is set and InitScene called by
      // hand to make both scenes choose their model again.
      harness->GetCore().GetVRSelector()->SetVR(nullptr);
      for (bool right : {true, false}) {
        const ToolFactory& factory = harness->GetToolchain().GetToolFactory();
        const std::shared_ptr<Tool> tool =
            right ? factory.GetRightTool("transformTool") : factory.GetLeftTool("transformTool");
        ASSERT_NE(tool, nullptr);
        tool->sceneNeedsInit = true;
        tool->InitScene();
      }
    } else {
      // The order matters: the description has to be in place before the device restarts, and the
      // frame after it lets the tools load the models chosen for the new strings.
      harness->LoadDescription(Description(c.family, {hands}));
      ASSERT_TRUE(harness->RestartDevice()) << harness->Failure();
      harness->RunFrame();
    }
    for (bool right : {true, false}) {
      SCOPED_TRACE(right ? "right hand" : "left hand");
      DefaultToolScene* scene = SceneOf(*harness, right);
      ASSERT_NE(scene, nullptr);
      const std::shared_ptr<VF::SceneNode> root = scene->GetModelNode();
      ASSERT_NE(root, nullptr);
      const std::string expected = std::string("file_") + (right ? c.right : c.left);
      for (const char* key : k_modelKeys) {
        const std::string marker = std::string("file_") + key;
        EXPECT_EQ(root->FindChild(marker) != nullptr, marker == expected) << marker;
      }
      const auto enabled = [&](const char* name) {
        VF::SceneNode* node = root->FindChild(name);
        // A missing node returns false, which would satisfy the EXPECT_FALSE lines below; the
        // check here still records it as a failure.
        EXPECT_NE(node, nullptr) << name;
        return node != nullptr && node->IsVisible();
      };
      // The two nodes exclude each other: a Reverb shows Plane001 and hides cutplane_group1, the
      // other cases the reverse.
      EXPECT_EQ(enabled("Plane001"), c.reverb);
      EXPECT_EQ(enabled("cutplane_group1"), !c.reverb);
      EXPECT_FALSE(enabled("track_pip_group1"));
      EXPECT_FALSE(enabled("body_highlight"));
      EXPECT_TRUE(enabled("body"));
      EXPECT_FALSE(scene->IsHighlighted());
    }
  }
}

TEST_F(DefaultToolSceneTest, OverTheOculusRuntimeEachHandShowsItsOculusModel) {
  // Start offers no choice of runtime, so the options are filled in by hand. The description names
  // no maker or model; the Oculus files have to be chosen without those strings.
  ToolHarness::Options options;
  options.buttonLabels = false;
  options.runtime = TestSupport::HeadsetRuntime::LibOVR;
  options.description =
      "{\"frames\":[{\"right\":{\"position\":[0.1,0,-0.3]},\"left\":{\"position\":[-0.1,0,-0.3]}}]}";
  options.catalogue = Catalogue();
  options.resourceFolders = {m_dir.Path()};
  ToolHarness harness(options);
  ASSERT_TRUE(harness.Started()) << harness.Failure();
  harness.RunFrame();
  ASSERT_NE(harness.GetToolchain().GetLeftController(), nullptr);
  for (bool right : {true, false}) {
    DefaultToolScene* scene = SceneOf(harness, right);
    ASSERT_NE(scene, nullptr);
    const std::shared_ptr<VF::SceneNode> root = scene->GetModelNode();
    ASSERT_NE(root, nullptr);
    for (const char* key : k_modelKeys) {
      const std::string marker = std::string("file_") + key;
      EXPECT_EQ(root->FindChild(marker) != nullptr, marker == (right ? "file_oculusModelRight" : "file_oculusModelLeft"))
          << marker;
    }
    EXPECT_FALSE(root->FindChild("Plane001")->IsVisible());
    EXPECT_TRUE(root->FindChild("cutplane_group1")->IsVisible());
  }
}

// ---- What the eye shows -----------------------------------------------------

TEST_F(DefaultToolSceneTest, EveryNodesPixelsLieInsideItsProjectionAndHiddenNodesShowNowhere) {
  struct Case {
    const char* family;
    const char* file;
    std::vector<const char*> visible;
    std::vector<const char*> hidden;
  };
  // The runtime's eyes turn 8 degrees inwards: a Vive's eyes follow the
  // runtime's matrices, a Reverb's only the device's eye separation.
  const Case cases[] = {
      {"vive", "models/test_viveModel.bdae", {"body", "trigger", "grip", "thumb", "cutplane_group1"},
       {"Plane001", "track_pip_group1", "body_highlight"}},
      {"reverb", "models/test_reverbModelRight.bdae", {"body", "trigger", "grip", "thumb"},
       {"cutplane_group1", "track_pip_group1", "body_highlight"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // Each eye is a 3x4 matrix written row by row. For side 1 the first row is 0.990268, 0,
    // -0.139173, 0.03: cosine and sine of 8 degrees, then the sideways shift.
    const float c8 = std::cos(glm::radians(8.0f)), s8 = std::sin(glm::radians(8.0f));
    const auto eye = [&](float side) {
      // A turn of -side x 8 degrees about y, moved 0.03 sideways.
      return "[" + std::to_string(c8) + ",0," + std::to_string(-side * s8) + "," + std::to_string(side * 0.03f) +
             ",0,1,0,0," + std::to_string(side * s8) + ",0," + std::to_string(c8) + ",0]";
    };
    const std::string eyes = ",\"eye_to_head\":[" + eye(-1.0f) + "," + eye(1.0f) + "]";
    auto harness = Start(Description(std::string("\"family\":\"") + c.family + "\"",
                                     {"{\"right\":" + HandJson(k_inFront) + "}"}, eyes));
    ASSERT_TRUE(harness->Started());
    // The first frame loads the model, which Colour needs; the frame after it is the first one in
    // the test colours.
    harness->RunFrame();
    const std::string file = c.file;
    Colour(SceneOf(*harness, true), file);
    const ToolFrame& frame = harness->RunFrame();
    ASSERT_EQ(frame.eyes.size(), 2u);
    const Json::Value oracle = TestSupport::RunToolsOracleJson(
        "pixels",
        harness->OracleRequest(k_head, k_inFront, "\"models\":\"" + ModelsPath() + "\",\"file\":\"" + file + "\""));
    ASSERT_EQ(oracle["eyes"].size(), 2u);
    for (int eye = 0; eye < 2; ++eye) {
      SCOPED_TRACE("eye " + std::to_string(eye));
      const auto seen = PixelsByNode(frame.eyes[static_cast<std::size_t>(eye)], file);
      for (const char* visible : c.visible) {
        const auto found = seen.find(visible);
        ASSERT_NE(found, seen.end()) << visible << " is not in the picture";
        // At least four pixels, so that a single stray match does not count as the node.
        // Containment is asked one way only: a node may show less than its projection where a
        // nearer part covers it.
        EXPECT_GE(found->second.size(), 4u) << visible;
        EXPECT_EQ(Outside(found->second, AsSet(oracle["eyes"][eye][visible])), 0) << visible;
      }
      for (const char* hidden : c.hidden)
        EXPECT_EQ(seen.count(hidden), 0u) << hidden << " is drawn though the scene hides it";
    }
  }
}

TEST_F(DefaultToolSceneTest, TheShippedViveModelsNodesLieInsideTheirProjectionAndTheTriggerTurns) {
  // The shipped catalogue and models, as a user's head set shows them;
  // their description is the generator's.
  const Json::Value shipped = TestSupport::ReadJsonFile(VOXMIRA_CONTROLLER_MODELS_JSON);
  ASSERT_TRUE(shipped.isObject());
  const std::string file = "models/controllers/controller_vive.bdae";
  const Json::Value& nodes = NodesOf(shipped, file);
  ASSERT_TRUE(nodes.isObject());
  // The trigger's part as the catalogue gives it to every scene.
  double scale = 0.0;
  std::string axis;
  // Takes scale and axis from the description, so the expected turn follows the shipped values. A
  // scale of 0 after the loop means that no trigger part was found, or one that does not turn; the
  // pulled frame would then look like the rest.
  for (const Json::Value& part : shipped["moving_parts"]) {
    if (part["node"].asString() != "trigger") continue;
    scale = part["scale"].asDouble();
    axis = std::to_string(part["axis"][0].asDouble()) + "," + std::to_string(part["axis"][1].asDouble()) + "," +
           std::to_string(part["axis"][2].asDouble());
  }
  ASSERT_NE(scale, 0.0);

  const std::string hand = "{\"right\":" + HandJson(k_inFront, "\"axes\":[[0,0],[0,0]]") + "}";
  const std::string pulled = "{\"right\":" + HandJson(k_inFront, "\"axes\":[[0,0],[1,0]]") + "}";
  ToolHarness::Options options;
  options.buttonLabels = false;
  // Three frames: one to load the model, then trigger axis 0 and trigger axis 1, matching the loop
  // below. Catalogue and resource folders stay unset, so the harness uses its defaults. Colour is
  // not called: the nodes are told apart by the models' own colours.
  options.description = Description("\"family\":\"vive\"", {hand, hand, pulled});
  ToolHarness harness(options);
  ASSERT_TRUE(harness.Started()) << harness.Failure();
  harness.RunFrame();
  for (float trigger : {0.0f, 1.0f}) {
    SCOPED_TRACE("trigger axis " + std::to_string(trigger));
    const ToolFrame& frame = harness.RunFrame();
    // The expected angle is axis value times scale: 0 leaves the trigger at rest, 1 turns it by
    // the full scale.
    const std::string request = harness.OracleRequest(
        k_head, k_inFront,
        "\"models\":\"" + std::string(VOXMIRA_CONTROLLER_MODELS_JSON) + "\",\"file\":\"" + file +
            "\",\"animate\":{\"trigger\":{\"rotate\":[" + std::to_string(trigger * scale) + "," + axis + "]}}");
    const Json::Value oracle = TestSupport::RunToolsOracleJson("pixels", request);
    ASSERT_EQ(oracle["eyes"].size(), 2u);
    for (int eye = 0; eye < 2; ++eye) {
      SCOPED_TRACE("eye " + std::to_string(eye));
      const auto seen = PixelsByNode(frame.eyes[static_cast<std::size_t>(eye)], nodes);
      for (const char* visible : {"body", "trigger"}) {
        const auto found = seen.find(visible);
        ASSERT_NE(found, seen.end()) << visible << " is not in the picture";
        EXPECT_GE(found->second.size(), 4u) << visible;
        EXPECT_EQ(Outside(found->second, AsSet(oracle["eyes"][eye][visible])), 0) << visible;
      }
      for (const auto& [name, pixels] : seen) {
        // Other nodes of the picture are checked too, as far as the oracle knows them; nodes it
        // does not answer for are skipped.
        if (!oracle["eyes"][eye].isMember(name)) continue;
        EXPECT_EQ(Outside(pixels, AsSet(oracle["eyes"][eye][name])), 0) << name;
      }
      for (const char* hidden : {"Plane001", "track_pip_group1", "body_highlight"})
        EXPECT_EQ(seen.count(hidden), 0u) << hidden << " is drawn though the scene hides it";
    }
  }
}

TEST_F(DefaultToolSceneTest, TheModelSitsAtTheHandMatrixAndThePointerTipOfNumpyInATurnedRoom) {
  const TestSupport::Pose12 pose =
      PoseAt(glm::vec3(0.12f, -0.05f, -0.35f), TestSupport::Turn(-20.0f, {0, 0, 1}) * TestSupport::Turn(70.0f, {0, 1, 0}));
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(pose) + "}"}));
  ASSERT_TRUE(harness->Started());
  VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
  // A room that is both turned and moved shows a wrong order of room and hand transforms, which an
  // identity room would hide.
  world->SetRotation(0.7f);
  world->SetTranslation({0.4f, -1.2f, 1.3f});
  harness->RunFrame();
  harness->RunFrame();
  DefaultToolScene* scene = SceneOf(*harness, true);
  ASSERT_NE(scene, nullptr);
  const std::vector<double> expected = TestSupport::RunToolsOracleNumbers("pose", harness->OracleRequest(k_head, pose));
  ASSERT_EQ(expected.size(), 19u);
  const glm::mat4 root = scene->GetModelNode()->GetLocalMatrix();
  // glm stores columns, so i / 4 is the column and i % 4 the row: i = 13 is column 3, row 1, the y
  // of the position. The oracle's first sixteen numbers have to come in that order; the last three
  // are the pointer tip.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(root[i / 4][i % 4], expected[static_cast<std::size_t>(i)], 1e-5) << i;
  const glm::vec3 tip = scene->GetPointerTip(harness->GetToolchain().GetRightController());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(tip[i], expected[static_cast<std::size_t>(16 + i)], 1e-5) << i;
}

TEST_F(DefaultToolSceneTest, MovingPartsFollowTheTriggerAxisTheTriggerButtonAndTheTouchpad) {
  struct Step {
    const char* name;
    std::string state;
    float trigger;               // the trigger's turn in units of its scale
    bool gripMoved;              // the "buttonTrigger" part
    glm::vec2 touchpad;          // the thumb rest's input
  };
  // The second step matters for the grip: the trigger is touched but not pressed, and the part
  // must stay. Pressed alone and pressed with touched both move it, so a touch neither starts the
  // move nor stops it.
  const Step steps[] = {
      {"at rest", "\"axes\":[[0,0],[0,0]],\"pressed\":[],\"touched\":[]", 0.0f, false, {0.0f, 0.0f}},
      {"trigger axis 1, trigger only touched", "\"axes\":[[0,0],[1,0]],\"pressed\":[],\"touched\":[\"trigger\"]",
       1.0f, false, {0.0f, 0.0f}},
      {"trigger axis 0.5, pressed (state 2)", "\"axes\":[[0,0],[0.5,0]],\"pressed\":[\"trigger\"],\"touched\":[]",
       0.5f, true, {0.0f, 0.0f}},
      {"pressed and touched (state 3)",
       "\"axes\":[[0,0],[0,0]],\"pressed\":[\"trigger\"],\"touched\":[\"trigger\"]", 0.0f, true, {0.0f, 0.0f}},
      {"touchpad at (0.8, -0.6)", "\"axes\":[[0.8,-0.6],[0,0]],\"pressed\":[],\"touched\":[\"touchpad\"]", 0.0f,
       false, {0.8f, -0.6f}},
  };
  std::vector<std::string> frames = {"{\"right\":" + HandJson(k_inFront) + "}"};
  for (const Step& s : steps) frames.push_back("{\"right\":" + HandJson(k_inFront, s.state) + "}");
  auto harness = Start(Description("\"family\":\"vive\"", frames));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  const std::string file = "models/test_viveModel.bdae";
  Colour(SceneOf(*harness, true), file);
  const std::string models = "\"models\":\"" + ModelsPath() + "\",\"file\":\"" + file + "\"";
  const Json::Value rest = TestSupport::RunToolsOracleJson("pixels", harness->OracleRequest(k_head, k_inFront, models));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const ToolFrame& frame = harness->RunFrame();
    // The parts' moves by numpy: rest x turn(x * scale about the axis) and
    // rest x translate(x * scale * axis_x) x translate(y * scale * axis_y).
    const glm::vec3 thumb = 0.02f * (s.touchpad.x * glm::vec3(0, 0, -1) + s.touchpad.y * glm::vec3(0, -1, 0));
    // For the touchpad at (0.8, -0.6) the thumb moves by 0.02 x (0, 0.6, -0.8) = (0, 0.012,
    // -0.016). At trigger axis 0.5 the turn is 1.2 x 0.5 = 0.6. A pressed button counts as 1, so
    // the grip moves 0.02 along -x.
    const std::string animate =
        ",\"animate\":{\"trigger\":{\"rotate\":[" + std::to_string(1.2f * s.trigger) + ",1,0,0]},\"grip\":{\"translate\":[" +
        (s.gripMoved ? "-0.02" : "0") + ",0,0]},\"thumb\":{\"translate\":[" + std::to_string(thumb.x) + "," +
        std::to_string(thumb.y) + "," + std::to_string(thumb.z) + "]}}";
    const Json::Value moved =
        TestSupport::RunToolsOracleJson("pixels", harness->OracleRequest(k_head, k_inFront, models + animate));
    for (int eye = 0; eye < 2; ++eye) {
      const auto seen = PixelsByNode(frame.eyes[static_cast<std::size_t>(eye)], file);
      for (const char* part : {"trigger", "grip", "thumb"}) {
        SCOPED_TRACE(std::string(part) + " in eye " + std::to_string(eye));
        const auto found = seen.find(part);
        ASSERT_NE(found, seen.end());
        EXPECT_EQ(Outside(found->second, AsSet(moved["eyes"][eye][part])), 0);
        // The moved region can overlap the rest region, so lying inside it does not prove a move
        // by itself. A part that should have moved must also show pixels outside the rest region;
        // for the others the moved region is the rest region.
        const bool movedAway = (std::string(part) == "trigger" && s.trigger > 0.0f) ||
                               (std::string(part) == "grip" && s.gripMoved) ||
                               (std::string(part) == "thumb" && s.touchpad != glm::vec2(0.0f));
        // A part that moved shows pixels the rest pose does not cover.
        if (movedAway) {
          EXPECT_GT(Outside(found->second, AsSet(rest["eyes"][eye][part])), 0);
        }
      }
    }
  }
}

TEST_F(DefaultToolSceneTest, ATouchpadTouchShowsTheMarkerAndTheUntouchHidesIt) {
  const std::string hand = "{\"right\":" + HandJson(k_inFront) + "}";
  const auto touch = [](const char* kind, const char* button) {
    return std::string("{\"events\":[{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"" + button + "\"}]}";
  };
  // The touch on the trigger comes before the one on the touchpad, to show that it brings no
  // marker. The empty frames check that the state lasts: the marker stays until the untouch and
  // stays away after it.
  auto harness = Start(Description("\"family\":\"vive\"", {hand, "{}", touch("touch", "trigger"),
                                                           touch("touch", "touchpad"), "{}",
                                                           touch("untouch", "touchpad"), "{}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  const std::string file = "models/test_viveModel.bdae";
  Colour(SceneOf(*harness, true), file);
  const Json::Value oracle = TestSupport::RunToolsOracleJson(
      "pixels", harness->OracleRequest(k_head, k_inFront, "\"models\":\"" + ModelsPath() + "\",\"file\":\"" + file + "\""));
  // Per frame after the first: whether the marker shows.
  const bool expected[] = {false, false, true, true, false, false};
  for (bool shown : expected) {
    const ToolFrame& frame = harness->RunFrame();
    const auto seen = PixelsByNode(frame.eyes[0], file);
    const auto pip = seen.find("track_pip_group1");
    EXPECT_EQ(pip != seen.end(), shown);
    if (pip != seen.end()) {
      EXPECT_EQ(Outside(pip->second, AsSet(oracle["eyes"][0]["track_pip_group1"])), 0);
    }
  }
}

TEST_F(DefaultToolSceneTest, TheHighlightIsDrawnInItsColourEvenBehindAnOccluderAndNeverOtherwise) {
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  const std::string file = "models/test_viveModel.bdae";
  DefaultToolScene* scene = SceneOf(*harness, true);
  Colour(scene, file);
  // The outline pass pushes the shell out by 0.01 along its normals, some
  // four pixels at this distance.
  const Json::Value oracle = TestSupport::RunToolsOracleJson(
      "pixels", harness->OracleRequest(k_head, k_inFront,
                                       "\"models\":\"" + ModelsPath() + "\",\"file\":\"" + file +
                                           "\",\"nodes\":[\"body_highlight\"],\"margin\":6"));

  // An occluder halfway between the eye and the controller.
  VF::SceneReader reader;
  // The factory has to be set before Load, which needs it for the box's materials.
  reader.SetMaterialFactory(harness->GetCore().GetMaterialFactory());
  std::unique_ptr<VF::SceneNode> box(reader.Load("models/test_box.bdae", false));
  ASSERT_NE(box, nullptr);
  box->UploadMeshes(true);
  VF::SceneNode* occluder = box->FindChild("occluder");
  ASSERT_NE(occluder, nullptr);
  for (VF::RenderProxy& proxy : occluder->GetProxies()) {
    proxy.SetColor({128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f});
    proxy.SetFullyLit(true);
  }
  bool occluded = false;
  // Runs before the tools are drawn, so the box is already in the depth buffer when the controller
  // comes. It captures locals by reference, hence the reset at the end of the test.
  harness->SetBeforeTools([&](int, VF::Camera& camera) {
    if (!occluded) return;
    const VF::VRWorldTransform* world = harness->GetCore().GetVRWorldTransform();
    const glm::vec3 controller = world->TransformPoint(harness->GetToolchain().GetRightController()->GetPosition());
    // The box is placed anew for the camera at hand, as the two eyes stand apart. It sits 60 % of
    // the way from eye to controller: 0.18 m out when the controller is 0.3 m away.
    const glm::vec3 at = 0.4f * camera.GetEye() + 0.6f * controller;
    // Read from the right: the box is scaled to 0.12 first, then moved, so the scale does not
    // shrink the offset. The matrix is written through a reference, so SetDirty has to tell the
    // node about the change.
    box->GetLocalMatrices().front() = glm::scale(glm::translate(glm::mat4(1.0f), at), glm::vec3(0.12f));
    box->SetDirty();
    VF::Scene scene;
    scene.Add(box.get());
    scene.Draw(camera);
  });

  struct Step {
    const char* name;
    bool highlighted;
    bool occluded;
  };
  for (const Step& s : {Step{"plain", false, false}, Step{"highlighted", true, false},
                        Step{"occluded", false, true}, Step{"highlighted and occluded", true, true}}) {
    SCOPED_TRACE(s.name);
    scene->SetHighlighted(s.highlighted);
    occluded = s.occluded;
    const ToolFrame& frame = harness->RunFrame();
    for (int eye = 0; eye < 2; ++eye) {
      const ToolFrame::Eye& target = frame.eyes[static_cast<std::size_t>(eye)];
      std::vector<int> highlight;
      for (int i = 0; i < target.width * target.height; ++i) {
        const std::uint8_t* p = &target.pixels[static_cast<std::size_t>(i) * 4];
        // Within 6 of (255, 203, 39) in each channel. Collected apart from PixelsByNode, because
        // the highlight colour belongs to the pass and not to a node in the description.
        if (std::abs(p[0] - k_highlight.x) <= 6 && std::abs(p[1] - k_highlight.y) <= 6 &&
            std::abs(p[2] - k_highlight.z) <= 6)
          highlight.push_back(i);
      }
      const auto seen = PixelsByNode(target, file);
      // The shell's own colour is never drawn: the ordinary pass skips it.
      EXPECT_EQ(seen.count("body_highlight"), 0u);
      if (!s.highlighted) {
        EXPECT_TRUE(highlight.empty()) << highlight.size();
      } else {
        // Twenty pixels make sure an outline is there; the region then bounds where it may be.
        // That is asked with the occluder too, which is how the test sees the outline drawn over
        // it.
        EXPECT_GE(highlight.size(), 20u);
        EXPECT_EQ(Outside(highlight, AsSet(oracle["eyes"][eye]["body_highlight"])), 0);
      }
      // Behind the occluder the controller's own parts do not show (with
      // the highlight, what the pass leaves in the depth buffer may let
      // some through; the outline shows in any case).
      if (s.occluded) {
        if (!s.highlighted) {
          EXPECT_EQ(seen.size(), 0u);
        }
        // More than 200 grey pixels prove that the occluder was drawn; without it an absent
        // controller would mean nothing. The grey is expected as the 128 it was set to, while the
        // highlight is expected in its sRGB encoding.
        EXPECT_GT(CountColour(target, {128, 128, 128}, 4), 200);
      } else {
        EXPECT_EQ(seen.count("body"), 1u);
      }
    }
  }
  // box and occluded were declared after the harness and so are destroyed before it. The callback
  // refers to both and must be gone by then.
  harness->SetBeforeTools(nullptr);
}

TEST_F(DefaultToolSceneTest, TheIndicatorHangsUnderTheModelAndShowsOnlyWhileAsked) {
  const std::string catalogue =
      Catalogue(Handle(ModelParameters() + Parameter("indicator", "string", "models/test_indicator.bdae")));
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}"}), catalogue);
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  DefaultToolScene* scene = SceneOf(*harness, true);
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->model.indicator, "models/test_indicator.bdae");
  const std::shared_ptr<VF::SceneNode> root = scene->GetModelNode();
  ASSERT_NE(root, nullptr);
  // The indicator file's root, renamed, is the model's last child.
  ASSERT_GT(root->GetChildCount(), 0);
  VF::SceneNode* indicator = root->GetChild(root->GetChildCount() - 1);
  EXPECT_EQ(indicator->GetName(), "indicator");
  // indicatorNode points at this child itself, not at a copy, so showing or hiding it changes the
  // model that is drawn.
  EXPECT_EQ(scene->model.indicatorNode, indicator);
  VF::SceneNode* lamp = indicator->FindChild("lamp");
  ASSERT_NE(lamp, nullptr);
  for (VF::RenderProxy& proxy : lamp->GetProxies()) {
    proxy.SetColor({1.0f, 80.0f / 255.0f, 160.0f / 255.0f, 1.0f});
    proxy.SetFullyLit(true);
  }
  // Goes back and forth to catch a switch that works only once, and ends on shown, the value the
  // restart below has to keep.
  for (bool visible : {false, true, false, true}) {
    SCOPED_TRACE(visible ? "shown" : "hidden");
    scene->SetIndicatorVisible(visible);
    const ToolFrame& frame = harness->RunFrame();
    EXPECT_EQ(indicator->IsVisible(), visible);
    EXPECT_EQ(CountColour(frame.eyes[0], {255, 80, 160}, 30) > 0, visible);
  }
  // A new start of the scene keeps what was asked of the indicator.
  harness->GetToolchain().ResetToolScenes();
  // After the reset, acquiring the tool gives the same component a new model. The test still holds
  // the old root, so its address cannot be reused and the comparison below tells old from new.
  harness->GetToolchain().GetToolFactory().AcquireRightTool("transformTool");
  EXPECT_TRUE(scene->indicatorVisible);
  EXPECT_NE(scene->GetModelNode(), root);
}

// ---- The highlight pass's GL state ------------------------------------------

TEST_F(DefaultToolSceneTest, TheHighlightPassRestoresTheDepthFunctionAndCullingItFound) {
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  DefaultToolScene* scene = SceneOf(*harness, true);
  ASSERT_NE(scene, nullptr);
  VF::Camera* camera = harness->GetCore().GetCamera();
  const VF::VR::IControllerPtr controller = harness->GetToolchain().GetRightController();
  struct Case {
    GLenum depth;
    bool culling;
    bool highlighted;
  };
  // The depth functions differ from one another, so a pass that put back fixed settings instead of
  // those it found would fail. The last two cases have no highlight: there DrawHighlight has
  // nothing pending and must leave the state alone.
  for (const Case& c : {Case{GL_LEQUAL, false, true}, Case{GL_GREATER, true, true}, Case{GL_LESS, false, false},
                        Case{GL_EQUAL, true, false}}) {
    SCOPED_TRACE(std::to_string(c.depth) + (c.culling ? " culling" : " no culling"));
    glDepthFunc(c.depth);
    if (c.culling) {
      glEnable(GL_CULL_FACE);
    } else {
      glDisable(GL_CULL_FACE);
    }
    scene->SetHighlighted(c.highlighted);
    VF::Scene renderList;
    // DrawWithDevices comes first: it decides through highlightPending whether DrawHighlight has
    // work. In the other order the highlight pass would run with nothing prepared for it.
    scene->DrawWithDevices(scene->model, controller, renderList, camera);
    EXPECT_EQ(scene->highlightPending, c.highlighted);
    scene->DrawHighlight(camera);
    GLint depth = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depth);
    EXPECT_EQ(static_cast<GLenum>(depth), c.depth);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culling);
    // A mask left off would also stop later depth clears, as glClear obeys it.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    renderList.Clear();
  }
  // GL's initial values are put back, so the GL_EQUAL and the culling of the last case do not
  // reach later drawing in this context.
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
}

// ---- Input -----------------------------------------------------------------

TEST_F(DefaultToolSceneTest, TheSceneConsumesNoEvent) {
  // No toolchain, no VR device and no loaded model: the event methods have to work on a bare
  // component.
  Tool tool(nullptr, "SceneTool");
  DefaultToolScene* scene = tool.CreateComponent<DefaultToolScene>();
  const auto controller = std::make_shared<DesktopController>("hand", 1);
  // Press and unpress come before the touch, so a marker switched on by either would show for
  // buttons other than 3. The untouch closes each round and leaves the marker hidden for the next.
  for (std::uint32_t button = 0; button <= 6; ++button) {
    EXPECT_FALSE(scene->OnPress(controller, nullptr, button)) << button;
    EXPECT_FALSE(scene->OnUnpress(controller, nullptr, button)) << button;
    EXPECT_FALSE(scene->OnTouch(controller, nullptr, button)) << button;
    // Only the touchpad's touch shows the marker.
    EXPECT_EQ(scene->model.trackPipVisible, button == 3) << button;
    EXPECT_FALSE(scene->OnUntouch(controller, nullptr, button)) << button;
    EXPECT_FALSE(scene->model.trackPipVisible) << button;
  }
  // Without a controller as well.
  EXPECT_FALSE(scene->OnTouch(nullptr, nullptr, 3));
  EXPECT_TRUE(scene->model.trackPipVisible);
}

// The text is matched with its case: "Axis1" chooses nothing. After "axis" a whole number is read,
// so "axis12" is 12 and not 1; no number, as in "axis" or "axisx", means 0. Of the texts here that
// choose nothing, only "buttonFoo" is worth a warning.
TEST_F(DefaultToolSceneTest, InputTextsChooseAxisButtonOrNothing) {
  struct Case {
    const char* input;
    std::int32_t kind;
    std::int32_t index;  // axis index or button
    bool warned;
  };
  const Case cases[] = {
      {"axis", MovingPart::Axis, 0, false},         {"axis1", MovingPart::Axis, 1, false},
      {"axis12", MovingPart::Axis, 12, false},      {"buttonTrigger", MovingPart::Button, 4, false},
      {"buttonGrip", MovingPart::Button, 2, false}, {"buttonMenu", MovingPart::Button, 0, false},
      {"buttonTouchpad", MovingPart::Button, 3, false}, {"buttonFoo", MovingPart::None, 0, true},
      {"", MovingPart::None, 0, false},             {"Axis1", MovingPart::None, 0, false},
      {"axisx", MovingPart::Axis, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.input + "\"");
    // A tool name of its own per case: each fault is told once a process.
    const std::string toolName = std::string("InputCase_") + c.input;
    pugi::xml_document document;
    const std::string xml = SceneElement(Handle(ModelParameters(), {{"trigger", "0.5", "rotate", c.input, "1 0 0", "", ""}}));
    ASSERT_TRUE(document.load_string(xml.c_str()));
    Tool tool(nullptr, toolName);
    DefaultToolScene* scene = tool.CreateComponent<DefaultToolScene>();
    TestSupport::LogCapture log;
    scene->Configure(document.first_child());
    // Asserted, as front() on an empty list is undefined. A part whose input chooses nothing is
    // still kept, with kind None.
    ASSERT_EQ(scene->model.movingParts.size(), 1u);
    const MovingPart& part = scene->model.movingParts.front();
    EXPECT_EQ(part.inputKind, c.kind);
    if (c.kind == MovingPart::Axis) {
      EXPECT_EQ(part.axisIndex, c.index);
    }
    if (c.kind == MovingPart::Button) {
      EXPECT_EQ(part.button, c.index);
    }
    EXPECT_EQ(part.transformKind, MovingPart::Rotate);
    EXPECT_EQ(part.axisX, glm::vec3(1, 0, 0));
    EXPECT_EQ(log.Has(toolName) && log.Has(c.input), c.warned) << log.Text();
  }
}

// "axis" wins over "axis_x": the first case gives both and ends with (1, 2, 3). "axis_x" counts
// when "axis" is missing, and a missing vector is zero. Rotation needs the exact word "rotate";
// "Rotate" and "spin" become Translate.
TEST_F(DefaultToolSceneTest, PartsTakeTheirAxesAndTransformFromTheParameters) {
  struct Case {
    PartSpec part;
    glm::vec3 axisX, axisY;
    std::int32_t transform;
  };
  const Case cases[] = {
      {{"n", "1", "rotate", "axis", "1 2 3", "4 5 6", "7 8 9"}, {1, 2, 3}, {7, 8, 9}, MovingPart::Rotate},
      {{"n", "1", "translate", "axis", "", "4 5 6", "7 8 9"}, {4, 5, 6}, {7, 8, 9}, MovingPart::Translate},
      {{"n", "1", "Rotate", "axis", "", "", ""}, {0, 0, 0}, {0, 0, 0}, MovingPart::Translate},
      {{"n", "1", "spin", "axis", "1 0 0", "", ""}, {1, 0, 0}, {0, 0, 0}, MovingPart::Translate},
  };
  for (const Case& c : cases) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(SceneElement(Handle(ModelParameters(), {c.part})).c_str()));
    Tool tool(nullptr, "AxesCase");
    DefaultToolScene* scene = tool.CreateComponent<DefaultToolScene>();
    scene->Configure(document.first_child());
    ASSERT_EQ(scene->model.movingParts.size(), 1u);
    const MovingPart& part = scene->model.movingParts.front();
    EXPECT_EQ(part.axisX, c.axisX) << c.part.type;
    EXPECT_EQ(part.axisY, c.axisY) << c.part.type;
    EXPECT_EQ(part.transformKind, c.transform) << c.part.type;
  }
}

// The answer depends on "trace" standing in the left Oculus path: "tracer" counts, "Trace" with a
// capital does not. Configure is enough for it; the test starts no device and draws no frame.
TEST_F(DefaultToolSceneTest, IsTraceModelLooksAtTheLeftOculusModelWhateverTheDevice) {
  struct Case {
    const char* oculusLeft;
    const char* vive;
    bool trace;
  };
  const Case cases[] = {{"models/pen_trace.bdae", "models/test_viveModel.bdae", true},
                        {"models/test_oculusModelLeft.bdae", "models/trace.bdae", false},
                        {"tracer", "x", true},
                        {"models/Trace.bdae", "x", false}};
  for (const Case& c : cases) {
    pugi::xml_document document;
    const std::string models = ModelParameters({{"oculusModelLeft", Parameter("oculusModelLeft", "string", c.oculusLeft)},
                                                {"viveModel", Parameter("viveModel", "string", c.vive)}});
    ASSERT_TRUE(document.load_string(SceneElement(Handle(models)).c_str()));
    Tool tool(nullptr, "TraceCase");
    DefaultToolScene* scene = tool.CreateComponent<DefaultToolScene>();
    scene->Configure(document.first_child());
    EXPECT_EQ(scene->IsTraceModel(), c.trace) << c.oculusLeft;
  }
}

// ---- Bad input ---------------------------------------------------------------

// Lines of the log holding both texts.
std::size_t LinesWith(const std::string& log, const std::string& a, const std::string& b) {
  // Both texts must stand in one line; counted separately, one tool's name could pair with another
  // tool's parameter.
  std::size_t count = 0;
  for (const std::string& line : TestSupport::NonEmptyLines(log))
    count += line.find(a) != std::string::npos && line.find(b) != std::string::npos ? 1 : 0;
  return count;
}

TEST_F(DefaultToolSceneTest, ModelParametersOfTheWrongTypeOrMissingAreToldOnceAndLoadNothing) {
  struct Case {
    const char* tool;
    std::string replacement;  // the viveModel parameter; empty: none
  };
  const Case cases[] = {
      {"WrongInt", Parameter("viveModel", "int", "3")},
      {"WrongVec3", Parameter("viveModel", "vec3", "1 2 3")},
      {"WrongType", Parameter("viveModel", "text", "models/test_viveModel.bdae")},
      {"Missing", ""},
  };
  std::string tools;
  for (const Case& c : cases) {
    tools += std::string("<tool name=\"") + c.tool + "\" displayName=\"" + c.tool + "\" order=\"9\">" +
             SceneElement(Handle(ModelParameters({{"viveModel", c.replacement}}))) + "</tool>";
  }
  std::string catalogue = Catalogue();
  // Goes in front of the closing tag, which occurs once, so the three usual tools stay and come
  // first.
  catalogue.insert(catalogue.find("</tools>"), tools);
  // Opened before Start so that warnings given while the harness starts are caught too.
  TestSupport::LogCapture log;
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}"}), catalogue);
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // Four instances of the tool read the element; one warning names the
    // tool and the parameter.
    EXPECT_EQ(LinesWith(log.Text(), std::string("\"") + c.tool + "\"", "\"viveModel\""), 1u) << log.Text();
    EXPECT_EQ(LinesWith(log.Text(), std::string("\"") + c.tool + "\"", "\"oculusModelLeft\""), 0u);
    const std::shared_ptr<Tool> tool = harness->GetToolchain().SetRightTool(c.tool);
    ASSERT_NE(tool, nullptr);
    DefaultToolScene* scene = tool->GetComponent<DefaultToolScene>();
    ASSERT_NE(scene, nullptr);
    // A refused parameter leaves the path empty, and the scene then has no model, so the picture
    // below stays black down to the last pixel.
    EXPECT_EQ(scene->model.viveModel, "");
    EXPECT_EQ(scene->GetModelNode(), nullptr);
    // The other texts are kept.
    EXPECT_EQ(scene->model.oculusModelLeft, "models/test_oculusModelLeft.bdae");
    const ToolFrame& frame = harness->RunFrame();
    for (const ToolFrame::Eye& eye : frame.eyes) EXPECT_EQ(CountColour(eye, {0, 0, 0}, 0), eye.width * eye.height);
  }
  // The tool whose parameters are all there draws its model.
  harness->GetToolchain().SetRightTool("transformTool");
  // The counter-check: in the same harness a complete tool does colour pixels, so the black
  // pictures above come from the missing models and not from a harness that draws nothing.
  const ToolFrame& frame = harness->RunFrame();
  EXPECT_LT(CountColour(frame.eyes[0], {0, 0, 0}, 0), frame.eyes[0].width * frame.eyes[0].height);
}

TEST_F(DefaultToolSceneTest, PartsWithoutARequiredParameterAreLeftOutWithAWarning) {
  const std::vector<PartSpec> parts = {
      {"", "1", "rotate", "axis", "1 0 0", "", ""},
      {"trigger", "", "rotate", "axis", "1 0 0", "", ""},
      {"trigger", "1", "", "axis", "1 0 0", "", ""},
      {"trigger", "1", "rotate", "-", "1 0 0", "", ""},
      {"grip", "0.01", "translate", "buttonGrip", "", "1 0 0", ""},
      // A node the model does not have: kept, never moved.
      {"no_such_node", "1", "rotate", "axis", "1 0 0", "", ""},
  };
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(SceneElement(Handle(ModelParameters(), parts)).c_str()));
  Tool tool(nullptr, "PartsCase");
  DefaultToolScene* scene = tool.CreateComponent<DefaultToolScene>();
  TestSupport::LogCapture log;
  scene->Configure(document.first_child());
  // Four parts lack one parameter each and are dropped; the two others keep their order, grip
  // before no_such_node. The unknown node is no fault at this point: the test only configures the
  // scene, and there is no model to look the name up in.
  ASSERT_EQ(scene->model.movingParts.size(), 2u);
  EXPECT_EQ(scene->model.movingParts[0].nodeName, "grip");
  EXPECT_EQ(scene->model.movingParts[1].nodeName, "no_such_node");
  for (const char* missing : {"\"node\"", "\"scale\"", "\"transformType\"", "\"input\""})
    EXPECT_EQ(log.Count(missing), 1u) << missing << "\n" << log.Text();
  EXPECT_EQ(log.Count("\"PartsCase\""), 4u);
}

TEST_F(DefaultToolSceneTest, AMissingOrDamagedModelFileIsRefusedAndNothingIsDrawn) {
  const std::pair<const char*, const char*> cases[] = {
      {"models/test_damaged.bdae", "Scene file models/test_damaged.bdae cannot be loaded: geometry"},
      {"models/no_such_model.bdae", "Scene file models/no_such_model.bdae cannot be opened"}};
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    const std::string catalogue =
        Catalogue(Handle(ModelParameters({{"viveModel", Parameter("viveModel", "string", file)}})));
    TestSupport::LogCapture log;
    auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}"}), catalogue);
    ASSERT_TRUE(harness->Started());
    const ToolFrame& frame = harness->RunFrame();
    DefaultToolScene* scene = SceneOf(*harness, true);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetModelNode(), nullptr);
    // The scene reader names the file it refused and why.
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    // Set after the first picture, so the second frame asks for a highlight on a scene without a
    // model. highlightPending has to stay false, as the pass would have no node to draw.
    scene->SetHighlighted(true);
    for (const ToolFrame::Eye& eye : frame.eyes) EXPECT_EQ(CountColour(eye, {0, 0, 0}, 0), eye.width * eye.height);
    const ToolFrame& next = harness->RunFrame();
    EXPECT_FALSE(scene->highlightPending);
    for (const ToolFrame::Eye& eye : next.eyes) EXPECT_EQ(CountColour(eye, {0, 0, 0}, 0), eye.width * eye.height);
  }
}

TEST_F(DefaultToolSceneTest, APoseThatIsNotANumberPutsNothingAtANonFinitePlace) {
  TestSupport::Pose12 lost = k_inFront;
  // In the row-by-row layout number 3 is the x of the position and number 0 the first element of
  // the rotation, so one frame loses the place and the other the turn.
  lost[3] = std::nanf("");
  TestSupport::Pose12 turned = k_inFront;
  turned[0] = std::nanf("");
  // The runtime loses the pose after one good frame; then the controller
  // appears for the first time with a lost pose in a second run.
  auto harness = Start(Description("\"family\":\"vive\"", {"{\"right\":" + HandJson(k_inFront) + "}",
                                                           "{\"right\":" + HandJson(lost) + "}",
                                                           "{\"right\":" + HandJson(turned) + "}"}));
  ASSERT_TRUE(harness->Started());
  harness->RunFrame();
  const std::string file = "models/test_viveModel.bdae";
  DefaultToolScene* scene = SceneOf(*harness, true);
  Colour(scene, file);
  // A copy and not a reference, as it has to outlast the frames that follow. Colour needs the
  // loaded model, so the reference picture is the second frame, the one with the lost position;
  // the loop then runs on the lost turn.
  const ToolFrame first = harness->RunFrame();
  for (int frame = 0; frame < 2; ++frame) {
    const ToolFrame& next = harness->RunFrame();
    const glm::mat4 root = scene->GetModelNode()->GetLocalMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(root[i / 4][i % 4]));
    // The device keeps the last pose it could use: the same picture.
    ASSERT_EQ(next.eyes.size(), first.eyes.size());
    for (std::size_t eye = 0; eye < next.eyes.size(); ++eye) EXPECT_EQ(next.eyes[eye].pixels, first.eyes[eye].pixels);
  }

  // A controller whose pose is not a number (here one the desktop back end
  // holds) adds nothing to the render list and leaves the model in place.
  const auto controller = std::make_shared<DesktopController>("lost", 1);
  controller->SetPosition({std::nanf(""), 0.0f, 0.0f});
  const glm::mat4 before = scene->GetModelNode()->GetLocalMatrix();
  VF::Scene renderList;
  // The highlight is asked for, so what keeps the pass from pending below is the pose and not the
  // switch.
  scene->SetHighlighted(true);
  scene->DrawScreen(scene->model, renderList, controller);
  EXPECT_TRUE(renderList.GetProxies().empty());
  scene->DrawWithDevices(scene->model, controller, renderList, harness->GetCore().GetCamera());
  EXPECT_FALSE(scene->highlightPending);
  EXPECT_TRUE(renderList.GetProxies().empty());
  // An exact comparison: a matrix holding a NaN would differ even from itself, so this also shows
  // that the kept matrix has none.
  EXPECT_EQ(scene->GetModelNode()->GetLocalMatrix(), before);
  // Without a controller the highlight pass has nothing to draw either.
  scene->DrawWithDevices(scene->model, nullptr, renderList, harness->GetCore().GetCamera());
  EXPECT_FALSE(scene->highlightPending);
  EXPECT_TRUE(renderList.GetProxies().empty());
  // The position is made finite again, so that the infinite element of the orientation is the one
  // thing left to refuse the pose for.
  controller->SetPosition(glm::vec3(0.0f));
  glm::mat4 orientation(1.0f);
  orientation[1][1] = std::numeric_limits<float>::infinity();
  controller->SetOrientation(orientation);
  scene->DrawScreen(scene->model, renderList, controller);
  EXPECT_TRUE(renderList.GetProxies().empty());
}

}  // namespace
