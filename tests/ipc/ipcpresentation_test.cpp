// The presentation commands of the command server on the application's own
// full Core: play (id 5) and record (id 12). The presentations are files of
// the user's library saved as the editor saves them; the player answers
// what each case sets. A recording is timed in the frames the test thread
// draws: its answer must not come while the recording's capture sink is
// still there. The project that recording closes is converted once per
// program by the built host from a tifffile stack.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/learningmodules/learningmodulestate.h"
#include "ipcpresentationtest.h"
#include "menustates/configmenustate.h"
#include "menustates/convertedfixture.h"
#include "menustates/istate.h"
#include "support/logcapture.h"
#include "support/presentationmanagerprobe.h"
#include "support/testfiles.h"
#include "support/watchdog.h"
#include "taskmanager/taskmanager.h"
#include "support/narrationplayerprobe.h"

namespace {

using namespace IpcPresTest;

class IpcPres : public IpcPresGlTest {};

// Playing: the stop line comes only when something played, the start line
// (without a period) only for a name the library holds; a name is the
// payload's first tab field, and exactly one blank asks only to stop. A
// narration is stopped with the presentation only when one plays (the
// player logs a stop of nothing as a mistake).
TEST_F(IpcPres, Play) {
  struct Case {
    const char* text;
    bool playing;        // a presentation plays before
    bool narration;      // a narration plays before
    bool willPlay;       // the player's answer to a start
    Lines lines;
    Lines calls;
    int stateAfter;
    bool narrationStopped;
  };
  const std::string stop = "The current presentation is stopped.";
  const Case cases[] = {
      {" ", true, false, true, {stop}, {"StopPlaying(0)"}, 0, false},
      {" ", true, true, true, {stop}, {"StopPlaying(0)"}, 0, true},
      {" ", false, false, true, {}, {}, 0, false},
      // A narration alone is not the presentation's: nothing stops.
      {" ", false, true, true, {}, {}, 0, false},
      {" \tignored", true, false, true, {stop}, {"StopPlaying(0)"}, 0, false},
      {"talk", true, true, true, {stop, "Started playing presentation talk"},
       {"StopPlaying(0)", "PlayPresentation(talk,0)"}, 1, true},
      {"talk", false, false, true, {"Started playing presentation talk"}, {"PlayPresentation(talk,0)"}, 1, false},
      {"talk\tmore\tfields", false, false, true, {"Started playing presentation talk"},
       {"PlayPresentation(talk,0)"}, 1, false},
      {"talk", false, false, false, {"Failed to play talk"}, {"PlayPresentation(talk,0)"}, 0, false},
      {"talk", true, false, false, {stop, "Failed to play talk"}, {"StopPlaying(0)", "PlayPresentation(talk,0)"}, 0,
       false},
      // Not in the library: nothing is stopped either.
      {"talk.vxp", true, true, true, {"No presentation named talk.vxp was found."}, {}, 1, false},
      {"nobody", true, false, true, {"No presentation named nobody was found."}, {}, 1, false},
      {"Talk", false, false, true, {"No presentation named Talk was found."}, {}, 0, false},
      {"  ", true, false, true, {"No presentation named    was found."}, {}, 1, false},
      {"", true, false, true, {"No presentation named  was found."}, {}, 1, false},
  };
  TestSupport::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"" + (c.playing ? " while playing" : "") +
                 (c.narration ? " with a narration" : "") + (c.willPlay ? "" : " (refused)"));
    PresentationManagerProbe::SetState(m_player, c.playing ? PresentationManager::k_playing : 0);
    m_starts->answer = c.willPlay;
    NarrationPlayerProbe::SetState(m_narration, c.narration ? NarrationPlayer::k_playing : NarrationPlayer::k_idle);
    // A presentation that plays without a narration is at its learning
    // module, which runs.
    m_core->GetLearningModuleState()->running = c.playing && !c.narration;
    const std::size_t calls = m_player->GetCalls().size();
    const std::size_t narrationCalls = m_narration->GetCalls().size();
    m_starts->started.clear();
    const Answer answer = Ask(k_play, std::string(c.text));
    // A presentation that started plays its first narration.
    const bool started = c.willPlay && !m_starts->started.empty();
    EXPECT_EQ(answer.lines, c.lines);
    EXPECT_EQ(CallsFrom(calls), c.calls);
    EXPECT_EQ(m_player->GetState(), c.stateAfter);
    EXPECT_EQ(NarrationCallsFrom(narrationCalls), c.narrationStopped ? Lines{"StopPlaying"} : Lines{});
    EXPECT_EQ(m_narration->GetState(), (c.narration && !c.narrationStopped) || started ? NarrationPlayer::k_playing
                                                                                     : NarrationPlayer::k_idle);
    // Nothing follows the answer.
    Idle(3);
    EXPECT_EQ(CallsFrom(calls), c.calls);
  }
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_idle);
  EXPECT_FALSE(log.Has("wrong state to stop playing")) << log.Text();
}

