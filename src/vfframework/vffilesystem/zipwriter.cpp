/*
 * Builds a ZIP64 archive front to back, taking files either whole in memory or streamed in parts.
 * An add call runs the Impl checks, sends local header, name, ZIP64 block (files only) and data
 * through Impl::Write, and ends in Impl::AddCentral, which queues the matching central record.
 * m_offset counts the bytes of the entries so far and supplies both each entry's offset and the
 * start of the central directory, so it must advance by exactly what an entry writes. A failure
 * clears m_good, which nothing sets again, and Finish() writes the queued records and returns that
 * flag.
 */
#include "vfframework/vffilesystem/zipwriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include "misc/logging.h"
#include "misc/scrambler.h"
#include "misc/textencodings.h"
#include "vfframework/vffilesystem/zipdeflate.h"

// The records are written straight from their packed structs.
static_assert(std::endian::native == std::endian::little);

namespace VF {

namespace {

constexpr const char* k_sourceName = "vfframework\\vffilesystem\\vfzipwriter";
// AddFileInParts reads through one buffer of this size, 1,048,576 bytes, however long the file is.
constexpr std::size_t k_partSize = 1u << 20;
constexpr int k_lz4Level = 9;
// Bytes an entry adds to the central directory and to the stream besides
// its name (and, for the stream, its data).
constexpr std::uint64_t k_centralOverhead = sizeof(ZIPCDFileHeader) + sizeof(ZIPFileCDExtendedInformationExtraField);
// Holds for files only; a folder has no ZIP64 block. With the standard 30-byte header and a
// 20-byte block, 100 stored bytes under a 7-byte name take 30 + 20 + 7 + 100 = 157 bytes.
constexpr std::uint64_t k_fileOverhead = sizeof(ZIPFileHeader) + sizeof(ZIPFileExtendedInformationExtraField);

// A macro, so that __LINE__ is the line of the call. The do/while joins both prints into one
// statement, which can then stand under an if without braces.
#define ZIPWRITER_LOG(...)                                             \
  do {                                                                 \
    Print(2, __VA_ARGS__);                                             \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);           \
  } while (false)

ZIPFileHeader LocalHeader(bool scramble, int method, std::uint32_t crc, bool isFile, std::size_t nameLength) {
  ZIPFileHeader header{};
  header.Sig = LOCAL_HEADER;
  // A folder's local header holds its (zero) sizes itself; a file's point
  // to the ZIP64 block behind it.
  header.VersionToExtract = isFile ? Zip::k_versionZip64 : Zip::k_versionPlain;
  header.GeneralBitFlag = scramble ? Zip::k_flagScrambled : 0;
  header.CompressionMethod = static_cast<std::uint16_t>(method);
  header.CRC32 = crc;
  header.CompressedSize = isFile ? Zip::k_sizeInZip64 : 0;
  header.UncompressedSize = isFile ? Zip::k_sizeInZip64 : 0;
  // The cast loses nothing, because CheckName has already limited the name to k_maxNameLength.
  header.FilenameLength = static_cast<std::uint16_t>(nameLength);
  header.ExtraFieldLength = isFile ? sizeof(ZIPFileExtendedInformationExtraField) : 0;
  return header;
}

ZIPFileExtendedInformationExtraField LocalBlock(std::uint64_t uncompressed, std::uint64_t compressed) {
  ZIPFileExtendedInformationExtraField block{};
  block.HeaderID = Zip::k_zip64HeaderId;
  // The length of a ZIP extra field leaves out its first 4 bytes, the id and the length itself: 20
  // - 4 = 16 for the two 64-bit sizes.
  block.SizeOfExtraField = sizeof(block) - 4;
  block.UncompressedSize = uncompressed;
  block.CompressedSize = compressed;
  return block;
}

// crc32_z takes a size_t length, so large buffers need no splitting. Passing the previous result
// as crc continues the checksum over the next part.
std::uint32_t Crc32(std::uint32_t crc, const char* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(data), size));
}

}  // namespace

