#pragma once
// A log sink that holds the task completing an asynchronous count at its
// first line ("%d points before filtering"), while that task owns the
// counter and its lock, until the test opens the gate. The sink is put in
// front of the one in place (a LogCapture's) while a gate lives; one gate at
// a time.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "misc/logging.h"

namespace AutoCountTesting {

class CompletionGate {
 public:
  CompletionGate() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_armed = true;
    s_reached = false;
    s_open = false;
    s_nextSink = LoggingFunc;
    LoggingFunc = &Sink;
  }
  CompletionGate(const CompletionGate&) = delete;
  CompletionGate& operator=(const CompletionGate&) = delete;
  ~CompletionGate() {
    Open();
    LoggingFunc = s_nextSink;
  }

  bool Reached() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_reached;
  }
  bool WaitReached(std::chrono::seconds budget) {
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, budget, [] { return s_reached; });
  }
  // Lets the held task go on; later lines pass straight through.
  void Open() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_open = true;
    s_armed = false;
    s_changed.notify_all();
  }

 private:
  static void Sink(const char* format, va_list arguments) {
    if (s_nextSink != nullptr) {
      va_list copy;
      va_copy(copy, arguments);
      s_nextSink(format, copy);
      va_end(copy);
    }
    if (std::strcmp(format, "%d points before filtering") != 0) return;
    std::unique_lock<std::mutex> lock(s_mutex);
    if (!s_armed) return;
    s_reached = true;
    s_changed.notify_all();
    // Bounded, so that a failing test cannot hang the worker for good.
    s_changed.wait_for(lock, std::chrono::seconds(60), [] { return s_open; });
  }

  static inline std::mutex s_mutex;
  static inline std::condition_variable s_changed;
  static inline bool s_armed = false;
  static inline bool s_reached = false;
  static inline bool s_open = false;
  static inline LogSinkFunc s_nextSink = nullptr;
};

}  // namespace AutoCountTesting
