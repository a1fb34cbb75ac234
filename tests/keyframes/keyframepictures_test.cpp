// What a user sees of key frames in the started application:
// - a camera gizmo queued over the empty room changes the capture along
//   numpy's projection of its first face through the capture's camera, and
//   nowhere else than there and along its four short edges
//   (scripts/gizmo_picture_check.py);
// - a volume with two world-state key frames whose cut planes differ,
//   played: at the first key frame's time the capture is the one taken when
//   it was added (PSNR of at least 35 dB), and halfway between them the
//   room's cut planes are numpy's blend of the two and the capture differs
//   from both (scripts/playback_check.py);
// - the R key's video of such a track holds a frame for every frame period
//   of its end time and one at the end, as ffprobe counts them;
// - pressed in the shown desktop window, the R key records the window's own
//   view (its first frame, decoded by ffmpeg, is the off-screen render of
//   that view: scripts/mp4_oracle.py) into "<project><date>.mp4" in the
//   Videos folder, and the window keeps its view after the video.
// VOXMIRA_KEEP_SHOT names a PNG to keep the gizmo's capture in, and
// VOXMIRA_KEEP_SHOTS a folder for the playback's captures.
#include <cstdlib>
#include <regex>
#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "core/core.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframegizmos.h"
#include "keyframes/keyframemanager.h"
#include "projects/applicationgltest.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/picturerequest.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "toolchain/support/convertedvolume.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

constexpr int k_side = 128;

std::string Bytes(const Raster& picture) {
  return picture.GetData() != nullptr
             ? std::string(static_cast<const char*>(static_cast<const void*>(picture.GetData())), picture.GetDataSize())
             : std::string();
}

class KeyFramePicturesTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ApplicationGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartInTheLitRoom();
    if (HasFatalFailure()) return;
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(0.0f);
    world->SetTranslation(glm::vec3(0.0f));
  }

  // The capture after a frame, seen from m_eye along m_direction (by
  // default +y through a narrow lens, so that a pixel of a gizmo's 2 mm
  // band stays covered); `queue` adds to
  // the frame's geometry after the frame has cleared it.
  template <typename Queue>
  std::string Capture(Queue queue) {
    Frame();
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye(m_eye);
    camera->SetDirection(m_direction);
    queue();
    const Raster picture = m_app.OffScreenRender({k_side, k_side}, false, m_fieldOfView, false);
    m_view = camera->GetView();
    m_projection = camera->GetProjection();
    EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
    return Bytes(picture);
  }

  // Frames until the volume misses no brick two frames running; false
  // (with a failure) when it never does.
  bool Settle(VoxelProject& project) {
    OctreeDriver* octree = project.GetOctree();
    int quiet = 0;
    for (int i = 0; i < k_frameBudget && quiet < 2; ++i) {
      Frame();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 2) << "the view never settled";
    return quiet == 2;
  }
  // The capture once the volume has settled.
  std::string SettledCapture(VoxelProject& project) {
    Settle(project);
    return Capture([] {});
  }

  // A flat video of `height` rows at 30 frames a second started with the R
  // key and drawn to its end; the finished file's path, or empty (with a
  // failure) when there is none.
  std::string RecordWithTheRKey(int height) {
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetStringVariable("videoCaptureMode", "Flat");
    ConfigManager::SetIntVariable("videoCaptureResolution", height);
    m_app.OnKeyPressed({9, 0, 2, 0, 0, 0});
    std::string file;
    {
      const auto sink =
          std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(m_core->GetCaptureManager()->GetCaptureReceiver());
      EXPECT_NE(sink, nullptr) << "the R key started no video";
      if (sink == nullptr) return {};
      file = KeyFrameCaptureReceiverProbe::FileName(*sink);
    }
    // The capture manager lets the sink go once it is done, which finishes
    // the file; a frame budget bounds a video that never ends.
    int frames = 0;
    for (; frames < 2000 && m_core->GetCaptureManager()->GetCaptureReceiver() != nullptr; ++frames) Frame();
    if (m_core->GetCaptureManager()->GetCaptureReceiver() != nullptr) {
      ADD_FAILURE() << "still recording after " << frames << " frames";
      return {};
    }
    if (!std::filesystem::is_regular_file(file)) {
      ADD_FAILURE() << "no video at " << file;
      return {};
    }
    return file;
  }

  glm::vec3 m_eye{0.0f, -2.0f, 1.5f};
  glm::vec3 m_direction{0.0f, 1.0f, 0.0f};
  float m_fieldOfView = 20.0f;
  TestSupport::TempDir m_dir;
  glm::mat4 m_view{1.0f};
  glm::mat4 m_projection{1.0f};
};