// A presentation whose title holds a tab: the play command reads only the
// first field of its payload, so it is asked for the part before the tab.
TEST_F(IpcPres, PlayTab) {
  AddPresentation("two\tparts");
  m_starts->answer = true;
  EXPECT_EQ(Ask(k_play, std::string("two\tparts")).lines, Lines{"No presentation named two was found."});
  AddPresentation("two");
  EXPECT_EQ(Ask(k_play, std::string("two\tparts")).lines, Lines{"Started playing presentation two"});
  EXPECT_EQ(m_player->GetCalls().back(), "PlayPresentation(two,0)");
}

// A small project converted once per program by the host.
TestSupport::TempDir* g_dir = nullptr;
std::string g_project;

class IpcRec : public IpcPresGlTest {
 protected:
  static void SetUpTestSuite() {
    g_dir = new TestSupport::TempDir();
    g_project = MenuTest::ConvertFixture(g_dir->Path() / "p", "corner", 1, 1, "corner");
  }
  static void TearDownTestSuite() {
    delete g_dir;
    g_dir = nullptr;
  }

  // The converted project open, with the settings menu over its viewer.
  void OpenProject() {
    ASSERT_FALSE(g_project.empty()) << "the project was not converted";
    ASSERT_NE(OpenAndSettle(g_project, [](VoxelProject&) { return true; }), nullptr);
    m_core->GetMenuStateMachine()->PushState<ConfigMenuState>();
    Idle(2);
    const Seen s = Take();
    ASSERT_TRUE(s.project);
    ASSERT_GT(s.menus.size(), 1u);
  }
  // A capture running when the command comes.
  std::shared_ptr<RunningCapture> StartCapture(int linger = 0) {
    auto capture = std::make_shared<RunningCapture>(linger);
    m_captures->SetReciever(capture);
    return capture;
  }
};

