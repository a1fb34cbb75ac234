#pragma once
// One worker thread that runs jobs strictly one after another, in the order
// they were queued.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class SerialTaskQueue {
 public:
  // Starts the worker at once.
  SerialTaskQueue();
  // Stops the queue; on the queue's own worker (a job dropped the last
  // reference to the owner) the worker ends by itself once the job returns.
  ~SerialTaskQueue();

  SerialTaskQueue(const SerialTaskQueue&) = delete;
  SerialTaskQueue& operator=(const SerialTaskQueue&) = delete;

  // The queue owns the job from here on. Once the queue is stopping or
  // stopped the job is destroyed unrun. Throws std::length_error
  // ("list<T> too long") on a full list.
  void AddJob(std::function<void()>* job);
  // Drops the jobs not yet started and ends the worker after its current
  // job, for good: a stopped queue cannot be restarted. On the worker itself
  // it returns at once and the worker ends when the running job returns.
  void Stop();
  // Blocks until no job is queued or running, or the queue is stopping or
  // stopped. Throws std::system_error (resource_deadlock_would_occur) on the
  // queue's own worker, which would wait for itself.
  void WaitForAll();
  // The kernel id of the worker; empty once the worker is gone.
  std::vector<std::uint32_t> GetThreadIds() const;

 private:
  struct State;
  static void WorkerLoop(const std::shared_ptr<State>& state);

  // Shared with the worker, so that it can finish its loop after a job of
  // its own has destroyed this object.
  std::shared_ptr<State> m_state;
  // Both guarded by the state's mutex.
  std::thread m_worker;
  std::uint32_t m_workerId = 0;
};