TEST_F(KeyFramePicturesTest, AGizmoOverTheEmptyRoomCoversTheProjectionOfItsFirstFace) {
  // A key frame's camera 0.63 m ahead looking back at the eye, turned about
  // its axis and tilted: its first face (the near plane at 8 cm of a 60
  // degree, 3:2 lens) lies 55 cm from the eye.
  const glm::mat4 frustum = glm::inverse(glm::perspective(glm::radians(60.0f), 1.5f, 0.08f, 2.0f));
  const glm::vec3 position = m_eye + glm::vec3(0.0f, 0.63f, 0.0f);
  const glm::quat rotation = glm::angleAxis(glm::radians(-90.0f), glm::vec3(1, 0, 0)) *
                             glm::angleAxis(0.3f, glm::vec3(0, 0, 1)) * glm::angleAxis(0.15f, glm::vec3(1, 0, 0));
  const glm::ivec3 colour(255, 0, 255);

  const std::string without = Capture([] {});
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  ASSERT_NE(renderer, nullptr);
  bool queued = false;
  const std::string with =
      Capture([&] { queued = QueueCameraGizmo(*renderer, frustum, position, rotation, colour, nullptr); });
  ASSERT_TRUE(queued);
  ASSERT_FALSE(without.empty());
  ASSERT_EQ(with.size(), without.size());

  TestSupport::TempDir dir;
  Json::Value request = TestSupport::PictureRequest(dir, k_side, m_view, m_projection, with, without);
  request["frustum"] = TestSupport::JsonMatrixValue(frustum);
  for (int axis = 0; axis < 3; ++axis) request["position"].append(position[axis]);
  for (float v : {rotation.x, rotation.y, rotation.z, rotation.w}) request["quaternion"].append(v);
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) request["png"] = keep;
  const Json::Value answer = TestSupport::RunScriptOracle("gizmo_picture_check.py", "", request);
  SCOPED_TRACE("numpy's corners " + answer["corners"].toStyledString());
  // The whole face is in the picture: its outline is at least a few
  // hundred quarter pixels long.
  EXPECT_GT(answer["samples"].asInt(), 200);
  EXPECT_EQ(answer["uncovered"].asInt(), 0) << "first at " << answer["first_uncovered"].toStyledString();
  EXPECT_GT(answer["changed"].asInt(), 0);
  EXPECT_EQ(answer["stray"].asInt(), 0);
}

