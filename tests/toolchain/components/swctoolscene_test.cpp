// The skeleton tracing tool's controller in a started application over a
// converted project: the radius dial frame by frame against
// scripts/swcscene_model.py (wheel_oracle.py's dial as the scene sets it
// up, the 0.3 s resting touch, the readout and the model nodes' matrices
// from numpy) along a short touch, a circle up to value 50 and back to 1;
// the locked radius; SetRadiusStep's angle and the value at the next
// update; the readout billboard at the tip; a scale that is no size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <json/json.h>

#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/swctool/swctoolscene.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/support/countingswipe.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using IController = VF::VR::IController;
using namespace PlacedProject;
const bool k_ownHome = TestSupport::UseProgramHome();
// 10 frames of this rest 0.32 s: the dial engages on the tenth, well clear
// of the 0.3 s bound in float sums.
constexpr float k_dt = 0.032f;

struct Placement {
  glm::vec3 position{0.1f, 0.8f, 1.0f};
  glm::vec3 axis{0.2f, -0.4f, 0.9f};
  float angle = 0.5f;
  float scale = 1.0f;
};

struct ThumbFrame {
  bool touch;
  float angle;
  const char* phase;
};

class SWCToolSceneTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("lockRadiusR", false);
    StartWithRightTool("SWCTool");
    if (HasFatalFailure()) return;
    scene = dynamic_cast<SWCToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    ASSERT_NE(scene, nullptr);
    FixRoom();
  }

  SWCManager* OpenPlaced(const glm::vec3& voxelSize = glm::vec3(1.0f)) {
    if (OpenVolumes(voxelSize, false) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    return m_project->GetSWCManager();
  }

  float SwcScale() {
    const glm::mat4 t = m_project->GetSWCManager()->GetTransform();
    return glm::length(glm::vec3(t * glm::vec4(glm::vec3(0.57735026f), 0.0f)));
  }

  // One frame of the thumb: on the touchpad at `angle` (radius 0.9) or off.
  void Thumb(bool touch, float angle, bool& touched) {
    m_controller->axes[0] = touch ? 0.9f * glm::vec2(std::cos(angle), std::sin(angle)) : glm::vec2(0.0f);
    m_controller->SetButton(IController::Touchpad, touch ? IController::k_touched : 0);
    if (touch && !touched) {
      EXPECT_FALSE(scene->OnTouch(m_controller, nullptr, IController::Touchpad));
    }
    if (!touch && touched) {
      EXPECT_FALSE(scene->OnUntouch(m_controller, nullptr, IController::Touchpad));
    }
    touched = touch;
  }

  Placement m_placement;
  SWCToolScene* scene = nullptr;
};

