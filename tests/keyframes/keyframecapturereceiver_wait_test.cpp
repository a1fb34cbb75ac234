// When the video sink lets the scene be recorded: not while meshes load,
// not before the narrator's avatar is there during a narration, not while
// the full-resolution data is missing at high data quality; each wait ends
// after ten seconds of wall time with one warning naming what is missing.
#include "keyframes/keyframecapturereceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "avatarmanager/avatarmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/avatarmanagerprobe.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "support/narrationplayerprobe.h"

namespace {

// Runs a real receiver against a session core whose projects, narration and avatars the tests set
// up, with a clock they move by hand, so that ten seconds of waiting take no time.
class CaptureWaitTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here.
    if (HasFatalFailure()) return;
    m_core.AddProjectManagers();
    // These must be valid before the receiver is built: one that cannot record answers that a
    // frame is needed whatever is missing, and the waits could not be seen.
    m_settings.SetInt("captureFrameRate", 30);
    m_settings.SetString("videoCaptureMode", "Normal");
    m_settings.SetBool("useHighDataQuality", false);
    m_receiver = std::make_unique<KeyFrameCaptureReceiver>((m_dir / "wait").string(), glm::ivec2(16, 16), 48000,
                                                           2147483647, &m_core);
    // The clock reads m_now at each call, so setting the member is enough to move the time.
    KeyFrameCaptureReceiverProbe::SetClock(*m_receiver, [this] { return m_now; });
  }
  void TearDown() override {
    m_receiver.reset();
    // The projects and the avatar manager are locals of the test bodies and are gone by now, so
    // the core's pointers to them are cleared before the tasks are waited for and the base class
    // is torn down.
    m_core.SetAvatarManager(nullptr);
    m_core.SetProject(nullptr);
    m_core.SetAttachedProject(nullptr);
    TaskManager::GetInstance()->WaitForAll();
    DataVfGlTest::TearDown();
  }

  // Whether a frame is wanted at each of the times, in seconds of wall time.
  std::vector<bool> At(const std::vector<double>& times) {
    // The receiver remembers a wait between calls, also across separate calls of At: the first
    // refusal starts the ten seconds and a later time is measured from it.
    std::vector<bool> wanted;
    for (double t : times) {
      m_now = t;
      wanted.push_back(m_receiver->IsFrameNeeded());
    }
    return wanted;
  }
  // The first entry is the narrator's; an empty one means no avatar.
  void SetAvatarList(const std::vector<std::string>& list) {
    m_core.GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_userAvatarURLsSection, list);
  }

  TestSupport::SessionCore m_core;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  std::unique_ptr<KeyFrameCaptureReceiver> m_receiver;
  double m_now = 100.0;
};

using Wanted = std::vector<bool>;

TEST_F(CaptureWaitTest, MeshesStillLoadingInEitherProjectHoldTheRecordingForTenSeconds) {
  // With no project set there is nothing to wait for.
  EXPECT_EQ(At({100.0}), Wanted{true});
  VoxelProject main(&m_core);
  VoxelProject attached(&m_core);
  m_core.SetProject(&main);
  m_core.SetAttachedProject(&attached);
  EXPECT_EQ(At({100.5}), Wanted{true});
  for (VoxelProject* project : {&main, &attached}) {
    TestSupport::LogCapture log;
    project->GetMeshSetPtr()->AddPendingMeshName("cell");
    // The wait begins at 200, so 209.9 is still inside it. The extra brackets keep the commas of
    // the list from splitting the macro's arguments.
    EXPECT_EQ(At({200.0, 205.0, 209.9}), (Wanted{false, false, false}));
    project->GetMeshSetPtr()->RemovePendingMesh("cell", false);
    EXPECT_EQ(At({210.0}), Wanted{true});
    // A new wait starts from its own beginning.
    project->GetMeshSetPtr()->AddPendingMeshName("nucleus");
    EXPECT_EQ(At({300.0, 309.0, 310.0, 311.0}), (Wanted{false, false, true, true}));
    // The log covers both waits. At 210 the first one had also reached ten seconds, so a count of
    // one shows that the mesh's removal ended it and not the time limit.
    EXPECT_EQ(log.Count("records on without the meshes still loading"), 1u) << log.Text();
    project->GetMeshSetPtr()->RemovePendingMesh("nucleus", false);
    EXPECT_EQ(At({312.0}), Wanted{true});
  }
}

