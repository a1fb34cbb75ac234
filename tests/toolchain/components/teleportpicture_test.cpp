// What a user sees while aiming a teleport, through the scripted OpenVR
// runtime and the whole application: the grip held and the touchpad
// pressed aim the ray at the floor in front of the eye; the target's two
// cylinder strips, the walking area's outline and its grid of crosses
// appear at the pixels numpy projects them to (teleport_oracle.py aim,
// tools_oracle.py project_world), red when the target lies outside; a ray
// pointed up is drawn dark green. At a table the room's chairs take a
// target 0.39 away and not one 0.4 away, and a release on a chair seats the
// head there, selects the chair and, in mirror mode, moves the project in
// front of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <json/json.h>

#include "core/core.h"
#include "projects/usercoordinateframetransformation.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/testproject.h"
#include "support/toolharness.h"
#include "toolchain/components/teleportarc.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using TestSupport::PoseAt;
using TestSupport::PoseJson;
using TestSupport::ToolHarness;

constexpr int k_size = 512;
const glm::ivec3 k_accent(52, 152, 219);
const glm::ivec3 k_green(46, 204, 113);
const glm::ivec3 k_red(100, 10, 10);

// The head 1.6 above the floor looking 35 degrees down; the right hand at
// the hip, below the picture, pointing 45 degrees down (the pointer leaves
// 30 degrees below the controller's own axis), so that its model hides
// nothing of what lies on the floor.
const TestSupport::Pose12 k_head = PoseAt({0.0f, 1.6f, 0.0f}, TestSupport::Turn(-35.0f, {1, 0, 0}));
const TestSupport::Pose12 k_hand = PoseAt({0.3f, 1.15f, -0.2f}, TestSupport::Turn(-15.0f, {1, 0, 0}));
// The walking area around the target, in the world (which starts where the
// room is).
const glm::vec3 k_areaMin(-0.7f, 1.0f, 0.0f);
const glm::vec3 k_areaMax(0.75f, 3.05f, 0.0f);
// Looking 20 degrees up, the hand held out and pointing forward, 15
// degrees from straight up.
const TestSupport::Pose12 k_headUp = PoseAt({0.0f, 1.6f, 0.0f}, TestSupport::Turn(20.0f, {1, 0, 0}));
const TestSupport::Pose12 k_handUp = PoseAt({0.1f, 1.1f, -0.8f}, TestSupport::Turn(105.0f, {1, 0, 0}));

// The teleport's cylinder strips of a frame. The hand's transformation tool
// draws its grab gizmo every frame too: three double-headed arrows at the
// pointer tip whose cones start at a point (a vertex of size 0), which the
// teleport's cross never has.
std::vector<std::uint32_t> TeleportCylinders(const TestSupport::ToolFrame& frame) {
  std::vector<std::uint32_t> kept;
  for (std::size_t k = 0; k + 1 < frame.cylinders.size(); k += 2) {
    const std::uint32_t a = frame.cylinders[k];
    const std::uint32_t b = frame.cylinders[k + 1];
    if (frame.vertices[a].size == 0.0f || frame.vertices[b].size == 0.0f) continue;
    kept.push_back(a);
    kept.push_back(b);
  }
  return kept;
}

Json::Value Vector(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(static_cast<double>(v[i]));
  return list;
}
glm::vec3 ToVec3(const Json::Value& v, int offset = 0) {
  return {v[offset].asFloat(), v[offset + 1].asFloat(), v[offset + 2].asFloat()};
}
glm::ivec3 ToColour(const Json::Value& v) { return {v[0].asInt(), v[1].asInt(), v[2].asInt()}; }

Json::Value RunTeleportOracle(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("teleport_oracle.py", command, request);
}

std::string Description(const TestSupport::Pose12& head, const std::vector<std::string>& frames) {
  std::string text = "{\"family\":\"vive\",\"render_size\":[" + std::to_string(k_size) + "," +
                     std::to_string(k_size) + "],\"frames\":[";
  for (std::size_t i = 0; i < frames.size(); ++i) {
    text += i > 0 ? "," : "";
    // Every frame names the head, so that the pose never depends on what a
    // previous frame said.
    const std::string& f = frames[i];
    text += "{\"head\":{\"pose\":" + PoseJson(head) + "}" + (f.size() > 2 ? "," + f.substr(1) : "}");
  }
  return text + "]}";
}

