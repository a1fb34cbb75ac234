// What the user sees of the studio camera: the application (its own full
// Core, a head-set state through a null head-set) with the camera switched
// on shows the camera model where a pinhole projection of the camera's
// position puts it.
// VOXMIRA_KEEP_SHOT names a folder to keep the pictures in (raw RGBA).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "dronecamera/dronecamera.h"
#include "support/programhome.h"
#include "../vxapplication/roompicturetest.h"

namespace {

const bool k_programHome = TestSupport::UseProgramHome();

using DronePictureTest = RoomPictureTest;

// The model's body is authored orange (sRGB 0.95, 0.45, 0.1): whatever the
// light's strength, red leads green by about two to one (sRGB) or five to
// one (linear) and blue is near nothing. A grey or white body has all three
// alike and counts for nothing here.
bool Body(const std::uint8_t* p) {
  const int r = p[0];
  const int g = p[1];
  const int b = p[2];
  return r > 60 && g * 10 < r * 6 && b * 2 < g + 10;
}

TEST_F(DronePictureTest, TheCameraModelShowsWhereItFlies) {
  m_core->GetVRSelector()->SetState(2);
  std::vector<std::uint8_t> pixels = Frame();
  const glm::vec3 eye = m_core->GetCamera()->GetEye();
  const glm::vec3 forward = m_core->GetCamera()->GetDirection();
  DroneCamera* drone = m_core->GetDroneCamera();
  drone->SetDroneEnabled(true);
  int shot = 0;
  for (const glm::vec3 offset :
       {glm::vec3(0.15f, 0.0f, 0.05f), glm::vec3(-0.2f, 0.0f, 0.25f), glm::vec3(0.0f, 0.5f, -0.2f)}) {
    const glm::vec3 at = eye + forward + offset;
    SCOPED_TRACE(testing::Message() << "camera at " << at.x << ", " << at.y << ", " << at.z);
    drone->SetDronePosition(at);
    for (int i = 0; i < 2; ++i) pixels = Frame();
    Keep(pixels, "drone" + std::to_string(shot++) + ".rgba");
    double sx = 0.0;
    double sy = 0.0;
    int n = 0;
    for (int y = 0; y < m_gl->Height(); ++y) {
      for (int x = 0; x < m_gl->Width(); ++x) {
        if (!Body(&pixels[(static_cast<std::size_t>(y) * m_gl->Width() + x) * 4])) continue;
        sx += x + 0.5;
        sy += y + 0.5;
        ++n;
      }
    }
    ASSERT_GT(n, 50) << "no camera model drawn";
    // A head-set state draws the window with the null head-set's own view.
    const glm::vec2 want = Projected(at, NullVR::k_tangent);
    EXPECT_NEAR(sx / n, want.x, 2.0);
    EXPECT_NEAR(sy / n, want.y, 2.0);
    // The camera records what it sees: its picture is the capture's last.
    const Raster last = m_core->GetCaptureManager()->GetLastRaster();
    EXPECT_TRUE(last.Valid());
  }
}

}  // namespace
