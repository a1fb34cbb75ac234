#include "online/downloadfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "configsettings/durablereplace.h"
#include "vfframework/vffilesystem/descriptorwritefile.h"

namespace WebUtils {

namespace {

// The mode a new file gets from this process: 0666 less the umask, read
// where it does not change it.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

}  // namespace

DownloadFile::DownloadFile(std::filesystem::path destination) : m_destination(std::move(destination)) {
  std::string pattern = m_destination.native() + ".download-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) {
    m_failure = std::strerror(errno);
    return;
  }
  m_partial = std::filesystem::path(name.data());
  // mkostemp makes the file private; the download replaces a file the user
  // made, so it takes that file's mode, or the one any new file would get.
  struct stat existing {};
  const mode_t mode = ::stat(m_destination.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
  ::fchmod(descriptor, mode);
  m_descriptor = descriptor;
  m_stream = std::make_shared<VF::DescriptorWriteFile>(descriptor);
  m_sink = VF::FileHandle(m_stream, VF::Path(m_partial));
}

DownloadFile::~DownloadFile() {
  m_sink.Close();
  if (m_descriptor >= 0) ::close(m_descriptor);
  if (!m_committed && !m_partial.empty()) ::unlink(m_partial.c_str());
}

bool DownloadFile::Commit() {
  if (m_descriptor < 0) {
    if (m_failure.empty()) m_failure = "the partial file was never made";
    return false;
  }
  // Every byte on the disk before the rename makes them the destination's.
  int error = m_stream->Error();
  if (error == 0 && ::fsync(m_descriptor) != 0) error = errno;
  if (::close(m_descriptor) != 0 && error == 0) error = errno;
  m_descriptor = -1;
  if (error != 0) {
    m_failure = std::strerror(error);
    return false;
  }
  if (!ConfigSettings::RenameFileDurably(m_partial, m_destination, &m_failure)) return false;
  m_committed = true;
  return true;
}

}  // namespace WebUtils
