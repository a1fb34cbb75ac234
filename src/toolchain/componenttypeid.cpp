#include "toolchain/componenttypeid.h"

#include <mutex>

std::int32_t& ComponentTypeCounter() {
  static std::int32_t counter = 0;
  return counter;
}

namespace componenttypeid_detail {

// Called from inside the one-time initialisation of one id. Two types first
// asked for on two threads at once would both count; the lock keeps their
// ids distinct.
std::int32_t TakeNextComponentTypeId() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  return ComponentTypeCounter()++;
}

}  // namespace componenttypeid_detail
