// Halving a raster by the mean or the majority of each 2 x 2 x 2 cell, the
// step that builds every coarser level of a project's octree.
#include <cstring>

#include "foundation/voxels/raster/halffloat.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastersamples.h"
#include "vfframework/vfassert.h"

namespace {

// Integer means round half away from zero (all sums are non-negative).
template <typename T, typename Sum>
struct IntegerSample {
  using Accumulator = Sum;
  static Sum Load(const std::uint8_t* p) { return RasterSamples::Load<T>(p); }
  static void Store(std::uint8_t* p, Sum sum) { RasterSamples::Store<T>(p, static_cast<T>((sum + 4) >> 3)); }
};

// Float means are kept as they are: rounding them to whole numbers would
// turn data in [0, 1] into zeros and ones at every coarser level.
struct FloatSample {
  using Accumulator = float;
  static float Load(const std::uint8_t* p) { return RasterSamples::Load<float>(p); }
  static void Store(std::uint8_t* p, float sum) { RasterSamples::Store<float>(p, sum * 0.125f); }
};

// Half floats are averaged in single precision and rounded back to the
// nearest half.
struct HalfSample {
  using Accumulator = float;
  static float Load(const std::uint8_t* p) { return HalfFloat::ToFloat(RasterSamples::Load<std::uint16_t>(p)); }
  static void Store(std::uint8_t* p, float sum) {
    RasterSamples::Store<std::uint16_t>(p, HalfFloat::FromFloat(sum * 0.125f));
  }
};

// The four source rows of one result row, in octant order: (y0, z0),
// (y1, z0), (y0, z1), (y1, z1).
struct SourceRows {
  const std::uint8_t* row[4];
};

// One result row. The eight samples are summed in octant order (x before y
// before z), which fixes the float result. Voxels at x < oddLimit use the
// odd neighbour; the others take the even column twice.
template <typename Sample, int C, std::size_t SampleSize>
void MeanRow(const SourceRows& rows, std::uint8_t* out, int width, int oddLimit) {
  constexpr std::size_t b = SampleSize * C;
  const auto cell = [&](int x, std::size_t x0, std::size_t x1) {
    for (int c = 0; c < C; ++c) {
      const std::size_t o0 = x0 * b + static_cast<std::size_t>(c) * SampleSize;
      const std::size_t o1 = x1 * b + static_cast<std::size_t>(c) * SampleSize;
      typename Sample::Accumulator sum = Sample::Load(rows.row[0] + o0);
      sum += Sample::Load(rows.row[0] + o1);
      sum += Sample::Load(rows.row[1] + o0);
      sum += Sample::Load(rows.row[1] + o1);
      sum += Sample::Load(rows.row[2] + o0);
      sum += Sample::Load(rows.row[2] + o1);
      sum += Sample::Load(rows.row[3] + o0);
      sum += Sample::Load(rows.row[3] + o1);
      Sample::Store(out + static_cast<std::size_t>(x) * b + static_cast<std::size_t>(c) * SampleSize, sum);
    }
  };
  const int split = oddLimit < 0 ? 0 : (oddLimit < width ? oddLimit : width);
  for (int x = 0; x < split; ++x) cell(x, 2 * static_cast<std::size_t>(x), 2 * static_cast<std::size_t>(x) + 1);
  for (int x = split; x < width; ++x) cell(x, 2 * static_cast<std::size_t>(x), 2 * static_cast<std::size_t>(x));
}

using RowFunction = void (*)(const SourceRows&, std::uint8_t*, int, int);

template <typename Sample, std::size_t SampleSize>
RowFunction PickChannels(int channels) {
  switch (channels) {
    case 1:
      return &MeanRow<Sample, 1, SampleSize>;
    case 2:
      return &MeanRow<Sample, 2, SampleSize>;
    case 3:
      return &MeanRow<Sample, 3, SampleSize>;
    case 4:
      return &MeanRow<Sample, 4, SampleSize>;
    default:
      return nullptr;
  }
}

RowFunction PickMeanRow(const RasterSamples::Format& format) {
  switch (format.sampleType) {
    case ProjectIO::UINT8:
      return PickChannels<IntegerSample<std::uint8_t, std::uint32_t>, 1>(format.channels);
    case ProjectIO::UINT16:
      return PickChannels<IntegerSample<std::uint16_t, std::uint32_t>, 2>(format.channels);
    case ProjectIO::UINT32:
      return PickChannels<IntegerSample<std::uint32_t, std::uint64_t>, 4>(format.channels);
    case ProjectIO::FLOAT:
      return PickChannels<FloatSample, 4>(format.channels);
    case ProjectIO::HALF_FLOAT:
      return PickChannels<HalfSample, 2>(format.channels);
  }
  return nullptr;
}

// The most frequent of the eight voxels, compared whole. Counting runs in
// octant order and the choice moves only when a value's count becomes
// strictly greater than the best so far, so among equal final counts the
// value that reached that count first wins.
template <typename Key, typename LoadKey>
int MajorityOctant(const std::uint8_t* const (&voxels)[8], LoadKey load) {
  Key keys[8];
  for (int o = 0; o < 8; ++o) keys[o] = load(voxels[o]);
  int best = 0;
  int bestCount = 0;
  for (int o = 0; o < 8; ++o) {
    int count = 0;
    for (int p = 0; p <= o; ++p) count += keys[p] == keys[o] ? 1 : 0;
    if (count > bestCount) {
      bestCount = count;
      best = o;
    }
  }
  return best;
}

// Voxels of up to 8 bytes compare as one integer each; wider ones byte-wise.
template <std::size_t B>
void MajorityRow(const SourceRows& rows, std::uint8_t* out, int width, int oddLimit) {
  for (int x = 0; x < width; ++x) {
    const std::size_t x0 = 2 * static_cast<std::size_t>(x);
    const std::size_t x1 = x < oddLimit ? x0 + 1 : x0;
    const std::uint8_t* const voxels[8] = {rows.row[0] + x0 * B, rows.row[0] + x1 * B, rows.row[1] + x0 * B,
                                           rows.row[1] + x1 * B, rows.row[2] + x0 * B, rows.row[2] + x1 * B,
                                           rows.row[3] + x0 * B, rows.row[3] + x1 * B};
    int best = 0;
    if constexpr (B <= 8) {
      best = MajorityOctant<std::uint64_t>(voxels, [](const std::uint8_t* p) {
        std::uint64_t key = 0;
        std::memcpy(&key, p, B);
        return key;
      });
    } else {
      struct Wide {
        const std::uint8_t* p;
        bool operator==(const Wide& other) const { return std::memcmp(p, other.p, B) == 0; }
      };
      best = MajorityOctant<Wide>(voxels, [](const std::uint8_t* p) { return Wide{p}; });
    }
    std::memcpy(out + static_cast<std::size_t>(x) * B, voxels[best], B);
  }
}

RowFunction PickMajorityRow(std::size_t bytesPerVoxel) {
  switch (bytesPerVoxel) {
    case 1:
      return &MajorityRow<1>;
    case 2:
      return &MajorityRow<2>;
    case 3:
      return &MajorityRow<3>;
    case 4:
      return &MajorityRow<4>;
    case 6:
      return &MajorityRow<6>;
    case 8:
      return &MajorityRow<8>;
    case 12:
      return &MajorityRow<12>;
    case 16:
      return &MajorityRow<16>;
    default:
      return nullptr;
  }
}

}  // namespace

