// The touchpad dial: finger paths run through TouchpadWheel::Update and
// through scripts/wheel_oracle.py (numpy, float32), compared update by
// update (value, velocity, notch, flip, active wheel, every pulse and every
// callback); then the dial's own promises checked against numbers worked
// out by hand: the turn of one circle, braking inside the turning radius,
// wrapping and clamping, settling into a notch, one click per notch, the
// flip, a dial without a controller, and bad frame times, axes and notch
// counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <json/json.h>

#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/touchpadwheel.h"

namespace {

constexpr float k_twoPi = 6.2831855f;
constexpr float k_pi = 3.14159265f;
constexpr float k_frame = 1.0f / 90.0f;
constexpr double k_tolerance = 1e-5;

// One frame of an owner: the requested wheel when `requested` >= 0, the
// touchpad's axis 0, the touch (begun or ended against the last frame) and
// the frame time.
struct Step {
  bool touch = false;
  glm::vec2 axis{0.0f};
  float dt = k_frame;
  int requested = -1;
};

struct Case {
  explicit Case(std::string label) : name(std::move(label)) {}
  std::string name;
  int wheels = 1;
  std::array<int, 2> notches{8, 8};
  std::array<bool, 2> inertia{false, false};
  bool wrap = false;
  bool controller = true;
  std::array<float, 2> startValue{0.0f, 0.0f};
  std::array<float, 2> startVelocity{0.0f, 0.0f};
  std::vector<Step> steps;
};

// What one update left: per wheel, and the clicks and callbacks in order
// ("pulse <strength> <axis>", "callback <notch 0> [<notch 1>]").
struct Frame {
  std::vector<float> value;
  std::vector<float> velocity;
  std::vector<int> notch;
  float flip = 0.0f;
  int active = 0;
  bool turning = false;
  float delta = 0.0f;
  std::vector<std::string> events;
};

struct Outcome {
  std::vector<Frame> frames;
  std::vector<std::string> log;
};

std::string NotchText(const std::vector<int>& notch) {
  std::ostringstream text;
  text << "callback";
  for (const int n : notch) text << " " << n;
  return text.str();
}

std::string PulseText(float strength, int axis) {
  std::ostringstream text;
  text << "pulse " << strength << " " << axis;
  return text.str();
}

// Runs a case through the dial as an owner would: Touch when the touch
// begins, Untouch when it ends, one Update per step.
Outcome RunDial(const Case& c) {
  TestSupport::LogCapture capture;
  TouchpadWheel wheel(c.wheels);
  for (int i = 0; i < 2; ++i) {
    wheel.notches[i] = c.notches[i];
    wheel.inertia[i] = c.inertia[i];
    wheel.value[i] = c.startValue[i];
    wheel.velocity[i] = c.startVelocity[i];
  }
  wheel.wrap = c.wrap;
  const auto controller = TestSupport::MakeTestController("right");
  const std::shared_ptr<VF::VR::IController> given = c.controller ? controller : nullptr;

  Outcome outcome;
  std::vector<std::string> events;
  std::size_t seenPulses = 0;
  auto takePulses = [&]() {
    for (; seenPulses < controller->pulses.size(); ++seenPulses)
      events.push_back(PulseText(controller->pulses[seenPulses].strength, controller->pulses[seenPulses].axis));
  };
  wheel.onNotch = [&]() {
    takePulses();
    events.push_back(NotchText(std::vector<int>(wheel.notch.begin(), wheel.notch.begin() + c.wheels)));
  };

  for (const Step& step : c.steps) {
    if (step.requested >= 0) wheel.requested = step.requested;
    controller->axes[0] = step.axis;
    if (step.touch && !wheel.touching) wheel.Touch(step.axis);
    if (!step.touch && wheel.touching) wheel.Untouch();
    events.clear();
    TouchpadWheel::Update(wheel, given, step.dt);
    takePulses();
    Frame frame;
    for (int i = 0; i < c.wheels; ++i) {
      frame.value.push_back(wheel.value[i]);
      frame.velocity.push_back(wheel.velocity[i]);
      frame.notch.push_back(wheel.notch[i]);
    }
    frame.flip = wheel.flip;
    frame.active = wheel.active;
    frame.turning = wheel.turning;
    frame.delta = wheel.delta;
    frame.events = events;
    outcome.frames.push_back(frame);
  }
  std::istringstream lines(capture.Text());
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) outcome.log.push_back(line);
  return outcome;
}