std::string Event(const char* kind, const char* button) {
  return std::string("{\"hand\":\"right\",\"kind\":\"") + kind + "\",\"button\":\"" + button + "\"}";
}

// The user's gesture on a Vive controller: the grip held, then the
// touchpad pressed; `held` frames aiming; then the touchpad let go and
// `after` frames.
std::vector<std::string> AimingFrames(const TestSupport::Pose12& hand, int held, int after) {
  const std::string pose = "\"pose\":" + PoseJson(hand);
  std::vector<std::string> frames = {"{\"right\":{" + pose + "}}",
                                     "{\"right\":{\"pressed\":[\"grip\"]},\"events\":[" + Event("press", "grip") + "]}",
                                     "{\"right\":{\"pressed\":[\"grip\",\"touchpad\"]},\"events\":[" +
                                         Event("press", "touchpad") + "]}"};
  for (int i = 0; i < held; ++i) frames.push_back("{}");
  frames.push_back("{\"right\":{\"pressed\":[\"grip\"]},\"events\":[" + Event("unpress", "touchpad") + "]}");
  for (int i = 0; i < after; ++i) frames.push_back("{}");
  return frames;
}

// The colour of a pixel's neighbourhood that is brightest.
struct Found {
  bool lit = false;
  glm::ivec3 colour{0};
  int x = 0;
  int y = 0;
};

Found Brightest(const TestSupport::ToolFrame::Eye& eye, double px, double py, int radius) {
  Found found;
  int best = 0;
  const int cx = static_cast<int>(std::floor(px));
  const int cy = static_cast<int>(std::floor(py));
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if (x < 0 || y < 0 || x >= eye.width || y >= eye.height) continue;
      const std::uint8_t* p = eye.At(x, y);
      const int sum = p[0] + p[1] + p[2];
      if (sum > best) {
        best = sum;
        found = {sum > 40, glm::ivec3(p[0], p[1], p[2]), x, y};
      }
    }
  }
  return found;
}

// Hues, also of the dim edge of a thin line: the accent is a blue with
// some green and little red; the chair's a green with some blue.
bool LooksAccent(const glm::ivec3& c) { return c.z * 2 > c.x * 3 + 10 && c.y * 5 > c.x * 6 && c.z >= c.y; }
bool LooksRed(const glm::ivec3& c) { return c.x * 2 > c.y * 3 + 10 && c.x * 2 > c.z * 3 + 10; }
bool LooksChairGreen(const glm::ivec3& c) { return c.y * 2 > c.x * 3 + 10 && c.y > c.z; }
bool LooksDarkGreen(const glm::ivec3& c) { return c.y * 2 > c.x * 3 + 10 && c.y * 2 > c.z * 3 + 10; }

std::string Text(const Found& f) {
  return "(" + std::to_string(f.colour.x) + ", " + std::to_string(f.colour.y) + ", " + std::to_string(f.colour.z) +
         ") at " + std::to_string(f.x) + ", " + std::to_string(f.y);
}

class TeleportPictureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    settings.SetBool("primaryTeleport", true);
    settings.SetBool("primaryFreeFly", false);
    settings.SetBool("demoMode", false);
    settings.SetBool("useColorBlindMode", false);
    TeleportArc::SetDashPhase(0.0f);
  }
  void TearDown() override {
    harness.reset();
    TeleportArc::SetDashPhase(0.0f);
    GlTest::TearDown();
  }

  void Start(const std::string& description) {
    ToolHarness::Options options;
    options.description = description;
    harness = std::make_unique<ToolHarness>(options);
    ASSERT_TRUE(harness->Started()) << harness->Failure();
    World().SetRotation(0.0f);
    World().SetTranslation(glm::vec3(0.0f));
  }

  VF::VRWorldTransform& World() { return *harness->GetCore().GetVRWorldTransform(); }
  RoomManager& Room() { return *harness->GetCore().GetRoom(); }
  TeleportComponent* Teleport() {
    Toolchain& toolchain = harness->GetToolchain();
    const std::shared_ptr<Tool> tool = toolchain.GetActiveTool(toolchain.GetRightController());
    return tool ? tool->GetComponent<TeleportComponent>() : nullptr;
  }

  // Runs frames until the gesture has pressed the touchpad; the teleport
  // aims from then on.
  void StartAiming() {
    for (int i = 0; i < 3; ++i) harness->RunFrame();
    ASSERT_NE(Teleport(), nullptr);
    ASSERT_TRUE(Teleport()->IsAiming()) << "the grip and touchpad gesture did not start aiming";
  }

  // The model's frame for the hand at `hand` aiming from the state the
  // component holds now, for the room's walking area and chairs.
  Json::Value ModelFrame(const TestSupport::Pose12& hand, float seconds = 0.016f) {
    Json::Value request;
    request["room"]["min"] = Vector(Room().GetMinWalkingArea());
    request["room"]["max"] = Vector(Room().GetMaxWalkingArea());
    request["room"]["tableMode"] = Room().GetTableMode();
    for (const glm::mat4& chair : Room().GetChairTransforms()) {
      Json::Value m(Json::arrayValue);
      for (int i = 0; i < 16; ++i) m.append(static_cast<double>(glm::value_ptr(chair)[i]));
      request["room"]["chairs"].append(m);
    }
    request["accent"] = Json::Value(Json::arrayValue);
    request["chair_colour"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) {
      request["accent"].append(k_accent[i]);
      request["chair_colour"].append(k_green[i]);
    }
    TeleportComponent* teleport = Teleport();
    request["start"]["phase"] = static_cast<double>(TeleportArc::GetDashPhase());
    request["start"]["colour"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 3; ++i) request["start"]["colour"].append(teleport->ray.colour[i]);
    request["start"]["last_pulse"] = Vector(teleport->lastPulsePosition);
    request["start"]["chair_chosen"] = teleport->chairChosen ? 1 : 0;
    request["start"]["hit"] = Vector(teleport->ray.hitPoint);
    Json::Value frame;
    frame["seconds"] = static_cast<double>(seconds);
    frame["pose"] = Json::Value(Json::arrayValue);
    for (float v : hand) frame["pose"].append(static_cast<double>(v));
    frame["world"]["angle"] = static_cast<double>(World().GetRotation());
    frame["world"]["translation"] = Vector(World().GetTranslation());
    request["frames"].append(frame);
    return RunTeleportOracle("aim", request)["frames"][0];
  }

  // Pixel positions of world points in each eye: [eye][point] = (x, y).
  std::vector<std::vector<glm::dvec2>> Project(const TestSupport::Pose12& head, const TestSupport::Pose12& hand,
                                               const std::vector<glm::vec3>& points) {
    std::string list = "\"points\":[";
    for (std::size_t i = 0; i < points.size(); ++i) {
      list += (i > 0 ? "," : "") + std::string("[") + std::to_string(points[i].x) + "," +
              std::to_string(points[i].y) + "," + std::to_string(points[i].z) + "]";
    }
    list += "]";
    const std::vector<double> numbers =
        TestSupport::RunToolsOracleNumbers("project_world", harness->OracleRequest(head, hand, list));
    std::vector<std::vector<glm::dvec2>> eyes(2);
    EXPECT_EQ(numbers.size(), 4 * points.size());
    for (std::size_t eye = 0; eye < 2 && numbers.size() == 4 * points.size(); ++eye)
      for (std::size_t i = 0; i < points.size(); ++i)
        eyes[eye].emplace_back(numbers[eye * 2 * points.size() + 2 * i], numbers[eye * 2 * points.size() + 2 * i + 1]);
    return eyes;
  }

  TestSupport::SettingsScope settings;
  std::unique_ptr<ToolHarness> harness;
};


// Points along the segment from a to b, at the fractions 0.1 to 0.9.
std::vector<glm::vec3> Along(const glm::vec3& a, const glm::vec3& b, int count = 9) {
  std::vector<glm::vec3> points;
  for (int i = 1; i <= count; ++i) points.push_back(a + (b - a) * (static_cast<float>(i) / (count + 1)));
  return points;
}

