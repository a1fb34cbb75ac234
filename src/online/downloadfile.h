#pragma once
// Where a download lands while it arrives: a new file beside its
// destination, which takes the destination's place in one rename once every
// byte is on the disk. Until then the destination keeps what it held, and a
// download that fails or is dropped leaves no part of itself behind.
//
// One thread writes through the sink at a time (the web service's worker
// while the transfer runs); Commit comes after the transfer has ended.
#include <filesystem>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace VF {
class DescriptorWriteFile;
}

namespace WebUtils {

class VOXMIRA_API DownloadFile {
 public:
  // Creates the partial file "<name>.download-XXXXXX" in the destination's
  // folder. When that fails, Valid() is false and Failure() says why.
  explicit DownloadFile(std::filesystem::path destination);
  // Removes the partial file unless it was committed.
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  bool Valid() const { return m_sink.Valid(); }
  const std::string& Failure() const { return m_failure; }
  // What the transfer writes to; every write goes straight to the system,
  // and a failed one refuses the bytes, which stops the transfer.
  const VF::FileHandle& Sink() const { return m_sink; }
  const std::filesystem::path& PartialPath() const { return m_partial; }

  // Brings the bytes to the disk and renames the partial file over the
  // destination. False (the destination as it was, the partial file gone)
  // when a write failed earlier or any of these steps fails; Failure() says
  // why.
  bool Commit();

 private:
  std::filesystem::path m_destination;
  std::filesystem::path m_partial;
  int m_descriptor = -1;
  std::shared_ptr<VF::DescriptorWriteFile> m_stream;
  VF::FileHandle m_sink;
  std::string m_failure;
  bool m_committed = false;
};

}  // namespace WebUtils
