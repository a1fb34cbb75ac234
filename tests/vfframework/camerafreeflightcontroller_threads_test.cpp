// A managed host calls the application's input handlers from its own
// thread while the frame thread runs the controller's Update. The records
// must wait for the frame: under ThreadSanitizer any handler that touched
// the movement state directly shows as a race. The outcome is checked too:
// every record sent is applied, in order, by some frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include <glm/glm.hpp>

#include "vfframework/vfcamera.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using VF::BasicEvents::OnJoystickMoveEvent;
using VF::BasicEvents::OnKeyEvent;
using VF::BasicEvents::OnMouseButtonEvent;
using VF::BasicEvents::OnMouseMoveEvent;

constexpr std::uint64_t k_all = 0x7FFFFFFFFFFFFFFFull;

TEST(FreeFlightThreadsTest, HostRecordsWaitForTheFrameThread) {
  VF::EventManager manager;
  VF::VRWorldTransform world;
  VF::Camera camera;
  camera.SetUp(glm::vec3(0, 0, 1));
  camera.SetDirection(glm::vec3(1, 0, 0));
  VF::CameraFreeFlightController controller(&world);
  controller.SetCamera(&camera);
  manager.Subscribe<OnMouseButtonEvent>(&controller, k_all);
  manager.Subscribe<OnMouseMoveEvent>(&controller, k_all);
  manager.Subscribe<OnKeyEvent>(&controller, k_all);
  manager.Subscribe<OnJoystickMoveEvent>(&controller, k_all);

  // Only the host thread delivers: the event manager itself belongs to one
  // thread at a time.
  std::atomic<bool> hostDone{false};
  // The host starts once a frame has run, so that frames and records
  // overlap however the two threads are scheduled.
  std::atomic<bool> framing{false};
  // Few enough rounds that even with no frame between them the queue
  // holds every button record.
  constexpr int k_rounds = 500;
  std::thread host([&] {
    OnKeyEvent key;
    key.key = 3;
    OnMouseButtonEvent button;
    button.button = 1;
    OnMouseMoveEvent move;
    OnJoystickMoveEvent pad;
    while (!framing.load()) std::this_thread::yield();
    for (int i = 0; i < k_rounds; ++i) {
      key.action = 1;
      manager.Send(key, k_all);
      button.action = 1;
      manager.Send(button, k_all);
      move.x = static_cast<float>(i % 2);  // one pixel right, then back
      manager.Send(move, k_all);
      pad.axes[1] = (i % 3 == 0) ? 0.5f : 0.0f;
      manager.Send(pad, k_all);
      button.action = 2;
      manager.Send(button, k_all);
      key.action = 2;
      manager.Send(key, k_all);
      if (i % 64 == 0) std::this_thread::yield();
    }
    pad.axes[1] = 0.0f;
    manager.Send(pad, k_all);
    hostDone = true;
  });

  int frames = 0;
  do {
    controller.Update(1.0f / 60.0f, false);
    ++frames;
    framing = true;
  } while (!hostDone.load());
  host.join();
  controller.Update(1.0f / 60.0f, false);

  // Every round ended with the key and the pad released: later frames do
  // not move. The one-pixel drags go right and back; the last round, odd,
  // ends one pixel right: a net yaw of -0.002 rad.
  const glm::vec3 settled = world.GetTranslation();
  EXPECT_TRUE(std::isfinite(settled.x) && std::isfinite(settled.y) && std::isfinite(settled.z));
  controller.Update(1.0f, false);
  EXPECT_EQ(world.GetTranslation(), settled);
  const glm::vec3 d = camera.GetDirection();
  EXPECT_NEAR(std::atan2(d.y, d.x), -0.002f, 1e-5f);
  EXPECT_NEAR(world.GetRotation(), -0.002f, 1e-5f);
  EXPECT_GT(frames, 0);
}

}  // namespace
