// The decorator tool's controller scene in a started application, with a
// converted 64³ UINT16 project (voxel size (0.5, 0.5, 2), the voxel scale
// evening it out) placed turned and scaled in a turned room, and a
// scripted controller:
//
// - the thickness dial frame by frame against scripts/decoratorscene_model.py
//   (which runs the dial of scripts/wheel_oracle.py behind the scene's
//   0.3 s touch delay): the flip onto the thickness wheel, touches too
//   short to turn it, a touch that starts turning from where the finger
//   rests at that moment, both ends of the thickness range, the clicks and
//   the swipe interrupts at each notch, and the model's touchpad and arrow
//   nodes turned by the dial;
// - what the scene draws into the geometry renderer's lists against the
//   model's numpy geometry: the arrow and the box being placed (also after
//   the project was scaled since the press), the indicator, the selection
//   cross, in that order of precedence, in each of the seven colours;
//   the menu's selection position changing no colour;
// - a controller model without the turned nodes, tips that are no
//   numbers, and no project.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/projectio.h"
#include "projects/applicationgltest.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/support/placedprojecttest.h"
#include "support/toolharness.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;
using IController = VF::VR::IController;
using PlacedProject::k_side;
using PlacedProject::k_worldAngle;
using PlacedProject::k_worldShift;
using PlacedProject::PlacedProjectTest;

const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr float k_dt = 1.0f / 60.0f;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t k_touchpad = 3;
// The controller's orientation: a slanted turn, so that the pointer is no
// axis of the room.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.006f;
};

Json::Value Vec(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(v[i]);
  return list;
}
Json::Value Mat(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) list.append(m[c][r]);
  return list;
}
Json::Value PlacementJson(const Placement& p) {
  Json::Value v(Json::objectValue);
  v["position"] = Vec(p.position);
  v["axis"] = Vec(p.axis);
  v["angle"] = p.angle;
  v["scale"] = p.scale;
  return v;
}

Json::Value Model(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("decoratorscene_model.py", command, request);
}

std::vector<std::uint32_t> Indices(const Json::Value& list) {
  std::vector<std::uint32_t> out;
  for (const Json::Value& v : list) out.push_back(v.asUInt());
  return out;
}

glm::ivec4 ColourOf(const GeometryVertex& v) { return {v.colour[0], v.colour[1], v.colour[2], v.colour[3]}; }

// The renderer's lists equal the model's, vertex by vertex.
void ExpectDrawn(const GeometryRenderer& renderer, const Json::Value& want) {
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  ASSERT_EQ(vertices.size(), want["vertices"].size());
  for (Json::ArrayIndex i = 0; i < want["vertices"].size(); ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    const Json::Value& w = want["vertices"][i];
    const GeometryVertex& v = vertices[i];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.position[k], w[k].asFloat(), 2e-5f) << "axis " << k;
    EXPECT_NEAR(v.size, w[3].asFloat(), 1e-6f + 1e-5f * std::abs(w[3].asFloat()));
    EXPECT_EQ(ColourOf(v), glm::ivec4(w[4].asInt(), w[5].asInt(), w[6].asInt(), w[7].asInt()));
  }
  EXPECT_EQ(renderer.GetLineIndices(), Indices(want["lines"]));
  EXPECT_EQ(renderer.GetCylinderIndices(), Indices(want["cylinders"]));
  EXPECT_EQ(renderer.GetPointIndices(), Indices(want["points"]));
  EXPECT_TRUE(renderer.GetSphereIndices().empty());
  EXPECT_TRUE(renderer.GetTubeIndices().empty());
  EXPECT_TRUE(renderer.GetBoxes().empty());
}

class DecoratorSceneTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", true);
    m_settings.SetBool("demoMode", false);
    StartWithRightTool("DecoratorTool");
    if (HasFatalFailure()) return;
    scene = dynamic_cast<DecoratorToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    ASSERT_NE(scene, nullptr);
    swipe = m_tool->GetComponent<SwipeControlComponent>();
    ASSERT_NE(swipe, nullptr);
    // The dial interrupts whichever swipe handler is active.
    m_swipeHandler = std::make_shared<TouchpadSwipeHandler>(m_tool.get());
    swipe->activeHandler = m_swipeHandler;
    renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(renderer, nullptr);
    FixRoom();
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(glm::vec3(0.1f, 0.6f, 1.0f));
  }

  VoxelProject* OpenPlaced() {
    const fs::path volume = PlacedProject::WriteVolume(m_dir / "main", k_voxelSize, PlacedProject::Ramp(13, 3000));
    m_project = OpenAndSettle(volume.string(), [](VoxelProject&) { return true; });
    if (m_project == nullptr) return nullptr;
    EXPECT_EQ(m_core->GetCurrentProject(), m_project);
    Place(m_placement);
    EXPECT_NE(m_project->GetTransformation()->GetVoxelScale(), glm::vec3(1.0f))
        << "the voxel scale evens the voxel size out";
    FixRoom();
    return m_project;
  }

  void Place(const Placement& placement) {
    m_placement = placement;
    PlaceProject(m_project, placement);
  }

  Json::Value PoseJson() const {
    Json::Value v(Json::objectValue);
    v["position"] = Vec(m_controller->GetPosition());
    v["orientation"] = Mat(m_controller->GetOrientation());
    return v;
  }

  // The model's request for what the scene draws with the controller as it
  // is now; `press` and `pressPlacement` are what they were at the begin.
  Json::Value DrawRequest(const Json::Value& press, const Placement& pressPlacement, float pressScale) const {
    Json::Value r(Json::objectValue);
    r["world"]["angle"] = k_worldAngle;
    r["world"]["translation"] = Vec(k_worldShift);
    r["voxelSize"] = Vec(k_voxelSize);
    r["isotropic"] = true;
    r["placement"] = PlacementJson(m_placement);
    r["pressPlacement"] = PlacementJson(pressPlacement);
    r["press"] = press;
    r["pose"] = PoseJson();
    r["state"]["placingArrow"] = scene->placingArrow;
    r["state"]["placingBox"] = scene->placingBox;
    r["state"]["showIndicator"] = scene->showIndicator;
    r["state"]["showSelection"] = scene->showSelection;
    r["colour"] = scene->GetColorIndex();
    r["notch"] = scene->wheel.notch[DecoratorToolScene::k_thicknessWheel];
    r["pressScale"] = pressScale;
    return r;
  }

  void Hold(const glm::vec3& position) {
    m_controller->SetOrientation(k_pose);
    m_controller->SetPosition(position);
  }

  // One update with the renderer emptied first.
  void Update(float dt = k_dt) {
    renderer->Clear(false);
    scene->Update(dt);
  }

  int Pulses() const { return static_cast<int>(m_controller->pulses.size()); }

  DecoratorToolScene* scene = nullptr;
  SwipeControlComponent* swipe = nullptr;
  std::shared_ptr<TouchpadSwipeHandler> m_swipeHandler;
  GeometryRenderer* renderer = nullptr;
  Placement m_placement;
};

// ---- the thickness dial ----------------------------------------------------

struct DialFrame {
  bool touch;
  float angle;  // the finger on the pad's rim at this angle
  float dt;
  const char* phase;
};

