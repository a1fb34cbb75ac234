/*
 * Finds a shortest edit path between two byte buffers, writes it as a patch, and replays patches.
 * ComputeBinaryDelta has BuildScript run Search, trace the path back through the EditTriangle rows
 * and write instructions into an Output. It then replays the script with RunPatch, the decoder
 * ApplyBinaryDelta also uses, and falls back to the literal form unless the replay matches. Output
 * has no destructor, so each path must end in Release or Hand, whereas EditTriangle frees its own
 * rows. The allocation counters are thread-local, so concurrent calls do not disturb each other.
 */
#include "multiplayer/bdelta.h"

#include <cstdlib>
#include <cstring>

#include "multiplayer/bdeltaseam.h"

namespace {

thread_local std::int64_t t_allocations = 0;
thread_local std::int64_t t_failFrom = -1;
thread_local bool t_failOnlyThatOne = false;
thread_local std::uint64_t t_largest = 0;

// Counts the attempt and records its size before deciding, so refused requests show up in both
// figures. Numbers start at 0: with t_failFrom 2 and t_failOnlyThatOne set, the first two attempts
// pass, the third fails and the fourth passes again.
bool AllocationFails(std::size_t size) {
  if (size > t_largest) t_largest = size;
  const std::int64_t number = t_allocations++;
  if (t_failFrom < 0) return false;
  return t_failOnlyThatOne ? number == t_failFrom : number >= t_failFrom;
}

// Every heap call of the module goes through these three.
void* HeapAllocate(std::size_t size) { return AllocationFails(size) ? nullptr : std::malloc(size); }
// On failure the old block stays valid and still belongs to the caller, which is why callers store
// the result only after the null check.
void* HeapReallocate(void* block, std::size_t size) {
  return AllocationFails(size) ? nullptr : std::realloc(block, size);
}
void HeapFree(void* block) { std::free(block); }

constexpr std::uint8_t k_literalForm = 0x0A;
constexpr std::uint8_t k_scriptForm = 0x0B;
enum Operation : std::uint8_t { k_copy = 1, k_skip = 2, k_insert = 3 };

// A growing output: capacity from 16 bytes, doubled until the content fits,
// each allocation one byte larger for the trailing zero.
struct Output {
  std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;

