// The reading side of HDF5Reader: blocks of a level, time point and channel.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <glm/common.hpp>

#include "foundation/voxels/raster/combinechannels.h"
#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\hdf5readerblocks";

#define IMS_BLOCK_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

hid_t MemoryType(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8: return H5T_NATIVE_UCHAR;
    case ProjectIO::UINT16: return H5T_NATIVE_USHORT;
    case ProjectIO::UINT32: return H5T_NATIVE_UINT32;
    case ProjectIO::FLOAT: return H5T_NATIVE_FLOAT;
    default: return H5T_NATIVE_UCHAR;
  }
}

// How a data set's chunks can be read raw through the library and decoded
// here: HDF5 runs every call under one lock of its own (or ours), so its
// filters decompress one chunk at a time however many threads read. Only
// the plain cases are taken: chunks of at most k_maxChunkBytes, samples
// stored as the memory type holds them, gzip (deflate) with or without byte
// shuffle before it.
struct ChunkPlan {
  bool usable = false;
  hsize_t chunk[3] = {0, 0, 0};  // z, y, x
  std::size_t chunkBytes = 0;
  bool shuffle = false;
  bool deflate = false;
  hsize_t fileBytes = 0;
};

constexpr std::size_t k_maxChunkBytes = std::size_t{256} << 20;

ChunkPlan PlanChunkReads(hid_t dataSet, hid_t file, hid_t memoryType, std::size_t bytesPerVoxel) {
  ChunkPlan plan;
  const hid_t create = H5Dget_create_plist(dataSet);
  const hid_t stored = H5Dget_type(dataSet);
  bool ok = create >= 0 && stored >= 0 && H5Pget_layout(create) == H5D_CHUNKED &&
            H5Tequal(stored, memoryType) > 0 && H5Tget_size(stored) == bytesPerVoxel &&
            H5Pget_chunk(create, 3, plan.chunk) == 3 && H5Fget_filesize(file, &plan.fileBytes) >= 0;
  if (ok) {
    std::uint64_t bytes = bytesPerVoxel;
    for (const hsize_t extent : plan.chunk) {
      ok = ok && extent > 0 && !__builtin_mul_overflow(bytes, static_cast<std::uint64_t>(extent), &bytes);
    }
    ok = ok && bytes <= k_maxChunkBytes;
    plan.chunkBytes = static_cast<std::size_t>(bytes);
  }
  const int filters = ok ? H5Pget_nfilters(create) : -1;
  ok = ok && filters >= 0;
  // The pipeline in the order the writer applied it: shuffle, if any,
  // before deflate, and nothing else.
  for (int f = 0; ok && f < filters; ++f) {
    unsigned flags = 0;
    std::size_t values = 0;
    unsigned config = 0;
    const H5Z_filter_t id = H5Pget_filter2(create, static_cast<unsigned>(f), &flags, &values, nullptr, 0, nullptr,
                                           &config);
    if (id == H5Z_FILTER_SHUFFLE && f == 0) {
      plan.shuffle = true;
    } else if (id == H5Z_FILTER_DEFLATE && f == filters - 1) {
      plan.deflate = true;
    } else {
      ok = false;
    }
  }
  if (stored >= 0) H5Tclose(stored);
  if (create >= 0) H5Pclose(create);
  plan.usable = ok;
  return plan;
}