// JSON for the oracle: non-finite frame times and axes as the words it
// reads ("nan", "inf", "-inf").
Json::Value Number(float x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return static_cast<double>(x);
}

Json::Value CaseJson(const Case& c) {
  Json::Value one(Json::objectValue);
  one["name"] = c.name;
  one["wheels"] = c.wheels;
  one["wrap"] = c.wrap;
  one["controller"] = c.controller;
  for (int i = 0; i < 2; ++i) {
    one["notches"].append(c.notches[i]);
    one["inertia"].append(c.inertia[i]);
    one["start"]["value"].append(static_cast<double>(c.startValue[i]));
    one["start"]["velocity"].append(static_cast<double>(c.startVelocity[i]));
  }
  one["steps"] = Json::Value(Json::arrayValue);
  for (const Step& step : c.steps) {
    Json::Value s(Json::objectValue);
    s["touch"] = step.touch;
    s["axis"].append(Number(step.axis.x));
    s["axis"].append(Number(step.axis.y));
    s["dt"] = Number(step.dt);
    if (step.requested >= 0) s["requested"] = step.requested;
    one["steps"].append(s);
  }
  return one;
}

Json::Value RunOracle(const std::vector<Case>& cases) {
  Json::Value list(Json::arrayValue);
  for (const Case& c : cases) list.append(CaseJson(c));
  return TestSupport::RunCaseOracle("wheel_oracle.py", list);
}

std::vector<std::string> OracleEvents(const Json::Value& events) {
  std::vector<std::string> texts;
  for (const Json::Value& event : events) {
    if (event.isString()) {
      texts.push_back(PulseText(0.5f, 0));
    } else {
      std::vector<int> notch;
      for (const Json::Value& n : event["callback"]) notch.push_back(n.asInt());
      texts.push_back(NotchText(notch));
    }
  }
  return texts;
}

bool Near(double got, double expected) {
  return std::abs(got - expected) <= k_tolerance * std::max(1.0, std::abs(expected));
}

// The first update where the dial and the oracle part, described; empty
// when they agree throughout.
std::string FirstDifference(const Outcome& got, const Json::Value& expected) {
  const Json::Value& updates = expected["updates"];
  if (updates.size() != got.frames.size()) return "the oracle ran " + std::to_string(updates.size()) + " updates";
  for (Json::ArrayIndex u = 0; u < updates.size(); ++u) {
    const Frame& frame = got.frames[u];
    const Json::Value& want = updates[u];
    std::ostringstream why;
    for (std::size_t i = 0; i < frame.value.size(); ++i) {
      const auto w = static_cast<Json::ArrayIndex>(i);
      if (!Near(frame.value[i], want["value"][w].asDouble()))
        why << " value[" << i << "] " << frame.value[i] << " vs " << want["value"][w].asDouble() << ";";
      if (!Near(frame.velocity[i], want["velocity"][w].asDouble()))
        why << " velocity[" << i << "] " << frame.velocity[i] << " vs " << want["velocity"][w].asDouble() << ";";
      if (frame.notch[i] != want["notch"][w].asInt())
        why << " notch[" << i << "] " << frame.notch[i] << " vs " << want["notch"][w].asInt() << ";";
    }
    if (!Near(frame.flip, want["flip"].asDouble())) why << " flip " << frame.flip << " vs " << want["flip"] << ";";
    if (frame.active != want["active"].asInt()) why << " active " << frame.active << " vs " << want["active"] << ";";
    if (frame.turning != want["turning"].asBool()) why << " turning " << frame.turning << ";";
    if (!Near(frame.delta, want["delta"].asDouble())) why << " delta " << frame.delta << " vs " << want["delta"] << ";";
    const std::vector<std::string> events = OracleEvents(want["events"]);
    if (frame.events != events) {
      why << " events [";
      for (const std::string& e : frame.events) why << e << ", ";
      why << "] vs [";
      for (const std::string& e : events) why << e << ", ";
      why << "];";
    }
    if (!why.str().empty()) return "update " + std::to_string(u) + ":" + why.str();
  }
  return "";
}

// ---------------------------------------------------------------------------
// Finger paths

