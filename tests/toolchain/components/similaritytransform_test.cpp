// The similarity solver of the point-set registration against a numpy port
// of its steps (float32, numpy.linalg.svd) over 1,000 random sets, against
// skimage's SimilarityTransform.estimate (Umeyama's method) on the exact
// ones, and the cases a user meets: a pure translation, a scale about the
// centroid, mirrored, coincident, collinear and huge points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "support/scriptoracle.h"
#include "toolchain/components/transformationtool/similaritytransform.h"

namespace {

// Expects 16 numbers, column after column as glm stores them: number 13 is column 3, row 1, the y
// translation.
glm::mat4 FromColumns(const Json::Value& numbers) {
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = numbers[c * 4 + r].asFloat();
  return m;
}

glm::vec3 Vec(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

// Largest difference relative to the largest element of `want`.
float RelativeError(const glm::mat4& got, const glm::mat4& want) {
  // One scale serves all sixteen elements, so a large translation loosens the limit for the
  // rotation too: if the largest element is 12.5, a bound of 1e-6 allows each element to be off by
  // 1.25e-5.
  float largest = 0.0f;
  float error = 0.0f;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      largest = std::fmax(largest, std::fabs(want[c][r]));
      error = std::fmax(error, std::fabs(got[c][r] - want[c][r]));
    }
  return error / largest;
}

// Divides by the length of the first column alone, which is enough only when all axes are scaled
// alike. The sign is kept, so a reflection would remain one.
glm::mat3 RotationPart(const glm::mat4& m) { return glm::mat3(m) / glm::length(glm::vec3(m[0])); }

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Four corners of a tetrahedron and a fifth point: not coplanar.
const std::vector<glm::vec3> k_general = {
    {0.0f, 0.0f, 0.0f}, {3.0f, 0.5f, -1.0f}, {-1.0f, 2.0f, 0.7f}, {0.4f, -1.5f, 2.5f}, {1.0f, 1.0f, 1.0f}};

// The second point of each pair is the image of the first under x, so x itself is the exact answer
// the solver should find, up to rounding.
std::vector<PointPair> Pairs(const std::vector<glm::vec3>& first, const glm::mat4& x) {
  std::vector<PointPair> pairs;
  for (const glm::vec3& a : first) pairs.push_back({a, Apply(x, a)});
  return pairs;
}

TEST(SimilarityTransform, AgreesWithTheNumpyPortAndWithUmeyamaOnAThousandRandomSets) {
  Json::Value request(Json::objectValue);
  request["seed"] = 233;
  request["count"] = 1000;
  const Json::Value answer = TestSupport::RunScriptOracle("similarity_model.py", "cases", request);
  // Fatal, so that an oracle returning nothing cannot pass by leaving the loop without a case.
  ASSERT_EQ(answer["cases"].size(), 1000u);
  int exact = 0;
  int mirrored = 0;
  for (Json::ArrayIndex i = 0; i < answer["cases"].size(); ++i) {
    const Json::Value& c = answer["cases"][i];
    std::vector<PointPair> pairs;
    for (Json::ArrayIndex k = 0; k < c["first"].size(); ++k) pairs.push_back({Vec(c["first"][k]), Vec(c["second"][k])});
    const glm::mat4 x = SolveSimilarityTransform(pairs);
    EXPECT_LT(RelativeError(x, FromColumns(c["port"])), 1e-4f) << "case " << i << " of " << pairs.size() << " pairs";
    // Inexact sets are held against the port alone: with noise, a scale taken from the ratio of
    // the spreads and Umeyama's least-squares scale differ even when both are computed correctly.
    if (!c["exact"].asBool()) continue;
    const glm::mat4 umeyama = FromColumns(c["umeyama"]);
    if (c["mirrored"].asBool()) {
      // Umeyama's scale weighs the flipped direction negatively; ours is
      // the ratio of the spreads. The rotations are the same.
      ++mirrored;
      // The scale is divided out on both sides, leaving the part on which the two methods agree.
      const glm::mat3 got = RotationPart(x);
      const glm::mat3 want = RotationPart(umeyama);
      for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) EXPECT_NEAR(got[col][row], want[col][row], 1e-4f) << "mirrored case " << i;
      // A rotation times a positive scale has a positive determinant; a mirrored axis would make
      // it negative.
      EXPECT_GT(glm::determinant(glm::mat3(x)), 0.0f) << "mirrored case " << i << " gave a reflection";
    } else {
      ++exact;
      EXPECT_LT(RelativeError(x, umeyama), 1e-4f) << "exact case " << i;
    }
  }
  // Both kinds of exact set were met.
  EXPECT_GT(exact, 0);
  EXPECT_GT(mirrored, 0);
}

