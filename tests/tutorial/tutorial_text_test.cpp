// The step's text as the user sees it placed: one billboard a step ahead of
// the head, its texture from the label factory at 900 x 300, against numpy's
// head position minus the third column of the combined matrix.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/fullcoretest.h"
#include "support/testfiles.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

// Poses a full Core, runs a single tutorial frame on it and compares the billboard left in the
// renderer with a position worked out in a separate Python process. The tutorial is a singleton
// that outlives each test, so the fixture resets it before the base class takes down the Core it
// was given.
class TutorialTextTest : public FullCoreTest {
 protected:
  void TearDown() override {
    TutorialProbe::Reset(Tutorial::GetInstance());
    FullCoreTest::TearDown();
  }
};

TEST_F(TutorialTextTest, TheStepsTextStandsAheadOfTheHead) {
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Init(m_core.get());
  ASSERT_FALSE(tutorial.GetSteps().empty()) << "the application's Tutorial.xml gives no steps";
  VF::VRWorldTransform& world = *m_core->GetVRWorldTransform();
  // A turn, a shift and a head offset are all set because an identity matrix has equal rows and
  // columns: reading a row in place of a column would then go unnoticed.
  world.SetRotation(0.7f);
  world.SetMatrix(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 0.1f)), 0.4f, glm::vec3(0, 0, 1)));
  world.SetHeadPosition({0.2f, 0.5f, 1.6f});
  Tutorial::Step shown;
  shown.text = "Hold the grip button";
  // Neither step names an end event, so the empty event sent further down ends the first and makes
  // this one current.
  Tutorial::Step silent;
  TutorialProbe::Run(tutorial, {shown, silent});
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  tutorial.Update(0.0f);
  ASSERT_EQ(renderer.GetBillboards().size(), 1u);
  const BillboardRecord& record = renderer.GetBillboards()[0];
  ASSERT_TRUE(record.texture);
  EXPECT_EQ(record.rectangle, glm::ivec4(900, 300, 450, 150));
  const GeometryVertex& vertex = renderer.GetVertices()[static_cast<std::size_t>(record.vertex)];
  const glm::mat4 combined = world.GetCombinedMatrix();
  const glm::vec3 head = world.GetHeadPositionWorld();
  std::string numbers;
  // glm indexes by column first, so the numbers go out column by column. After numpy's row-wise
  // reshape, row 2 holds glm's third column, which is why the script reads m[2, :3].
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) numbers += std::to_string(combined[c][r]) + ",";
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " -c " +
                              TestSupport::ShellQuote("import numpy as np; m = np.array([" + numbers +
                                                      "]).reshape(4, 4); h = np.array([" + std::to_string(head.x) +
                                                      "," + std::to_string(head.y) + "," + std::to_string(head.z) +
                                                      "]); print(*(h - m[2, :3]))");
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "%f %f %f", &x, &y, &z), 3) << output;
  // std::to_string keeps six decimals, so each input is off by at most 5e-7 and their difference
  // by about 1e-6, well inside the tolerance.
  EXPECT_NEAR(vertex.position.x, x, 1e-5);
  EXPECT_NEAR(vertex.position.y, y, 1e-5);
  EXPECT_NEAR(vertex.position.z, z, 1e-5);
  EXPECT_FLOAT_EQ(vertex.size, 0.0012f);
  EXPECT_EQ(vertex.colour[3], 0);
  // A step without text shows nothing.
  tutorial.NotifyEvent("");
  renderer.Clear(false);
  tutorial.Update(0.0f);
  EXPECT_TRUE(renderer.GetBillboards().empty());
}

}  // namespace
