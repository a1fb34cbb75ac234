#pragma once
// Blocking helpers for the pool tests. A test that would hang on a lost
// wake-up fails with a message instead of stalling the whole run.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace TaskTests {

constexpr std::chrono::seconds k_patience{20};

// A one-shot door that workers wait at; it also counts who has arrived.
class Gate {
 public:
  void Open();
  // Called by the blocked work: marks the arrival, then waits for Open.
  void Pass();
  // Waits until n callers have reached Pass.
  void WaitForArrivals(int n);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  int m_arrived = 0;
};

// Polls until the condition holds; fails the test after k_patience.
bool Eventually(const std::function<bool()>& condition);

// Runs the call on its own thread and waits for it. When it does not return
// within k_patience the process ends with a message: the call is stuck and
// holds references into the test.
void FinishesInTime(const char* what, const std::function<void()>& call);

}  // namespace TaskTests
