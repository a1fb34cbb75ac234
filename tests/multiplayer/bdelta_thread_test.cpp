// The server computes the patches for several clients at once: both
// operations run from 8 threads on shared inputs, each thread's results
// equal to those of one thread alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "multiplayer/bdelta.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty result stands for failure, since even the patch of an empty buffer has its form byte.
Bytes Patch(const Bytes& a, const Bytes& b) {
  std::uint8_t* out = nullptr;
  std::uint64_t size = 0;
  if (ComputeBinaryDelta(a.data(), a.size(), b.data(), b.size(), &out, &size) != BinaryDeltaResult::Ok) return {};
  Bytes patch(out, out + size);
  std::free(out);
  return patch;
}

TEST(BinaryDeltaThreads, EightThreadsOnSharedInputs) {
  std::mt19937 random(8);
  Bytes old(8210);
  for (auto& b : old) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0);
  std::vector<Bytes> versions;
  for (int v = 0; v < 4; ++v) {
    Bytes changed = old;
    // Version v gets 8 * (v + 1) XORs, 8 to 32, though a position drawn twice returns to its old
    // value.
    for (int i = 0; i < 8 * (v + 1); ++i) changed[random() % changed.size()] ^= 0x21;
    versions.push_back(std::move(changed));
  }
  std::vector<Bytes> expected;
  for (const Bytes& v : versions) expected.push_back(Patch(old, v));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it; the rest is shared by reference and
    // outlives the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Threads 0 and 4 both start on version 0, so the same inputs can be in use twice at once;
        // six rounds take each thread through all four versions.
        const std::size_t v = static_cast<std::size_t>(t + round) % versions.size();
        const Bytes patch = Patch(old, versions[v]);
        std::uint8_t* out = nullptr;
        std::uint64_t size = 0;
        const bool ok = ApplyBinaryDelta(old.data(), old.size(), patch.data(), patch.size(), &out, &size) ==
                        BinaryDeltaResult::Ok;
        // After a failed apply the condition is already true at `!ok`, so no range is built from
        // `out`.
        if (patch != expected[v] || !ok || Bytes(out, out + size) != versions[v]) ++wrong;
        std::free(out);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(expected[0].at(0), 0x0B);
}

}  // namespace
