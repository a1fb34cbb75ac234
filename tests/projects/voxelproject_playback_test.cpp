// A voxel project's time frames: loading and stepping, the playback rate,
// the play state written to the session, and the playback step (timer,
// looping and bouncing, stalls, loader state, key-frame time, following the
// session) against a Python model fed the same frame times, missing bricks
// and shared state.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "misc/coretrace.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "narration/narrationplayer.h"
#include "projectgltest.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "voxelprojecttestaccess.h"
#include "support/narrationplayerprobe.h"

namespace {

// Matches a whole trace entry, arguments included, so "UpdateFrameHz(8)" and "UpdateFrameHz(5)"
// count as different calls. Entries accumulate until ShellTrace::Clear, which is why tests clear
// the trace just before the call they examine.
bool Traced(const std::string& entry) {
  const std::vector<std::string> trace = ShellTrace::Entries();
  return std::find(trace.begin(), trace.end(), entry) != trace.end();
}

// With a start position of 0, rfind can match at the front of the entry and nowhere else, so a
// prefix that occurs later in an entry is not counted.
std::size_t TraceCountStartingWith(const std::string& prefix) {
  const std::vector<std::string> trace = ShellTrace::Entries();
  return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), [&](const std::string& entry) {
    return entry.rfind(prefix, 0) == 0;
  }));
}

// Gives each test three project files, of one, two and three frames, and a session put back to a
// neutral state. The session hangs on m_core and outlives a single VoxelProject, so tests that
// build several projects in a loop and depend on key-frame time or session state call ResetSession
// on each pass.
class PlaybackTest : public ProjectGlTest {
 protected:
  void SetUp() override {
    ProjectGlTest::SetUp();
    for (int frames = 1; frames <= 3; ++frames) {
      std::filesystem::create_directories(m_dir / std::to_string(frames));
      m_files.push_back(VoxelProjectTesting::FramesProject(m_dir / std::to_string(frames), frames));
      // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so
      // TearDown has to cope with fewer than three files and a session that was not reset here.
      ASSERT_EQ(m_files.back().GetFrameCount(), frames);
    }
    ResetSession();
  }
  void TearDown() override {
    ResetSession();
    // The files are closed here, while m_dir still exists; members are destroyed after TearDown
    // has run.
    for (ProjectIO::Project& file : m_files) file.Close();
    ProjectGlTest::TearDown();
  }
  void ResetSession() {
    // State 0 in both the client and the narration player means that projects do not follow the
    // shared playback values.
    m_core.GetMultiplayerClient()->SetState(0);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 0);
    m_core.GetWorldState()->Reset();
    KeyFrameManagerProbe::Reset(*m_core.GetKeyFrameManager());
    m_core.GetKeyFrameManager()->SetTime(0, false);
  }
  // A project of `frames` frames (0 to 3), nothing loaded yet.
  void Give(VoxelProject& project, int frames) {
    // The file with n frames sits at index n - 1, because SetUp adds them in ascending order. Zero
    // leaves the project without a file, which is how a series without frames is tested.
    if (frames > 0) VoxelProjectTestAccess(project).SetProjectFile(m_files[static_cast<std::size_t>(frames - 1)]);
  }

  TestSupport::TempDir m_dir;
  std::vector<ProjectIO::Project> m_files;
};

TEST_F(PlaybackTest, AProjectStartsWithTheDefaultsOfItsPlayback) {
  VoxelProject project(&m_core);
  // The id -1 stands for no frame shown. It differs from every valid id, so a first request for
  // frame 0 is not mistaken for the frame already on screen.
  EXPECT_EQ(project.GetCurrentFrameId(), -1);
  EXPECT_EQ(project.GetAltFrameId(), 0);
  EXPECT_EQ(project.GetFrameHzIndex(), 5);
  EXPECT_EQ(project.GetFrameHzValue(), 15.0f);
  // The end index is one past the last rate: valid indices run from 0 to 8.
  EXPECT_EQ(project.GetFrameHzIndexEnd(), 9);
  EXPECT_FALSE(project.IsPlaying());
  EXPECT_TRUE(project.IsLooping());
  EXPECT_FALSE(project.IsMovieStalling());
  EXPECT_FALSE(project.AreMovieControlsDirty());
  EXPECT_TRUE(project.AreClimbersDone());
  EXPECT_EQ(project.GetCurrentFrameTime(), 0.0f);
  VoxelProjectTestAccess access(project);
  // The loader has three states in these tests: 0 when nothing was requested, 1 while a requested
  // frame waits for its data, and 2 once the frame is complete.
  EXPECT_EQ(access.LoaderState(), 0);
  EXPECT_TRUE(access.IsPlayingForward());
  // Nothing fills the frame textures yet: binding must not touch GL names.
  access.BindFrame();
  access.UnBindFrame();
}

