// The mesh corrector's controller scene in a started application over a
// converted project placed in a turned room, with a scripted controller.
// Its tool is built from the shipped catalogue's decorator tool with the
// mesh corrector's components in place of the decorator's, so that the
// scene runs inside a whole tool (swipe control, model, hands):
//
// - the brush dial frame by frame against scripts/meshcorrectorscene_model.py
//   (the dial of scripts/wheel_oracle.py behind the 0.3 s touch delay):
//   0.0008 before the first update, 0.0208 after it, touches too short to
//   turn it, a touch held pressed down that never turns it, turns past
//   notch 49 to notch 0 and back below 0 to 49 (0.04), the clicks, and the
//   model's "trackpad" and "arrow" nodes at F R and F;
// - no project: the dial never runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "core/core.h"
#include "projects/applicationgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/scriptoracle.h"
#include "support/programhome.h"
#include "support/testcontrollers.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"

namespace {

// Never the user's own home: the program has one of its own.
const bool k_ownHome = TestSupport::UseProgramHome();

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using PlacedProject::PlacedProjectTest;

constexpr float k_dt = 1.0f / 60.0f;
constexpr std::uint32_t k_touchpad = 3;

// The decorator tool's catalogue entry with the mesh corrector's classes.
std::string CorrectorCatalogue() {
  // An unreadable file gives an empty text, so both searches fail and the result is empty, which
  // SetUp asserts against. Otherwise the entry runs from its opening tag to the first closing tag
  // after it.
  std::ifstream in(std::string(VOXMIRA_RESOURCES_DIR) + "/Toolchain.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t begin = all.find("<tool name=\"DecoratorTool\"");
  const std::size_t end = all.find("</tool>", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  // The 7 is the length of the closing tag, which has to stay in the copy for the entry to be well
  // formed.
  std::string tool = all.substr(begin, end + 7 - begin);
  const auto replace = [&tool](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contained its own search
    // string could not loop for ever.
    for (std::size_t at = tool.find(from); at != std::string::npos; at = tool.find(from, at + to.size())) {
      tool.replace(at, from.size(), to);
    }
  };
  // The quotes limit this one to the tool's name: the class names go on after "Tool", so they do
  // not match and get their own replacements below.
  replace("\"DecoratorTool\"", "\"MeshCorrectorTool\"");
  replace("DecoratorToolScene", "MeshCorrectorToolScene");
  replace("DecoratorToolLogic", "MeshCorrectorToolLogic");
  replace("DecoratorToolMenuHandler", "MeshCorrectorToolMenuHandler");
  return "<tools>\n" + tool + "\n</tools>\n";
}

// SetUp leaves the application running with the corrector in m_tool but opens no project, so a
// test can look at the scene without one and call OpenPlaced when it needs it.
class MeshCorrectorSceneTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion inside a called function only returns from that function, so SetUp has to
    // ask after each such step whether to go on.
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    StartApplication();
    if (HasFatalFailure()) return;
    const std::string catalogue = CorrectorCatalogue();
    ASSERT_FALSE(catalogue.empty()) << "the shipped catalogue has no decorator tool to copy";
    m_factory = std::make_unique<ToolFactory>(m_core);
    m_factory->LoadToolsFromText(m_app.GetToolchain(), catalogue, "corrector test catalogue");
    m_tool = m_factory->GetRightTool("MeshCorrectorTool");
    ASSERT_NE(m_tool, nullptr);
    m_controller->SetRightHand(true);
    m_tool->SetController(m_controller);
    // The component is looked up by its base type. The cast then proves that the edited catalogue
    // really produced the corrector's scene; a missing component and one of another class both end
    // as null.
    scene = dynamic_cast<MeshCorrectorToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    ASSERT_NE(scene, nullptr);
    SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>();
    ASSERT_NE(swipe, nullptr);
    m_swipeHandler = std::make_shared<TouchpadSwipeHandler>(m_tool.get());
    swipe->activeHandler = m_swipeHandler;
  }

  VoxelProject* OpenPlaced() {
    const fs::path volume =
        PlacedProject::WriteVolume(m_dir / "main", glm::vec3(1.0f), PlacedProject::Ramp(13, 3000));
    m_project = OpenAndSettle(volume.string(), [](VoxelProject&) { return true; });
    FixRoom();
    return m_project;
  }

  int Pulses() const { return static_cast<int>(m_controller->pulses.size()); }

  std::unique_ptr<ToolFactory> m_factory;
  // Borrowed from m_tool's components, and null until SetUp has found it.
  MeshCorrectorToolScene* scene = nullptr;
  std::shared_ptr<TouchpadSwipeHandler> m_swipeHandler;
};

