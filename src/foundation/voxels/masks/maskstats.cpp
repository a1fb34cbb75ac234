// Mask statistics: the walk over the box's image blocks with the covering
// mask blocks, the per-voxel accumulation, the marching-cubes surface and
// the CSV file.
#include "foundation/voxels/masks/maskstats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "misc/logging.h"
#include "projectfileio/maskoctreereader.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr double k_sphericityFactor = 1.4645918875615231;  // pi^(1/3)

// Cube corners (x, y, z), as the surface table numbers them.
constexpr int k_corner[8][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};

// The cast truncates toward zero, so this rounds to nearest only for values from 0 up. Calculate
// uses it on box corners, which can end in .5 when a region is taken from a volume of odd size:
// 7.5 becomes 8.
int Round(float a) { return static_cast<int>(a + 0.5f); }

// Samples stored per voxel, which is also the stride between voxels in a row. The default covers
// the RGBA types and any type not listed; Calculate turns unlisted types away in its own switch.
int ChannelsOf(Raster::DataType type) {
  switch (type) {
    case Raster::R8: case Raster::R16: case Raster::R32: case Raster::RF: case Raster::RHF: return 1;
    case Raster::RG8: case Raster::RG16: case Raster::RG32: case Raster::RGF: case Raster::RGHF: return 2;
    case Raster::RGB8: case Raster::RGB16: case Raster::RGB32: case Raster::RGBF: case Raster::RGBHF: return 3;
    default: return 4;
  }
}

void WriteChannel(std::ostringstream& out, const MaskStat& s, int k) {
  // The squared-deviation sum is left out and the variance is written as its square root, the
  // standard deviation. The sixth column is padding and is not read; k must be 0 to 3.
  const double values[4][6] = {{s.minR, s.maxR, s.sumR, s.meanR, s.varianceR, 0},
                               {s.minG, s.maxG, s.sumG, s.meanG, s.varianceG, 0},
                               {s.minB, s.maxB, s.sumB, s.meanB, s.varianceB, 0},
                               {s.minA, s.maxA, s.sumA, s.meanA, s.varianceA, 0}};
  const double* v = values[k];
  out << "," << v[0] << "," << v[1] << "," << v[2] << "," << v[3] << "," << std::sqrt(v[4]);
}

// Channel k's six fields: min, max, sum, mean, sumSqrs, variance.
double* ChannelFields(MaskStat& s, int k) {
  // Callers index up to five doubles past the returned one, so the six fields of a channel must
  // stay declared back to back and in this order in MaskStat.
  switch (k) {
    case 0: return &s.minR;
    case 1: return &s.minG;
    case 2: return &s.minB;
    default: return &s.minA;
  }
}

}  // namespace

std::array<double, 256> MaskStatsCalculator::SurfaceAreaTable(const glm::vec3& voxelSize) {
  return BuildCubeAreaTable(voxelSize);
}

MaskStatsCalculator::MaskStatsCalculator(ProjectIO::Project project) : m_project(std::move(project)) {}

// The atomics rule out a generated copy, so the members start from their defaults and the
// assignment fills them.
MaskStatsCalculator::MaskStatsCalculator(const MaskStatsCalculator& other) { *this = other; }

MaskStatsCalculator& MaskStatsCalculator::operator=(const MaskStatsCalculator& other) {
  if (this == &other) return *this;
  m_project = other.m_project;
  // The status is copied too, so a copy of a finished calculator will not calculate either. Each
  // atomic is read separately and m_stats is a plain vector, so the source must not be calculating
  // during the copy.
  m_status.store(other.m_status.load());
  m_numVoxelsProcessed.store(other.m_numVoxelsProcessed.load());
  m_totalVoxelCount.store(other.m_totalVoxelCount.load());
  m_stats = other.m_stats;
  m_surfaceAreaTable = other.m_surfaceAreaTable;
  m_cornerLabelSet = other.m_cornerLabelSet;
  std::copy(std::begin(other.m_cornerLabels), std::end(other.m_cornerLabels), std::begin(m_cornerLabels));
  m_isStereology = other.m_isStereology;
  m_frameProgress.store(other.m_frameProgress.load());
  return *this;
}

