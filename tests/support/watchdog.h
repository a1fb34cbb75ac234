#pragma once
// Ends the test process with a message when a step has not returned in
// time: a thread stuck for ever cannot be joined, and a hang would only end
// at CTest's timeout with no reason given.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace TestSupport {

class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)) {
    m_thread = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
      std::fprintf(stderr, "Not finished after %lld s: %s\n", static_cast<long long>(limit.count()), m_what.c_str());
      std::fflush(stderr);
      std::_Exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

}  // namespace TestSupport
