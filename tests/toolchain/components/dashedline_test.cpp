// The creeping dashed segment (the flight ray): dash ends, colours and the
// shared phase against scripts/movement_oracle.py (numpy, float32) over
// tables of segments and phases; at most 50 dashes; the fade alpha held to
// a byte on segments longer than 1; segments of no length and non-finite
// input drawing nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"

namespace {

struct Call {
  glm::vec3 start;
  glm::vec3 end;
  float width;
  glm::ivec4 colour;
  float speed;
  bool fade;
};

struct Case {
  const char* label;
  float phase;
  std::vector<Call> calls;
};

Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

Json::Value RunOracle(const Json::Value& cases) { return TestSupport::RunCaseOracle("movement_oracle.py", cases); }

Json::Value CaseJson(const Case& c) {
  Json::Value one(Json::objectValue);
  one["kind"] = "dashed";
  one["phase"] = static_cast<double>(c.phase);
  Json::Value calls(Json::arrayValue);
  for (const Call& call : c.calls) {
    Json::Value j(Json::objectValue);
    j["start"] = Vec3Json(call.start);
    j["end"] = Vec3Json(call.end);
    j["width"] = static_cast<double>(call.width);
    Json::Value colour(Json::arrayValue);
    for (int i = 0; i < 4; ++i) colour.append(call.colour[i]);
    j["colour"] = colour;
    j["speed"] = static_cast<double>(call.speed);
    j["fade"] = call.fade;
    calls.append(j);
  }
  one["calls"] = calls;
  return one;
}

// The dashes a renderer holds: each a closed line of two vertices.
struct Dash {
  GeometryVertex a;
  GeometryVertex b;
};

std::vector<Dash> DashesOf(const GeometryRenderer& renderer) {
  const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
  const std::vector<GeometryVertex>& vertices = renderer.GetVertices();
  EXPECT_EQ(lines.size(), vertices.size()) << "every vertex belongs to exactly one dash";
  std::vector<Dash> dashes;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i] + 1, lines[i + 1]) << "a dash is one line of two vertices";
    dashes.push_back({vertices[lines[i]], vertices[lines[i + 1]]});
  }
  return dashes;
}

void ExpectVertex(const GeometryVertex& got, const Json::Value& expected, const std::string& what) {
  ASSERT_TRUE(expected.isArray() && expected.size() == 8u) << what;
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(got.position[i], expected[i].asDouble(), 2e-6) << what << " coordinate " << i;
  EXPECT_FLOAT_EQ(got.size, expected[3].asFloat()) << what;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<int>(got.colour[i]), expected[4 + i].asInt()) << what;
  // The alpha is truncated from a product of lengths; one unit either way
  // is a rounding of the last bit.
  EXPECT_NEAR(static_cast<int>(got.colour[3]), expected[7].asInt(), 1) << what << " alpha";
}

void ExpectDashes(const std::vector<Dash>& got, const Json::Value& expected, const std::string& what) {
  ASSERT_EQ(got.size(), expected.size()) << what << ": number of dashes";
  for (std::size_t i = 0; i < got.size(); ++i) {
    ExpectVertex(got[i].a, expected[static_cast<Json::ArrayIndex>(i)][0], what + " dash " + std::to_string(i) + " a");
    ExpectVertex(got[i].b, expected[static_cast<Json::ArrayIndex>(i)][1], what + " dash " + std::to_string(i) + " b");
  }
}

const glm::ivec4 k_green(0, 255, 0, 255);

