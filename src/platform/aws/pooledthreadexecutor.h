#pragma once
// A fixed pool of worker threads that run submitted jobs in the order they
// were submitted. The destructor lets the workers finish every job already
// queued, then joins them: a job must end on its own (transfers check their
// cancel flags between pieces).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "misc/vfexport.h"

namespace Aws {
namespace Utils {
namespace Threading {

class VOXMIRA_API PooledThreadExecutor {
 public:
  // At least one thread, whatever is asked.
  explicit PooledThreadExecutor(std::size_t threads);
  ~PooledThreadExecutor();
  PooledThreadExecutor(const PooledThreadExecutor&) = delete;
  PooledThreadExecutor& operator=(const PooledThreadExecutor&) = delete;

  void Submit(std::function<void()> job);
  std::size_t GetThreadCount() const { return m_threads.size(); }

 private:
  void Work();

  std::mutex m_mutex;  // guards m_jobs and m_stopping
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace Threading
}  // namespace Utils
}  // namespace Aws
