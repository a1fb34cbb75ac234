#include "platform/readonlyfilemap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Platform {

void RaiseSystemError(const std::string& step, int error) {
  throw std::runtime_error(step + ": " + std::strerror(error));
}

ReadOnlyFileMap::ReadOnlyFileMap(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseSystemError("opening file for reading", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    RaiseSystemError("getting file size", error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    RaiseSystemError("opening file for reading", EISDIR);
  }
  if (status.st_size <= 0) {
    // Nothing to map: the empty text.
    ::close(fd);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(status.st_size);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096u;
  // Whole pages with at least one byte after the file's last: the zeros the
  // kernel puts after the end of the file within its last page, or the
  // anonymous page reserved here when the file fills its pages exactly.
  const std::size_t viewSize = (size / page + 1) * page;
  void* reserved = ::mmap(nullptr, viewSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) {
    const int error = errno;
    ::close(fd);
    RaiseSystemError("creating file mapping", error);
  }
  void* view = ::mmap(reserved, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
  const int error = errno;
  ::close(fd);
  if (view == MAP_FAILED) {
    ::munmap(reserved, viewSize);
    RaiseSystemError("creating file view", error);
  }
  m_view = reserved;
  m_viewSize = viewSize;
  m_text = static_cast<const char*>(reserved);
  m_size = size;
}

ReadOnlyFileMap::~ReadOnlyFileMap() {
  if (m_view != nullptr) ::munmap(m_view, m_viewSize);
}

}  // namespace Platform