  bool Start() {
    data = static_cast<std::uint8_t*>(HeapAllocate(16 + 1));
    if (data == nullptr) return false;
    size = 0;
    capacity = 16;
    data[0] = 0;
    return true;
  }
  // Needs a successful Start first: doubling a capacity of 0 would never end. The comparisons
  // subtract rather than add so that a huge `extra` cannot wrap. With size 10, capacity 16 and
  // extra 30, 16 and 32 leave too little room, so the capacity becomes 64.
  bool Reserve(std::uint64_t extra) {
    if (extra <= capacity - size) return true;
    std::uint64_t grown = capacity;
    while (grown - size < extra) {
      if (grown > (std::uint64_t{1} << 62)) return false;
      grown *= 2;
    }
    void* moved = HeapReallocate(data, grown + 1);
    if (moved == nullptr) return false;
    data = static_cast<std::uint8_t*>(moved);
    capacity = grown;
    return true;
  }
  // `bytes` must not point into this buffer, because Reserve may move it before the copy.
  bool Append(const std::uint8_t* bytes, std::uint64_t count) {
    if (!Reserve(count)) return false;
    if (count != 0) std::memcpy(data + size, bytes, count);
    size += count;
    return true;
  }
  bool AppendByte(std::uint8_t byte) { return Append(&byte, 1); }
  void Release() {
    HeapFree(data);
    data = nullptr;
    size = capacity = 0;
  }
  // Hands the buffer to the caller (or frees it when the caller wants none).
  void Hand(std::uint8_t** out, std::uint64_t* outSize) {
    data[size] = 0;
    if (outSize != nullptr) *outSize = size;
    if (out != nullptr) {
      *out = data;
      data = nullptr;
    } else {
      Release();
    }
  }
};

void Refuse(std::uint8_t** out, std::uint64_t* outSize) {
  if (out != nullptr) *out = nullptr;
  if (outSize != nullptr) *outSize = 0;
}

// Appends to `output` as it reads, so a failure leaves partial content that the caller must
// release. The old position only moves forward, which bounds the result by oldSize plus patchSize.
// Old bytes left over at the end are not an error.
BinaryDeltaResult RunPatch(const std::uint8_t* oldData, std::uint64_t oldSize, const std::uint8_t* patch,
                           std::uint64_t patchSize, Output& output) {
  if (patchSize == 0) return BinaryDeltaResult::MalformedPatch;
  if (patch[0] == k_literalForm) {
    return output.Append(patch + 1, patchSize - 1) ? BinaryDeltaResult::Ok : BinaryDeltaResult::OutOfMemory;
  }
  if (patch[0] != k_scriptForm) return BinaryDeltaResult::MalformedPatch;
  std::uint64_t at = 1;
  std::uint64_t position = 0;
  while (at < patchSize) {
    const std::uint8_t head = patch[at++];
    const unsigned operation = head & 3u;
    const unsigned lengthBytes = head >> 2;
    if (operation == 0 || lengthBytes > 4) return BinaryDeltaResult::MalformedPatch;
    // `at` never passes patchSize and `position` never passes oldSize, so these subtractions
    // cannot wrap; adding `count` to the position instead would lose that guarantee for large
    // values.
    if (patchSize - at < lengthBytes) return BinaryDeltaResult::MalformedPatch;
    std::uint64_t count = 1;
    if (lengthBytes != 0) {
      count = 0;
      for (unsigned i = 0; i < lengthBytes; ++i) count = (count << 8) | patch[at++];
    }
    if (operation == k_insert) {
      if (patchSize - at < count) return BinaryDeltaResult::MalformedPatch;
      if (!output.Append(patch + at, count)) return BinaryDeltaResult::OutOfMemory;
      at += count;
      continue;
    }
    if (oldSize - position < count) return BinaryDeltaResult::WrongBase;
    if (operation == k_copy && !output.Append(oldData + position, count)) return BinaryDeltaResult::OutOfMemory;
    position += count;
  }
  return BinaryDeltaResult::Ok;
}

// `count` must not be 0, since a head without count bytes is read back as 1, and must fit in 32
// bits. A copy of 300 takes two count bytes: head 1 | (2 << 2) = 0x09, then 0x01 0x2C.
bool WriteInstruction(Output& patch, Operation operation, std::uint64_t count) {
  unsigned lengthBytes = 0;
  if (count > 0xFFFFFFu) {
    lengthBytes = 4;
  } else if (count > 0xFFFFu) {
    lengthBytes = 3;
  } else if (count > 0xFFu) {
    lengthBytes = 2;
  } else if (count > 1) {
    lengthBytes = 1;
  }
  if (!patch.AppendByte(static_cast<std::uint8_t>(operation | (lengthBytes << 2)))) return false;
  for (unsigned i = lengthBytes; i > 0; --i) {
    if (!patch.AppendByte(static_cast<std::uint8_t>(count >> (8 * (i - 1))))) return false;
  }
  return true;
}

// Row d of the triangle holds the furthest old position reached with d edits
// on the diagonals k = -d, -d + 2, ..., d (k = x - y).
struct EditTriangle {
  std::uint32_t* entries = nullptr;
  std::uint64_t room = 0;
  std::uint32_t solution_d = 0;
  std::int64_t solution_k = 0;
  std::uint64_t solution_ptr = 0;