// Finds or appends the one record for a mask and timepoint, and returns its index. The hint is
// tried before the linear search; a hint of m_stats.size() means none. An append can move the
// vector's storage, so pointers into m_stats must be fetched again after a call, while indices
// stay valid.
std::size_t MaskStatsCalculator::Entry(std::int32_t maskId, std::int32_t timepoint, std::size_t hint) {
  if (hint < m_stats.size() && m_stats[hint].maskId == maskId && m_stats[hint].timepoint == timepoint) return hint;
  for (std::size_t i = 0; i < m_stats.size(); ++i) {
    if (m_stats[i].maskId == maskId && m_stats[i].timepoint == timepoint) return i;
  }
  MaskStat record;
  record.timepoint = timepoint;
  record.maskId = maskId;
  m_stats.push_back(record);
  return m_stats.size() - 1;
}

// Handles the one marching cube whose lowest corner is mask voxel v. Every label among its eight
// corners gets the table area of its own corner pattern, so two masks that touch each receive a
// surface.
void MaskStatsCalculator::AddSurfaceAreaNearVoxel(const std::uint16_t* mask, const glm::ivec3& v,
                                                  const glm::ivec3& s, int timepoint,
                                                  const std::pair<glm::bvec3, glm::bvec3>& faces) {
  // Cubes that would reach into the next block are left to nobody, unless
  // the box ends here: then its face closes the surface.
  for (int a = 0; a < 3; ++a) {
    if (v[a] + 1 == s[a] && !faces.second[a]) return;
  }
  for (int c = 0; c < 8; ++c) {
    const glm::ivec3 p = v + glm::ivec3(k_corner[c][0], k_corner[c][1], k_corner[c][2]);
    const bool beyond = glm::any(glm::greaterThanEqual(p, s));
    // After the early return above, a corner can lie past the mask block only on an axis where the
    // box ends too, so it counts as background.
    m_cornerLabels[c] = beyond ? 0
                               : mask[(static_cast<std::size_t>(p.z) * static_cast<std::size_t>(s.y) +
                                       static_cast<std::size_t>(p.y)) *
                                          static_cast<std::size_t>(s.x) +
                                      static_cast<std::size_t>(p.x)];
  }
  const auto clear = [&](std::initializer_list<int> corners) {
    for (const int c : corners) m_cornerLabels[c] = 0;
  };
  // Corners on a box face are set to background, which closes a mask that runs into the face. On a
  // high face this also drops labels the mask block holds beyond the box. If the box is one voxel
  // thick along an axis, both sides are cleared and the cube adds no area.
  if (faces.first.x) clear({0, 1, 4, 5});
  if (faces.first.y) clear({0, 3, 4, 7});
  if (faces.first.z) clear({0, 1, 2, 3});
  if (faces.second.x) clear({2, 3, 6, 7});
  if (faces.second.y) clear({1, 2, 5, 6});
  if (faces.second.z) clear({4, 5, 6, 7});
  // The set holds each label once, so a label on several corners is still added only once for the
  // cube.
  m_cornerLabelSet.clear();
  for (const std::uint16_t label : m_cornerLabels) {
    if (label != 0) m_cornerLabelSet.insert(label);
  }
  for (const std::uint16_t label : m_cornerLabelSet) {
    int k = 0;
    // Bit c is set where corner c has this label. Corner labels 5, 5, 0, 0, 7, 0, 0, 0 give
    // pattern 3 for mask 5 and pattern 16 for mask 7.
    for (int c = 0; c < 8; ++c) k |= m_cornerLabels[c] == label ? 1 << c : 0;
    // This can append a record for a neighbouring label before any of its voxels is counted. Its
    // voxelCount is then 0, which Refresh has to skip.
    m_stats[Entry(label, timepoint, m_stats.size())].area += m_surfaceAreaTable[static_cast<std::size_t>(k)];
  }
}