// The dial as set up, then frame by frame against the model: a touch of
// 0.19 s turns nothing; a resting thumb engages after 0.3 s and circling it
// moves the radius one notch at a time, with one click per notch, up to 50
// and back down to 1; the readout shows value x 0.003 over the scales with
// the unit from the frame the thumb lands; the nodes turn as numpy has it.
TEST_F(SWCToolSceneTest, TheWheelTurnsTheRadiusStepByStepAfterTheThumbRests) {
  EXPECT_EQ(scene->wheel.notches[0], 4);
  EXPECT_EQ(scene->wheel.notches[1], 50);
  EXPECT_FALSE(scene->wheel.wrap);
  EXPECT_TRUE(scene->wheel.inertia[0]);
  EXPECT_FALSE(scene->wheel.inertia[1]);
  EXPECT_EQ(scene->wheel.requested, 1);
  EXPECT_EQ(scene->GetRadiusValue(), 7) << "the start angle pi/4 stands on notch 6";
  ASSERT_NE(OpenPlaced(), nullptr);
  m_tool->sceneNeedsInit = true;
  m_tool->InitScene();
  ASSERT_NE(scene->trackpadNode, nullptr);
  ASSERT_NE(scene->arrowNode, nullptr);

  std::vector<ThumbFrame> frames;
  float angle = 0.3f;
  for (int i = 0; i < 6; ++i, angle += 0.2f) frames.push_back({true, angle, "a touch of 0.19 s"});
  frames.push_back({false, angle, "a touch of 0.19 s"});
  for (int i = 0; i < 10; ++i) frames.push_back({true, angle, "resting"});
  for (int i = 0; i < 200; ++i, angle += 0.2f) frames.push_back({true, angle, "circling up"});
  for (int i = 0; i < 200; ++i, angle -= 0.2f) frames.push_back({true, angle, "circling down"});
  frames.push_back({false, angle, "lifted"});

  Json::Value request(Json::objectValue);
  request["scale"] = m_project->GetTransformation()->GetScale();
  request["swcScale"] = SwcScale();
  request["unit"] = m_project->GetProjectUnit();
  for (const ThumbFrame& f : frames) {
    Json::Value step(Json::objectValue);
    step["touch"] = f.touch;
    step["axis"].append(0.9f * std::cos(f.angle));
    step["axis"].append(0.9f * std::sin(f.angle));
    step["dt"] = k_dt;
    request["frames"].append(step);
  }
  const Json::Value model = TestSupport::RunScriptOracle("swcscene_model.py", "wheel", request);
  const Json::Value& updates = model["updates"];
  ASSERT_EQ(updates.size(), frames.size());

  VF::Scene renderList;
  const auto expectNodes = [&](const Json::Value& want) {
    renderList.Clear();
    scene->DrawScreen(scene->model, renderList, m_controller);
    const glm::mat4& trackpad = scene->trackpadNode->GetLocalMatrices().front();
    const glm::mat4& arrow = scene->arrowNode->GetLocalMatrices().front();
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(trackpad[i / 4][i % 4], want["trackpad"][i].asFloat(), 2e-5f) << "trackpad " << i;
      EXPECT_NEAR(arrow[i / 4][i % 4], want["arrow"][i].asFloat(), 2e-5f) << "arrow " << i;
    }
  };
  expectNodes(model["initial"]);

  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  // Each notch refreshes the screen by ending the swipe gesture in progress.
  SwipeControlComponent* swipe = m_tool->GetComponent<SwipeControlComponent>();
  ASSERT_NE(swipe, nullptr);
  auto gesture = std::make_shared<CountingSwipe>(m_tool.get());
  swipe->activeHandler = gesture;
  bool touched = false;
  int previous = scene->GetRadiusValue();
  int lowest = previous;
  int highest = previous;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const ThumbFrame& f = frames[i];
    const Json::Value& want = updates[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(std::string(f.phase) + ", update " + std::to_string(i));
    Thumb(f.touch, f.angle, touched);
    const std::size_t pulses = m_controller->pulses.size();
    const int refreshes = gesture->interruptions;
    const std::string readout = want["readout"].isNull() ? std::string() : want["readout"].asString();
    if (!readout.empty()) {
      EXPECT_EQ(scene->ReadoutText(), readout);
    }
    renderer->Clear(false);
    scene->Update(k_dt);
    EXPECT_EQ(renderer->GetBillboards().size(), readout.empty() ? 0u : 1u);
    for (int w = 0; w < 2; ++w) EXPECT_EQ(scene->wheel.notch[w], want["notch"][w].asInt()) << "wheel " << w;
    for (int w = 0; w < 2; ++w) EXPECT_NEAR(scene->wheel.value[w], want["value"][w].asFloat(), 2e-4f) << "wheel " << w;
    EXPECT_NEAR(scene->wheel.flip, want["flip"].asFloat(), 1e-5f);
    EXPECT_EQ(scene->wheel.active, want["active"].asInt());
    EXPECT_EQ(scene->wheelEngaged, want["engaged"].asBool());
    EXPECT_EQ(static_cast<int>(m_controller->pulses.size() - pulses), want["pulses"].asInt());
    const int value = scene->GetRadiusValue();
    EXPECT_LE(std::abs(value - previous), 1) << "one notch at a time";
    EXPECT_EQ(static_cast<int>(m_controller->pulses.size() - pulses), value != previous ? 1 : 0) << "a click a notch";
    EXPECT_EQ(gesture->interruptions - refreshes, value != previous ? 1 : 0) << "a screen refresh a notch";
    previous = value;
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
    if (std::string(f.phase) == "a touch of 0.19 s" || std::string(f.phase) == "resting") {
      EXPECT_EQ(value, 7) << "nothing turned yet";
    }
    if (i % 13 == 0 || i + 1 == frames.size()) expectNodes(want);
  }
  EXPECT_EQ(highest, 50);
  EXPECT_EQ(lowest, 1);
  swipe->activeHandler = nullptr;
}

