#pragma once
// The CPUs this process may run on (its affinity mask, which taskset and
// the CI's limits narrow), at least 1: how many children or threads a test
// keeps busy at once.
#include <sched.h>

#include <cstddef>

namespace TestSupport {

inline std::size_t UsableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

}  // namespace TestSupport
