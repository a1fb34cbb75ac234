#include "vfframework/vffilesystem/zipreader.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "misc/logging.h"
#include "misc/scrambler.h"
#include "misc/textencodings.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace VF {

namespace {

const char* const k_sourceName = "vfframework\\vffilesystem\\vfzipreader";

// Every error line names this file and the line it came from.
#define ZIP_READER_ERROR(...)                                             \
  do {                                                                    \
    Print(2, __VA_ARGS__);                                                \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);              \
  } while (0)

constexpr std::size_t k_partSize = 1024 * 1024;
constexpr std::uint16_t k_flagDataDescriptor = 8;  // sizes and CRC follow the data
// No raw deflate stream inflates by more than this factor: a 258-byte match
// costs at least two bits. Any larger declared size is a lie, and believing
// it would let a tiny archive make the reader allocate without limit.
constexpr std::uint64_t k_deflateMaxRatio = 1032;
// An LZ4 block decodes to at most 255 bytes per stored byte (a match length
// grows by 255 per extra length byte).
constexpr std::uint64_t k_lz4MaxRatio = 255;

using ULL = unsigned long long;

std::uint16_t LoadLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint64_t LoadLe64(const unsigned char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The data of the ZIP64 block (header id 1) among an entry's extra fields,
// or nullopt when there is none or the fields run past their area.
std::optional<std::string> FindZip64Block(const std::string& extra) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data() + at);
    const std::uint16_t id = LoadLe16(p);
    const std::uint16_t length = LoadLe16(p + 2);
    if (at + 4 + length > extra.size()) return std::nullopt;
    if (id == Zip::k_zip64HeaderId) return extra.substr(at + 4, length);
    at += 4 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// Replaces the 32-bit fields that hold 0xFFFFFFFF with their ZIP64 values.
// The engine always writes every field of the block, whether or not its
// 32-bit field was full (its directory entries carry zero sizes next to a
// full block); the standard writes only the full ones, in the order given.
// A block long enough for all of them can only be the complete layout in
// either case, so it is read by position; a shorter one field by field.
bool ResolveZip64(const std::string& block, std::uint64_t* const* fields, std::size_t count) {
  const auto* data = reinterpret_cast<const unsigned char*>(block.data());
  if (block.size() >= 8 * count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (*fields[i] == Zip::k_sizeInZip64) *fields[i] = LoadLe64(data + 8 * i);
    }
    return true;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (*fields[i] != Zip::k_sizeInZip64) continue;
    if (at + 8 > block.size()) return false;
    *fields[i] = LoadLe64(data + at);
    at += 8;
  }
  return true;
}

// A tree key that can be used as one element of a path on every platform the
// archives travel between: no separator, no drive designator, no "." or "..".
bool IsPlainElement(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// True when `target`, made lexically normal, lies strictly below `root`.
bool StaysInside(const Path& root, const Path& target) {
  std::error_code error;
  const Path absolute = std::filesystem::absolute(target, error);
  if (error) return false;
  const Path relative = absolute.lexically_normal().lexically_relative(root);
  if (relative.empty() || relative == ".") return false;
  return relative.begin()->string() != "..";
}

// Archives written on Windows may separate levels with "\\". Such a name is
// read with "/" when every level it then has is a plain element; any other
// (a "..", a drive, an empty level) keeps its backslashes, so that the
// extraction refuses it under the name the archive gives.
std::string WithForwardSeparators(const std::string& name) {
  if (name.find('\\') == std::string::npos) return name;
  std::string forward = name;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  std::size_t start = 0;
  while (start <= forward.size()) {
    const std::size_t end = std::min(forward.find('/', start), forward.size());
    if (!IsPlainElement(forward.substr(start, end - start))) return name;
    start = end + 1;
  }
  return forward;
}

void RemovePartialFile(const Path& target) {
  std::error_code ignored;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ignored))) {
    std::filesystem::remove(target, ignored);
  }
}

// Ends an inflate stream on every way out.
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

}  // namespace

struct ZipReader::Impl {
  // The 32-bit fields of a central record with their ZIP64 values put in.
  struct CentralValues {
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t offset = 0;
    std::uint32_t crc = 0;
  };

  static const char* ArchiveName(const ZipReader& reader) { return reader.m_archive.GetPath().c_str(); }

  static void MarkInvalid(ZipReader& reader) { reader.m_valid = false; }

  static bool ReadAt(const ZipReader& reader, std::uint64_t position, void* buffer, std::size_t length) {
    if (position > reader.m_archiveSize || length > reader.m_archiveSize - position) return false;
    reader.m_archive.Seek(static_cast<std::size_t>(position));
    return reader.m_archive.Read(static_cast<char*>(buffer), length);
  }

