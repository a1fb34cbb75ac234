#include "foundation/memorymanagement/allocatorpolicy.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace AllocatorPolicy {

namespace {

// glibc's own starting threshold: small enough that no block-sized buffer
// stays in an arena, large enough that rows and headers do not each cost a
// system call. Setting it also stops glibc from raising it.
constexpr int k_mappingThreshold = 128 * 1024;

}  // namespace

void ReturnFreedBuffers() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, k_mappingThreshold); });
#endif
}

}  // namespace AllocatorPolicy
