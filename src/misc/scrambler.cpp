/*
 * XORs data with a keystream drawn from a two-word state, which is seeded by hashing a text key or
 * by taking two integers as given. The whole-buffer calls seed a local state and use it once. A
 * streaming caller seeds one state and hands it to successive ScrambleApply calls, since the state
 * alone remembers the position in the keystream.
 */
#include "misc/scrambler.h"

#include <cstring>

#include <xxhash.h>

namespace {

// Stored archives, presentations and logs were scrambled with these seeds:
// changing either makes all of them unreadable.
constexpr std::uint64_t k_keySeed0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t k_keySeed1 = 0xC2B2AE3D27D4EB4Full;

}  // namespace

void ScrambleStateFromKey(ScrambleState& state, const char* key) {
  const std::size_t length = std::strlen(key);
  state.s0 = XXH64(key, length, k_keySeed0);
  state.s1 = XXH64(key, length, k_keySeed1);
}

void ScrambleStateFromSeed(ScrambleState& state, std::uint64_t a, std::uint64_t b) {
  state.s0 = a;
  state.s1 = b;
}

std::uint64_t ScrambleNext(ScrambleState& state) {
  std::uint64_t x = state.s0;
  const std::uint64_t y = state.s1;
  state.s0 = y;
  x ^= x << 23;
  state.s1 = x ^ y ^ (x >> 17) ^ (y >> 26);
  // The sum of both words of the new state, as y has just become s0.
  return state.s1 + y;
}

void ScrambleApply(void* data, std::size_t length, ScrambleState& state) {
  auto* bytes = static_cast<unsigned char*>(data);
  const std::size_t words = length / 8;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t group;
    // memcpy because the caller's buffer need not be aligned for 64-bit access.
    std::memcpy(&group, bytes + 8 * i, 8);  // little-endian target
    group ^= ScrambleNext(state);
    std::memcpy(bytes + 8 * i, &group, 8);
  }
  // With 13 bytes, the first output covers bytes 0 to 7 and the low five bytes of a second cover
  // the rest, lowest first, matching the byte order of the full groups.
  const std::size_t tail = length % 8;
  if (tail != 0) {
    std::uint64_t output = ScrambleNext(state);
    unsigned char* rest = bytes + 8 * words;
    for (std::size_t i = 0; i < tail; ++i) {
      rest[i] ^= static_cast<unsigned char>(output & 0xFF);
      output >>= 8;
    }
  }
}

void ScrambleBuffer(void* data, std::size_t length, const char* key) {
  ScrambleState state;
  ScrambleStateFromKey(state, key);
  ScrambleApply(data, length, state);
}

void ScrambleBufferWithSeed(void* data, std::size_t length, std::uint64_t a, std::uint64_t b) {
  ScrambleState state;
  ScrambleStateFromSeed(state, a, b);
  ScrambleApply(data, length, state);
}
