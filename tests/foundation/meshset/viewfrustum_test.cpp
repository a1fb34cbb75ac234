// The view frustum against the numpy model of scripts/frustum_oracle.py:
// planes, corners and the box test over random perspective and orthographic
// view-projections, the identity's planes, and matrices and boxes that are
// not numbers.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/viewfrustum.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"

namespace {

// The tolerance is relative above magnitude 1 and absolute below it: at 1e-5, an expected 50
// allows 5e-4, while 0.2 or 0 allows 1e-5. Without the floor, an expected 0 would allow no error
// at all.
float Tolerance(float expected, float relative) { return relative * std::max(1.0f, std::fabs(expected)); }

TEST(ViewFrustumTest, IdentitySeesTheClipCube) {
  const ViewFrustum frustum(glm::mat4(1.0f));
  // A plane is (normal, offset) with the normal pointing inwards, so n.p + d >= 0 on the inner
  // side: (-1, 0, 0, 1) keeps x <= 1. The order is right, left, bottom, top, z <= 1, z >= -1, and
  // callers that index the planes depend on it.
  const std::array<glm::vec4, 6> planes = {glm::vec4(-1, 0, 0, 1), glm::vec4(1, 0, 0, 1), glm::vec4(0, 1, 0, 1),
                                           glm::vec4(0, -1, 0, 1), glm::vec4(0, 0, -1, 1), glm::vec4(0, 0, 1, 1)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(frustum.GetPlanes()[i], planes[i]) << i;
  // The four corners at z = 1 come first, then the four at z = -1, both going round in the same x
  // and y order.
  const std::array<glm::vec3, 8> corners = {glm::vec3(-1, -1, 1),  glm::vec3(1, -1, 1),  glm::vec3(1, 1, 1),
                                            glm::vec3(-1, 1, 1),   glm::vec3(-1, -1, -1), glm::vec3(1, -1, -1),
                                            glm::vec3(1, 1, -1),   glm::vec3(-1, 1, -1)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frustum.GetCorners()[i], corners[i]) << i;
  EXPECT_TRUE(frustum.IntersectsBox({-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_FALSE(frustum.IntersectsBox({2.0f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f}));
  // This box encloses the whole frustum and none of its own corners lies inside, so a test that
  // looked just for corners in view would reject it.
  EXPECT_TRUE(frustum.IntersectsBox({-9.0f, -9.0f, -9.0f, 9.0f, 9.0f, 9.0f}));
  // Straddling the right plane: some corners inside.
  EXPECT_TRUE(frustum.IntersectsBox({0.5f, -0.1f, -0.1f, 1.5f, 0.1f, 0.1f}));
}

TEST(ViewFrustumTest, PlanesMeetWhereThreeMeet) {
  // Three planes x = 1, y = 2, z = 3 and three that never meet in one point.
  EXPECT_EQ(ViewFrustum::IntersectPlanes({1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}), glm::vec3(1, 2, 3));
  // The planes x = 1 and x = 2 are parallel, so there is no common point and the answer is the
  // zero vector.
  EXPECT_EQ(ViewFrustum::IntersectPlanes({1, 0, 0, -1}, {1, 0, 0, -2}, {0, 0, 1, -3}), glm::vec3(0.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN must also end in the zero vector. It could not slip through as a result, since NaN
  // compares unequal to everything.
  EXPECT_EQ(ViewFrustum::IntersectPlanes({nan, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}), glm::vec3(0.0f));
}

TEST(ViewFrustumTest, NumbersThatAreNotNumbersSeeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float bad : {nan, inf}) {
    // The one-value constructor fills the diagonal and leaves the other twelve elements zero.
    glm::mat4 matrix(bad);
    const ViewFrustum frustum(matrix);
    EXPECT_FALSE(frustum.IntersectsBox({-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f})) << bad;
  }
  // A zero matrix has no plane normals: nothing is in view.
  EXPECT_FALSE(ViewFrustum(glm::mat4(0.0f)).IntersectsBox({-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}));
  const ViewFrustum identity(glm::mat4(1.0f));
  // Here the frustum is sound and the box is not. Comparisons with NaN are false, so a test that
  // merely looked for corners behind a plane would find none and accept the box.
  EXPECT_FALSE(identity.IntersectsBox({nan, nan, nan, nan, nan, nan}));
}

TEST(ViewFrustumTest, MatchesTheNumpyModelOverRandomViews) {
  constexpr int k_matrices = 20;
  constexpr int k_boxes = 5000;
  TestSupport::TempDir dir;
  const std::string out = (dir / "frustum.f32").string();
  Json::Value request(Json::objectValue);
  request["seed"] = 174;
  request["matrices"] = k_matrices;
  request["boxes"] = k_boxes;
  request["out"] = out;
  const Json::Value answer = TestSupport::RunScriptOracle("frustum_oracle.py", "", request);
  // The answer counts one box more than was requested, which is why the record size uses k_boxes +
  // 1 and the loop below runs up to and including k_boxes.
  ASSERT_EQ(answer["boxes"].asInt(), k_boxes + 1);
  const std::string bytes = TestSupport::ReadFileBytes(out);
  // One record is 16 matrix floats, 6 planes of 4, 8 corners of 3, then 8 floats a box: 64 + 5001
  // * 8 = 40072 floats. The size check that follows keeps the pointer arithmetic below inside the
  // buffer.
  const std::size_t perMatrix = 16 + 24 + 24 + static_cast<std::size_t>(k_boxes + 1) * 8;
  ASSERT_EQ(bytes.size(), perMatrix * k_matrices * 4);
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), bytes.size());

  int seen = 0;
  int behind = 0;
  for (int m = 0; m < k_matrices; ++m) {
    SCOPED_TRACE("matrix " + std::to_string(m));
    const float* record = values.data() + perMatrix * static_cast<std::size_t>(m);
    // make_mat4 reads the 16 floats column by column, glm's own storage order.
    const ViewFrustum frustum(glm::make_mat4(record));
    for (int p = 0; p < 6; ++p) {
      for (int c = 0; c < 4; ++c) {
        // Planes start after the matrix, at float 16; plane 2's offset is at 16 + 8 + 3 = 27.
        const float expected = record[16 + 4 * p + c];
        EXPECT_NEAR(frustum.GetPlanes()[p][c], expected, Tolerance(expected, 1e-5f)) << "plane " << p << "." << c;
      }
    }
    for (int k = 0; k < 8; ++k) {
      for (int c = 0; c < 3; ++c) {
        const float expected = record[40 + 3 * k + c];
        // Corners start at 16 + 24 = 40 and get ten times the planes' tolerance.
        EXPECT_NEAR(frustum.GetCorners()[k][c], expected, Tolerance(expected, 1e-4f)) << "corner " << k << "." << c;
      }
    }
    const float* boxes = record + 64;
    int wrong = 0;
    for (int b = 0; b <= k_boxes; ++b) {
      const float* box = boxes + 8 * b;
      const bool accepted = frustum.IntersectsBox({box[0], box[1], box[2], box[3], box[4], box[5]});
      const bool inView = box[6] != 0.0f;
      const bool wholeBehind = box[7] != 0.0f;
      seen += inView;
      behind += wholeBehind;
      // Two answers are wrong: rejecting a box that is in view, and accepting one wholly behind a
      // plane. A box with neither flag may go either way, so a conservative test passes.
      if ((inView && !accepted) || (wholeBehind && accepted)) {
        // Five boxes a matrix are printed, while the count goes on for the check after the loop.
        if (++wrong <= 5) {
          ADD_FAILURE() << "box " << b << " (" << box[0] << ", " << box[1] << ", " << box[2] << ") - (" << box[3]
                        << ", " << box[4] << ", " << box[5] << ") in view " << inView << ", behind a plane "
                        << wholeBehind << ", accepted " << accepted;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // The draw covers both kinds; otherwise the comparison says little.
  EXPECT_GT(seen, k_matrices * k_boxes / 20);
  // Of 100,000 requested boxes, more than 5,000 must be in view and more than 25,000 behind a
  // plane.
  EXPECT_GT(behind, k_matrices * k_boxes / 4);
}

}  // namespace
