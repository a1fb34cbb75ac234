/*
 * Collects callbacks under a mutex and runs them in batches on the draining thread.
 */
#include "vfframework/glreleasequeue.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex g_mutex;
std::vector<std::function<void()>> g_pending;

}  // namespace

namespace VF {

void GLReleaseQueue::Post(std::function<void()> release) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_pending.push_back(std::move(release));
}

std::size_t GLReleaseQueue::Drain() {
  std::vector<std::function<void()>> taken;
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    taken.swap(g_pending);
  }
  // Runs without the lock, so a release may itself call Post; its entry then waits for the next
  // drain.
  for (auto& release : taken) release();
  return taken.size();
}

std::size_t GLReleaseQueue::GetPendingCount() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_pending.size();
}

}  // namespace VF