// Chunk `raw` of the plan back to its samples in `samples` (chunkBytes);
// `skipped` is the chunk's filter mask (bit f: filter f was not applied).
bool DecodeChunk(const ChunkPlan& plan, std::uint32_t skipped, std::vector<std::uint8_t>& raw,
                 std::vector<std::uint8_t>& samples) {
  const bool shuffled = plan.shuffle && (skipped & 1u) == 0;
  const bool deflated = plan.deflate && (skipped & (1u << (plan.shuffle ? 1 : 0))) == 0;
  if (deflated) {
    samples.resize(plan.chunkBytes);
    uLongf produced = static_cast<uLongf>(plan.chunkBytes);
    if (uncompress(samples.data(), &produced, raw.data(), static_cast<uLong>(raw.size())) != Z_OK ||
        produced != plan.chunkBytes) {
      return false;
    }
  } else {
    if (raw.size() != plan.chunkBytes) return false;
    samples.swap(raw);
  }
  if (shuffled) {
    // Byte b of every sample was stored in the b-th run of the chunk.
    const std::size_t width = plan.chunkBytes / (plan.chunk[0] * plan.chunk[1] * plan.chunk[2]);
    if (width > 1) {
      const std::size_t count = plan.chunkBytes / width;
      raw.resize(plan.chunkBytes);
      for (std::size_t b = 0; b < width; ++b) {
        const std::uint8_t* from = samples.data() + b * count;
        for (std::size_t i = 0; i < count; ++i) raw[i * width + b] = from[i];
      }
      samples.swap(raw);
    }
  }
  return true;
}

// The box [low, high) of the data set into the raster whose corner is
// `position`, chunk by chunk: each chunk's stored bytes through the library,
// their decoding here, outside its lock, so that blocks read on several
// threads decompress at once. False at the first chunk that cannot be taken
// this way (not stored, damaged, of another size): the caller then reads the
// box through the library, which says what is wrong.
bool ReadByChunks(hid_t dataSet, const ChunkPlan& plan, std::size_t bytesPerVoxel, glm::ivec3 low, glm::ivec3 high,
                  glm::ivec3 position, Raster& raster) {
  const glm::ivec3 chunk(static_cast<int>(plan.chunk[2]), static_cast<int>(plan.chunk[1]),
                         static_cast<int>(plan.chunk[0]));
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> samples;
  const glm::ivec3 first = low / chunk;
  const glm::ivec3 last = (high - 1) / chunk;
  glm::ivec3 c;
  for (c.z = first.z; c.z <= last.z; ++c.z) {
    for (c.y = first.y; c.y <= last.y; ++c.y) {
      for (c.x = first.x; c.x <= last.x; ++c.x) {
        const glm::ivec3 origin = c * chunk;
        const hsize_t offset[3] = {static_cast<hsize_t>(origin.z), static_cast<hsize_t>(origin.y),
                                   static_cast<hsize_t>(origin.x)};
        std::uint32_t skipped = 0;
        {
          const auto lock = TCFHDF5::ReadLock();
          TCFHDF5::Quiet quiet;
          hsize_t stored = 0;
          // A size read from the file is believed only as far as the file
          // can hold it.
          if (H5Dget_chunk_storage_size(dataSet, offset, &stored) < 0 || stored == 0 || stored > plan.fileBytes) {
            return false;
          }
          raw.resize(static_cast<std::size_t>(stored));
          if (H5Dread_chunk(dataSet, H5P_DEFAULT, offset, &skipped, raw.data()) < 0) return false;
        }
        if (!DecodeChunk(plan, skipped, raw, samples)) return false;
        const glm::ivec3 from = glm::max(low, origin);
        const glm::ivec3 to = glm::min(high, origin + chunk);
        const std::size_t rowBytes = static_cast<std::size_t>(to.x - from.x) * bytesPerVoxel;
        for (int z = from.z; z < to.z; ++z) {
          for (int y = from.y; y < to.y; ++y) {
            const std::size_t at =
                ((static_cast<std::size_t>(z - origin.z) * plan.chunk[1] + static_cast<std::size_t>(y - origin.y)) *
                     plan.chunk[2] +
                 static_cast<std::size_t>(from.x - origin.x)) *
                bytesPerVoxel;
            std::memcpy(raster.GetScanLinePtr(y - position.y, z - position.z) +
                            static_cast<std::size_t>(from.x - position.x) * bytesPerVoxel,
                        samples.data() + at, rowBytes);
          }
        }
      }
    }
  }
  return true;
}

}  // namespace