  static void FindEndOfCentralDirectory(ZipReader& reader) {
    const std::uint64_t size = reader.m_archiveSize;
    ZIPEndOfCD end{};
    if (size < sizeof(end) || !ReadAt(reader, size - sizeof(end), &end, sizeof(end)) ||
        end.Sig != END_OF_CENTRAL_DIRECTORY_SIGN) {
      ZIP_READER_ERROR("Zip file %s missing end of central directory sign.", ArchiveName(reader));
      MarkInvalid(reader);
      return;
    }

    std::uint64_t start = end.OffsetOfStartCD;
    std::uint64_t count = end.TotalNbRecords;
    // The central records lie between their start and whatever follows them.
    std::uint64_t areaEnd = size - sizeof(end);
    const std::uint64_t locatorPosition = size - sizeof(end) - sizeof(ZIP64EndOfCDLocator);
    if (end.OffsetOfStartCD == Zip::k_sizeInZip64 && size >= sizeof(end) + sizeof(ZIP64EndOfCDLocator)) {
      ZIP64EndOfCDLocator locator{};
      ZIP64EndOfCD end64{};
      if (ReadAt(reader, locatorPosition, &locator, sizeof(locator)) &&
          locator.Sig == END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN && locator.OffsetOfEndCD <= locatorPosition &&
          sizeof(end64) <= locatorPosition - locator.OffsetOfEndCD &&
          ReadAt(reader, locator.OffsetOfEndCD, &end64, sizeof(end64)) && end64.Sig == END_OF_CENTRAL_DIRECTORY_64_SIGN) {
        start = end64.OffsetOfStartCD;
        count = end64.TotalNbRecords & 0xFFFFFFFFull;
        areaEnd = locator.OffsetOfEndCD;
      }
    }

    const std::uint64_t fitting = start <= areaEnd ? (areaEnd - start) / sizeof(ZIPCDFileHeader) : 0;
    if (count > fitting) {
      ZIP_READER_ERROR("Zip file %s declares %llu central records; its central directory holds at most %llu.",
                       ArchiveName(reader), static_cast<ULL>(count), static_cast<ULL>(fitting));
      MarkInvalid(reader);
      count = fitting;
    }

    std::uint64_t position = start;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::optional<std::uint64_t> next = ReadCentralDirectory(reader, position);
      if (!next) break;
      position = *next;
    }
  }

  // Reads the central record at `position` and the entry it points to.
  // Returns where the next record starts, or nullopt when the archive ends
  // inside this one (no later record can be read either).
  static std::optional<std::uint64_t> ReadCentralDirectory(ZipReader& reader, std::uint64_t position) {
    ZIPCDFileHeader record{};
    if (!ReadAt(reader, position, &record, sizeof(record))) {
      ZIP_READER_ERROR("Zip file %s missing central directory file header.", ArchiveName(reader));
      MarkInvalid(reader);
      return std::nullopt;
    }
    const std::uint64_t namePosition = position + sizeof(record);
    const std::uint64_t next = namePosition + record.FilenameLength + record.ExtraFieldLength + record.FileCommentLength;
    if (record.Sig != CENTRAL_DIRECTORY_FILE_HEADER) {
      ZIP_READER_ERROR("Zip file %s missing central directory file header.", ArchiveName(reader));
      MarkInvalid(reader);
      return next;
    }

    CentralValues values;
    values.compressedSize = record.CompressedSize;
    values.uncompressedSize = record.UncompressedSize;
    values.offset = record.Offset;
    values.crc = record.CRC32;
    if (record.CompressedSize == Zip::k_sizeInZip64 || record.UncompressedSize == Zip::k_sizeInZip64 ||
        record.Offset == Zip::k_sizeInZip64) {
      std::string extra(record.ExtraFieldLength, '\0');
      if (!ReadAt(reader, namePosition + record.FilenameLength, extra.data(), extra.size())) {
        ZIP_READER_ERROR("Zip file %s missing central directory file header.", ArchiveName(reader));
        MarkInvalid(reader);
        return std::nullopt;
      }
      const std::optional<std::string> block = FindZip64Block(extra);
      std::uint64_t* fields[] = {&values.uncompressedSize, &values.compressedSize, &values.offset};
      if (!block || !ResolveZip64(*block, fields, 3)) {
        ZIP_READER_ERROR("Zip file %s has a central record without the ZIP64 block its fields refer to.",
                         ArchiveName(reader));
        MarkInvalid(reader);
        return next;
      }
    }

    ReadLocalHeader(reader, values);
    return next;
  }

  static void ReadLocalHeader(ZipReader& reader, const CentralValues& central) {
    ZIPFileHeader header{};
    if (!ReadAt(reader, central.offset, &header, sizeof(header)) || header.Sig != LOCAL_HEADER) {
      ZIP_READER_ERROR("Zip file %s missing local header.", ArchiveName(reader));
      MarkInvalid(reader);
      return;
    }
    const std::uint16_t length = header.FilenameLength;
    if (length == 0) {
      ZIP_READER_ERROR("Zip file %s has a header with filename of length %d.", ArchiveName(reader), length);
      MarkInvalid(reader);
      return;
    }
    if (length > Zip::k_maxNameLength) {
      ZIP_READER_ERROR("Zip file %s has a header with filename of length %d; names hold at most %d bytes.",
                       ArchiveName(reader), length, static_cast<int>(Zip::k_maxNameLength));
      MarkInvalid(reader);
      return;
    }

    const std::uint64_t namePosition = central.offset + sizeof(header);
    char name[Zip::k_maxNameLength + 1];
    std::string extra(header.ExtraFieldLength, '\0');
    if (!ReadAt(reader, namePosition, name, length) ||
        !ReadAt(reader, namePosition + length, extra.data(), extra.size())) {
      ZIP_READER_ERROR("Zip file %s ends inside a local header.", ArchiveName(reader));
      MarkInvalid(reader);
      return;
    }
    name[length] = '\0';
    if (header.GeneralBitFlag & Zip::k_flagScrambled) ScrambleBuffer(name, length, reader.m_key.c_str());
    // Only the plain name tells a directory: a scrambled name may end in
    // any byte. Archives made on Windows may end a folder's name with "\\".
    const bool isDirectory = name[length - 1] == '/' || name[length - 1] == '\\';
    if (isDirectory) name[length - 1] = '\0';
    const std::string latin1 = WithForwardSeparators(Cp437ToLatin1(std::string(name)));
    const std::uint64_t dataOffset = namePosition + length + extra.size();

    if (isDirectory) {
      AddDirectoryNode(reader, latin1);
      return;
    }

    EntryInfo info;
    info.compressedSize = header.CompressedSize;
    info.uncompressedSize = header.UncompressedSize;
    info.crc = header.CRC32;
    if (header.GeneralBitFlag & k_flagDataDescriptor) {
      // The local header was written before the data and holds no sizes.
      info.compressedSize = central.compressedSize;
      info.uncompressedSize = central.uncompressedSize;
      info.crc = central.crc;
    } else if (header.CompressedSize == Zip::k_sizeInZip64 || header.UncompressedSize == Zip::k_sizeInZip64) {
      const std::optional<std::string> block = FindZip64Block(extra);
      std::uint64_t* fields[] = {&info.uncompressedSize, &info.compressedSize};
      if (!block || !ResolveZip64(*block, fields, 2)) {
        ZIP_READER_ERROR("Zip file %s: entry %s lacks the ZIP64 block its sizes refer to.", ArchiveName(reader),
                         latin1.c_str());
        MarkInvalid(reader);
        return;
      }
    }

    ZipFileEntry entry;
    entry.filename = latin1;
    entry.offset = dataOffset;
    entry.header = header;
    AddFileNode(reader, std::move(entry), info);
  }

  // On Linux a path keeps the bytes it is made from, so the Latin-1 names go
  // into the tree unchanged and come back out of its elements the same.
  static std::size_t ElementCount(const Path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
  }

  // The folder that holds `path`, made with every level above it that the
  // archive gave no entry of its own: many tools write none. The levels
  // come as the archive names them; UnzipTo refuses any that is not a
  // plain name. A rooted name gets no levels made: it has none below the
  // root.
  static Directory *ParentDirectory(ZipReader &reader, const Path &path) {
    if (ElementCount(path) == 1)
      return &reader.m_root;
    const Path parent = path.parent_path();
    if (parent.has_root_name() || parent.has_root_directory())
      return reader.GetDirectory(parent);
    Directory *current = &reader.m_root;
    for (const Path &element : parent) {
      const std::string key = element.string();
      if (key == "." || key.empty())
        continue;
      current = &current->m_subdirectories[key];
    }
    return current;
  }

  static void AddDirectoryNode(ZipReader& reader, const std::string& name) {
    const Path path(name);
    if (path.empty()) return;  // "/" alone names the root, which is always there
    Directory *parent = ParentDirectory(reader, path);
    if (parent == nullptr) {
      ZIP_READER_ERROR("Cannot add directory to zip; parent directory not found");
      return;
    }
    // A folder listed twice keeps what was already filed under it.
    parent->m_subdirectories.try_emplace(path.filename().string());
  }

  static void AddFileNode(ZipReader& reader, ZipFileEntry entry, const EntryInfo& info) {
    const Path path(entry.filename);
    const std::uint64_t index = reader.m_entries.size();
    reader.m_entries.push_back(std::move(entry));
    reader.m_entryInfo.push_back(info);
    // Such a name could only be extracted outside any folder; it stays
    // reachable by its index.
    const bool climbs = std::any_of(path.begin(), path.end(), [](const Path& element) { return element == ".."; });
    if (path.is_absolute() || path.has_root_directory() || climbs) {
      ZIP_READER_ERROR("Zip entry %s would be written outside any folder it is extracted to; skipped.",
                       path.c_str());
      return;
    }
    Directory *directory = ParentDirectory(reader, path);
    if (directory == nullptr) {
      ZIP_READER_ERROR("Cannot add file to zip; directory not found");
      return;
    }
    const auto [slot, added] = directory->m_files.insert_or_assign(path.filename().string(), index);
    if (!added) reader.m_repeatedNames.insert(path.lexically_normal().string());
  }

  static const std::uint64_t* FindFile(ZipReader& reader, const std::string& name) {
    const Path path(name);
    Directory* directory = reader.GetDirectory(path.parent_path());
    if (directory == nullptr) return nullptr;
    const auto found = directory->m_files.find(path.filename().string());
    return found == directory->m_files.end() ? nullptr : &found->second;
  }

  // The tree holds Latin-1 names, as the engine's callers write them. The
  // code page 437 form of the name is tried as well, so that a name found
  // by that spelling before is still found.
  static const std::uint64_t* FindFile(ZipReader& reader, const Path& name) {
    const std::string latin1 = name.string();
    if (const std::uint64_t* index = FindFile(reader, latin1)) return index;
    const std::string cp437 = Latin1ToCp437(latin1);
    return cp437 == latin1 ? nullptr : FindFile(reader, cp437);
  }

  // Refuses what no decoder could turn into the declared bytes, before any
  // memory is taken for them.
  static bool CheckSizes(const ZipReader& reader, const ZipFileEntry& entry, const EntryInfo& info) {
    const char* name = entry.filename.c_str();
    if (entry.offset > reader.m_archiveSize || info.compressedSize > reader.m_archiveSize - entry.offset) {
      ZIP_READER_ERROR("Zip file %s: entry %s has %llu bytes of data at %llu, past the archive's end (%llu bytes).",
                       ArchiveName(reader), name, static_cast<ULL>(info.compressedSize),
                       static_cast<ULL>(entry.offset), static_cast<ULL>(reader.m_archiveSize));
      return false;
    }
    std::uint64_t limit = 0;
    switch (entry.header.CompressionMethod) {
      case Zip::k_methodStored:
        if (info.uncompressedSize != info.compressedSize) {
          ZIP_READER_ERROR("Zip file %s: stored entry %s declares %llu bytes but holds %llu.", ArchiveName(reader),
                           name, static_cast<ULL>(info.uncompressedSize), static_cast<ULL>(info.compressedSize));
          return false;
        }
        return true;
      case Zip::k_methodDeflate: limit = info.compressedSize * k_deflateMaxRatio; break;
      case Zip::k_methodLz4: limit = info.compressedSize * k_lz4MaxRatio; break;
      default: return true;  // refused by the caller with its own message
    }
    if (info.uncompressedSize > limit) {
      ZIP_READER_ERROR("Zip file %s: entry %s declares %llu bytes, more than its %llu stored bytes can decode to.",
                       ArchiveName(reader), name, static_cast<ULL>(info.uncompressedSize),
                       static_cast<ULL>(info.compressedSize));
      return false;
    }
    return true;
  }

  static void LogShortDecode(const ZipReader& reader, const ZipFileEntry& entry, std::uint64_t decoded,
                             std::uint64_t declared) {
    ZIP_READER_ERROR("Zip file %s: entry %s decodes to %llu bytes instead of the %llu it declares.",
                     ArchiveName(reader), entry.filename.c_str(), static_cast<ULL>(decoded),
                     static_cast<ULL>(declared));
    ZIP_READER_ERROR("Error decompressing %s", entry.filename.c_str());
  }

  static bool CheckCrc(const ZipReader& reader, const ZipFileEntry& entry, std::uint32_t expected,
                       std::uint32_t computed) {
    if (expected == computed) return true;
    ZIP_READER_ERROR("Zip file %s: entry %s fails its CRC check (stored %08X, computed %08X).", ArchiveName(reader),
                     entry.filename.c_str(), expected, computed);
    return false;
  }

  // Reads the entry's stored bytes, unscrambled, into a new buffer.
  static std::unique_ptr<char[]> ReadStoredBytes(ZipReader& reader, const ZipFileEntry& entry,
                                                 std::uint64_t count) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[count == 0 ? 1 : count]);
    if (!buffer) {
      ZIP_READER_ERROR("Zip file %s: no memory for the %llu bytes of entry %s.", ArchiveName(reader),
                       static_cast<ULL>(count), entry.filename.c_str());
      return nullptr;
    }
    bool read;
    {
      std::lock_guard<std::mutex> lock(reader.m_streamMutex);
      read = ReadAt(reader, entry.offset, buffer.get(), count);
    }
    if (!read) {
      ZIP_READER_ERROR("Zip file %s ends inside the data of entry %s.", ArchiveName(reader), entry.filename.c_str());
      return nullptr;
    }
    if (entry.header.GeneralBitFlag & Zip::k_flagScrambled) ScrambleBuffer(buffer.get(), count, reader.m_key.c_str());
    return buffer;
  }

  enum class Inflated { Complete, ZlibError, Short, Overlong };

  // Inflates a whole raw deflate stream into `output`, which it must fill
  // exactly. zlib's counters are 32-bit, so both sides are fed in slices.
  static Inflated InflateWhole(const char* input, std::uint64_t inputSize, char* output, std::uint64_t outputSize,
                               std::uint64_t* produced) {
    z_stream stream{};
    *produced = 0;
    if (inflateInit2(&stream, -15) != Z_OK) return Inflated::ZlibError;
    InflateGuard guard{&stream};
    std::uint64_t inputLeft = inputSize;
    std::uint64_t outputLeft = outputSize;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
    stream.next_out = reinterpret_cast<Bytef*>(output);
    for (;;) {
      if (stream.avail_in == 0 && inputLeft > 0) {
        stream.avail_in = static_cast<uInt>(std::min<std::uint64_t>(inputLeft, UINT_MAX));
        inputLeft -= stream.avail_in;
      }
      if (stream.avail_out == 0 && outputLeft > 0) {
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(outputLeft, UINT_MAX));
        outputLeft -= stream.avail_out;
      }
      // Every Z_OK made progress; zlib says Z_BUF_ERROR when none is
      // possible, so the loop ends.
      const int code = inflate(&stream, Z_NO_FLUSH);
      *produced = outputSize - outputLeft - stream.avail_out;
      if (code == Z_STREAM_END) return *produced == outputSize ? Inflated::Complete : Inflated::Short;
      if (code == Z_BUF_ERROR) {
        if (stream.avail_in == 0 && inputLeft == 0) return Inflated::Short;
        if (stream.avail_out == 0 && outputLeft == 0) return Inflated::Overlong;
        continue;
      }
      if (code != Z_OK) return Inflated::ZlibError;
    }
  }

  static bool StreamStored(ZipReader& reader, const ZipFileEntry& entry, const EntryInfo& info, FileHandle& out,
                           const std::atomic<bool>* cancel);
  static bool StreamDeflated(ZipReader& reader, const ZipFileEntry& entry, const EntryInfo& info, FileHandle& out,
                             const std::atomic<bool>* cancel);
  static void AddProcessed(ZipReader& reader, std::uint64_t partSize) { reader.m_processed += partSize; }
  static void CallProgress(ZipReader& reader) {
    if (reader.m_progress && reader.m_archiveSize != 0) {
      reader.m_progress(static_cast<float>(static_cast<double>(reader.m_processed) /
                                           static_cast<double>(reader.m_archiveSize)));
    }
  }

  // Returns false when the extraction has ended (cancelled).
  static bool UnzipEntries(ZipReader& reader, const Directory& dir, const Path& folder, const std::string& prefix,
                           const Path& root, const std::atomic<bool>* cancel);
};

