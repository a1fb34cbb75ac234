// The teleport component of a tool over a session core without GL, its
// controller scripted: every aiming frame's ray, target, colour, pulse,
// cross, walking-area outline and grid against a numpy model
// (scripts/teleport_oracle.py aim); the target on the area's edge; the ray
// pointed up; the press and release timing and the move of the world in
// each head-set mode (teleport_oracle.py release); a chosen chair (the
// room's own chairs and the projects moved before them need GL: see
// teleportpicture_test.cpp); demo and mirror mode; the tutorial's events; controllers that point nowhere and
// walking areas turned inside out. The colours come from the build's
// data.vf theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/dataarchive.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/teleportarc.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vrwidgets/vrselector.h"

namespace {

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
const glm::vec3 k_noCrossing(-1000.0f);
const glm::ivec3 k_accent(52, 152, 219);
const glm::ivec3 k_green(46, 204, 113);
const glm::ivec3 k_red(100, 10, 10);
// A frame time whose milliseconds are whole in float and in double alike.
constexpr float k_frame = 0.025f;

Json::Value Vector(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(static_cast<double>(v[i]));
  return list;
}
Json::Value Colour(const glm::ivec3& c) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(c[i]);
  return list;
}
Json::Value Matrix(const glm::mat4& m) {
  Json::Value list(Json::arrayValue);
  const float* v = glm::value_ptr(m);
  for (int i = 0; i < 16; ++i) list.append(static_cast<double>(v[i]));
  return list;
}
glm::vec3 ToVec3(const Json::Value& v, int offset = 0) {
  return {v[offset].asFloat(), v[offset + 1].asFloat(), v[offset + 2].asFloat()};
}
glm::ivec3 ToColour(const Json::Value& v) { return {v[0].asInt(), v[1].asInt(), v[2].asInt()}; }

Json::Value RunOracle(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("teleport_oracle.py", command, request);
}

std::string Text(const glm::vec3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  EXPECT_LE(glm::length(actual - expected), tolerance) << what << ": " << Text(actual) << " against " << Text(expected);
}

// A colour within one step per component (the fade truncates products that
// float and double round differently).
void ExpectColour(const glm::ivec3& actual, const glm::ivec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i)
    EXPECT_LE(std::abs(actual[i] - expected[i]), 1)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") against (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

struct Vertex {
  glm::vec3 position;
  float size;
  glm::ivec4 colour;
};
Vertex ToVertex(const GeometryVertex& v) {
  return {v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3])};
}

// One frame's geometry, as pairs of vertices.
struct Drawn {
  std::vector<std::pair<Vertex, Vertex>> lines;
  std::vector<std::pair<Vertex, Vertex>> cylinders;
  std::size_t vertices = 0;
};

Drawn Collect(const GeometryRenderer& renderer) {
  Drawn drawn;
  const std::vector<GeometryVertex>& v = renderer.GetVertices();
  const auto pairs = [&](const std::vector<std::uint32_t>& indices, std::vector<std::pair<Vertex, Vertex>>& out) {
    for (std::size_t i = 0; i + 1 < indices.size(); i += 2)
      out.emplace_back(ToVertex(v[indices[i]]), ToVertex(v[indices[i + 1]]));
  };
  pairs(renderer.GetLineIndices(), drawn.lines);
  pairs(renderer.GetCylinderIndices(), drawn.cylinders);
  drawn.vertices = v.size();
  return drawn;
}

// The controller's orientation that points the pointer (tilted 30 degrees
// below the controller's -z) at `heading` degrees from +y towards -x and
// `below` degrees under the horizontal.
glm::mat4 Pointing(float heading, float below) {
  return glm::rotate(glm::mat4(1.0f), glm::radians(heading), glm::vec3(0.0f, 0.0f, 1.0f)) *
         glm::rotate(glm::mat4(1.0f), glm::radians(120.0f - below), glm::vec3(1.0f, 0.0f, 0.0f));
}

class TeleportComponentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
  }

  void SetUp() override {
    const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
    ASSERT_EQ(glm::ivec3(glm::vec3(accent) * 255.0f), k_accent) << "the theme's accent";
    core.AddRoom();
    core.AddGeometrySync(false);
    tool = std::make_unique<Tool>(&core, "transformTool");
    tool->SetController(controller);
    teleport = tool->CreateComponent<TeleportComponent>();
    pugi::xml_document document;
    teleport->Configure(document.append_child("component"));
    settings.SetBool("demoMode", false);
    settings.SetBool("useColorBlindMode", false);
    Room().SetWalkingArea(m_min, m_max);
    World().SetHeadPosition({0.3f, -0.2f, 1.7f});
    TeleportArc::SetDashPhase(0.0f);
    TutorialProbe::Reset(Tutorial::GetInstance());
    core.GetVRSelector()->SetState(3);
    PointAt(0.0f, 40.0f);
  }
  void TearDown() override {
    TutorialProbe::Reset(Tutorial::GetInstance());
    TeleportArc::SetDashPhase(0.0f);
  }

  RoomManager& Room() { return *core.GetRoom(); }
  VF::VRWorldTransform& World() { return *core.GetVRWorldTransform(); }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }
  void SetMirror(bool on) { core.GetWorldState()->SetIsMirrorModeEnabled(on); }

  void PointAt(float heading, float below, const glm::vec3& position = {0.2f, 0.1f, 1.3f}) {
    controller->SetOrientation(Pointing(heading, below));
    controller->SetPosition(position);
  }

  // One frame of the component; the geometry it added.
  Drawn Frame(float seconds = 0.016f) {
    Renderer().Clear(false);
    teleport->Update(seconds);
    return Collect(Renderer());
  }

  // The model's request for a run of frames with the controller where it
  // is now, from the state a press leaves.
  Json::Value AimRequest(int frames, float seconds) {
    Json::Value request;
    request["room"]["min"] = Vector(Room().GetMinWalkingArea());
    request["room"]["max"] = Vector(Room().GetMaxWalkingArea());
    request["room"]["tableMode"] = 0;
    request["accent"] = Colour(k_accent);
    request["chair_colour"] = Colour(k_green);
    request["start"]["phase"] = static_cast<double>(TeleportArc::GetDashPhase());
    request["start"]["colour"] = Colour({teleport->ray.colour[0], teleport->ray.colour[1], teleport->ray.colour[2]});
    request["start"]["hit"] = Vector(teleport->ray.hitPoint);
    for (int i = 0; i < frames; ++i) request["frames"].append(FrameRequest(seconds));
    return request;
  }
  Json::Value FrameRequest(float seconds) {
    Json::Value frame;
    frame["seconds"] = static_cast<double>(seconds);
    frame["position"] = Vector(controller->GetPosition());
    frame["orientation"] = Matrix(controller->GetOrientation());
    frame["world"]["angle"] = static_cast<double>(World().GetRotation());
    frame["world"]["translation"] = Vector(World().GetTranslation());
    return frame;
  }

  // Compares one frame's geometry and state with the model's frame.
  void ExpectFrame(const Drawn& drawn, const Json::Value& want) {
    const Json::ArrayIndex rays = want["lines"].size();
    const Json::ArrayIndex grid = want["grid"].size();
    ASSERT_EQ(drawn.lines.size(), rays + 4 + grid);
    const glm::ivec3 rayColour = ToColour(want["ray_colour"]);
    for (Json::ArrayIndex k = 0; k < rays; ++k) {
      const auto& [a, b] = drawn.lines[k];
      ExpectNear(a.position, ToVec3(want["lines"][k], 0), 1e-4f, "dash start " + std::to_string(k));
      ExpectNear(b.position, ToVec3(want["lines"][k], 3), 1e-4f, "dash end " + std::to_string(k));
      EXPECT_FLOAT_EQ(a.size, 0.005f);
      ExpectColour(glm::ivec3(a.colour), rayColour, "dash");
      EXPECT_EQ(a.colour.w, 255);
    }
    for (Json::ArrayIndex k = 0; k < 4; ++k) {
      const auto& [a, b] = drawn.lines[rays + k];
      ExpectNear(a.position, ToVec3(want["outline"][k]), 1e-5f, "outline corner " + std::to_string(k));
      ExpectNear(b.position, ToVec3(want["outline"][k + 1]), 1e-5f, "outline corner " + std::to_string(k + 1));
      EXPECT_FLOAT_EQ(a.size, 0.005f);
      EXPECT_EQ(a.colour, glm::ivec4(k_accent, 255));
    }
    // The grid as a set of short lines, whatever order they come in.
    using Line = std::tuple<float, float, float, float, float, float>;
    const auto rounded = [](float v) { return std::round(v * 1e4f) / 1e4f; };
    std::vector<Line> have;
    std::vector<Line> expected;
    for (std::size_t k = rays + 4; k < drawn.lines.size(); ++k) {
      const auto& [a, b] = drawn.lines[k];
      EXPECT_FLOAT_EQ(a.size, 0.003f);
      EXPECT_EQ(a.colour, glm::ivec4(k_accent, 255));
      have.emplace_back(rounded(a.position.x), rounded(a.position.y), rounded(a.position.z), rounded(b.position.x),
                        rounded(b.position.y), rounded(b.position.z));
    }
    for (const Json::Value& g : want["grid"])
      expected.emplace_back(rounded(g[0].asFloat()), rounded(g[1].asFloat()), rounded(g[2].asFloat()),
                            rounded(g[3].asFloat()), rounded(g[4].asFloat()), rounded(g[5].asFloat()));
    std::sort(have.begin(), have.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(have, expected);

    const glm::ivec3 colour = ToColour(want["colour"]);
    ASSERT_EQ(drawn.cylinders.size(), 2u);
    for (Json::ArrayIndex k = 0; k < 2; ++k) {
      const auto& [a, b] = drawn.cylinders[k];
      ExpectNear(a.position, ToVec3(want["cylinders"][k], 0), 1e-4f, "cross start " + std::to_string(k));
      ExpectNear(b.position, ToVec3(want["cylinders"][k], 3), 1e-4f, "cross end " + std::to_string(k));
      EXPECT_FLOAT_EQ(a.size, 0.05f);
      ExpectColour(glm::ivec3(a.colour), colour, "cross");
      EXPECT_EQ(a.colour.w, 200);
      EXPECT_EQ(b.colour, a.colour);
    }
    // Every vertex belongs to one of those: the ray's dashes, the outline's
    // strip of five, the grid and the cross.
    EXPECT_EQ(drawn.vertices, 2 * rays + 5 + 2 * grid + 4);
    ExpectNear(teleport->target, ToVec3(want["target"]), 1e-4f, "target");
    EXPECT_EQ(teleport->targetValid, want["valid"].asInt() == 1);
    ExpectColour({teleport->ray.colour[0], teleport->ray.colour[1], teleport->ray.colour[2]}, colour, "next ray");
  }

  // Press, aim for `frames` frames of `seconds`, and compare every frame.
  // Returns the model's answer for the whole run.
  Json::Value ExpectAimingAgrees(const std::vector<std::function<void()>>& moves, float seconds) {
    teleport->TeleportPress();
    Json::Value request = AimRequest(0, seconds);
    std::vector<Drawn> frames;
    std::vector<std::size_t> pulses;
    Json::Value answer;
    for (const auto& move : moves) {
      move();
      request["frames"].append(FrameRequest(seconds));
      controller->pulses.clear();
      frames.push_back(Frame(seconds));
      pulses.push_back(controller->pulses.size());
      answer = RunOracle("aim", request);
      const Json::Value& want = answer["frames"][request["frames"].size() - 1];
      SCOPED_TRACE("frame " + std::to_string(frames.size()));
      EXPECT_TRUE(want["margin"].asDouble() < 0.0 || want["margin"].asDouble() > 1e-3) << want["margin"];
      ExpectFrame(frames.back(), want);
      EXPECT_EQ(pulses.back(), static_cast<std::size_t>(want["pulse"].asInt()));
      for (const auto& pulse : controller->pulses) {
        EXPECT_FLOAT_EQ(pulse.strength, 0.5f);
        EXPECT_EQ(pulse.axis, 0);
      }
    }
    return answer;
  }

  // Presses, aims `held` frames of 20 ms, releases and runs `after` frames.
  void PressHoldRelease(int held, int after) {
    teleport->TeleportPress();
    for (int i = 0; i < held; ++i) Frame(k_frame);
    teleport->TeleportUnpress();
    for (int i = 0; i < after; ++i) Frame(k_frame);
  }

  // Where the model says the world ends up for a release with the target
  // the component holds now.
  glm::vec3 ModelRelease(bool chair) {
    Json::Value item;
    item["name"] = "release";
    item["world"]["angle"] = static_cast<double>(World().GetRotation());
    item["world"]["translation"] = Vector(World().GetTranslation());
    item["head"] = Vector({0.3f, -0.2f, 1.7f});
    item["target"] = Vector(teleport->target);
    item["state"] = core.GetVRSelector()->GetCurrentState();
    item["chair"] = chair ? 1 : 0;
    Json::Value request;
    request["cases"].append(item);
    return ToVec3(RunOracle("release", request)["cases"][0]["translation"]);
  }

  // Where the world's animation ends.
  glm::vec3 FinishAnimation() {
    World().Update(1.0);
    return World().GetTranslation();
  }

  glm::vec3 m_min{-2.1f, -1.1f, -0.02f};
  glm::vec3 m_max{2.3f, 3.8f, 0.04f};
  TestSupport::SessionCore core;
  TestSupport::SettingsScope settings;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  std::unique_ptr<Tool> tool;
  TeleportComponent* teleport = nullptr;
};

