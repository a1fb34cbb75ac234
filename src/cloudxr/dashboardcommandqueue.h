#pragma once
// The class dashboard's commands, carried out one after another on a thread
// of their own. A command may wait long for the frame thread (a project to
// open, a room to join); the web service's few workers must not wait with
// it, and one command that never ends must not hold up the next pull.
//
// Each wait for a command is bounded by the setting
// "dashboardCommandWaitSeconds"; past it the command is abandoned and the
// next one starts.
//
// Lock order: m_mutex is a leaf; no command is started or polled under it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Core;

class DashboardCommandQueue {
 public:
  static constexpr const char* k_waitSetting = "dashboardCommandWaitSeconds";
  static constexpr int k_pollMilliseconds = 10;

  struct Command {
    std::uint32_t id = 0;
    // The dashboard's name ("-w") and what follows it.
    std::string name;
    std::string argument;
  };

  explicit DashboardCommandQueue(Core* core);
  // Stop, then the thread is joined.
  ~DashboardCommandQueue();
  DashboardCommandQueue(const DashboardCommandQueue&) = delete;
  DashboardCommandQueue& operator=(const DashboardCommandQueue&) = delete;

  // Queues the commands behind those already waiting; the thread starts
  // with the first. Nothing is queued after Stop. Any thread.
  void Post(std::vector<Command> commands);
  // The running command is abandoned, those waiting are dropped, and
  // nothing runs afterwards. Any thread but the queue's own.
  void Stop();
  // Nothing waits and nothing runs.
  bool IsIdle() const;

 private:
  void Work();
  void RunOne(const Command& command);
  bool IsStopping() const;

  Core* m_core;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Command> m_waiting;
  bool m_running = false;
  bool m_stop = false;
  std::thread m_thread;
};
