// The chunk side of ZarrReader: chunk file names, decoding one chunk, and
// assembling a block from the chunks it touches.
#include <blosc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <glm/common.hpp>

#include "foundation/voxels/combinechannels.h"
#include "foundation/voxels/readerrefusal.h"
#include "foundation/voxels/zarrreader.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\zarrchunks";

// The largest 32-bit signed value. A block must end at or below it, so that position + size can be
// computed in int further down.
constexpr std::int64_t k_maxCoordinate = 0x7FFFFFFF;

#define ZARR_CHUNK_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// The whole file when it is exactly `expected` bytes (raw chunks) or at
// most `limit` bytes; false with the reason otherwise. Nothing is allocated
// before the size is known to fit.
enum class FileRead { Read, Missing, Failed };
// Missing is kept apart from Failed because LoadChunk turns an absent file into a chunk of fill
// values, while a failure refuses the chunk.
FileRead ReadChunkFile(const std::string& path, std::size_t limit, std::vector<char>& bytes, std::string& problem) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return FileRead::Missing;
  // A status query that failed for a reason other than absence gets this far, and file_size then
  // reports the error.
  const std::uintmax_t length = std::filesystem::file_size(path, error);
  if (error) {
    problem = error.message();
    return FileRead::Failed;
  }
  if (length > limit) {
    problem = "it is " + std::to_string(length) + " bytes, more than a chunk can take (" + std::to_string(limit) + ")";
    return FileRead::Failed;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.resize(static_cast<std::size_t>(length));
  if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(length))) {
    problem = "it cannot be read";
    return FileRead::Failed;
  }
  return FileRead::Read;
}

}  // namespace

// Frame and channel serve directly as chunk indices. With the axes time, channel, z, y, x, the
// separator "." and frame 2, channel 1, chunk (5, 4, 3), the key is "2.1.3.4.5".
std::string ZarrReader::ChunkPath(int frame, int channel, glm::ivec3 chunk) const {
  std::string key;
  for (std::size_t i = 0; i < m_axisRoles.size(); ++i) {
    int index = 0;
    switch (m_axisRoles[i]) {
      case AxisRole::Time: index = frame; break;
      case AxisRole::Channel: index = channel; break;
      case AxisRole::Z: index = chunk.z; break;
      case AxisRole::Y: index = chunk.y; break;
      case AxisRole::X: index = chunk.x; break;
      // The axis still adds its "0", since the key needs one part for each axis of the array.
      case AxisRole::Single: index = 0; break;
    }
    if (i > 0) key += m_separator;
    key += std::to_string(index);
  }
  // Zarr's "/" keys are nested folders; joined as the platform joins paths.
  return (std::filesystem::path(m_groupFolder) / "0" / std::filesystem::path(key).make_preferred()).string();
}

// Gives one channel of one frame as a raster of the full chunk size, also at the edge of the
// image. An invalid raster means failure, which the caller must test for.
Raster ZarrReader::LoadChunk(int frame, int channel, glm::ivec3 chunk) const {
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  const std::size_t bytesPerVoxel = Raster::GetBytesPerVoxel(rasterType);
  const std::size_t rowBytes = static_cast<std::size_t>(m_chunkSize.x) * bytesPerVoxel;
  // The cast comes before the products, so they are computed in size_t and not in int.
  const std::size_t chunkBytes = rowBytes * static_cast<std::size_t>(m_chunkSize.y) * m_chunkSize.z;
  const std::string path = ChunkPath(frame, channel, chunk);

  std::vector<char> file;
  std::string problem;
  // A compressed chunk of incompressible data is a little larger than the
  // chunk; Blosc's own overhead bounds it.
  const std::size_t limit = m_compressed ? chunkBytes + BLOSC_MAX_OVERHEAD : chunkBytes;
  const FileRead read = ReadChunkFile(path, limit, file, problem);
  if (read == FileRead::Failed) {
    ZARR_CHUNK_LOG(2, "Cannot read the Zarr chunk %s: %s\n", path.c_str(), problem.c_str());
    return Raster();
  }

  Raster raster = Raster::ConstructEmpty(rasterType, m_chunkSize);
  if (!raster.Valid()) {
    ZARR_CHUNK_LOG(2, "No memory for the Zarr chunk %s\n", path.c_str());
    return Raster();
  }
  if (read == FileRead::Missing) {
    // Zarr leaves out the chunks that hold nothing but the fill value.
    if (m_fillValue != 0) {
      for (int z = 0; z < m_chunkSize.z; ++z) {
        for (int y = 0; y < m_chunkSize.y; ++y) {
          std::uint8_t* row = raster.GetScanLinePtr(y, z);
          // Copies the leading bytes of m_fillValue as they lie in memory, so these must already
          // hold the value in the voxel's own type.
          for (int x = 0; x < m_chunkSize.x; ++x) std::memcpy(row + x * bytesPerVoxel, &m_fillValue, bytesPerVoxel);
        }
      }
    }
    return raster;
  }

  const char* voxels = file.data();
  std::vector<char> decompressed;
  if (m_compressed) {
    std::size_t declared = 0;
    // Checks the header against the real file size and reads the decompressed size from it, before
    // any decompression.
    if (blosc_cbuffer_validate(file.data(), file.size(), &declared) < 0) {
      ZARR_CHUNK_LOG(2, "The Zarr chunk %s is not a valid Blosc buffer\n", path.c_str());
      return Raster();
    }
    if (declared != chunkBytes) {
      ZARR_CHUNK_LOG(2, "The Zarr chunk %s decompresses to %zu bytes, not the chunk's %zu\n", path.c_str(), declared,
                     chunkBytes);
      return Raster();
    }
    decompressed.resize(chunkBytes);
    // The context variant takes its thread count, here 1, as an argument and needs no blosc_init.
    const int produced = blosc_decompress_ctx(file.data(), decompressed.data(), chunkBytes, 1);
    // The sign is tested first, because a negative error code cast to size_t would become a huge
    // number.
    if (produced < 0 || static_cast<std::size_t>(produced) != chunkBytes) {
      ZARR_CHUNK_LOG(2, "The Zarr chunk %s cannot be decompressed (Blosc error %d)\n", path.c_str(), produced);
      return Raster();
    }
    voxels = decompressed.data();
  } else if (file.size() != chunkBytes) {
    ZARR_CHUNK_LOG(2, "The Zarr chunk %s is %zu bytes, not the chunk's %zu\n", path.c_str(), file.size(),
                   chunkBytes);
    return Raster();
  }

  for (int z = 0; z < m_chunkSize.z; ++z) {
    for (int y = 0; y < m_chunkSize.y; ++y) {
      // Rows lie in the chunk without gaps, x fastest, then y, then z. With 64 rows to a slice, y
      // = 3 and z = 2 give row 2 * 64 + 3 = 131. The raster's rows are addressed through
      // GetScanLinePtr, so its own row spacing does not matter here.
      const std::size_t offset = (static_cast<std::size_t>(z) * m_chunkSize.y + y) * rowBytes;
      std::memcpy(raster.GetScanLinePtr(y, z), voxels + offset, rowBytes);
    }
  }
  return raster;
}