// Adds one cropped image block to the records, reading samples as T. The mask block may be coarser
// than the image, so every image voxel is mapped to a mask voxel through maskOrigin and maskScale.
// Returns false only when a stop was requested.
template <typename T>
bool MaskStatsCalculator::AccumulateBlock(const Raster& crop, int channels, const Raster& mask,
                                          const glm::vec3& maskOrigin, const glm::vec3& maskScale,
                                          const glm::ivec3& n, const Faces& faces, const glm::vec3& blockPosition,
                                          int t, const Box& box) {
  const bool stereologyActive = m_isStereology && glm::any(faces.low);
  // Position of the crop's first voxel within the box. A block that starts before the box is
  // cropped at the box's edge, so the negative difference becomes 0.
  const glm::dvec3 o(glm::max(glm::vec3(0.0f), blockPosition - box.position));
  // Kept apart from channels, which is 0 for half floats, because the stride must follow what the
  // raster stores.
  const int stored = ChannelsOf(crop.GetDataType());
  // Without a valid mask raster all voxels of the block are counted under mask 0 and no surface is
  // added.
  const glm::ivec3 maskSize = mask.Valid() ? mask.GetSize() : glm::ivec3(0);
  const auto* maskData = mask.Valid() ? reinterpret_cast<const std::uint16_t*>(mask.GetData()) : nullptr;
  // Mask rows are packed: R16 rows of a width divisible by 4 have no padding.
  const auto mapped = [&](int x, int y, int z) {
    // maskOrigin is in image voxels from the start of the mask block. With origin 16, scale 0.5
    // and x = 5 the mask voxel is 21 * 0.5 = 10.5, cut to 10. The clamp keeps the index inside the
    // mask.
    return glm::clamp(glm::ivec3((maskOrigin + glm::vec3(x, y, z)) * maskScale), glm::ivec3(0),
                      glm::max(maskSize - 1, glm::ivec3(0)));
  };
  std::size_t entry = m_stats.size();
  for (int z = 0; z < n.z; ++z) {
    for (int y = 0; y < n.y; ++y) {
      // Leaving here skips Refresh, so centroids, sphericity and variances stay as the last
      // completed block left them, although the running sums have moved on.
      if (m_status.load() == static_cast<std::int32_t>(MaskStatsStatus::StopRequested)) return false;
      const T* row = reinterpret_cast<const T*>(crop.GetScanLinePtr(y, z));
      const std::uint16_t* maskRow = nullptr;
      if (maskData != nullptr) {
        // y and z are fixed along the row and the axes scale independently, so only index.x has to
        // be looked up per voxel.
        const glm::ivec3 first = mapped(0, y, z);
        maskRow = maskData + (static_cast<std::size_t>(first.z) * static_cast<std::size_t>(maskSize.y) +
                              static_cast<std::size_t>(first.y)) *
                                 static_cast<std::size_t>(maskSize.x);
      }
      // No mapped index is negative, so the first voxel of each row always takes the surface step.
      glm::ivec3 previous(-1);
      for (int x = 0; x < n.x; ++x) {
        double value[4] = {0, 0, 0, 0};
        // Samples are interleaved: in an RGB raster, channel 1 of voxel 2 is at 2 * 3 + 1 = 7.
        for (int k = 0; k < channels; ++k) value[k] = static_cast<double>(row[x * stored + k]);
        glm::ivec3 index(0);
        std::int32_t maskId = 0;
        if (maskRow != nullptr) {
          index = mapped(x, y, z);
          maskId = maskRow[index.x];
        }
        entry = Entry(maskId, t, entry);
        MaskStat* e = &m_stats[entry];
        e->voxelCount += 1;
        // One voxel on a lower box face excludes the whole mask for this timepoint. Mask 0 is
        // never excluded.
        if (stereologyActive && maskId > 0 &&
            ((faces.low.x && x == 0) || (faces.low.y && y == 0) || (faces.low.z && z == 0))) {
          e->exclude = true;
        }
        e->voxelVolumes += box.voxelVolume;
        // Under a coarser mask, neighbouring voxels of the row share a mask voxel; the cube is
        // then evaluated only when the index changes.
        if (maskData != nullptr && index != previous) {
          const glm::bvec3 first(faces.low.x && x == 0, faces.low.y && y == 0, faces.low.z && z == 0);
          const glm::bvec3 last(faces.high.x && x == n.x - 1, faces.high.y && y == n.y - 1,
                                faces.high.z && z == n.z - 1);
          AddSurfaceAreaNearVoxel(maskData, index, maskSize, t, {first, last});
          e = &m_stats[entry];  // the surface step may have appended records
        }
        previous = index;
        e->voxelPositionsFromCenterSum[0] += o.x + x - box.centre.x;
        e->voxelPositionsFromCenterSum[1] += o.y + y - box.centre.y;
        e->voxelPositionsFromCenterSum[2] += o.z + z - box.centre.z;
        if (channels > 0) {
          e->numChannels = channels;
          // The first voxel seeds minimum, maximum, sum and mean, since the zeros of a new record
          // would distort the minimum and maximum. The test relies on voxelCount having been
          // raised above. All four channels are seeded, the unused ones with 0.
          if (e->voxelCount == 1) {
            for (int k = 0; k < 4; ++k) {
              double* f = ChannelFields(*e, k);
              f[0] = f[1] = f[2] = f[3] = value[k];
              f[4] = 0.0;
            }
          } else {
            const double count = static_cast<double>(e->voxelCount);
            for (int k = 0; k < channels; ++k) {
              double* f = ChannelFields(*e, k);
              const double a = value[k];
              f[0] = std::min(f[0], a);
              f[1] = std::max(f[1], a);
              f[2] += a;
              // Running mean and squared deviations, so no samples need to be kept. For 2, 4, 9
              // the mean goes 2, 3, 5 and f[4] goes 0, 1 * 2 = 2, 2 + 4 * 6 = 26. The update needs
              // both the old mean m and the new one in f[3], so the order matters.
              const double m = f[3];
              f[3] = m + (a - m) / count;
              f[4] += (a - f[3]) * (a - m);
            }
          }
        }
      }
      // Besides showing progress, this count is what Calculate compares with the box's voxel count
      // to detect blocks that were not visited.
      m_numVoxelsProcessed.fetch_add(static_cast<std::uint64_t>(n.x));
    }
  }
  Refresh();
  return true;
}

