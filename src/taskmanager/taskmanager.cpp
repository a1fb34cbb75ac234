#include "taskmanager/taskmanager.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <system_error>
#include <utility>

#include "misc/frameactivity.h"
#include "platform/threadid.h"
#include "taskmanager/checkedlist.h"
#include "taskmanager/workerguard.h"

using TaskList = std::list<std::unique_ptr<Task>>;
using JobList = std::list<std::unique_ptr<std::function<void()>>>;

struct TaskManager::State {
  std::mutex finishedLock;
  std::mutex jobLock;
  TaskList finished;
  JobList jobs;
  // Set while a stop is under way, and for good once one of the workers has
  // destroyed the pool.
  std::atomic<bool> stop{false};
  // Workers that have taken a task and not yet finished it.
  std::atomic<std::int32_t> activeWorkers{0};
  TaskList pending;
  std::mutex workerLock;
  std::condition_variable work;
  std::condition_variable progress;
  // Set when the pool object is destroyed while its state lives on in a
  // worker or a running drain: nothing queued there runs any more.
  std::atomic<bool> retired{false};

  std::size_t FinishedCount() {
    std::lock_guard<std::mutex> lock(finishedLock);
    return finished.size();
  }
  std::size_t JobCount() {
    std::lock_guard<std::mutex> lock(jobLock);
    return jobs.size();
  }
  std::unique_ptr<Task> TakeFinished() {
    std::lock_guard<std::mutex> lock(finishedLock);
    if (finished.empty()) return nullptr;
    std::unique_ptr<Task> task = std::move(finished.front());
    finished.pop_front();
    return task;
  }
  std::unique_ptr<std::function<void()>> TakeJob() {
    std::lock_guard<std::mutex> lock(jobLock);
    if (jobs.empty()) return nullptr;
    std::unique_ptr<std::function<void()>> job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

namespace {

// The pool whose worker the calling thread is, so that calls that would wait
// for the calling thread itself are refused instead of hanging.
thread_local const void* t_workerOf = nullptr;

void ThrowWouldDeadlock() {
  throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                          "called on one of the pool's own workers");
}

}  // namespace

TaskManager::TaskManager() : m_state(std::make_shared<State>()) {
  Start(DefaultWorkerCount(std::thread::hardware_concurrency()));
}

TaskManager::TaskManager(int workerCount) : m_state(std::make_shared<State>()) { Start(workerCount); }

TaskManager::~TaskManager() {
  m_state->retired = true;
  StopWorkers(true);
}

TaskManager* TaskManager::GetInstance() {
  static TaskManager instance;
  return &instance;
}

int TaskManager::DefaultWorkerCount(unsigned hardwareThreads) {
  return hardwareThreads > 1 ? static_cast<int>(hardwareThreads - 1) : 1;
}

void TaskManager::AddTask(Task* task) { Queue(task, false); }

void TaskManager::AddTaskFront(Task* task) { Queue(task, true); }

void TaskManager::Queue(Task* rawTask, bool atFront) {
  std::unique_ptr<Task> task(rawTask);
  if (!task || m_state->stop) return;
  // The flag is read again under the lock: a task slipping in after Stop has
  // emptied the list would otherwise outlive the stop.
  std::lock_guard<std::mutex> lock(m_state->workerLock);
  if (m_state->stop) return;
  if (atFront) {
    TaskLists::PushFront(m_state->pending, std::move(task));
  } else {
    TaskLists::PushBack(m_state->pending, std::move(task));
  }
  m_state->work.notify_one();
}

void TaskManager::AddMainThreadJob(std::function<void()>* rawJob) {
  std::unique_ptr<std::function<void()>> job(rawJob);
  if (!job) return;
  {
    std::lock_guard<std::mutex> lock(m_state->jobLock);
    TaskLists::PushBack(m_state->jobs, std::move(job));
  }
  FrameActivity::Note();
}

void TaskManager::ProcessCallbacks() { RunHandedBack(false); }

void TaskManager::RunHandedBack(bool oneOfEach) {
  // Each item is taken alone and run without a lock held, so a callback or
  // job may queue jobs, add tasks or stop the pool. Only the items present
  // when a drain starts are run, so that a job that queues itself again
  // waits for the next call instead of spinning here for ever. The state is
  // held here and not reached through this object, which a callback may
  // destroy.
  const std::shared_ptr<State> state = m_state;
  std::size_t callbacks = oneOfEach ? 1 : state->FinishedCount();
  for (; callbacks > 0 && !state->retired; --callbacks) {
    std::unique_ptr<Task> task = state->TakeFinished();
    if (!task) break;
    task->RunCallback();
  }
  if (state->retired) return;
  std::size_t jobs = oneOfEach ? 1 : state->JobCount();
  for (; jobs > 0 && !state->retired; --jobs) {
    std::unique_ptr<std::function<void()>> job = state->TakeJob();
    if (!job) break;
    (*job)();
  }
}

void TaskManager::Start(int count) {
  {
    std::unique_lock<std::mutex> lock(m_state->workerLock);
    if (t_workerOf == m_state.get()) ThrowWouldDeadlock();
    // Queued tasks are waited for as well as running ones, whatever the
    // moment: otherwise a task that no worker had taken yet would be dropped
    // by the stop below. With no workers nothing would ever drain the list;
    // the new workers take it over instead.
    m_state->progress.wait(lock, [this] {
      return m_state->stop ||
             (m_state->activeWorkers == 0 && (m_workers.empty() || m_state->pending.empty()));
    });
  }
  Stop();
  for (int i = 0; i < count; ++i) {
    std::promise<std::uint32_t> started;
    std::future<std::uint32_t> id = started.get_future();
    std::thread thread([state = m_state, started = std::move(started)]() mutable {
      started.set_value(Platform::CurrentThreadId());
      WorkerLoop(state);
    });
    const std::uint32_t workerId = id.get();
    std::lock_guard<std::mutex> lock(m_state->workerLock);
    m_workers.push_back(Worker{std::move(thread), workerId});
  }
}

void TaskManager::Stop() { StopWorkers(false); }

bool TaskManager::IsStopping() const { return m_state->stop.load(); }

void TaskManager::StopWorkers(bool fromDestructor) {
  State& state = *m_state;
  std::vector<Worker> workers;
  TaskList droppedPending;
  TaskList droppedFinished;
  bool onOwnWorker = false;
  {
    std::lock_guard<std::mutex> lock(state.workerLock);
    if (m_workers.empty()) return;
    onOwnWorker = t_workerOf == m_state.get();
    if (onOwnWorker && !fromDestructor) ThrowWouldDeadlock();
    droppedPending.swap(state.pending);
    {
      // Set under the finished-task lock, where workers read it before
      // parking a finished task: a task finishing during the stop is either
      // in the list emptied here or sees the flag and is destroyed.
      std::lock_guard<std::mutex> finishedLock(state.finishedLock);
      state.stop = true;
      droppedFinished.swap(state.finished);
    }
    state.work.notify_all();
    state.progress.notify_all();
    workers.swap(m_workers);
  }
  // Destroyed without a lock held: their captures may queue work themselves.
  droppedPending.clear();
  droppedFinished.clear();

  const std::thread::id self = std::this_thread::get_id();
  for (Worker& worker : workers) {
    {
      std::lock_guard<std::mutex> lock(state.workerLock);
      state.work.notify_all();
    }
    if (worker.thread.get_id() == self) {
      // The destructor runs inside this worker's task: the worker sees the
      // stop flag when the task returns and ends, keeping the shared state.
      worker.thread.detach();
    } else {
      worker.thread.join();
    }
  }
  // A pool destroyed by its own worker stays stopped: that worker has not
  // ended yet and must find the flag set.
  if (!onOwnWorker) state.stop = false;
}

void TaskManager::WaitForAll() {
  std::unique_lock<std::mutex> lock(m_state->workerLock);
  if (t_workerOf == m_state.get()) ThrowWouldDeadlock();
  m_state->progress.wait(lock, [this] {
    return m_state->stop || (m_state->pending.empty() && m_state->activeWorkers == 0);
  });
}

void TaskManager::ClearPendingTasks() {
  TaskList dropped;
  std::lock_guard<std::mutex> lock(m_state->workerLock);
  dropped.swap(m_state->pending);
  m_state->work.notify_all();
  // WaitForAll may be waiting on a pool without workers, which nobody else
  // would wake.
  m_state->progress.notify_all();
}

std::vector<std::uint32_t> TaskManager::GetThreadIds() const {
  std::lock_guard<std::mutex> lock(m_state->workerLock);
  std::vector<std::uint32_t> ids;
  ids.reserve(m_workers.size());
  for (const Worker& worker : m_workers) ids.push_back(worker.id);
  return ids;
}

void TaskManager::WorkerLoop(const std::shared_ptr<State>& statePtr) {
  State& state = *statePtr;
  t_workerOf = statePtr.get();
  std::unique_ptr<Task> task;
  while (!state.stop) {
    {
      std::unique_lock<std::mutex> lock(state.workerLock);
      for (;;) {
        if (!state.pending.empty()) {
          ++state.activeWorkers;
          task = std::move(state.pending.front());
          state.pending.pop_front();
          break;
        }
        if (state.stop) break;
        state.progress.notify_all();
        state.work.wait(lock);
      }
    }
    if (!task || state.stop) break;

    TaskWorkers::ReportState(TaskWorkers::Working);
    const bool succeeded = TaskWorkers::RunLogged([&task] { task->Run(); });
    TaskWorkers::ReportState(TaskWorkers::Waiting);

    // A failed work item gets no completion: it would run on half-done work.
    if (succeeded && task->HasCallback()) {
      {
        std::lock_guard<std::mutex> lock(state.finishedLock);
        if (!state.stop) TaskLists::PushBack(state.finished, std::move(task));
      }
      // Its callback runs at the next frame: a resting window takes it now.
      FrameActivity::Note();
    }
    // The task is parked or destroyed before it stops counting as active, so
    // that WaitForAll returns only once its callback can be processed and its
    // captures are released.
    task.reset();
    {
      std::lock_guard<std::mutex> lock(state.workerLock);
      --state.activeWorkers;
      state.progress.notify_all();
    }
  }
  // Leaving: a task taken as the stop began is destroyed without running.
  const bool heldTask = static_cast<bool>(task);
  task.reset();
  std::lock_guard<std::mutex> lock(state.workerLock);
  if (heldTask) --state.activeWorkers;
  assert(state.activeWorkers >= 0);
  state.progress.notify_all();
}