TEST_F(CaptureWaitTest, ANarrationWaitsForTheNarratorsAvatarWhenTheNarratorHasOne) {
  NarrationPlayer* narration = m_core.GetNarrationPlayer();
  NarrationPlayerProbe::SetState(narration, 2);
  struct Case {
    std::vector<std::string> list;
    bool wanted;
  };
  // Without an avatar service (none in this session) a narrator with an
  // avatar is waited for; one without is not.
  const Case cases[] = {{{}, true}, {{""}, true}, {{"", "https://a/b.glb"}, true}, {{"https://a/b.glb"}, false}};
  for (const Case& c : cases) {
    SetAvatarList(c.list);
    EXPECT_EQ(At({50.0}), Wanted{c.wanted}) << (c.list.empty() ? "(none)" : c.list[0]);
  }
  // Not playing: nothing to wait for.
  NarrationPlayerProbe::SetState(narration, 0);
  // This also ends the wait begun at 50. Were it still running, the frame at 60 below would be
  // granted at once instead of refused.
  EXPECT_EQ(At({51.0}), Wanted{true});
  NarrationPlayerProbe::SetState(narration, 2);
  {
    TestSupport::LogCapture log;
    EXPECT_EQ(At({60.0, 69.99, 70.0, 80.0}), (Wanted{false, false, true, true}));
    EXPECT_EQ(log.Count("records on without the narrator's avatar"), 1u) << log.Text();
  }
  SetAvatarList({});
  EXPECT_EQ(At({81.0}), Wanted{true});

  // Missing, then there.
  AvatarManager avatars(&m_core);
  m_core.SetAvatarManager(&avatars);
  SetAvatarList({"https://a/b.glb"});
  TestSupport::LogCapture log;
  EXPECT_EQ(At({90.0, 95.0}), (Wanted{false, false}));
  // The shown name is the last part of the listed address. At 96 the wait is only six seconds old,
  // so the frame is granted because the avatar is there, and no warning may be logged.
  AvatarManagerProbe::SetShownName(avatars, 0, "b.glb");
  EXPECT_EQ(At({96.0}), Wanted{true});
  EXPECT_FALSE(log.Has("records on without")) << log.Text();
  m_core.SetAvatarManager(nullptr);
  NarrationPlayerProbe::SetState(narration, 0);
}

TEST_F(CaptureWaitTest, AtHighDataQualityTheFullResolutionDataIsWaitedFor) {
  VoxelProject main(&m_core);
  m_core.SetProject(&main);
  OctreeDriverTestAccess driver(*main.GetOctree());
  struct Case {
    bool highQuality;
    int missing;
    bool wanted;
  };
  // Only high quality together with missing data holds the recording. All four cases run at the
  // same time, so none can pass by running out its ten seconds.
  const Case cases[] = {{false, 5, true}, {true, 5, false}, {true, 0, true}, {false, 0, true}};
  for (const Case& c : cases) {
    m_settings.SetBool("useHighDataQuality", c.highQuality);
    driver.SetMissingCount(c.missing);
    // The octree's own answer depends on the missing count alone; heeding the quality setting is
    // left to the receiver.
    ASSERT_EQ(main.GetOctree()->CanKeyFramingProceed(), c.missing == 0);
    EXPECT_EQ(At({10.0}), Wanted{c.wanted}) << c.highQuality << " " << c.missing;
  }
  m_settings.SetBool("useHighDataQuality", true);
  driver.SetMissingCount(5);
  TestSupport::LogCapture log;
  // The last case above left no wait open, so the ten seconds count from 20 and end at 30.
  EXPECT_EQ(At({20.0, 29.0, 30.0}), (Wanted{false, false, true}));
  EXPECT_EQ(log.Count("records on without the full-resolution data"), 1u) << log.Text();
  driver.SetMissingCount(0);
  EXPECT_EQ(At({31.0}), Wanted{true});
}

}  // namespace