// Derives the final values of all records from their running sums. It changes no sum, so running
// it after each block gives the same end result as running it once.
void MaskStatsCalculator::Refresh() {
  for (MaskStat& s : m_stats) {
    if (s.voxelCount == 0) continue;
    const double count = static_cast<double>(s.voxelCount);
    s.centroidX = s.voxelPositionsFromCenterSum[0] / count;
    s.centroidY = s.voxelPositionsFromCenterSum[1] / count;
    s.centroidZ = s.voxelPositionsFromCenterSum[2] / count;
    // Surface of a sphere of equal volume divided by the measured surface. A volume of 1 with an
    // area of 6 gives 1.4646 * 3.3019 / 6, about 0.806. A record without area gets infinity
    // instead of a division by zero.
    s.sphericity = s.area == 0.0 ? std::numeric_limits<double>::infinity()
                                 : k_sphericityFactor * std::pow(6.0 * s.voxelVolumes, 2.0 / 3.0) / s.area;
    for (int k = 0; k < s.numChannels; ++k) {
      double* f = ChannelFields(s, k);
      // Sample variance: the squared-deviation sum 26 of three voxels gives 26 / 2 = 13. A single
      // voxel has no spread and gets 0.
      f[5] = s.voxelCount > 1 ? f[4] / (count - 1.0) : 0.0;
    }
  }
}

