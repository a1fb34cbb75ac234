/*
 * Workers sleep on one condition variable and take jobs from a shared queue under one mutex; a
 * stopping pool lets them leave only when that queue is empty.
 */
#include "platform/aws/pooledthreadexecutor.h"

#include <algorithm>

namespace Aws {
namespace Utils {
namespace Threading {

PooledThreadExecutor::PooledThreadExecutor(std::size_t threads) {
  // With no threads a queued job would never run.
  const std::size_t count = std::max<std::size_t>(threads, 1);
  m_threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) m_threads.emplace_back([this] { Work(); });
}

PooledThreadExecutor::~PooledThreadExecutor() {
  {
    // Changed under the mutex, so a worker cannot miss it between testing the condition and
    // falling asleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void PooledThreadExecutor::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void PooledThreadExecutor::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Run unlocked, so other workers and Submit can go on; an exception leaving the job would end
    // the process.
    job();
  }
}

}  // namespace Threading
}  // namespace Utils
}  // namespace Aws