// `updates` positions on a circle of `radius`, starting at `startAngle` and
// moving `stepAngle` per update (positive counter-clockwise).
void Circle(std::vector<Step>& steps, float radius, float startAngle, float stepAngle, int updates,
            float dt = k_frame) {
  for (int i = 0; i < updates; ++i) {
    const float a = startAngle + stepAngle * static_cast<float>(i);
    steps.push_back({true, radius * glm::vec2(std::cos(a), std::sin(a)), dt});
  }
}

void Lifted(std::vector<Step>& steps, int updates, float dt = k_frame) {
  for (int i = 0; i < updates; ++i) steps.push_back({false, glm::vec2(0.0f), dt});
}

void Request(std::vector<Step>& steps, std::size_t at, int wheel) { steps.at(at).requested = wheel; }

std::vector<Case> OracleCases() {
  std::vector<Case> cases;
  const float turn64 = k_twoPi / 64.0f;
  {
    Case c{"counter-clockwise at 0.5, wrap, inertia, lifted"};
    c.wrap = true;
    c.inertia = {true, false};
    Circle(c.steps, 0.5f, 0.0f, turn64, 97);
    Lifted(c.steps, 240);
    cases.push_back(c);
  }
  {
    Case c{"clockwise at 0.8 against the clamp at 0, then back"};
    c.notches = {12, 12};
    Circle(c.steps, 0.8f, 1.0f, -turn64, 40);
    Lifted(c.steps, 3);
    Circle(c.steps, 0.8f, 2.0f, 2.0f * turn64, 50);
    Lifted(c.steps, 120);
    cases.push_back(c);
  }
  {
    Case c{"fast clockwise at 0.95, wrap, five notches, lifted with inertia"};
    c.notches = {5, 5};
    c.wrap = true;
    c.inertia = {true, true};
    Circle(c.steps, 0.95f, -0.3f, -k_twoPi / 16.0f, 33, 1.0f / 144.0f);
    Lifted(c.steps, 400, 1.0f / 144.0f);
    cases.push_back(c);
  }
  {
    Case c{"steps of 100 degrees fold back through asin"};
    c.notches = {16, 16};
    c.wrap = true;
    Circle(c.steps, 0.6f, 0.2f, 1.745329f, 12);
    Lifted(c.steps, 60);
    cases.push_back(c);
  }
  {
    Case c{"a spiral into the braking ring and the dead centre and out"};
    c.wrap = true;
    c.inertia = {true, false};
    for (int i = 0; i < 160; ++i) {
      const float t = static_cast<float>(i) / 159.0f;
      const float radius = 0.005f + 0.6f * std::abs(1.0f - 2.0f * t);
      const float a = 0.1f * static_cast<float>(i);
      c.steps.push_back({true, radius * glm::vec2(std::cos(a), std::sin(a)), k_frame});
    }
    Lifted(c.steps, 200);
    cases.push_back(c);
  }
  {
    Case c{"inside the turning radius, inertia on, a spinning dial"};
    c.notches = {10, 10};
    c.wrap = true;
    c.inertia = {true, false};
    c.startVelocity = {6.0f, 0.0f};
    Lifted(c.steps, 20);
    Circle(c.steps, 0.25f, 0.0f, 0.2f, 30);
    Lifted(c.steps, 60);
    cases.push_back(c);
  }
  {
    Case c{"two wheels: the finger changes wheel in the middle of the flip"};
    c.wheels = 2;
    c.notches = {8, 16};
    c.inertia = {true, false};
    c.wrap = true;
    Circle(c.steps, 0.7f, 0.0f, turn64, 60);
    Request(c.steps, 10, 1);
    Lifted(c.steps, 40);
    Circle(c.steps, 0.7f, 3.0f, -turn64, 30);
    Request(c.steps, 110, 0);
    Lifted(c.steps, 80);
    cases.push_back(c);
  }
  {
    Case c{"two wheels clamped at the last notch"};
    c.wheels = 2;
    c.notches = {4, 6};
    c.inertia = {false, true};
    Circle(c.steps, 0.9f, 0.0f, 2.0f * turn64, 100);
    Request(c.steps, 50, 1);
    Lifted(c.steps, 100);
    cases.push_back(c);
  }
  {
    Case c{"no controller: values, settling and the flip only"};
    c.wheels = 2;
    c.controller = false;
    c.wrap = true;
    c.inertia = {true, true};
    c.startValue = {2.2f * k_twoPi / 8.0f, -0.4f};
    c.startVelocity = {9.0f, -3.0f};
    Circle(c.steps, 0.6f, 0.0f, turn64, 30);
    Request(c.steps, 5, 1);
    Lifted(c.steps, 200);
    cases.push_back(c);
  }
  {
    Case c{"taps at different places do not jump"};
    c.wrap = true;
    c.inertia = {true, false};
    for (int tap = 0; tap < 8; ++tap) {
      Circle(c.steps, 0.55f, 0.9f * static_cast<float>(tap), turn64 * (tap % 2 == 0 ? 3.0f : -2.0f), 12);
      Lifted(c.steps, 10);
    }
    cases.push_back(c);
  }
  {
    Case c{"uneven frame times, some untimed"};
    c.wrap = true;
    c.inertia = {true, false};
    const float dts[] = {k_frame, 0.0f, 1.0f / 144.0f, 1.0f / 30.0f, 0.1f, -0.01f,
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 80; ++i) {
      const float a = 0.07f * static_cast<float>(i);
      c.steps.push_back({true, 0.6f * glm::vec2(std::cos(a), std::sin(a)), dts[i % 8]});
    }
    for (int i = 0; i < 80; ++i) c.steps.push_back({false, glm::vec2(0.0f), dts[(i * 3) % 8]});
    cases.push_back(c);
  }
  {
    Case c{"NaN and infinite axes in the middle of a turn"};
    c.wrap = true;
    c.inertia = {true, false};
    Circle(c.steps, 0.5f, 0.0f, turn64, 20);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const glm::vec2 bad[] = {{nan, nan}, {0.5f, nan}, {inf, 0.5f}, {-inf, inf}, {nan, -inf}, {0.2f, inf}};
    for (std::size_t i = 0; i < std::size(bad); ++i) c.steps[8 + i].axis = bad[i];
    Lifted(c.steps, 20);
    cases.push_back(c);
  }
  {
    Case c{"no notches and negative notches"};
    c.wheels = 2;
    c.notches = {0, -3};
    c.wrap = true;
    c.inertia = {true, true};
    Circle(c.steps, 0.5f, 0.0f, turn64, 70);
    Request(c.steps, 20, 1);
    Lifted(c.steps, 30);
    cases.push_back(c);
  }
  // A finger wandering at random with random lifts, frame times and
  // requests, on one and on two wheels.
  std::mt19937 random(120u);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> frame(0.004f, 0.05f);
  for (const int wheels : {1, 2}) {
    for (const bool wrap : {false, true}) {
      Case c{"a wandering finger, " + std::to_string(wheels) + " wheel(s), " + (wrap ? "wrap" : "clamp")};
      c.wheels = wheels;
      c.notches = {7, 13};
      c.inertia = {true, wrap};
      c.wrap = wrap;
      float angle = 0.0f;
      float radius = 0.6f;
      bool touch = false;
      for (int i = 0; i < 600; ++i) {
        if (i % 25 == 0) touch = unit(random) > -0.4f;
        angle += 0.3f * unit(random);
        radius = std::clamp(radius + 0.08f * unit(random), 0.0f, 1.0f);
        c.steps.push_back({touch, radius * glm::vec2(std::cos(angle), std::sin(angle)), frame(random)});
        if (i % 90 == 45) c.steps.back().requested = (i / 90) % 2 == 0 ? 1 : 0;
      }
      cases.push_back(c);
    }
  }
  return cases;
}

