#pragma once
// Writes the engine's ZIP container into a stream. Each entry is written at
// once (local header, name, ZIP64 block, data); the central records are kept
// until Finish() or the destructor writes the central directory and the end
// records. An archive is complete only then. One thread at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/zipformat.h"

namespace VF {

class VOXMIRA_API ZipWriter {
 public:
  // The output must be empty and at position 0.
  explicit ZipWriter(const FileHandle& output, const char* key = "");
  // Completes the archive if Finish() has not.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // The caller gives the trailing "/"; the name is written unchanged.
  void AddDirectory(const char* name, bool scramble = false);
  // The stream's content from its position, compressed in one piece with
  // method 0, 8 or 30.
  void AddFile(const char* name, FileHandle file, int method, bool scramble = false);
  void AddFile(const std::string& name, FileHandle file, int method, bool scramble = false);
  void AddFile(const Path& name, FileHandle file, int method, bool scramble = false);
  // Streams a large file in 1 MiB parts, method 0 or 8.
  void AddFileInParts(const char* name, FileHandle file, int method, bool scramble = false,
                      std::function<void(float)> progress = {}, const std::atomic<bool>* cancel = nullptr);

  // Writes the central directory and end records, once. False when any
  // write of the archive failed or an entry could not be added; the archive
  // must then not be used.
  bool Finish();
  // False once any write has failed or an entry could not be added. A
  // cancelled AddFileInParts is the caller's choice and leaves it true: the
  // abandoned bytes stay in the stream as dead space outside every entry.
  bool IsGood() const { return m_good; }
  // The errno of the first write or flush of the archive that failed; 0
  // when none failed that way.
  int GetWriteError() const { return m_writeError; }

 private:
  struct Impl;
  friend struct Impl;

  FileHandle m_output;
  std::uint64_t m_offset = 0;
  std::uint64_t m_centralDirectorySize = 0;
  std::vector<ZIPCDFileHeader> m_centralRecords;
  std::vector<ZIPFileCDExtendedInformationExtraField> m_centralBlocks;
  std::vector<std::string> m_storedNames;
  std::string m_key;
  bool m_good = true;
  bool m_finished = false;
  int m_writeError = 0;
};

}  // namespace VF
