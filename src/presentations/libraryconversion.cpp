/*
 * Converts the listed presentations and then the narrations one at a time, with Convert running on
 * a worker and its questions and jobs running through the frame queue. Start fills the shared
 * State and adds the task. Convert waits for idleness, closes open projects and starts each item
 * through State::Ask, which blocks until the frame thread has answered or `ended` is set. One
 * mutex and one condition variable serve the answers, the pauses and the destructor's wait for the
 * task. The counters and the cancel request are atomics, so the host reads or sets them without
 * that lock.
 */
#include "presentations/libraryconversion.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "misc/logging.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

struct LibraryConversion::State {
  FrameSide side;
  FrameQueue toFrame;

  std::mutex mutex;  // guards name, ended, running and the answers' arrival
  std::condition_variable changed;
  std::string name;
  bool ended = false;
  bool running = false;

  std::atomic<bool> cancel{false};
  std::atomic<float> percentage{0.0f};
  std::atomic<int> current{0};
  std::atomic<int> total{0};

  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
  }

  // Runs `ask` on the frame thread and waits for its answer; nothing once
  // the conversion ended (the job then does nothing when it runs).
  template <typename Answer>
  std::optional<Answer> Ask(std::shared_ptr<State> self, std::function<Answer()> ask) {
    // The answer is shared with the job, because the wait can end while the job is still inside
    // `ask` and about to write its value.
    auto answer = std::make_shared<std::optional<Answer>>();
    toFrame([self, ask, answer] {
      if (self->Ended()) return;
      Answer value = ask();
      std::lock_guard<std::mutex> lock(self->mutex);
      *answer = std::move(value);
      self->changed.notify_all();
    });
    // The lock is taken only after the job is handed over: the job locks the same mutex, so a
    // queue that runs it at once would otherwise deadlock here.
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ended || answer->has_value(); });
    if (ended) return std::nullopt;
    return *answer;
  }
  bool Do(std::shared_ptr<State> self, std::function<void()> job) {
    return Ask<bool>(std::move(self), [job] {
             job();
             return true;
           }).has_value();
  }
  // False when the conversion ended during the pause.
  bool Pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the predicate's value, so a wake-up for an answer does not shorten the
    // pause; only `ended` does.
    return !changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return ended; });
  }
  // Waits until `question` answers true; false when the conversion ended.
  bool WaitUntil(const std::shared_ptr<State>& self, const std::function<bool()>& question) {
    for (;;) {
      const std::optional<bool> answer = Ask<bool>(self, question);
      if (!answer) return false;
      if (*answer) return true;
      if (!Pause(k_pollMilliseconds)) return false;
    }
  }
  // Asks again after each closing and pause, and returns true only once the frame thread reports
  // that no project is open.
  bool CloseProjects(const std::shared_ptr<State>& self) {
    for (;;) {
      const std::optional<bool> open = Ask<bool>(self, side.isProjectOpen);
      if (!open) return false;
      if (!*open) return true;
      if (!Do(self, side.closeProjects) || !Pause(k_closeMilliseconds)) return false;
    }
  }
  void Begin(int item, const std::string& itemName) {
    current = item;
    std::lock_guard<std::mutex> lock(mutex);
    name = itemName;
  }
  // `done` counts finished items: 1 of 4 gives 25, and an empty conversion gives 100 instead of
  // dividing by zero.
  void SetPercentage(int done) { percentage = total > 0 ? static_cast<float>(done) * 100.0f / total : 100.0f; }
};

namespace {

using State = LibraryConversion::State;

// The conversion itself; false when it ended early (destroyed).
bool Convert(const std::shared_ptr<State>& state, const std::vector<std::string>& presentations,
             const std::vector<std::string>& narrations) {
  const int count = static_cast<int>(presentations.size());
  for (int i = 0; i < count; ++i) {
    if (!state->WaitUntil(state, state->side.isPresentationManagerIdle)) return false;
    // The exchange uses up the request. It is tested after the idle wait, so the item under way
    // has finished; true keeps false for an ended conversion.
    if (state->cancel.exchange(false)) return true;
    state->Begin(i + 1, presentations[i]);
    if (!state->CloseProjects(state)) return false;
    state->SetPercentage(i);
    // The job owns a copy of the name, since it may still be queued when the worker has left and
    // the list is gone.
    const std::string fileName = presentations[i];
    if (!state->Do(state, [state, fileName] { state->side.convertPresentation(fileName); })) return false;
  }
  // The narration loop asks only about the narration player, so the last presentation must be
  // waited for here.
  if (!state->WaitUntil(state, state->side.isPresentationManagerIdle)) return false;
  for (std::size_t j = 0; j < narrations.size(); ++j) {
    if (!state->WaitUntil(state, state->side.isNarrationPlayerIdle)) return false;
    if (state->cancel.exchange(false)) return true;
    // Numbering goes on after the presentations: with 3 presentations and 2 narrations, the second
    // narration is item 5 and starts at 80 percent.
    state->Begin(count + static_cast<int>(j) + 1, narrations[j] + ".vxn");
    if (!state->CloseProjects(state)) return false;
    state->SetPercentage(count + static_cast<int>(j));
    const std::string name = narrations[j];
    if (!state->Do(state, [state, name] { state->side.convertNarration(name); })) return false;
  }
  // Starting a narration does not wait for its end, so this keeps the task running until the last
  // one is done.
  return state->WaitUntil(state, state->side.isNarrationPlayerIdle);
}

}  // namespace

LibraryConversion::LibraryConversion(FrameSide side, FrameQueue toFrame, TaskManager& workers)
    : m_state(std::make_shared<State>()), m_workers(workers) {
  m_state->side = std::move(side);
  m_state->toFrame = std::move(toFrame);
}

LibraryConversion::~LibraryConversion() {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->ended = true;
  m_state->changed.notify_all();
  // The wait releases the mutex, which the task needs to clear `running`. It returns at once when
  // no task runs.
  m_state->changed.wait(lock, [&] { return !m_state->running; });
}

bool LibraryConversion::Start(std::vector<std::string> presentations, std::vector<std::string> narrations) {
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Test and set share one lock, so of two simultaneous starts only one goes on.
    if (m_state->running) return false;
    m_state->running = true;
    m_state->name.clear();
  }
  // Drops a cancel that came after the last check of an earlier run, which would otherwise stop
  // this one before its first item.
  m_state->cancel = false;
  m_state->percentage = 0.0f;
  m_state->current = 0;
  m_state->total = static_cast<int>(presentations.size() + narrations.size());
  std::shared_ptr<State> state = m_state;
  m_workers.AddTask(new Task([state, presentations = std::move(presentations), narrations = std::move(narrations)] {
    if (Convert(state, presentations, narrations))
      state->percentage = 100.0f;
    else
      Print(1, "The conversion of the libraries to the current format was stopped before its end");
    // `running` is cleared last, so a host that sees it false also finds the final percentage.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->running = false;
    state->changed.notify_all();
  }));
  return true;
}

void LibraryConversion::Cancel() { m_state->cancel = true; }

bool LibraryConversion::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->running;
}

float LibraryConversion::GetPercentage() const { return m_state->percentage; }

std::string LibraryConversion::GetName() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->name;
}

std::pair<int, int> LibraryConversion::GetItemizedProgress() const { return {m_state->current, m_state->total}; }
