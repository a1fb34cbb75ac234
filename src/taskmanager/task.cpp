/*
 * Keeps one of two work forms, fixed by the constructor used.
 */
#include "taskmanager/task.h"

#include <utility>

Task::Task(std::function<void()> work) : m_work(std::move(work)), m_takesCallback(false) {}

Task::Task(std::function<void(Callback&)> work)
    : m_workWithCallback(std::move(work)), m_takesCallback(true) {}

void Task::Run() {
  // The flag decides, not emptiness, so an empty work item still throws.
  if (m_takesCallback) {
    m_workWithCallback(m_callback);
  } else {
    m_work();
  }
}

void Task::RunCallback() {
  if (m_callback) m_callback();
}

bool Task::HasCallback() const { return static_cast<bool>(m_callback); }