TEST(SimilarityTransform, APureTranslationGivesThatTranslation) {
  const glm::vec3 shift(12.5f, -3.0f, 0.25f);
  const glm::mat4 x = SolveSimilarityTransform(Pairs(k_general, glm::translate(glm::mat4(1.0f), shift)));
  const glm::mat4 want = glm::translate(glm::mat4(1.0f), shift);
  EXPECT_LT(RelativeError(x, want), 1e-6f);
}

TEST(SimilarityTransform, SecondPointsScaledByTwoAboutTheirCentroidGiveTwo) {
  glm::vec3 centroid(0.0f);
  for (const glm::vec3& p : k_general) centroid += p / static_cast<float>(k_general.size());
  // Read from right to left: centroid to the origin, double, move back, so p becomes 2p -
  // centroid. The centroid here is (0.68, 0.4, 0.64), and (3, 0.5, -1) goes to (5.32, 0.6, -2.64).
  const glm::mat4 about = glm::translate(glm::mat4(1.0f), centroid) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)) *
                          glm::translate(glm::mat4(1.0f), -centroid);
  const glm::mat4 x = SolveSimilarityTransform(Pairs(k_general, about));
  EXPECT_LT(RelativeError(x, about), 1e-6f);
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(glm::length(glm::vec3(x[axis])), 2.0f, 1e-6f);
}

TEST(SimilarityTransform, AMirroredArrangementGivesTheNearestRotationNotAReflection) {
  // Spread along the axes, least along z: mirrored in z, the rotation
  // nearest to the mirror is none at all.
  const std::vector<glm::vec3> flat = {{3, 0, 0}, {-3, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 0.3f}, {0, 0, -0.3f}};
  // Summed products of first and second coordinates are 18 along x, 8 along y and -0.18 along z. A
  // rotation can only flip axes in pairs, so undoing the z flip would cost x or y far more than it
  // gains; leaving all three alone fits best.
  const glm::mat4 mirror = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f));
  const glm::mat4 x = SolveSimilarityTransform(Pairs(flat, mirror));
  // The mirror keeps every distance, so the spreads are equal, the scale is 1 and so is its cube,
  // the determinant.
  EXPECT_NEAR(glm::determinant(glm::mat3(x)), 1.0f, 1e-5f);
  EXPECT_LT(RelativeError(glm::mat4(glm::mat3(x)), glm::mat4(1.0f)), 1e-5f);
}

TEST(SimilarityTransform, PointsThatCannotDetermineARotationHaveNoPlanarSpread) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<glm::vec3> points;
    bool spread;
  };
  // A plane is enough, because the third axis of a rotation follows from the other two. In the
  // rounding row, 2.0000002f is the next float above 2, a deviation that must not count as a
  // second direction. The huge row has to pass although 1e30 squared, 1e60, is far beyond the
  // float limit of about 3.4e38.
  const Case cases[] = {
      {"general", k_general, true},
      {"a plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, true},
      {"coincident", std::vector<glm::vec3>(99, glm::vec3(4.0f, 5.0f, 6.0f)), false},
      {"on one line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {-5, -5, -5}}, false},
      {"on one line but for rounding", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2.0000002f}, {3, 3, 3}}, false},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, false},
      {"a point of no number", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}}, false},
      {"huge", {{1e30f, 0, 0}, {-1e30f, 0, 0}, {0, 1e30f, 0}, {0, 0, -1e30f}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasPlanarSpread(c.points), c.spread) << c.name;
}

TEST(SimilarityTransform, PointsBeyondSinglePrecisionGiveNoFiniteResult) {
  // The same four points as the "huge" row above, where HasPlanarSpread accepts them. A passed
  // spread check therefore does not promise a usable matrix, and a caller has to test the result
  // for finite values as well.
  std::vector<PointPair> pairs;
  for (const glm::vec3& p : {glm::vec3(1e30f, 0, 0), glm::vec3(-1e30f, 0, 0), glm::vec3(0, 1e30f, 0),
                             glm::vec3(0, 0, -1e30f)})
    pairs.push_back({p, -p});
  const glm::mat4 x = SolveSimilarityTransform(pairs);
  bool finite = true;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) finite = finite && std::isfinite(x[c][r]);
  // One element that is infinite or not a number is enough; which one it is stays open.
  EXPECT_FALSE(finite);
}

}  // namespace