  ~EditTriangle() { HeapFree(entries); }
  // Row d has d + 1 entries, so the rows before it hold d(d + 1) / 2. Row 2 starts at index 3, and
  // its diagonal 0 lies at 3 + (0 + 2) / 2 = 4.
  static std::uint64_t RowStart(std::uint64_t d) { return d * (d + 1) / 2; }
  std::uint32_t At(std::uint64_t d, std::int64_t k) const {
    return entries[RowStart(d) + static_cast<std::uint64_t>((k + static_cast<std::int64_t>(d)) / 2)];
  }
  // Room doubles from 16 entries and the block may move, so rows are addressed by index, not by
  // kept pointers. At the edit limit the 2,100,225 entries occupy a block of 4,194,304, which is
  // 16 MiB.
  bool MakeRoom(std::uint64_t count) {
    if (entries == nullptr) {
      entries = static_cast<std::uint32_t*>(HeapAllocate(16 * sizeof(std::uint32_t)));
      if (entries == nullptr) return false;
      room = 16;
    }
    std::uint64_t grown = room;
    while (grown < count) grown *= 2;
    if (grown == room) return true;
    void* moved = HeapReallocate(entries, grown * sizeof(std::uint32_t));
    if (moved == nullptr) return false;
    entries = static_cast<std::uint32_t*>(moved);
    room = grown;
    return true;
  }
  // Whether the path into (d, k) came down from diagonal k + 1 of row d - 1
  // (a byte of the new buffer inserted) rather than right from k - 1.
  bool CameDown(std::uint64_t d, std::int64_t k) const {
    const std::int64_t sd = static_cast<std::int64_t>(d);
    // The outermost diagonals have only one neighbour in the row above, so they are settled before
    // At could read outside it. A tie goes right, that is, to a skipped old byte.
    return k == -sd || (k != sd && At(d - 1, k - 1) < At(d - 1, k + 1));
  }
};

// Tries d = 1, 2, ... edits; each diagonal takes one edit from row d - 1, then follows equal bytes
// as far as they go. The first row to reach both ends therefore has the fewest edits. For old "ab"
// and new "b", d = 1 on k = 1 skips to x = 1, matches the "b" and ends at x = 2, y = 1.
BinaryDeltaResult Search(const std::uint8_t* oldData, std::uint64_t oldSize, const std::uint8_t* newData,
                         std::uint64_t newSize, EditTriangle& triangle) {
  if (!triangle.MakeRoom(1)) return BinaryDeltaResult::OutOfMemory;
  std::uint64_t prefix = 0;
  while (prefix < oldSize && prefix < newSize && oldData[prefix] == newData[prefix]) ++prefix;
  triangle.entries[0] = static_cast<std::uint32_t>(prefix);
  if (prefix == oldSize && prefix == newSize) return BinaryDeltaResult::Ok;
  const std::uint64_t both = oldSize + newSize;
  const std::uint64_t limit = both < k_binaryDeltaEditLimit ? both : k_binaryDeltaEditLimit;
  const std::int64_t oldEnd = static_cast<std::int64_t>(oldSize);
  const std::int64_t newEnd = static_cast<std::int64_t>(newSize);
  for (std::uint64_t d = 1; d <= limit; ++d) {
    if (!triangle.MakeRoom(EditTriangle::RowStart(d + 1))) return BinaryDeltaResult::OutOfMemory;
    const std::int64_t sd = static_cast<std::int64_t>(d);
    std::uint64_t slot = EditTriangle::RowStart(d);
    for (std::int64_t k = -sd; k <= sd; k += 2, ++slot) {
      std::int64_t x = triangle.CameDown(d, k) ? std::int64_t{triangle.At(d - 1, k + 1)}
                                               : std::int64_t{triangle.At(d - 1, k - 1)} + 1;
      std::int64_t y = x - k;
      while (x < oldEnd && y < newEnd && oldData[x] == newData[y]) {
        ++x;
        ++y;
      }
      triangle.entries[slot] = static_cast<std::uint32_t>(x);
      if (x >= oldEnd && y >= newEnd) {
        triangle.solution_d = static_cast<std::uint32_t>(d);
        triangle.solution_k = k;
        triangle.solution_ptr = slot;
        return BinaryDeltaResult::Ok;
      }
    }
  }
  return BinaryDeltaResult::NoPathWithinLimit;
}

// The edit-script form, or an internal code, or OutOfMemory. `patch` holds
// whatever was written when it fails.
BinaryDeltaResult BuildScript(const std::uint8_t* oldData, std::uint64_t oldSize, const std::uint8_t* newData,
                              std::uint64_t newSize, Output& patch) {
  // The first test keeps the subtraction in the second from wrapping. Together they hold the sum
  // of the sizes below 2^31 - 1, so positions fit the 32-bit entries and counts fit four bytes.
  if (oldSize > 2147483646u || newSize >= 2147483647u - oldSize) return BinaryDeltaResult::InputTooLarge;
  EditTriangle triangle;
  const BinaryDeltaResult searched = Search(oldData, oldSize, newData, newSize, triangle);
  if (searched != BinaryDeltaResult::Ok) return searched;

  // Trace back: steps[i] is true when the step from row i to row i + 1 went
  // down.
  const std::uint32_t edits = triangle.solution_d;
  // One extra byte keeps the request above zero when the buffers are equal, as malloc(0) may
  // return null.
  auto* steps = static_cast<std::uint8_t*>(HeapAllocate(edits + 1));
  if (steps == nullptr) return BinaryDeltaResult::OutOfMemory;
  std::int64_t k = triangle.solution_k;
  for (std::uint64_t d = edits; d >= 1; --d) {
    // Must be the same choice Search made, on the same unchanged rows, or the trace would leave
    // the path that was found.
    const bool down = triangle.CameDown(d, k);
    steps[d - 1] = down ? 1 : 0;
    k += down ? 1 : -1;
  }

  bool written = patch.AppendByte(k_scriptForm);
  const std::uint64_t prefix = triangle.entries[0];
  std::uint64_t newAt = 0;
  if (written && prefix != 0) {
    written = WriteInstruction(patch, k_copy, prefix);
    newAt = prefix;
  }
  bool pendingDown = false;
  std::uint64_t pending = 0;
  // Merges a run of equal edits into one instruction. An insert takes its bytes at newAt, so newAt
  // has to stand at the start of the run until it is written; a skip leaves it alone.
  auto writePending = [&]() {
    if (pending == 0) return true;
    bool ok = true;
    if (pendingDown) {
      ok = WriteInstruction(patch, k_insert, pending) && patch.Append(newData + newAt, pending);
      newAt += pending;
    } else {
      ok = WriteInstruction(patch, k_skip, pending);
    }
    pending = 0;
    return ok;
  };
  std::int64_t x = prefix;
  k = 0;
  for (std::uint64_t d = 0; written && d < edits; ++d) {
    const bool down = steps[d] != 0;
    k += down ? -1 : 1;
    const std::int64_t next = triangle.At(d + 1, k);
    // A right step uses up one old byte itself and a down step none; the rest of the advance is
    // matching bytes. In the "ab" to "b" case, x goes from 0 to 2 by a right step, so the run is
    // 1: skip 1, copy 1.
    const std::int64_t run = down ? next - x : next - x - 1;
    if (pending != 0 && pendingDown != down) written = writePending();
    if (pending == 0) pendingDown = down;
    ++pending;
    if (written && run > 0) {
      written = writePending() && WriteInstruction(patch, k_copy, static_cast<std::uint64_t>(run));
      newAt += static_cast<std::uint64_t>(run);
    }
    x = next;
  }
  // A trailing skip is dropped, because the decoder ignores whatever remains of the old buffer.
  // There is no early return above, so `steps` is always freed below.
  if (written && pendingDown) written = writePending();
  HeapFree(steps);
  return written ? BinaryDeltaResult::Ok : BinaryDeltaResult::OutOfMemory;
}

}  // namespace

