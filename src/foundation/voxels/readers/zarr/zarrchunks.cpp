// The chunk side of ZarrReader: chunk file names, decoding one chunk, and
// assembling a block from the chunks it touches.
#include <blosc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <glm/common.hpp>

#include "foundation/voxels/raster/combinechannels.h"
#include "foundation/voxels/readers/bloscbuffer.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\zarrchunks";

constexpr std::int64_t k_maxCoordinate = 0x7FFFFFFF;

#define ZARR_CHUNK_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// The whole file when it is exactly `expected` bytes (raw chunks) or at
// most `limit` bytes; false with the reason otherwise. Nothing is allocated
// before the size is known to fit.
enum class FileRead { Read, Missing, Failed };
FileRead ReadChunkFile(const std::string& path, std::size_t limit, std::vector<char>& bytes, std::string& problem) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return FileRead::Missing;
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
      case AxisRole::Single: index = 0; break;
    }
    if (i > 0) key += m_separator;
    key += std::to_string(index);
  }
  // Zarr's "/" keys are nested folders; joined as the platform joins paths.
  return (std::filesystem::path(m_groupFolder) / "0" / std::filesystem::path(key).make_preferred()).string();
}

bool ZarrReader::LoadChunk(int frame, int channel, glm::ivec3 chunk, std::vector<char>& voxels, bool& fill) const {
  const std::size_t bytesPerVoxel =
      Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));
  const std::size_t chunkBytes = static_cast<std::size_t>(m_chunkSize.x) * m_chunkSize.y * m_chunkSize.z * bytesPerVoxel;
  const std::string path = ChunkPath(frame, channel, chunk);
  fill = false;

  std::vector<char> file;
  std::string problem;
  // A compressed chunk of incompressible data is a little larger than the
  // chunk; Blosc's own overhead bounds it.
  const std::size_t limit = m_compressed ? chunkBytes + BLOSC_MAX_OVERHEAD : chunkBytes;
  const FileRead read = ReadChunkFile(path, limit, m_compressed ? file : voxels, problem);
  // A chunk of another size than the array's description says is damage to
  // either of them.
  const std::string described = " (as " + (std::filesystem::path(m_groupFolder) / "0" / ".zarray").string() +
                                " describes its chunks)";
  if (read == FileRead::Failed) {
    ZARR_CHUNK_LOG(2, "Cannot read the Zarr chunk %s: %s%s\n", path.c_str(), problem.c_str(), described.c_str());
    return false;
  }
  if (read == FileRead::Missing) {
    // Zarr leaves out the chunks that hold nothing but the fill value.
    fill = true;
    return true;
  }
  if (!m_compressed) {
    if (voxels.size() != chunkBytes) {
      ZARR_CHUNK_LOG(2, "The Zarr chunk %s is %zu bytes, not the chunk's %zu%s\n", path.c_str(), voxels.size(),
                     chunkBytes, described.c_str());
      return false;
    }
    return true;
  }
  const BloscBuffer::Check check = BloscBuffer::Validate(file.data(), file.size(), chunkBytes);
  if (check.outcome == BloscBuffer::Outcome::NotBlosc) {
    ZARR_CHUNK_LOG(2, "The Zarr chunk %s is not a valid Blosc buffer\n", path.c_str());
    return false;
  }
  if (check.outcome == BloscBuffer::Outcome::OtherSize) {
    ZARR_CHUNK_LOG(2, "The Zarr chunk %s decompresses to %zu bytes, not the chunk's %zu%s\n", path.c_str(),
                   check.declared, chunkBytes, described.c_str());
    return false;
  }
  voxels.resize(chunkBytes);
  const BloscBuffer::Check done = BloscBuffer::Decompress(file.data(), file.size(), voxels.data(), chunkBytes);
  if (done.outcome != BloscBuffer::Outcome::Valid) {
    ZARR_CHUNK_LOG(2, "The Zarr chunk %s cannot be decompressed (Blosc error %d)\n", path.c_str(), done.error);
    return false;
  }
  return true;
}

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
  const glm::i64vec3 reach = glm::i64vec3(position) + glm::i64vec3(size);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || position.x < 0 || position.y < 0 || position.z < 0 ||
      reach.x > k_maxCoordinate || reach.y > k_maxCoordinate || reach.z > k_maxCoordinate) {
    ZARR_CHUNK_LOG(2, "The Zarr block at (%d, %d, %d) of size (%d, %d, %d) is not a box inside the image's grid\n",
                   position.x, position.y, position.z, size.x, size.y, size.z);
    return Raster();
  }
  std::vector<int> channels = m_includedChannels;
  if (channels.empty()) {
    for (int c = 0; c < m_channelCount; ++c) channels.push_back(c);
  }
  for (const int channel : channels) {
    if (channel < 0 || channel >= m_arrayChannels) {
      ZARR_CHUNK_LOG(2, "Channel %d of a Zarr store of %d channels cannot be read\n", channel, m_arrayChannels);
      return Raster();
    }
  }
  if (channels.empty()) return Raster();

  std::vector<Raster> rasters;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    rasters.push_back(Raster::ConstructEmpty(rasterType, size));
    if (!rasters.back().Valid()) return Raster();
  }
  const std::size_t bytesPerVoxel =
      Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));
  std::vector<char> voxels;
  const glm::ivec3 end = glm::min(m_size, position + size);
  const glm::ivec3 first = position / m_chunkSize;
  const glm::ivec3 last = (end + m_chunkSize - 1) / m_chunkSize - 1;
  glm::ivec3 chunk;
  for (chunk.z = first.z; chunk.z <= last.z; ++chunk.z) {
    for (chunk.y = first.y; chunk.y <= last.y; ++chunk.y) {
      for (chunk.x = first.x; chunk.x <= last.x; ++chunk.x) {
        const glm::ivec3 origin = chunk * m_chunkSize;
        const glm::ivec3 from = glm::max(position - origin, glm::ivec3(0));
        // What an edge chunk holds beyond the image is no voxel of it.
        const glm::ivec3 to = glm::min(end - origin, m_chunkSize);
        const glm::ivec3 at = glm::max(origin - position, glm::ivec3(0));
        const std::size_t rowBytes = static_cast<std::size_t>(to.x - from.x) * bytesPerVoxel;
        for (std::size_t i = 0; i < channels.size(); ++i) {
          bool fill = false;
          if (!LoadChunk(frame, channels[i], chunk, voxels, fill)) return Raster();
          // The overlap of chunk and block, row by row from the packed chunk
          // into the padded rows of the block.
          for (int z = from.z; z < to.z; ++z) {
            for (int y = from.y; y < to.y; ++y) {
              std::uint8_t* row = rasters[i].GetScanLinePtr(at.y + y - from.y, at.z + z - from.z) + at.x * bytesPerVoxel;
              if (fill) {
                if (m_fillValue == 0) continue;  // the block starts zeroed
                for (std::size_t x = 0; x < rowBytes; x += bytesPerVoxel) std::memcpy(row + x, &m_fillValue, bytesPerVoxel);
              } else {
                const std::size_t offset =
                    ((static_cast<std::size_t>(z) * m_chunkSize.y + y) * m_chunkSize.x + from.x) * bytesPerVoxel;
                std::memcpy(row, voxels.data() + offset, rowBytes);
              }
            }
          }
        }
      }
    }
  }
  return CombineChannelRasters(rasters);
}