TEST_F(TeleportComponentTest, AimingFramesFollowTheModel) {
  World().SetRotation(0.6f);
  World().SetTranslation({1.0f, -2.0f, 0.0f});
  TeleportArc::SetDashPhase(0.027f);
  const std::vector<std::function<void()>> moves = {
      [this] { PointAt(0.0f, 40.0f); },
      // A hand held still: no pulse, the ray now in the target's colour.
      [] {},
      // Far to the side: outside the area, red.
      [this] { PointAt(70.0f, 20.0f); },
      // Turned and moved room; back inside.
      [this] {
        World().SetRotation(-1.1f);
        World().SetTranslation({0.5f, 0.5f, 0.0f});
        PointAt(-120.0f, 35.0f, {-0.3f, 0.4f, 1.1f});
      },
      // Up at 30 degrees from the vertical: a partial fade of the red.
      [this] { PointAt(10.0f, -60.0f); },
      // Steeply down again.
      [this] { PointAt(0.0f, 80.0f); },
  };
  const Json::Value answer = ExpectAimingAgrees(moves, 0.016f);
  // What the run covers, by the model: inside, outside, inside again; the
  // pulses of the first frame and of each move of the target; the faded
  // red of the ray pointed up.
  std::vector<int> valid;
  std::vector<int> pulses;
  for (const Json::Value& frame : answer["frames"]) {
    valid.push_back(frame["valid"].asInt());
    pulses.push_back(frame["pulse"].asInt());
  }
  EXPECT_EQ(valid, (std::vector<int>{1, 1, 0, 1, 0, 1}));
  EXPECT_EQ(pulses, (std::vector<int>{1, 0, 1, 1, 1, 1}));
  const glm::ivec3 faded = ToColour(answer["frames"][4]["colour"]);
  EXPECT_TRUE(faded != k_red && faded != glm::ivec3(0, 50, 0) && faded.y > 10) << faded.x << " " << faded.y;
}