TEST_F(TeleportPictureTest, AimingAtTheFloorShowsTheCrossOutlineAndGridWhereNumpyProjectsThem) {
  Start(Description(k_head, AimingFrames(k_hand, 40, 10)));
  ASSERT_FALSE(HasFatalFailure());
  Room().SetWalkingArea(k_areaMin, k_areaMax);
  // The first aiming frame pulses the hand (0.5 of strength: 500 us).
  std::vector<std::vector<TestSupport::ToolFrame::Pulse>> pulses;
  for (int i = 0; i < 3; ++i) pulses.push_back(harness->RunFrame().pulses);
  ASSERT_NE(Teleport(), nullptr);
  ASSERT_TRUE(Teleport()->IsAiming()) << "the grip and touchpad gesture did not start aiming";
  pulses.push_back(harness->RunFrame().pulses);

  const Json::Value want = ModelFrame(k_hand);
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  pulses.push_back(frame.pulses);
  // The runtime hears the aiming's first pulse when the controller next
  // updates; a still hand pulses no more.
  std::vector<int> micros;
  for (const auto& f : pulses) {
    for (const auto& pulse : f) {
      micros.push_back(pulse.micros);
      EXPECT_EQ(pulse.device, 2);
      EXPECT_EQ(pulse.axis, 0);
    }
  }
  EXPECT_EQ(micros, std::vector<int>{500});
  ASSERT_EQ(want["valid"].asInt(), 1);
  EXPECT_TRUE(Teleport()->targetValid);
  const glm::vec3 target = ToVec3(want["target"]);
  EXPECT_LE(glm::length(Teleport()->target - target), 1e-4f);

  // The cross as the renderer holds it: two cylinder strips in the accent,
  // alpha 200.
  const std::vector<std::uint32_t> cylinders = TeleportCylinders(frame);
  ASSERT_EQ(cylinders.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    for (int end = 0; end < 2; ++end) {
      const GeometryVertex& v = frame.vertices[cylinders[static_cast<std::size_t>(2 * k + end)]];
      EXPECT_LE(glm::length(v.position - ToVec3(want["cylinders"][k], 3 * end)), 1e-4f);
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(k_accent, 200));
      EXPECT_FLOAT_EQ(v.size, 0.05f);
    }
  }

  // What the eyes show, at numpy's pixels.
  struct Group {
    const char* what;
    std::vector<glm::vec3> points;
    bool (*looks)(const glm::ivec3&);
  };
  std::vector<Group> groups;
  groups.push_back({"the cross's first strip",
                    Along(ToVec3(want["cylinders"][0], 0), ToVec3(want["cylinders"][0], 3)), LooksAccent});
  groups.push_back({"the cross's second strip",
                    Along(ToVec3(want["cylinders"][1], 0), ToVec3(want["cylinders"][1], 3)), LooksAccent});
  Group outline{"the walking area's outline", {}, LooksAccent};
  for (Json::ArrayIndex k = 0; k < 4; ++k) {
    const std::vector<glm::vec3> edge = Along(ToVec3(want["outline"][k]), ToVec3(want["outline"][k + 1]));
    outline.points.insert(outline.points.end(), edge.begin(), edge.end());
  }
  groups.push_back(outline);
  Group grid{"the grid's crosses", {}, LooksAccent};
  for (Json::ArrayIndex k = 0; k < want["grid"].size(); k += 2)
    grid.points.push_back(ToVec3(want["grid"][k]) - glm::vec3(0.015f, 0.0f, 0.0f));
  ASSERT_EQ(grid.points.size(), 20u);
  groups.push_back(grid);
  // Where nothing is: the middle of the grid's cells away from the cross
  // and from the ray's way across the floor.
  std::vector<glm::vec3> empty;
  for (const glm::vec3& c : grid.points) {
    const glm::vec3 middle = c + glm::vec3(0.2f, 0.2f, -0.01f);
    if (middle.x < k_areaMax.x && middle.y < k_areaMax.y && glm::length(middle - target) > 0.45f &&
        std::fabs(middle.x - target.x) > 0.1f)
      empty.push_back(middle);
  }
  ASSERT_GE(empty.size(), 6u);

  for (const Group& g : groups) {
    const auto eyes = Project(k_head, k_hand, g.points);
    for (std::size_t eye = 0; eye < 2 && eye < eyes.size(); ++eye) {
      SCOPED_TRACE(std::string(g.what) + ", eye " + std::to_string(eye));
      int seen = 0;
      for (std::size_t i = 0; i < eyes[eye].size(); ++i) {
        const glm::dvec2 p = eyes[eye][i];
        ASSERT_TRUE(p.x > 2 && p.y > 2 && p.x < k_size - 3 && p.y < k_size - 3) << p.x << ", " << p.y;
        const Found f = Brightest(frame.eyes[eye], p.x, p.y, 2);
        EXPECT_TRUE(f.lit && g.looks(f.colour)) << "point " << i << " at " << p.x << ", " << p.y << ": " << Text(f);
        seen += f.lit ? 1 : 0;
      }
      EXPECT_EQ(seen, static_cast<int>(g.points.size()));
    }
  }
  const auto eyes = Project(k_head, k_hand, empty);
  for (std::size_t eye = 0; eye < 2 && eye < eyes.size(); ++eye) {
    for (const glm::dvec2& p : eyes[eye]) {
      const Found f = Brightest(frame.eyes[eye], p.x, p.y, 0);
      EXPECT_FALSE(f.lit) << "eye " << eye << " at " << p.x << ", " << p.y << ": " << Text(f);
    }
  }
}