std::vector<Case> Cases() {
  const glm::vec3 p(0.31f, -1.2f, 1.45f);
  const glm::vec3 z = glm::normalize(glm::vec3(0.2f, 0.7f, -0.35f));
  const glm::vec3 far = glm::normalize(glm::vec3(-0.4f, 0.1f, 0.9f));
  return {
      {"a flight ray from the start of the pattern", 0.0f, {{p, p - 0.5f * z, 0.005f, k_green, 0.16f, true}}},
      {"a flight ray, frame after frame", 0.0f,
       {{p, p - 0.5f * z, 0.005f, k_green, 0.16f, true},
        {p, p - 0.5f * z, 0.005f, k_green, 0.2f, true},
        {p + glm::vec3(0.01f), p - 0.5f * z, 0.005f, k_green, 1.1f, true},
        {p, p - 0.5f * z, 0.005f, k_green, 0.9f, true}}},
      {"the phase inside the gap: a partial dash at the start", 0.035f,
       {{p, p - 0.5f * z, 0.005f, k_green, 0.5f, true}}},
      {"the phase near the end of the gap", 0.058f,
       {{p, p - 0.5f * z, 0.005f, glm::ivec4(10, 20, 30, 200), 0.1f, false}}},
      {"the phase past the pattern starts again at the segment's start", 0.059f,
       {{p, p - 0.5f * z, 0.005f, k_green, 0.2f, true}, {p, p - 0.5f * z, 0.005f, k_green, 0.2f, true}}},
      {"without fade the colour's alpha, components kept to a byte", 0.01f,
       {{p, p + 0.7f * far, 0.02f, glm::ivec4(300, -1, 77, 128), 0.3f, false}}},
      {"a long segment stops after 50 dashes", 0.0f,
       {{glm::vec3(-1.0f, 0.0f, 0.5f), glm::vec3(-1.0f, 0.0f, 0.5f) + 4.0f * far, 0.01f, glm::ivec4(200, 100, 50, 90),
         0.0f, false}}},
      {"fade on a segment of 2: the alpha held at 255 far from the end", 0.0f,
       {{glm::vec3(0.0f, 1.0f, 1.0f), glm::vec3(0.0f, 1.0f, 1.0f) + 2.0f * z, 0.01f, k_green, 0.0f, true}}},
      {"fade on a segment of 3.5, 50 dashes all held at 255", 0.012f,
       {{glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(2.0f, 0.0f, 0.0f) + 3.5f * far, 0.01f, k_green, 0.0f, true}}},
      {"a segment shorter than a dash ends at its end", 0.0f,
       {{p, p + 0.02f * z, 0.005f, k_green, 0.0f, true}}},
      {"a segment shorter than the phase draws no dash", 0.02f, {{p, p + 0.015f * z, 0.005f, k_green, 0.0f, true}}},
      {"axis-aligned, exact in float", 0.0f,
       {{glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -0.5f), 0.005f, k_green, 1.6f, true}}},
  };
}

TEST(DashedLine, DashesColoursAndPhaseMatchThePythonPort) {
  const std::vector<Case> cases = Cases();
  Json::Value input(Json::arrayValue);
  for (const Case& c : cases) input.append(CaseJson(c));
  const Json::Value expected = RunOracle(input);
  ASSERT_EQ(expected.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    GeometryRenderer renderer(0);
    GeometryRenderer::SetDashedLinePhase(c.phase);
    const Json::Value& calls = expected[static_cast<Json::ArrayIndex>(i)]["calls"];
    ASSERT_EQ(calls.size(), c.calls.size());
    for (std::size_t k = 0; k < c.calls.size(); ++k) {
      const Call& call = c.calls[k];
      renderer.Clear(false);
      renderer.AddDashedLine(call.start, call.end, call.width, call.colour, call.speed, call.fade);
      const Json::Value& want = calls[static_cast<Json::ArrayIndex>(k)];
      ExpectDashes(DashesOf(renderer), want["dashes"], std::string(c.label) + " call " + std::to_string(k));
      EXPECT_NEAR(GeometryRenderer::GetDashedLinePhase(), want["phase"].asDouble(), 1e-7) << "call " << k;
    }
  }
}

// What the table's cases stand for, spelled out where a wrong reading of
// the rules would still be self-consistent.
TEST(DashedLine, AtMostFiftyDashesAndTheFadeHeldToAByte) {
  GeometryRenderer renderer(0);
  GeometryRenderer::SetDashedLinePhase(0.0f);
  const glm::vec3 start(0.0f, 0.0f, 1.0f);
  const glm::vec3 end(4.0f, 0.0f, 1.0f);
  renderer.AddDashedLine(start, end, 0.01f, k_green, 0.0f, true);
  const std::vector<Dash> dashes = DashesOf(renderer);
  ASSERT_EQ(dashes.size(), 50u);
  // 50 dashes and 49 gaps of 0.03 reach 2.97; the rest of the segment stays
  // empty.
  EXPECT_NEAR(dashes.back().b.position.x, 2.97f, 1e-5f);
  for (const Dash& dash : dashes) {
    // |q - end| × 4 × 255 exceeds a byte everywhere on the drawn part: held
    // at 255, not wrapped round (1020 would leave 252, 3060 would leave 244).
    EXPECT_EQ(dash.a.colour[3], 255);
    EXPECT_EQ(dash.b.colour[3], 255);
  }

  // Close to the end of a segment of 1.47 the product falls below 255 and
  // is kept as it is.
  renderer.Clear(false);
  GeometryRenderer::SetDashedLinePhase(0.0f);
  renderer.AddDashedLine(glm::vec3(0.0f), glm::vec3(1.47f, 0.0f, 0.0f), 0.01f, k_green, 0.0f, true);
  const std::vector<Dash> shorter = DashesOf(renderer);
  ASSERT_EQ(shorter.size(), 25u);
  const GeometryVertex& last = shorter.back().a;  // at 1.44, 0.03 from the end
  EXPECT_NEAR(last.position.x, 1.44f, 1e-5f);
  EXPECT_NEAR(static_cast<int>(last.colour[3]), static_cast<int>(0.03f * 1.47f * 255.0f), 1);
  EXPECT_NEAR(shorter.back().b.position.x, 1.47f, 1e-5f);
  EXPECT_EQ(shorter.back().b.colour[3], 0);
  EXPECT_EQ(shorter.front().a.colour[3], 255);
}