TEST_F(PlaybackTest, AProjectWithoutFramesLoadsNothing) {
  VoxelProject project(&m_core);
  EXPECT_EQ(project.GetFrameCount(), 0);
  ShellTrace::Clear();
  project.LoadFirstFrame();
  project.LoadNextFrame();
  project.LoadPreviousFrame();
  EXPECT_EQ(project.GetCurrentFrameId(), -1);
  EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), 0);
  // An empty series must stay silent as well: a time point written here would announce a frame
  // that does not exist.
  EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 0u);
}

TEST_F(PlaybackTest, AProjectOfOneFrameWarnsWhenStepped) {
  VoxelProject project(&m_core);
  Give(project, 1);
  project.LoadFirstFrame();
  EXPECT_EQ(project.GetCurrentFrameId(), 0);
  TestSupport::LogCapture log;
  project.LoadNextFrame();
  EXPECT_EQ(log.Count("W: Can not load next frame! There only one frame."), 1u) << log.Text();
  // Stepping back logs the same text as stepping forward, so the running count goes from 1 to 2.
  project.LoadPreviousFrame();
  EXPECT_EQ(log.Count("Can not load next frame! There only one frame."), 2u) << log.Text();
  EXPECT_EQ(project.GetCurrentFrameId(), 0);
  // The fractional position must stay put along with the id; if it drifted while the id held, a
  // later step would start from the wrong place.
  EXPECT_EQ(VoxelProjectTestAccess(project).FramePosition(), 0.0f);
}

TEST_F(PlaybackTest, LoadFrameIgnoresFramesOutsideTheSeriesAndTheFrameShown) {
  VoxelProject project(&m_core);
  Give(project, 3);
  OctreeDriverTestAccess driver(*project.GetOctree());
  project.LoadFrame(2);
  EXPECT_EQ(project.GetCurrentFrameId(), 2);
  EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), 1);
  // With no bricks missing, settling takes the loader from 1 to 2. That makes a needless reload
  // visible below, since it would put the state back to 1.
  driver.SetMissingCount(0);
  project.SettleLoaderState();
  ASSERT_EQ(VoxelProjectTestAccess(project).LoaderState(), 2);
  ShellTrace::Clear();
  // One id below the range, one just past the end, the frame already shown, and one far outside.
  // Each must leave frame, loader and session untouched.
  for (int frame : {-1, 3, 2, 1000}) {
    project.LoadFrame(frame);
    EXPECT_EQ(project.GetCurrentFrameId(), 2) << frame;
    EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), 2) << frame;
  }
  EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 0u);
}

TEST_F(PlaybackTest, TheSessionLearnsTheFrameOnlyWhileStopped) {
  struct Case {
    bool attached;
    bool playing;
    bool share;
    const char* written;  // empty: nothing
  };
  // The attached flag selects which time point item is written. Playing or a false share flag
  // suppresses the write, yet the frame itself changes in all five cases.
  const Case cases[] = {
      {false, false, true, "MultiplayerClient::UpdateTimepointID(1)"},
      {true, false, true, "MultiplayerClient::UpdateAttachedTimepointID(1)"},
      {false, true, true, ""},
      {true, true, true, ""},
      {false, false, false, ""},
  };
  for (const Case& c : cases) {
    VoxelProject project(&m_core, c.attached);
    Give(project, 3);
    // The play state is set without sharing and before the trace is cleared, so whatever is traced
    // afterwards comes from LoadFrame.
    project.SetPlayState(c.playing, false);
    ShellTrace::Clear();
    project.LoadFrame(1, c.share);
    EXPECT_EQ(project.GetCurrentFrameId(), 1);
    if (*c.written != '\0') {
      EXPECT_TRUE(Traced(c.written)) << c.written;
      // The count of one rules out a second write, for example to the item of the other kind of
      // project.
      EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 1u) << c.written;
    } else {
      EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 0u) << c.attached << c.playing << c.share;
    }
  }
}