TEST_F(TeleportPictureTest, ATargetOutsideTheWalkingAreaIsRedAndTheOutlineStaysInTheAccent) {
  Start(Description(k_head, AimingFrames(k_hand, 40, 10)));
  ASSERT_FALSE(HasFatalFailure());
  // The area lies left of where the hand points.
  const glm::vec3 min(-0.9f, 1.0f, 0.0f);
  const glm::vec3 max(0.0f, 3.0f, 0.0f);
  Room().SetWalkingArea(min, max);
  StartAiming();
  ASSERT_FALSE(HasFatalFailure());
  harness->RunFrame();
  const Json::Value want = ModelFrame(k_hand);
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  ASSERT_EQ(want["valid"].asInt(), 0);
  EXPECT_FALSE(Teleport()->targetValid);
  ASSERT_EQ(TeleportCylinders(frame).size(), 4u);
  for (std::uint32_t i : TeleportCylinders(frame)) {
    const GeometryVertex& v = frame.vertices[i];
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(k_red, 200));
  }
  std::vector<glm::vec3> cross = Along(ToVec3(want["cylinders"][0], 0), ToVec3(want["cylinders"][0], 3));
  const std::vector<glm::vec3> second = Along(ToVec3(want["cylinders"][1], 0), ToVec3(want["cylinders"][1], 3));
  cross.insert(cross.end(), second.begin(), second.end());
  std::vector<glm::vec3> outline;
  for (Json::ArrayIndex k = 0; k < 4; ++k) {
    const std::vector<glm::vec3> edge = Along(ToVec3(want["outline"][k]), ToVec3(want["outline"][k + 1]));
    outline.insert(outline.end(), edge.begin(), edge.end());
  }
  const auto crossPixels = Project(k_head, k_hand, cross);
  const auto outlinePixels = Project(k_head, k_hand, outline);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    for (const glm::dvec2& p : crossPixels[eye]) {
      const Found f = Brightest(frame.eyes[eye], p.x, p.y, 2);
      EXPECT_TRUE(f.lit && LooksRed(f.colour)) << "cross at " << p.x << ", " << p.y << ": " << Text(f);
    }
    for (const glm::dvec2& p : outlinePixels[eye]) {
      const Found f = Brightest(frame.eyes[eye], p.x, p.y, 2);
      EXPECT_TRUE(f.lit && LooksAccent(f.colour)) << "outline at " << p.x << ", " << p.y << ": " << Text(f);
    }
  }
}