TEST(TouchpadWheel, FingerPathsMatchTheNumpyModelUpdateByUpdate) {
  const std::vector<Case> cases = OracleCases();
  const Json::Value expected = RunOracle(cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome got = RunDial(cases[i]);
    EXPECT_EQ(FirstDifference(got, expected[static_cast<Json::ArrayIndex>(i)]), "");
    // Told once per dial when a notch count is below 1, else never.
    std::size_t warnings = 0;
    for (const std::string& line : got.log) warnings += line.find("notch") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, expected[static_cast<Json::ArrayIndex>(i)]["warnings"].asUInt());
  }
}

// Every click comes with its callback, one for each wheel whose notch
// changed, and nothing else clicks: checked over the oracle's own paths.
TEST(TouchpadWheel, EachChangeOfNotchClicksOnceAndCallsBackOnce) {
  for (const Case& c : OracleCases()) {
    SCOPED_TRACE(c.name);
    const Outcome got = RunDial(c);
    std::vector<int> before(static_cast<std::size_t>(c.wheels), 0);
    for (std::size_t u = 0; u < got.frames.size(); ++u) {
      const Frame& frame = got.frames[u];
      std::vector<std::string> expected;
      std::vector<int> notch = before;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (frame.notch[i] == before[i]) continue;
        notch[i] = frame.notch[i];
        expected.push_back(PulseText(0.5f, 0));
        expected.push_back(NotchText(notch));
      }
      ASSERT_EQ(frame.events, expected) << "update " << u;
      before = frame.notch;
    }
  }
}

