#pragma once
// The largest single request made of operator new, engine libraries
// included (the program's definitions replace the library's). A count read
// from a damaged value must not turn into a reservation: memory that is
// reserved and never touched does not show in the resident size, and a
// refused one would look like any other read failure. A test may also
// make the n-th throwing request fail, as a large one does when memory runs
// short (the nothrow forms, asked by code that does without, never fail).
//
// The replacements are whole-program definitions: include this header from
// exactly one source file of a test program.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

namespace TestSupport {

// Set to 0 before the code under watch, read after it.
inline std::atomic<std::size_t> g_largestRequest{0};

// Throwing requests counted since the test set it to 0; the one numbered
// g_failingRequest throws std::bad_alloc (-1: none).
inline std::atomic<long> g_requestsMade{0};
inline std::atomic<long> g_failingRequest{-1};

inline void* AllocateWatched(std::size_t size) {
  std::size_t seen = g_largestRequest.load(std::memory_order_relaxed);
  while (size > seen && !g_largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

inline void* AllocateOrFailOnPurpose(std::size_t size) {
  if (g_requestsMade.fetch_add(1, std::memory_order_relaxed) == g_failingRequest.load(std::memory_order_relaxed)) {
    throw std::bad_alloc();
  }
  return AllocateWatched(size);
}

// What `run` cost: how long it took and the largest single request it made.
struct RunCost {
  double seconds = 0.0;
  std::size_t largestRequest = 0;
};
inline RunCost CostOf(const std::function<void()>& run) {
  g_largestRequest = 0;
  const auto start = std::chrono::steady_clock::now();
  run();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), g_largestRequest.load()};
}

}  // namespace TestSupport

void* operator new(std::size_t size) { return TestSupport::AllocateOrFailOnPurpose(size); }
void* operator new[](std::size_t size) { return TestSupport::AllocateOrFailOnPurpose(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return TestSupport::AllocateWatched(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return TestSupport::AllocateWatched(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