TEST_F(TeleportPictureTest, ARayPointedWithinTwentyDegreesOfUpIsDrawnDarkGreen) {
  Start(Description(k_headUp, AimingFrames(k_handUp, 40, 10)));
  ASSERT_FALSE(HasFatalFailure());
  Room().SetWalkingArea(k_areaMin, k_areaMax);
  StartAiming();
  ASSERT_FALSE(HasFatalFailure());
  harness->RunFrame();
  const Json::Value want = ModelFrame(k_handUp);
  const TestSupport::ToolFrame& frame = harness->RunFrame();
  EXPECT_EQ(Teleport()->target, glm::vec3(-1000.0f));
  EXPECT_FALSE(Teleport()->targetValid);
  // The angle from straight up, by the model's direction.
  const glm::vec3 direction = glm::normalize(ToVec3(want["direction"]));
  ASSERT_LT(glm::degrees(std::acos(direction.z)), 20.0f);
  ASSERT_GE(want["lines"].size(), 50u);
  // In the renderer: every dash in (0, 50, 0).
  ASSERT_GE(frame.lines.size(), 100u);
  for (std::size_t k = 0; k < 100; ++k) {
    const GeometryVertex& v = frame.vertices[frame.lines[k]];
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(0, 50, 0, 255)) << k;
  }
  // In the eyes: the dashes in the picture, away from the controller's
  // model, are green and dark.
  const glm::vec3 origin = ToVec3(want["origin"]);
  std::vector<glm::vec3> middles;
  for (const Json::Value& line : want["lines"]) {
    const glm::vec3 middle = (ToVec3(line, 0) + ToVec3(line, 3)) * 0.5f;
    if (glm::length(middle - origin) > 0.15f) middles.push_back(middle);
  }
  const auto eyes = Project(k_headUp, k_handUp, middles);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    SCOPED_TRACE("eye " + std::to_string(eye));
    int seen = 0;
    for (const glm::dvec2& p : eyes[eye]) {
      if (!(p.x > 2 && p.y > 2 && p.x < k_size - 3 && p.y < k_size - 3)) continue;
      ++seen;
      const Found f = Brightest(frame.eyes[eye], p.x, p.y, 2);
      EXPECT_TRUE(f.lit && LooksDarkGreen(f.colour) && f.colour.y < 160)
          << "dash at " << p.x << ", " << p.y << ": " << Text(f);
    }
    EXPECT_GE(seen, 4);
  }
}
// A table with six chairs, the walking area around the whole room; the
// gesture aims 20 frames and then lets go.
class TeleportChairTest : public TeleportPictureTest {
 protected:
  static constexpr int k_held = 20;

  void StartAtTheTable() {
    Start(Description(k_head, AimingFrames(k_hand, k_held, 20)));
    ASSERT_FALSE(HasFatalFailure());
    Room().SetWalkingArea({-6.0f, -6.0f, -1.0f}, {6.0f, 6.0f, 1.0f});
    Room().SetTableSeating(1);
    Room().SetChairCount(6);
    Room().Update(0.0f);
    ASSERT_EQ(Room().GetChairTransforms().size(), 6u);
    // The chair at the table's middle on the far side, by its place.
    for (const glm::mat4& chair : Room().GetChairTransforms())
      if (glm::length(glm::vec3(chair[3]) - glm::vec3(0.0f, 1.0f, 0.0f)) < 1e-4f) seat = chair;
    ASSERT_EQ(glm::vec3(seat[3]), glm::vec3(0.0f, 1.0f, 0.0f));
    TeleportArc::SetDashPhase(0.02f);
    for (int i = 0; i < 3; ++i) Run();
    ASSERT_NE(Teleport(), nullptr);
    ASSERT_TRUE(Teleport()->IsAiming());
    // Where the hand points with the world where the room is.
    hit = ToVec3(ModelFrame(k_hand)["hit"]);
  }

  // Runs a frame with the dash phase held, so that a frame's hit point
  // repeats exactly as long as the hand and the world stay.
  const TestSupport::ToolFrame& Run() {
    TeleportArc::SetDashPhase(0.02f);
    ++frames;
    return harness->RunFrame();
  }

  // Moves the world so that the hand's hit point lands `away` beside the
  // seat, in x.
  void Shift(float away) {
    const glm::vec3 to = glm::vec3(seat[3]) + glm::vec3(away, 0.0f, 0.0f);
    World().SetTranslation({to.x - hit.x, to.y - hit.y, 0.0f});
  }