// One scripted path through every phase of the dial, frame by frame against
// the model: the flip with the pad untouched; a touch of exactly 0.3 s and
// one of 17 frames, both circling fast, that never turn the wheel; a touch
// whose finger wanders while it rests and then turns the wheel down past
// its lowest notch, up past its highest and back a little; the finger
// lifted and the wheel settling. Every update's notches, value, flip,
// active wheel, engagement, clicks, swipe interrupts and thickness are the
// model's, and the touchpad and arrow nodes of the shipped controller
// model take the model's matrices when the scene draws the controller.
TEST_F(DecoratorSceneTest, TheThicknessDialFollowsTheModelFromTheFlipToBothEnds) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_tool->sceneNeedsInit = true;
  m_tool->InitScene();
  ASSERT_NE(scene->trackpadNode, nullptr) << "the shipped model has a \"trackpad\" node";
  ASSERT_NE(scene->arrowNode, nullptr) << "the shipped model has an \"arrow\" node";

  std::vector<DialFrame> frames;
  for (int i = 0; i < 20; ++i) frames.push_back({false, 0.0f, k_dt, "the flip"});
  // 0.15 + 0.15 is 0.3 exactly in floats: not more than 0.3.
  frames.push_back({true, 0.0f, 0.15f, "a touch of 0.3 s"});
  frames.push_back({true, 1.2f, 0.15f, "a touch of 0.3 s"});
  frames.push_back({false, 1.2f, k_dt, "a touch of 0.3 s"});
  for (int i = 0; i < 17; ++i) frames.push_back({true, 0.3f * static_cast<float>(i), k_dt, "a touch of 17 frames"});
  frames.push_back({false, 0.0f, k_dt, "a touch of 17 frames"});
  float angle = 0.5f;
  for (int i = 0; i < 30; ++i, angle += 0.04f) frames.push_back({true, angle, k_dt, "resting, then down"});
  for (int i = 0; i < 170; ++i, angle -= 0.2f) frames.push_back({true, angle, k_dt, "down past the lowest notch"});
  for (int i = 0; i < 330; ++i, angle += 0.2f) frames.push_back({true, angle, k_dt, "up past the highest notch"});
  for (int i = 0; i < 20; ++i, angle -= 0.15f) frames.push_back({true, angle, k_dt, "back a little"});
  for (int i = 0; i < 40; ++i) frames.push_back({false, angle, k_dt, "lifted"});

  Json::Value request(Json::objectValue);
  for (const DialFrame& f : frames) {
    Json::Value step(Json::objectValue);
    step["touch"] = f.touch;
    step["axis"].append(0.9f * std::cos(f.angle));
    step["axis"].append(0.9f * std::sin(f.angle));
    step["dt"] = f.dt;
    request["frames"].append(step);
  }
  const Json::Value model = Model("wheel", request);
  const Json::Value& updates = model["updates"];
  ASSERT_EQ(updates.size(), frames.size());

  // As configured: the thickness wheel in the middle of notch 25.
  const Json::Value& initial = model["initial"];
  EXPECT_EQ(scene->wheel.GetWheelCount(), 2);
  EXPECT_EQ(scene->wheel.notches[0], 4);
  EXPECT_EQ(scene->wheel.notches[1], 50);
  EXPECT_TRUE(scene->wheel.inertia[0]);
  EXPECT_FALSE(scene->wheel.inertia[1]);
  EXPECT_FALSE(scene->wheel.wrap);
  EXPECT_EQ(scene->wheel.notch[1], initial["notch"][1].asInt());
  EXPECT_NEAR(scene->wheel.value[1], initial["value"][1].asFloat(), 1e-6f);
  EXPECT_EQ(scene->wheel.active, 0);
  EXPECT_EQ(scene->wheel.requested, 1);
  EXPECT_FLOAT_EQ(scene->GetThickness(), 0.0104f);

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
    EXPECT_FALSE(renderList.GetProxies().empty()) << "the controller model was not drawn";
  };
  expectNodes(initial);

  float lowest = 1.0f, highest = 0.0f;
  int previousNotch = scene->wheel.notch[1];
  const float restingValue = scene->wheel.value[1];
  bool touched = false;
  int clicks = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const DialFrame& f = frames[i];
    const Json::Value& want = updates[static_cast<Json::ArrayIndex>(i)];
    SCOPED_TRACE(std::string(f.phase) + ", update " + std::to_string(i));
    const glm::vec2 axis(request["frames"][static_cast<Json::ArrayIndex>(i)]["axis"][0].asFloat(),
                         request["frames"][static_cast<Json::ArrayIndex>(i)]["axis"][1].asFloat());
    m_controller->axes[0] = axis;
    if (f.touch && !touched) {
      m_controller->SetButton(IController::Touchpad, IController::k_touched);
      EXPECT_FALSE(scene->OnTouch(m_controller, nullptr, k_touchpad));
    } else if (!f.touch && touched) {
      m_controller->SetButton(IController::Touchpad, 0);
      EXPECT_FALSE(scene->OnUntouch(m_controller, nullptr, k_touchpad));
    }
    touched = f.touch;
    const int before = Pulses();
    m_swipeHandler->cancelled = false;
    Update(f.dt);
    for (int w = 0; w < 2; ++w) EXPECT_EQ(scene->wheel.notch[w], want["notch"][w].asInt()) << "wheel " << w;
    for (int w = 0; w < 2; ++w) EXPECT_NEAR(scene->wheel.value[w], want["value"][w].asFloat(), 2e-4f) << "wheel " << w;
    EXPECT_NEAR(scene->wheel.flip, want["flip"].asFloat(), 1e-5f);
    EXPECT_EQ(scene->wheel.active, want["active"].asInt());
    EXPECT_EQ(scene->wheelEngaged, want["engaged"].asBool());
    EXPECT_EQ(scene->wheel.touching, want["touching"].asBool());
    EXPECT_EQ(Pulses() - before, want["pulses"].asInt());
    EXPECT_EQ(m_swipeHandler->cancelled, want["pulses"].asInt() > 0) << "a notch interrupts the swipe";
    EXPECT_FLOAT_EQ(scene->GetThickness(), want["thickness"].asFloat());
    // Without wrap the thickness never jumps from one end to the other.
    EXPECT_LE(std::abs(scene->wheel.notch[1] - previousNotch), 1);
    previousNotch = scene->wheel.notch[1];
    clicks += Pulses() - before;
    lowest = std::min(lowest, scene->GetThickness());
    highest = std::max(highest, scene->GetThickness());
    // The flip hands the finger to the thickness wheel at the 16th update.
    if (i < 15) EXPECT_EQ(scene->wheel.active, 0);
    if (i >= 15) EXPECT_EQ(scene->wheel.active, 1);
    // The short touches leave the wheel where it rested.
    if (std::string(f.phase).rfind("a touch of", 0) == 0) {
      EXPECT_FALSE(scene->wheelEngaged);
      EXPECT_NEAR(scene->wheel.value[1], restingValue, 1e-6f);
    }
    if (i < 40 || i % 9 == 0 || i + 1 == frames.size()) expectNodes(want);
  }
  EXPECT_FLOAT_EQ(lowest, 0.0004f);
  EXPECT_FLOAT_EQ(highest, 0.02f);
  EXPECT_GE(clicks, 25 + 49) << "the path did not run over the whole range";
  for (const TestSupport::TestController::Pulse& p : m_controller->pulses) {
    EXPECT_FLOAT_EQ(p.strength, 0.5f);
    EXPECT_EQ(p.axis, 0);
  }
  EXPECT_FALSE(scene->wheel.touching);
}