// ---------------------------------------------------------------------------
// The dial's promises, worked out by hand

struct Dial {
  explicit Dial(int wheels = 1, int notches = 8) : wheel(wheels) {
    wheel.notches = {notches, notches};
    wheel.onNotch = [this]() { ++callbacks; };
  }
  void Update(float dt = k_frame, bool withController = true) {
    TouchpadWheel::Update(wheel, withController ? controller : nullptr, dt);
  }
  void Finger(const glm::vec2& p, float dt = k_frame) {
    controller->axes[0] = p;
    if (!wheel.touching) wheel.Touch(p);
    Update(dt);
  }
  // s, the value in notches.
  float Notches(int i = 0) const { return wheel.value[i] / (k_twoPi / static_cast<float>(wheel.notches[i])); }

  TouchpadWheel wheel;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  int callbacks = 0;
};

glm::vec2 At(float radius, float angle) { return radius * glm::vec2(std::cos(angle), std::sin(angle)); }

TEST(TouchpadWheel, OneCircleAtHalfRadiusTurnsFourTenthsOfATurn) {
  for (const bool counterClockwise : {true, false}) {
    SCOPED_TRACE(counterClockwise ? "counter-clockwise" : "clockwise");
    Dial dial;
    dial.wheel.wrap = true;
    const float sign = counterClockwise ? 1.0f : -1.0f;
    for (int i = 0; i <= 64; ++i) dial.Finger(At(0.5f, sign * k_twoPi * static_cast<float>(i) / 64.0f));
    // 0.4 × 2π ≈ 2.513: a little over three notches of eight.
    const float turned = 0.4f * k_twoPi;
    EXPECT_NEAR(dial.wheel.value[0], counterClockwise ? turned : k_twoPi - turned, 1e-4);
    EXPECT_EQ(dial.wheel.notch[0], counterClockwise ? 3 : 4);
    // Clockwise wraps from notch 0 to 7 and walks down to 4.
    EXPECT_EQ(dial.controller->pulses.size(), counterClockwise ? 3u : 4u);
    EXPECT_EQ(dial.callbacks, counterClockwise ? 3 : 4);
  }
}

TEST(TouchpadWheel, ATouchInsideTheTurningRadiusBrakesAndNeverTurns) {
  Dial dial;
  dial.wheel.value[0] = 1.0f;
  dial.wheel.velocity[0] = 3.0f;
  float velocity = 3.0f;
  for (int i = 0; i < 30; ++i) {
    dial.Finger(At(0.29f, 0.3f * static_cast<float>(i)));
    velocity *= 0.9f;
    ASSERT_FALSE(dial.wheel.turning) << "update " << i;
    ASSERT_NEAR(dial.wheel.value[0], 1.0f, 1e-6) << "update " << i;
    ASSERT_NEAR(dial.wheel.velocity[0], velocity, 1e-5) << "update " << i;
  }
  // The direction was kept current inside the ring: stepping out at the
  // same angle turns nothing.
  dial.Finger(At(0.6f, 0.3f * 29.0f));
  EXPECT_TRUE(dial.wheel.turning);
  EXPECT_NEAR(dial.wheel.delta, 0.0f, 1e-6);
  // Inside the dead centre the direction is not taken and nothing brakes.
  Dial centre;
  centre.wheel.velocity[0] = 3.0f;
  centre.wheel.Touch(At(0.5f, 0.0f));
  centre.controller->axes[0] = At(0.009f, 1.0f);
  centre.Update();
  EXPECT_EQ(centre.wheel.velocity[0], 3.0f);
  EXPECT_EQ(centre.wheel.lastDirection, glm::vec2(1.0f, 0.0f));
  EXPECT_TRUE(centre.controller->pulses.empty());
}