bool MaskStatsCalculator::Calculate(const std::string& experiment, bool wholeVolume, int roiId) {
  std::int32_t idle = static_cast<std::int32_t>(MaskStatsStatus::Idle);
  // Claims the calculator in one atomic step, so of two concurrent calls only one proceeds. No
  // path returns to Idle, and a Stop before the start also makes this fail.
  if (!m_status.compare_exchange_strong(idle, static_cast<std::int32_t>(MaskStatsStatus::Running))) return false;
  const auto finish = [this](bool result) {
    std::int32_t running = static_cast<std::int32_t>(MaskStatsStatus::Running);
    // Only Running turns into Finished, so a stop request that came in meanwhile stays visible to
    // the getters.
    m_status.compare_exchange_strong(running, static_cast<std::int32_t>(MaskStatsStatus::Finished));
    return result;
  };
  Box box;
  box.size = glm::vec3(m_project.GetProjectDimensionsInUnitVoxels());
  box.farCorner = box.size;
  if (!wholeVolume) {
    // Stored corners are in unit voxels about the volume's centre.
    const glm::vec3 half = box.size * 0.5f;
    // With a volume 100 wide, stored corners -20 and 30 become 30 and 80, a box 50 wide. The far
    // corner is therefore exclusive.
    const glm::vec3 low(glm::ivec3(m_project.GetMinROIPoint(experiment, roiId)));
    const glm::vec3 high(glm::ivec3(m_project.GetMaxROIPoint(experiment, roiId)));
    box.position = low + half;
    box.farCorner = high + half;
    box.size = glm::abs(low - high);
    if (box.size.x <= 0.0f || box.size.y <= 0.0f || box.size.z <= 0.0f) {
      Print(2, "Mask statistics of region %d of experiment \"%s\" of \"%s\" cannot be computed: the region is "
               "missing or holds no voxels",
            roiId, experiment.c_str(), m_project.GetProjectName().c_str());
      return finish(false);
    }
  }
  // Mean index of the box's voxels, not half its size: for a size of 4 it is 1.5, so voxels 0 and
  // 3 lie at -1.5 and +1.5.
  box.centre = (glm::dvec3(box.size) - 1.0) * 0.5;
  // Voxels of one frame. The factors are widened first because a box of 2048 voxels a side holds
  // 2^33, more than 32 bits can count.
  m_totalVoxelCount.store(static_cast<std::uint64_t>(box.size.x) * static_cast<std::uint64_t>(box.size.y) *
                          static_cast<std::uint64_t>(box.size.z));
  const glm::vec3 voxelSize = m_project.GetVoxelSize();
  box.voxelVolume = static_cast<double>(voxelSize.x) * voxelSize.y * voxelSize.z;
  m_surfaceAreaTable = SurfaceAreaTable(voxelSize);

  const int h = m_project.GetPyramidHeight();
  const int frames = m_project.GetFrameCount();
  // Factor for z per mask level: halved like x and y when the tree splits into eight, otherwise
  // unchanged.
  const float zFactor = m_project.GetTreeK() == 8 ? 0.5f : 1.0f;
  MaskOctreeReader reader;
  reader.Init(m_project, m_project.GetDataType(), m_project.GetChannelCount(), m_project.GetBlockSize(), frames, h);
  bool result = true;
  for (int i = 0; i < frames; ++i) {
    // Progress is set at the start of a frame: with four frames it goes 0, 0.25, 0.5, 0.75 and
    // does not reach 1.
    m_frameProgress.store(static_cast<double>(i) * (1.0 / frames));
    // A skipped frame adds no records and does not make the result false.
    if (!reader.DoesBlockExist(i, 0)) continue;
    const bool ok = ForEachBlockInBox(
        m_project, i, h, box.position, box.size, true,
        [&](const Block& block, const Raster& crop, const glm::vec3& s, const glm::vec3& e, const glm::vec3& p) {
          int level = h;
          MaskBlock maskBlock = reader.GetBlockByPoint(block.timepoint, level, p);
          // Levels between the image and the mask block found, as level is updated by the lookup.
          // Two levels give a scale of 0.25 in x and y.
          const int q = h - level;
          const glm::vec3 scale(std::pow(0.5f, static_cast<float>(q)), std::pow(0.5f, static_cast<float>(q)),
                                std::pow(zFactor, static_cast<float>(q)));
          const glm::vec3 maskOrigin = block.offset + s - maskBlock.offset;
          const glm::ivec3 n(glm::abs(s - e));
          Faces faces;
          for (int a = 0; a < 3; ++a) {
            // A face counts only where the crop really ends on the box, so block borders inside
            // the box neither close surfaces nor exclude masks.
            faces.low[a] = static_cast<int>(p[a]) == Round(box.position[a]);
            faces.high[a] = Round(box.farCorner[a]) == static_cast<int>(block.offset[a] + e[a]);
          }
          const Raster::DataType type = crop.GetDataType();
          const int channels = ChannelsOf(type);
          switch (type) {
            case Raster::R8: case Raster::RG8: case Raster::RGB8: case Raster::RGBA8:
              return AccumulateBlock<std::uint8_t>(crop, channels, maskBlock.raster, maskOrigin, scale, n, faces,
                                                   block.offset, block.timepoint, box);
            case Raster::R16: case Raster::RG16: case Raster::RGB16: case Raster::RGBA16:
              return AccumulateBlock<std::uint16_t>(crop, channels, maskBlock.raster, maskOrigin, scale, n, faces,
                                                    block.offset, block.timepoint, box);
            case Raster::R32: case Raster::RG32: case Raster::RGB32: case Raster::RGBA32:
              return AccumulateBlock<std::uint32_t>(crop, channels, maskBlock.raster, maskOrigin, scale, n, faces,
                                                    block.offset, block.timepoint, box);
            case Raster::RF: case Raster::RGF: case Raster::RGBF: case Raster::RGBAF:
              return AccumulateBlock<float>(crop, channels, maskBlock.raster, maskOrigin, scale, n, faces,
                                            block.offset, block.timepoint, box);
            case Raster::RHF: case Raster::RGHF: case Raster::RGBHF: case Raster::RGBAHF:
              // Half floats carry no intensities here.
              return AccumulateBlock<std::uint16_t>(crop, 0, maskBlock.raster, maskOrigin, scale, n, faces,
                                                    block.offset, block.timepoint, box);
            default:
              ErrorMessage("The data type of this project is not supported for statistics");
              return false;
          }
        });
    // A stop usually shows up as a shortfall too, so it is told apart here and not logged as
    // unreadable voxels.
    if (m_numVoxelsProcessed.load() != m_totalVoxelCount.load()) {
      if (GetMaskStatisticsStatus() != MaskStatsStatus::StopRequested) {
        Print(2, "Mask statistics of \"%s\" stopped at frame %d: %llu of %llu voxels could be read",
              m_project.GetProjectName().c_str(), i, static_cast<unsigned long long>(m_numVoxelsProcessed.load()),
              static_cast<unsigned long long>(m_totalVoxelCount.load()));
      }
      result = false;
      break;
    }
    // The count is per frame and must start at 0 again, or the comparison would fail in the next
    // frame.
    m_numVoxelsProcessed.store(0);
    result = result && ok;
  }
  return finish(result);
}