// ---- what is drawn ---------------------------------------------------------

// The arrow being placed: begun at one tip at the press's scale, drawn
// with the controller elsewhere, also after the project was shown larger,
// smaller and moved since the press, and with the wheel on another notch:
// the dashed guide from the tip to the first point and the translucent
// cylinder strip of head and shaft are the model's, vertex by vertex.
TEST_F(DecoratorSceneTest, TheArrowBeingPlacedIsTheModelsAlsoAfterTheScaleChanged) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const Placement press = m_placement;
  struct Case {
    const char* name;
    glm::vec3 start, now;
    float scale;  // the project's scale when drawn
    glm::vec3 moved;  // the project's position when drawn, from the press's
    int colour;
    int notch;
  };
  const Case cases[] = {
      {"10 cm away, scale unchanged", {0.10f, 0.60f, 1.00f}, {0.17f, 0.55f, 1.05f}, 0.006f, {0, 0, 0}, 0, 25},
      {"shown 1.5 times larger", {0.10f, 0.60f, 1.00f}, {0.02f, 0.71f, 0.93f}, 0.009f, {0, 0, 0}, 3, 25},
      {"shown smaller and moved", {0.12f, 0.58f, 1.02f}, {0.21f, 0.63f, 0.97f}, 0.0035f, {0.05f, -0.03f, 0.02f}, 5,
       25},
      {"a thin arrow on notch 4", {0.10f, 0.60f, 1.00f}, {0.04f, 0.52f, 1.11f}, 0.006f, {0, 0, 0}, 6, 4},
      {"a thick arrow on notch 49", {0.10f, 0.60f, 1.00f}, {0.13f, 0.69f, 1.04f}, 0.006f, {0, 0, 0}, 1, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(press);
    scene->SetColor(c.colour);
    const float step = 6.2831855f / 50.0f;
    scene->wheel.value[1] = (static_cast<float>(c.notch) + 0.5f) * step;
    scene->wheel.notch[1] = c.notch;
    Hold(c.start);
    const Json::Value pressPose = PoseJson();
    scene->BeginArrow();
    scene->SetPressScale(m_project->GetTransformation()->GetScale());
    EXPECT_TRUE(scene->placingArrow);
    EXPECT_FALSE(scene->placingBox);
    Placement now = press;
    now.scale = c.scale;
    now.position += c.moved;
    Place(now);
    Hold(c.now);
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      if (frame == 1) Hold(c.now + glm::vec3(-0.013f, 0.021f, 0.008f));
      const Json::Value request = DrawRequest(pressPose, press, press.scale);
      Update();
      const Json::Value want = Model("draw", request);
      EXPECT_GT(want["tightest"].asDouble(), 0.02) << "the guide ends close to a whole dash: a weak case";
      ExpectDrawn(*renderer, want);
      // The shaft's radius is the thickness at the press's scale, shown at
      // the current one.
      EXPECT_NEAR(want["c"].asFloat(), scene->GetThickness() / press.scale * c.scale, 1e-7f);
    }
    scene->Reset();
    EXPECT_FALSE(scene->placingArrow);
    Update();
    EXPECT_TRUE(renderer->GetVertices().empty()) << "the reset arrow is still drawn";
  }
}