// A recording cuts the running capture short and lets it go, closes the
// projects, leaves only the root menu and answers only after the
// recording's sink has come and gone: never while it is there, and within a
// few frames after it went. The video lasts the presentation, whose one
// narration plays for the case's frames. The server then serves the next
// command.
TEST_F(IpcRec, Record) {
  struct Case {
    int frames;  // the recording's length in frames
    bool project;
    bool capture;
    bool playing;
  };
  // One frame: the sink comes and goes within the frame that starts it.
  const Case cases[] = {
      {1, false, false, false}, {2, true, true, false}, {8, true, true, true}, {5, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("a recording of " + std::to_string(c.frames) + " frames" + (c.project ? ", a project open" : "") +
                 (c.capture ? ", a capture running" : "") + (c.playing ? ", a presentation playing" : ""));
    if (c.project) OpenProject();
    if (HasFatalFailure()) return;
    std::shared_ptr<RunningCapture> capture = c.capture ? StartCapture() : nullptr;
    PresentationManagerProbe::SetState(m_player, c.playing ? PresentationManager::k_playing : 0);
    m_starts->answer = true;
    RecordFor(c.frames);
    NarrationPlayerProbe::SetState(m_narration, c.playing ? NarrationPlayer::k_playing : NarrationPlayer::k_idle);
    const std::size_t calls = m_player->GetCalls().size();
    const std::size_t narrationCalls = m_narration->GetCalls().size();
    const Answer answer = Ask(k_record, std::string("talk"));
    EXPECT_EQ(answer.lines, Lines{"Finished recording presentation: talk."});
    EXPECT_EQ(CallsFrom(calls), (Lines{"StopPlaying(0)", "PlayPresentation(talk,0)", "RecordVideo(talk)"}));
    // What played was stopped; the presentation's own narration played
    // and the video ended with the presentation.
    if (c.playing) {
      EXPECT_NE(NarrationCallsFrom(narrationCalls), Lines{}) << "the narration that played was not stopped";
    }
    EXPECT_EQ(m_narration->GetState(), NarrationPlayer::k_idle);
    EXPECT_EQ(m_player->GetState(), PresentationManager::Idle);

    // The frame whose jobs started the recording had already closed the
    // projects and reset the menus.
    const int started = FirstFrameWithCalls(calls + 3);
    ASSERT_GT(started, m_askedAt) << "the recording never started";
    EXPECT_FALSE(At(started).project);
    EXPECT_EQ(At(started).menus, Types{IState::Root});
    // The recording's sink, frame by frame; the cut capture is not it.
    int first = -1;
    int last = -1;
    int count = 0;
    for (const auto& [frame, s] : m_seen) {
      if (capture && s.sink == capture.get()) {
        EXPECT_LT(frame, started) << "the cut capture was still there after frame " << frame;
        continue;
      }
      if (s.sink == nullptr) continue;
      if (first < 0) first = frame;
      last = frame;
      ++count;
    }
    // It was there during the frame that started it, at least.
    if (count > 0) {
      EXPECT_EQ(first, started);
      EXPECT_EQ(count, last - first + 1) << "the sink came and went more than once";
    } else {
      last = started;
    }
    EXPECT_GE(count, c.frames - 1);
    // The capture's first picture comes with the frame after the request: a
    // presentation that ends in the frame that started it still takes it.
    EXPECT_LE(count, std::max(c.frames, 2));
    EXPECT_GT(answer.frame, last) << "answered while the recording's sink was there";
    EXPECT_LE(answer.frame, last + 4) << "the answer lagged the end of the recording";
    EXPECT_FALSE(At(answer.frame).project);
    EXPECT_EQ(At(answer.frame).menus, Types{IState::Root});
    if (capture) {
      EXPECT_EQ(capture->GetEndTime(), 0);
      const std::weak_ptr<RunningCapture> kept = capture;
      capture.reset();
      EXPECT_TRUE(kept.expired()) << "the cut capture was not let go";
    }
    // The presentation ended with its video; the next command is served.
    EXPECT_EQ(Ask(k_play, std::string(" ")).lines, Lines{});
  }
}

// A refused play is answered at once, with the projects closed, the menus
// at the root and the running capture cut and let go; nothing is recorded.
TEST_F(IpcRec, Refused) {
  OpenProject();
  if (HasFatalFailure()) return;
  std::shared_ptr<RunningCapture> capture = StartCapture();
  m_starts->answer = false;
  RecordFor(5);
  const std::size_t calls = m_player->GetCalls().size();
  const Answer answer = Ask(k_record, std::string("talk"));
  EXPECT_EQ(answer.lines, Lines{"Failed to record talk."});
  EXPECT_EQ(CallsFrom(calls), (Lines{"StopPlaying(0)", "PlayPresentation(talk,0)"}));
  const Seen at = At(answer.frame);
  EXPECT_FALSE(at.project);
  EXPECT_EQ(at.menus, Types{IState::Root});
  EXPECT_EQ(at.sink, nullptr);
  EXPECT_EQ(capture->GetEndTime(), 0);
  const std::weak_ptr<RunningCapture> kept = capture;
  capture.reset();
  EXPECT_TRUE(kept.expired()) << "the cut capture was not let go";
  Idle(5);
  EXPECT_EQ(m_captures->GetCaptureReceiver(), nullptr);
  EXPECT_EQ(CallsFrom(calls).size(), 2u);
}

// A name the library does not hold changes nothing: the project stays open
// under its menus, the capture runs on, nothing is stopped or played. The
// whole payload is the name, a tab included; one blank is a name too.
TEST_F(IpcRec, NotFound) {
  OpenProject();
  if (HasFatalFailure()) return;
  const std::shared_ptr<RunningCapture> capture = StartCapture();
  PresentationManagerProbe::SetState(m_player, PresentationManager::k_playing);
  m_starts->answer = true;
  RecordFor(3);
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_playing);
  const Seen before = Take();
  for (const char* name : {"nobody", "talk.vxp", "talk\tx", "talk\t", " ", "Talk", ""}) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    const std::size_t calls = m_player->GetCalls().size();
    const Answer answer = Ask(k_record, std::string(name));
    EXPECT_EQ(answer.lines, Lines{std::string("No presentation named ") + name + " was found."});
    Idle(3);
    const Seen after = Take();
    EXPECT_TRUE(after.project);
    EXPECT_EQ(after.menus, before.menus);
    EXPECT_EQ(after.sink, capture.get());
    EXPECT_EQ(capture->GetEndTime(), -1) << "the capture was cut";
    EXPECT_EQ(CallsFrom(calls), Lines{});
    EXPECT_EQ(m_player->GetState(), PresentationManager::k_playing);
    EXPECT_EQ(m_narration->GetState(), NarrationPlayer::k_playing);
  }
  NarrationPlayerProbe::SetState(m_narration, NarrationPlayer::k_idle);
}