// Static helpers that get the writer as a parameter. As a nested friend the struct reaches the
// private members while the header only has to declare its name.
struct ZipWriter::Impl {
  // Every write of the archive goes through here, so that one failure is
  // enough to make Finish() report the archive unusable.
  static bool Write(ZipWriter& writer, const void* data, std::size_t size) {
    if (!writer.m_output.GetFile() || !writer.m_output.Write(static_cast<const char*>(data), size)) {
      // errno is read straight after the failed call, before another call can change it, and a
      // value already recorded is kept.
      if (writer.m_writeError == 0) writer.m_writeError = errno;
      writer.m_good = false;
      return false;
    }
    return true;
  }

  // A refused call clears m_good as well, so adding an entry after a successful Finish() makes the
  // next Finish() return false.
  static bool CanAdd(ZipWriter& writer, const char* name) {
    if (writer.m_finished) {
      ZIPWRITER_LOG("Cannot add %s: the archive is already finished", name);
    } else if (!writer.m_output.GetFile()) {
      ZIPWRITER_LOG("Cannot add %s: the archive has no output stream", name);
    } else {
      return true;
    }
    writer.m_good = false;
    return false;
  }

  // The reader refuses an empty name (and with it the whole archive) and
  // holds at most 1023 bytes; a longer one would also overflow the 16-bit
  // length field.
  static bool CheckName(ZipWriter& writer, const std::string& stored, const char* name) {
    if (!stored.empty() && stored.size() <= Zip::k_maxNameLength) return true;
    ZIPWRITER_LOG("Cannot add \"%s\": entry names hold 1 to %zu bytes, not %zu", name, Zip::k_maxNameLength,
                  stored.size());
    writer.m_good = false;
    return false;
  }

  static bool CheckInput(ZipWriter& writer, const FileHandle& file, const char* name) {
    if (file.GetFile()) return true;
    ZIPWRITER_LOG("Cannot add %s: the input stream is not open", name);
    writer.m_good = false;
    return false;
  }

  static void AddCentral(ZipWriter& writer, const ZIPFileHeader& local, std::string storedName,
                         std::uint64_t uncompressed, std::uint64_t compressed, std::uint64_t offset) {
    ZIPCDFileHeader record{};
    record.Sig = CENTRAL_DIRECTORY_FILE_HEADER;
    record.VersionMadeBy = Zip::k_versionMadeBy;
    // Every central record takes its sizes and offset from the ZIP64 block.
    record.VersionToExtract = Zip::k_versionZip64;
    record.GeneralBitFlag = local.GeneralBitFlag;
    record.CompressionMethod = local.CompressionMethod;
    record.CRC32 = local.CRC32;
    // The ZIP64 block below always holds both sizes and the offset, and a
    // reader takes from it only the fields that the record marks: a folder
    // entry, whose local header holds its sizes, is marked all the same.
    record.CompressedSize = Zip::k_sizeInZip64;
    record.UncompressedSize = Zip::k_sizeInZip64;
    record.FilenameLength = local.FilenameLength;
    record.ExtraFieldLength = sizeof(ZIPFileCDExtendedInformationExtraField);
    record.Offset = Zip::k_sizeInZip64;

    ZIPFileCDExtendedInformationExtraField block{};
    block.HeaderID = Zip::k_zip64HeaderId;
    block.SizeOfExtraField = sizeof(block) - 4;
    block.UncompressedSize = uncompressed;
    block.CompressedSize = compressed;
    block.Offset = offset;

    // The length is read before the move below takes the string's content. The running total
    // becomes SizeOfCD in Finish().
    writer.m_centralDirectorySize += storedName.size() + k_centralOverhead;
    // The three vectors run in parallel: index i in each belongs to the same entry, so they must
    // grow together.
    writer.m_centralRecords.push_back(record);
    writer.m_centralBlocks.push_back(block);
    writer.m_storedNames.push_back(std::move(storedName));
  }