struct DialFrame {
  bool touch;
  bool pressed;
  float angle;  // the finger on the pad's rim at this angle
  float dt;
  // Not only a label for failures: the test's loop picks the updates that must stay on notch 25 by
  // this text, so renaming a phase can drop that check.
  const char* phase;
};

TEST_F(MeshCorrectorSceneTest, TheBrushDialFollowsTheModelAndWrapsBothWays) {
  // Configured: dial 1 at the middle of notch 25, its notch still 0.
  EXPECT_EQ(scene->wheel.notches[0], 4);
  EXPECT_EQ(scene->wheel.notches[1], 50);
  EXPECT_TRUE(scene->wheel.inertia[0]);
  EXPECT_FALSE(scene->wheel.inertia[1]);
  EXPECT_TRUE(scene->wheel.wrap);
  EXPECT_EQ(scene->wheel.requested, 1);
  EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.0008f) << "before the first update";
  EXPECT_FALSE(scene->IsHidden());
  EXPECT_FALSE(scene->IsUnavailable());

  // Without a project the dial never runs.
  scene->Update(k_dt);
  // Still the radius of notch 0. Had the dial run, this would read 0.0208, and the check on the
  // first scripted update would prove nothing.
  EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.0008f);
  EXPECT_EQ(Pulses(), 0);

  ASSERT_NE(OpenPlaced(), nullptr);
  m_tool->sceneNeedsInit = true;
  m_tool->InitScene();
  // Both nodes are fatal requirements because expectNodes dereferences them.
  ASSERT_NE(scene->trackpadNode, nullptr) << "the shipped model has a \"trackpad\" node";
  ASSERT_NE(scene->arrowNode, nullptr) << "the shipped model has an \"arrow\" node";

  std::vector<DialFrame> frames;
  for (int i = 0; i < 20; ++i) frames.push_back({false, false, 0.0f, k_dt, "the flip"});
  // Two updates of 0.15 s reach the 0.3 s delay without exceeding it, and the finger moves 1.2 rad
  // between them; the dial must still stay on notch 25.
  frames.push_back({true, false, 0.0f, 0.15f, "a touch of 0.3 s"});
  frames.push_back({true, false, 1.2f, 0.15f, "a touch of 0.3 s"});
  frames.push_back({false, false, 1.2f, k_dt, "a touch of 0.3 s"});
  // 17 updates of 1/60 s last about 0.283 s, just short of the delay, while the finger sweeps 4.8
  // rad.
  for (int i = 0; i < 17; ++i) frames.push_back({true, false, 0.3f * i, k_dt, "a touch of 17 frames"});
  frames.push_back({false, false, 0.0f, k_dt, "a touch of 17 frames"});
  float angle = 0.5f;
  // Half a second at rest outlasts the delay, then 60 steps of 0.2 rad sweep 12 rad. The dial must
  // not move, so here it is the press that holds it and not the delay.
  for (int i = 0; i < 30; ++i) frames.push_back({true, true, angle, k_dt, "pressed down"});
  for (int i = 0; i < 60; ++i, angle -= 0.2f) frames.push_back({true, true, angle, k_dt, "pressed down"});
  frames.push_back({false, false, angle, k_dt, "pressed down"});
  // The angle carries on from loop to loop, so the finger never jumps between phases. These 30
  // updates take the new touch past the delay with a drift of only 0.04 rad each.
  for (int i = 0; i < 30; ++i, angle += 0.04f) frames.push_back({true, false, angle, k_dt, "resting, then up"});
  // A falling angle turns the dial up. 200 steps of 0.2 rad make 40 rad, more than six turns of
  // the finger, and the next loop goes the same way back.
  for (int i = 0; i < 200; ++i, angle -= 0.2f) frames.push_back({true, false, angle, k_dt, "up past notch 49"});
  for (int i = 0; i < 200; ++i, angle += 0.2f) frames.push_back({true, false, angle, k_dt, "down below notch 0"});
  for (int i = 0; i < 40; ++i) frames.push_back({false, false, angle, k_dt, "lifted"});

  Json::Value request(Json::objectValue);
  for (const DialFrame& f : frames) {
    Json::Value step(Json::objectValue);
    step["touch"] = f.touch;
    step["pressed"] = f.pressed;
    step["axis"].append(0.9f * std::cos(f.angle));
    step["axis"].append(0.9f * std::sin(f.angle));
    step["dt"] = f.dt;
    request["frames"].append(step);
  }
  const Json::Value model = TestSupport::RunScriptOracle("meshcorrectorscene_model.py", "wheel", request);
  const Json::Value& updates = model["updates"];
  ASSERT_EQ(updates.size(), frames.size());

  VF::Scene renderList;
  const auto expectNodes = [&](const Json::Value& want) {
    renderList.Clear();
    scene->DrawScreen(scene->model, renderList, m_controller);
    const glm::mat4& trackpad = scene->trackpadNode->GetLocalMatrices().front();
    const glm::mat4& arrow = scene->arrowNode->GetLocalMatrices().front();
    // The model lists each matrix column by column, as glm stores it: i = 13 is column 3, row 1,
    // the y translation.
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(trackpad[i / 4][i % 4], want["trackpad"][i].asFloat(), 2e-5f) << "trackpad " << i;
      EXPECT_NEAR(arrow[i / 4][i % 4], want["arrow"][i].asFloat(), 2e-5f) << "arrow " << i;
    }
  };
  // Compares the nodes before any scripted update has run.
  expectNodes(model["initial"]);

  bool touched = false;
  bool wrappedUp = false, wrappedDown = false;
  int previousNotch = -1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const DialFrame& f = frames[i];
    const Json::Value& want = updates[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(std::string(f.phase) + ", update " + std::to_string(i));
    // The axis is read back from the request, so the scene and the model work on the same numbers.
    const Json::Value& axis = request["frames"][static_cast<Json::ArrayIndex>(i)]["axis"];
    m_controller->axes[0] = glm::vec2(axis[0].asFloat(), axis[1].asFloat());
    const std::int32_t state = (f.touch ? IController::k_touched : 0) | (f.pressed ? IController::k_pressed : 0);
    m_controller->SetButton(IController::Touchpad, state);
    // Touch and untouch are sent only when the state changes, after the polled button state is set
    // and before the update that sees it. Both handlers must return false.
    if (f.touch && !touched) {
      EXPECT_FALSE(scene->OnTouch(m_controller, nullptr, k_touchpad));
    } else if (!f.touch && touched) {
      EXPECT_FALSE(scene->OnUntouch(m_controller, nullptr, k_touchpad));
    }
    touched = f.touch;
    // The pulse list only grows here, so one update's clicks are the difference around it.
    const int before = Pulses();
    scene->Update(f.dt);
    for (int w = 0; w < 2; ++w) EXPECT_EQ(scene->wheel.notch[w], want["notch"][w].asInt()) << "wheel " << w;
    for (int w = 0; w < 2; ++w) EXPECT_NEAR(scene->wheel.value[w], want["value"][w].asFloat(), 2e-4f) << "wheel " << w;
    EXPECT_NEAR(scene->wheel.flip, want["flip"].asFloat(), 1e-5f);
    EXPECT_EQ(scene->wheel.active, want["active"].asInt());
    EXPECT_EQ(scene->wheelEngaged, want["engaged"].asBool());
    EXPECT_EQ(Pulses() - before, want["pulses"].asInt());
    EXPECT_FLOAT_EQ(scene->GetBrushRadius(), want["radius"].asFloat());
    // A fixed number beside the model's. The radii this test names fit 0.0008 * (notch + 1):
    // 0.0008 at notch 0, 0.0208 at 25 and 0.04 at 49.
    if (i == 0) {
      EXPECT_FLOAT_EQ(scene->GetBrushRadius(), 0.0208f) << "the first update reads notch 25";
    }
    const int notch = scene->wheel.notch[1];
    // A wrap counts only between neighbouring updates, 49 straight to 0 or back; the starting
    // value -1 matches neither.
    if (previousNotch == 49 && notch == 0) wrappedUp = true;
    if (previousNotch == 0 && notch == 49) wrappedDown = true;
    previousNotch = notch;
    const std::string phase = f.phase;
    // The prefix test takes in both short touches. This check does not depend on the model, so an
    // error shared by scene and model would still show.
    if (phase.rfind("a touch of", 0) == 0 || phase == "pressed down") {
      EXPECT_EQ(scene->wheel.notch[1], 25) << "the dial turned";
    }
    // The first 40 updates cover the flip and both short touches up to the last lift; after them
    // every 11th update and the final one are compared.
    if (i < 40 || i % 11 == 0 || i + 1 == frames.size()) expectNodes(want);
  }
  // Without these two the comparisons could all pass on a path that never reached either end of
  // the dial.
  EXPECT_TRUE(wrappedUp) << "the path never turned past notch 49";
  EXPECT_TRUE(wrappedDown) << "the path never turned below notch 0";
}

}  // namespace
