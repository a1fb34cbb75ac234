#pragma once
// Random bytes from the kernel's generator (getrandom(2), the same source as
// /dev/urandom): unpredictable enough for identifiers that must not repeat
// across machines, such as the version-4 card ids.
#include <cstddef>

namespace Platform {

// Fills `size` bytes at `out`. Waits for the generator to be seeded once at
// boot and retries interrupted or short calls.
// @throw std::system_error with the kernel's reason when no bytes are to be had.
void RandomBytes(void* out, std::size_t size);

}  // namespace Platform