  glm::mat4 seat{1.0f};
  glm::vec3 hit{0.0f};
  int frames = 0;
};

TEST_F(TeleportChairTest, AChairTakesATargetLessThanFourTenthsAwayInItsColour) {
  StartAtTheTable();
  ASSERT_FALSE(HasFatalFailure());
  // 0.39 away: the chair takes the target.
  Shift(0.39f);
  Run();
  const Json::Value want = ModelFrame(k_hand);
  const TestSupport::ToolFrame& frame = Run();
  EXPECT_EQ(Teleport()->target, glm::vec3(seat[3]));
  EXPECT_TRUE(Teleport()->chairChosen);
  EXPECT_EQ(Teleport()->chairTransform, seat);
  EXPECT_TRUE(Teleport()->targetValid);
  EXPECT_NEAR(glm::distance(Teleport()->ray.hitPoint, glm::vec3(seat[3])), 0.39f, 1e-4f);
  ASSERT_GE(want["chair"].asInt(), 0);
  EXPECT_EQ(ToColour(want["colour"]), k_green);
  ASSERT_EQ(TeleportCylinders(frame).size(), 4u);
  for (std::uint32_t i : TeleportCylinders(frame)) {
    const GeometryVertex& v = frame.vertices[i];
    EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(k_green, 200));
  }
  // In the eyes, the green cross stands on the chair.
  const std::vector<glm::vec3> cross = Along(ToVec3(want["cylinders"][0], 0), ToVec3(want["cylinders"][0], 3));
  const auto eyes = Project(k_head, k_hand, cross);
  for (std::size_t eye = 0; eye < 2; ++eye) {
    for (const glm::dvec2& p : eyes[eye]) {
      const Found f = Brightest(frame.eyes[eye], p.x, p.y, 2);
      EXPECT_TRUE(f.lit && LooksChairGreen(f.colour)) << "eye " << eye << " at " << p.x << ", " << p.y << ": "
                                                      << Text(f);
    }
  }

  // Colour blind: the chair's colour is the accent.
  settings.SetBool("useColorBlindMode", true);
  Run();
  const TestSupport::ToolFrame& blind = Run();
  ASSERT_EQ(TeleportCylinders(blind).size(), 4u);
  const GeometryVertex& v = blind.vertices[TeleportCylinders(blind)[0]];
  EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(k_accent, 200));
  settings.SetBool("useColorBlindMode", false);

  // 0.4 away, as the component measures it, does not.
  Shift(0.4f);
  float distance = 0.0f;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Run();
    distance = glm::distance(glm::vec3(seat[3]), Teleport()->ray.hitPoint);
    if (distance == 0.4f) break;
    glm::vec3 t = World().GetTranslation();
    t.x += 0.4f - distance;
    if (attempt >= 4) t.x = std::nextafter(t.x, distance < 0.4f ? 1e9f : -1e9f);
    World().SetTranslation(t);
  }
  if (distance < 0.4f) {
    // Rounding left it just short: the smallest step beyond.
    glm::vec3 t = World().GetTranslation();
    t.x = std::nextafter(t.x, 1e9f);
    World().SetTranslation(t);
    Run();
    distance = glm::distance(glm::vec3(seat[3]), Teleport()->ray.hitPoint);
  }
  ASSERT_GE(distance, 0.4f);
  ASSERT_LT(distance, 0.4001f);
  EXPECT_EQ(Teleport()->target, Teleport()->ray.hitPoint);
  EXPECT_FALSE(Teleport()->chairChosen);
  const TestSupport::ToolFrame& away = Run();
  ASSERT_EQ(TeleportCylinders(away).size(), 4u);
  const GeometryVertex& a = away.vertices[TeleportCylinders(away)[0]];
  EXPECT_EQ(glm::ivec4(a.colour[0], a.colour[1], a.colour[2], a.colour[3]), glm::ivec4(k_accent, 200));
}