TEST_F(KeyFramePicturesTest, APlayedTrackShowsItsFirstKeyFrameAndTheBlendHalfway) {
  // A ramp over the whole 16-bit range, bright wherever a ray meets it: the
  // room's desk and floor are dark, and a dim volume before them would hide
  // what the cut planes change.
  const std::filesystem::path volume =
      ConvertedVolume::WriteVolume(m_dir / "main", glm::vec3(1.0f), ConvertedVolume::Ramp(7, 65535));
  VoxelProject* project = OpenAndSettle(volume.string(), [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  AttachNullDevice(k_side);
  if (HasFatalFailure()) return;
  const glm::vec3 centre = project->GetTransformation()->GetPosition();
  m_eye = centre + glm::vec3(0.5f, -1.4f, 0.6f);
  m_direction = glm::normalize(centre - m_eye);
  m_fieldOfView = 60.0f;
  KeyFrameManager* manager = m_core->GetKeyFrameManager();
  ASSERT_NE(manager, nullptr);
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(1);
  ASSERT_NE(track, nullptr);
  StateSync::WorldState& world = *m_core->GetWorldState();

  // The two key frames' planes, put in the room's world state as the cut
  // plane tool's edits arrive there: the first held until 500 ms, the
  // second from 2000 ms.
  const glm::vec4 first(1.0f, 0.0f, 0.0f, 0.05f), second(0.0f, 0.6f, 0.8f, -0.05f);
  const auto placePlane = [&](const glm::vec4& plane) {
    world.SetCutplane(0, plane);
    world.SetReceivedUpdate(true);
  };
  placePlane(first);
  const std::string addedFirst = SettledCapture(*project);
  track->AddKeyFrame(0, 500, true);
  placePlane(second);
  const std::string addedSecond = SettledCapture(*project);
  track->AddKeyFrame(2000, 0, true);
  ASSERT_EQ(track->GetKeyFrames().size(), 2u);

  // Played from the start: the first key frame holds over the frames.
  manager->SetTime(0, true);
  manager->SetPlayKeyFrameSequence(true);
  const std::string playedFirst = SettledCapture(*project);
  EXPECT_LT(manager->GetTime(), 500) << "the first key frame's span ended while settling";
  manager->SetPlayKeyFrameSequence(false);
  EXPECT_EQ(world.GetCutplane(0), first);

  // Halfway between the end of the first span and the second.
  const int halfway = 1250;
  manager->SetTime(halfway, true);
  const std::string half = SettledCapture(*project);
  EXPECT_EQ(manager->GetTime(), halfway);

  const std::string names[] = {"added_first", "added_second", "first", "half"};
  const std::string* pictures[] = {&addedFirst, &addedSecond, &playedFirst, &half};
  Json::Value request(Json::objectValue);
  request["size"] = k_side;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(pictures[i]->size(), addedFirst.size()) << names[i];
    ASSERT_FALSE(pictures[i]->empty()) << names[i];
    TestSupport::WriteFileBytes(m_dir / (names[i] + ".rgb"), *pictures[i]);
    request[names[i]] = (m_dir / (names[i] + ".rgb")).string();
  }
  request["t0"] = 500;
  request["t1"] = 2000;
  request["t"] = halfway;
  for (int i = 0; i < 10; ++i) {
    Json::Value from(Json::arrayValue), to(Json::arrayValue), now(Json::arrayValue);
    for (int k = 0; k < 4; ++k) {
      from.append(i == 0 ? first[k] : 0.0f);
      to.append(i == 0 ? second[k] : 0.0f);
      now.append(world.GetCutplane(i)[k]);
    }
    request["from"].append(from);
    request["to"].append(to);
    request["planes"].append(now);
  }
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOTS")) request["png_folder"] = keep;
  const Json::Value answer = TestSupport::RunScriptOracle("playback_check.py", "", request);
  SCOPED_TRACE("numpy's planes " + answer["expected"].toStyledString());
  // The two key frames show different cuts, or nothing here is tested.
  EXPECT_GT(answer["added_differ"].asDouble(), 0.01);
  EXPECT_GE(answer["psnr_first"].asDouble(), 35.0);
  EXPECT_LE(answer["plane_error"].asDouble(), 1e-5);
  EXPECT_GT(answer["half_changed_from_first"].asDouble(), 0.005);
  EXPECT_GT(answer["half_changed_from_second"].asDouble(), 0.005);
}

TEST_F(KeyFramePicturesTest, TheRKeysVideoOfAPlayedTrackHasAFrameForEachPeriodOfItsEndTimeAndOneAtTheEnd) {
  VoxelProject* project = OpenAndSettle(ConvertedVolume::WriteVolume(m_dir / "main", glm::vec3(1.0f)).string(),
                                        [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  AttachNullDevice(k_side);
  if (HasFatalFailure()) return;
  KeyFrameManager* manager = m_core->GetKeyFrameManager();
  ASSERT_NE(manager, nullptr);
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(1);
  ASSERT_NE(track, nullptr);
  StateSync::WorldState& world = *m_core->GetWorldState();
  world.SetCutplane(0, glm::vec4(1.0f, 0.0f, 0.0f, 0.05f));
  world.SetReceivedUpdate(true);
  Frame();
  track->AddKeyFrame(0, 500, true);
  world.SetCutplane(0, glm::vec4(0.0f, 0.6f, 0.8f, -0.05f));
  world.SetReceivedUpdate(true);
  Frame();
  track->AddKeyFrame(2000, 0, true);
  ASSERT_EQ(manager->GetEndTime(), 2000);

  const std::string file = RecordWithTheRKey(72);
  ASSERT_FALSE(file.empty());
  std::string counted;
  ASSERT_EQ(TestSupport::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=nb_read_frames,width,height -of csv=p=0 " +
                                        TestSupport::ShellQuote(file) + " 2>&1",
                                    &counted),
            0)
      << counted;
  while (!counted.empty() && (counted.back() == '\n' || counted.back() == '\r')) counted.pop_back();
  // 2000 ms at 30 frames a second, and the frame at 2000 ms itself.
  EXPECT_EQ(counted, "128,72,61") << file;
}

TEST_F(KeyFramePicturesTest, TheRKeyInTheShownWindowRecordsTheWindowsViewAndLeavesItThere) {
  VoxelProject* project = OpenAndSettle(ConvertedVolume::WriteVolume(m_dir / "main", glm::vec3(1.0f)).string(),
                                        [](VoxelProject&) { return true; });
  ASSERT_NE(project, nullptr);
  // A video leaves the project's bounding box out, so the window's view it
  // must equal is the one without the box: its thin light lines cost little
  // over a pale room but several dB over the room's dark desk and floor.
  m_settings.SetBool("showBoundingBox", false);
  // The window is shown as `voxmira view` shows it: the desktop device,
  // and the window's own start of the room's intro.
  AttachNullDevice(k_side);
  if (HasFatalFailure()) return;
  m_app.OnShow();
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetRotation(0.0f);
  world->SetTranslation({0.0f, -1.5f, 1.5f});
  ASSERT_TRUE(Settle(*project)) << "the window's view never settled";
  VF::Camera* camera = m_core->GetCamera();
  const glm::mat4 windowView = camera->GetView();
  // The video's size and lens.
  const glm::ivec2 size(128, 72);
  const Raster before = m_app.OffScreenRender(size, false, 75.0f, false);
  ASSERT_EQ(before.GetDataType(), Raster::RGB8);
  Frame();

  // Two key frames of this state 2000 ms apart.
  const std::shared_ptr<ITrack> track = m_core->GetKeyFrameManager()->GetKeyFrameTrack(1);
  ASSERT_NE(track, nullptr);
  track->AddKeyFrame(0, 0, true);
  track->AddKeyFrame(2000, 0, true);
  const std::string file = RecordWithTheRKey(size.y);
  ASSERT_FALSE(file.empty());
  const std::filesystem::path path(file);
  EXPECT_EQ(VF::FileSystem::GetAbsolutePath(VF::Path(path.stem().string()), VF::Location::UserVideos).string() +
                ".mp4",
            file)
      << "not in the Videos folder";
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(project->GetProjectName() +
                                                                     "\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.mp4")))
      << path.filename();

  TestSupport::WriteFileBytes(m_dir / "window.raw", Bytes(before));
  Json::Value request(Json::objectValue);
  request["file"] = file;
  request["raw"] = (m_dir / "window.raw").string();
  request["width"] = size.x;
  request["height"] = size.y;
  request["count"] = 1;
  const Json::Value pictures = TestSupport::RunScriptOracle("mp4_oracle.py", "pictures", request);
  // 2000 ms at 30 frames a second, and the frame at 2000 ms itself.
  EXPECT_EQ(pictures["frames"].asInt(), 61) << file;
  ASSERT_EQ(pictures["psnr"].size(), 1u) << file;
  EXPECT_GE(pictures["psnr"][0].asDouble(), 35.0) << "the video's first frame is not the window's view: " << file;

  // The window's view after the video is the one before it.
  for (int i = 0; i < 3; ++i) Frame();
  const glm::mat4 afterView = camera->GetView();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(afterView[c][r], windowView[c][r], 1e-4f) << "view matrix " << c << "," << r;
  const Raster after = m_app.OffScreenRender(size, false, 75.0f, false);
  TestSupport::WriteFileBytes(m_dir / "after.raw", Bytes(after));
  request["raw"] = (m_dir / "after.raw").string();
  const Json::Value again = TestSupport::RunScriptOracle("mp4_oracle.py", "pictures", request);
  ASSERT_EQ(again["psnr"].size(), 1u);
  EXPECT_GE(again["psnr"][0].asDouble(), 35.0) << "the window's view after the video is not the one it recorded";
}

}  // namespace