// A title with a tab is recorded whole under that name.
TEST_F(IpcRec, TabName) {
  AddPresentation("two\tparts");
  m_starts->answer = true;
  RecordFor(3);
  const std::size_t calls = m_player->GetCalls().size();
  const Answer answer = Ask(k_record, std::string("two\tparts"));
  EXPECT_EQ(answer.lines, Lines{"Finished recording presentation: two\tparts."});
  EXPECT_EQ(CallsFrom(calls), (Lines{"StopPlaying(0)", "PlayPresentation(two\tparts,0)", "RecordVideo(two\tparts)"}));
}

// A recording still running when the application is destroyed: the
// teardown does not wait for it, the peer hears no more of that answer, and
// the command's queued check does nothing when it runs afterwards.
TEST_F(IpcRec, Abandon) {
  m_starts->answer = true;
  RecordFor(-1);
  m_client->Ask(IpcAppTest::Message(k_record, std::string("talk")));
  bool begun = false;
  for (int i = 0; i < 200 && !begun; ++i) {
    Step();
    begun = m_captures->GetCaptureReceiver() != nullptr;
  }
  ASSERT_TRUE(begun) << "the recording never began";
  Idle(5);
  ASSERT_FALSE(m_client->Ended()) << ::testing::PrintToString(m_client->Get().lines);
  // The scripted starts give the manager its own item host back: it goes
  // with the application here, before the fixture's tear-down.
  m_starts.reset();
  const auto start = std::chrono::steady_clock::now();
  {
    TestSupport::Watchdog watchdog(std::chrono::seconds(20), "vxApplication::Free with a recording waiting");
    m_app.Free();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m_core = nullptr;
  m_player = nullptr;
  m_captures = nullptr;
  m_narration = nullptr;
  EXPECT_LT(seconds, 2.0) << "the teardown waited for the recording";
  for (int i = 0; i < 5; ++i) {
    TaskManager::GetInstance()->ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Answer left = m_client->Stop();
  EXPECT_EQ(left.lines, Lines{}) << "the abandoned command answered";
  EXPECT_FALSE(left.ended);
}

}  // namespace