// The box being placed between the tip when it began and the tip now, the
// corners moved by the project's model matrix: twelve dashed edges of
// dashes five times the radius and lines half of it, translucent, as the
// model draws them; also after a change of scale.
TEST_F(DecoratorSceneTest, TheBoxBeingPlacedIsDashedAtFiveRadii) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const Placement press = m_placement;
  struct Case {
    const char* name;
    glm::vec3 start, now;
    float scale;
    int colour;
  };
  const Case cases[] = {
      {"a box of about 38 cm across", {0.0f, 0.48f, 0.9f}, {0.22f, 0.7f, 1.12f}, 0.006f, 2},
      {"the same shown twice as large", {0.0f, 0.48f, 0.9f}, {0.22f, 0.7f, 1.12f}, 0.012f, 4},
      {"corners the other way round, shown smaller", {0.25f, 0.47f, 1.15f}, {0.0f, 0.68f, 0.9f}, 0.0045f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place(press);
    scene->SetColor(c.colour);
    Hold(c.start);
    const Json::Value pressPose = PoseJson();
    scene->BeginBox();
    scene->SetPressScale(m_project->GetTransformation()->GetScale());
    EXPECT_TRUE(scene->placingBox);
    EXPECT_FALSE(scene->placingArrow);
    Placement now = press;
    now.scale = c.scale;
    Place(now);
    Hold(c.now);
    const Json::Value request = DrawRequest(pressPose, press, press.scale);
    Update();
    const Json::Value want = Model("draw", request);
    EXPECT_GT(want["tightest"].asDouble(), 0.02) << "an edge ends close to a whole dash: a weak case";
    EXPECT_GT(want["lines"].size(), 2u * 12u * 2u) << "too few dashes to tell their length";
    ExpectDrawn(*renderer, want);
    scene->Reset();
  }
}