TEST_F(PlaybackTest, RateIndicesWrapAroundTheNineRates) {
  struct Case {
    int index;
    float rate;
  };
  // Far below -9 once took the index negative and read before the rates.
  const Case cases[] = {{-1, 60.0f}, {9, 0.5f}, {0, 0.5f}, {8, 60.0f}, {-9, 0.5f},
                        {-10, 60.0f}, {-20, 30.0f}, {-1000, 60.0f}, {22, 10.0f}};
  for (const Case& c : cases) {
    VoxelProject project(&m_core);
    project.SetFrameHzIndex(c.index, false);
    EXPECT_GE(project.GetFrameHzIndex(), 0) << c.index;
    EXPECT_LT(project.GetFrameHzIndex(), 9) << c.index;
    EXPECT_EQ(project.GetFrameHzValue(), c.rate) << c.index;
  }
}

// Key-frame time is the frame position divided by the rate, in milliseconds. A new rate therefore
// moves the time although the frame stays the same, and this happens whether or not the rate is
// shared.
TEST_F(PlaybackTest, RateChangesAreSharedAndMoveTheKeyFrameTime) {
  for (bool attached : {false, true}) {
    VoxelProject project(&m_core, attached);
    Give(project, 3);
    project.LoadFrame(2, false);
    ShellTrace::Clear();
    // Index -1 wraps to 8, and the session receives the wrapped value. Two frames at 60 per second
    // are 33.3 ms, kept as 33.
    project.SetFrameHzIndex(-1);
    EXPECT_EQ(m_core.GetKeyFrameManager()->GetTime(), 33);  // 2 frames at 60 per second
    EXPECT_TRUE(Traced(attached ? "MultiplayerClient::UpdateAttachedFrameHz(8)" : "MultiplayerClient::UpdateFrameHz(8)"));
    EXPECT_TRUE(Traced("KeyFrameManager::SetAreMenusDirty(1,1)"));
    ShellTrace::Clear();
    project.SetFrameHzIndex(0, false);
    // At index 0 the rate is 0.5 per second, so frame 2 lies at 2 / 0.5 = 4 seconds.
    EXPECT_EQ(m_core.GetKeyFrameManager()->GetTime(), 4000);
    EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 0u);
    // Moves the rate off its default of 5 first, so that the reset has something to change and to
    // share.
    project.SetFrameHzIndex(3, false);
    ShellTrace::Clear();
    project.ResetFrameHz();
    EXPECT_EQ(project.GetFrameHzIndex(), 5);
    EXPECT_TRUE(Traced(attached ? "MultiplayerClient::UpdateAttachedFrameHz(5)" : "MultiplayerClient::UpdateFrameHz(5)"));
  }
}

TEST_F(PlaybackTest, KeyFramesPlayingOrCapturingKeepTheirTime) {
  // Each pass switches on exactly one of the three key-frame activities, which shows that any one
  // of them is enough to hold the time.
  for (int which = 0; which < 3; ++which) {
    ResetSession();
    VoxelProject project(&m_core);
    Give(project, 3);
    // Loading runs before the flags are set, so the expected time of 0 also relies on LoadFrame
    // leaving the key-frame time alone.
    project.LoadFrame(1, false);
    KeyFrameManager& keyFrames = *m_core.GetKeyFrameManager();
    KeyFrameManagerProbe::SetPlayIntroSequence(keyFrames, which == 0);
    KeyFrameManagerProbe::SetPlayKeyFrameSequence(keyFrames, which == 1);
    KeyFrameManagerProbe::SetCapturing(keyFrames, which == 2);
    // Without the hold, the rate change and the step would move the time: frame 2 at 10 per second
    // lies at 200 ms. The frame must still advance, because the time alone is held.
    project.SetFrameHzIndex(4, false);
    project.LoadNextFrame();
    EXPECT_EQ(project.GetCurrentFrameId(), 2) << which;
    EXPECT_EQ(m_core.GetKeyFrameManager()->GetTime(), 0) << which;
  }
}

