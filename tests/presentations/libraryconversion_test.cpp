// The libraries' conversion to the current format: the order of the items,
// the progress a host polls from a thread of its own, every frame-side call
// made on the frame thread, projects closed before each item, cancel
// between items, and destruction while a conversion waits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "presentations/libraryconversion.h"
#include "taskmanager/taskmanager.h"

namespace {

// The frame thread is the test's own: it handles the jobs the conversion
// hands to it; the conversion's task runs on the pool's one worker. The
// presentation manager goes idle `busyFrames` frames after each start, as
// the narration player does after each narration's.
class Frame {
 public:
  Frame() : m_frameThread(std::this_thread::get_id()) {}

  LibraryConversion::FrameSide Side() {
    LibraryConversion::FrameSide side;
    side.isPresentationManagerIdle = [this] { return OnFrame() && m_presentationBusy == 0; };
    side.isNarrationPlayerIdle = [this] { return OnFrame() && m_playerBusy == 0; };
    side.isProjectOpen = [this] { return OnFrame() && m_projectOpen; };
    side.closeProjects = [this] {
      OnFrame();
      m_projectOpen = false;
      Note("close");
    };
    side.convertPresentation = [this](const std::string& name) {
      OnFrame();
      m_presentationBusy = busyFrames;
      m_projectOpen = reopens;
      Note("presentation " + name);
    };
    side.convertNarration = [this](const std::string& name) {
      OnFrame();
      m_playerBusy = busyFrames;
      Note("narration " + name);
    };
    return side;
  }
  LibraryConversion::FrameQueue Queue() {
    return [this](std::function<void()> job) { m_pool.AddMainThreadJob(new std::function<void()>(std::move(job))); };
  }
  TaskManager& Workers() { return m_pool; }

