// A box that stands in the room and remembers its place, turn and length in
// a project's coordinates: the first pose taken apart as the box form does
// (mean column length as the uniform scale), the change callback after it,
// the second pose kept as given with its matrix worked out by hand, and a
// second rotation without a unit corner reported until the user ignores it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "platform/messagebox.h"
#include "support/scriptedboxes.h"

namespace {

using Box = InteractiveCuboidDualTransformation;

using TestSupport::ScriptedBoxes;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-6f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "component " << k;
}

TEST(InteractiveCuboidDualTransformation, StartsAsAnEmptyBoxWithAnIdentitySecondPose) {
  const Box box;
  EXPECT_EQ(box.GetBoxSize(), glm::vec3(0.0f));
  EXPECT_EQ(box.GetBoxScale(), 1.0f);
  EXPECT_EQ(box.GetSecondPosition(), glm::vec3(0.0f));
  EXPECT_EQ(box.GetSecondRotation(), glm::mat4(1.0f));
  EXPECT_TRUE(box.IsScalable());
  EXPECT_TRUE(box.IsMovable());
  EXPECT_TRUE(box.IsVisible());
}

// The pose: translation as position, the mean length of the three axis
// columns as the uniform scale, the columns divided by it as the rotation.
// The callback runs once, after all of that; without one nothing else
// happens, and an emptied callback is the same as none.
TEST(InteractiveCuboidDualTransformation, SetTransformTakesTheBoxApartThenRunsTheCallback) {
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, -2.0f, 0.5f)));
  // Column lengths 0.1, 0.2 and 0.6: the mean is 0.3.
  const glm::mat4 pose =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)) * turn, glm::vec3(0.1f, 0.2f, 0.6f));
  Box box;
  EXPECT_NO_THROW(box.SetTransform(pose));
  EXPECT_NEAR(box.GetBoxScale(), 0.3f, 1e-6f);

  std::vector<std::pair<glm::vec3, float>> seen;
  box.SetOnTransformChanged([&] { seen.emplace_back(box.GetPosition(), box.GetBoxScale()); });
  const glm::mat4 uniform = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, 0.4f, 1.5f)) * turn,
                                       glm::vec3(0.05f));
  box.SetTransform(uniform);
  ASSERT_EQ(seen.size(), 1u);
  ExpectNear(seen[0].first, glm::vec3(-0.3f, 0.4f, 1.5f));
  EXPECT_NEAR(seen[0].second, 0.05f, 1e-7f) << "the callback ran before the pose changed";
  for (int column = 0; column < 3; ++column) ExpectNear(glm::vec3(box.GetRotation()[column]), glm::vec3(turn[column]));
  EXPECT_EQ(box.GetRotation()[3], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  // The box form gives the matrix back.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(box.GetTransform()[i / 4][i % 4], uniform[i / 4][i % 4], 1e-6f) << i;

  box.SetOnTransformChanged(std::function<void()>());
  box.SetTransform(pose);
  EXPECT_EQ(seen.size(), 1u);
}

// translate(p) × R × scale(s): worked by hand for a quarter turn about z.
TEST(InteractiveCuboidDualTransformation, TheSecondMatrixPutsTheBoxInProjectCoordinates) {
  struct Case {
    const char* name;
    glm::vec3 position;
    glm::mat4 rotation;
    float scale;
    glm::vec3 x, y, z;  // where (1,0,0), (0,1,0), (0,0,1) land
  };
  const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  const Case cases[] = {
      {"QuarterTurnTwiceAsLong", {1.0f, 2.0f, 3.0f}, quarter, 2.0f, {1.0f, 4.0f, 3.0f}, {-1.0f, 2.0f, 3.0f},
       {1.0f, 2.0f, 5.0f}},
      {"NoTurnFortyFiveLong", {-1.0f, -1.0f, -1.0f}, glm::mat4(1.0f), 45.0f, {44.0f, -1.0f, -1.0f},
       {-1.0f, 44.0f, -1.0f}, {-1.0f, -1.0f, 44.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBoxes boxes;
    Box box;
    box.SetSecondTransform(c.position, c.rotation);
    box.SetSecondScale(c.scale);
    EXPECT_EQ(box.GetSecondPosition(), c.position);
    EXPECT_EQ(box.GetSecondScale(), c.scale);
    const glm::mat4 m = box.GetSecondMatrix();
    ExpectNear(glm::vec3(m * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)), c.position, 1e-5f);
    ExpectNear(glm::vec3(m * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f)), c.x, 1e-5f);
    ExpectNear(glm::vec3(m * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f)), c.y, 1e-5f);
    ExpectNear(glm::vec3(m * glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)), c.z, 1e-5f);
    EXPECT_TRUE(boxes.Boxes().empty());
  }
}

// A second rotation whose corner is not 1 is kept as given and reported
// with the check's own texts and place; after "Ignore" no box of this kind
// is shown again. Setting the first pose never touches the second.
TEST(InteractiveCuboidDualTransformation, ASecondRotationWithoutUnitCornerIsReportedUntilIgnored) {
  glm::mat4 bad(1.0f);
  bad[3][3] = 0.5f;
  {
    ScriptedBoxes boxes;
    Box box;
    box.SetSecondTransform(glm::vec3(1.0f, 2.0f, 3.0f), bad);
    EXPECT_EQ(box.GetSecondRotation()[3][3], 0.5f);
    EXPECT_EQ(box.GetSecondPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    const std::string shown = boxes.Boxes()[0].title + "\n" + boxes.Boxes()[0].text;
    EXPECT_NE(shown.find("m_secondRotation[3][3] == 1.f"), std::string::npos) << shown;
    EXPECT_NE(shown.find("rotationMatrix[3][3] is not 1.f"), std::string::npos) << shown;
    EXPECT_NE(shown.find("interactiveobject\\interactivecuboiddualtransformation"), std::string::npos) << shown;
    box.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(4.0f)));
    EXPECT_EQ(box.GetSecondPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
  }
  {
    ScriptedBoxes boxes({Platform::k_answerNo});  // Ignore
    Box box;
    box.SetSecondTransform(glm::vec3(0.0f), bad);
    box.SetSecondTransform(glm::vec3(0.0f), bad);
    Box other;
    other.SetSecondTransform(glm::vec3(0.0f), bad);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
  }
}

}  // namespace
