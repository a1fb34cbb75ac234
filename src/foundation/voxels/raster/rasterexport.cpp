// The raster export file: five little-endian int32 (type, X, Y, Z, byte
// length) and the voxel bytes as one compressed block of the file stream.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <lz4.h>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rasterlayout.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/descriptorwritefile.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Writes a raster to a file and reads it back. Export checks the raster's own byte length, fills a
// temporary file, flushes it and renames it over the target, so a failed write leaves the earlier
// file alone. Import goes the other way: it checks header, size and block length in turn, decodes
// into a local buffer and sets the raster's members last. Both refuse byte lengths at or above one
// shared limit, and both report errors through one helper.
const char* const k_sourceName = "foundation\\voxels\\rasterexport";
constexpr std::uint64_t k_compressedInputLimit = LZ4_MAX_INPUT_SIZE;
// LZ4 cannot expand a block by more than this factor (plus a few bytes), so
// a stored size bounds the length a block can really decode to.
constexpr std::uint64_t k_lz4MaxRatio = 255;

// The format must hold two %s, filled with the path and then the detail. The line comes from the
// caller, because __LINE__ in here would name this helper each time.
void ReportError(int line, const char* format, const std::string& path, const char* detail) {
  Print(2, format, path.c_str(), detail);
  PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
}

}  // namespace

bool Raster::Export(const std::string& path) const {
  // The voxel size is tested as well because a type with zero bytes per voxel also has a computed
  // length of 0, which an empty raster would match.
  if (m_byteLength != RasterLayout::ByteLength(m_dataType, m_size) || GetBytesPerVoxel() == 0) {
    ReportError(__LINE__, "Can not export raster to \"%s\": %s", path,
                "its byte length does not match its type and size");
    return false;
  }
  // Staying below this limit also keeps the length within the int32 header field written further
  // down.
  if (m_byteLength >= k_compressedInputLimit) {
    ReportError(__LINE__, "Can not export raster to \"%s\": %s", path,
                "rasters of 2113929216 bytes or more do not fit the file's compressed block");
    return false;
  }

  // The temporary file sits beside the target, so the rename stays within one directory and
  // replaces the target in one step.
  const std::string temporary = path + ".tmp";
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    ReportError(__LINE__, "Can not create \"%s\": %s", temporary, std::strerror(errno));
    return false;
  }
  auto* stream = new VF::DescriptorWriteFile(descriptor);
  VF::FileHandle file(stream, VF::Path(temporary));
  bool written = file.WriteInt(static_cast<std::int32_t>(m_dataType)) && file.WriteInt(m_size.x) &&
                 file.WriteInt(m_size.y) && file.WriteInt(m_size.z) &&
                 file.WriteInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(m_byteLength)));
  // An empty raster goes through here too, since Import expects a block even for length 0.
  written = written && file.WriteCompressed(reinterpret_cast<const char*>(m_data.get()), m_byteLength);
  int error = stream->Error();
  file.Close();
  // The bytes must be on disk before the rename makes them the file at
  // `path`; otherwise a crash could leave a good file replaced by a hole.
  const bool synced = written && ::fsync(descriptor) == 0;
  // errno is taken before close can overwrite it. When the write itself failed, fsync is skipped
  // and the stream's error stands.
  if (written && !synced) error = errno;
  const bool closed = ::close(descriptor) == 0;
  // Only a close that follows a good fsync sets the error, so the first failure is the one
  // reported.
  if (synced && !closed) error = errno;
  if (!written || !synced || !closed) {
    ReportError(__LINE__, "Can not write raster to \"%s\": %s; the previous file is kept", temporary,
                error != 0 ? std::strerror(error) : "write failed");
    ::unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    ReportError(__LINE__, "Can not replace \"%s\": %s", path, std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool Raster::Import(const std::string& path) {
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) return false;

  // Rejection empties this raster, whereas a file that can not be opened returns false earlier and
  // leaves it as it was.
  const auto reject = [&](int line, const char* reason) {
    ReportError(line, "Can not import raster from \"%s\": %s", path, reason);
    *this = Raster();
    return false;
  };

  std::int32_t type = 0;
  glm::ivec3 size(0);
  std::uint32_t length = 0;
  if (!file.ReadInt(type) || !file.ReadInt(size.x) || !file.ReadInt(size.y) || !file.ReadInt(size.z) ||
      !file.ReadUInt(length)) {
    return reject(__LINE__, "the header is truncated");
  }
  const auto dataType = static_cast<DataType>(type);
  if (GetBytesPerVoxel(dataType) == 0) return reject(__LINE__, "unknown data type");
  // ByteLength gives 0 for a negative extent, so a header with X = -1 and length 0 would pass the
  // comparison below.
  if (size.x < 0 || size.y < 0 || size.z < 0) return reject(__LINE__, "negative size");
  const std::uint64_t layoutLength = RasterLayout::ByteLength(dataType, size);
  if (layoutLength >= k_compressedInputLimit || layoutLength != length) {
    return reject(__LINE__, "the byte length does not match the type and size");
  }

  // Nothing is allocated until the file is known to hold the block.
  std::int32_t stored = 0;
  const std::size_t blockStart = file.Tell();
  if (!file.ReadInt(stored)) return reject(__LINE__, "the voxel block is missing");
  const std::uint64_t remaining = file.BytesRemaining();
  if (stored <= 0) {
    if (remaining < layoutLength) return reject(__LINE__, "the voxel data is truncated");
  } else {
    if (remaining < static_cast<std::uint64_t>(stored)) return reject(__LINE__, "the voxel data is truncated");
    // A stored size of 10 allows at most 10 x 255 + 64 = 2614 bytes; a header claiming more is
    // refused before that memory is requested.
    if (layoutLength > static_cast<std::uint64_t>(stored) * k_lz4MaxRatio + 64) {
      return reject(__LINE__, "the compressed block is too short for the byte length");
    }
  }
  // Back to the block's start, as ReadCompressed has to see the stored size that was only peeked
  // at above.
  file.Seek(blockStart);

  std::shared_ptr<std::uint8_t> data = RasterLayout::AllocateZeroed(layoutLength);
  if (layoutLength != 0 &&
      !file.ReadCompressed(reinterpret_cast<char*>(data.get()), static_cast<std::size_t>(layoutLength))) {
    return reject(__LINE__, "the voxel data is corrupt");
  }
  if (layoutLength == 0) {
    // An empty raster still carries its (empty) block.
    std::int32_t ignored = 0;
    if (!file.ReadInt(ignored)) return reject(__LINE__, "the voxel block is missing");
  }
  // Reached only after every check and the decoding have passed, so the members never describe a
  // half-read file.
  m_data = std::move(data);
  m_byteLength = layoutLength;
  m_size = size;
  m_dataType = dataType;
  return true;
}