// ---------------------------------------------------------------------------

ZipReader::ZipReader(const FileHandle& archive, const char* key)
    : m_archive(archive), m_key(key != nullptr ? key : "") {
  if (m_archive.GetFile() == nullptr) return;
  m_archiveSize = m_archive.GetSize();
  if (m_archiveSize == 0) return;
  std::uint32_t signature = 0;
  if (!Impl::ReadAt(*this, 0, &signature, sizeof(signature)) || signature != LOCAL_HEADER) return;
  m_valid = true;
  Impl::FindEndOfCentralDirectory(*this);
}

ZipReader::~ZipReader() = default;

ZipReader::Directory* ZipReader::GetDirectory(const Path& name) {
  Directory* current = &m_root;
  for (const Path& element : name) {
    const std::string key = element.string();
    // A trailing separator names the directory itself, and "." the level
    // it stands in, as when the tree was made.
    if (key == "." || key.empty())
      continue;
    const auto found = current->m_subdirectories.find(key);
    if (found == current->m_subdirectories.end()) return nullptr;
    current = &found->second;
  }
  return current;
}

bool ZipReader::DirExists(const Path& name) { return GetDirectory(name) != nullptr; }

bool ZipReader::FileExists(const Path& name) { return Impl::FindFile(*this, name) != nullptr; }

