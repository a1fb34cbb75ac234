// A point that stands in the room and remembers the same place in project
// coordinates: the first pose taken apart as the point form does, the
// change callback run after it (and nothing at all while there is none),
// the second pose kept as given, and a second rotation without a unit
// corner reported through the assertion routine until the user ignores it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "interactiveobject/interactivepointdualtransformation.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "support/scriptedboxes.h"

namespace {

using Label = InteractivePointDualTransformation;

void ExpectMatrixEq(const glm::mat4& actual, const glm::mat4& expected) {
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(actual[column][row], expected[column][row]) << "element [" << column << "][" << row << "]";
}

using TestSupport::ScriptedBoxes;

TEST(InteractivePointDualTransformation, StartsAsAPointWithAnIdentitySecondPoseAndItsIndex) {
  for (int index : {1, 7, -3}) {
    SCOPED_TRACE(index);
    const Label label(index);
    EXPECT_EQ(label.GetIndex(), index);
    ExpectMatrixEq(label.GetSecondRotation(), glm::mat4(1.0f));
    EXPECT_EQ(label.GetSecondPosition(), glm::vec3(0.0f));
    ExpectMatrixEq(label.GetTransform(), glm::mat4(1.0f));
    // The point form: grab radius 0.1, movable, not scalable, visible.
    EXPECT_FLOAT_EQ(label.GetRadius(), 0.1f);
    EXPECT_TRUE(label.IsMovable());
    EXPECT_FALSE(label.IsScalable());
    EXPECT_TRUE(label.IsInside(glm::vec3(0.0f, 0.0999f, 0.0f), 0.0f));
    EXPECT_FALSE(label.IsInside(glm::vec3(0.0f, 0.1f, 0.0f), 0.0f));
    EXPECT_FALSE(label.GetReleaseCallback());
  }
}

// Before anyone can keep the second pose in step a grab changes nothing,
// and raises nothing; an emptied callback is the same as none.
TEST(InteractivePointDualTransformation, SetTransformWithoutAChangeCallbackDoesNothing) {
  const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, -1.0f, 2.0f)) *
                         glm::rotate(glm::mat4(1.0f), 0.8f, glm::vec3(0.0f, 0.0f, 1.0f));
  Label label(2);
  label.SetPositionRotation(glm::vec3(1.0f, 2.0f, 3.0f), glm::mat4(1.0f));
  EXPECT_NO_THROW(label.SetTransform(pose));
  EXPECT_EQ(label.GetPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
  ExpectMatrixEq(label.GetRotation(), glm::mat4(1.0f));

  int calls = 0;
  label.SetOnTransformChanged([&calls] { ++calls; });
  label.SetTransform(pose);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(label.GetPosition(), glm::vec3(pose[3]));

  label.SetOnTransformChanged(std::function<void()>());
  const glm::mat4 elsewhere = glm::translate(glm::mat4(1.0f), glm::vec3(9.0f));
  EXPECT_NO_THROW(label.SetTransform(elsewhere));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(label.GetPosition(), glm::vec3(pose[3]));
}

// The rotation takes the first three columns as they are and (0, 0, 0, 1)
// as the fourth; the position is the translation, never divided by its w.
// The callback runs once, after the pose changed, and the second pose is
// left to it.
TEST(InteractivePointDualTransformation, SetTransformTakesThePoseApartThenRunsTheCallback) {
  struct Case {
    const char* name;
    glm::mat4 pose;
  };
  glm::mat4 oddRows = glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0.5f, -0.75f)) *
                      glm::rotate(glm::mat4(1.0f), 1.2f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
  oddRows[0][3] = 0.5f;
  oddRows[2][3] = -2.0f;
  oddRows[3][3] = 4.0f;
  const Case cases[] = {
      {"Translation", glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f))},
      {"TurnedAndScaled", glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 0.0f, 2.0f)) *
                                         glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)),
                                     glm::vec3(2.0f, 3.0f, 0.5f))},
      {"BottomRowKeptInTheFirstColumnsOnly", oddRows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBoxes boxes;
    Label label(1);
    label.SetSecondTransform(glm::vec3(7.0f, 8.0f, 9.0f), glm::mat4(1.0f));
    std::vector<glm::vec3> seen;
    label.SetOnTransformChanged([&] { seen.push_back(label.GetPosition()); });
    label.SetTransform(c.pose);

    const glm::mat4 expectedRotation(c.pose[0], c.pose[1], c.pose[2], glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ExpectMatrixEq(label.GetRotation(), expectedRotation);
    EXPECT_EQ(label.GetPosition(), glm::vec3(c.pose[3].x, c.pose[3].y, c.pose[3].z));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], glm::vec3(c.pose[3])) << "the callback ran before the pose changed";
    EXPECT_EQ(label.GetSecondPosition(), glm::vec3(7.0f, 8.0f, 9.0f));
    EXPECT_TRUE(boxes.Boxes().empty()) << "a pose whose fourth column is forced has a unit corner";
  }
}