TEST(TouchpadWheel, BelowZeroWrapsToTheLastNotchOrClampsToTheFirst) {
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap ? "wrap" : "clamp");
    Dial dial;
    dial.wheel.wrap = wrap;
    dial.wheel.value[0] = -0.1f;
    const float dt = 0.01f;
    dial.Update(dt);
    // 2π − 0.1 is 0.873 into notch 7 and settles down; 0 is at the start
    // of notch 0 and settles up.
    EXPECT_NEAR(dial.wheel.value[0], wrap ? k_twoPi - 0.1f - 2.0f * dt : 2.0f * dt, 1e-5);
    EXPECT_EQ(dial.wheel.notch[0], wrap ? 7 : 0);
    EXPECT_EQ(dial.controller->pulses.size(), wrap ? 1u : 0u);
    // Untimed, the normalised value stays as it is.
    Dial still;
    still.wheel.wrap = wrap;
    still.wheel.value[0] = -0.1f;
    still.Update(0.0f);
    EXPECT_NEAR(still.wheel.value[0], wrap ? k_twoPi - 0.1f : 0.0f, 1e-5);
  }
}

TEST(TouchpadWheel, ALiftedWheelSettlesIntoTheMiddleOfItsNotchAtTwoRadiansPerSecond) {
  struct Settling {
    float start;
    bool up;
  };
  for (const Settling& c : {Settling{2.2f, true}, Settling{2.8f, false}}) {
    SCOPED_TRACE(c.start);
    Dial dial;
    const float step = k_twoPi / 8.0f;
    dial.wheel.value[0] = c.start * step;
    dial.wheel.notch[0] = 2;
    const float dt = 1.0f / 240.0f;
    int moving = 0;
    for (int i = 0; i < 200; ++i) {
      const float before = dial.wheel.value[0];
      const float s = dial.Notches();
      dial.Update(dt);
      const float moved = dial.wheel.value[0] - before;
      if (c.up ? s < 2.49f : s > 2.51f) {
        ASSERT_NEAR(moved, c.up ? 2.0f * dt : -2.0f * dt, 1e-5) << "update " << i << " at s " << s;
        ++moving;
      } else {
        ASSERT_NEAR(moved, 0.0f, 1e-5) << "update " << i << " at s " << s;
      }
    }
    // 0.29 notches (0.228 rad) at 2 rad/s and 1/240 s: 28 to 29 updates.
    EXPECT_GE(moving, 27);
    EXPECT_LE(moving, 30);
    EXPECT_GT(dial.Notches(), 2.49f - 1e-4f);
    EXPECT_LT(dial.Notches(), 2.51f + 1e-4f);
    EXPECT_EQ(dial.wheel.notch[0], 2);
    EXPECT_TRUE(dial.controller->pulses.empty());
    EXPECT_EQ(dial.callbacks, 0);
  }
}

TEST(TouchpadWheel, InertiaAndSettlingClickAsTheFingerDoes) {
  // A flicked dial coasting through the notches: one click per notch it
  // passes, then it comes to rest.
  Dial coasting(1, 8);
  coasting.wheel.wrap = true;
  coasting.wheel.inertia[0] = true;
  coasting.wheel.velocity[0] = 12.0f;
  int changes = 0;
  for (int i = 0; i < 900; ++i) {
    const int before = coasting.wheel.notch[0];
    const std::size_t pulses = coasting.controller->pulses.size();
    const int callbacks = coasting.callbacks;
    coasting.Update();
    const bool changed = coasting.wheel.notch[0] != before;
    changes += changed ? 1 : 0;
    ASSERT_EQ(coasting.controller->pulses.size() - pulses, changed ? 1u : 0u) << "update " << i;
    ASSERT_EQ(coasting.callbacks - callbacks, changed ? 1 : 0) << "update " << i;
  }
  // 12 rad/s decaying by 0.99 per update at 1/90 s would travel 13.2 rad,
  // 17 notches of 2π/8; settling holds it back in the second half of each
  // notch and stops it once the speed falls to about 2 rad/s.
  EXPECT_GE(changes, 8);
  EXPECT_LE(changes, 17);
  EXPECT_EQ(coasting.controller->pulses.size(), static_cast<std::size_t>(changes));
  for (const TestSupport::TestController::Pulse& pulse : coasting.controller->pulses) {
    EXPECT_EQ(pulse.strength, 0.5f);
    EXPECT_EQ(pulse.axis, 0);
  }
  // Settling that crosses into the next notch: 64 notches of 0.098 rad and
  // a frame of 0.05 s settle by 0.1 rad, from s = 5.3 past the start of
  // notch 6; the next update's notch is 6, with its click.
  Dial fine(1, 64);
  fine.wheel.value[0] = 5.3f * k_twoPi / 64.0f;
  fine.wheel.notch[0] = 5;
  fine.Update(0.05f);
  EXPECT_EQ(fine.wheel.notch[0], 5);
  EXPECT_TRUE(fine.controller->pulses.empty());
  fine.Update(0.05f);
  EXPECT_EQ(fine.wheel.notch[0], 6);
  EXPECT_EQ(fine.controller->pulses.size(), 1u);
  EXPECT_EQ(fine.callbacks, 1);
}