FileHandle ZipReader::OpenFile(const Path& name) {
  const std::uint64_t* index = Impl::FindFile(*this, name);
  if (index == nullptr) return FileHandle();
  return OpenFileById(static_cast<int>(*index));
}

FileHandle ZipReader::OpenFile(const char* name) { return OpenFile(Path(name)); }

FileHandle ZipReader::OpenFileById(int id) {
  if (id < 0 || static_cast<std::size_t>(id) >= m_entries.size()) {
    ZIP_READER_ERROR("Zip file %s has no ID %d to open.", Impl::ArchiveName(*this), id);
    return FileHandle();
  }
  const ZipFileEntry& entry = m_entries[static_cast<std::size_t>(id)];
  const EntryInfo& info = m_entryInfo[static_cast<std::size_t>(id)];
  const char* name = entry.filename.c_str();
  const std::uint16_t method = entry.header.CompressionMethod;
  if (method != Zip::k_methodStored && method != Zip::k_methodDeflate && method != Zip::k_methodLz4) {
    ZIP_READER_ERROR("file has unsupported compression method. %s", name);
    return FileHandle();
  }
  if (!Impl::CheckSizes(*this, entry, info)) return FileHandle();

  const std::uint64_t size = info.uncompressedSize;
  if (method == Zip::k_methodDeflate && size > 0xFFFFFFFFull) {
    ZIP_READER_ERROR("Passing maximum defalte compression size while unzipping %s", name);
  }
  if (method == Zip::k_methodLz4 && size > 0x7FFFFFFFull) {
    // The LZ4 block decoder counts in int: it cannot deliver this many bytes.
    ZIP_READER_ERROR("Passing maximum LZ4 compression size while unzipping %s", name);
    ZIP_READER_ERROR("Error decompressing %s", name);
    return FileHandle();
  }

  std::unique_ptr<MemoryFile> memory(new (std::nothrow) MemoryFile(nullptr, size));
  if (!memory || !memory->Valid()) {
    ZIP_READER_ERROR("Zip file %s: no memory for the %llu bytes of entry %s.", Impl::ArchiveName(*this),
                     static_cast<ULL>(size), name);
    return FileHandle();
  }
  char* output = memory->GetPointer();

  if (method == Zip::k_methodStored) {
    bool read;
    {
      std::lock_guard<std::mutex> lock(m_streamMutex);
      read = Impl::ReadAt(*this, entry.offset, output, size);
    }
    if (!read) {
      ZIP_READER_ERROR("Zip file %s ends inside the data of entry %s.", Impl::ArchiveName(*this), name);
      return FileHandle();
    }
    if (entry.header.GeneralBitFlag & Zip::k_flagScrambled) ScrambleBuffer(output, size, m_key.c_str());
  } else if (method == Zip::k_methodDeflate) {
    const std::unique_ptr<char[]> input = Impl::ReadStoredBytes(*this, entry, info.compressedSize);
    if (!input) return FileHandle();
    std::uint64_t produced = 0;
    const Impl::Inflated result = Impl::InflateWhole(input.get(), info.compressedSize, output, size, &produced);
    if (result == Impl::Inflated::ZlibError) {
      ZIP_READER_ERROR("Error decompressing %s", name);
      return FileHandle();
    }
    if (result == Impl::Inflated::Short) {
      Impl::LogShortDecode(*this, entry, produced, size);
      return FileHandle();
    }
    if (result == Impl::Inflated::Overlong) {
      ZIP_READER_ERROR("Zip file %s: entry %s decodes to more than the %llu bytes it declares.",
                       Impl::ArchiveName(*this), name, static_cast<ULL>(size));
      ZIP_READER_ERROR("Error decompressing %s", name);
      return FileHandle();
    }
  } else if (size != 0) {  // LZ4; an empty entry needs no reading
    if (info.compressedSize > static_cast<std::uint64_t>(INT_MAX)) {
      ZIP_READER_ERROR("Error decompressing %s", name);
      return FileHandle();
    }
    const std::unique_ptr<char[]> input = Impl::ReadStoredBytes(*this, entry, info.compressedSize);
    if (!input) return FileHandle();
    const int decoded = LZ4_decompress_safe(input.get(), output, static_cast<int>(info.compressedSize),
                                            static_cast<int>(size));
    if (decoded < 0) {
      ZIP_READER_ERROR("Error decompressing %s", name);
      return FileHandle();
    }
    if (static_cast<std::uint64_t>(decoded) != size) {
      Impl::LogShortDecode(*this, entry, static_cast<std::uint64_t>(decoded), size);
      return FileHandle();
    }
  }

  const std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(output), size));
  if (!Impl::CheckCrc(*this, entry, info.crc, crc)) return FileHandle();
  memory->Seek(0);
  return FileHandle(memory.release(), Path(entry.filename));
}