TEST_F(PlaybackTest, StoppingWritesThePlayFlagAndTheTimePoint) {
  struct Case {
    bool attached;
    bool playing;
    bool share;
    std::vector<std::string> written;
  };
  // The lists are compared in order, so stopping must write the play flag before the time point.
  // Starting writes the flag alone, as the time point is not shared while playing.
  const Case cases[] = {
      {false, false, true, {"MultiplayerClient::UpdateIsMoviePlaying(0)", "MultiplayerClient::UpdateTimepointID(2)"}},
      {true, false, true,
       {"MultiplayerClient::UpdateIsAttachedMoviePlaying(0)", "MultiplayerClient::UpdateAttachedTimepointID(2)"}},
      {false, true, true, {"MultiplayerClient::UpdateIsMoviePlaying(1)"}},
      {true, true, true, {"MultiplayerClient::UpdateIsAttachedMoviePlaying(1)"}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    VoxelProject project(&m_core, c.attached);
    Give(project, 3);
    project.LoadFrame(2, false);
    // Puts the project into the opposite state, unshared, so that the call under test is a real
    // change in every case.
    project.SetPlayState(!c.playing, false);
    ShellTrace::Clear();
    project.SetPlayState(c.playing, c.share);
    EXPECT_EQ(project.IsPlaying(), c.playing);
    EXPECT_EQ(project.GetPlayState(), c.playing);
    std::vector<std::string> written;
    for (const std::string& entry : ShellTrace::Entries())
      if (entry.rfind("MultiplayerClient::", 0) == 0) written.push_back(entry);
    EXPECT_EQ(written, c.written) << c.attached << c.playing << c.share;
  }
}

TEST_F(PlaybackTest, SteppingBackFromTheFirstFrame) {
  for (bool looping : {true, false}) {
    VoxelProject project(&m_core);
    Give(project, 3);
    if (!looping) project.ToggleLoop();
    EXPECT_EQ(project.IsLooping(), looping);
    project.LoadFirstFrame();
    // Completing the load first separates the two outcomes: a wrap to frame 2 requests data and
    // gives state 1, while staying on frame 0 keeps state 2.
    OctreeDriverTestAccess(*project.GetOctree()).SetMissingCount(0);
    project.SettleLoaderState();
    project.LoadPreviousFrame();
    EXPECT_EQ(project.GetCurrentFrameId(), looping ? 2 : 0) << looping;
    // Not looping: no reload, and the next step forward moves at once.
    EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), looping ? 1 : 2) << looping;
    // When looping, this step is taken while frame 2 is still loading. Manual steps do not wait
    // for the loader, unlike playback.
    project.LoadNextFrame();
    EXPECT_EQ(project.GetCurrentFrameId(), looping ? 0 : 1) << looping;
    // Backwards through the wrap and on: every step moves one frame.
    project.LoadFrame(0, false);
    const int expected[] = {2, 1, 0};
    for (int shown : expected) {
      project.LoadPreviousFrame();
      EXPECT_EQ(project.GetCurrentFrameId(), looping ? shown : 0) << looping;
    }
  }
}

TEST_F(PlaybackTest, SteppingPastTheLastFrame) {
  struct Case {
    bool looping;
    int endTime;  // of the key-frame tracks, milliseconds
    int shown;
  };
  // Past the tracks a series that does not loop stays at its end; within
  // them, and whenever it loops, it wraps to the first frame.
  const Case cases[] = {{true, 0, 0}, {true, 1000000, 0}, {false, 1000000, 0}, {false, 0, 2}};
  for (const Case& c : cases) {
    // The previous case leaves the key-frame time at 200, the very value expected below, so it has
    // to be cleared for the check to mean anything.
    ResetSession();
    KeyFrameManagerProbe::SetEndTime(*m_core.GetKeyFrameManager(), c.endTime);
    VoxelProject project(&m_core);
    Give(project, 3);
    if (!c.looping) project.ToggleLoop();
    project.LoadFrame(2, false);
    project.LoadNextFrame();
    EXPECT_EQ(project.GetCurrentFrameId(), c.shown) << c.looping << " " << c.endTime;
    // The time is 200 in all four cases, even where the frame wraps to 0 or stays at 2: it follows
    // the position reached before the wrap or the stop.
    EXPECT_EQ(m_core.GetKeyFrameManager()->GetTime(), 200) << c.looping << " " << c.endTime;
    if (c.shown == 2) {
      // Going back must show frame 1 at once. A position left at 3 would need one step just to
      // return to frame 2.
      project.LoadPreviousFrame();
      EXPECT_EQ(project.GetCurrentFrameId(), 1);
    }
  }
}