std::int64_t HDF5Reader::OpenCounted(HandleKind& kind, std::int64_t parent, const std::string& name, bool dataSet) {
  if (parent < 0) return -1;
  const std::lock_guard<std::mutex> guard(kind.lock);
  TCFHDF5::Quiet quiet;
  const hid_t handle = !TCFHDF5::Exists(parent, name.c_str()) ? -1
                       : dataSet                               ? H5Dopen2(parent, name.c_str(), H5P_DEFAULT)
                                                               : H5Gopen2(parent, name.c_str(), H5P_DEFAULT);
  if (handle >= 0) ++kind.counts[handle];
  return handle;
}

void HDF5Reader::ReleaseCounted(HandleKind& kind, std::int64_t handle, bool dataSet) {
  if (handle < 0) return;
  const std::lock_guard<std::mutex> guard(kind.lock);
  const auto found = kind.counts.find(handle);
  if (found == kind.counts.end()) return;
  if (--found->second > 0) return;
  kind.counts.erase(found);
  TCFHDF5::Quiet quiet;
  if (dataSet) {
    H5Dclose(handle);
  } else {
    H5Gclose(handle);
  }
}

std::vector<int> HDF5Reader::ChannelsToRead() const {
  if (!m_includedChannels.empty()) return m_includedChannels;
  std::vector<int> channels;
  for (int c = 0; c < m_channelCount; ++c) channels.push_back(c);
  return channels;
}

Raster HDF5Reader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadBlock(position, size, frame, 0);
}

Raster HDF5Reader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame, int level) {
  VXASSERT(level >= 0 && level < m_levelCount, "Wrong resolution layer");
  if (level < 0 || level >= m_levelCount) {
    IMS_BLOCK_LOG(2, "Failed to read block from %s: level %d is none of its %d resolution levels\n", m_path.c_str(),
                  level, m_levelCount);
    return Raster();
  }
  const std::vector<int> channels = ChannelsToRead();
  if (channels.empty()) {
    IMS_BLOCK_LOG(2, "Failed to read block from %s: no channel is selected\n", m_path.c_str());
    return Raster();
  }
  std::vector<Raster> rasters;
  for (const int channel : channels) {
    rasters.push_back(ReadBlockOfChannel(position, size, frame, channel, level));
    if (!rasters.back().Valid()) return Raster();
    // A Raster holds four channels at most; the rest would be dropped.
    if (rasters.size() == 4) break;
  }
  return CombineChannelRasters(rasters);
}

