#pragma once
// An in-memory reader for adapter tests: every sample is a fixed function of
// (seed, frame, x, y, z, channel), so any box can be read and written out
// for an independent check. It records every request it serves, into a log
// it may share with other readers to show the order of reads.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/ireader.h"

namespace VoxelTests {

struct ReadRequest {
  std::string reader;
  glm::ivec3 position;
  glm::ivec3 size;
  int frame;
};

class PatternReader : public IReader {
 public:
  PatternReader(std::string name, ProjectIO::DataType dataType, ProjectIO::Channels channels, glm::ivec3 size,
                int frames, std::uint64_t seed, std::shared_ptr<std::vector<ReadRequest>> log = nullptr)
      : m_name(std::move(name)),
        m_dataType(dataType),
        m_channels(channels),
        m_size(size),
        m_frames(frames),
        m_seed(seed),
        m_log(log ? std::move(log) : std::make_shared<std::vector<ReadRequest>>()) {}

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override {
    m_log->push_back({m_name, position, size, frame});
    const auto type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, m_channels);
    Raster raster = Raster::ConstructEmpty(type, size);
    const int channels = static_cast<int>(m_channels);
    for (int z = 0; z < size.z; ++z) {
      for (int y = 0; y < size.y; ++y) {
        std::uint8_t* row = raster.GetScanLinePtr(y, z);
        for (int x = 0; x < size.x; ++x) {
          for (int c = 0; c < channels; ++c) {
            const glm::ivec3 at = position + glm::ivec3(x, y, z);
            WriteSample(row + (x * channels + c) * SampleBytes(), Hash(frame, at, c));
          }
        }
      }
    }
    return raster;
  }
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return m_frames; }
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return true; }

  const std::vector<ReadRequest>& Log() const { return *m_log; }

 private:
  std::size_t SampleBytes() const {
    switch (m_dataType) {
      case ProjectIO::UINT8: return 1;
      case ProjectIO::UINT16:
      case ProjectIO::HALF_FLOAT: return 2;
      default: return 4;
    }
  }

  std::uint64_t Hash(int frame, glm::ivec3 at, int channel) const {
    std::uint64_t h = m_seed * 0x9E3779B97F4A7C15ull;
    for (const std::int64_t v : {std::int64_t{frame}, std::int64_t{at.x}, std::int64_t{at.y}, std::int64_t{at.z},
                                 std::int64_t{channel}}) {
      h ^= static_cast<std::uint64_t>(v) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
      h *= 0xFF51AFD7ED558CCDull;
      h ^= h >> 33;
    }
    return h;
  }

  void WriteSample(std::uint8_t* at, std::uint64_t h) const {
    switch (m_dataType) {
      case ProjectIO::UINT8: *at = static_cast<std::uint8_t>(h); break;
      case ProjectIO::UINT16:
      case ProjectIO::HALF_FLOAT: {
        const auto v = static_cast<std::uint16_t>(h);
        std::memcpy(at, &v, 2);
        break;
      }
      case ProjectIO::UINT32: {
        const auto v = static_cast<std::uint32_t>(h);
        std::memcpy(at, &v, 4);
        break;
      }
      case ProjectIO::FLOAT: {
        // Mostly [0, 1], with some samples outside it.
        const float v = static_cast<float>(static_cast<double>(h >> 40) / double(1 << 24) * 2.0 - 0.5);
        std::memcpy(at, &v, 4);
        break;
      }
    }
  }

  std::string m_name;
  ProjectIO::DataType m_dataType;
  ProjectIO::Channels m_channels;
  glm::ivec3 m_size;
  int m_frames;
  std::uint64_t m_seed;
  std::shared_ptr<std::vector<ReadRequest>> m_log;
};

// The voxels of a raster as packed rows (padding dropped).
inline std::string PackedBytes(const Raster& raster) {
  std::string bytes;
  const glm::ivec3 size = raster.GetSize();
  const std::size_t row = raster.GetScanLineSize();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      bytes.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), row);
    }
  }
  return bytes;
}

}  // namespace VoxelTests