Raster Raster::DownSample2X(const glm::ivec3& edge, bool majority) const {
  const glm::ivec3 half(m_size.x / 2, m_size.y / 2, m_size.z / 2);
  if (!RasterSamples::HasLayout(*this)) return Raster();
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  const RowFunction rowFunction = majority ? PickMajorityRow(GetBytesPerVoxel()) : PickMeanRow(format);
  if (rowFunction == nullptr) {
    VXASSERT(false, "Data type not supported");
    return ConstructEmpty(m_dataType, half);
  }
  // Every row is written below, and the padding after it cleared.
  Raster result = ConstructForOverwrite(m_dataType, half);
  if (result.GetDataSize() == 0) return result;
  const std::size_t rowBytes = static_cast<std::size_t>(half.x) * GetBytesPerVoxel();
  const std::size_t padding = result.GetScanLineSizeAligned() - rowBytes;
  // Compared as 64-bit so that an extreme edge cannot overflow.
  const auto odd = [&](int axis, int coordinate) {
    return static_cast<std::int64_t>(coordinate) < static_cast<std::int64_t>(half[axis]) - edge[axis];
  };
  const std::int64_t limitX = static_cast<std::int64_t>(half.x) - edge.x;
  const int oddLimit = limitX < 0 ? 0 : (limitX > half.x ? half.x : static_cast<int>(limitX));

  for (int z = 0; z < half.z; ++z) {
    const int z0 = 2 * z;
    const int z1 = odd(2, z) ? z0 + 1 : z0;
    for (int y = 0; y < half.y; ++y) {
      const int y0 = 2 * y;
      const int y1 = odd(1, y) ? y0 + 1 : y0;
      const SourceRows rows{{GetScanLinePtr(y0, z0), GetScanLinePtr(y1, z0), GetScanLinePtr(y0, z1), GetScanLinePtr(y1, z1)}};
      std::uint8_t* out = result.GetScanLinePtr(y, z);
      rowFunction(rows, out, half.x, oddLimit);
      if (padding > 0) std::memset(out + rowBytes, 0, padding);
    }
  }
  return result;
}
