/*
 * Checks blending between two world-state key frames against a Python model and against cases
 * worked out by hand. The model test describes seeded states as JSON, hands them to a script
 * through a temporary file, and compares each line of the reply with the C++ result for the same
 * time. The edge cases share one pair of states that later blocks alter, so the order of the
 * blocks matters. The last test checks that a snapshot is cut off from the state it was copied
 * from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <json/json.h>

#include "keyframes/worldstateinterpolation.h"
#include "keyframes/worldstatesnapshot.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "worldstatecases.h"

namespace {

using StateSync::StateBuffer;
using StateSync::WorldState;
using KeyFrameCases::Describe;
using KeyFrameCases::Fill;
using KeyFrameCases::Text;
using Colours = KeyFrameCases::Colours;
using Opacities = KeyFrameCases::Opacities;

// Recurses into nested arrays and checks sizes level by level. A failed ASSERT leaves only the
// current call, so after a bad sublist the caller still goes on to the next one. A tolerance of 0
// demands equal values.
void ExpectList(const Json::Value& actual, const Json::Value& expected, double tolerance, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (Json::ArrayIndex i = 0; i < actual.size(); ++i) {
    if (actual[i].isArray()) {
      // The label grows with the depth, so a failure reads like "planes at 2250[3][1]".
      ExpectList(actual[i], expected[i], tolerance, what + "[" + std::to_string(i) + "]");
    } else {
      ASSERT_TRUE(std::isfinite(actual[i].asDouble())) << what << "[" << i << "]";
      EXPECT_NEAR(actual[i].asDouble(), expected[i].asDouble(), tolerance) << what << "[" << i << "]";
    }
  }
}

// Each uniform is a string of numbers, so the numbers are compared and not their spelling. The
// loop walks the expected names; one that the actual object lacks reads as an empty string and
// fails the size check unless no numbers were expected.
void ExpectUniforms(const std::string& actualText, const Json::Value& expected, const std::string& what) {
  Json::Value actual;
  std::istringstream in(actualText);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &actual, nullptr)) << what << ": " << actualText;
  EXPECT_EQ(actualText.find('\n'), std::string::npos) << "one line: " << actualText;
  for (const std::string& name : expected.getMemberNames()) {
    // Extraction stops at the first character that is no number, so "1 2 3" gives three values
    // while "0.1, 0.9" would give only one.
    std::istringstream a(actual[name].asString()), e(expected[name].asString());
    std::vector<double> va, ve;
    for (double v; a >> v;) va.push_back(v);
    for (double v; e >> v;) ve.push_back(v);
    // Must be fatal: the loop below indexes both vectors by the size of the first.
    ASSERT_EQ(va.size(), ve.size()) << what << " " << name << ": " << actual[name].asString();
    // Absolute up to magnitude 1, relative above it: an expected 0.5 allows 1e-5, an expected 250
    // allows 0.0025.
    for (std::size_t i = 0; i < va.size(); ++i) EXPECT_NEAR(va[i], ve[i], 1e-5 * std::max(1.0, std::fabs(ve[i]))) << name;
  }
}

TEST(InterpolateWorldState, FollowsTheModelBetweenTwoKeyFrames) {
  // The fixed seed gives the same states on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  WorldState before, from, to, after;
  // Differs from the other text on purpose: "window" is written with a comma here and a blank
  // there, and "lone" has no partner to blend with.
  const std::string fromUniforms = R"({"gamma":"1.5","window":"0.1, 0.9","tint":"1 2 3 4","m":"1 0 0 0 0 1 0 0","lone":"3"})";
  const std::string toUniforms = R"({"gamma":"0.5","window":"0.3 0.7","tint":"4 3 2 1","m":"0 1 0 0 1 0 0 0"})";
  Fill(before, rng, 3, fromUniforms);
  Fill(from, rng, 3, fromUniforms);
  Fill(to, rng, 5, toUniforms);
  Fill(after, rng, 5, toUniforms);
  to.SetCutplane(3, glm::vec4(0.0f));  // present in `from` only
  from.SetCutplane(8, glm::vec4(0.0f, 0.0f, -1.0f, 0.5f));  // straight down against straight up
  const int t0 = 2000, t1 = 3000;
  // The start itself, one millisecond after it, the middle, two uneven times and the last
  // millisecond before t1.
  const std::vector<int> times = {2000, 2001, 2250, 2500, 2777, 2999};
  Json::Value c;
  c["t0"] = t0;
  c["t1"] = t1;
  for (int t : times) c["times"].append(t);
  // The inputs go through the same Describe as the results, so the model reads and answers in the
  // layout that is compared below.
  c["states"]["before"] = Describe(before);
  c["states"]["from"] = Describe(from);
  c["states"]["to"] = Describe(to);
  c["states"]["after"] = Describe(after);
  TestSupport::TempDir temp;
  const std::string path = (temp / "case.json").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(path) << Json::writeString(Json::StreamWriterBuilder(), c);
  std::string output;
  // Standard error is merged into the output so that a Python traceback shows in the failure
  // message. Anything extra the script prints would also fail to parse as JSON below.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/worldstate_model.py") +
                                        " " + TestSupport::ShellQuote(path) + " 2>&1",
                                    &output),
            0)
      << output;
  std::istringstream lines(output);
  std::size_t index = 0;
  for (std::string line; std::getline(lines, line); ++index) {
    Json::Value expected;
    std::istringstream in(line);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &expected, nullptr)) << line;
    // The time is taken from the reply, so the comparison does not rely on the order of the lines.
    const int t = expected["t"].asInt();
    const std::unique_ptr<WorldState> result = InterpolateWorldState(t0, from, t1, to, t, before, after);
    const Json::Value actual = Describe(*result);
    const std::string at = " at " + std::to_string(t);
    // Matrices get the loosest tolerance, 2e-4.
    for (const char* key : {"head", "project", "attached", "mesh", "attachedMesh"})
      ExpectList(actual[key], expected[key], 2e-4, key + at);
    ExpectList(actual["planes"], expected["planes"], 1e-5, "planes" + at);
    ExpectList(actual["roi"], expected["roi"], 1e-6, "roi" + at);
    EXPECT_EQ(actual["count"].asInt(), expected["count"].asInt()) << at;
    // Rotation direction and point must match exactly, without even a rounding difference.
    ExpectList(actual["direction"], expected["direction"], 0.0, "direction" + at);
    ExpectList(actual["point"], expected["point"], 0.0, "point" + at);
    EXPECT_NEAR(actual["opacity"].asDouble(), expected["opacity"].asDouble(), 1e-6) << at;
    ExpectList(actual["colours"], expected["colours"], 1e-6, "colours" + at);
    ExpectList(actual["opacities"], expected["opacities"], 1e-6, "opacities" + at);
    ExpectUniforms(actual["uniforms"].asString(), expected["uniforms"], "uniforms" + at);
    ExpectUniforms(actual["attachedUniforms"].asString(), expected["attachedUniforms"], "attached uniforms" + at);
    EXPECT_TRUE(result->GetReceivedUpdate());
  }
  // Without this, a script that printed nothing would skip the loop and pass.
  EXPECT_EQ(index, times.size());
}

TEST(InterpolateWorldState, EdgeCases) {
  std::mt19937 rng(5);
  WorldState from, to;
  Fill(from, rng, 3, R"({"v":"1 2 3","lone":"4","m":"1 2 3 4 5","empty":""})");
  Fill(to, rng, 5, R"({"v":"3 2 1"})");
  // No turns at the start against two at the end: the result takes 0 at t0 and 2 once under way.
  from.SetRotationCount(0);
  to.SetRotationCount(2);
  to.SetRotationPoint(glm::vec3(0.0f));
  // Twice unit length, while the expected matrices turn about a unit z: the length must not scale
  // the angle.
  to.SetRotationDirection(glm::vec3(0.0f, 0.0f, 2.0f));
  // With the identity at both ends, the blended project transformation holds the turn alone.
  from.SetProjectTransformation(glm::mat4(1.0f));
  to.SetProjectTransformation(glm::mat4(1.0f));
  const int t0 = 0, t1 = 1000;

  // At t0: `from`'s values and rotation settings; the longer list's extra
  // points follow.
  {
    const auto r = InterpolateWorldState(t0, from, t1, to, t0, from, to);
    EXPECT_EQ(r->GetRotationCount(), 0);
    for (int i = 0; i < 10; ++i) {
      const glm::vec4 a = r->GetCutplane(i), b = from.GetCutplane(i);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1e-6) << i;
    }
    EXPECT_EQ(r->GetROICorner(0), from.GetROICorner(0));
    EXPECT_EQ(r->GetSurfaceGlobalOpacity(), from.GetSurfaceGlobalOpacity());
    Colours colours, fromColours, toColours;
    r->GetStateBuffer().Get(StateBuffer::k_transferFunctionColorsSection, colours);
    from.GetStateBuffer().Get(StateBuffer::k_transferFunctionColorsSection, fromColours);
    to.GetStateBuffer().Get(StateBuffer::k_transferFunctionColorsSection, toColours);
    // Fatal because the loops index up to 4: three points come from `from`, the last two from
    // `to`.
    ASSERT_EQ(colours.size(), 5u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(colours[i], fromColours[i]);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(colours[i], toColours[i]);
  }
  // Halfway: two turns about z, eased, give 2 pi; the uniforms blend.
  {
    const auto r = InterpolateWorldState(t0, from, t1, to, 500, from, to);
    EXPECT_EQ(r->GetRotationCount(), 2);
    const glm::mat4 turned = r->GetProjectTransformation();
    // The easing 3u^2 - 2u^3 gives 0.5 at u = 0.5, and half of two turns (4 pi) is 2 pi.
    const glm::mat4 expected = glm::rotate(glm::mat4(1.0f), 6.2831853f, glm::vec3(0, 0, 1));
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(turned[c][k], expected[c][k], 1e-5);
    Json::Value uniforms;
    std::istringstream in(Text(*r, StateBuffer::k_shaderUniformsSection));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &uniforms, nullptr));
    // Equal weights give (1+3)/2, (2+2)/2 and (3+1)/2, written without decimals.
    EXPECT_EQ(uniforms["v"].asString(), "2 2 2");
    EXPECT_EQ(uniforms["lone"].asString(), "2");   // towards a missing member: 0
    EXPECT_EQ(uniforms["m"].asString(), "1 2 3 4 5");  // five numbers keep their text
    EXPECT_EQ(uniforms["empty"].asString(), "");
  }
  // Close to t1 the turn nears 4 pi: at 999 ms the angle is 4 pi s.
  {
    const auto r = InterpolateWorldState(t0, from, t1, to, 999, from, to);
    // s is about 0.999997, leaving the turn some 0.00004 rad short of 4 pi. A linear weight of
    // 0.999 would be about 0.0126 rad short, far outside the tolerance.
    const float u = 0.999f, s = 3 * u * u - 2 * u * u * u;
    const glm::mat4 expected = glm::rotate(glm::mat4(1.0f), 12.566371f * s, glm::vec3(0, 0, 1));
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(r->GetProjectTransformation()[c][k], expected[c][k], 1e-5);
  }
  // Without an attached project its uniforms stay `from`'s text.
  {
    WorldState lone;
    // Works on a copy because the next block still needs `from` as it was.
    CopyWorldStateSnapshot(from, lone);
    lone.GetStateBuffer().Set(StateBuffer::k_attachedProjectSection, std::string());
    // The unusual spacing is the point: parsing and rewriting the text would lose it, so equality
    // shows that it was passed through.
    lone.GetStateBuffer().Set(StateBuffer::k_attachedShaderUniformsSection, std::string("{ \"x\" : \"1\" }"));
    const auto r = InterpolateWorldState(t0, lone, t1, to, 500, lone, to);
    EXPECT_EQ(Text(*r, StateBuffer::k_attachedShaderUniformsSection), "{ \"x\" : \"1\" }");
  }
  // A turn about no axis: the project does not turn, and nothing is NaN.
  {
    // Changes the shared `to`, so blocks that need its z axis have to come earlier. Normalising a
    // zero vector would divide by zero, and a NaN fails EXPECT_NEAR.
    to.SetRotationDirection(glm::vec3(0.0f));
    const auto r = InterpolateWorldState(t0, from, t1, to, 500, from, to);
    const glm::mat4 m = r->GetProjectTransformation();
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(m[c][k], c == k ? 1.0f : 0.0f, 1e-6);
  }
}

TEST(WorldStateSnapshot, CopyDoesNotFollowItsSource) {
  std::mt19937 rng(1);
  WorldState live, snapshot;
  Fill(live, rng, 3, "{}");
  CopyWorldStateSnapshot(live, snapshot);
  // Copies the bytes out with an explicit length, so zero bytes do not end the string and later
  // writes cannot change it.
  const std::string globalBefore(snapshot.GetGlobalStateBytes(), WorldState::k_globalStateSize);
  const std::string sectionBefore = *snapshot.GetStateBuffer().Bytes(StateBuffer::k_shaderUniformsSection);
  EXPECT_EQ(globalBefore, std::string(live.GetGlobalStateBytes(), WorldState::k_globalStateSize));
  // Edits both kinds of storage, the fixed global block and a section of the state buffer, since
  // either could be shared by mistake.
  live.SetSurfaceGlobalOpacity(0.123f);
  live.SetCutplane(0, glm::vec4(9.0f));
  live.GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection, std::string("{\"changed\":\"1\"}"));
  EXPECT_EQ(std::string(snapshot.GetGlobalStateBytes(), WorldState::k_globalStateSize), globalBefore);
  EXPECT_EQ(*snapshot.GetStateBuffer().Bytes(StateBuffer::k_shaderUniformsSection), sectionBefore);
}

}  // namespace