TEST_F(PlaybackTest, AFractionalPositionThatRoundsToTheFrameIsKept) {
  VoxelProject project(&m_core);
  Give(project, 3);
  project.LoadFrame(1, false);
  EXPECT_EQ(VoxelProjectTestAccess(project).FramePosition(), 1.0f);
  project.LoadFrame(0, false);
  EXPECT_EQ(VoxelProjectTestAccess(project).FramePosition(), 0.0f);
}

TEST_F(PlaybackTest, TheLoaderWaitsForMissingBricksAndMaskBlocks) {
  struct Case {
    int missing;
    bool maskWaiting;
    int loader;
  };
  const Case cases[] = {{0, false, 2}, {1, false, 1}, {0, true, 1}, {7, true, 1}};
  for (const Case& c : cases) {
    VoxelProject project(&m_core);
    Give(project, 2);
    OctreeDriverTestAccess driver(*project.GetOctree());
    driver.SetMissingCount(c.missing);
    driver.SetMaskBlockWaiting(c.maskWaiting);
    // Settling before any request must not report a finished load, even when nothing is missing:
    // state 0 stays 0.
    project.SettleLoaderState();
    EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), 0) << "nothing requested yet";
    project.LoadFirstFrame();
    project.SettleLoaderState();
    EXPECT_EQ(VoxelProjectTestAccess(project).LoaderState(), c.loader) << c.missing << c.maskWaiting;
    // A frame still waiting for bricks or mask blocks counts as busy; the project is idle again
    // once the loader reaches 2.
    EXPECT_EQ(project.IsBusy(), c.loader != 2);
    driver.SetMaskBlockWaiting(false);
  }
}

// Playback moves on when two conditions hold: the current frame is complete and a full period has
// passed since then. Looping wraps from 2 to 0, while a series that does not loop turns round at
// both ends.
TEST_F(PlaybackTest, ThreeFramesPlayInOrderOnlyAfterAPeriodAndTheirBricks) {
  struct Case {
    bool looping;
    std::vector<int> frames;
  };
  const Case cases[] = {{true, {0, 1, 2, 0, 1, 2, 0}}, {false, {0, 1, 2, 1, 0, 1, 2}}};
  for (const Case& c : cases) {
    VoxelProject project(&m_core);
    Give(project, 3);
    if (!c.looping) project.ToggleLoop();
    project.LoadFirstFrame();
    project.SetPlayState(true, false);
    OctreeDriverTestAccess driver(*project.GetOctree());
    VoxelProjectTestAccess access(project);
    std::vector<int> shown{project.GetCurrentFrameId()};
    for (std::size_t step = 1; step < c.frames.size(); ++step) {
      // The bricks arrive late: two periods pass with the frame missing.
      driver.SetMissingCount(5);
      for (int i = 0; i < 3; ++i) {
        // One advance of 0.05 s is shorter than the period of 0.0667 s and two are longer, so the
        // frame is held both before and after its period is over.
        access.AdvanceTimer(0.05f);
        project.AdvancePlayback();
        project.SettleLoaderState();
        access.AdvanceTimer(0.05f);
        project.AdvancePlayback();
        project.SettleLoaderState();
        ASSERT_EQ(project.GetCurrentFrameId(), shown.back());
      }
      EXPECT_TRUE(project.IsMovieStalling());
      // Completing the frame ends the stall. The time spent waiting must not count towards the
      // next period, or the advance of 0.066 s below would already change the frame.
      driver.SetMissingCount(0);
      project.SettleLoaderState();
      // A period of 1/15 s is not over after 0.066 s.
      access.AdvanceTimer(0.066f);
      project.AdvancePlayback();
      ASSERT_EQ(project.GetCurrentFrameId(), shown.back());
      // The total is now 0.067 s, just over 1/15 s = 0.0667 s, so this small advance releases the
      // step.
      access.AdvanceTimer(0.001f);
      project.AdvancePlayback();
      shown.push_back(project.GetCurrentFrameId());
    }
    EXPECT_EQ(shown, c.frames) << c.looping;
  }
}

