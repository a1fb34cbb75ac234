/*
 * Keeps a lock-free event count and one waker pointer; Note raises the count before it calls the
 * waker, so a woken host already finds the new count.
 */
#include "misc/frameactivity.h"

#include <atomic>

namespace FrameActivity {
namespace {

std::atomic<std::uint64_t> g_count{0};
std::atomic<Waker> g_waker{nullptr};

}  // namespace

void Note() {
  g_count.fetch_add(1, std::memory_order_release);
  if (const Waker waker = g_waker.load(std::memory_order_acquire)) waker();
}

std::uint64_t Count() { return g_count.load(std::memory_order_acquire); }

void SetWaker(Waker waker) { g_waker.store(waker, std::memory_order_release); }

}  // namespace FrameActivity