bool ZipReader::Impl::StreamStored(ZipReader& reader, const ZipFileEntry& entry, const EntryInfo& info,
                                   FileHandle& out, const std::atomic<bool>* cancel) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[k_partSize]);
  if (!buffer) return false;
  ScrambleState state;
  ScrambleStateFromKey(state, reader.m_key.c_str());
  const bool scrambled = entry.header.GeneralBitFlag & Zip::k_flagScrambled;
  std::uint32_t crc = 0;

  std::lock_guard<std::mutex> lock(reader.m_streamMutex);
  reader.m_archive.Seek(static_cast<std::size_t>(entry.offset));
  for (std::uint64_t done = 0; done < info.compressedSize;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(info.compressedSize - done, k_partSize));
    std::size_t count = 0;
    reader.m_archive.Read(buffer.get(), part, &count);
    if (count != part) {
      ZIP_READER_ERROR("Zip file %s ends inside the data of entry %s.", ArchiveName(reader), entry.filename.c_str());
      return false;
    }
    if (scrambled) ScrambleApply(buffer.get(), count, state);
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(buffer.get()), count));
    if (!out.Write(buffer.get(), count)) {
      ZIP_READER_ERROR("Zip file %s: writing entry %s failed.", ArchiveName(reader), entry.filename.c_str());
      return false;
    }
    done += count;
    AddProcessed(reader, count);
    if (cancel != nullptr && *cancel) return false;
    CallProgress(reader);
  }
  return CheckCrc(reader, entry, info.crc, crc);
}

