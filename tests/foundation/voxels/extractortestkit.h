#pragma once
// Shared by the extractor's background-task tests: a blocker that holds
// every worker of the shared pool, and a core whose room records the host's
// progress-bar calls with the thread of each.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csharp/csharpcallback.h"
#include "roommanager/roommanager.h"
#include "support/sessioncore.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace ExtractorTesting {

// Occupies every worker of the shared pool until released, so that a task
// queued meanwhile starts only when the test lets it.
class PoolBlocker {
 public:
  PoolBlocker() {
    TaskManager* pool = TaskManager::GetInstance();
    m_workers = static_cast<int>(pool->GetThreadIds().size());
    for (int i = 0; i < m_workers; ++i) {
      pool->AddTask(new Task([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
        ++m_left;
        m_changed.notify_all();
      }));
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started == m_workers; });
  }
  // Waits for the blocking tasks to leave: they use this object.
  ~PoolBlocker() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_left == m_workers; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_workers = 0;
  int m_started = 0;
  int m_left = 0;
  bool m_released = false;
};

// The host's side of the room's progress bar.
struct BarCall {
  std::string what;
  std::string title;
  float value = 0.0f;
  std::thread::id thread;
};

class RecordingCallback : public CSharpCallback {
 public:
  RecordingCallback(std::vector<BarCall>& calls, const char* what) : m_calls(calls), m_what(what) {}
  void PerformVoidCallback() override { m_calls.push_back({m_what, "", 0.0f, std::this_thread::get_id()}); }
  void PerformVoidCallbackStringArg(const std::string& title) override {
    m_calls.push_back({m_what, title, 0.0f, std::this_thread::get_id()});
  }
  void PerformVoidCallbackFloatArg(float value) override {
    m_calls.push_back({m_what, "", value, std::this_thread::get_id()});
  }

 private:
  std::vector<BarCall>& m_calls;
  std::string m_what;
};

struct RoomCore {
  RoomCore() : open(calls, "open"), update(calls, "update"), close(calls, "close") {
    core.AddRoom();
    core.GetRoom()->SetProgressBarCallback(&open);
    core.GetRoom()->SetUpdateProgressBarCallback(&update);
    core.GetRoom()->SetCloseProgressBarCallback(&close);
  }
  // Runs the main-thread jobs on this thread until the bar was closed.
  void RunUntilClosed() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      TaskManager::GetInstance()->ProcessCallbacks();
      if (!calls.empty() && calls.back().what == "close") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the progress bar was never closed";
  }
  std::vector<BarCall> calls;
  RecordingCallback open, update, close;
  TestSupport::SessionCore core;
};

}  // namespace ExtractorTesting
