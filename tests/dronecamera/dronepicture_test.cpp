// What the user sees of the studio camera: the application (its own full
// Core, a head-set state through a null head-set) with the camera switched
// on shows the camera model (orange, as its scene file says) where a pinhole
// projection of the camera's position puts it; the drone's own view looks
// from the drone at its focus and shows the user's own avatar model.
// VOXMIRA_KEEP_SHOT names a folder to keep the pictures in (raw RGBA).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <json/json.h>

#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "dronecamera/dronecamera.h"
#include "support/avatarmanagerprobe.h"
#include "support/jsontext.h"
#include "support/programhome.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrworldtransform.h"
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

std::string Vector(const glm::vec3& v) {
  std::ostringstream out;
  out.precision(9);
  out << "[" << v.x << ", " << v.y << ", " << v.z << "]";
  return out.str();
}

std::string Matrix(const glm::mat4& m) {
  std::ostringstream out;
  out.precision(9);
  out << "[";
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out << (c + r ? ", " : "") << m[c][r];
  out << "]";
  return out.str();
}

// The drone's own view (a square capture drawn while it flies) looks from
// the drone at its focus: the first screenshot's camera model, fed the
// drone's eye and focus, agrees with the view and projection it drew with.
TEST_F(DronePictureTest, TheDroneViewLooksFromTheDroneAtItsFocus) {
  m_core->GetVRSelector()->SetState(2);
  Frame();
  DroneCamera* drone = m_core->GetDroneCamera();
  drone->SetDroneEnabled(true);
  drone->SetDronePosition(m_core->GetCamera()->GetEye() + glm::vec3(0.6f, -0.8f, 0.3f));
  Frame();
  const glm::vec3 eye = drone->GetDronePosition();
  const glm::vec3 focus = drone->GetFocusPoint();
  ASSERT_GT(glm::length(focus - eye), 0.5f);
  const float fov = drone->GetCaptureReceiver()->GetFOV();
  // A frame's order: the drone's step, then the capture drawn before the
  // window's own views take the camera.
  drone->Update(0.0f);
  m_core->GetCaptureManager()->DoOffScreenRender(m_app.get());
  const Raster picture = m_core->GetCaptureManager()->GetLastRaster();
  // The frame gives the drone the (square) window's size, so that the
  // check's square perspective applies.
  ASSERT_GT(picture.GetSize().x, 0);
  ASSERT_EQ(picture.GetSize().x, picture.GetSize().y);
  const VF::Camera* camera = m_core->GetCamera();
  std::ostringstream json;
  json.precision(9);
  json << "{\"eye\": " << Vector(eye) << ", \"target\": " << Vector(focus) << ", \"up\": [0, 0, 1], \"fov\": " << fov
       << ", \"near\": " << camera->GetNearPlane() << ", \"far\": " << camera->GetFarPlane()
       << ", \"direction\": " << Vector(camera->GetDirection()) << ", \"view\": " << Matrix(camera->GetView())
       << ", \"projection\": " << Matrix(camera->GetProjection()) << "}";
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("droneview-" + std::to_string(static_cast<long>(::getpid())));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "case.json";
  TestSupport::WriteFileBytes(file, json.str());
  const std::filesystem::path script = std::filesystem::path(VOXMIRA_TEST_SCRIPTS_DIR) / ".." / ".." / "executiondriver" /
                                       "scripts" / "screenshot_check.py";
  std::string verdict;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script.string()) +
                                        " camera " + TestSupport::ShellQuote(file.string()) + " 2>&1",
                                    &verdict),
            0)
      << verdict;
  EXPECT_EQ(verdict, "ok\n") << json.str();
  std::filesystem::remove_all(dir);
}

Json::Value JsonMatrix(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(static_cast<double>(m[c][r]));
  return out;
}