  // Works in place and keeps the number of bytes, so a name length already put into a header stays
  // true.
  static void Scramble(const ZipWriter& writer, std::string& bytes) {
    ScrambleBuffer(bytes.data(), bytes.size(), writer.m_key.c_str());
  }
};

ZipWriter::ZipWriter(const FileHandle& output, const char* key) : m_output(output), m_key(key ? key : "") {}

ZipWriter::~ZipWriter() {
  // The result is dropped here, so a caller who must know whether the archive is usable calls
  // Finish() before destruction.
  if (!m_finished) Finish();
}

void ZipWriter::AddDirectory(const char* name, bool scramble) {
  if (!Impl::CanAdd(*this, name)) return;
  std::string stored(name);
  if (!Impl::CheckName(*this, stored, name)) return;
  const ZIPFileHeader local = LocalHeader(scramble, Zip::k_methodStored, 0, false, stored.size());
  if (scramble) Impl::Scramble(*this, stored);

  // The entry starts at the count reached before its own bytes are added.
  const std::uint64_t offset = m_offset;
  // Header and name are all a folder writes: "maps/" advances the offset by 5 plus the header
  // size.
  m_offset += stored.size() + sizeof(ZIPFileHeader);
  Impl::Write(*this, &local, sizeof(local));
  Impl::Write(*this, stored.data(), stored.size());
  Impl::AddCentral(*this, local, std::move(stored), 0, 0, offset);
}

void ZipWriter::AddFile(const std::string& name, FileHandle file, int method, bool scramble) {
  AddFile(name.c_str(), std::move(file), method, scramble);
}

void ZipWriter::AddFile(const Path& name, FileHandle file, int method, bool scramble) {
  // The temporary string lives until the call returns, so the pointer stays valid throughout.
  AddFile(name.string().c_str(), std::move(file), method, scramble);
}

