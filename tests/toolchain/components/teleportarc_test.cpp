// The teleport ray: its dashes and where it crosses the floor, against a
// numpy model of the ray (scripts/teleport_oracle.py arc, float32) over
// origins, directions, frame times and dash phases; the 50-dash reach, the
// loop stopping at a dash end below the floor, the straight-line crossing,
// the phase shared by every ray, a frame that finds no floor forgetting an
// earlier target, and directions that cannot be followed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/components/teleportarc.h"

namespace {

constexpr float k_inf = std::numeric_limits<float>::infinity();
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
const glm::vec3 k_noCrossing(-1000.0f);

Json::Value Vector(const glm::vec3& v) {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < 3; ++i) list.append(static_cast<double>(v[i]));
  return list;
}

glm::vec3 ToVec3(const Json::Value& v, int offset = 0) {
  return {v[offset].asFloat(), v[offset + 1].asFloat(), v[offset + 2].asFloat()};
}

Json::Value RunOracle(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("teleport_oracle.py", command, request);
}

// One line strip of two vertices as the renderer holds it.
struct Segment {
  glm::vec3 a;
  glm::vec3 b;
  float size;
  glm::ivec4 colour;
};

std::vector<Segment> Segments(const GeometryRenderer& renderer) {
  const std::vector<GeometryVertex>& v = renderer.GetVertices();
  const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
  std::vector<Segment> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const GeometryVertex& a = v[lines[i]];
    const GeometryVertex& b = v[lines[i + 1]];
    out.push_back({a.position, b.position, a.size,
                   glm::ivec4(a.colour[0], a.colour[1], a.colour[2], a.colour[3])});
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(0, std::memcmp(a.colour, b.colour, 4));
  }
  return out;
}

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const std::string& what) {
  EXPECT_LE(glm::length(actual - expected), tolerance)
      << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ") against (" << expected.x << ", "
      << expected.y << ", " << expected.z << ")";
}

struct ArcCase {
  std::string name;
  glm::vec3 origin;
  glm::vec3 direction;
  float seconds;
  float phase;
  // The hit point before the frame.
  glm::vec3 before{3.0f, 2.0f, 0.0f};
};

// Draws each case on a fresh arc and renderer and compares everything with
// the model; returns the model's answers.
Json::Value ExpectArcsAgree(const std::vector<ArcCase>& cases) {
  Json::Value request;
  for (const ArcCase& c : cases) {
    Json::Value item;
    item["name"] = c.name;
    item["origin"] = Vector(c.origin);
    item["direction"] = Vector(c.direction);
    item["seconds"] = static_cast<double>(c.seconds);
    item["phase"] = static_cast<double>(c.phase);
    item["hit"] = Vector(c.before);
    request["cases"].append(item);
  }
  const Json::Value answer = RunOracle("arc", request);
  EXPECT_EQ(answer["cases"].size(), cases.size());
  for (Json::ArrayIndex i = 0; i < answer["cases"].size() && i < cases.size(); ++i) {
    const ArcCase& c = cases[i];
    const Json::Value& want = answer["cases"][i];
    SCOPED_TRACE(c.name);
    // A case whose dash end lies this close to the floor could be tipped by
    // rounding either way; the table keeps clear of that.
    EXPECT_TRUE(want["margin"].asDouble() < 0.0 || want["margin"].asDouble() > 1e-4) << want["margin"];

    GeometryRenderer renderer(0);
    TeleportArc arc;
    arc.hitPoint = c.before;
    arc.colour[0] = 12;
    arc.colour[1] = 34;
    arc.colour[2] = 56;
    TeleportArc::SetDashPhase(c.phase);
    arc.SetRay(c.origin, c.direction);
    arc.Draw(renderer, c.seconds);

    const std::vector<Segment> drawn = Segments(renderer);
    EXPECT_EQ(drawn.size(), want["lines"].size());
    for (std::size_t k = 0; k < drawn.size() && k < want["lines"].size(); ++k) {
      const Json::Value& line = want["lines"][static_cast<Json::ArrayIndex>(k)];
      ExpectNear(drawn[k].a, ToVec3(line, 0), 1e-5f, "start of line " + std::to_string(k));
      ExpectNear(drawn[k].b, ToVec3(line, 3), 1e-5f, "end of line " + std::to_string(k));
      EXPECT_FLOAT_EQ(drawn[k].size, 0.005f);
      EXPECT_EQ(drawn[k].colour, glm::ivec4(12, 34, 56, 255));
    }
    // Every vertex of the ray is in a line: nothing else was drawn.
    EXPECT_EQ(renderer.GetVertices().size(), 2 * drawn.size());
    EXPECT_TRUE(renderer.GetCylinderIndices().empty());
    ExpectNear(arc.hitPoint, ToVec3(want["hit"]), 1e-5f, "hit point");
    EXPECT_NEAR(TeleportArc::GetDashPhase(), want["phase"].asFloat(), 1e-7f);
  }
  return answer;
}

