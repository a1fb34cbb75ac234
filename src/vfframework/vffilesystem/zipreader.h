#pragma once
// Reads the engine's ZIP container from a stream: learns the directory once
// at construction, then opens entries into memory streams or streams them to
// disk, unscrambling scrambled entries with the archive key. After
// construction the tree is read-only and look-ups take no lock; one mutex
// serialises every use of the archive stream's position, so a reader may be
// shared between threads (the file system hands the mounted archive to
// whichever thread opens a file). Errors are logged and reported as results;
// nothing is thrown.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/zipformat.h"

namespace VF {

struct ZipFileEntry {
  std::string filename;     // Latin-1, no trailing "/"
  std::uint64_t offset = 0; // first data byte, after header, name and ZIP64 block
  ZIPFileHeader header{};
};

class VOXMIRA_API ZipReader {
 public:
  struct Directory {
    std::map<std::string, Directory> m_subdirectories;
    std::map<std::string, std::uint64_t> m_files;  // name -> index into the entry list
  };

  // Never throws for a bad archive: check IsValid().
  explicit ZipReader(const FileHandle& archive, const char* key = "");
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  bool IsValid() const { return m_valid; }
  Path GetFilePath() const { return m_archive.GetPath(); }

  bool FileExists(const Path& name);
  bool DirExists(const Path& name);
  // The root for an empty path; null when missing. Owned by the reader.
  Directory* GetDirectory(const Path& name);

  // The decoded content in a memory stream at position 0; an empty handle
  // when there is no such entry or it cannot be decoded.
  FileHandle OpenFile(const Path& name);
  FileHandle OpenFile(const char* name);
  FileHandle OpenFileById(int id);

  // Extracts the whole tree below `folder`, streaming stored and deflated
  // entries in 1 MiB parts. Entry names never place a file outside `folder`.
  void UnzipTo(const Path& folder, std::function<void(float)> progress = {},
               const std::atomic<bool>* cancel = nullptr);

  std::size_t GetEntryCount() const { return m_entries.size(); }
  const ZipFileEntry& GetEntry(std::size_t index) const { return m_entries[index]; }

 private:
  struct Impl;
  friend struct Impl;

  // Streams one stored or deflated entry into `out` in 1 MiB parts.
  bool ExtractToDisk(int id, FileHandle out, const std::atomic<bool>* cancel);

  // Sizes and CRC of a file entry as resolved from its headers: the local
  // ZIP64 block, or the central record for entries written with a data
  // descriptor. Parallel to m_entries.
  struct EntryInfo {
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc = 0;
  };

  Directory m_root;
  std::vector<ZipFileEntry> m_entries;
  std::vector<EntryInfo> m_entryInfo;
  FileHandle m_archive;
  std::string m_key;
  std::mutex m_streamMutex;  // guards the archive stream's position
  bool m_valid = false;
  std::uint64_t m_archiveSize = 0;
  std::uint64_t m_processed = 0;  // archive bytes read by UnzipTo, for progress
  // Full names of the file entries that the archive holds more than once
  // (the tree keeps the later one); UnzipTo extracts none of them.
  std::set<std::string> m_repeatedNames;
  std::function<void(float)> m_progress;
};

using ZipReaderPtr = std::shared_ptr<ZipReader>;

}  // namespace VF
