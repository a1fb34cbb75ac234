#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

// Owns a shared mapping of the caller's own file. Each raster maps its own
// file, so any number of mapped rasters can be alive at once; the file is
// locked exclusively so that a second raster on the same path is refused
// rather than silently sharing bytes.
struct FileMapping {
  FileMapping(void* view, std::size_t length, int fd, std::string path)
      : m_view(view), m_length(length), m_fd(fd), m_path(std::move(path)) {}
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping() {
    munmap(m_view, m_length);
    close(m_fd);
    unlink(m_path.c_str());
  }
  void* m_view;
  std::size_t m_length;
  int m_fd;
  std::string m_path;
};

}  // namespace

Raster Raster::ConstructEmptyFileMapped(DataType type, glm::ivec3 size, const std::string& path) {
  const std::uint64_t length = RasterLayout::ByteLength(type, size);
  Raster failed;
  if (length == 0) return failed;

  // Opened as it is (an existing file keeps its bytes), created when missing.
  // A file that was there before is left in place when the mapping fails.
  bool created = true;
  int mapFile = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (mapFile == -1 && errno == EEXIST) {
    created = false;
    mapFile = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  const int openError = errno;
  VXASSERT(mapFile != -1, "Could not create file mapping object (%d).\n", openError);
  if (mapFile == -1) return failed;
  const auto giveUp = [&]() {
    close(mapFile);
    if (created) unlink(path.c_str());
  };
  const bool locked = flock(mapFile, LOCK_EX | LOCK_NB) == 0;
  const int lockError = errno;
  VXASSERT(locked, "Could not create file mapping object (%d).\n", lockError);
  if (!locked) {
    giveUp();
    return failed;
  }
  // The mapping grows a shorter file to the byte length; bytes of a new
  // file read as zero.
  struct stat status {};
  bool sized = fstat(mapFile, &status) == 0;
  if (sized && static_cast<std::uint64_t>(status.st_size) < length) {
    sized = ftruncate(mapFile, static_cast<off_t>(length)) == 0;
  }
  if (!sized) {
    const int error = errno;
    VXASSERT(sized, "Could not create file mapping object (%d).\n", error);
    giveUp();
    return failed;
  }
  void* pBuf = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, mapFile, 0);
  if (pBuf == MAP_FAILED) {
    const int error = errno;
    VXASSERT(pBuf != MAP_FAILED, "Could not map view of file (%d).\n", error);
    giveUp();
    return failed;
  }

  auto mapping = std::make_shared<FileMapping>(pBuf, static_cast<std::size_t>(length), mapFile, path);
  Raster raster;
  raster.m_dataType = type;
  raster.m_size = size;
  raster.m_byteLength = length;
  // The buffer's owner is the mapping: the last copy unmaps and removes it.
  raster.m_data = std::shared_ptr<std::uint8_t>(mapping, static_cast<std::uint8_t*>(pBuf));
  raster.m_fileMapped = true;
  return raster;
}
