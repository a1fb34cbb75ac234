#include "platform/username.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <vector>

namespace Platform {

namespace {

constexpr std::size_t k_maxNameBytes = 256;
// The password database's entries are small; a buffer this large means
// something else is wrong, so the search stops there.
constexpr std::size_t k_maxBuffer = std::size_t{1} << 20;

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0u) == 0x80u; }

}  // namespace

std::string GetLoginName() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < k_maxBuffer) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr || found->pw_name == nullptr) return {};
  std::string name(found->pw_name);
  if (name.size() > k_maxNameBytes) {
    std::size_t end = k_maxNameBytes;
    while (end > 0 && IsContinuationByte(static_cast<unsigned char>(name[end]))) --end;
    name.resize(end);
  }
  return name;
}

}  // namespace Platform
