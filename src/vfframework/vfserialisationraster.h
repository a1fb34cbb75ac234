#pragma once
// Stream form of a raster (palettes, thumbnails and other small images in
// state buffers, packets and files): data type, size x, y, z as int32, then
// the raster's byte length of voxel bytes, raw, row padding included.
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vfserialisation.h"

namespace VFSerialisation {

template <>
struct Codec<Raster> {
  static constexpr std::size_t k_minEncodedSize = 16;
  // Returns the raster the record now stands for: `value` itself, or, when
  // the context's readBack flag is set, a raster of the written type and
  // size whose voxel bytes were read from the stream after the header
  // instead of being written.
  VOXMIRA_API static Raster Write(WriteContext& context, const Raster& value);
  // Refuses an unknown type, a negative size or more voxel bytes than the
  // stream still holds, with the IO Error of the field, before allocating.
  VOXMIRA_API static void Read(const VF::FileHandle& file, Raster& value);
};

}  // namespace VFSerialisation
