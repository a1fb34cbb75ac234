// The head slab: its two planes against numpy's transform of the room-space
// planes into project space (scripts/head_slab_oracle.py), the worked case,
// nothing while off, the hand's width at the next frame, and frames whose
// view gives no direction.
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/headslabmanager.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/testproject.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using TestSupport::ShellQuote;

std::string Numbers(const float* values, int count) {
  std::string text;
  char word[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof(word), "%.9g ", static_cast<double>(values[i]));
    text += word;
  }
  return text;
}

std::vector<double> Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/head_slab_oracle.py") +
          " planes " + arguments + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  std::istringstream words(output);
  std::vector<double> values;
  for (double v = 0.0; words >> v;) values.push_back(v);
  EXPECT_EQ(values.size(), 8u) << output;
  return values;
}

// A project that keeps the slabs it is handed.
class SlabProject : public TestSupport::TestProject {
 public:
  SlabProject() : TestSupport::TestProject(nullptr, false, true) {}
  // Puts another placement in the project's place; null gives back its own.
  void UsePlacement(ITransformation* placement) {
    if (m_own == nullptr) m_own = m_transformation;
    m_transformation = placement != nullptr ? placement : m_own;
  }
  void SetSlab(glm::vec4 first, glm::vec4 second, bool share) override { slabs.push_back({first, second, share}); }
  struct Slab {
    glm::vec4 nearPlane;
    glm::vec4 farPlane;
    bool shared;
  };
  std::vector<Slab> slabs;

 private:
  ITransformation* m_own = nullptr;
};

class HeadSlabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetFloat("slabWidthL", 0.1f);
    m_settings.SetFloat("slabWidthR", 0.35f);
  }
  TestSupport::SettingsScope m_settings;
  SlabProject m_project;
  VF::VRWorldTransform m_world;
  HeadSlabManager m_slab;
};

TEST_F(HeadSlabTest, OffAfterConstructionAndOffCallsNothing) {
  EXPECT_FALSE(m_slab.GetEnabled());
  EXPECT_FALSE(m_slab.GetRightHand());
  m_slab.Update(m_world, &m_project);
  EXPECT_TRUE(m_project.slabs.empty());
  m_slab.SetEnabled(true);
  m_slab.Update(m_world, nullptr);
  m_slab.SetEnabled(false);
  m_slab.Update(m_world, &m_project);
  EXPECT_TRUE(m_project.slabs.empty());
}