bool ZipReader::Impl::StreamDeflated(ZipReader& reader, const ZipFileEntry& entry, const EntryInfo& info,
                                     FileHandle& out, const std::atomic<bool>* cancel) {
  const char* name = entry.filename.c_str();
  z_stream stream{};
  const int init = inflateInit2(&stream, -15);
  if (init != Z_OK) {
    ZIP_READER_ERROR("Inflate init failed iwht code: %d", init);
    return false;
  }
  InflateGuard guard{&stream};
  const std::unique_ptr<char[]> input(new (std::nothrow) char[k_partSize]);
  const std::unique_ptr<char[]> output(new (std::nothrow) char[k_partSize]);
  if (!input || !output) return false;
  ScrambleState state;
  ScrambleStateFromKey(state, reader.m_key.c_str());
  const bool scrambled = entry.header.GeneralBitFlag & Zip::k_flagScrambled;
  std::uint32_t crc = 0;
  std::uint64_t produced = 0;
  bool ended = false;

  std::lock_guard<std::mutex> lock(reader.m_streamMutex);
  reader.m_archive.Seek(static_cast<std::size_t>(entry.offset));
  for (std::uint64_t done = 0; done < info.compressedSize && !ended;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(info.compressedSize - done, k_partSize));
    std::size_t count = 0;
    reader.m_archive.Read(input.get(), part, &count);
    if (count != part) {
      ZIP_READER_ERROR("Zip file %s ends inside the data of entry %s.", ArchiveName(reader), name);
      return false;
    }
    if (scrambled) ScrambleApply(input.get(), count, state);
    stream.next_in = reinterpret_cast<Bytef*>(input.get());
    stream.avail_in = static_cast<uInt>(count);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(output.get());
      stream.avail_out = static_cast<uInt>(k_partSize);
      int code = inflate(&stream, Z_NO_FLUSH);
      // When the previous call filled the output exactly and used up the
      // part, zlib has nothing to do until the next part: not an error.
      if (code == Z_BUF_ERROR) break;
      if (code != Z_OK && code != Z_STREAM_END) {
        ZIP_READER_ERROR("Error decompressing %s", name);
        return false;
      }
      const std::size_t have = k_partSize - stream.avail_out;
      produced += have;
      if (produced > info.uncompressedSize) {
        LogShortDecode(reader, entry, produced, info.uncompressedSize);
        return false;
      }
      crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(output.get()), have));
      if (have != 0 && !out.Write(output.get(), have)) {
        ZIP_READER_ERROR("Zip file %s: writing entry %s failed.", ArchiveName(reader), name);
        return false;
      }
      if (code == Z_STREAM_END) {
        ended = true;
        break;
      }
    } while (stream.avail_out == 0);
    done += count;
    AddProcessed(reader, count);
    if (cancel != nullptr && *cancel) return false;
    CallProgress(reader);
  }
  if (!ended || produced != info.uncompressedSize) {
    LogShortDecode(reader, entry, produced, info.uncompressedSize);
    return false;
  }
  return CheckCrc(reader, entry, info.crc, crc);
}