// Reads, compresses, checksums and scrambles in memory before the first write. An early return
// therefore leaves no bytes in the stream and m_offset unchanged, and needs no clean-up like the
// one in AddFileInParts.
void ZipWriter::AddFile(const char* name, FileHandle file, int method, bool scramble) {
  if (!Impl::CanAdd(*this, name)) return;
  // The length check and the header use the converted name; the log messages show the name as the
  // caller gave it.
  std::string stored = Latin1ToCp437(name);
  if (!Impl::CheckName(*this, stored, name)) return;
  if (method != Zip::k_methodStored && method != Zip::k_methodDeflate && method != Zip::k_methodLz4) {
    ZIPWRITER_LOG("Unsupported compression method %d while zipping %s", method, name);
    m_good = false;
    return;
  }
  if (!Impl::CheckInput(*this, file, name)) return;

  std::size_t size = file.GetSize();
  if (method == Zip::k_methodLz4 && size > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    // One LZ4 block cannot hold it, and the container has no other form.
    ZIPWRITER_LOG("Passing maximum LZ4 compression size while zipping %s", name);
    m_good = false;
    return;
  }
  if (method == Zip::k_methodDeflate && size > k_zlibMaxCount) {
    // Only a warning: the input goes to zlib in pieces.
    ZIPWRITER_LOG("Passing maximum deflate compression size while zipping %s", name);
  }

  // The nothrow form reports a failed allocation as null, so a huge file costs one entry and not
  // an exception.
  std::unique_ptr<char[]> input(new (std::nothrow) char[size == 0 ? 1 : size]);
  if (!input) {
    ZIPWRITER_LOG("Not enough memory to zip %s (%zu bytes)", name, size);
    m_good = false;
    return;
  }
  std::size_t got = 0;
  file.Read(input.get(), size, &got);
  if (got < size) {
    ZIPWRITER_LOG("Input of %s ended after %zu of %zu bytes; only those are stored", name, got, size);
    m_good = false;
    // Cutting the size here makes the compression, the checksum and the recorded sizes all
    // describe the bytes that were really read.
    size = got;
  }

  char* data = input.get();
  std::size_t compressedSize = size;
  std::vector<char> compressed;
  if (method == Zip::k_methodLz4) {
    if (size != 0) {
      // The size check above keeps the value within int. The bound is LZ4's worst case, so
      // incompressible input still fits the buffer.
      const int bound = LZ4_compressBound(static_cast<int>(size));
      int result = 0;
      try {
        compressed.assign(static_cast<std::size_t>(bound), 0);
        result = LZ4_compress_HC(input.get(), compressed.data(), static_cast<int>(size), bound, k_lz4Level);
      } catch (const std::bad_alloc&) {
        // Running out of memory takes the same path as a failed compression, which LZ4 reports as
        // 0.
        result = 0;
      }
      if (result <= 0) {
        ZIPWRITER_LOG("Error compressing %s", name);
        m_good = false;
        return;
      }
      compressedSize = static_cast<std::size_t>(result);
    } else {
      compressedSize = 0;
    }
    data = compressed.data();
  } else if (method == Zip::k_methodDeflate) {
    if (!DeflateBuffer(input.get(), size, compressed)) {
      ZIPWRITER_LOG("Error compressing %s", name);
      m_good = false;
      return;
    }
    compressedSize = compressed.size();
    data = compressed.data();
  }

  // The checksum covers the plain, uncompressed bytes and must come before the scrambling: for a
  // stored entry, data points into the input buffer itself, which ScrambleBuffer then changes.
  const std::uint32_t crc = Crc32(0, input.get(), size);
  const ZIPFileHeader local = LocalHeader(scramble, method, crc, true, stored.size());
  const ZIPFileExtendedInformationExtraField block = LocalBlock(size, compressedSize);
  if (scramble) {
    Impl::Scramble(*this, stored);
    // Both the input copy and the compressed buffer are ours to change.
    ScrambleBuffer(data, compressedSize, m_key.c_str());
  }

  const std::uint64_t offset = m_offset;
  m_offset += stored.size() + compressedSize + k_fileOverhead;
  Impl::Write(*this, &local, sizeof(local));
  Impl::Write(*this, stored.data(), stored.size());
  Impl::Write(*this, &block, sizeof(block));
  Impl::Write(*this, data, compressedSize);
  Impl::AddCentral(*this, local, std::move(stored), size, compressedSize, offset);
}