TEST_F(TeleportComponentTest, ATargetOnTheMaximumXIsInsideAndJustBeyondItIsOutside) {
  // The target of one frame, found again with the same phase and pose.
  PointAt(-20.0f, 45.0f);
  teleport->TeleportPress();
  TeleportArc::SetDashPhase(0.01f);
  Frame();
  const glm::vec3 t = teleport->target;
  ASSERT_TRUE(teleport->targetValid);
  struct Case {
    const char* name;
    glm::vec3 min;
    glm::vec3 max;
    bool inside;
  };
  const Case cases[] = {
      {"on the maximum x", {-2.0f, -2.0f, 0.0f}, {t.x, 4.0f, 0.0f}, true},
      {"0.001 beyond the maximum x", {-2.0f, -2.0f, 0.0f}, {t.x - 0.001f, 4.0f, 0.0f}, false},
      {"on the minimum x", {t.x, -2.0f, 0.0f}, {4.0f, 4.0f, 0.0f}, true},
      {"0.001 below the minimum x", {t.x + 0.001f, -2.0f, 0.0f}, {4.0f, 4.0f, 0.0f}, false},
      {"on the maximum y", {-4.0f, -2.0f, 0.0f}, {4.0f, t.y, 0.0f}, true},
      {"0.001 beyond the maximum y", {-4.0f, -2.0f, 0.0f}, {4.0f, t.y - 0.001f, 0.0f}, false},
      {"on the minimum y", {-4.0f, t.y, 0.0f}, {4.0f, 4.0f, 0.0f}, true},
      {"0.001 below the minimum y", {-4.0f, t.y + 0.001f, 0.0f}, {4.0f, 4.0f, 0.0f}, false},
      // Height is not compared.
      {"below the area's floor", {-4.0f, -2.0f, 0.5f}, {4.0f, 4.0f, 0.6f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Room().SetWalkingArea(c.min, c.max);
    TeleportArc::SetDashPhase(0.01f);
    const Drawn drawn = Frame();
    ASSERT_EQ(teleport->target, t);
    EXPECT_EQ(teleport->targetValid, c.inside);
    ASSERT_EQ(drawn.cylinders.size(), 2u);
    EXPECT_EQ(drawn.cylinders[0].first.colour, glm::ivec4(c.inside ? k_accent : k_red, 200));
    EXPECT_EQ(glm::ivec3(teleport->ray.colour[0], teleport->ray.colour[1], teleport->ray.colour[2]),
              c.inside ? k_accent : k_red);
  }
}

TEST_F(TeleportComponentTest, PointingUpDrawsTheRayDarkGreenAndFindsNoTarget) {
  struct Case {
    const char* name;
    float below;  // degrees under the horizontal; -90 is straight up
  };
  const Case cases[] = {{"straight up", -90.0f}, {"15 degrees from up", -75.0f}, {"19.5 degrees from up", -70.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    teleport->Cancel();
    // A target found before, which pointing up must not keep.
    PointAt(0.0f, 40.0f);
    teleport->TeleportPress();
    Frame();
    ASSERT_TRUE(teleport->targetValid);
    PointAt(30.0f, c.below);
    Frame();
    const Drawn drawn = Frame();
    EXPECT_EQ(teleport->target, k_noCrossing);
    EXPECT_EQ(teleport->ray.hitPoint, k_noCrossing);
    EXPECT_FALSE(teleport->targetValid);
    // 50 dashes of the ray, then the outline and the grid.
    ASSERT_GE(drawn.lines.size(), 50u);
    for (std::size_t k = 0; k < 50; ++k) EXPECT_EQ(drawn.lines[k].first.colour, glm::ivec4(0, 50, 0, 255)) << k;
    ASSERT_EQ(drawn.cylinders.size(), 2u);
    EXPECT_EQ(drawn.cylinders[0].first.colour, glm::ivec4(0, 50, 0, 200));
    // Released, it moves nothing.
    const glm::vec3 before = World().GetTranslation();
    teleport->TeleportUnpress();
    for (int i = 0; i < 10; ++i) Frame(k_frame);
    EXPECT_FALSE(World().IsAnimating());
    EXPECT_EQ(World().GetTranslation(), before);
  }
}

TEST_F(TeleportComponentTest, TheFirstAimingFramePulsesAndLaterOnesOnlyAfterTheTargetMovedMoreThanThreeTenths) {
  const glm::vec3 hand(0.2f, 0.1f, 1.3f);
  PointAt(0.0f, 40.0f, hand);
  teleport->TeleportPress();
  std::vector<std::size_t> counts;
  const auto frame = [&](const glm::vec3& shift) {
    PointAt(0.0f, 40.0f, hand + shift);
    controller->pulses.clear();
    Frame();
    counts.push_back(controller->pulses.size());
    for (const auto& pulse : controller->pulses) {
      EXPECT_FLOAT_EQ(pulse.strength, 0.5f);
      EXPECT_EQ(pulse.axis, 0);
    }
  };
  // The hand moves sideways, so the target moves with it by the same.
  frame({0.0f, 0.0f, 0.0f});   // the first frame
  frame({0.0f, 0.0f, 0.0f});   // still
  frame({0.29f, 0.0f, 0.0f});  // 0.29 from the last pulse
  frame({0.31f, 0.0f, 0.0f});  // 0.31 from it, 0.02 from the previous frame
  frame({0.5f, 0.0f, 0.0f});   // 0.19 from the new one
  frame({0.5f, 0.0f, 0.0f});
  const std::vector<std::size_t> expected = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(counts, expected);
  // A new press pulses at once again, wherever the last pulse was.
  teleport->Cancel();
  teleport->TeleportPress();
  controller->pulses.clear();
  Frame();
  EXPECT_EQ(controller->pulses.size(), 1u);
}

TEST_F(TeleportComponentTest, AReleaseWithinAHundredMillisecondsTeleportsNothing) {
  struct Case {
    const char* name;
    std::vector<float> held;  // the frame times between press and release
    bool pending;
  };
  const Case cases[] = {
      {"25 ms", {0.025f}, false},
      {"100 ms", {0.025f, 0.025f, 0.025f, 0.025f}, false},
      {"101 ms", {0.025f, 0.025f, 0.025f, 0.025f, 0.001f}, true},
      // A frame counts its whole milliseconds: five of 20 ms are 100.
      {"five 20 ms frames and 1 ms", {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.001f}, true},
      {"nine 11 ms frames and 2 ms", {0.011f, 0.011f, 0.011f, 0.011f, 0.011f, 0.011f, 0.011f, 0.011f, 0.011f, 0.002f},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World().SetTranslation({0.0f, 0.0f, 0.0f});
    teleport->TeleportPress();
    for (float seconds : c.held) Frame(seconds);
    ASSERT_TRUE(teleport->targetValid);
    teleport->TeleportUnpress();
    EXPECT_EQ(teleport->releasePending, c.pending);
    EXPECT_EQ(teleport->aiming, c.pending);
    EXPECT_FALSE(teleport->IsAiming());
    for (int i = 0; i < 10; ++i) Frame(k_frame);
    EXPECT_EQ(World().IsAnimating(), c.pending);
    EXPECT_FALSE(teleport->aiming);
    EXPECT_FALSE(teleport->releasePending);
    if (!c.pending) {
      EXPECT_EQ(World().GetTranslation(), glm::vec3(0.0f));
      // Nothing is drawn once aiming ended.
      EXPECT_EQ(Frame().vertices, 0u);
    }
    World().StopAnimation();
  }
}

TEST_F(TeleportComponentTest, AReleaseAfterAHundredAndFiftyMillisecondsMovesTheHeadAboveTheTargetInEveryMode) {
  struct Case {
    int state;
    float angle;
    glm::vec3 translation;
  };
  const Case cases[] = {{0, 0.0f, {0.0f, 0.0f, 0.0f}},
                        {1, 0.4f, {1.0f, -0.5f, 0.0f}},
                        {2, 0.0f, {0.0f, 0.0f, 0.0f}},
                        {2, -0.9f, {-0.7f, 0.3f, 0.2f}},
                        {3, 2.2f, {0.4f, 0.6f, -0.1f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + ", angle " + std::to_string(c.angle));
    core.GetVRSelector()->SetState(c.state);
    World().SetRotation(c.angle);
    World().SetTranslation(c.translation);
    teleport->TeleportPress();
    for (int i = 0; i < 6; ++i) Frame(k_frame);  // 150 ms
    ASSERT_TRUE(teleport->targetValid);
    teleport->TeleportUnpress();
    // Aiming goes on while the release waits; the world stays for 100 ms.
    for (int i = 0; i < 4; ++i) {
      EXPECT_GT(Frame(k_frame).cylinders.size(), 0u);
      EXPECT_FALSE(World().IsAnimating()) << "after " << (i + 1) * 25 << " ms";
    }
    const glm::vec3 expected = ModelRelease(false);
    Frame(k_frame);  // 125 ms after the release
    EXPECT_TRUE(World().IsAnimating());
    EXPECT_EQ(World().GetTranslation(), c.translation) << "animated, not set";
    EXPECT_FALSE(teleport->aiming);
    EXPECT_FALSE(teleport->targetValid);
    EXPECT_FALSE(teleport->releasePending);
    ExpectNear(FinishAnimation(), expected, 1e-4f, "translation");
    // The head now stands above the target (at its height in state 2).
    const glm::vec3 head = World().GetHeadPositionWorld();
    EXPECT_NEAR(head.x, teleport->target.x, 1e-4f);
    EXPECT_NEAR(head.y, teleport->target.y, 1e-4f);
  }
}

TEST_F(TeleportComponentTest, AHandLiftedUntilTheFloorLiesBeyondTheRayLeavesNoTargetAndTheReleaseMovesNothing) {
  teleport->TeleportPress();
  for (int i = 0; i < 8; ++i) Frame(k_frame);
  ASSERT_TRUE(teleport->targetValid);
  // 3 degrees under the horizontal from 1.3 up: the floor is 25 units away,
  // beyond the 50 dashes' reach; the target found a moment ago is not
  // where the hand points now.
  PointAt(0.0f, 3.0f);
  const Drawn drawn = Frame(k_frame);
  EXPECT_FALSE(teleport->targetValid);
  EXPECT_EQ(teleport->target, k_noCrossing);
  ASSERT_EQ(drawn.cylinders.size(), 2u);
  EXPECT_EQ(glm::ivec3(drawn.cylinders[0].first.colour), k_red);
  teleport->TeleportUnpress();
  for (int i = 0; i < 10; ++i) Frame(k_frame);
  EXPECT_FALSE(World().IsAnimating());
  EXPECT_EQ(World().GetTranslation(), glm::vec3(0.0f));
}

TEST_F(TeleportComponentTest, AReleaseOutsideTheWalkingAreaMovesNothingAndEndsAiming) {
  PointAt(70.0f, 20.0f);  // beyond the area's side
  PressHoldRelease(8, 10);
  EXPECT_FALSE(World().IsAnimating());
  EXPECT_EQ(World().GetTranslation(), glm::vec3(0.0f));
  EXPECT_FALSE(teleport->aiming);
  EXPECT_FALSE(teleport->releasePending);
  EXPECT_EQ(Frame().vertices, 0u);
}

TEST_F(TeleportComponentTest, ANewPressWhileTheReleaseWaitsWithdrawsItAndKeepsAiming) {
  teleport->TeleportPress();
  for (int i = 0; i < 8; ++i) Frame(k_frame);
  teleport->TeleportUnpress();
  Frame(k_frame);
  EXPECT_FALSE(teleport->IsAiming());
  teleport->TeleportPress();
  EXPECT_TRUE(teleport->IsAiming());
  EXPECT_FALSE(teleport->releasePending);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Frame(k_frame).cylinders.size(), 2u);
  EXPECT_FALSE(World().IsAnimating());
  // Cancel ends it without a move.
  teleport->Cancel();
  EXPECT_FALSE(teleport->aiming);
  EXPECT_FALSE(teleport->targetValid);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Frame(k_frame).vertices, 0u);
  EXPECT_FALSE(World().IsAnimating());
  // And a cancel while the release waits drops the release.
  PressHoldRelease(8, 1);
  teleport->Cancel();
  for (int i = 0; i < 10; ++i) Frame(k_frame);
  EXPECT_FALSE(World().IsAnimating());
}

TEST_F(TeleportComponentTest, AChosenChairIsSelectedPulsesAndSeatsTheHead) {
  // The room's chairs are arranged only by a room with its models (GL); a
  // chair the aiming chose is stood in for by the component's own record.
  teleport->TeleportPress();
  for (int i = 0; i < 8; ++i) Frame(k_frame);
  glm::mat4 chair = glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f));
  chair[3] = glm::vec4(teleport->target, 1.0f);
  teleport->chairChosen = true;
  teleport->chairTransform = chair;
  teleport->TeleportUnpress();
  for (int i = 0; i < 4; ++i) Frame(k_frame);
  ASSERT_FALSE(World().IsAnimating());
  const glm::vec3 expected = ModelRelease(true);
  controller->pulses.clear();
  Frame(k_frame);
  ASSERT_TRUE(World().IsAnimating());
  ExpectNear(FinishAnimation(), expected, 1e-4f, "translation");
  ASSERT_EQ(controller->pulses.size(), 1u);
  EXPECT_FLOAT_EQ(controller->pulses[0].strength, 1.0f);
  EXPECT_EQ(controller->pulses[0].axis, 0);
  // The room's selected chair: a placement moved before it lands where one
  // moved before the chosen chair does.
  UserCoordinateFrameTransformation moved;
  UserCoordinateFrameTransformation reference;
  RoomManager other;
  other.SetSelectedChairTransform(chair);
  Room().MoveTransformToFrontOfChair(&moved);
  other.MoveTransformToFrontOfChair(&reference);
  EXPECT_EQ(moved.GetRoomOffset(), reference.GetRoomOffset());
  EXPECT_EQ(moved.GetRoomRotation(), reference.GetRoomRotation());
  EXPECT_NE(moved.GetRoomOffset(), UserCoordinateFrameTransformation().GetRoomOffset());
}

// Steps that end at a press, a release, a press and a release, and one more
// that waits.
std::vector<Tutorial::Step> TeleportLesson() {
  std::vector<Tutorial::Step> steps;
  for (const char* event : {"TeleportPress", "TeleportUnpress", "TeleportPress", "TeleportUnpress", "Done"}) {
    Tutorial::Step step;
    step.endevent = event;
    steps.push_back(step);
  }
  return steps;
}

TEST_F(TeleportComponentTest, DemoModeAndMirrorModeRefuseThePress) {
  struct Case {
    const char* name;
    bool demo;
    bool mirror;
  };
  const Case cases[] = {{"demo mode", true, false}, {"mirror mode", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TutorialProbe::Run(Tutorial::GetInstance(), TeleportLesson());
    settings.SetBool("demoMode", c.demo);
    SetMirror(c.mirror);
    teleport->TeleportPress();
    EXPECT_FALSE(teleport->aiming);
    EXPECT_EQ(Frame(k_frame).vertices, 0u);
    teleport->TeleportUnpress();
    for (int i = 0; i < 10; ++i) Frame(k_frame);
    EXPECT_FALSE(World().IsAnimating());
    EXPECT_EQ(Tutorial::GetInstance().GetCurrentStep(), 0) << "a refused press was told to the tutorial";

    // Aiming already when the mode comes on: the release ends aiming and
    // forgets the chair, and nothing moves.
    settings.SetBool("demoMode", false);
    SetMirror(false);
    teleport->TeleportPress();
    for (int i = 0; i < 8; ++i) Frame(k_frame);
    teleport->chairChosen = true;
    settings.SetBool("demoMode", c.demo);
    SetMirror(c.mirror);
    teleport->TeleportUnpress();
    EXPECT_FALSE(teleport->aiming);
    EXPECT_FALSE(teleport->chairChosen);
    EXPECT_FALSE(teleport->releasePending);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Frame(k_frame).vertices, 0u);
    EXPECT_FALSE(World().IsAnimating());
    settings.SetBool("demoMode", false);
    SetMirror(false);
  }
}

TEST_F(TeleportComponentTest, TheTutorialHearsPressAndReleaseWhileItRuns) {
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "not running");
    TutorialProbe::Reset(Tutorial::GetInstance());
    if (running) TutorialProbe::Run(Tutorial::GetInstance(), TeleportLesson());
    teleport->TeleportPress();
    Frame(k_frame);
    teleport->TeleportPress();  // already aiming: nothing to tell
    for (int i = 0; i < 7; ++i) Frame(k_frame);
    teleport->TeleportUnpress();
    for (int i = 0; i < 6; ++i) Frame(k_frame);
    // A short one is told as well.
    teleport->TeleportPress();
    teleport->TeleportUnpress();
    // Each told event ended its step, in the lesson's order.
    EXPECT_EQ(Tutorial::GetInstance().GetCurrentStep(), running ? 4 : 0);
    EXPECT_EQ(Tutorial::GetInstance().IsRunning(), running);
    World().StopAnimation();
  }
}

