/*
 * Bounds each wait by k_patience. Gate keeps its door flag and arrival count under one mutex and
 * condition variable, Eventually polls, and FinishesInTime hands the call to a second thread. The
 * first two record a test failure on timeout; the last ends the process.
 */
#include "waiting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace TaskTests {

void Gate::Open() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

void Gate::Pass() {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_arrived;
  // Arrival waiters and blocked workers share this condition variable, so notify_one could wake
  // the wrong kind.
  m_changed.notify_all();
  if (!m_changed.wait_for(lock, k_patience, [this] { return m_open; })) {
    ADD_FAILURE() << "gate never opened";
  }
}

void Gate::WaitForArrivals(int n) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, k_patience, [&] { return m_arrived >= n; })) {
    ADD_FAILURE() << "only " << m_arrived << " of " << n << " reached the gate";
  }
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + k_patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "condition not reached in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void FinishesInTime(const char* what, const std::function<void()>& call) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(k_patience) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within %lld s\n", what,
                 static_cast<long long>(k_patience.count()));
    std::fflush(stderr);
    // Leaving normally would destroy a joinable std::thread, which calls std::terminate.
    std::_Exit(1);
  }
  runner.join();
  // Rethrows on the test's thread whatever the call threw.
  done.get();
}

}  // namespace TaskTests