namespace BinaryDeltaSeam {

void FailAllocations(std::int64_t failFrom, bool onlyThatOne) {
  t_allocations = 0;
  t_failFrom = failFrom;
  t_failOnlyThatOne = onlyThatOne;
  t_largest = 0;
}

std::int64_t AllocationsTried() { return t_allocations; }

std::uint64_t LargestAllocation() { return t_largest; }

}  // namespace BinaryDeltaSeam

BinaryDeltaResult ComputeBinaryDelta(const std::uint8_t* oldData, std::uint64_t oldSize, const std::uint8_t* newData,
                                     std::uint64_t newSize, std::uint8_t** patch, std::uint64_t* patchSize) {
  Output out;
  if (!out.Start()) {
    Refuse(patch, patchSize);
    return BinaryDeltaResult::OutOfMemory;
  }
  if (newSize != 0) {
    const BinaryDeltaResult built = BuildScript(oldData, oldSize, newData, newSize, out);
    // The literal form takes newSize + 1 bytes, so a script is kept only when it is strictly
    // shorter.
    if (built == BinaryDeltaResult::Ok && out.size <= newSize) {
      Output check;
      if (!check.Start()) {
        out.Release();
        Refuse(patch, patchSize);
        return BinaryDeltaResult::OutOfMemory;
      }
      const BinaryDeltaResult applied = RunPatch(oldData, oldSize, out.data, out.size, check);
      const bool same = applied == BinaryDeltaResult::Ok && check.size == newSize &&
                        std::memcmp(check.data, newData, newSize) == 0;
      check.Release();
      // Running out of memory in the replay is reported, while running out inside BuildScript only
      // leads to the literal form.
      if (applied == BinaryDeltaResult::OutOfMemory) {
        out.Release();
        Refuse(patch, patchSize);
        return BinaryDeltaResult::OutOfMemory;
      }
      if (same) {
        out.Hand(patch, patchSize);
        return BinaryDeltaResult::Ok;
      }
    }
  }
  // A rejected or half-written script must be cleared first, or the literal marker would land
  // behind it. An empty new buffer arrives here with nothing written and gives a patch of one
  // byte.
  if (out.size != 0) {
    out.Release();
    if (!out.Start()) {
      Refuse(patch, patchSize);
      return BinaryDeltaResult::OutOfMemory;
    }
  }
  if (!out.AppendByte(k_literalForm) || !out.Append(newData, newSize)) {
    out.Release();
    Refuse(patch, patchSize);
    return BinaryDeltaResult::OutOfMemory;
  }
  out.Hand(patch, patchSize);
  return BinaryDeltaResult::Ok;
}

BinaryDeltaResult ApplyBinaryDelta(const std::uint8_t* oldData, std::uint64_t oldSize, const std::uint8_t* patch,
                                   std::uint64_t patchSize, std::uint8_t** newData, std::uint64_t* newSize) {
  Output out;
  if (!out.Start()) {
    Refuse(newData, newSize);
    return BinaryDeltaResult::OutOfMemory;
  }
  // `out` may already hold part of the new buffer when this fails, so it is discarded and the
  // caller never sees a partial result.
  const BinaryDeltaResult result = RunPatch(oldData, oldSize, patch, patchSize, out);
  if (result != BinaryDeltaResult::Ok) {
    out.Release();
    Refuse(newData, newSize);
    return result;
  }
  out.Hand(newData, newSize);
  return BinaryDeltaResult::Ok;
}