class TeleportArcTest : public ::testing::Test {
 protected:
  void SetUp() override { TeleportArc::SetDashPhase(0.0f); }
  void TearDown() override { TeleportArc::SetDashPhase(0.0f); }
};

TEST_F(TeleportArcTest, DashesAndHitPointFollowTheModel) {
  const std::vector<ArcCase> cases = {
      {"down and forward, phase 0", {0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.0f},
      {"down and forward, first step the phase", {0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.02f},
      {"a partial first dash", {0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.029f},
      {"the phase wraps to 0", {0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.059f},
      {"a long frame", {0.2f, -0.7f, 1.2f}, {0.3f, 0.8f, -0.5f}, 0.25f, 0.01f},
      {"a paused frame", {0.2f, -0.7f, 1.2f}, {0.3f, 0.8f, -0.5f}, 0.0f, 0.045f},
      {"a direction that is not unit length", {0.3f, -0.2f, 1.1f}, {0.5f, 0.4f, -0.6f}, 0.011f, 0.037f},
      {"a tiny direction", {-1.0f, 2.0f, 0.9f}, {2e-7f, -1e-7f, -3e-7f}, 0.016f, 0.005f},
      {"straight down", {0.4f, 0.5f, 1.0f}, {0.0f, 0.0f, -1.0f}, 0.016f, 0.012f},
      {"from high above", {1.0f, 1.0f, 12.0f}, {0.1f, 0.0f, -1.0f}, 0.016f, 0.0f},
      {"a turned world", {-3.5f, 4.25f, 1.7f}, {-0.6f, -0.3f, -0.4f}, 0.02f, 0.033f},
  };
  const Json::Value answer = ExpectArcsAgree(cases);
  // Each of these finds the floor within reach.
  for (const Json::Value& c : answer["cases"]) EXPECT_NE(ToVec3(c["hit"]), k_noCrossing) << c["name"];
}

TEST_F(TeleportArcTest, AtMostFiftyDashesAndNoFloorBeyondThem) {
  // Horizontal, shallow beyond the reach and pointing up: 50 dashes, no
  // crossing, whatever the hit point was before.
  const std::vector<ArcCase> cases = {
      {"horizontal", {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0.016f, 0.02f},
      {"shallow, floor beyond the reach", {0.0f, 0.0f, 1.5f}, {1.0f, 0.0f, -0.08f}, 0.016f, 0.02f},
      {"shallow with a partial first dash", {0.0f, 0.0f, 1.5f}, {1.0f, 0.0f, -0.08f}, 0.016f, 0.031f},
      {"up", {0.0f, 0.0f, 1.5f}, {0.0f, 0.2f, 1.0f}, 0.016f, 0.01f},
  };
  const Json::Value answer = ExpectArcsAgree(cases);
  for (const Json::Value& c : answer["cases"]) {
    SCOPED_TRACE(c["name"].asString());
    const bool partial = c["name"].asString().find("partial") != std::string::npos;
    EXPECT_EQ(c["lines"].size(), partial ? 51u : 50u);
    EXPECT_EQ(ToVec3(c["hit"]), k_noCrossing);
  }
}

TEST_F(TeleportArcTest, TheLoopStopsAtTheFirstDashEndBelowTheFloorAndTheHitIsOnTheStraightLine) {
  struct Case {
    glm::vec3 origin;
    glm::vec3 direction;
    float phase;
  };
  const Case cases[] = {{{0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}, 0.02f},
                        {{0.3f, -0.2f, 1.1f}, {0.5f, 0.4f, -0.6f}, 0.04f},
                        {{2.0f, 1.0f, 0.8f}, {-0.2f, 0.9f, -0.15f}, 0.0f}};
  for (const Case& c : cases) {
    GeometryRenderer renderer(0);
    TeleportArc arc;
    TeleportArc::SetDashPhase(c.phase);
    arc.SetRay(c.origin, c.direction);
    arc.Draw(renderer, 0.016f);
    const std::vector<Segment> drawn = Segments(renderer);
    ASSERT_FALSE(drawn.empty());
    ASSERT_LT(drawn.size(), 50u);
    // Every drawn dash ends at or above the floor; the next one would not
    // have: one dash and one gap on lies below it.
    for (const Segment& s : drawn) EXPECT_GE(s.b.z, 0.0f);
    const glm::vec3 unit = glm::normalize(c.direction);
    const glm::vec3 last = drawn.back().b;
    EXPECT_LT(last.z + unit.z * 6.0f * 0.06f, 0.0f);
    // The crossing of the straight ray with z = 0.
    const float t = -c.origin.z / unit.z;
    ExpectNear(arc.hitPoint, c.origin + unit * t, 2e-5f, "crossing");
    EXPECT_NEAR(arc.hitPoint.z, 0.0f, 1e-6f);
    EXPECT_TRUE(arc.FoundFloor());
  }
}

TEST_F(TeleportArcTest, AdvanceMovesInStepsAndRecordsTheCrossing) {
  struct Case {
    const char* name;
    glm::vec3 point;
    glm::vec3 velocity;
    float time;
    int steps;
  };
  const Case cases[] = {
      {"from above to below", {1.0f, 2.0f, 0.3f}, {0.5f, -1.0f, -2.0f}, 0.3f, 5},
      {"landing exactly on the floor", {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -2.0f}, 0.5f, 1},
      {"staying above", {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -2.0f}, 0.25f, 5},
      {"starting on the floor", {0.5f, 0.5f, 0.0f}, {1.0f, 0.0f, -1.0f}, 0.1f, 5},
      {"from below to above", {0.5f, 0.5f, -0.2f}, {1.0f, 0.0f, 3.0f}, 0.2f, 3},
      {"seven steps", {-0.3f, 0.1f, 0.05f}, {0.2f, 0.7f, -1.1f}, 0.09f, 7},
  };
  const glm::vec3 before(9.0f, 8.0f, 7.0f);
  Json::Value request;
  for (const Case& c : cases) {
    Json::Value item;
    item["name"] = c.name;
    item["point"] = Vector(c.point);
    item["velocity"] = Vector(c.velocity);
    item["time"] = static_cast<double>(c.time);
    item["steps"] = c.steps;
    item["hit"] = Vector(before);
    request["advance"].append(item);
  }
  const Json::Value answer = RunOracle("arc", request);
  ASSERT_EQ(answer["advance"].size(), std::size(cases));
  for (Json::ArrayIndex i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    TeleportArc arc;
    arc.hitPoint = before;
    glm::vec3 point = c.point;
    arc.Advance(point, c.velocity, c.time, c.steps);
    ExpectNear(point, ToVec3(answer["advance"][i]["point"]), 1e-6f, "point");
    ExpectNear(arc.hitPoint, ToVec3(answer["advance"][i]["hit"]), 1e-6f, "hit");
  }
  // The model's own view of the cases: the first two cross, the rest keep
  // the earlier hit.
  EXPECT_NE(ToVec3(answer["advance"][0]["hit"]), before);
  EXPECT_EQ(ToVec3(answer["advance"][1]["hit"]), glm::vec3(0.5f, 0.0f, 0.0f));
  for (Json::ArrayIndex i = 2; i < 5; ++i) EXPECT_EQ(ToVec3(answer["advance"][i]["hit"]), before);
}

TEST_F(TeleportArcTest, AFrameThatFindsNoFloorForgetsTheTargetOfAnEarlierFrame) {
  GeometryRenderer renderer(0);
  TeleportArc arc;
  arc.SetRay({0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f});
  arc.Draw(renderer, 0.016f);
  ASSERT_TRUE(arc.FoundFloor());
  ExpectNear(arc.hitPoint, {0.0f, 1.5f, 0.0f}, 1e-5f, "first frame");
  // The same hand lifted a little: the floor now lies beyond the dashes.
  renderer.Clear(false);
  arc.SetRay({0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -0.08f});
  arc.Draw(renderer, 0.016f);
  EXPECT_EQ(Segments(renderer).size(), 50u);
  EXPECT_EQ(arc.hitPoint, k_noCrossing);
  EXPECT_FALSE(arc.FoundFloor());
}

TEST_F(TeleportArcTest, ARayFromTheFloorOrBelowFindsNoCrossing) {
  const std::vector<ArcCase> cases = {
      {"on the floor, pointing down", {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.04f},
      {"below the floor, pointing up", {0.0f, 0.0f, -0.5f}, {0.0f, 1.0f, 1.0f}, 0.016f, 0.01f},
      {"below the floor, pointing down", {0.0f, 0.0f, -0.5f}, {0.0f, 1.0f, -1.0f}, 0.016f, 0.01f},
  };
  const Json::Value answer = ExpectArcsAgree(cases);
  for (const Json::Value& c : answer["cases"]) EXPECT_EQ(ToVec3(c["hit"]), k_noCrossing) << c["name"];
}

TEST_F(TeleportArcTest, EveryRayOfTheProcessAdvancesTheOnePhase) {
  GeometryRenderer first(0);
  GeometryRenderer second(0);
  TeleportArc left;
  TeleportArc right;
  TeleportArc::SetDashPhase(0.01f);
  left.SetRay({0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f});
  right.SetRay({1.0f, 0.0f, 1.3f}, {0.2f, 1.0f, -0.7f});
  left.Draw(first, 0.016f);
  const float between = TeleportArc::GetDashPhase();
  EXPECT_NEAR(between, 0.01f + 0.0016f, 1e-7f);
  right.Draw(second, 0.016f);
  EXPECT_NEAR(TeleportArc::GetDashPhase(), 0.01f + 2 * 0.0016f, 1e-7f);
  // The second ray's dashes start from the phase the first one left.
  Json::Value item;
  item["name"] = "second";
  item["origin"] = Vector(right.origin);
  item["direction"] = Vector({0.2f, 1.0f, -0.7f});
  item["seconds"] = 0.016;
  item["phase"] = static_cast<double>(between);
  Json::Value request;
  request["cases"].append(item);
  const Json::Value answer = RunOracle("arc", request);
  const std::vector<Segment> drawn = Segments(second);
  ASSERT_EQ(drawn.size(), answer["cases"][0]["lines"].size());
  for (std::size_t k = 0; k < drawn.size(); ++k)
    ExpectNear(drawn[k].a, ToVec3(answer["cases"][0]["lines"][static_cast<Json::ArrayIndex>(k)]), 1e-5f, "dash");
}

TEST_F(TeleportArcTest, ADirectionThatCannotBeFollowedDrawsNothingAndFindsNoFloor) {
  struct Case {
    const char* name;
    glm::vec3 origin;
    glm::vec3 direction;
  };
  const Case cases[] = {
      {"zero", {0.0f, 0.0f, 1.5f}, {0.0f, 0.0f, 0.0f}},
      {"NaN", {0.0f, 0.0f, 1.5f}, {0.0f, k_nan, -1.0f}},
      {"infinite", {0.0f, 0.0f, 1.5f}, {0.0f, -k_inf, -1.0f}},
      {"a NaN origin", {k_nan, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeometryRenderer renderer(0);
    TeleportArc arc;
    // A target that an earlier frame found.
    arc.hitPoint = glm::vec3(0.5f, 1.0f, 0.0f);
    arc.SetRay(c.origin, c.direction);
    arc.Draw(renderer, 0.016f);
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_EQ(arc.hitPoint, k_noCrossing);
    EXPECT_FALSE(arc.FoundFloor());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(arc.direction[i]));
    // The next good ray is followed again.
    arc.SetRay({0.0f, 0.0f, 1.5f}, {0.0f, 1.0f, -1.0f});
    arc.Draw(renderer, 0.016f);
    EXPECT_FALSE(renderer.GetVertices().empty());
    EXPECT_TRUE(arc.FoundFloor());
  }
}

}  // namespace
