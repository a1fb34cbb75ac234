#pragma once
// What the narration tests in the started application share: a private
// PulseAudio daemon started before the application opens OpenAL (which
// reads its drivers once), frames paced to the wall clock as the window
// runs them (the microphone and the speakers run in real time), and the
// pictures and sounds kept where VOXMIRA_KEEP_SHOTS says.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "audio/pulsefixture.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "narration/narrationplayer.h"
#include "projects/applicationgltest.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "toolchain/support/convertedvolume.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace NarrationAppTest {

// Mouse buttons and their states as the desktop window sends them.
constexpr int k_middle = 2;
constexpr int k_pressed = 1;
constexpr int k_released = 2;

// Runs `line` through the shell, its failure a test failure; what it
// printed, stderr included.
inline std::string RunLine(const std::string& line) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(line + " 2>&1", &output), 0) << line << "\n" << output;
  return output;
}

inline std::string Bytes(const Raster& picture) {
  return picture.GetData() != nullptr
             ? std::string(static_cast<const char*>(static_cast<const void*>(picture.GetData())), picture.GetDataSize())
             : std::string();
}

class PacedNarrationTest : public ApplicationGlTest {
 protected:
  static constexpr float k_dt = 1.0f / 30.0f;

  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    std::string reason;
    ASSERT_TRUE(m_pulse.Start(&reason)) << reason;
    ApplicationGlTest::SetUp();
    if (HasFatalFailure()) return;
    // A video-free, even look: the room hidden, no bounding box lines.
    m_settings.SetBool("showBoundingBox", false);
    Configure();
    StartApplication();
  }
  void TearDown() override {
    if (m_parec > 0) AudioTest::PulseFixture::StopRecording(m_parec);
    if (m_core != nullptr) {
      NarrationPlayer* player = m_core->GetNarrationPlayer();
      if (player->GetState() == NarrationPlayer::Playing || player->GetState() == NarrationPlayer::Paused)
        player->StopPlaying();
      player->DiscardRecording();
    }
    ApplicationGlTest::TearDown();
    m_pulse.Stop();
  }
  // The test's own settings, before the application starts.
  virtual void Configure() {}

  // One frame as the window runs it, paced to about 30 a second and
  // stepped by the wall clock's time since the last one: a loaded
  // machine's slow frames keep the scene's clock with the sound's.
  void PacedFrame() {
    const auto now = std::chrono::steady_clock::now();
    const float dt = std::clamp(std::chrono::duration<float>(now - m_last).count(), 0.001f, 0.25f);
    m_last = now;
    m_app.Update(dt);
    m_app.DrawAll();
    m_app.EndFrameStep();
    std::this_thread::sleep_until(now + std::chrono::microseconds(static_cast<int>(k_dt * 1e6f)));
  }
  // A converted project, bright wherever a ray meets it, in the desktop
  // window of `side` pixels as `voxmira view` shows it, placed before the
  // eye and settled; null (with the failure added) when it does not open.
  VoxelProject* OpenPlacedProject(int side) {
    const std::filesystem::path volume =
        ConvertedVolume::WriteVolume(m_dir / "main", glm::vec3(1.0f), ConvertedVolume::Ramp(7, 65535));
    VoxelProject* project = OpenAndSettle(volume.string(), [](VoxelProject&) { return true; });
    if (project == nullptr) {
      ADD_FAILURE() << "the project did not open";
      return nullptr;
    }
    AttachNullDevice(side);
    if (HasFatalFailure()) return nullptr;
    m_app.OnShow();
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(0.0f);
    world->SetTranslation({0.0f, -1.5f, 2.0f});
    OctreeDriver* octree = project->GetOctree();
    for (int i = 0, quiet = 0; i < k_frameBudget && quiet < 2; ++i) {
      PacedFrame();
      quiet = octree->GetMissingBlockCount() == 0 && !octree->GetDrawList().empty() ? quiet + 1 : 0;
    }
    return project;
  }
  void Keep(const std::string& name, const std::string& bytes) {
    TestSupport::WriteFileBytes(m_dir / name, bytes);
    if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOTS")) {
      std::error_code ignored;
      std::filesystem::create_directories(keep, ignored);
      std::filesystem::copy_file(m_dir / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
  }

  AudioTest::PulseFixture m_pulse;
  TestSupport::TempDir m_dir;
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
  pid_t m_parec = -1;
};

}  // namespace NarrationAppTest