// Writes a provisional header, streams the data behind it, then seeks back to fill in checksum and
// sizes, so the output must be seekable. Since bytes reach the stream before success is certain,
// each exit after the first write goes through abandon or completes the entry.
void ZipWriter::AddFileInParts(const char* name, FileHandle file, int method, bool scramble,
                               std::function<void(float)> progress, const std::atomic<bool>* cancel) {
  if (!Impl::CanAdd(*this, name)) return;
  std::string stored = Latin1ToCp437(name);
  if (!Impl::CheckName(*this, stored, name)) return;
  if (method != Zip::k_methodStored && method != Zip::k_methodDeflate) {
    ZIPWRITER_LOG("Unsupported compression method %d while zipping %s in parts", method, name);
    m_good = false;
    return;
  }
  if (!Impl::CheckInput(*this, file, name)) return;

  const std::size_t headerPosition = m_output.Tell();
  // An entry given up part-way leaves its bytes in the stream. Counting them
  // keeps every later local-header offset and the central directory's start
  // true, so the archive stays readable without that entry.
  auto abandon = [&](bool failed) {
    const std::size_t position = m_output.Tell();
    // With a header at 500 and the stream now at 1700, m_offset grows by 1200. The comparison
    // keeps the unsigned difference from wrapping.
    if (position > headerPosition) m_offset += position - headerPosition;
    if (failed) m_good = false;
  };

  // The provisional header has the plain name and no sizes; it is rewritten
  // once the data is complete.
  const ZIPFileHeader provisional = LocalHeader(scramble, method, 0, true, stored.size());
  const ZIPFileExtendedInformationExtraField provisionalBlock = LocalBlock(0, 0);
  if (!Impl::Write(*this, &provisional, sizeof(provisional)) || !Impl::Write(*this, stored.data(), stored.size()) ||
      !Impl::Write(*this, &provisionalBlock, sizeof(provisionalBlock))) {
    abandon(true);
    return;
  }

  // One state serves all parts, so the scrambling continues across part borders. It is declared
  // before the deflater, which receives its address, and so outlives it.
  ScrambleState state;
  ScrambleStateFromKey(state, m_key.c_str());
  std::unique_ptr<ZipPartDeflater> deflater;
  std::vector<char> input;
  try {
    if (method == Zip::k_methodDeflate) deflater = std::make_unique<ZipPartDeflater>(k_partSize, scramble ? &state : nullptr);
    input.resize(k_partSize);
  } catch (const std::bad_alloc&) {
    deflater.reset();
  }
  // An allocation failure in either step above leaves the input buffer empty, so this one test
  // covers both.
  if (input.empty() || (method == Zip::k_methodDeflate && (!deflater || !deflater->IsReady()))) {
    ZIPWRITER_LOG("Error compressing %s", name);
    abandon(true);
    return;
  }
  const ZipPartDeflater::Sink sink = [this](const char* bytes, std::size_t count) {
    return Impl::Write(*this, bytes, count);
  };

  const std::size_t size = file.GetSize();
  std::uint64_t bytesRead = 0;
  std::uint64_t compressedTotal = 0;
  std::uint32_t crc = Crc32(0, nullptr, 0);
  bool shortInput = false;
  // The loop below does not run for an empty file, so the final, empty piece that ends the deflate
  // stream is fed here. A stored empty file needs no data at all.
  if (size == 0 && deflater) {
    if (deflater->Feed(nullptr, 0, true, sink) != ZipPartDeflater::Result::Ok) {
      ZIPWRITER_LOG("Error compressing %s", name);
      abandon(true);
      return;
    }
  }
  while (bytesRead < size) {
    // A file of 2,621,440 bytes is read as 1,048,576, 1,048,576 and 524,288 bytes.
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(k_partSize, size - bytesRead));
    std::size_t got = 0;
    file.Read(input.data(), wanted, &got);
    bytesRead += got;
    // A read that returns less than asked counts as the end of the input, which also keeps the
    // loop from spinning on a stream that gives nothing more.
    shortInput = got < wanted;
    const bool last = shortInput || bytesRead == size;
    // Must precede ScrambleApply, which overwrites the same buffer.
    crc = Crc32(crc, input.data(), got);

    if (method == Zip::k_methodStored) {
      compressedTotal += got;
      if (scramble) ScrambleApply(input.data(), got, state);
      if (got != 0 && !Impl::Write(*this, input.data(), got)) {
        abandon(true);
        return;
      }
    } else {
      const ZipPartDeflater::Result result = deflater->Feed(input.data(), got, last, sink);
      if (result != ZipPartDeflater::Result::Ok) {
        if (result == ZipPartDeflater::Result::CompressError) ZIPWRITER_LOG("Error compressing %s", name);
        abandon(true);
        return;
      }
    }
    // Checked after each part, the last included, so a late cancel still drops an entry whose data
    // is complete.
    if (cancel != nullptr && *cancel) {
      abandon(false);
      return;
    }
    if (progress) progress(static_cast<float>(bytesRead) / static_cast<float>(size));
    if (last) break;
  }
  // The total is fetched before the deflater is destroyed; for stored data the loop has summed it.
  if (deflater) compressedTotal = deflater->TotalOut();
  deflater.reset();
  if (shortInput) {
    // What was read is stored whole and its header says so; the entry is
    // still not the file the caller meant to zip.
    ZIPWRITER_LOG("Input of %s ended after %llu of %zu bytes; only those are stored", name,
                  static_cast<unsigned long long>(bytesRead), size);
    m_good = false;
  }

  // Same name length and same kind of entry as the provisional header, so the rewrite covers
  // exactly the bytes reserved for it and does not touch the data.
  const ZIPFileHeader local = LocalHeader(scramble, method, crc, true, stored.size());
  const ZIPFileExtendedInformationExtraField block = LocalBlock(bytesRead, compressedTotal);
  if (scramble) Impl::Scramble(*this, stored);
  const std::size_t endPosition = m_output.Tell();
  m_output.Seek(headerPosition);
  Impl::Write(*this, &local, sizeof(local));
  Impl::Write(*this, stored.data(), stored.size());
  Impl::Write(*this, &block, sizeof(block));
  // Without the return to the end, the next entry would overwrite this one's data.
  m_output.Seek(endPosition);

  const std::uint64_t offset = m_offset;
  m_offset += stored.size() + compressedTotal + k_fileOverhead;
  Impl::AddCentral(*this, local, std::move(stored), bytesRead, compressedTotal, offset);
}

