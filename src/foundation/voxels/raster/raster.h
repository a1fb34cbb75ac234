#pragma once
// Raster: the in-memory block of voxels that readers return, the project
// store reads and writes, conversion assembles and renderers upload. A box of
// X x Y x Z voxels of one DataType in one contiguous buffer, rows padded to
// 4 bytes, with a memory reservation that charges its bytes to the engine's
// RAM budget. A value type: copies share the buffer (writing through one is
// seen by all) and the reservation. No lock: a thread that writes into a
// raster must be the only one using that buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/memorymanagement/memoryreservation.h"
#include "misc/vfexport.h"

class VOXMIRA_API Raster {
 public:
  // Stored in files and seen by hosts as Raster_R8 ... Raster_RGBAHF: never
  // renumber.
  enum DataType : std::int32_t {
    R8 = 0,
    R16 = 1,
    R32 = 2,
    RG8 = 3,
    RG16 = 4,
    RG32 = 5,
    RGB8 = 6,
    RGB16 = 7,
    RGB32 = 8,
    RGBA8 = 9,
    RGBA16 = 10,
    RGBA32 = 11,
    RF = 12,
    RGF = 13,
    RGBF = 14,
    RGBAF = 15,
    RHF = 16,
    RGHF = 17,
    RGBHF = 18,
    RGBAHF = 19,
  };

  Raster();
  Raster(const Raster&) = default;
  Raster& operator=(const Raster&) = default;
  Raster(Raster&& other) noexcept;
  Raster& operator=(Raster&& other) noexcept;
  ~Raster();

  // Zero-filled buffer of the layout length.
  static Raster ConstructEmpty(DataType type, glm::ivec3 size);
  // Same size, type, reservation and file-mapped flag; a new zeroed buffer.
  static Raster ConstructEmpty(const Raster& like);
  // A buffer of the layout length whose bytes are undefined, for callers
  // that write every byte (row padding included) before any is read.
  // Large buffers are recycled during a conversion (BufferRecycler), so the
  // bytes may be another block's.
  static Raster ConstructForOverwrite(DataType type, glm::ivec3 size);
  // Wraps the caller's bytes without copying; their size is not checked.
  static Raster ConstructFromData(DataType type, glm::ivec3 size, std::shared_ptr<std::uint8_t> bytes);
  // A writable view of the file at `path`, removed with the file when the
  // last copy goes.
  static Raster ConstructEmptyFileMapped(DataType type, glm::ivec3 size, const std::string& path);

  glm::ivec3 GetSize() const { return m_size; }
  DataType GetDataType() const { return m_dataType; }
  // Replaces the tag only.
  void SetDataType(DataType type) { m_dataType = type; }

  std::size_t GetDataSize() const { return static_cast<std::size_t>(m_byteLength); }
  // The byte length plus 16.
  std::size_t size() const { return GetDataSize() + 16; }
  std::uint8_t* GetData() { return m_data.get(); }
  const std::uint8_t* GetData() const { return m_data.get(); }
  const std::shared_ptr<std::uint8_t>& GetSharedData() const { return m_data; }

  std::size_t GetBytesPerVoxel() const { return GetBytesPerVoxel(m_dataType); }
  // 0 for a value outside the table.
  static std::size_t GetBytesPerVoxel(DataType type);
  // X x bytes per voxel, and the same rounded up to a multiple of 4.
  std::size_t GetScanLineSize() const;
  std::size_t GetScanLineSizeAligned() const;
  // Row y of slice z; `aligned` false steps X x b per row (packed buffers).
  // No bounds check.
  std::uint8_t* GetScanLinePtr(int y, int z, bool aligned = true);
  const std::uint8_t* GetScanLinePtr(int y, int z, bool aligned = true) const;