// The readout's value in the project's units, two decimals: value 11 at
// scale 1 over a skeleton of scale 1 reads 0.03 (0.033); the billboard
// stands 0.075 along the controller's x and z axes from the tip, in the
// turned room, 0.00025 a pixel, as large as the text measures.
TEST_F(SWCToolSceneTest, TheReadoutShowsTheRadiusInProjectUnitsBesideTheTip) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ASSERT_NEAR(SwcScale(), 1.0f, 1e-5f) << "a skeleton of voxels (1, 1, 1) has scale 1";
  scene->SetRadiusStep(11);
  bool touched = false;
  Thumb(true, 0.0f, touched);
  const glm::mat4 pose = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
  m_controller->SetOrientation(pose);
  m_controller->SetPosition(glm::vec3(0.2f, 0.3f, 1.1f));
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  renderer->Clear(false);
  scene->Update(k_dt);
  EXPECT_EQ(scene->GetRadiusValue(), 11);
  EXPECT_EQ(scene->ReadoutText(),
            "<c#555555ff><b>Radius:</b></c> 0.03 <b>" + m_project->GetProjectUnit() + "</b>");
  ASSERT_EQ(renderer->GetBillboards().size(), 1u);
  const GeometryVertex& v = renderer->GetVertices()[static_cast<std::size_t>(renderer->GetBillboards()[0].vertex)];
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  const glm::mat4 frame = world->ToWorld(pose);
  const glm::vec3 want = scene->GetPointerTip(m_controller) + 0.075f * glm::vec3(frame[0]) + 0.075f * glm::vec3(frame[2]);
  EXPECT_TRUE(Close(v.position, want, 1e-5f));
  EXPECT_FLOAT_EQ(v.size, 0.00025f);
  EXPECT_NE(renderer->GetBillboards()[0].texture, nullptr);
  // The room's scale halves the radius in project units.
  m_project->GetTransformation()->SetScale(2.0f);
  scene->SetRadiusStep(40);
  scene->Update(k_dt);
  EXPECT_EQ(scene->ReadoutText(),
            "<c#555555ff><b>Radius:</b></c> 0.06 <b>" + m_project->GetProjectUnit() + "</b>");
  // A project shown at no size has no radius to read: no readout, one
  // warning.
  TestSupport::LogCapture log;
  m_project->GetTransformation()->SetScale(0.0f);
  for (int i = 0; i < 3; ++i) {
    renderer->Clear(false);
    scene->Update(k_dt);
    EXPECT_TRUE(renderer->GetBillboards().empty());
  }
  EXPECT_EQ(log.Count("the radius readout is not shown"), 1u) << log.Text();
}

// With "lockRadiusR" a touch neither arms the dial nor shows the readout,
// and circling the thumb turns nothing and clicks nothing.
TEST_F(SWCToolSceneTest, ALockedRadiusIgnoresTheTouchpad) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_settings.SetBool("lockRadiusR", true);
  const int before = scene->GetRadiusValue();
  const glm::vec2 values(scene->wheel.value[0], scene->wheel.value[1]);
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  bool touched = false;
  float angle = 0.0f;
  for (int i = 0; i < 80; ++i, angle += 0.2f) {
    Thumb(true, angle, touched);
    renderer->Clear(false);
    scene->Update(k_dt);
    EXPECT_TRUE(renderer->GetBillboards().empty()) << i;
  }
  EXPECT_EQ(scene->touchController, nullptr);
  EXPECT_FALSE(scene->wheelEngaged);
  EXPECT_EQ(scene->GetRadiusValue(), before);
  EXPECT_EQ(glm::vec2(scene->wheel.value[0], scene->wheel.value[1]), values);
  EXPECT_TRUE(m_controller->pulses.empty());
}

// SetRadiusStep(k) puts the radius side at the middle of notch k - 1
// (2 pi / 50 x (k - 0.5)); the value reads k from the next update on,
// touched or not; a step outside 1 to 50 stands at the nearer end.
TEST_F(SWCToolSceneTest, SetRadiusStepTurnsTheDialAndTheValueFollowsAtTheNextUpdate) {
  struct Case {
    std::int32_t k;
    std::int32_t value;
    bool touched;
  } cases[] = {{1, 1, false}, {11, 11, false}, {37, 37, true}, {50, 50, false},
               {0, 1, false}, {-5, 1, true},   {51, 50, false}, {1000000, 50, false}};
  ASSERT_NE(OpenPlaced(), nullptr);
  bool touched = false;
  for (const Case& c : cases) {
    Thumb(c.touched, 0.0f, touched);
    scene->SetRadiusStep(c.k);
    const double k = static_cast<double>(c.value);
    EXPECT_NEAR(scene->wheel.value[1], 2.0 * M_PI / 50.0 * (k - 0.5), 1e-5) << c.k;
    scene->Update(k_dt);
    EXPECT_EQ(scene->GetRadiusValue(), c.value) << c.k;
  }
}

}  // namespace
