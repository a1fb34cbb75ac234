// The two waits of the frame thread on a brick that never comes: the forced
// capture and the voxel value at a position both give up after their bound,
// with a warning, instead of waiting for ever (label slow: the bounds are
// tens of seconds).
#include <string>

#include <gtest/gtest.h>

#include "controlledbackend.h"
#include "octreecasterfixture.h"

namespace {

class ForcedStallTest : public OctreeCasterTesting::OctreeDrawTest {};

TEST_F(ForcedStallTest, ABrickThatNeverArrivesIsGivenUpAfterTheBound) {
  OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1).Close();
  auto backEnd = std::make_shared<OctreeTesting::ControlledBackEnd>();
  m_project = OctreeTesting::OpenOn(backEnd, m_dir.Path() / "octree", "octree");
  // Node 72, the brick in the upper corner on every axis, is never
  // delivered and reports no failure either.
  backEnd->SetNeverArriving({72});
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
  m_driver->SetUseFakeHeadPosition(true);
  m_driver->SetFakeHeadPosition(m_camera.GetEye());
  m_driver->SetForceHighRes(true);
  m_driver->Update();
  TestSupport::LogCapture log;
  Draw();
  // The nearest brick holds back the sweep and the reads after it: it alone
  // is given up, and every other brick is drawn.
  EXPECT_TRUE(log.Has("Block 72 of the capture did not arrive within 30 s and is left out")) << log.Text();
  EXPECT_TRUE(log.Has("64 blocks drawn for this frame so far; total of 64 blocks expected.")) << log.Text();
  EXPECT_FALSE(log.Has("blocks of the capture did not arrive")) << log.Text();
  m_driver->SetForceHighRes(false);

  log.Clear();
  glm::vec3 position(48.0f, 48.0f, 48.0f);
  EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, position), 0);
  EXPECT_TRUE(log.Has("block 72 of frame 0 did not arrive within 10 s")) << log.Text();
}

}  // namespace
