// The tablet's screen test against a numpy model over random poses, its
// readout texts as the panel shows them, and the pointer-to-texel mapping
// of the whiteboard and the bounds put on peers' strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "support/jsonnumbers.h"
#include "support/scriptoracle.h"
#include "vrwidgets/tabletgeometry.h"
#include "vrwidgets/tabletreadouts.h"
#include "vrwidgets/whiteboardmapping.h"

namespace {

// Widening a float to double is exact, so the numpy model works on the very values that Intersect
// gets.
Json::Value Vec(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

// Flattens column by column, since glm indexes m[column][row]: entries 0 to 3 are the first
// column. The model has to read the 16 numbers in that order, or it sees the transpose, which for
// a rotation is its inverse.
Json::Value Mat(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(static_cast<double>(m[c][r]));
  return out;
}

struct Pose {
  glm::vec3 origin;
  glm::vec3 direction;
  glm::mat4 rotation;
  glm::vec3 position;
  float scale;
};

// Rays aimed at points spread a little beyond the screen (so the side
// margins, the top and bottom edges are all crossed), from both faces, some
// nearly parallel to it, some pointing away.
std::vector<Pose> RandomPoses(int count) {
  // The fixed seed repeats the same poses on each run of one build. Another compiler or standard
  // library may draw others, because the evaluation order of the vec3 arguments and the
  // distributions' algorithms are left to them.
  std::mt19937 random(2371);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
  std::uniform_real_distribution<float> scales(0.3f, 3.0f);
  std::vector<Pose> poses;
  for (int i = 0; i < count; ++i) {
    Pose pose;
    // The small z offset gives a draw of three zeros a length, so that normalize does not divide
    // by zero.
    const glm::vec3 axis = glm::normalize(glm::vec3(unit(random), unit(random), unit(random)) + glm::vec3(0, 0, 1e-3f));
    pose.rotation = glm::rotate(glm::mat4(1.0f), angle(random), axis);
    pose.position = glm::vec3(unit(random), unit(random), unit(random)) * 2.0f;
    pose.scale = scales(random);
    // The columns of the rotation are the turned x, y and z axes: a runs along the screen's width,
    // n is its normal and b runs up its height.
    const glm::vec3 a(pose.rotation[0]);
    const glm::vec3 n(pose.rotation[1]);
    const glm::vec3 b(pose.rotation[2]);
    // A target on the screen's plane, u in -1.15..1.15 and v in -1.15..1.15.
    const float along = (0.5f + 0.575f * unit(random)) * 0.415f * pose.scale;
    // A draw of 1 gives 1.075 of the height, 0.3225 at scale 1, which is v = 2 * 1.075 - 1 = 1.15;
    // a draw of -1 gives -0.075 and v = -1.15.
    const float up = (0.5f + 0.575f * unit(random)) * 0.30f * pose.scale;
    const glm::vec3 target =
        pose.position + pose.scale * (0.0225f * a + 0.01f * b) + along * a + up * b;
    // Of each ten poses, 0 to 5 start on the seeing side, 6 and 7 on either side, 8 grazes the
    // plane and 9 has its direction reversed.
    const int kind = i % 10;
    glm::vec3 from = glm::normalize(glm::vec3(unit(random), unit(random), unit(random)));
    // Mostly from the side the normal points away from (the side that sees
    // the screen), some from behind, some grazing.
    if (kind < 6 && glm::dot(from, n) > 0.0f) from -= 2.0f * glm::dot(from, n) * n;
    // Takes out the part along the normal and leaves a millionth of it on the seeing side, so the
    // ray is almost parallel to the screen.
    if (kind == 8) from = glm::normalize(from - glm::dot(from, n) * n - 1e-6f * n);
    pose.origin = target + from * (0.2f + 2.0f * std::abs(unit(random)));
    // The direction is deliberately not of unit length: with the origin 0.2 to 2.2 from the
    // target, it comes out between 0.1 and 3.3 long.
    pose.direction = (target - pose.origin) * (0.5f + std::abs(unit(random)));
    // Pointing away: the screen lies behind the controller.
    if (kind == 9) pose.direction = -pose.direction;
    poses.push_back(pose);
  }
  return poses;
}

TEST(TabletGeometry, IntersectAgreesWithTheNumpyModelOverRandomPoses) {
  const std::vector<Pose> poses = RandomPoses(10000);
  Json::Value cases(Json::arrayValue);
  for (const Pose& pose : poses) {
    Json::Value c(Json::objectValue);
    c["origin"] = Vec(pose.origin);
    c["direction"] = Vec(pose.direction);
    c["rotation"] = Mat(pose.rotation);
    c["position"] = Vec(pose.position);
    c["scale"] = static_cast<double>(pose.scale);
    cases.append(c);
  }
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  // All poses go to the script in one request. An answer without "cases" yields a null value of
  // size 0, which the size check below stops before results are paired with poses by index.
  const Json::Value model = TestSupport::RunScriptOracle("tablet_model.py", "intersect", request)["cases"];
  ASSERT_EQ(model.size(), poses.size());
  int hits = 0;
  int marginHits = 0;
  int compared = 0;
  for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
    const Pose& pose = poses[i];
    const TabletHit hit =
        TabletGeometry::Intersect(pose.origin, pose.direction, pose.rotation, pose.position, pose.scale, 1);
    const Json::Value& expected = model[i];
    // A case within float rounding of a border may fall either way.
    const double slack = expected["slack"].asDouble();
    // The band skipped around a border grows with the case's own rounding error: a slack of 1e-4
    // skips edges nearer than 4.1e-4.
    if (expected["edge"].asDouble() < 1e-5 + 4.0 * slack) continue;
    ++compared;
    // A positive distance is what marks a hit. A disagreement here ends the test, as the remaining
    // fields would then be compared against the wrong outcome.
    ASSERT_EQ(hit.distance > 0.0f, expected["hit"].asBool()) << "case " << i;
    if (!expected["hit"].asBool()) {
      EXPECT_EQ(hit.u, 0.0f);
      EXPECT_EQ(hit.v, 0.0f);
      EXPECT_EQ(hit.kind, 0);
      continue;
    }
    ++hits;
    if (std::abs(expected["u"].asDouble()) > 1.0) ++marginHits;
    EXPECT_NEAR(hit.distance, expected["t"].asDouble(), 1e-5 + 4.0 * slack) << "case " << i;
    // u covers 2 units over the width, so a position error of 4 * slack becomes 8 * slack / width
    // in u. The same holds for v and the height.
    EXPECT_NEAR(hit.u, expected["u"].asDouble(), 1e-4 + 8.0 * slack / expected["width"].asDouble()) << "case " << i;
    EXPECT_NEAR(hit.v, expected["v"].asDouble(), 1e-4 + 8.0 * slack / expected["height"].asDouble()) << "case " << i;
    EXPECT_EQ(hit.kind, 15);
    EXPECT_EQ(hit.hand, 1);
  }
  // The poses cross every border: a good share hit, some in the side margin.
  // The grazing tenth lies at the facing threshold, within rounding of it.
  EXPECT_GT(compared, 8500);
  // These floors keep the test from passing on skipped cases or misses alone. Without the 1000
  // grazing poses 9000 remain, so the floor of 8500 leaves room for 500 more near a border.
  EXPECT_GT(hits, 2000);
  EXPECT_GT(marginHits, 50);
}

TEST(TabletGeometry, BadPosesMiss) {
  const glm::mat4 turn(1.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // From below the screen's face straight up through its middle: a hit for
  // the sound pose, so each miss below is the bad value's.
  const glm::vec3 o(0.23f, -1.0f, 0.16f);
  const glm::vec3 d(0.0f, 1.0f, 0.0f);
  // With no turn the normal is +y, so a ray going up from y = -1 meets the seeing side. The middle
  // is at x = 0.0225 + 0.415 / 2 = 0.23 and z = 0.01 + 0.30 / 2 = 0.16, the values in o.
  ASSERT_GT(TabletGeometry::Intersect(o, d, turn, glm::vec3(0.0f), 1.0f, 0).distance, 0.0f);
  struct Case {
    const char* what;
    glm::vec3 origin, direction;
    glm::mat4 rotation;
    glm::vec3 position;
    float scale;
  };
  // Each row spoils one input of the sound pose, except "from behind", which mirrors both origin
  // and direction. glm::mat4(nan) puts NaN on the diagonal only and zeros elsewhere.
  const Case cases[] = {
      {"NaN origin", glm::vec3(nan, -1, 0.16f), d, turn, glm::vec3(0), 1.0f},
      {"NaN direction", o, glm::vec3(0, nan, 0), turn, glm::vec3(0), 1.0f},
      {"zero direction", o, glm::vec3(0), turn, glm::vec3(0), 1.0f},
      {"NaN rotation", o, d, glm::mat4(nan), glm::vec3(0), 1.0f},
      {"zero rotation", o, d, glm::mat4(0.0f), glm::vec3(0), 1.0f},
      {"NaN position", o, d, turn, glm::vec3(0, nan, 0), 1.0f},
      {"infinite position", o, d, turn, glm::vec3(inf, 0, 0), 1.0f},
      {"scale 0", o, d, turn, glm::vec3(0), 0.0f},
      {"NaN scale", o, d, turn, glm::vec3(0), nan},
      {"parallel", o, glm::vec3(1, 0, 0), turn, glm::vec3(0), 1.0f},
      {"from behind", glm::vec3(0.23f, 1.0f, 0.16f), glm::vec3(0, -1, 0), turn, glm::vec3(0), 1.0f},
      {"pointing away", o, -d, turn, glm::vec3(0), 1.0f},
  };
  for (const Case& c : cases) {
    const TabletHit hit = TabletGeometry::Intersect(c.origin, c.direction, c.rotation, c.position, c.scale, 0);
    // Exact equality also catches a NaN distance, which a check for "not above 0" would let
    // through.
    EXPECT_EQ(hit.distance, 0.0f) << c.what;
    EXPECT_EQ(hit.kind, 0) << c.what;
  }
}

TEST(TabletReadouts, TextsAsThePanelShowsThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each column is one channel's RGBA colour. The expected digits come from cutting, not rounding:
  // 0.5 * 255 = 127.5 becomes 7f, and 0.2 * 255 = 51 becomes 33.
  glm::mat4 colours(0.0f);
  colours[0] = glm::vec4(1.0f, 0.5f, 0.0f, 1.0f);
  colours[1] = glm::vec4(0.0f, 1.0f, 0.2f, 0.5f);
  colours[2] = glm::vec4(2.0f, -1.0f, nan, 1.0f);
  const std::string square = "\xE2\x96\xA0";
  struct Average {
    float value;
    int channel;
    const char* text;
    bool local;
  };
  // The number is cut to six characters, so 12.3456789 reads 12.345 and not 12.346, and 1234567
  // loses its last digit. A negative or NaN average gives an empty text with localCodePage set.
  const Average averages[] = {
      {12.3456789f, 0, "<c#ff7f00ff>\xE2\x96\xA0</c>12.345", false},
      {0.0f, 1, "<c#00ff337f>\xE2\x96\xA0</c>0.0000", false},
      {1234567.0f, 0, "<c#ff7f00ff>\xE2\x96\xA0</c>123456", false},
      // Components outside 0..1 are held at the ends of the two digits.
      {0.5f, 2, "<c#ff0000ff>\xE2\x96\xA0</c>0.5000", false},
      {-0.001f, 0, "", true},
      {nan, 0, "", true},
  };
  for (const Average& a : averages) {
    const TabletReadouts::Text text = TabletReadouts::AverageIntensity(a.value, colours, a.channel);
    EXPECT_EQ(text.text, a.text) << a.value;
    EXPECT_EQ(text.localCodePage, a.local) << a.value;
  }
  struct Porosity {
    float value;
    const char* text;
  };
  // The percentage is cut to five characters: 12.3456 reads 12.34, where rounding would give
  // 12.35. NaN leaves the heading without a number or percent sign.
  const Porosity porosities[] = {
      {0.123456f, "<b><c#3C3C3C46>POROSITY </c></b> 12.34%"},
      {1.0f, "<b><c#3C3C3C46>POROSITY </c></b> 100.0%"},
      {0.0f, "<b><c#3C3C3C46>POROSITY </c></b> 0.000%"},
      {nan, "<b><c#3C3C3C46>POROSITY </c></b> "},
  };
  for (const Porosity& p : porosities) EXPECT_EQ(TabletReadouts::Porosity(p.value).text, p.text) << p.value;
  const float inf = std::numeric_limits<float>::infinity();
  struct Coloc {
    glm::vec2 value;
    const char* first;
    const char* second;
  };
  // Unlike the porosity, these are rounded to two decimals, so 12.3456 reads 12.35, and NaN and
  // infinity are printed as words.
  const Coloc colocs[] = {
      {{0.25f, 0.123456f},
       "<b><c#e89c38ff>25.00%</c></b> of the 1st channel's volume",
       "<b><c#e89c38ff>12.35%</c></b> of the 2nd channel's volume"},
      {{nan, inf},
       "<b><c#e89c38ff>nan%</c></b> of the 1st channel's volume",
       "<b><c#e89c38ff>inf%</c></b> of the 2nd channel's volume"},
  };
  for (const Coloc& c : colocs) {
    EXPECT_EQ(TabletReadouts::Colocalization(c.value, 0).text, c.first);
    EXPECT_EQ(TabletReadouts::Colocalization(c.value, 1).text, c.second);
  }
}

TEST(WhiteboardMapping, CanvasPointAgreesWithNumpyAtTheEdges) {
  const glm::ivec2 canvas(512, 256);
  Json::Value cases(Json::arrayValue);
  // The six values in both directions make 36 cases, with the ends and the centre of the range
  // among them.
  const float values[] = {-1.0f, -0.5f, 0.0f, 0.33f, 0.71f, 1.0f};
  for (float u : values)
    for (float v : values) {
      Json::Value c(Json::objectValue);
      c["u"] = static_cast<double>(u);
      c["v"] = static_cast<double>(v);
      c["width"] = canvas.x;
      c["height"] = canvas.y;
      cases.append(c);
    }
  Json::Value request(Json::objectValue);
  request["cases"] = cases;
  const Json::Value model = TestSupport::RunScriptOracle("tablet_model.py", "point", request)["cases"];
  ASSERT_EQ(model.size(), cases.size());
  for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
    // asFloat gives back exactly the float that was widened for the request, so both sides map the
    // same point. The panel size goes to CanvasPoint only; the request carries just the canvas
    // size.
    const glm::ivec2 p = WhiteboardMapping::CanvasPoint(cases[i]["u"].asFloat(), cases[i]["v"].asFloat(), canvas,
                                                        glm::ivec2(780, 520));
    EXPECT_EQ(p.x, model[i][0].asInt()) << i;
    EXPECT_EQ(p.y, model[i][1].asInt()) << i;
  }
  // The corners the panel can reach: u = -1 at 0.0275 W, v = -1 at H, v = 1
  // above the canvas.
  EXPECT_EQ(WhiteboardMapping::CanvasPoint(-1.0f, -1.0f, canvas, {780, 520}), glm::ivec2(14, 256));
  // Points are not clamped to the canvas: v = 1 gives a negative row, and v = -1 gives row 256,
  // one past the last. Code that paints from these points has to cope with both.
  EXPECT_LT(WhiteboardMapping::CanvasPoint(1.0f, 1.0f, canvas, {780, 520}).y, 0);
  // Converting NaN to an integer is undefined in C++, so a NaN coordinate has a defined result of
  // its own, the origin.
  EXPECT_EQ(WhiteboardMapping::CanvasPoint(std::nanf(""), 0.0f, canvas, {780, 520}), glm::ivec2(0, 0));
}

TEST(WhiteboardMapping, PenColourAndPeerStrokeBounds) {
  EXPECT_EQ(WhiteboardMapping::PenColour({1.0f, 0.5f, 0.0f, 1.0f}, false, 0), glm::ivec4(255, 127, 0, 255));
  // With the flag set, the packed integer replaces the float colour. It is read as ARGB: 0x12,
  // 0x34 and 0x56 are kept, while the alpha 0x80 gives way to 255. The cast makes the integer
  // negative, so the sign must not leak into the channels.
  EXPECT_EQ(WhiteboardMapping::PenColour({1.0f, 0.5f, 0.0f, 1.0f}, true, static_cast<std::int32_t>(0x80123456u)),
            glm::ivec4(0x12, 0x34, 0x56, 255));
  const glm::ivec2 canvas(512, 256);
  WhiteboardStroke wild;
  // Points may lie up to one canvas size outside each side: x is held to -512..1024 and y to
  // -256..512. Colours are held to 0..255 and the radius to 0..16.
  wild.point1 = glm::ivec2(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
  wild.point2 = glm::ivec2(-600, 700);
  wild.color = glm::ivec4(-5, 300, 128, std::numeric_limits<int>::max());
  wild.radius = 1e30f;
  const WhiteboardStroke bounded = WhiteboardMapping::Bounded(wild, canvas);
  EXPECT_EQ(bounded.point1, glm::ivec2(1024, -256));
  EXPECT_EQ(bounded.point2, glm::ivec2(-512, 512));
  EXPECT_EQ(bounded.color, glm::ivec4(0, 255, 128, 255));
  EXPECT_EQ(bounded.radius, 16.0f);
  // NaN fails every ordered comparison, so a plain clamp could hand it through; the expected
  // radius is 0, the same as for a negative one.
  wild.radius = std::nanf("");
  EXPECT_EQ(WhiteboardMapping::Bounded(wild, canvas).radius, 0.0f);
  wild.radius = -3.0f;
  EXPECT_EQ(WhiteboardMapping::Bounded(wild, canvas).radius, 0.0f);
}

}  // namespace
