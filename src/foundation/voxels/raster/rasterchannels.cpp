// Channel combination and extraction.
#include <cstring>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastersamples.h"
#include "vfframework/vfassert.h"

namespace {

// Interleaves the voxels of the inputs, first input first. Every check is
// made (and reported) before the first failure stops the combination.
Raster CombineAll(const std::vector<const Raster*>& inputs) {
  const Raster& a = *inputs[0];
  const RasterSamples::Format fa = RasterSamples::GetFormat(a.GetDataType());
  const ProjectIO::DataType ad = fa.sampleType;
  bool sameTypes = true;
  bool sameSizes = true;
  int channels = 0;
  std::vector<RasterSamples::Format> formats;
  for (const Raster* input : inputs) formats.push_back(RasterSamples::GetFormat(input->GetDataType()));
  if (inputs.size() > 1) {
    const ProjectIO::DataType bd = formats[1].sampleType;
    VXASSERT(ad == bd, "Different datatypes!");
    sameTypes = sameTypes && ad == bd;
  }
  if (inputs.size() > 2) {
    const ProjectIO::DataType cd = formats[2].sampleType;
    VXASSERT(ad == cd, "Different datatypes!");
    sameTypes = sameTypes && ad == cd;
  }
  if (inputs.size() > 3) {
    const ProjectIO::DataType dd = formats[3].sampleType;
    VXASSERT(ad == dd, "Different datatypes!");
    sameTypes = sameTypes && ad == dd;
  }
  if (inputs.size() > 1) {
    const Raster& b = *inputs[1];
    VXASSERT(a.GetSize() == b.GetSize(), "Different size!");
    sameSizes = sameSizes && a.GetSize() == b.GetSize();
  }
  if (inputs.size() > 2) {
    const Raster& c = *inputs[2];
    VXASSERT(a.GetSize() == c.GetSize(), "Different size!");
    sameSizes = sameSizes && a.GetSize() == c.GetSize();
  }
  if (inputs.size() > 3) {
    const Raster& d = *inputs[3];
    VXASSERT(a.GetSize() == d.GetSize(), "Different size!");
    sameSizes = sameSizes && a.GetSize() == d.GetSize();
  }
  for (const RasterSamples::Format& format : formats) channels += format.channels;
  VXASSERT(channels < 5, "Too many channels. 4 is maximum!");
  if (!sameTypes || !sameSizes || channels >= 5 || fa.sampleSize == 0) return Raster();
  for (const Raster* input : inputs) {
    if (!RasterSamples::HasLayout(*input)) return Raster();
  }

  const glm::ivec3 size = a.GetSize();
  Raster result = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(ad, static_cast<ProjectIO::Channels>(channels)), size);
  const std::size_t resultVoxel = result.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      std::uint8_t* out = result.GetScanLinePtr(y, z);
      std::size_t offset = 0;
      for (const Raster* input : inputs) {
        const std::size_t b = input->GetBytesPerVoxel();
        const std::uint8_t* in = input->GetScanLinePtr(y, z);
        for (int x = 0; x < size.x; ++x) {
          std::memcpy(out + static_cast<std::size_t>(x) * resultVoxel + offset, in + static_cast<std::size_t>(x) * b, b);
        }
        offset += b;
      }
    }
  }
  return result;
}

}  // namespace

Raster Raster::Combine(const Raster& a, const Raster& b) { return CombineAll({&a, &b}); }

Raster Raster::Combine(const Raster& a, const Raster& b, const Raster& c) { return CombineAll({&a, &b, &c}); }

Raster Raster::Combine(const Raster& a, const Raster& b, const Raster& c, const Raster& d) {
  return CombineAll({&a, &b, &c, &d});
}

Raster Raster::CombineList(const std::vector<Raster>& channels) {
  if (channels.empty() || channels.size() > 4) return Raster();
  if (channels.size() == 1) return channels[0];
  std::vector<const Raster*> inputs;
  for (const Raster& channel : channels) inputs.push_back(&channel);
  return CombineAll(inputs);
}

Raster Raster::ExtractChannel(int channel) const {
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  const int channels = format.channels;
  VXASSERT(channel < (int)channels, "Wrong channel to extract");
  if (channel < 0 || channel >= channels || !RasterSamples::HasLayout(*this)) return Raster();

  Raster result = ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(format.sampleType, ProjectIO::SingleChannel), m_size);
  const std::size_t b = GetBytesPerVoxel();
  const std::size_t s = format.sampleSize;
  for (int z = 0; z < m_size.z; ++z) {
    for (int y = 0; y < m_size.y; ++y) {
      const std::uint8_t* in = GetScanLinePtr(y, z) + s * static_cast<std::size_t>(channel);
      std::uint8_t* out = result.GetScanLinePtr(y, z);
      for (int x = 0; x < m_size.x; ++x) std::memcpy(out + static_cast<std::size_t>(x) * s, in + static_cast<std::size_t>(x) * b, s);
    }
  }
  return result;
}