// The eye at the origin looking down -z, scale 2, the left hand's 0.1:
// planes (0, 0, -1, -0.4) and (0, 0, 1, 0.6) when the matrices map nothing.
TEST_F(HeadSlabTest, TheWorkedCase) {
  // Scale 2 only in the width: the project's matrices stay identities.
  class ScaleOnly : public UserCoordinateFrameTransformation {
   public:
    float GetScale() const override { return 2.0f; }
  } placement;
  m_project.UsePlacement(&placement);
  m_slab.SetEnabled(true);
  m_slab.Update(m_world, &m_project);
  ASSERT_EQ(m_project.slabs.size(), 1u);
  EXPECT_EQ(m_project.slabs[0].nearPlane, glm::vec4(0.0f, 0.0f, -1.0f, -0.4f));
  EXPECT_NEAR(m_project.slabs[0].farPlane.z, 1.0f, 1e-6f);
  EXPECT_NEAR(m_project.slabs[0].farPlane.w, 0.6f, 1e-6f);
  EXPECT_EQ(glm::vec3(m_project.slabs[0].farPlane), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(m_project.slabs[0].shared);
  m_project.UsePlacement(nullptr);
}

// Placements with a position, a turn, a scale and a voxel scale, under a
// turned and moved viewer: numpy's planes; the right hand's width from the
// next frame on.
TEST_F(HeadSlabTest, PlanesMatchNumpysTransformIntoProjectSpace) {
  struct Case {
    glm::vec3 position;
    float angle;
    glm::vec3 axis;
    float scale;
    glm::vec3 voxelScale;
    glm::vec3 eye;
    float yaw;
    float pitch;
  };
  const Case cases[] = {
      {glm::vec3(0.3f, 1.2f, -0.5f), 0.7f, glm::vec3(0.0f, 0.0f, 1.0f), 1.5f, glm::vec3(1.0f, 1.0f, 2.5f),
       glm::vec3(0.1f, 1.6f, 0.2f), 0.4f, -0.3f},
      {glm::vec3(-1.0f, 0.5f, 2.0f), 2.1f, glm::vec3(1.0f, 2.0f, -0.5f), 0.25f, glm::vec3(0.5f, 3.0f, 1.0f),
       glm::vec3(-0.4f, 1.1f, 1.0f), -1.2f, 0.6f},
  };
  for (const Case& c : cases) {
    UserCoordinateFrameTransformation& placement = *static_cast<UserCoordinateFrameTransformation*>(
        m_project.GetTransformation());
    placement.SetPosition(c.position);
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), c.angle, glm::normalize(c.axis)));
    placement.SetScale(c.scale);
    placement.SetVoxelScale(c.voxelScale);
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), c.eye) *
                           glm::rotate(glm::mat4(1.0f), c.yaw, glm::vec3(0.0f, 1.0f, 0.0f)) *
                           glm::rotate(glm::mat4(1.0f), c.pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    m_world.SetMatrix(pose);
    m_world.SetEyePosition(c.eye);
    m_world.SetRotation(0.35f);
    m_world.SetTranslation(glm::vec3(0.2f, -0.1f, 0.05f));
    for (const bool right : {false, true}) {
      SCOPED_TRACE(right ? "right hand" : "left hand");
      m_project.slabs.clear();
      m_slab.SetEnabled(true);
      m_slab.SetRightHand(right);
      m_slab.Update(m_world, &m_project);
      ASSERT_EQ(m_project.slabs.size(), 1u);
      const glm::mat4 combined = m_world.GetCombinedMatrix();
      const glm::vec3 eye = m_world.GetEyePositionWorld();
      const glm::mat4 model = placement.GetModelMatrix();
      const std::vector<double> expected =
          Oracle(Numbers(glm::value_ptr(combined), 16) + Numbers(glm::value_ptr(eye), 3) +
                 Numbers(glm::value_ptr(model), 16) + Numbers(&c.scale, 1) + (right ? "0.35" : "0.1"));
      ASSERT_EQ(expected.size(), 8u);
      const glm::vec4 got[2] = {m_project.slabs[0].nearPlane, m_project.slabs[0].farPlane};
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(got[i / 4][i % 4], expected[static_cast<std::size_t>(i)],
                    1e-4 * std::max(1.0, std::abs(expected[static_cast<std::size_t>(i)])))
            << i;
    }
  }
}

// A pose that is not a number, or a placement that flattens every
// direction, gives no planes: the frame's update is skipped with a warning.
TEST_F(HeadSlabTest, AFrameWithoutADirectionLeavesThePlanes) {
  m_slab.SetEnabled(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    TestSupport::LogCapture log;
    glm::mat4 pose(1.0f);
    pose[2][2] = nan;
    m_world.SetMatrix(pose);
    m_slab.Update(m_world, &m_project);
    EXPECT_TRUE(m_project.slabs.empty());
    EXPECT_TRUE(log.Has("The head slab has no direction")) << log.Text();
  }
  {
    TestSupport::LogCapture log;
    m_world.SetMatrix(glm::mat4(1.0f));
    m_world.SetEyePosition(glm::vec3(nan, 0.0f, 0.0f));
    m_slab.Update(m_world, &m_project);
    EXPECT_TRUE(m_project.slabs.empty());
    EXPECT_TRUE(log.Has("The head slab has no direction")) << log.Text();
  }
  {
    TestSupport::LogCapture log;
    m_world.SetEyePosition(glm::vec3(0.0f));
    static_cast<UserCoordinateFrameTransformation*>(m_project.GetTransformation())->SetVoxelScale(glm::vec3(0.0f));
    m_slab.Update(m_world, &m_project);
    EXPECT_TRUE(m_project.slabs.empty());
    EXPECT_TRUE(log.Has("The head slab has no direction")) << log.Text();
  }
}

}  // namespace