// Checks the request, then fills one raster per channel from the chunks the block touches, and
// combines them at the end. One chunk that fails discards the whole block.
Raster ZarrReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  if (m_axisRoles.empty()) {
    ZARR_CHUNK_LOG(2, "The Zarr reader holds no opened store\n");
    return Raster();
  }
  if (frame < 0 || frame >= m_frameCount) {
    ZARR_CHUNK_LOG(2, "Frame %d of a Zarr store of %d frames cannot be read\n", frame, m_frameCount);
    return Raster();
  }
  // Summed in 64 bits, since the sum of two large ints would overflow before it could be compared.
  const glm::i64vec3 reach = glm::i64vec3(position) + glm::i64vec3(size);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || position.x < 0 || position.y < 0 || position.z < 0 ||
      reach.x > k_maxCoordinate || reach.y > k_maxCoordinate || reach.z > k_maxCoordinate) {
    ZARR_CHUNK_LOG(2, "The Zarr block at (%d, %d, %d) of size (%d, %d, %d) is not a box inside the image's grid\n",
                   position.x, position.y, position.z, size.x, size.y, size.z);
    return Raster();
  }
  std::vector<int> channels = m_includedChannels;
  // An empty list of included channels stands for the first m_channelCount channels.
  if (channels.empty()) {
    for (int c = 0; c < m_channelCount; ++c) channels.push_back(c);
  }
  for (const int channel : channels) {
    if (channel < 0 || channel >= m_arrayChannels) {
      ZARR_CHUNK_LOG(2, "Channel %d of a Zarr store of %d channels cannot be read\n", channel, m_arrayChannels);
      return Raster();
    }
  }
  // Reached with an empty list when m_channelCount is 0 as well; CombineChannelRasters is never
  // called without a raster.
  if (channels.empty()) return Raster();

  std::vector<Raster> rasters;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    rasters.push_back(Raster::ConstructEmpty(rasterType, size));
    if (!rasters.back().Valid()) return Raster();
  }
  // Clipped to the image, so that no chunk past its last one is asked for. Parts of the block that
  // no chunk covers stay as ConstructEmpty made them.
  const glm::ivec3 end = glm::min(m_size, position + size);
  const glm::ivec3 first = position / m_chunkSize;
  // Rounds up and steps back one, which makes the last chunk inclusive. With chunks of 64,
  // position 100 and end 160, first is 1 and last is (160 + 63) / 64 - 1 = 2.
  const glm::ivec3 last = (end + m_chunkSize - 1) / m_chunkSize - 1;
  glm::ivec3 chunk;
  for (chunk.z = first.z; chunk.z <= last.z; ++chunk.z) {
    for (chunk.y = first.y; chunk.y <= last.y; ++chunk.y) {
      for (chunk.x = first.x; chunk.x <= last.x; ++chunk.x) {
        const glm::ivec3 origin = chunk * m_chunkSize;
        // from and to are relative to the chunk. For position 100 and size 60, chunk 1 (origin 64)
        // gives 36 to 64, and chunk 2 (origin 128) gives 0 to 32.
        const glm::ivec3 from = glm::max(position - origin, glm::ivec3(0));
        const glm::ivec3 to = glm::min(position + size - origin, m_chunkSize);
        for (std::size_t i = 0; i < channels.size(); ++i) {
          const Raster decoded = LoadChunk(frame, channels[i], chunk);
          if (!decoded.Valid()) return Raster();
          // The target is relative to the block: in that example the 28 voxels of chunk 1 go to 0
          // and the 32 of chunk 2 to 128 - 100 = 28, which fills all 60.
          rasters[i].Place(decoded.Crop(from, to - from), glm::max(origin - position, glm::ivec3(0)));
        }
      }
    }
  }
  return CombineChannelRasters(rasters);
}
