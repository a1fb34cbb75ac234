#include "platform/threadid.h"

#include <unistd.h>

namespace Platform {

std::uint32_t CurrentThreadId() {
  // One system call per thread: workers report their state around every task.
  thread_local const std::uint32_t id = static_cast<std::uint32_t>(gettid());
  return id;
}

}  // namespace Platform