TEST(DashedLine, TheShiftedPatternStartsWithAPartialDashInTheColour) {
  GeometryRenderer renderer(0);
  GeometryRenderer::SetDashedLinePhase(0.04f);
  const glm::ivec4 colour(0, 255, 0, 255);
  renderer.AddDashedLine(glm::vec3(0.0f), glm::vec3(0.0f, 0.5f, 0.0f), 0.005f, colour, 0.0f, true);
  const std::vector<Dash> dashes = DashesOf(renderer);
  ASSERT_GE(dashes.size(), 2u);
  // The piece of a dash that the creeping pattern pushed back over the
  // start, 0.01 long, in the colour as given.
  EXPECT_NEAR(dashes[0].a.position.y, 0.0f, 1e-7f);
  EXPECT_NEAR(dashes[0].b.position.y, 0.01f, 1e-6f);
  EXPECT_EQ(dashes[0].a.colour[3], 255);
  EXPECT_EQ(dashes[0].b.colour[3], 255);
  // The first whole dash starts at the phase, faded by its distance to the
  // end: |0.46| × 0.5 × 255 = 58.65.
  EXPECT_NEAR(dashes[1].a.position.y, 0.04f, 1e-6f);
  EXPECT_NEAR(dashes[1].b.position.y, 0.07f, 1e-6f);
  EXPECT_EQ(dashes[1].a.colour[3], 58);
}

TEST(DashedLine, EverySegmentOfTheProcessAdvancesOnePhase) {
  GeometryRenderer first(0);
  GeometryRenderer second(0);
  GeometryRenderer::SetDashedLinePhase(0.0f);
  first.AddDashedLine(glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 0.01f, k_green, 1.0f, false);
  second.AddDashedLine(glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 0.01f, k_green, 1.5f, false);
  EXPECT_NEAR(GeometryRenderer::GetDashedLinePhase(), 0.025f, 1e-7f);
  // The second renderer's pattern already creeps by both advances.
  ASSERT_FALSE(DashesOf(second).empty());
  EXPECT_NEAR(DashesOf(second)[0].a.position.x, 0.025f, 1e-6f);
}

TEST(DashedLine, SegmentsOfNoLengthOrNoNumberDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Bad {
    const char* label;
    glm::vec3 start;
    glm::vec3 end;
  };
  const Bad bad[] = {
      {"start and end coincide", glm::vec3(0.5f, 0.5f, 1.0f), glm::vec3(0.5f, 0.5f, 1.0f)},
      {"a start that is no number", glm::vec3(nan, 0.0f, 0.0f), glm::vec3(0.0f, 0.5f, 0.0f)},
      {"an infinite end", glm::vec3(0.0f), glm::vec3(0.0f, inf, 0.0f)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.label);
    GeometryRenderer renderer(0);
    GeometryRenderer::SetDashedLinePhase(0.01f);
    renderer.AddDashedLine(b.start, b.end, 0.005f, k_green, 0.1f, true);
    EXPECT_TRUE(renderer.GetVertices().empty());
    EXPECT_TRUE(renderer.GetLineIndices().empty());
    // The renderer and the pattern go on as before.
    renderer.AddDashedLine(glm::vec3(0.0f), glm::vec3(0.0f, 0.5f, 0.0f), 0.005f, k_green, 0.0f, true);
    EXPECT_FALSE(DashesOf(renderer).empty());
    EXPECT_TRUE(std::isfinite(GeometryRenderer::GetDashedLinePhase()));
  }
}

TEST(DashedLine, ASpeedThatIsNoNumberLeavesThePatternWhereItWas) {
  // A frame time that is no number must not stop every later flight ray:
  // the shared phase would stay NaN and no dash start would ever lie on a
  // segment again.
  GeometryRenderer renderer(0);
  GeometryRenderer::SetDashedLinePhase(0.02f);
  renderer.AddDashedLine(glm::vec3(0.0f), glm::vec3(0.0f, 0.5f, 0.0f), 0.005f, k_green,
                         std::numeric_limits<float>::quiet_NaN(), true);
  EXPECT_FLOAT_EQ(GeometryRenderer::GetDashedLinePhase(), 0.02f);
  renderer.Clear(false);
  renderer.AddDashedLine(glm::vec3(0.0f), glm::vec3(0.0f, 0.5f, 0.0f), 0.005f, k_green, 0.0f, true);
  ASSERT_FALSE(DashesOf(renderer).empty());
  EXPECT_NEAR(DashesOf(renderer)[0].a.position.y, 0.02f, 1e-6f);
}

}  // namespace