// The Python model's frame lines: inputs, then what it expects.
struct ModelFrame {
  float dt = 0.0f;
  int missing = 0, mask = 0, action = 0, session = 0, play = 0, hz = 0;
  // Read as 64 bits, which holds every unsigned 32-bit time point; the test narrows it when it
  // writes the shared state.
  long long tp = 0;
  // What the project must report after the step, in the order in which the model prints it.
  int frame = 0, stall = 0, key = 0, playing = 0, rateIndex = 0, loader = 0;
};

// Runs the model script once and parses one line for each step. Fatal assertions need a function
// returning void, so a failed run is recorded with EXPECT and the caller must check the number of
// lines before indexing them.
std::vector<ModelFrame> RunModel(int seed, int frames, int rate, bool loop, int endTime, int steps) {
  std::string output;
  std::ostringstream command;
  command << VOXMIRA_PYTHON << " "
          << TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/playback_model.py") << " run " << seed
          << " " << frames << " " << rate << " " << (loop ? 1 : 0) << " " << endTime << " " << steps;
  const int status = TestSupport::RunCommand(command.str(), &output);
  EXPECT_EQ(status, 0) << output;
  std::vector<ModelFrame> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    // The model's init line and blank lines carry no step and would otherwise shift every later
    // comparison.
    if (line.rfind("init", 0) == 0 || line.empty()) continue;
    std::istringstream words(line);
    ModelFrame f;
    std::string dt, arrow;
    // The extraction order is the line format and must change together with the script. The word
    // read into arrow separates the inputs from the expected results and is discarded.
    words >> dt >> f.missing >> f.mask >> f.action >> f.session >> f.play >> f.hz >> f.tp >> arrow >> f.frame >>
        f.stall >> f.key >> f.playing >> f.rateIndex >> f.loader;
    // std::stof throws on a word that is not a number, whereas a failed stream extraction would
    // quietly leave a zero in the field.
    f.dt = std::stof(dt);
    lines.push_back(f);
  }
  return lines;
}

// Covers every mix of three series lengths, nine rates and both loop settings, which makes 54
// runs. Project and model start alike and get the same inputs, and they are compared after every
// step.
TEST_F(PlaybackTest, PlaybackFollowsTheModelOverAThousandFrames) {
  constexpr int k_steps = 1000;
  int seed = 1;
  for (int frames = 1; frames <= 3; ++frames) {
    for (int rate = 0; rate < 9; ++rate) {
      for (bool loop : {true, false}) {
        ++seed;
        // Every third seed gets tracks of zero length, so that the series also meets the end of
        // the tracks; the large end time keeps the other runs within them.
        const int endTime = seed % 3 == 0 ? 0 : 1000000;
        const std::vector<ModelFrame> model = RunModel(seed, frames, rate, loop, endTime, k_steps);
        // Guards the indexing by step below: a failed or short model run stops here.
        ASSERT_EQ(model.size(), static_cast<std::size_t>(k_steps)) << seed;
        ResetSession();
        KeyFrameManagerProbe::SetEndTime(*m_core.GetKeyFrameManager(), endTime);
        MultiplayerClient* client = m_core.GetMultiplayerClient();
        NarrationPlayer* narration = m_core.GetNarrationPlayer();
        StateSync::WorldState& shared = *m_core.GetWorldState();
        const bool attached = seed % 2 == 0;
        VoxelProject project(&m_core, attached);
        Give(project, frames);
        // The starting state is set without sharing: first frame, rate, loop setting, playing. The
        // model receives the same values as arguments, so a change here needs a matching change in
        // the script.
        project.LoadFirstFrame();
        project.SetFrameHzIndex(rate, false);
        if (!loop) project.ToggleLoop();
        project.SetPlayState(true, false);
        OctreeDriverTestAccess driver(*project.GetOctree());
        VoxelProjectTestAccess access(project);
        for (int step = 0; step < k_steps; ++step) {
          const ModelFrame& f = model[static_cast<std::size_t>(step)];
          // User actions come before the timer and the playback step, so a toggle or a manual step
          // already affects this step's playback.
          switch (f.action) {
            case 1: project.ToggleLoop(); break;
            case 2: project.SetPlayState(true); break;
            case 3: project.SetPlayState(false); break;
            case 4: project.LoadNextFrame(); break;
            case 5: project.LoadPreviousFrame(); break;
            default: break;
          }
          // Session 1 is a client that follows and session 2 a narration that follows. Session 3
          // is a client in a state that must not follow, and 0 is neither.
          client->SetState(f.session == 1 ? 2 : f.session == 3 ? 3 : 0);
          NarrationPlayerProbe::SetState(narration, f.session == 2 ? 2 : 0);
          const auto hz = static_cast<std::uint8_t>(f.hz);
          const auto tp = static_cast<std::uint32_t>(f.tp);
          // The other project's items must not be read.
          shared.SetIsAttachedMoviePlaying(attached ? f.play != 0 : f.play == 0);
          shared.SetIsMoviePlaying(attached ? f.play == 0 : f.play != 0);
          if (attached) shared.SetAttachedFrameHz(hz); else shared.SetFrameHz(hz);
          // Adding one makes the two time points differ for every value, also at the maximum,
          // where unsigned arithmetic wraps to 0.
          shared.SetAttachedTimepointID(attached ? tp : tp + 1);
          shared.SetTimepointID(attached ? tp + 1 : tp);
          // The order is part of what is compared. Playback runs with the loader state left by the
          // previous step; the new missing counts take effect when the loader settles, and the
          // shared values are applied last.
          access.AdvanceTimer(f.dt);
          project.AdvancePlayback();
          driver.SetMissingCount(f.missing);
          driver.SetMaskBlockWaiting(f.mask != 0);
          project.SettleLoaderState();
          project.FollowSharedPlayback();
          const std::string where = "seed " + std::to_string(seed) + " frames " + std::to_string(frames) + " rate " +
                                    std::to_string(rate) + " loop " + std::to_string(loop) + " step " +
                                    std::to_string(step);
          // A mismatch ends the test at once, because after the first difference every later step
          // would start from another state. The text names the run and the step to repeat.
          ASSERT_EQ(project.GetCurrentFrameId(), f.frame) << where;
          ASSERT_EQ(project.IsMovieStalling() ? 1 : 0, f.stall) << where;
          ASSERT_EQ(m_core.GetKeyFrameManager()->GetTime(), f.key) << where;
          ASSERT_EQ(project.IsPlaying() ? 1 : 0, f.playing) << where;
          ASSERT_EQ(project.GetFrameHzIndex(), f.rateIndex) << where;
          ASSERT_EQ(access.LoaderState(), f.loader) << where;
        }
        driver.SetMaskBlockWaiting(false);
      }
    }
  }
}

