/*
 * One atomic counter numbers the stamps from 1, without ordering other memory.
 */
#include "misc/changestamp.h"

#include <atomic>

std::uint64_t NextChangeStamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
