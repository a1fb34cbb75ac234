// The tutorial's text on the application's full Core: the shipped tour read
// from the archive at Init, and a step's text as one billboard at the head
// minus the third column of the world's combined matrix (numpy), its
// texture asked of the label factory at 900 x 300 in style 3.
#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/fullcoretest.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

const bool k_home = TestSupport::UseProgramHome();

class TutorialBillboardTest : public FullCoreTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(k_home);
    FullCoreTest::SetUp();
  }
  void TearDown() override {
    TutorialProbe::Stop();
    Tutorial::GetInstance().Init(nullptr);
    FullCoreTest::TearDown();
  }
};

TEST_F(TutorialBillboardTest, TheStepsTextHangsBeforeTheHead) {
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Init(m_core.get());
  EXPECT_GE(tutorial.GetSteps().size(), 5u) << "the shipped tour";
  EXPECT_FALSE(tutorial.IsRunning());

  VF::VRWorldTransform& world = *m_core->GetVRWorldTransform();
  world.SetRotation(0.7f);
  world.SetTranslation({0.4f, -1.1f, 0.3f});
  world.SetHeadPosition({0.2f, 0.5f, 1.6f});
  Tutorial::Step step = TutorialProbe::StepWith({}, "done");
  step.text = "Point at the menu";
  TutorialProbe::Run({step});
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  tutorial.Update(0.011f);
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  ASSERT_EQ(renderer.GetBillboards().size(), 1u);

  Json::Value request(Json::objectValue);
  const glm::vec3 head = world.GetHeadPositionWorld();
  const glm::mat4 combined = world.GetCombinedMatrix();
  for (int i = 0; i < 3; ++i) request["head"].append(head[i]);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) request["matrix"].append(combined[c][r]);
  const Json::Value want = TestSupport::RunScriptOracle("tutorial_files.py", "billboard", request)["position"];
  const GeometryVertex& vertex = renderer.GetVertices()[0];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(vertex.position[i], want[i].asFloat(), 1e-5f) << i;
  EXPECT_FLOAT_EQ(vertex.size, 0.0012f);
  EXPECT_EQ(glm::ivec4(vertex.colour[0], vertex.colour[1], vertex.colour[2], vertex.colour[3]),
            glm::ivec4(255, 255, 255, 0));
  const BillboardRecord& record = renderer.GetBillboards()[0];
  EXPECT_EQ(record.rectangle, glm::ivec4(900, 300, 450, 150));
  ASSERT_TRUE(record.texture);
  // The factory's texture for that text: 900 x 300, the one it caches.
  EXPECT_EQ(record.texture, m_core->GetLabelTextureFactory()->GetLabelTexture(
                                step.text, glm::vec4(255.0f), glm::vec4(0.4f, 0.4f, 0.4f, 0.1f), 3,
                                glm::ivec2(900, 300), true));
  EXPECT_EQ(record.texture->GetWidth(), 900);
  EXPECT_EQ(record.texture->GetHeight(), 300);

  // A step without text shows nothing.
  TutorialProbe::Run({TutorialProbe::StepWith({}, "done")});
  renderer.Clear(false);
  tutorial.Update(0.011f);
  EXPECT_TRUE(renderer.GetVertices().empty());
}

}  // namespace