TEST(TouchpadWheel, ARequestedFlipChangesTheActiveWheelHalfWay) {
  Dial dial(2);
  dial.wheel.requested = 1;
  for (int i = 1; i <= 40; ++i) {
    dial.Update();
    ASSERT_EQ(dial.wheel.active, i >= 16 ? 1 : 0) << "update " << i;
    ASSERT_NEAR(dial.wheel.flip, std::min(0.1f * static_cast<float>(i), k_pi), 1e-5) << "update " << i;
  }
  EXPECT_EQ(dial.wheel.flip, k_pi);
  // The finger now drives wheel 1 only (both settled while lifted, and
  // neither settles while touched).
  const std::array<float, 2> before = dial.wheel.value;
  for (int i = 0; i <= 16; ++i) dial.Finger(At(0.5f, 0.1f * static_cast<float>(i)));
  EXPECT_NEAR(dial.wheel.value[1] - before[1], 0.4f * 1.6f, 1e-4);
  EXPECT_NEAR(dial.wheel.value[0], before[0], 1e-6);
  // And back.
  dial.wheel.Untouch();
  dial.wheel.requested = 0;
  for (int i = 1; i <= 32; ++i) {
    dial.Update();
    ASSERT_EQ(dial.wheel.active, i >= 16 ? 0 : 1) << "update " << i;
  }
  EXPECT_EQ(dial.wheel.flip, 0.0f);
}

TEST(TouchpadWheel, WithoutAControllerNothingClicksAndTheNotchesStay) {
  Dial dial(2);
  dial.wheel.wrap = true;
  dial.wheel.inertia = {true, true};
  dial.wheel.velocity = {10.0f, -10.0f};
  dial.wheel.requested = 1;
  dial.controller->axes[0] = At(0.5f, 0.0f);
  dial.wheel.Touch(At(0.5f, 0.0f));
  for (int i = 0; i < 20; ++i) {
    dial.controller->axes[0] = At(0.5f, 0.2f * static_cast<float>(i));
    dial.Update(k_frame, /*withController=*/false);
  }
  dial.wheel.Untouch();
  for (int i = 0; i < 200; ++i) dial.Update(k_frame, /*withController=*/false);
  EXPECT_TRUE(dial.controller->pulses.empty());
  EXPECT_EQ(dial.callbacks, 0);
  EXPECT_EQ(dial.wheel.notch[0], 0);
  EXPECT_EQ(dial.wheel.notch[1], 0);
  // The touch was not read (no turn, no braking), but inertia and the flip
  // went on: wheel 0 coasted while it was active (16 updates, the flip
  // passing π/2 in the 16th after its inertia), wheel 1 for the other 204.
  EXPECT_FALSE(dial.wheel.turning);
  EXPECT_NEAR(dial.wheel.velocity[0], 10.0 * std::pow(0.99, 16), 1e-4);
  EXPECT_NEAR(dial.wheel.velocity[1], -10.0 * std::pow(0.99, 204), 1e-4);
  EXPECT_NE(dial.wheel.value[0], 0.0f);
  EXPECT_EQ(dial.wheel.flip, k_pi);
  EXPECT_EQ(dial.wheel.active, 1);
}

// ---------------------------------------------------------------------------
// Bad input

