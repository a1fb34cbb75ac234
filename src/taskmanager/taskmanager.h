#pragma once
// A pool of worker threads. Work items run on the workers; completion
// callbacks and main-thread jobs wait until the owner's thread calls
// ProcessCallbacks (the frame thread, once per frame, for the shared pool).
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "taskmanager/task.h"

class TaskManager {
 public:
  // Starts DefaultWorkerCount(hardware threads) workers at once.
  TaskManager();
  // Starts `workerCount` workers (none for 0 or fewer: tasks then wait for
  // a Start).
  explicit TaskManager(int workerCount);
  // Stops the pool. Run on one of its own workers (the last reference to
  // the owner dropped by a task), it stops the others and lets that worker
  // end by itself once its task has returned.
  virtual ~TaskManager();

  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  // The engine's shared pool, made on first use and destroyed at exit.
  static TaskManager* GetInstance();

  // One fewer than the hardware threads, and never fewer than one (a system
  // that reports 0 or 1 threads still needs a worker to run anything).
  static int DefaultWorkerCount(unsigned hardwareThreads);

  // The pool owns the task from here on; while Stop runs it is destroyed
  // unrun. Throws std::length_error ("list<T> too long") on a full list.
  void AddTask(Task* task);
  // As AddTask, but the task is the next one a worker takes.
  void AddTaskFront(Task* task);
  // Runs at the next ProcessCallbacks; the pool owns the job. Stop leaves
  // these jobs alone.
  void AddMainThreadJob(std::function<void()>* job);

  // On the calling thread: the completion callbacks of the finished tasks
  // (in the order the tasks finished), then the main-thread jobs. Items
  // queued while it runs may wait for the next call. An exception from a
  // callback or job passes out; the items not yet taken stay queued.
  virtual void ProcessCallbacks();

  // Waits for queued and running tasks to finish, then restarts with count
  // workers (none for count <= 0). Tasks queued while the pool had no
  // workers are taken by the new ones.
  void Start(int count);
  // Drops pending and finished tasks (their callbacks never run), lets each
  // worker finish the work item it is running and joins them all. A pool
  // without workers is left as it is. Called on one of the pool's own
  // workers (also through Start) it throws std::system_error
  // (resource_deadlock_would_occur) and changes nothing.
  void Stop();
  // Blocks until no task is pending or running, or the pool is stopping.
  // Completion callbacks are not waited for. Throws as Stop does when called
  // on one of the pool's own workers, which would wait for itself.
  void WaitForAll();
  // Drops the tasks that have not started.
  void ClearPendingTasks();
  // True while a Stop (or the destructor's) waits for the workers, and for
  // good once a worker has destroyed the pool: a work item that waits for
  // something ends its wait then, or the stop would wait for it.
  bool IsStopping() const;
  // The kernel ids of the workers in the order they were started.
  std::vector<std::uint32_t> GetThreadIds() const;

 protected:
  // Runs the completion callbacks, then the main-thread jobs, that are
  // queued when each of the two drains begins; with oneOfEach at most one of
  // each. Safe against a callback or job that stops or destroys the pool: the
  // drain then ends after that item.
  void RunHandedBack(bool oneOfEach);

 private:
  struct State;
  struct Worker {
    std::thread thread;
    std::uint32_t id;
  };

  void Queue(Task* task, bool atFront);
  void StopWorkers(bool fromDestructor);
  static void WorkerLoop(const std::shared_ptr<State>& state);

  // Shared with the worker threads, so that a worker whose task destroyed
  // the pool can still finish its loop.
  std::shared_ptr<State> m_state;
  // Guarded by the state's worker lock.
  std::vector<Worker> m_workers;
};