TEST_F(PlaybackTest, FollowingTheSessionMarksTheControlsAndWritesNothingBack) {
  struct Case {
    int clientState;
    int narrationState;
    bool follows;
  };
  // Client state 2 or narration state 2 makes the project follow. The other states listed leave
  // frame, rate and controls as they were.
  const Case cases[] = {{2, 0, true}, {0, 2, true}, {3, 0, false}, {4, 3, false}, {0, 1, false}, {0, 0, false}};
  for (const Case& c : cases) {
    ResetSession();
    VoxelProject project(&m_core);
    Give(project, 3);
    project.LoadFirstFrame();
    m_core.GetMultiplayerClient()->SetState(c.clientState);
    NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), c.narrationState);
    StateSync::WorldState& shared = *m_core.GetWorldState();
    shared.SetIsMoviePlaying(false);
    // Rate 2 and frame 2 differ from the project's own 5 and 0, so following is visible. The play
    // flag already agrees with the stopped project, so the controls are marked because of the rate
    // and the frame.
    shared.SetFrameHz(2);
    shared.SetTimepointID(2);
    ShellTrace::Clear();
    project.FollowSharedPlayback();
    EXPECT_EQ(project.GetCurrentFrameId(), c.follows ? 2 : 0) << c.clientState << c.narrationState;
    EXPECT_EQ(project.GetFrameHzIndex(), c.follows ? 2 : 5) << c.clientState << c.narrationState;
    EXPECT_EQ(project.AreMovieControlsDirty(), c.follows) << c.clientState << c.narrationState;
    // The project is stopped, a state in which loading a frame normally shares its time point.
    // Values taken from the session must not be sent back to it.
    EXPECT_EQ(TraceCountStartingWith("MultiplayerClient::"), 0u);
    project.SetAreMovieControlsDirty(false);
    EXPECT_FALSE(project.AreMovieControlsDirty());
  }
}

}  // namespace