  // One frame: the conversions under way move on, then the jobs run.
  void Step() {
    if (m_presentationBusy > 0) --m_presentationBusy;
    if (m_playerBusy > 0) --m_playerBusy;
    m_pool.ProcessCallbacks();
  }
  // Frames until `done` (a hang guard, not a timing check).
  template <typename Done>
  bool RunUntil(Done done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  bool offFrameCall = false;
  int busyFrames = 3;
  bool reopens = true;  // each presentation opens its project again
  void OpenProject() { m_projectOpen = true; }

 private:
  bool OnFrame() {
    if (std::this_thread::get_id() != m_frameThread) offFrameCall = true;
    return true;
  }
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
  }
  std::thread::id m_frameThread;
  TaskManager m_pool{1};
  int m_presentationBusy = 0;
  int m_playerBusy = 0;
  bool m_projectOpen = false;
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

TEST(LibraryConversion, EveryItemInOrderWithTheProgressAHostPollsFromItsOwnThread) {
  Frame frame;
  frame.OpenProject();
  LibraryConversion conversion(frame.Side(), frame.Queue(), frame.Workers());

  // The host's thread notes every (counter, percentage, name) it sees.
  struct Seen {
    int current;
    float percentage;
    std::string name;
  };
  std::atomic<bool> polling{true};
  std::atomic<std::uint64_t> samples{0};
  std::vector<Seen> seen;
  ASSERT_TRUE(conversion.Start({"Cells.vxp", "Heart.vxp"}, {"intro", "tour"}));
  EXPECT_FALSE(conversion.Start({"Other.vxp"}, {})) << "one conversion at a time";
  std::thread host([&] {
    const auto take = [&] {
      const Seen now{conversion.GetItemizedProgress().first, conversion.GetPercentage(), conversion.GetName()};
      if (seen.empty() || now.current != seen.back().current || now.percentage != seen.back().percentage)
        seen.push_back(now);
    };
    while (polling) {
      take();
      ++samples;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The figures the conversion ended with.
    take();
  });
  // Each figure holds at least until the frame after the one that answered
  // the step that set it, so a host sample taken after every frame sees
  // them all however late a loaded machine runs the host's thread.
  const auto sampledAfterThisFrame = [&] {
    const std::uint64_t start = samples.load();
    while (samples.load() < start + 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
  };
  for (int i = 0; i < 20000 && conversion.IsRunning(); ++i) {
    frame.Step();
    sampledAfterThisFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  polling = false;
  host.join();
  ASSERT_FALSE(conversion.IsRunning());

  EXPECT_FALSE(frame.offFrameCall) << "the frame side was called from the worker";
  EXPECT_EQ(frame.Calls(), (std::vector<std::string>{"close", "presentation Cells.vxp", "close",
                                                      "presentation Heart.vxp", "close", "narration intro",
                                                      "narration tour"}));
  EXPECT_EQ(conversion.GetItemizedProgress(), std::make_pair(4, 4));
  EXPECT_EQ(conversion.GetPercentage(), 100.0f);
  EXPECT_EQ(conversion.GetName(), "tour.vxn");
  // Each item's percentage is set once its counter and name are: a poll
  // sees the counter first, then the percentage of the items before it.
  std::vector<std::pair<int, float>> settled;
  for (const Seen& s : seen)
    if (settled.empty() || s.current != settled.back().first || s.percentage != settled.back().second)
      settled.push_back({s.current, s.percentage});
  for (const auto& [current, percentage] :
       std::vector<std::pair<int, float>>{{1, 0.0f}, {2, 25.0f}, {3, 50.0f}, {4, 75.0f}, {4, 100.0f}}) {
    bool found = false;
    for (const auto& s : settled) found = found || (s.first == current && s.second == percentage);
    EXPECT_TRUE(found) << "counter " << current << " at " << percentage << " %";
  }
  for (std::size_t k = 1; k < settled.size(); ++k) {
    EXPECT_GE(settled[k].first, settled[k - 1].first);
    EXPECT_GE(settled[k].second, settled[k - 1].second);
  }
}

TEST(LibraryConversion, CancelLetsTheItemUnderWayFinishAndStartsNoOther) {
  Frame frame;
  frame.busyFrames = 40;
  LibraryConversion conversion(frame.Side(), frame.Queue(), frame.Workers());
  ASSERT_TRUE(conversion.Start({"Cells.vxp", "Heart.vxp"}, {"intro"}));
  ASSERT_TRUE(frame.RunUntil([&] { return !frame.Calls().empty(); }));
  conversion.Cancel();  // while the first presentation converts
  ASSERT_TRUE(frame.RunUntil([&] { return !conversion.IsRunning(); }));
  EXPECT_EQ(frame.Calls(), std::vector<std::string>{"presentation Cells.vxp"});
  EXPECT_EQ(conversion.GetPercentage(), 100.0f);
  EXPECT_EQ(conversion.GetItemizedProgress(), std::make_pair(1, 3));

  // A new conversion runs its items, the cancel of the last one forgotten.
  ASSERT_TRUE(conversion.Start({}, {"intro"}));
  ASSERT_TRUE(frame.RunUntil([&] { return !conversion.IsRunning(); }));
  EXPECT_EQ(frame.Calls().back(), "narration intro");
}

TEST(LibraryConversion, DestructionEndsTheWaitsOfAConversionThatNeverGoesIdle) {
  Frame frame;
  frame.busyFrames = 1 << 30;
  {
    LibraryConversion conversion(frame.Side(), frame.Queue(), frame.Workers());
    ASSERT_TRUE(conversion.Start({"Cells.vxp", "Heart.vxp"}, {}));
    ASSERT_TRUE(frame.RunUntil([&] { return !frame.Calls().empty(); }));
    // Destroyed on the frame thread, which handles no job meanwhile.
  }
  frame.Step();  // a job queued before the end does nothing now
  EXPECT_EQ(frame.Calls(), std::vector<std::string>{"presentation Cells.vxp"});
}

}  // namespace