// What the scene draws goes by precedence: the arrow being placed, then the
// box, then the indicator, then the selection cross; with none of them
// nothing. Each row is drawn as the model draws its first applicable item.
TEST_F(DecoratorSceneTest, TheArrowTheBoxTheIndicatorAndTheCrossTakePrecedenceInThatOrder) {
  ASSERT_NE(OpenPlaced(), nullptr);
  struct Case {
    const char* name;
    int begin;  // 0 none, 1 arrow, 2 box
    bool indicator, selection;
  };
  const Case cases[] = {
      {"the arrow over the indicator and the cross", 1, true, true},
      {"the box over the indicator and the cross", 2, true, true},
      {"the indicator over the cross", 0, true, true},
      {"the indicator alone", 0, true, false},
      {"the cross alone", 0, false, true},
      {"nothing", 0, false, false},
  };
  scene->SetColor(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->Reset();
    Hold({0.11f, 0.59f, 1.01f});
    const Json::Value pressPose = PoseJson();
    if (c.begin == 1) scene->BeginArrow();
    if (c.begin == 2) scene->BeginBox();
    scene->SetPressScale(m_placement.scale);
    scene->SetShowIndicator(c.indicator);
    scene->SetShowSelection(c.selection);
    Hold({0.19f, 0.51f, 1.08f});
    const Json::Value request = DrawRequest(pressPose, m_placement, m_placement.scale);
    Update();
    const Json::Value want = Model("draw", request);
    ExpectDrawn(*renderer, want);
    if (c.begin == 0 && !c.indicator && !c.selection) EXPECT_TRUE(renderer->GetVertices().empty());
  }
}

// The seven colours: the scene's colour and its translucent twin are the
// table's, and the indicator glows in the twin; the menu's selection
// position (7) changes neither the index nor the colours.
TEST_F(DecoratorSceneTest, TheSevenColoursAndTheSelectionPositionChangingNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const Json::Value table = Model("colours", Json::Value(Json::objectValue))["colours"];
  ASSERT_EQ(table.size(), 7u);
  EXPECT_EQ(scene->GetColorIndex(), 0) << "as configured";
  EXPECT_EQ(scene->GetColor(), glm::ivec4(240, 0, 15, 255));
  EXPECT_EQ(scene->alternativeColor, glm::ivec4(240, 0, 15, 100));
  scene->SetShowIndicator(true);
  Hold({0.1f, 0.6f, 1.0f});
  for (int i : {3, 0, 6, 1, 5, 2, 4}) {
    SCOPED_TRACE("colour " + std::to_string(i));
    const glm::ivec3 rgb(table[i][0].asInt(), table[i][1].asInt(), table[i][2].asInt());
    scene->SetColor(i);
    EXPECT_EQ(scene->GetColorIndex(), i);
    EXPECT_EQ(scene->GetColor(), glm::ivec4(rgb, 255));
    EXPECT_EQ(scene->alternativeColor, glm::ivec4(rgb, 100));
    scene->SetColor(7);
    EXPECT_EQ(scene->GetColorIndex(), i);
    EXPECT_EQ(scene->GetColor(), glm::ivec4(rgb, 255));
    EXPECT_EQ(scene->alternativeColor, glm::ivec4(rgb, 100));
    const Json::Value request = DrawRequest(PoseJson(), m_placement, m_placement.scale);
    Update();
    ExpectDrawn(*renderer, Model("draw", request));
  }
}

