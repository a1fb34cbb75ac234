#include "taskmanager/serialtaskqueue.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/threadid.h"
#include "taskmanager/checkedlist.h"
#include "taskmanager/workerguard.h"

using JobList = std::list<std::unique_ptr<std::function<void()>>>;

struct SerialTaskQueue::State {
  // Once set it stays set: the queue has no second life, and a job queued
  // after the stop would otherwise wait for ever, and WaitForAll with it.
  std::atomic<bool> stop{false};
  // The worker is running a job.
  std::atomic<bool> busy{false};
  JobList jobs;
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable progress;
};

namespace {

thread_local const void* t_workerOf = nullptr;

}  // namespace

SerialTaskQueue::SerialTaskQueue() : m_state(std::make_shared<State>()) {
  std::promise<std::uint32_t> started;
  std::future<std::uint32_t> id = started.get_future();
  std::thread worker([state = m_state, started = std::move(started)]() mutable {
    started.set_value(Platform::CurrentThreadId());
    WorkerLoop(state);
  });
  const std::uint32_t workerId = id.get();
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_worker = std::move(worker);
  m_workerId = workerId;
}

SerialTaskQueue::~SerialTaskQueue() {
  Stop();
  std::lock_guard<std::mutex> lock(m_state->mutex);
  // Still here only when this runs on the worker itself, inside a job.
  if (m_worker.joinable()) m_worker.detach();
}

void SerialTaskQueue::AddJob(std::function<void()>* rawJob) {
  std::unique_ptr<std::function<void()>> job(rawJob);
  if (!job || m_state->stop) return;
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (m_state->stop) return;
  TaskLists::PushBack(m_state->jobs, std::move(job));
  m_state->work.notify_one();
}

void SerialTaskQueue::Stop() {
  State& state = *m_state;
  JobList dropped;
  std::thread worker;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!m_worker.joinable()) return;
    dropped.swap(state.jobs);
    state.stop = true;
    state.work.notify_all();
    state.progress.notify_all();
    if (t_workerOf == m_state.get()) return;
    worker = std::move(m_worker);
  }
  // Destroyed without the lock: their captures may touch the queue.
  dropped.clear();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.work.notify_all();
  }
  worker.join();
}

void SerialTaskQueue::WaitForAll() {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  if (t_workerOf == m_state.get()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                            "called on the queue's own worker");
  }
  m_state->progress.wait(lock, [this] {
    return m_state->stop || (m_state->jobs.empty() && !m_state->busy);
  });
}

std::vector<std::uint32_t> SerialTaskQueue::GetThreadIds() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  if (!m_worker.joinable()) return {};
  return {m_workerId};
}

void SerialTaskQueue::WorkerLoop(const std::shared_ptr<State>& statePtr) {
  State& state = *statePtr;
  t_workerOf = statePtr.get();
  std::unique_ptr<std::function<void()>> job;
  while (!state.stop) {
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      for (;;) {
        if (!state.jobs.empty()) {
          state.busy = true;
          job = std::move(state.jobs.front());
          state.jobs.pop_front();
          break;
        }
        if (state.stop) break;
        state.progress.notify_all();
        state.work.wait(lock);
      }
    }
    if (!job || state.stop) break;

    TaskWorkers::ReportState(TaskWorkers::Working);
    TaskWorkers::RunLogged([&job] { (*job)(); });
    TaskWorkers::ReportState(TaskWorkers::Waiting);
    // Destroyed while still busy, so that WaitForAll returns only after the
    // job's captures are released.
    job.reset();
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.busy = false;
      state.progress.notify_all();
    }
  }
  // Leaving: a job taken as the stop began is destroyed without running.
  job.reset();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.busy = false;
  state.progress.notify_all();
}
