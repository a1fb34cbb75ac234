// The studio camera in the started application over a converted volume
// opened by its path and placed in a turned and moved room, through the
// application's own frames: in data focus mode it looks at the project's
// voxel origin (where the placement's numbers put it), in user mode at the
// head-set's head carried into the turned room, and while on it lends the
// project's octree its position for the level of detail. Once the project
// is closed the data mode looks at the head again. The camera model's pose
// is the view frame built from the drone's position and that focus alone.
// The selector stays in its desktop state: the camera's frame step does not
// read it, and a head-set state's frames of the whole application cost
// seconds each on a software renderer.
#include <cmath>
#include <memory>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "dronecamera/dronecamera.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "imagearc/imagerender.h"
#include "support/programhome.h"
#include "toolchain/support/placedprojecttest.h"
#include "vfframework/vfscene/vfscenenode.h"

namespace {

const bool k_programHome = TestSupport::UseProgramHome();

using namespace PlacedProject;

// A null head-set whose head sits where the test puts it.
class HeadedVR : public NullVR {
 public:
  glm::vec3 GetHeadPosition() override { return head; }
  glm::vec3 head{0.1f, 0.2f, 1.5f};
};

struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 1.0f;
};

// The camera model's pose from the drone position p and focus c: columns
// s, u, f, p with f = normalize(c - p), s = normalize(-f.y, f.x, 0),
// u = normalize(f x s).
glm::mat4 ViewFrame(const glm::vec3& p, const glm::vec3& c) {
  const glm::vec3 f = glm::normalize(c - p);
  const glm::vec3 s = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
  const glm::vec3 u = glm::normalize(glm::cross(f, s));
  return glm::mat4(glm::vec4(s, 0.0f), glm::vec4(u, 0.0f), glm::vec4(f, 0.0f), glm::vec4(p, 1.0f));
}

void ExpectClose(const glm::mat4& got, const glm::mat4& want, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], 1e-4f) << what << " [" << c << "][" << r << "]";
}

class DroneProjectTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("mirrorSize", 1.0f);
    StartApplication();
    if (HasFatalFailure()) return;
    m_headset = std::make_shared<HeadedVR>();
    ASSERT_TRUE(m_headset->Init(64, 64));
    m_device = m_headset;
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({64, 64, 64, 64});
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->GetDroneCamera()->SetDroneEnabled(false);
    PlacedProjectTest::TearDown();
  }
  // The head in the turned and moved room, from the test's numbers.
  glm::vec3 HeadInTheRoom() const {
    return glm::vec3(glm::rotate(glm::mat4(1.0f), k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                     glm::vec4(m_headset->head, 1.0f)) +
           k_worldShift;
  }
  std::shared_ptr<HeadedVR> m_headset;
};

TEST_F(DroneProjectTest, TheFrameStepLooksAtTheOpenedProjectOrTheHeadAndLendsTheOctreeItsPosition) {
  ASSERT_NE(OpenVolumes(glm::vec3(0.5f, 0.5f, 1.0f), false), nullptr);
  ASSERT_EQ(m_core->GetCurrentProject(), m_project);
  const Placement placement;
  PlaceProject(m_project, placement);
  FixRoom();
  // The frames take the head from the head-set.
  for (int i = 0; i < 2; ++i) Frame();
  const glm::vec3 data = RoomOf(placement, glm::vec3(0.0f));
  const glm::vec3 head = HeadInTheRoom();
  ASSERT_GT(glm::length(data - head), 0.3f) << "the data must be told apart from the head";
  ASSERT_TRUE(Close(m_core->GetVRWorldTransform()->GetHeadPositionWorld(), head))
      << "the room is not where the test put it";

  DroneCamera* drone = m_core->GetDroneCamera();
  const glm::vec3 untouched(7.0f, 8.0f, 9.0f);
  const struct Row {
    bool open;
    int focusMode;
    bool enabled;
    glm::vec3 position;
  } rows[] = {
      {true, DroneCamera::k_focusData, true, {0.9f, -1.2f, 1.7f}},
      {true, DroneCamera::k_focusUser, true, {-0.6f, -1.5f, 1.3f}},
      {true, DroneCamera::k_focusData, false, {1.1f, -0.8f, 1.9f}},
      {false, DroneCamera::k_focusData, true, {0.7f, -1.6f, 1.2f}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "open " << r.open << " focus mode " << r.focusMode << " enabled " << r.enabled);
    if (!r.open && m_core->GetCurrentProject() != nullptr) {
      m_app.CloseOpenedProject();
      for (int i = 0; i < 3; ++i) Frame();
      FixRoom();
      ASSERT_EQ(m_core->GetCurrentProject(), nullptr);
    }
    if (r.open) {
      PlaceProject(m_project, placement);
      m_project->GetOctree()->SetFakeHeadPosition(untouched);
    }
    drone->SetDroneEnabled(r.enabled);
    drone->SetDronePosition(r.position);
    drone->SetFocusMode(r.focusMode);
    const bool onData = r.open && r.focusMode == DroneCamera::k_focusData;
    // Choosing the data mode looks at the data at once, before any frame.
    if (onData) {
      EXPECT_TRUE(Close(drone->GetFocusPoint(), data));
    }
    Frame();
    if (r.enabled) {
      const glm::vec3 focus = onData ? data : head;
      EXPECT_TRUE(Close(drone->GetFocusPoint(), focus))
          << drone->GetFocusPoint().x << ", " << drone->GetFocusPoint().y << ", " << drone->GetFocusPoint().z;
      EXPECT_EQ(drone->GetDronePosition(), r.position);
      ExpectClose(drone->GetTransform(), ViewFrame(r.position, focus), "transform");
      ExpectClose(drone->GetNode()->GetLocalMatrix(), ViewFrame(r.position, focus), "model");
      EXPECT_TRUE(drone->GetNode()->IsVisible());
      EXPECT_TRUE(drone->GetMirror()->GetVisible());
    } else {
      EXPECT_FALSE(drone->GetNode()->IsVisible());
      EXPECT_FALSE(drone->GetMirror()->GetVisible());
    }
    if (r.open) {
      EXPECT_EQ(m_project->GetOctree()->GetFakeHeadPosition(), r.enabled ? r.position : untouched);
    }
    drone->SetFocusMode(DroneCamera::k_focusUser);
  }
}

}  // namespace
