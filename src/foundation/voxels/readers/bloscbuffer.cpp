/*
 * Checks the header of a compressed buffer and unpacks the buffer in a single call. Decompress
 * runs Validate first and hands the data to Blosc only when the declared size equals the size of
 * the output.
 */
#include "foundation/voxels/readers/bloscbuffer.h"

#include <blosc.h>

namespace BloscBuffer {

Check Validate(const void* compressed, std::size_t size, std::size_t expected) {
  Check check;
  std::size_t declared = 0;
  if (compressed == nullptr || blosc_cbuffer_validate(compressed, size, &declared) < 0) return check;
  check.declared = declared;
  check.outcome = declared == expected ? Outcome::Valid : Outcome::OtherSize;
  return check;
}

Check Decompress(const void* compressed, std::size_t size, void* out, std::size_t expected) {
  Check check = Validate(compressed, size, expected);
  if (check.outcome != Outcome::Valid) return check;
  const int produced = blosc_decompress_ctx(compressed, out, expected, 1);
  // A short count is a failure too; error then holds that count instead of a negative code.
  if (produced < 0 || static_cast<std::size_t>(produced) != expected) {
    check.outcome = Outcome::Failed;
    check.error = produced;
  }
  return check;
}

}  // namespace BloscBuffer
