#pragma once
// Blosc-compressed buffers as the readers receive them (Zarr chunk files,
// BossDB cutout bodies): the header is checked against the bytes the caller
// expects before anything is allocated for them, and decompression uses
// Blosc's context call with one thread, which touches no global state of the
// library, so no reader initialises or releases it and any number of threads
// may decompress at once.
#include <cstddef>

namespace BloscBuffer {

enum class Outcome { Valid, NotBlosc, OtherSize, Failed };

struct Check {
  Outcome outcome = Outcome::NotBlosc;
  // The uncompressed size the header declares (Valid and OtherSize).
  std::size_t declared = 0;
  // Blosc's error code (Failed).
  int error = 0;
};

// Whether `compressed` (`size` bytes) is a Blosc buffer whose header
// declares exactly `expected` uncompressed bytes.
Check Validate(const void* compressed, std::size_t size, std::size_t expected);

// Validate, then decompresses into `out`, which holds `expected` bytes;
// Failed when Blosc stops short or reports an error.
Check Decompress(const void* compressed, std::size_t size, void* out, std::size_t expected);

}  // namespace BloscBuffer