  // Calls visit(channel, sample) for every sample of the block, slice by
  // slice and row by row over the rows' own (padded) layout, `channels`
  // samples of `sampleBytes` bytes per voxel.
  template <typename Visit>
  void VisitSamples(int channels, std::size_t sampleBytes, Visit&& visit) const {
    const glm::ivec3 size = GetSize();
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        const std::uint8_t* sample = GetScanLinePtr(y, z);
        for (int x = 0; x < size.x; ++x)
          for (int c = 0; c < channels; ++c, sample += sampleBytes) visit(c, sample);
      }
  }

  // The byte length is not 0 and equals the layout length.
  bool Valid() const;

  // Offset of an octant in a 2x2x2 cell; (-1000, -1000, -1000) for others.
  static glm::ivec3 GetMask(int octant);

  bool IsFileMapped() const { return m_fileMapped; }
  const MemoryReservation& GetMemoryReservation() const { return m_reservation; }
  // Moves the raster's byte length out of `reservation` into its own.
  void AssignMemoryReservation(MemoryReservation reservation);

  // Zeroes the voxels of [pos, pos + size); out of bounds is reported and
  // changes nothing.
  void Clear(glm::ivec3 pos, glm::ivec3 size);

  // The raster export file: five int32 (type, X, Y, Z, byte length) and a
  // compressed block.
  bool Export(const std::string& path) const;
  bool Import(const std::string& path);

  // Operations that compute voxels. Each builds its result in a new buffer
  // and leaves this raster unchanged, except the Place family, which writes
  // into this raster. A failed check is reported and gives an empty raster
  // (or writes nothing); no operation reads or writes outside a buffer.

  // Sample-type conversions keeping channels and size. HALF_FLOAT sources
  // are not supported.
  Raster ConvertTo8Bit() const;
  Raster ConvertTo16Bit() const;
  Raster ConvertToFloat() const;
  // One channel as R16; 8-bit samples are scaled by 256.
  Raster ConvertToR16Bit(int channel) const;

  // All channels of two to four rasters of one sample type and size, in
  // argument order.
  static Raster Combine(const Raster& a, const Raster& b);
  static Raster Combine(const Raster& a, const Raster& b, const Raster& c);
  static Raster Combine(const Raster& a, const Raster& b, const Raster& c, const Raster& d);
  // The list's one raster unchanged, or two to four combined in list order;
  // an empty raster for no raster or more than four.
  static Raster CombineList(const std::vector<Raster>& channels);
  Raster ExtractChannel(int channel) const;

  // Integers become their complement, floats 1 - v.
  Raster Inverse() const;
  // v x factor + offset in single precision; 8 and 16-bit results clamp,
  // 32-bit ones keep the low bits.
  Raster LinearTransform(float factor, float offset) const;

  Raster Crop(glm::ivec3 pos, glm::ivec3 size) const;
  Raster MirrorY() const;

  // Writes `source` at `pos` of this raster.
  void Place(const Raster& source, glm::ivec3 pos);
  // Nearest-neighbour resampled into the box [pos, pos + size).
  void PlaceResized(const Raster& source, glm::ivec3 pos, glm::ivec3 size);
  // Each source voxel repeated `factor` times per axis, clipped at the bounds.
  void PlaceUpSampled(const Raster& source, glm::ivec3 factor, glm::ivec3 pos);

  // Nearest-neighbour at voxel centres; `aligned` false addresses the rows
  // of both rasters as packed.
  Raster Resize(const glm::ivec3& size, bool aligned = true) const;
  // Half the size by the mean (or, with `majority`, the most frequent value)
  // of each 2 x 2 x 2 cell; axes where the result coordinate is at least
  // (result size - edge) use the even source voxel only.
  Raster DownSample2X(const glm::ivec3& edge = glm::ivec3(0, 0, 0), bool majority = false) const;

 private:
  std::shared_ptr<std::uint8_t> m_data;
  std::uint64_t m_byteLength = 0;
  MemoryReservation m_reservation;
  bool m_fileMapped = false;
  glm::ivec3 m_size{0, 0, 0};
  DataType m_dataType = R8;
};
