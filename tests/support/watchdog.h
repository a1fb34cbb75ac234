#pragma once
// Ends the test process with a message when a step has not returned in
// time: a thread stuck for ever cannot be joined, and a hang would only end
// at CTest's timeout with no reason given.
//
// The message goes to standard error as it was when the watchdog started:
// a test that captures its standard error into a file (FdCapture) would
// otherwise take the one line that says why the process ended with it.
#include <unistd.h>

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
  Watchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)), m_stderr(dup(2)) {
    m_thread = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
      std::fflush(stderr);
      dprintf(m_stderr >= 0 ? m_stderr : 2, "Not finished after %lld s: %s\n", static_cast<long long>(limit.count()),
              m_what.c_str());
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
    if (m_stderr >= 0) close(m_stderr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_what;
  int m_stderr;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

}  // namespace TestSupport