// A callback that maps the room position into the project, as the
// measurements' labels do, keeps the second position in step with every
// grab; replacing the callback drops the old one.
TEST(InteractivePointDualTransformation, TheChangeCallbackKeepsTheSecondPoseInStep) {
  const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.25f, 1.4f)), glm::vec3(0.5f));
  const glm::mat4 inverse = glm::inverse(model);
  Label label(3);
  int oldCalls = 0;
  label.SetOnTransformChanged([&oldCalls] { ++oldCalls; });
  label.SetOnTransformChanged([&label, inverse] {
    label.SetSecondTransform(glm::vec3(inverse * glm::vec4(label.GetPosition(), 1.0f)), glm::mat4(1.0f));
  });
  // Room (0.5, 0.75, 1.9) is project (1, 1, 1); room (0, 0.25, 1.4) the centre.
  label.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.75f, 1.9f)));
  EXPECT_NEAR(label.GetSecondPosition().x, 1.0f, 1e-5f);
  EXPECT_NEAR(label.GetSecondPosition().y, 1.0f, 1e-5f);
  EXPECT_NEAR(label.GetSecondPosition().z, 1.0f, 1e-5f);
  label.SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.25f, 1.4f)));
  EXPECT_NEAR(glm::length(label.GetSecondPosition()), 0.0f, 1e-5f);
  EXPECT_EQ(oldCalls, 0);
}

// The values are kept whatever the answer; Continue reports the next one
// again (from another label too), and Ignore silences every later one.
// One test for the whole check: once ignored it stays silent for the rest
// of the process.
TEST(InteractivePointDualTransformation, ASecondRotationWithoutUnitCornerIsReportedUntilIgnored) {
  ScriptedBoxes boxes({Platform::k_answerCancel, Platform::k_answerNo});  // Continue, then Ignore
  TestSupport::LogCapture log;

  glm::mat4 skewed = glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(1.0f, 0.0f, 0.0f));
  skewed[3][3] = 0.5f;
  glm::mat4 offCornerOnly(1.0f);
  offCornerOnly[3][0] = 2.0f;  // a translation in a rotation: not what the check is about

  Label first(1);
  Label second(2);
  first.SetSecondTransform(glm::vec3(1.0f, 2.0f, 3.0f), glm::mat4(1.0f));
  first.SetSecondTransform(glm::vec3(1.0f, 2.0f, 3.0f), offCornerOnly);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(log.Text(), "");

  first.SetSecondTransform(glm::vec3(-4.0f, 0.5f, 6.0f), skewed);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  const Platform::MessageBoxRequest& box = boxes.Boxes()[0];
  EXPECT_NE(box.title.find("interactiveobject\\interactivepointdualtransformation("), std::string::npos)
      << box.title;
  EXPECT_NE(box.text.find("rotationMatrix[3][3] is not 1.f"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("m_secondRotation[3][3] == 1.f - is false"), std::string::npos) << box.text;
  ASSERT_EQ(box.buttons.size(), 3u);
  EXPECT_TRUE(log.Has("interactiveobject\\interactivepointdualtransformation(")) << log.Text();
  EXPECT_TRUE(log.Has("): m_secondRotation[3][3] == 1.f")) << log.Text();
  EXPECT_TRUE(log.Has("rotationMatrix[3][3] is not 1.f")) << log.Text();
  ExpectMatrixEq(first.GetSecondRotation(), skewed);
  EXPECT_EQ(first.GetSecondPosition(), glm::vec3(-4.0f, 0.5f, 6.0f));

  // Continued: the next report comes, here from the other label; it is
  // answered Ignore.
  second.SetSecondTransform(glm::vec3(0.0f), skewed);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(second.GetSecondRotation()[3][3], 0.5f);

  log.Clear();
  first.SetSecondTransform(glm::vec3(5.0f), skewed);
  second.SetSecondTransform(glm::vec3(6.0f), skewed);
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(first.GetSecondPosition(), glm::vec3(5.0f));
  EXPECT_EQ(second.GetSecondPosition(), glm::vec3(6.0f));
}

}  // namespace