bool ZipReader::Impl::UnzipEntries(ZipReader& reader, const Directory& dir, const Path& folder,
                                   const std::string& prefix, const Path& root,
                                   const std::atomic<bool>* cancel) {
  std::error_code error;
  if (!std::filesystem::exists(folder, error)) std::filesystem::create_directories(folder, error);

  for (const auto& [name, index] : dir.m_files) {
    const Path target = folder / name;
    if (!IsPlainElement(name) || !StaysInside(root, target)) {
      ZIP_READER_ERROR("Zip entry %s would be written outside %s; skipped.", (prefix + name).c_str(),
                       root.c_str());
      continue;
    }
    // Which of two equal names holds the real bytes cannot be told, and a
    // file cannot take the place of a folder that other entries fill.
    if (reader.m_repeatedNames.count(prefix + name) != 0) {
      ZIP_READER_ERROR("Zip file %s holds the entry %s more than once; it is not extracted.", ArchiveName(reader),
                       (prefix + name).c_str());
      continue;
    }
    if (dir.m_subdirectories.count(name) != 0) {
      ZIP_READER_ERROR("Zip file %s holds %s both as a file and as a folder; the file is not extracted.",
                       ArchiveName(reader), (prefix + name).c_str());
      continue;
    }
    FileHandle out(new NativeFile(target, IFile::FILE_WRITE), target);
    const bool extracted = reader.ExtractToDisk(static_cast<int>(index), out, cancel);
    out.Close();
    if (!extracted) {
      if (cancel != nullptr && *cancel) {
        RemovePartialFile(target);
        return false;
      }
      Print(2, "File %s failed to unzip. Trying with intermediate.", name.c_str());
      PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
      const FileHandle memory = reader.OpenFileById(static_cast<int>(index));
      bool written = false;
      if (memory.Valid()) {
        FileHandle again(new NativeFile(target, IFile::FILE_WRITE), target);
        written = again.Valid() && again.Write(memory.GetPointerConst(), memory.GetSize());
      }
      if (!written) {
        ZIP_READER_ERROR("File %s could not be unzipped; nothing is left in its place.", name.c_str());
        RemovePartialFile(target);
      }
    }
    if (cancel != nullptr && *cancel) return false;
  }

  for (const auto& [name, subdirectory] : dir.m_subdirectories) {
    const Path target = folder / name;
    if (!IsPlainElement(name) || !StaysInside(root, target)) {
      ZIP_READER_ERROR("Zip entry %s would be written outside %s; skipped.", (prefix + name + "/").c_str(),
                       root.c_str());
      continue;
    }
    if (!UnzipEntries(reader, subdirectory, target, prefix + name + "/", root, cancel)) return false;
  }
  return true;
}