TEST_F(TeleportChairTest, AReleaseOnAChairSeatsTheHeadSelectsTheChairAndInMirrorModeMovesTheProjectBeforeIt) {
  for (const bool mirror : {false, true}) {
    SCOPED_TRACE(mirror ? "mirror mode" : "no mirror mode");
    frames = 0;
    StartAtTheTable();
    ASSERT_FALSE(HasFatalFailure());
    auto* project = new TestSupport::TestProject(&harness->GetCore(), false, true);
    harness->GetCore().SetProject(project);
    const glm::vec3 offsetBefore = project->GetTransformation()->GetRoomOffset();
    // The head where the head set is, as the application's frame puts it.
    World().SetHeadPosition(harness->GetDevice()->GetHeadPosition());
    Shift(0.3f);
    // Aim until the frame of the touchpad's release.
    while (frames < 3 + k_held) Run();
    ASSERT_TRUE(Teleport()->chairChosen);
    ASSERT_EQ(Teleport()->target, glm::vec3(seat[3]));
    Run();  // the release
    ASSERT_TRUE(Teleport()->releasePending) << "the touchpad's release did not end aiming";
    // Mirror mode comes on while the release waits: it is carried out all
    // the same, and moves the project.
    harness->GetCore().GetWorldState()->SetIsMirrorModeEnabled(mirror);

    Json::Value item;
    item["name"] = "chair";
    item["world"]["angle"] = static_cast<double>(World().GetRotation());
    item["world"]["translation"] = Vector(World().GetTranslation());
    item["head"] = Vector(harness->GetDevice()->GetHeadPosition());
    item["target"] = Vector(glm::vec3(seat[3]));
    item["state"] = harness->GetCore().GetVRSelector()->GetCurrentState();
    item["chair"] = 1;
    Json::Value request;
    request["cases"].append(item);
    const glm::vec3 expected = ToVec3(RunTeleportOracle("release", request)["cases"][0]["translation"]);

    std::vector<int> micros;
    int movedAfter = -1;
    for (int i = 1; i <= 10; ++i) {
      const glm::vec3 before = World().GetTranslation();
      const bool animating = World().IsAnimating();
      for (const auto& pulse : Run().pulses) micros.push_back(pulse.micros);
      if (!animating && World().IsAnimating() && movedAfter < 0) movedAfter = i;
      EXPECT_EQ(World().GetTranslation(), before) << "the world moves only by its animation";
    }
    // 16 ms frames: the release frame's own update counts the first 16 ms,
    // so the sixth frame after it is the first past 100 ms (112 ms).
    EXPECT_EQ(movedAfter, 6);
    EXPECT_NE(std::find(micros.begin(), micros.end(), 1000), micros.end()) << "the chair's pulse of 1.0";
    World().Update(1.0);
    EXPECT_LE(glm::length(World().GetTranslation() - expected), 1e-4f);
    // Seated: the head 1.2 above the chair.
    const glm::vec3 head = World().GetHeadPositionWorld();
    EXPECT_NEAR(head.x, seat[3].x, 1e-4f);
    EXPECT_NEAR(head.y, seat[3].y, 1e-4f);
    EXPECT_NEAR(head.z, seat[3].z + 1.2f, 1e-4f);

    // The room's selected chair is this one.
    UserCoordinateFrameTransformation moved;
    UserCoordinateFrameTransformation reference;
    RoomManager other;
    other.SetSelectedChairTransform(seat);
    other.MoveTransformToFrontOfChair(&reference);
    Room().MoveTransformToFrontOfChair(&moved);
    EXPECT_EQ(moved.GetRoomOffset(), reference.GetRoomOffset());
    EXPECT_EQ(moved.GetRoomRotation(), reference.GetRoomRotation());
    // The project: moved before the chair in mirror mode only.
    if (mirror) {
      EXPECT_EQ(project->GetTransformation()->GetRoomOffset(), reference.GetRoomOffset());
      EXPECT_EQ(project->GetTransformation()->GetRoomRotation(), reference.GetRoomRotation());
    } else {
      EXPECT_EQ(project->GetTransformation()->GetRoomOffset(), offsetBefore);
    }
    harness->GetCore().GetWorldState()->SetIsMirrorModeEnabled(false);
    harness.reset();
  }
}

}  // namespace
