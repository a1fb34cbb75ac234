#pragma once
// The engine's light stream scrambler: a keystream XOR from a 128-bit
// xorshift128+ state seeded by a text key or two integers. Applying the same
// keystream twice restores the bytes. It is not a cipher and claims no
// strength; what matters is that every writer and reader derives the same
// keystream, so the key seeds below must never change.
#include <cstddef>
#include <cstdint>

#include "misc/vfexport.h"

struct ScrambleState {
  std::uint64_t s0 = 0;
  std::uint64_t s1 = 0;
};

// s0 and s1 are XXH64 of the key's bytes (up to its first NUL) with the two
// fixed seeds; an empty key gives a fixed, non-trivial state.
VOXMIRA_API void ScrambleStateFromKey(ScrambleState& state, const char* key);
VOXMIRA_API void ScrambleStateFromSeed(ScrambleState& state, std::uint64_t a, std::uint64_t b);
// One step of xorshift128+ (23, 17, 26).
VOXMIRA_API std::uint64_t ScrambleNext(ScrambleState& state);
// XORs the bytes in place, one generator output per 8-byte group and one
// more for a tail (whose unused high bytes are discarded). Streaming callers
// keep every piece but the last a multiple of 8 long.
VOXMIRA_API void ScrambleApply(void* data, std::size_t length, ScrambleState& state);
// A fresh keystream over the whole buffer.
VOXMIRA_API void ScrambleBuffer(void* data, std::size_t length, const char* key);
VOXMIRA_API void ScrambleBufferWithSeed(void* data, std::size_t length, std::uint64_t a, std::uint64_t b);
