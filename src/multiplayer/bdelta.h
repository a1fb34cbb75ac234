#pragma once
// Patches between two versions of a byte buffer, the form in which the
// server sends each client the world state against one it confirmed.
// Procedural on purpose: free functions over raw buffers, heap memory the
// caller releases with free(), integer result codes, no exceptions and no
// shared state, so any number of threads may call them at once.
//
// A patch is 0x0A followed by the new buffer (the literal form), or 0x0B
// followed by copy (1), skip (2) and insert (3) instructions. A head byte
// holds the operation in bits 0-1 and in bits 2-7 the number of big-endian
// count bytes that follow (0 meaning a count of 1); an insert carries its
// bytes after the count. Every returned buffer has one zero byte after its
// reported size.
#include <cstdint>

#include "misc/vfexport.h"

enum class BinaryDeltaResult : std::int32_t {
  Ok = 0,
  OutOfMemory = 1,
  MalformedPatch = 2,
  WrongBase = 3,
  // Never returned: the diff writes the literal form instead.
  NoPathWithinLimit = -10,
  InputTooLarge = -11,
};

// The edit search keeps one row of furthest positions per edit count, all of
// them until the path is traced back: (d + 1)(d + 2) / 2 entries of 4 bytes
// for d edits. Two unlike world-state blocks would need tens of thousands of
// edits (gigabytes per client and tick), so the search gives up after this
// many edits (about 8 MiB of rows) and the patch takes the literal form,
// which every decoder accepts.
constexpr std::uint32_t k_binaryDeltaEditLimit = 2048;

// Writes a patch that rebuilds `newData` from `oldData`. Ok or OutOfMemory.
// Both outputs are optional; on OutOfMemory they are null and 0.
VOXMIRA_API BinaryDeltaResult ComputeBinaryDelta(const std::uint8_t* oldData, std::uint64_t oldSize,
                                                 const std::uint8_t* newData, std::uint64_t newSize,
                                                 std::uint8_t** patch, std::uint64_t* patchSize);

// Rebuilds the new buffer from `oldData` and `patch`. Ok, OutOfMemory,
// MalformedPatch (not a well-formed patch) or WrongBase (the patch reads past
// the old buffer's end). Both outputs are optional; on any failure they are
// null and 0 and nothing is kept.
VOXMIRA_API BinaryDeltaResult ApplyBinaryDelta(const std::uint8_t* oldData, std::uint64_t oldSize,
                                               const std::uint8_t* patch, std::uint64_t patchSize,
                                               std::uint8_t** newData, std::uint64_t* newSize);
