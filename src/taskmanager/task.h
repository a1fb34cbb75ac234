#pragma once
// One unit of work for a TaskManager: a work item that runs on a worker
// thread and an optional completion callback that runs later on the thread
// that processes the pool's callbacks (the frame thread for the shared pool).
#include <functional>

class Task {
 public:
  using Callback = std::function<void()>;

  // A task with no completion callback.
  explicit Task(std::function<void()> work);
  // The work receives the task's completion callback and may set it; a
  // callback that is set when the work returns is handed to ProcessCallbacks.
  explicit Task(std::function<void(Callback&)> work);

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Throws std::bad_function_call when the work item is empty.
  void Run();
  void RunCallback();
  bool HasCallback() const;

 private:
  std::function<void()> m_work;
  std::function<void(Callback&)> m_workWithCallback;
  bool m_takesCallback;
  Callback m_callback;
};
