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
#include "vfframework/vffilesystem/ifile.h"

namespace WebUtils {

namespace {

// The bytes of one open descriptor, written as they come: a body of several
// gigabytes never waits in a buffer of ours, and the first failed write
// (a full disk) is kept for Commit to report.
class DescriptorSink final : public VF::IFile {
 public:
  explicit DescriptorSink(int descriptor) : m_descriptor(descriptor) {}
  ~DescriptorSink() override { Close(); }
  DescriptorSink(const DescriptorSink&) = delete;
  DescriptorSink& operator=(const DescriptorSink&) = delete;

  const char* GetPointerConst() const override { return nullptr; }
  char* GetPointer() override { return nullptr; }
  bool Open(const VF::Path&, MODE) override { return false; }
  bool Valid() const override { return m_descriptor >= 0; }
  void Seek(std::size_t) const override {}
  std::size_t Tell() const override { return m_written; }
  std::size_t GetSize() const override { return m_written; }
  bool Read(char*, std::size_t, std::size_t* bytesRead = nullptr) const override {
    if (bytesRead != nullptr) *bytesRead = 0;
    return false;
  }
  bool Write(const wchar_t* data, std::size_t length) override {
    return Write(reinterpret_cast<const char*>(data), length);
  }
  bool Write(const char* data, std::size_t length) override {
    if (m_descriptor < 0 || m_error != 0) return false;
    while (length > 0) {
      const ssize_t written = ::write(m_descriptor, data, length);
      if (written < 0) {
        if (errno == EINTR) continue;
        m_error = errno;
        return false;
      }
      data += written;
      length -= static_cast<std::size_t>(written);
      m_written += static_cast<std::size_t>(written);
    }
    return true;
  }

  // The first error of a write, sync or close; 0 when none.
  int SyncAndClose() {
    if (m_descriptor < 0) return m_error != 0 ? m_error : EBADF;
    if (m_error == 0 && ::fsync(m_descriptor) != 0) m_error = errno;
    if (::close(m_descriptor) != 0 && m_error == 0) m_error = errno;
    m_descriptor = -1;
    return m_error;
  }

 private:
  void Close() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
  }

  int m_descriptor = -1;
  int m_error = 0;
  std::size_t m_written = 0;
};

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
  m_sink = VF::FileHandle(std::make_shared<DescriptorSink>(descriptor), VF::Path(m_partial));
}

DownloadFile::~DownloadFile() {
  m_sink.Close();
  if (!m_committed && !m_partial.empty()) ::unlink(m_partial.c_str());
}

bool DownloadFile::Commit() {
  auto* sink = m_sink.GetFile() ? dynamic_cast<DescriptorSink*>(m_sink.GetFile().get()) : nullptr;
  if (sink == nullptr) {
    if (m_failure.empty()) m_failure = "the partial file was never made";
    return false;
  }
  const int error = sink->SyncAndClose();
  if (error != 0) {
    m_failure = std::strerror(error);
    return false;
  }
  if (!ConfigSettings::RenameFileDurably(m_partial, m_destination, &m_failure)) return false;
  m_committed = true;
  return true;
}

}  // namespace WebUtils