bool MaskStatsCalculator::ExportResultsToCSV(const std::string& path) {
  if (m_stats.empty()) return true;
  VF::FileHandle file = VF::FileSystem::OpenFile(VF::Path(path), VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (!file.Valid()) return false;
  std::string unit = m_project.GetVoxelUnit();
  if (unit.empty() || unit == "??") unit = "voxels";
  // The two-byte UTF-8 mu is replaced by the single Latin-1 byte, matching the superscripts in the
  // header row.
  if (unit == "\xCE\xBCm") unit = "\xB5m";
  const bool frames = m_project.GetFrameCount() > 1;
  std::ostringstream out;
  if (frames) out << "Timepoint, ";
  out << "Mask, Volume(" << unit << "\xB3), Surface Area(" << unit << "\xB2), sphericity, Centroid X(" << unit
      << "), Centroid Y(" << unit << "), Centroid Z(" << unit << ")";
  // The first record was created for a counted voxel, so its channel count is set, unlike that of
  // a record known only from the surface step. With 0 channels no intensity columns are written.
  const int channels = m_stats.front().numChannels;
  if (channels == 1) {
    out << ",Min Intensity,Max Intensity,Sum Intensity,Mean Intensity,Standard Deviation Intensity";
  } else if (channels > 1) {
    for (int k = 1; k <= channels; ++k) {
      out << ",Min Ch. " << k << " Intensity,Max Ch. " << k << " Intensity,Sum Ch. " << k << " Intensity,Mean Ch. "
          << k << " Intensity,Standard Deviation Ch. " << k << " Intensity";
    }
  }
  // Records stand in the order their masks were met. Sorting a copy leaves the order seen through
  // GetResults alone.
  std::vector<MaskStat> sorted = m_stats;
  std::stable_sort(sorted.begin(), sorted.end(), [](const MaskStat& a, const MaskStat& b) {
    return a.timepoint != b.timepoint ? a.timepoint < b.timepoint : a.maskId < b.maskId;
  });
  const glm::vec3 v = m_project.GetVoxelSize();
  for (const MaskStat& s : sorted) {
    // Excluded masks are missing only from the file; GetResults still returns them with the flag
    // set.
    if (s.exclude) continue;
    out << "\n";
    if (frames) out << s.timepoint << ",";
    // Centroids are kept in voxels and scaled only here: 1.5 voxels at a spacing of 0.5 is written
    // as 0.75. Volume and area are already in physical units.
    out << s.maskId << "," << s.voxelVolumes << "," << s.area << "," << s.sphericity << "," << v.x * s.centroidX << ","
        << v.y * s.centroidY << "," << v.z * s.centroidZ;
    for (int k = 0; k < s.numChannels; ++k) WriteChannel(out, s, k);
  }
  const std::string text = out.str();
  return file.Write(text.data(), text.size());
}