// With the user's own avatar model (tests/avatarmanager/scripts/make_glb.py's
// drawseven: a red head, teeth, body and a see-through mesh, taken from the
// avatar cache by the application's avatar manager), the drone's own view
// shows that model at the user's head and nothing else (no line figure):
// its pixels against avatar_draw_model.py, which reads the GLB file itself
// and rasterises it with the drone's camera and the user's pose. The drone
// films the user from the front: the fixture's one-sided faces are culled
// from behind, as any model's back faces are.
TEST_F(DronePictureTest, TheDroneViewShowsTheUsersOwnAvatarModel) {
  const std::filesystem::path scripts =
      std::filesystem::path(VOXMIRA_TEST_SCRIPTS_DIR) / ".." / ".." / "avatarmanager" / "scripts";
  TestSupport::TempDir made;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote((scripts / "make_glb.py").string()) + " --draw " +
                                        TestSupport::ShellQuote(made.Path().string()) + " 2>&1",
                                    &output),
            0)
      << output;
  const std::filesystem::path glb = made / "drawseven.glb";
  const std::filesystem::path cache =
      VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string();
  std::filesystem::create_directories(cache);
  std::filesystem::copy_file(glb, cache / "drawseven.0.glb", std::filesystem::copy_options::overwrite_existing);
  TestSupport::SettingsScope settings;
  settings.SetString("avatarServiceAddress", "");
  settings.SetString("avatarGlbURL", "https://avatars.example/drawseven.glb");
  settings.SetInt("avatarGlbVersion", 0);
  settings.SetInt("avatarEmotion", 0);
  AvatarManager* avatars = m_core->GetAvatarManager();
  ASSERT_NE(avatars, nullptr);
  avatars->AddModel(-1);
  AvatarManagerProbe::Settle(*avatars);
  ASSERT_NE(AvatarManagerProbe::Model(*avatars, "avatar"), nullptr) << "the cached model was not loaded";

  m_core->GetVRSelector()->SetState(2);
  Frame();
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  DroneCamera* drone = m_core->GetDroneCamera();
  drone->SetDroneEnabled(true);
  drone->SetDronePosition(world->GetHeadPositionWorld() + glm::vec3(0.25f, 0.9f, 0.05f));
  Frame();
  ASSERT_TRUE(drone->GetShouldDrawAvatarMesh());
  // Eyes open: the blink timer well before its next blink.
  AvatarManagerProbe::SetBlinkTimer(*avatars, -1, 3.0f);
  drone->Update(0.0f);
  m_core->GetCaptureManager()->DoOffScreenRender(m_app.get());
  const Raster picture = m_core->GetCaptureManager()->GetLastRaster();
  ASSERT_TRUE(picture.Valid());
  const int w = picture.GetSize().x;
  const int h = picture.GetSize().y;
  const VF::Camera* camera = m_core->GetCamera();
  glm::mat4 pose = world->GetCombinedMatrix();
  pose[3] = glm::vec4(world->GetHeadPositionWorld(), pose[3].w);

  TestSupport::TempDir work;
  Json::Value request(Json::objectValue);
  request["glb"] = glb.string();
  request["size"].append(w);
  request["size"].append(h);
  request["emotion"] = 0;
  request["mouth"] = static_cast<double>(drone->GetAvatarMouthOpen());
  request["timer"] = AvatarManagerProbe::BlinkTimers(*avatars)[-1];
  request["transform"] = JsonMatrix(pose);
  request["vp"] = JsonMatrix(camera->GetProjection() * camera->GetView());
  TestSupport::WriteFileBytes(work / "request.json", TestSupport::CompactJson(request));
  std::string error;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote((scripts / "avatar_draw_model.py").string()) + " " +
                                        TestSupport::ShellQuote((work / "request.json").string()) + " " +
                                        TestSupport::ShellQuote((work / "out").string()) + " 2>&1",
                                    &error),
            0)
      << error;
  const std::string ids = TestSupport::ReadFileBytes(work / "out" / "ids.u8");
  const std::string blend = TestSupport::ReadFileBytes(work / "out" / "blend.u8");
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(w) * h);
  ASSERT_EQ(blend.size(), ids.size());
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
    TestSupport::WriteFileBytes(std::filesystem::path(keep) / "droneavatar.raw",
                                std::string(static_cast<const char*>(static_cast<const void*>(picture.GetData())),
                                            picture.GetDataSize()));
  }
  const auto covered = [&](int x, int y) {
    const std::size_t i = static_cast<std::size_t>(y) * w + x;
    return ids[i] != 0 || blend[i] != 0;
  };
  // The empty view is black: a pixel is drawn when any channel is lit.
  const int channels = static_cast<int>(picture.GetBytesPerVoxel());
  const auto drawn = [&](int x, int y) {
    const std::uint8_t* p = picture.GetScanLinePtr(y, 0) + static_cast<std::size_t>(x) * channels;
    return p[0] > 8 || p[1] > 8 || p[2] > 8;
  };
  int coveredCount = 0;
  int disagree = 0;
  int offEdge = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool model = covered(x, y);
      coveredCount += model ? 1 : 0;
      if (drawn(x, y) == model) continue;
      ++disagree;
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h && covered(nx, ny) != model) edge = true;
        }
      offEdge += edge ? 0 : 1;
    }
  }
  EXPECT_GT(coveredCount, w * h / 50) << "the model covers too little of the picture to compare";
  EXPECT_LE(disagree * 200, w * h) << "more than 0.5 % of the pixels disagree with the model";
  EXPECT_EQ(offEdge, 0) << "pixels away from the model's edge disagree";
  drone->SetDroneEnabled(false);
}

}  // namespace