bool ZipWriter::Finish() {
  if (m_finished) return m_good;
  // Set before anything is written, so a second call or the destructor cannot add a second
  // directory, even after a failure.
  m_finished = true;
  if (!m_output.GetFile()) {
    m_good = false;
    return false;
  }

  // Names were scrambled, where asked for, when their entry was added, and go out here as stored.
  for (std::size_t i = 0; i < m_centralRecords.size(); ++i) {
    Impl::Write(*this, &m_centralRecords[i], sizeof(ZIPCDFileHeader));
    Impl::Write(*this, m_storedNames[i].data(), m_storedNames[i].size());
    Impl::Write(*this, &m_centralBlocks[i], sizeof(ZIPFileCDExtendedInformationExtraField));
  }
  const std::uint64_t count = m_centralRecords.size();

  // Taken between the directory and the next record, because the locator must point at the ZIP64
  // end record.
  const std::uint64_t endPosition = m_output.Tell();
  ZIP64EndOfCD end64{};
  end64.Sig = END_OF_CENTRAL_DIRECTORY_64_SIGN;
  // The format leaves the 4-byte signature and this 8-byte field out of the size: 56 - 12 = 44.
  end64.SizeOfEOCD = sizeof(ZIP64EndOfCD) - 12;
  end64.VersionMadeBy = Zip::k_versionMadeBy;
  end64.VersionToExtract = Zip::k_versionZip64;
  end64.NbRecordsOnThisDisk = count;
  end64.TotalNbRecords = count;
  end64.SizeOfCD = m_centralDirectorySize;
  end64.OffsetOfStartCD = m_offset;
  Impl::Write(*this, &end64, sizeof(end64));

  ZIP64EndOfCDLocator locator{};
  locator.Sig = END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN;
  locator.OffsetOfEndCD = endPosition;
  locator.TotalNbDisks = 1;
  Impl::Write(*this, &locator, sizeof(locator));

  ZIPEndOfCD end{};
  end.Sig = END_OF_CENTRAL_DIRECTORY_SIGN;
  // Only the low 16 bits fit: 70,000 entries give 4,464 here, while the ZIP64 record above holds
  // the full count.
  end.NbRecordsOnThisDisk = static_cast<std::uint16_t>(count & 0xFFFF);
  end.TotalNbRecords = static_cast<std::uint16_t>(count & 0xFFFF);
  end.SizeOfCD = Zip::k_sizeInZip64;
  end.OffsetOfStartCD = Zip::k_sizeInZip64;
  Impl::Write(*this, &end, sizeof(end));
  // Buffered bytes that the file system refuses are only seen here.
  if (!m_output.Flush()) {
    if (m_writeError == 0) m_writeError = errno;
    m_good = false;
  }

  m_centralRecords = {};
  m_centralBlocks = {};
  m_storedNames = {};
  return m_good;
}

}  // namespace VF
