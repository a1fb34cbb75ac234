/*
 * Repeats getrandom until the buffer is full, as one call may deliver fewer bytes than asked; a
 * size of zero makes no call.
 */
#include "platform/randombytes.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace Platform {

void RandomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace Platform