bool ZipReader::ExtractToDisk(int id, FileHandle out, const std::atomic<bool>* cancel) {
  if (id < 0 || static_cast<std::size_t>(id) >= m_entries.size()) {
    ZIP_READER_ERROR("Zip file %s has no ID %d to open.", Impl::ArchiveName(*this), id);
    return false;
  }
  if (!out.Valid()) {
    ZIP_READER_ERROR("Out file is invalid.");
    return false;
  }
  const ZipFileEntry& entry = m_entries[static_cast<std::size_t>(id)];
  const EntryInfo& info = m_entryInfo[static_cast<std::size_t>(id)];
  const std::uint16_t method = entry.header.CompressionMethod;
  if (method != Zip::k_methodStored && method != Zip::k_methodDeflate) {
    ZIP_READER_ERROR("LZ4 Compression not supported for reads directly to disk");
    return false;
  }
  if (!Impl::CheckSizes(*this, entry, info)) return false;
  return method == Zip::k_methodStored ? Impl::StreamStored(*this, entry, info, out, cancel)
                                       : Impl::StreamDeflated(*this, entry, info, out, cancel);
}

void ZipReader::UnzipTo(const Path& folder, std::function<void(float)> progress,
                        const std::atomic<bool>* cancel) {
  m_progress = std::move(progress);
  m_processed = 0;
  std::error_code error;
  Path root = std::filesystem::absolute(folder, error);
  if (error) root = folder;
  root = root.lexically_normal();
  Impl::UnzipEntries(*this, m_root, folder, "", root, cancel);
  m_progress = nullptr;
}

}  // namespace VF