TEST_F(TeleportComponentTest, AControllerThatPointsNowhereDrawsNoRayAndGivesNoTarget) {
  struct Case {
    const char* name;
    glm::mat4 orientation;
    glm::vec3 position;
  };
  glm::mat4 nanOrientation = Pointing(0.0f, 40.0f);
  nanOrientation[2][1] = k_nan;
  const Case cases[] = {
      {"zero orientation", glm::mat4(0.0f), {0.2f, 0.1f, 1.3f}},
      {"NaN in the orientation", nanOrientation, {0.2f, 0.1f, 1.3f}},
      {"NaN position", Pointing(0.0f, 40.0f), {k_nan, 0.1f, 1.3f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good target first: the bad frame must not keep it.
    PointAt(0.0f, 40.0f);
    teleport->TeleportPress();
    Frame(k_frame);
    ASSERT_TRUE(teleport->targetValid);
    controller->SetOrientation(c.orientation);
    controller->SetPosition(c.position);
    const Json::ArrayIndex grid = RunOracle("aim", AimRequest(1, k_frame))["frames"][0]["grid"].size();
    ASSERT_GT(grid, 0u);
    for (int i = 0; i < 8; ++i) {
      const Drawn drawn = Frame(k_frame);
      // The outline and the grid only: no dash.
      EXPECT_EQ(drawn.lines.size(), 4 + grid);
      EXPECT_FALSE(teleport->targetValid);
      EXPECT_EQ(teleport->target, k_noCrossing);
      ASSERT_EQ(drawn.cylinders.size(), 2u);
      EXPECT_EQ(glm::ivec3(drawn.cylinders[0].first.colour), k_red);
      for (const auto& [a, b] : drawn.cylinders) EXPECT_FALSE(std::isnan(a.position.x + b.position.y));
    }
    teleport->TeleportUnpress();
    for (int i = 0; i < 10; ++i) Frame(k_frame);
    EXPECT_FALSE(World().IsAnimating());
    EXPECT_EQ(World().GetTranslation(), glm::vec3(0.0f));
  }
}

TEST_F(TeleportComponentTest, AWalkingAreaTurnedInsideOutHasNoValidTarget) {
  // The target lies between the corners either way round.
  Room().SetWalkingArea({2.0f, 3.0f, 0.0f}, {-2.0f, -1.0f, 0.0f});
  teleport->TeleportPress();
  Drawn drawn;
  for (int i = 0; i < 8; ++i) drawn = Frame(k_frame);
  EXPECT_FALSE(teleport->targetValid);
  EXPECT_GT(teleport->target.y, 0.0f);
  EXPECT_LT(teleport->target.y, 3.0f);
  ASSERT_EQ(drawn.cylinders.size(), 2u);
  EXPECT_EQ(glm::ivec3(drawn.cylinders[0].first.colour), k_red);
  const Json::Value want = RunOracle("aim", AimRequest(1, k_frame))["frames"][0];
  EXPECT_EQ(want["grid"].size(), 0u);
  EXPECT_EQ(drawn.lines.size(), want["lines"].size() + 4);
  teleport->TeleportUnpress();
  for (int i = 0; i < 10; ++i) Frame(k_frame);
  EXPECT_FALSE(World().IsAnimating());
}

TEST_F(TeleportComponentTest, AnEmptyChairListAtATableLeavesTheChairChoiceAsItWas) {
  Room().SetTableSeating(1);
  ASSERT_TRUE(Room().GetChairTransforms().empty());
  for (const bool chosen : {true, false}) {
    SCOPED_TRACE(chosen ? "chosen before" : "not chosen before");
    teleport->Cancel();
    teleport->TeleportPress();
    teleport->chairChosen = chosen;
    const Drawn drawn = Frame(k_frame);
    EXPECT_EQ(teleport->chairChosen, chosen);
    EXPECT_TRUE(teleport->targetValid);
    // No chair took it: the accent, not the chair colour.
    ASSERT_EQ(drawn.cylinders.size(), 2u);
    EXPECT_EQ(glm::ivec3(drawn.cylinders[0].first.colour), k_accent);
  }
}

}  // namespace