// A controller model without "trackpad" and "arrow" nodes: the scene finds
// neither, draws the model all the same and turns nothing, whatever the
// dial shows.
TEST_F(DecoratorSceneTest, AModelWithoutTheTurnedNodesIsDrawnWithoutThem) {
  const Json::Value models = TestSupport::WriteTestModels(m_dir.Path());
  ASSERT_TRUE(models.isObject());
  VF::FileSystem::AddResourcesSearchPath(m_dir.Path());
  for (std::string* file : {&scene->model.viveModel, &scene->model.oculusModelLeft, &scene->model.oculusModelRight,
                            &scene->model.windowsModelLeft, &scene->model.windowsModelRight,
                            &scene->model.reverbModelLeft, &scene->model.reverbModelRight})
    *file = "models/test_viveModel.bdae";
  m_tool->sceneNeedsInit = true;
  m_tool->InitScene();
  ASSERT_NE(scene->GetModelNode(), nullptr) << "the test model did not load";
  ASSERT_NE(scene->GetModelNode()->FindChild("body"), nullptr);
  EXPECT_EQ(scene->trackpadNode, nullptr);
  EXPECT_EQ(scene->arrowNode, nullptr);
  scene->wheel.flip = 2.0f;
  scene->wheel.active = 1;
  scene->wheel.value[1] = 1.3f;
  VF::Scene renderList;
  scene->DrawScreen(scene->model, renderList, m_controller);
  EXPECT_FALSE(renderList.GetProxies().empty()) << "the model was not drawn";
  // The model's own nodes keep their rest matrices.
  for (const char* name : {"body", "thumb", "cutplane_group1"}) {
    VF::SceneNode* node = scene->GetModelNode()->FindChild(name);
    ASSERT_NE(node, nullptr) << name;
    const Json::Value& rest = models["files"]["models/test_viveModel.bdae"]["nodes"][name]["rest"];
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(node->GetLocalMatrix()[i / 4][i % 4], rest[i].asFloat(), 1e-6f) << name;
  }
}

// A pose that is no number gives no tip: in every state nothing is drawn
// and nothing breaks.
TEST_F(DecoratorSceneTest, ATipThatIsNoNumberDrawsNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  for (int begin : {1, 2, 0}) {
    for (bool indicator : {true, false}) {
      SCOPED_TRACE("begin " + std::to_string(begin) + (indicator ? ", indicator" : ", cross"));
      scene->Reset();
      Hold({0.1f, 0.6f, 1.0f});
      if (begin == 1) scene->BeginArrow();
      if (begin == 2) scene->BeginBox();
      scene->SetPressScale(m_placement.scale);
      scene->SetShowIndicator(indicator);
      scene->SetShowSelection(!indicator);
      Hold({k_nan, 0.6f, 1.0f});
      Update();
      EXPECT_TRUE(renderer->GetVertices().empty());
    }
  }
}

// Without a project nothing is drawn in any state, and a long touch
// circling the pad neither turns the dial nor flips it nor clicks.
TEST_F(DecoratorSceneTest, WithoutAProjectNothingIsDrawnAndTheWheelStands) {
  ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
  const std::array<float, 2> values = scene->wheel.value;
  const std::array<std::int32_t, 2> notches = scene->wheel.notch;
  scene->BeginArrow();
  scene->SetShowIndicator(true);
  scene->SetShowSelection(true);
  m_controller->axes[0] = glm::vec2(0.9f, 0.0f);
  m_controller->SetButton(IController::Touchpad, IController::k_touched);
  scene->OnTouch(m_controller, nullptr, k_touchpad);
  for (int frame = 0; frame < 90; ++frame) {
    m_controller->axes[0] = 0.9f * glm::vec2(std::cos(0.2f * frame), std::sin(0.2f * frame));
    Update();
    EXPECT_TRUE(renderer->GetVertices().empty()) << "frame " << frame;
    if (frame == 40) {
      scene->Reset();
      scene->BeginBox();
    }
  }
  scene->OnUntouch(m_controller, nullptr, k_touchpad);
  EXPECT_EQ(scene->wheel.value, values);
  EXPECT_EQ(scene->wheel.notch, notches);
  EXPECT_EQ(scene->wheel.flip, 0.0f);
  EXPECT_EQ(scene->wheel.active, 0);
  EXPECT_FALSE(scene->wheel.touching);
  EXPECT_EQ(Pulses(), 0);
  EXPECT_FLOAT_EQ(scene->GetThickness(), 0.0104f);
}

}  // namespace