TEST(TouchpadWheel, FrameTimesThatAreNotPositiveLeaveTheVelocityAndTimeAlone) {
  const float bad[] = {0.0f, -0.016f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       // Positive, but the turn divided by it overflows.
                       std::numeric_limits<float>::denorm_min()};
  for (const float dt : bad) {
    SCOPED_TRACE(dt);
    // Turning: the finger's angle counts, the velocity stays as it was.
    Dial turning;
    turning.wheel.wrap = true;
    for (int i = 0; i < 5; ++i) turning.Finger(At(0.5f, 0.1f * static_cast<float>(i)));
    const float velocity = turning.wheel.velocity[0];
    const float value = turning.wheel.value[0];
    turning.Finger(At(0.5f, 0.5f), dt);
    EXPECT_TRUE(turning.wheel.turning);
    EXPECT_EQ(turning.wheel.velocity[0], velocity);
    EXPECT_NEAR(turning.wheel.value[0], value + 0.4f * 0.1f, 1e-5);
    // And the next good frame goes on from there.
    turning.Finger(At(0.5f, 0.6f));
    EXPECT_TRUE(std::isfinite(turning.wheel.velocity[0]));
    EXPECT_TRUE(std::isfinite(turning.wheel.value[0]));

    if (dt > 0.0f) continue;
    // Coasting and settling do not move on an untimed frame.
    Dial coasting;
    coasting.wheel.inertia[0] = true;
    coasting.wheel.value[0] = 2.2f * k_twoPi / 8.0f;
    coasting.wheel.velocity[0] = 4.0f;
    coasting.wheel.notch[0] = 2;
    for (int i = 0; i < 10; ++i) coasting.Update(dt);
    EXPECT_NEAR(coasting.wheel.value[0], 2.2f * k_twoPi / 8.0f, 1e-5);
    EXPECT_TRUE(std::isfinite(coasting.wheel.velocity[0]));
    EXPECT_TRUE(coasting.controller->pulses.empty());
  }
}

// NaN fails every radius comparison by itself; an infinite axis would
// pass the turning radius and make the direction, and then the value, NaN.
TEST(TouchpadWheel, NonFiniteAxesKeepTheWheelAsItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const glm::vec2 axis : {glm::vec2(nan, 0.5f), glm::vec2(0.5f, nan), glm::vec2(nan, nan), glm::vec2(inf, 0.5f),
                               glm::vec2(0.5f, -inf), glm::vec2(-inf, inf)}) {
    Dial dial;
    dial.wheel.wrap = true;
    for (int i = 0; i < 5; ++i) dial.Finger(At(0.5f, 0.1f * static_cast<float>(i)));
    const float value = dial.wheel.value[0];
    const float velocity = dial.wheel.velocity[0];
    const glm::vec2 last = dial.wheel.lastDirection;
    dial.Finger(axis);
    EXPECT_FALSE(dial.wheel.turning);
    EXPECT_NEAR(dial.wheel.value[0], value, 1e-6);
    EXPECT_EQ(dial.wheel.velocity[0], velocity);
    EXPECT_EQ(dial.wheel.lastDirection, last);
    // The turn goes on from the last good position.
    dial.Finger(At(0.5f, 0.5f));
    EXPECT_NEAR(dial.wheel.delta, 0.4f * 0.1f, 1e-5);
    EXPECT_TRUE(std::isfinite(dial.wheel.value[0]));
  }
}

TEST(TouchpadWheel, NotchCountsBelowOneTurnAsOneNotchWithOneWarning) {
  for (const int notches : {0, -3}) {
    SCOPED_TRACE(notches);
    TestSupport::LogCapture capture;
    Dial dial(2, notches);
    dial.wheel.wrap = true;
    for (int i = 0; i <= 64; ++i) dial.Finger(At(0.5f, k_twoPi * static_cast<float>(i) / 64.0f));
    dial.wheel.Untouch();
    for (int i = 0; i < 30; ++i) dial.Update();
    // One notch of a whole turn: the value stays in [0, 2π) and never
    // leaves notch 0, so nothing clicks.
    EXPECT_TRUE(std::isfinite(dial.wheel.value[0]));
    EXPECT_GE(dial.wheel.value[0], 0.0f);
    EXPECT_LT(dial.wheel.value[0], k_twoPi + 0.1f);
    EXPECT_EQ(dial.wheel.notch[0], 0);
    EXPECT_TRUE(dial.controller->pulses.empty());
    const std::string text = capture.Text();
    EXPECT_EQ(capture.Count("W: "), 1u) << text;
    EXPECT_NE(text.find(std::to_string(notches)), std::string::npos) << text;
    // A second dial tells it again, once.
    Dial other(1, notches);
    for (int i = 0; i < 3; ++i) other.Update();
    EXPECT_EQ(capture.Count("W: "), 2u) << capture.Text();
  }
}

}  // namespace