Raster HDF5Reader::ReadBlockOfChannel(glm::ivec3 position, glm::ivec3 size, int frame, int channel, int level) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    IMS_BLOCK_LOG(2, "Failed to read block from %s: the size (%d, %d, %d) is empty\n", m_path.c_str(), size.x, size.y,
                  size.z);
    return Raster();
  }
  const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  if (frame >= m_frameCount) return Raster::ConstructEmpty(rasterType, size);
  if (frame < 0 || channel < 0 || level < 0) {
    IMS_BLOCK_LOG(2, "Failed to read block from %s: frame %d, channel %d, level %d do not exist\n", m_path.c_str(),
                  frame, channel, level);
    return Raster();
  }
  const std::size_t bytesPerVoxel = Raster::GetBytesPerVoxel(rasterType);
  Raster raster;

  const std::int64_t levelGroup = OpenCounted(m_levels, m_dataSetGroup, "ResolutionLevel " + std::to_string(level), false);
  const std::int64_t timeGroup = OpenCounted(m_timePoints, levelGroup, "TimePoint " + std::to_string(frame), false);
  const std::int64_t channelGroup = OpenCounted(m_channels, timeGroup, "Channel " + std::to_string(channel), false);
  const std::int64_t dataSet = OpenCounted(m_dataSets, channelGroup, "Data", true);

  std::string problem;
  glm::ivec3 extent(0);
  int depthFactor = 1;
  glm::ivec3 low(0), high(0);
  std::vector<std::uint8_t> buffer;
  bool direct = false;
  ChunkPlan plan;
  if (dataSet < 0) {
    problem = "level " + std::to_string(level) + ", time point " + std::to_string(frame) + ", channel " +
              std::to_string(channel) + " has no data set";
  } else {
    const auto lock = TCFHDF5::ReadLock();
    TCFHDF5::Quiet quiet;
    const hid_t fileSpace = H5Dget_space(dataSet);
    hsize_t dims[3] = {0, 0, 0};
    if (fileSpace < 0 || H5Sget_simple_extent_ndims(fileSpace) != 3 ||
        H5Sget_simple_extent_dims(fileSpace, dims, nullptr) != 3) {
      problem = "its data set is not three-dimensional";
    } else {
      for (int a = 0; a < 3; ++a) {
        const hsize_t d = dims[2 - a];
        extent[a] = d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(d);
        // Level 0 may be padded to its chunks beyond the image: the padding
        // is no voxel of it.
        if (level == 0) extent[a] = std::min(extent[a], m_size[a]);
      }
      // A coarse level may keep fewer slices than the block asks for; its
      // slices then stand for 2^level slices each.
      if (extent.z < size.z) depthFactor = 1 << std::min(level, 30);
      const glm::ivec3 reach(size.x, size.y, (size.z - 1) / depthFactor + 1);
      for (int a = 0; a < 3; ++a) {
        low[a] = std::max(position[a], 0);
        const long long end = std::min<long long>(static_cast<long long>(position[a]) + reach[a], extent[a]);
        high[a] = static_cast<int>(std::max<long long>(end, low[a]));
      }
      const glm::ivec3 count = high - low;
      const bool inside = count == size && depthFactor == 1;
      // A block that the data set fills, rows without padding, needs no
      // zeros first.
      raster = inside && static_cast<std::size_t>(size.x) * bytesPerVoxel % 4 == 0
                   ? Raster::ConstructForOverwrite(rasterType, size)
                   : Raster::ConstructEmpty(rasterType, size);
      if (!raster.Valid()) {
        problem = "no memory for the block";
      } else if (count.x > 0 && count.y > 0 && count.z > 0) {
        const hsize_t start[3] = {static_cast<hsize_t>(low.z), static_cast<hsize_t>(low.y), static_cast<hsize_t>(low.x)};
        const hsize_t counts[3] = {static_cast<hsize_t>(count.z), static_cast<hsize_t>(count.y),
                                   static_cast<hsize_t>(count.x)};
        // Without slices standing for several, HDF5 writes straight into the
        // raster: the memory space is the raster with its padded rows, the
        // selection the clipped box in it. Otherwise into a packed buffer
        // that the slices are copied from.
        direct = depthFactor == 1;
        hid_t memorySpace = -1;
        void* target = nullptr;
        bool selected = false;
        if (direct) {
          const hsize_t memoryExtent[3] = {static_cast<hsize_t>(size.z), static_cast<hsize_t>(size.y),
                                           static_cast<hsize_t>(raster.GetScanLineSizeAligned() / bytesPerVoxel)};
          const hsize_t offset[3] = {static_cast<hsize_t>(low.z - position.z), static_cast<hsize_t>(low.y - position.y),
                                     static_cast<hsize_t>(low.x - position.x)};
          memorySpace = H5Screate_simple(3, memoryExtent, nullptr);
          selected = memorySpace >= 0 &&
                     H5Sselect_hyperslab(memorySpace, H5S_SELECT_SET, offset, nullptr, counts, nullptr) >= 0;
          target = raster.GetData();
        } else {
          buffer.resize(static_cast<std::size_t>(count.x) * count.y * count.z * bytesPerVoxel);
          memorySpace = H5Screate_simple(3, counts, nullptr);
          selected = memorySpace >= 0;
          target = buffer.data();
        }
        // A block read straight into the raster is read chunk by chunk
        // when the chunks allow it, outside this lock.
        if (direct) plan = PlanChunkReads(dataSet, m_fileId, MemoryType(m_dataType), bytesPerVoxel);
        if (plan.usable) {
          if (memorySpace >= 0) H5Sclose(memorySpace);
          memorySpace = -1;
          selected = false;
        }
        herr_t status = -1;
        if (selected && H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, counts, nullptr) >= 0) {
          status = H5Dread(dataSet, MemoryType(m_dataType), memorySpace, fileSpace, H5P_DEFAULT, target);
        }
        if (status < 0 && !plan.usable) {
          const std::string reason = TCFHDF5::LastError();
          problem = "HDF5 cannot read it: " + (reason.empty() ? std::string("no reason given") : reason);
        }
        if (memorySpace >= 0) H5Sclose(memorySpace);
      }
    }
    if (fileSpace >= 0) H5Sclose(fileSpace);
  }
  if (plan.usable && problem.empty() && !ReadByChunks(dataSet, plan, bytesPerVoxel, low, high, position, raster)) {
    // What the chunks did not give, the library reads whole, and names the
    // fault when there is one.
    const auto lock = TCFHDF5::ReadLock();
    TCFHDF5::Quiet quiet;
    const glm::ivec3 count = high - low;
    const hsize_t start[3] = {static_cast<hsize_t>(low.z), static_cast<hsize_t>(low.y), static_cast<hsize_t>(low.x)};
    const hsize_t counts[3] = {static_cast<hsize_t>(count.z), static_cast<hsize_t>(count.y),
                               static_cast<hsize_t>(count.x)};
    const hsize_t memoryExtent[3] = {static_cast<hsize_t>(size.z), static_cast<hsize_t>(size.y),
                                     static_cast<hsize_t>(raster.GetScanLineSizeAligned() / bytesPerVoxel)};
    const hsize_t offset[3] = {static_cast<hsize_t>(low.z - position.z), static_cast<hsize_t>(low.y - position.y),
                               static_cast<hsize_t>(low.x - position.x)};
    const hid_t fileSpace = H5Dget_space(dataSet);
    const hid_t memorySpace = H5Screate_simple(3, memoryExtent, nullptr);
    herr_t status = -1;
    if (fileSpace >= 0 && memorySpace >= 0 &&
        H5Sselect_hyperslab(memorySpace, H5S_SELECT_SET, offset, nullptr, counts, nullptr) >= 0 &&
        H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, counts, nullptr) >= 0) {
      status = H5Dread(dataSet, MemoryType(m_dataType), memorySpace, fileSpace, H5P_DEFAULT, raster.GetData());
    }
    if (status < 0) {
      const std::string reason = TCFHDF5::LastError();
      problem = "HDF5 cannot read it: " + (reason.empty() ? std::string("no reason given") : reason);
    }
    if (memorySpace >= 0) H5Sclose(memorySpace);
    if (fileSpace >= 0) H5Sclose(fileSpace);
  }
  ReleaseCounted(m_dataSets, dataSet, true);
  ReleaseCounted(m_channels, channelGroup, false);
  ReleaseCounted(m_levels, levelGroup, false);
  ReleaseCounted(m_timePoints, timeGroup, false);
  if (!problem.empty()) {
    IMS_BLOCK_LOG(2, "Failed to read block (%d, %d, %d) of (%d, %d, %d) from %s: %s\n", position.x, position.y,
                  position.z, size.x, size.y, size.z, m_path.c_str(), problem.c_str());
    return Raster();
  }

  const glm::ivec3 count = high - low;
  // Wholly outside the level (zeros), or read in place.
  if (direct || count.x <= 0 || count.y <= 0 || count.z <= 0) return raster;
  const std::size_t rowBytes = static_cast<std::size_t>(count.x) * bytesPerVoxel;
  const int xOffset = low.x - position.x;
  for (int z = 0; z < size.z; ++z) {
    const long long source = static_cast<long long>(position.z) + z / depthFactor;
    if (source < low.z || source >= high.z) continue;
    for (int y = 0; y < size.y; ++y) {
      const long long row = static_cast<long long>(position.y) + y;
      if (row < low.y || row >= high.y) continue;
      const std::size_t from = ((static_cast<std::size_t>(source - low.z) * count.y) + (row - low.y)) * rowBytes;
      std::memcpy(raster.GetScanLinePtr(y, z) + static_cast<std::size_t>(xOffset) * bytesPerVoxel, buffer.data() + from,
                  rowBytes);
    }
  }
  return raster;
}
