// The reading side of TCFReader: a block of one time point from the data
// sets of the chosen kind.
#include <algorithm>
#include <vector>

#include <glm/common.hpp>

#include "foundation/voxels/raster/combinechannels.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/tcf/tcfhdf5.h"
#include "foundation/voxels/readers/tcf/tcfreader.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\tcfreaderblocks";

#define TCF_BLOCK_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// The type the voxels have in memory; HDF5 converts from the stored type while reading. It has to
// agree with the raster type that ReadBlockSingleChannel derives from the same m_dataType, or the
// rows would not fit.
hid_t MemoryType(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8: return H5T_NATIVE_UCHAR;
    case ProjectIO::UINT16: return H5T_NATIVE_USHORT;
    default: return H5T_NATIVE_FLOAT;
  }
}

}  // namespace

// Uses find rather than indexing, so asking for a missing time point adds no empty slot. The
// pointer refers into the maps and stays good while opening does not change them.
const TCFReader::DataSet* TCFReader::Slot(int channel, int frame) const {
  const TimePoints* points = &m_riDataSets;
  if (m_kind == 0) {
    const auto found = m_flDataSets.find(channel);
    if (found == m_flDataSets.end()) return nullptr;
    points = &found->second;
  }
  const auto found = points->find(frame);
  return found == points->end() ? nullptr : &found->second;
}

// Reads one raster per wanted channel, in list order, and combines them. A single missing or
// failed channel gives up the whole block, so no partly filled image is returned.
Raster TCFReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::vector<int> channels;
  if (m_kind == 1) {
    channels.push_back(0);
  } else if (m_includedChannels.empty()) {
    for (int c = 0; c < m_channelCount; ++c) channels.push_back(c);
  } else {
    channels = m_includedChannels;
  }
  // Reached for "FL" when an empty list was set, which makes the channel count 0.
  if (channels.empty()) return Raster();
  std::vector<Raster> rasters;
  for (const int channel : channels) {
    // Checked against the file's own count, not m_channelCount. With four channels in the file and
    // the list {3}, m_channelCount is 1, yet channel 3 is valid.
    const DataSet* dataSet = frame >= 0 && frame < m_frameCount && (m_kind == 1 || (channel >= 0 && channel < m_fileChannels))
                                 ? Slot(channel, frame)
                                 : nullptr;
    if (dataSet == nullptr) {
      TCF_BLOCK_LOG(2, "Failed to read block from tcf file %s: frame %d of channel %d has no data set\n", m_path.c_str(),
                    frame, channel);
      return Raster();
    }
    rasters.push_back(ReadBlockSingleChannel(position, size, *dataSet));
    if (!rasters.back().Valid()) return Raster();
  }
  return CombineChannelRasters(rasters);
}

// The position must lie inside the image, but the size may reach past its far edges; the voxels
// beyond them stay zero.
Raster TCFReader::ReadBlockSingleChannel(glm::ivec3 position, glm::ivec3 size, const DataSet& dataSet) const {
  const Raster::DataType rasterType = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) {
    TCF_BLOCK_LOG(2, "Failed to read block from tcf file %s: the size (%d, %d, %d) is empty\n", m_path.c_str(), size.x,
                  size.y, size.z);
    return Raster();
  }
  if (position.x < 0 || position.y < 0 || position.z < 0 || position.x >= m_size.x || position.y >= m_size.y ||
      position.z >= m_size.z) {
    TCF_BLOCK_LOG(2,
                  "Failed to read block from tcf file %s: the position (%d, %d, %d) is outside the image of (%d, %d, %d)\n",
                  m_path.c_str(), position.x, position.y, position.z, m_size.x, m_size.y, m_size.z);
    return Raster();
  }
  Raster raster = Raster::ConstructEmpty(rasterType, size);
  if (!raster.Valid()) return Raster();
  // The counts reach no further than the image nor the data set itself
  // (opening refuses a data set smaller than the image).
  const glm::ivec3 limit = glm::min(m_size, dataSet.extent);
  glm::ivec3 count;
  for (int a = 0; a < 3; ++a) {
    // For an image 100 voxels wide, position 90 and size 20 leave room for 10, so 10 columns are
    // read and the other 10 keep their zeros.
    const long long room = static_cast<long long>(limit[a]) - position[a];
    count[a] = position[a] < 0 ? 0 : static_cast<int>(std::max(0LL, std::min<long long>(size[a], room)));
  }
  if (count.x == 0 || count.y == 0 || count.z == 0) return raster;  // beyond a short data set: zeros

  // HDF5 writes the hyperslab straight into the raster: the memory space is
  // the raster with its padded rows, the selection the clamped box in it.
  const std::size_t bytesPerVoxel = raster.GetBytesPerVoxel();
  // Slowest axis first, with the row length in voxels including padding. If a row of 5 two-byte
  // voxels were padded to 16 bytes, the last extent would be 8, and HDF5 would step over the 3
  // spare ones.
  const hsize_t memoryExtent[3] = {static_cast<hsize_t>(size.z), static_cast<hsize_t>(size.y),
                                   static_cast<hsize_t>(raster.GetScanLineSizeAligned() / bytesPerVoxel)};
  // Starts as a failure, so a space or selection that cannot be made ends in the same error path
  // as a failed read.
  herr_t status = -1;
  std::string reason;
  {
    // Taken before Quiet and therefore released after it: the error handler is put back while the
    // lock is still held.
    const auto lock = TCFHDF5::ReadLock();
    TCFHDF5::Quiet quiet;
    const hsize_t start[3] = {static_cast<hsize_t>(position.z), static_cast<hsize_t>(position.y),
                              static_cast<hsize_t>(position.x)};
    const hsize_t extent[3] = {static_cast<hsize_t>(count.z), static_cast<hsize_t>(count.y),
                               static_cast<hsize_t>(count.x)};
    const hsize_t origin[3] = {0, 0, 0};
    const hid_t fileSpace = H5Dget_space(dataSet.handle);
    const hid_t memorySpace = H5Screate_simple(3, memoryExtent, nullptr);
    // Both selections use the same extent, since HDF5 needs equal numbers of voxels on the two
    // sides. They differ in their start: the block's position in the file, the origin in the
    // raster.
    if (fileSpace >= 0 && memorySpace >= 0 &&
        H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, start, nullptr, extent, nullptr) >= 0 &&
        H5Sselect_hyperslab(memorySpace, H5S_SELECT_SET, origin, nullptr, extent, nullptr) >= 0) {
      status = H5Dread(dataSet.handle, MemoryType(m_dataType), memorySpace, fileSpace, H5P_DEFAULT, raster.GetData());
    }
    // Fetched before the spaces are closed, because those calls clear the error stack.
    if (status < 0) reason = TCFHDF5::LastError();
    if (memorySpace >= 0) H5Sclose(memorySpace);
    if (fileSpace >= 0) H5Sclose(fileSpace);
  }
  // Logged after the lock is released. The raster may be partly written by now, so an empty one is
  // returned in its place.
  if (status < 0) {
    TCF_BLOCK_LOG(2, "Failed to read block from tcf file %s: %s\n", m_path.c_str(),
                  reason.empty() ? "HDF5 gives no reason" : reason.c_str());
    return Raster();
  }
  return raster;
}
