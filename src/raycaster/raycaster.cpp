/*
 * Turns the intensity profiles of a square grid of parallel rays into a thickness, a porosity and
 * gray-level sums for one site, and those into weights and densities. IngestRayResults normalises
 * the raw sums and marks the results ready; DetectSurfaces then finds an entry and an exit depth
 * per ray and hands them to Measure, which builds meshes from them and sorts the voxels of a
 * block. The steps share the member lists of profiles, positions and depths, indexed alike by ray,
 * so they have to run in that order. SaveSite copies the figures before Reset clears the box, and
 * Derive later combines such a record with the project's calibration.
 */
#include "raycaster/raycaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/gtc/packing.hpp>

#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/project.h"
#include "projectfileio/projectiotypes.h"
#include "vfframework/vfmeshcollider.h"
#include "vfframework/vfopengl.h"

namespace {

// IngestRayResults caps its entry index at 255, so this size must stay above that.
constexpr std::size_t k_histogramEntries = 256;
// The largest block a measurement reads; coarser levels are read until
// the box fits.
constexpr double k_blockBudgetBytes = 1000000.0;

bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// Rounds halves away from zero, as std::round does, into an int.
int RoundToInt(double value) { return static_cast<int>(std::round(value)); }

// The mesh collider is fed plain floats, three per vertex, in vertex order, so triangle indices
// stay valid for the flat list.
std::vector<float> Flatten(const std::vector<glm::vec3>& points) {
  std::vector<float> flat;
  flat.reserve(points.size() * 3);
  for (const glm::vec3& p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
  return flat;
}

// The triangles over an n x n grid of vertices, two per cell.
std::vector<std::uint32_t> GridTriangles(int n) {
  std::vector<std::uint32_t> indices;
  for (int r = 0; r + 1 < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Vertices are numbered row by row. For n = 3, vertex 1 gives {1, 2, 4} and {1, 4, 3}: one
      // triangle towards the next column and one back towards the previous. The last column skips
      // the first kind, column 0 the second.
      const std::uint32_t a = static_cast<std::uint32_t>(c + n * r);
      const std::uint32_t un = static_cast<std::uint32_t>(n);
      // Both kinds are wound the same way, as column direction cross row direction. With columns
      // along x and rows along z that is -y, the way the rays run, so Measure's summed normal
      // points from the top surface towards the bottom unless the transform mirrors.
      if (c < n - 1) indices.insert(indices.end(), {a, a + 1, a + un});
      if (c > 0) indices.insert(indices.end(), {a, a + un, a + un - 1});
    }
  return indices;
}

// The gray level of voxel (x, y, z): 8-bit data as it is; wider samples
// by channel 0's value (16- and 32-bit integers raw, floats truncated
// toward zero, negative ones as 0).
double GrayLevel(const Raster& raster, int x, int y, int z) {
  const std::uint8_t* row = raster.GetScanLinePtr(y, z);
  const std::size_t bytes = raster.GetBytesPerVoxel();
  const std::uint8_t* voxel = row + static_cast<std::size_t>(x) * bytes;
  switch (raster.GetDataType()) {
    case Raster::R8:
    case Raster::RG8:
    case Raster::RGB8:
    case Raster::RGBA8:
      return voxel[0];
    case Raster::R16:
    case Raster::RG16:
    case Raster::RGB16:
    case Raster::RGBA16: {
      std::uint16_t v;
      // Copied bytewise because the voxel pointer carries no promise of alignment for a wider
      // type.
      std::memcpy(&v, voxel, sizeof(v));
      return v;
    }
    case Raster::R32:
    case Raster::RG32:
    case Raster::RGB32:
    case Raster::RGBA32: {
      std::uint32_t v;
      std::memcpy(&v, voxel, sizeof(v));
      return v;
    }
    case Raster::RF:
    case Raster::RGF:
    case Raster::RGBF:
    case Raster::RGBAF: {
      float v;
      std::memcpy(&v, voxel, sizeof(v));
      // NaN and infinity become 0 as well. Truncation matters to Measure, which takes a level of
      // exactly 0 as a pore: 0.4 gives 0 and counts as pore, 3.7 gives 3 and counts as solid.
      return std::isfinite(v) && v > 0.0f ? std::trunc(static_cast<double>(v)) : 0.0;
    }
    case Raster::RHF:
    case Raster::RGHF:
    case Raster::RGBHF:
    case Raster::RGBAHF: {
      std::uint16_t h;
      std::memcpy(&h, voxel, sizeof(h));
      // Half floats are widened first, then follow the same rule as full floats.
      const float v = glm::unpackHalf1x16(h);
      return std::isfinite(v) && v > 0.0f ? std::trunc(static_cast<double>(v)) : 0.0;
    }
  }
  return 0.0;
}

}  // namespace

// Starts with one all-zero ray profile but no ray position. DetectSurfaces compares the two
// counts, so calling it before any results were ingested ends early instead of measuring the
// placeholder.
RayCaster::RayCaster(Core* core)
    : m_core(core),
      m_histogram(k_histogramEntries, glm::vec4(0.0f)),
      m_meanProfile(256, 0.0f),
      m_rayProfiles(1, std::vector<float>(256, 0.0f)) {
  // The colour map's texture is made at its first upload, on the frame
  // thread: a caster may be made where no context is current.
}

RayCaster::~RayCaster() {
  // The identity replaces whatever transform this caster last shared through the host, so none of
  // its boxes outlives it there.
  PublishTransform(glm::mat4(1.0f));
  m_savedSites.clear();
  m_nextSiteId = 0;
  ClearLabels();
  // A zero name means no upload ever happened, so a caster that never had a context makes no GL
  // call here.
  if (m_rayColorMapTexture != 0) glDeleteTextures(1, &m_rayColorMapTexture);
}

void RayCaster::ClearLabels() {
  // The objects were put into the scene by the room's side of the caster,
  // which left the way to take them out again.
  for (const SiteLabel& label : m_labels)
    if (label.labelObject != nullptr && m_removeLabelObject) m_removeLabelObject(label.labelObject);
  m_labels.clear();
}

void RayCaster::PublishTransform(const glm::mat4& transform) {
  if (VoxelHost* host = VoxelHost::Of(m_core)) host->ShareRayCasterTransform(transform);
}

ProjectIO::Project RayCaster::CurrentProjectFile() const {
  VoxelHost* host = VoxelHost::Of(m_core);
  if (host == nullptr) return ProjectIO::Project();
  return host->ProjectFileOf(host->CurrentProject());
}

void RayCaster::SetTransform(const glm::mat4& transform) {
  // A single NaN or infinity would spread into the box corners, the ray positions and the voxel
  // range computed from this matrix.
  if (!IsFinite(transform)) {
    Print(1, "Ray caster transform with a non-finite element refused; the previous one stays\nFile:%s\nline:%d\n",
          __FILE__, __LINE__);
    return;
  }
  m_transform = transform;
}

void RayCaster::SetGridSize(const glm::vec2& size) {
  // The volume pass may enlarge a grid of the largest side it widens by 24
  // rays; nothing larger is ever cast.
  const float largest = GetMaxGridSize() + 24.0f;
  // With the largest side at 256 + 24 = 280, a request of 300 gives 280, 0 gives 1 and 12.6 gives
  // 13. Non-finite sides are caught first because clamp would pass a NaN through.
  const auto side = [largest](float v) { return std::isfinite(v) ? std::clamp(std::round(v), 1.0f, largest) : 1.0f; };
  m_gridSize = glm::vec2(side(size.x), side(size.y));
}

// The pair is used up by the next Measure that gets as far as its crop step: it drops the margin
// rays, makes `uncropped` the transform again and clears the flag.
void RayCaster::SetCropPending(bool pending, const glm::mat4& uncropped) {
  m_cropPending = pending;
  m_uncroppedTransform = uncropped;
}

void RayCaster::SetDistanceThresholds(float start, float end) {
  // Non-finite values fall back to the full ray, 0 for the start and 1 for the end. Both are
  // fractions of the ray's length, counted from its entry side.
  m_thresholdStart = std::isfinite(start) ? std::clamp(start, 0.0f, 1.0f) : 0.0f;
  m_thresholdEnd = std::isfinite(end) ? std::clamp(end, 0.0f, 1.0f) : 1.0f;
  m_thresholdsChanged = true;
}

glm::vec3 RayCaster::GetBoxExtents() const {
  // The cube spans -1 to 1, so each matrix column is the image of half an edge; a column of length
  // 3 means a side of 6.
  return glm::vec3(glm::length(glm::vec3(m_transform[0])), glm::length(glm::vec3(m_transform[1])),
                   glm::length(glm::vec3(m_transform[2]))) *
         2.0f;
}

bool RayCaster::IsRayColorMapActive() const {
  // Mode 3 reports the map as inactive even while one is attached; other modes name the slice to
  // show.
  return m_resultsReady && m_rayColorMap != nullptr && m_rayColorMapMode != 3;
}

void RayCaster::UploadRayColorMap() {
  if (m_rayColorMap == nullptr) return;
  const glm::ivec3 size = m_rayColorMap->GetSize();
  // The mode is used as the z index of the slice, so it must lie in [0, size.z) before a scan line
  // pointer is taken from it.
  if (m_rayColorMap->GetDataType() != Raster::RGBA8 || m_rayColorMapMode < 0 || m_rayColorMapMode >= size.z) {
    Print(1, "Ray colour map slice %d of a %d x %d x %d raster of type %d cannot be shown\nFile:%s\nline:%d\n",
          m_rayColorMapMode, size.x, size.y, size.z, static_cast<int>(m_rayColorMap->GetDataType()), __FILE__,
          __LINE__);
    return;
  }
  if (m_rayColorMapTexture == 0) glGenTextures(1, &m_rayColorMapTexture);
  // The map lives on texture unit 5. Unit 0 is made active again at the end, so that later binds
  // elsewhere do not replace this texture by accident.
  glActiveTexture(GL_TEXTURE5);
  glBindTexture(GL_TEXTURE_2D, m_rayColorMapTexture);
  // RGBA8 rows are whole 4-byte words: the slice is tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               m_rayColorMap->GetScanLinePtr(0, m_rayColorMapMode));
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without this
  // setting the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}

void RayCaster::SetGridFromVoxelSize(const glm::vec3& voxelSize) {
  // Column 0 is half the box's x edge, hence the factor 2 below. Each component is divided by the
  // voxel size on its own axis, which gives the edge length in voxels even for a tilted box. A
  // half edge of (50, 0, 0) with voxels of 0.5 is 200 voxels long and gets 160 rays.
  const glm::vec3 c0(m_transform[0]);
  // A zero or non-finite voxel size gives a non-finite side: the grid then
  // takes its largest side rather than a division's result.
  const double a = 2.0 * c0.y / voxelSize.y;
  const double b = 2.0 * c0.x / voxelSize.x;
  const double c = 2.0 * c0.z / voxelSize.z;
  const double length = std::sqrt(a * a + b * b + c * c);
  double side = 0.8 * length;
  // An infinite side is brought down by the clamp below, but a NaN, as from 0 / 0, would slip
  // through it.
  if (std::isnan(side)) side = GetMaxGridSize();
  side = std::clamp(std::round(side), 1.0, static_cast<double>(GetMaxGridSize()));
  m_gridSize = glm::vec2(static_cast<float>(side));
}

void RayCaster::IngestRayResults(const std::vector<std::vector<float>>& sums,
                                 const std::vector<std::vector<float>>& second,
                                 const std::vector<std::vector<float>>& counts) {
  // Empty input leaves the previous results and flags as they were.
  if (sums.empty() || sums.front().empty()) return;
  const std::size_t rays = sums.size();
  const std::size_t u = sums.front().size();
  bool sameShape = second.size() == rays && counts.size() == rays;
  for (std::size_t r = 0; sameShape && r < rays; ++r)
    sameShape = sums[r].size() == u && second[r].size() == u && counts[r].size() == u;
  // The root is computed in floating point and may land one off; the two loops settle on the
  // largest integer whose square does not exceed the ray count.
  std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(rays)));
  while (side * side > rays) --side;
  while ((side + 1) * (side + 1) <= rays) ++side;
  const bool square = side * side == rays;
  if (!sameShape || !square) {
    Print(1, "Ray results refused: %zu, %zu and %zu rays of %zu steps are not three lists of one shape over a "
          "square grid; nothing ingested\nFile:%s\nline:%d\n",
          sums.size(), second.size(), counts.size(), u, __FILE__, __LINE__);
    return;
  }

  m_stepCount = static_cast<std::int32_t>(u);
  m_rayProfiles = sums;
  m_raySampleCounts = counts;
  m_raySecondValues = second;

  // Totals are kept in double because they add up over all rays. They use the raw sums and counts,
  // so the filled-in steps below do not weigh on the mean profile.
  std::vector<double> totals(u, 0.0), samples(u, 0.0);
  for (std::size_t r = 0; r < rays; ++r)
    for (std::size_t k = 0; k < u; ++k) {
      // Read from the argument, not from m_raySampleCounts, which is patched in this same loop.
      const float count = counts[r][k];
      samples[k] += count;
      totals[k] += sums[r][k];
      if (count != 0.0f) {
        // Sums {10, 0, 6} with counts {2, 0, 3} become the profile {5, 5, 2}. The fill reads the
        // already normalised neighbour, so the steps must be visited in rising order; an unreached
        // step 0 has no neighbour and keeps its raw sum.
        m_rayProfiles[r][k] = count > 0.0f ? sums[r][k] / count : 0.0f;
      } else if (k > 0) {
        // A step no voxel reached repeats the step before it.
        m_raySampleCounts[r][k] = 1.0f;
        m_rayProfiles[r][k] = m_rayProfiles[r][k - 1];
      }
    }

  m_histogram.assign(k_histogramEntries, glm::vec4(0.0f));
  m_meanProfile.assign(u, 0.0f);
  float largest = 0.0f;
  for (std::size_t j = 0; j < u; ++j) {
    const float mean = samples[j] > 0.0 ? static_cast<float>(totals[j] / samples[j]) : 0.0f;
    m_meanProfile[j] = mean;
    // Spreads u steps over the 256 entries. With u = 100, step 1 lands at round(2.55) = 3 and the
    // entries between stay 0; with u = 512, steps 0 and 1 both land at entry 0 and the later one
    // wins.
    const int entry = std::min(255, RoundToInt(static_cast<double>(j) * 255.0 / static_cast<double>(u)));
    m_histogram[static_cast<std::size_t>(entry)] = glm::vec4(mean);
    largest = std::max(largest, mean);
  }
  // Scales by the largest mean so that no entry exceeds 1; an all-zero profile is left alone
  // rather than divided by 0.
  if (largest > 0.0f)
    for (glm::vec4& entry : m_histogram) entry /= largest;

  m_resultsReady = true;
  m_thresholdsChanged = true;

  // Ray centres in caster space, x by column and z by row, in the same order as the profiles. A
  // side of 4 gives -0.75, -0.25, 0.25 and 0.75.
  m_rayPositions.clear();
  m_rayPositions.reserve(rays);
  const float fn = static_cast<float>(side);
  for (std::size_t j = 0; j < side; ++j)
    for (std::size_t k = 0; k < side; ++k)
      m_rayPositions.emplace_back((static_cast<float>(k) + 0.5f) / fn * 2.0f - 1.0f,
                                  (static_cast<float>(j) + 0.5f) / fn * 2.0f - 1.0f);
}

// Finds where each ray enters and leaves the sample by comparing its profile with reference levels
// taken from the mean profile at the two thresholds. Works from the stored profiles, so it can run
// again after a threshold change without a new cast.
void RayCaster::DetectSurfaces() {
  m_rayDepths.clear();
  m_averageThickness = 0.0f;
  m_porosity = 0.0f;
  m_missedRayCount = 0;
  const int u = static_cast<int>(m_meanProfile.size());
  // Profiles and positions must match one to one, since Measure looks both up by the same index.
  if (u == 0 || m_rayProfiles.size() != m_rayPositions.size()) {
    m_thresholdsChanged = false;
    return;
  }

  // The threshold as a step index: with 256 steps, 0.25 gives round(63.75) = 64. The clamp keeps
  // the index inside the profile.
  const int s = std::clamp(RoundToInt((u - 1) * static_cast<double>(m_thresholdStart)), 0, u - 1);
  const int e = std::clamp(RoundToInt((u - 1) * static_cast<double>(m_thresholdEnd)), 0, u - 1);
  const std::vector<float>& p = m_meanProfile;
  float l = p[static_cast<std::size_t>(s)];
  // The entry's reference level. If the mean at the start step is not positive, the first positive
  // mean strictly between the two steps stands in; with none, the level is 0 and a ray's first
  // positive step counts as its entry. The negated test also catches NaN.
  if (!(l > 0.0f)) {
    l = 0.0f;
    for (int j = s + 1; j < e; ++j)
      if (p[static_cast<std::size_t>(j)] > 0.0f) {
        l = p[static_cast<std::size_t>(j)];
        break;
      }
  }
  // The exit's reference level, found the same way but searching backwards from the end step.
  float m = p[static_cast<std::size_t>(e)];
  if (!(m > 0.0f)) {
    m = 0.0f;
    for (int j = e - 1; j > s; --j)
      if (p[static_cast<std::size_t>(j)] > 0.0f) {
        m = p[static_cast<std::size_t>(j)];
        break;
      }
  }

  const float fu = static_cast<float>(u);
  m_rayDepths.reserve(m_rayProfiles.size());
  for (const std::vector<float>& q : m_rayProfiles) {
    const int steps = std::min(u, static_cast<int>(q.size()));
    int t = -1, o = -1;
    // One loop scans from both ends: j forwards for the first step above a tenth of the entry
    // level, k backwards for the last step above a tenth of the exit level. It covers the whole
    // ray, not just the part between the thresholds, and stops once both are found.
    for (int j = 0, k = steps - 1; j < steps && (t < 0 || o < 0); ++j, --k) {
      if (t < 0 && q[static_cast<std::size_t>(j)] > 0.1f * l) t = j;
      if (o < 0 && q[static_cast<std::size_t>(k)] > 0.1f * m) o = k;
    }
    // Crossed results, including an entry without an exit (o still -1), collapse to the middle of
    // the window and so give zero thickness.
    if (t > o) t = o = (s + e) / 2;
    // Step centres turned into caster y, which falls from +1 to -1 along the ray. With 256 steps,
    // entry step 63 gives 0.50390625 and exit step 191 gives -0.49609375.
    const glm::vec3 record(1.0f - (2.0f / fu) * (static_cast<float>(t) + 0.5f),
                           1.0f - (2.0f * static_cast<float>(o) + 1.0f) / fu, 0.0f);
    // An entry that was not found is still -1 and comes out at 1 + 1/u, just above the cube, so
    // this test counts the rays that missed.
    if (record.x > 1.0f) ++m_missedRayCount;
    m_rayDepths.push_back(record);
  }
  float largest = 0.0f;
  for (const glm::vec3& d : m_rayDepths)
    if (d.x - d.y != 0.0f) largest = std::max(largest, d.x - d.y);
  m_thresholdsChanged = false;
  // If entry and exit coincide on all rays there is no sheet to mesh; Measure is skipped and the
  // zeros set at the top stand.
  if (largest != 0.0f) Measure();
}

// Changes the meaning of m_rayDepths. On entry x and y are entry and exit depths in caster space;
// on return y is a thickness in project units for rays that hit, and z a relative thickness or -1.
// DetectSurfaces must therefore refill the list before each call, or thicknesses would be read as
// depths.
void RayCaster::Measure() {
  ProjectIO::Project project = CurrentProjectFile();
  if (project.GetStatus() == ProjectIO::PS_INVALID) {
    Print(1, "Ray caster not measured: no project is open\nFile:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  int n = static_cast<int>(std::floor(std::sqrt(static_cast<double>(m_rayProfiles.size()))));
  if (n * n != static_cast<int>(m_rayProfiles.size()) || m_rayDepths.size() != m_rayProfiles.size() ||
      m_rayPositions.size() != m_rayProfiles.size())
    return;
  // The half width of the filter window: a size of 5 or 4 gives 2, thus 5 x 5 rays; sizes 0 and 1
  // give 0 and switch the filter off.
  const int h = project.GetMedianFilterSize() / 2;

  // 4a: the median of each interior ray's neighbourhood, entry and exit
  // depths apart; rays nearer the edge keep theirs.
  if (h > 0) {
    // Results go into a copy, so that each median is taken from unfiltered neighbours and not from
    // ones already replaced.
    std::vector<glm::vec3> filtered = m_rayDepths;
    std::vector<float> entries, exits;
    for (int r = h; r < n - h; ++r)
      for (int c = h; c < n - h; ++c) {
        entries.clear();
        exits.clear();
        for (int rr = r - h; rr <= r + h; ++rr)
          for (int cc = c - h; cc <= c + h; ++cc) {
            const glm::vec3& d = m_rayDepths[static_cast<std::size_t>(cc + n * rr)];
            entries.push_back(d.x);
            exits.push_back(d.y);
          }
        // The window holds (2h + 1) squared values, an odd number, so this is the true median:
        // index 4 of 9 for h = 1. The fully sorted order is not needed, hence nth_element.
        const std::size_t middle = entries.size() / 2;
        std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(middle), entries.end());
        std::nth_element(exits.begin(), exits.begin() + static_cast<std::ptrdiff_t>(middle), exits.end());
        filtered[static_cast<std::size_t>(c + n * r)].x = entries[middle];
        filtered[static_cast<std::size_t>(c + n * r)].y = exits[middle];
      }
    m_rayDepths = std::move(filtered);
  }

  // 4b: the rays the volume pass added around the box go, and the box
  // returns to the one the user placed.
  if (m_cropPending) {
    // The outer h rays were not filtered and are dropped with one ring more. For n = 32 and h = 2
    // the margin is 3 and 26 x 26 rays remain.
    const int margin = h + 1;
    const int kept = n - 2 * margin;
    if (kept < 2) {
      Print(1, "Ray caster not measured: a median filter of %d leaves no grid of %d x %d rays after the crop\n"
            "File:%s\nline:%d\n", 2 * h + 1, n, n, __FILE__, __LINE__);
      // The user's box is restored on this path too, otherwise the enlarged one would stay in
      // place and the crop would remain pending.
      m_transform = m_uncroppedTransform;
      m_cropPending = false;
      m_uncroppedTransform = glm::mat4(1.0f);
      return;
    }
    // Leads from the enlarged box's caster space through project space into the user's box. Depths
    // and positions are rewritten with it because m_transform is swapped below; the points they
    // describe stay where they are in project space.
    const glm::mat4 toUncropped = glm::inverse(m_uncroppedTransform) * m_transform;
    std::vector<glm::vec3> depths;
    std::vector<glm::vec2> positions;
    std::vector<std::vector<float>> profiles;
    for (int r = margin; r < n - margin; ++r)
      for (int c = margin; c < n - margin; ++c) {
        const std::size_t i = static_cast<std::size_t>(c + n * r);
        const glm::vec2 xz = m_rayPositions[i];
        const glm::vec4 p1 = toUncropped * glm::vec4(xz.x, m_rayDepths[i].x, xz.y, 1.0f);
        const glm::vec4 p2 = toUncropped * glm::vec4(xz.x, m_rayDepths[i].y, xz.y, 1.0f);
        depths.emplace_back(p1.y, p2.y, 0.0f);
        // A ray keeps one lateral position, the one of its entry point.
        positions.emplace_back(p1.x, p1.z);
        profiles.push_back(m_rayProfiles[i]);
      }
    // The three lists are replaced together so that one index still means one ray in all of them.
    m_rayDepths = std::move(depths);
    m_rayPositions = std::move(positions);
    m_rayProfiles = std::move(profiles);
    n = kept;
    m_transform = m_uncroppedTransform;
    m_cropPending = false;
    m_uncroppedTransform = glm::mat4(1.0f);
  }
  // Fewer than two rays a side form no cell, hence no triangle and no normal.
  if (n < 2) return;
  const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);

  // 4c, 4d: the two surfaces and the top's mean normal.
  std::vector<glm::vec3> top(count), bottom(count);
  for (std::size_t i = 0; i < count; ++i) {
    const glm::vec2 xz = m_rayPositions[i];
    // The lateral position fills x and z and the depth fills y, as the rays run along caster y.
    top[i] = glm::vec3(m_transform * glm::vec4(xz.x, m_rayDepths[i].x, xz.y, 1.0f));
    bottom[i] = glm::vec3(m_transform * glm::vec4(xz.x, m_rayDepths[i].y, xz.y, 1.0f));
  }
  const std::vector<std::uint32_t> triangles = GridTriangles(n);
  m_averageNormal = glm::vec3(0.0f);
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const glm::vec3& a = top[triangles[t]];
    const glm::vec3 cross = glm::cross(top[triangles[t + 1]] - a, top[triangles[t + 2]] - a);
    const float length = glm::length(cross);
    // Each triangle adds a unit normal, so large and small ones weigh the same. Degenerate ones
    // have no direction and would bring in a division by 0.
    if (length > 0.0f && std::isfinite(length)) m_averageNormal += cross / length;
  }
  const float normalLength = glm::length(m_averageNormal);
  if (normalLength > 0.0f) m_averageNormal /= normalLength;

  // 4e: thickness from each top vertex along the normal to the bottom.
  {
    VF::MeshCollider bottomMesh;
    std::vector<float> vertices = Flatten(bottom);
    std::vector<std::uint32_t> indices = triangles;
    bottomMesh.SetTriangles(vertices, indices);
    double sum = 0.0;
    int hits = 0;
    float largest = 0.0f;
    std::vector<bool> hit(count, false);
    for (std::size_t i = 0; i < count; ++i) {
      float distance = 0.0f;
      if (bottomMesh.IntersectRay(top[i], m_averageNormal, distance)) {
        // The exit depth is overwritten with the distance along the mean normal; `bottom` was
        // already built from it above.
        m_rayDepths[i].y = distance;
        hit[i] = true;
        ++hits;
        sum += distance;
        largest = std::max(largest, distance);
      } else {
        // Marks a ray whose line along the normal does not meet the bottom surface.
        m_rayDepths[i].z = -1.0f;
      }
    }
    m_averageThickness = static_cast<float>(sum / static_cast<double>(hits));
    // Runs after the loop because it needs the final largest distance: 30 with a largest of 40
    // gives 0.75. Misses keep their -1, and hits at distance 0 keep 0.
    for (std::size_t i = 0; i < count; ++i)
      if (hit[i] && m_rayDepths[i].y > 0.0f) m_rayDepths[i].z = m_rayDepths[i].y / largest;
  }

  // 4f: the box of the analysis window, its cross-section and its voxels.
  const float ys = 1.0f - 2.0f * m_thresholdStart;
  const float ye = 1.0f - 2.0f * m_thresholdEnd;
  // The corner number is built from bits: 1 for x = +1, 2 for z = +1, 4 for the end plane. The
  // area's edges 0-1 and 0-2 and the face list further down rely on this order.
  const glm::vec3 local[8] = {{-1, ys, -1}, {1, ys, -1}, {-1, ys, 1}, {1, ys, 1},
                              {-1, ye, -1}, {1, ye, -1}, {-1, ye, 1}, {1, ye, 1}};
  std::vector<glm::vec3> corners(8);
  glm::vec3 boxMin(std::numeric_limits<float>::infinity()), boxMax(-std::numeric_limits<float>::infinity());
  for (int i = 0; i < 8; ++i) {
    corners[static_cast<std::size_t>(i)] = glm::vec3(m_transform * glm::vec4(local[i], 1.0f));
    boxMin = glm::min(boxMin, corners[static_cast<std::size_t>(i)]);
    boxMax = glm::max(boxMax, corners[static_cast<std::size_t>(i)]);
  }
  const std::string unit = project.GetVoxelUnit();
  // The product of the two edges that meet at corner 0, in square metres. Edges of 200 and 300
  // micrometres give 60000 * 1e-12 = 6e-8.
  m_crossSectionalArea = static_cast<float>(static_cast<double>(glm::length(corners[1] - corners[0])) *
                                            glm::length(corners[2] - corners[0]) * AreaFactor(unit));
  const glm::vec3 voxelSize = project.GetVoxelSize();
  // Set to the convention of project space, physical units about the volume's centre, so that box
  // corners convert to voxel indices and block voxels convert back for the mesh tests.
  ProjectIO::CoordinateFrame frame(voxelSize, project.GetProjectDimensions() / voxelSize);
  frame.SetOrigin(ProjectIO::CoordinateFrame::Center);
  frame.SetUnits(ProjectIO::CoordinateFrame::PhysicalUnits);
  // Rounding down here and up below keeps voxels the box covers only in part.
  glm::vec3 lo = glm::floor(
      frame.FromCustomFrame(boxMin, ProjectIO::CoordinateFrame::BottomLeft, ProjectIO::CoordinateFrame::Voxels));
  glm::vec3 hi = glm::ceil(
      frame.FromCustomFrame(boxMax, ProjectIO::CoordinateFrame::BottomLeft, ProjectIO::CoordinateFrame::Voxels));
  // Only the part of the box inside the volume is read.
  const glm::vec3 volume(project.GetProjectDimensionsInUnitVoxels());
  // A box wholly outside the volume ends with equal bounds on some axis; the extent is then 0 and
  // no block is read.
  lo = glm::clamp(lo, glm::vec3(0.0f), volume);
  hi = glm::clamp(hi, glm::vec3(0.0f), volume);

  // 4g: the finest level whose block fits the budget.
  const int height = std::max(0, project.GetPyramidHeight());
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
  const double bytes = static_cast<double>(Raster::GetBytesPerVoxel(rasterType));
  glm::dvec3 size = glm::dvec3(hi - lo);
  int i = 1;
  // Each level halves the three sides, so the size falls by 8. At one byte a voxel, 400 x 400 x
  // 100 is 16 MB, then 2 MB, then 0.25 MB, which gives level 2. The height limits the loop, so the
  // coarsest level is read even if it is still over the budget.
  while (size.x * size.y * size.z * bytes > k_blockBudgetBytes && i <= height) {
    size /= 2.0;
    ++i;
  }
  const int level = i - 1;
  m_lastBlockLevel = level;
  // The side of a block voxel in full-resolution voxels, 4 at level 2.
  const float f = std::ldexp(1.0f, level);
  const glm::ivec3 origin(lo / f);
  const glm::ivec3 end(hi / f);
  const glm::ivec3 extent = end - origin;
  Raster block;
  if (extent.x > 0 && extent.y > 0 && extent.z > 0)
    block = GetCustomBlock(project, 0, height - level, glm::vec3(origin), glm::vec3(extent), true);

  // 4h: every voxel of the block sorted by the sample and the box.
  std::vector<glm::vec3> sampleVertices = top;
  sampleVertices.insert(sampleVertices.end(), bottom.begin(), bottom.end());
  std::vector<std::uint32_t> sampleTriangles = triangles;
  const std::uint32_t shift = static_cast<std::uint32_t>(count);
  for (const std::uint32_t index : triangles) sampleTriangles.push_back(index + shift);
  // Two triangles join a top edge to the bottom edge beneath it. With n = 3 the shift is 9, and
  // wall(0, 1) gives {0, 1, 10} and {0, 10, 9}.
  const auto wall = [&](std::uint32_t a, std::uint32_t b) {
    sampleTriangles.insert(sampleTriangles.end(), {a, b, b + shift, a, b + shift, a + shift});
  };
  const std::uint32_t un = static_cast<std::uint32_t>(n);
  for (std::uint32_t k = 0; k + 1 < un; ++k) {
    wall(k, k + 1);                                          // first row
    wall(un * (un - 1) + k, un * (un - 1) + k + 1);          // last row
    wall(un * k, un * (k + 1));                              // first column
    wall(un * k + un - 1, un * (k + 1) + un - 1);            // last column
  }
  VF::MeshCollider sampleMesh, boxMesh;
  {
    std::vector<float> vertices = Flatten(sampleVertices);
    sampleMesh.SetTriangles(vertices, sampleTriangles);
    std::vector<float> boxVertices = Flatten(corners);
    std::vector<std::uint32_t> faces = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 0, 1, 4, 5, 4, 1,
                                        2, 3, 6, 7, 6, 3, 0, 2, 4, 6, 4, 2, 1, 3, 5, 7, 5, 3};
    boxMesh.SetTriangles(boxVertices, faces);
  }
  // Crossings this close along a ray are one: the ray went through an edge
  // or a vertex that several triangles share.
  const float tolerance = 1e-5f * std::max(glm::length(boxMax - boxMin), std::numeric_limits<float>::min());
  const float thickness = m_averageThickness;
  double siteSum = 0.0, solidSum = 0.0, solid = 0.0, pores = 0.0;
  // Without block data the size is 0 and the loops do not run.
  const glm::ivec3 blockSize = block.GetData() != nullptr ? block.GetSize() : glm::ivec3(0);
  for (int z = 0; z < blockSize.z; ++z)
    for (int y = 0; y < blockSize.y; ++y)
      for (int x = 0; x < blockSize.x; ++x) {
        const glm::vec3 voxel = lo + f * glm::vec3(x, y, z);
        const glm::vec3 point =
            frame.ToCustomFrame(voxel, ProjectIO::CoordinateFrame::BottomLeft, ProjectIO::CoordinateFrame::Voxels);
        const double g = GrayLevel(block, x, y, z);
        float nearest = 0.0f;
        int crossings = 0;
        // A line leaving a closed mesh from inside crosses it an odd number of times, from outside
        // an even number, 0 included.
        if (sampleMesh.IntersectRayCountDistinct(point, m_averageNormal, tolerance, nearest, crossings) &&
            crossings % 2 == 1) {
          siteSum += g;
          // Porosity is judged only in the middle of the sheet, away from its rough surfaces: with
          // a thickness of 80, voxels whose nearest crossing along the normal lies between 10 and
          // 70 count. The site sum above takes voxels outside this band too.
          if (0.125f * thickness <= nearest && !(nearest > 0.875f * thickness)) {
            if (g != 0.0) {
              solidSum += g;
              solid += 1.0;
            } else {
              pores += 1.0;
            }
          }
          // A voxel in the sample is already in the site sum; going on to the box test could add
          // it twice.
          continue;
        }
        crossings = 0;
        // Material in the box but outside the detected surfaces still belongs to the site's
        // gray-level sum, though not to the band.
        if (boxMesh.IntersectRayCountDistinct(point, m_averageNormal, tolerance, nearest, crossings) &&
            crossings % 2 == 1)
          siteSum += g;
      }
  // A block voxel stands for 8 full-resolution voxels per level, 64 at level 2. The scaling makes
  // the sum comparable with the project's full-resolution total in Derive. The band's sum and
  // count stay in block voxels; the density and the calibrated ratio use their quotient, from
  // which the scale cancels.
  m_siteGrayLevelSum = siteSum * std::pow(8.0, level);
  m_bandVoxelCount = solid + pores;
  m_solidGrayLevelSum = solidSum;
  // The mean is over the whole band, pores included: 300 solid and 100 pore voxels divide the
  // solid sum by 400 and give a porosity of 0.25.
  m_averageGrayLevel = solidSum / m_bandVoxelCount;
  m_porosity = static_cast<float>(pores / m_bandVoxelCount);
}

RayCaster::SavedSite RayCaster::CurrentSite() const {
  SavedSite site;
  site.averageThickness = m_averageThickness;
  site.averageGrayLevel = static_cast<float>(m_averageGrayLevel);
  site.porosity = m_porosity;
  site.siteGrayLevelSum = m_siteGrayLevelSum;
  site.crossSectionalArea = m_crossSectionalArea;
  site.bandVoxelCount = m_bandVoxelCount;
  site.solidGrayLevelSum = m_solidGrayLevelSum;
  site.transform = m_transform;
  return site;
}

void RayCaster::SaveSite() {
  // The pending flag lets one measurement be saved once; a second call does nothing until the flag
  // is set again.
  if (!m_measurementPending) return;
  // Must come before Reset, which zeroes the transform that the record copies.
  m_savedSites[m_nextSiteId] = CurrentSite();
  ++m_nextSiteId;
  m_measurementPending = false;
  Reset();
  m_menuDirty = {1, 1};
}

// Clears the box and the readiness flags but keeps the measured figures, the ray lists and the
// saved sites.
void RayCaster::Reset() {
  m_histogram.assign(k_histogramEntries, glm::vec4(0.0f));
  m_resultsReady = false;
  m_thresholdsChanged = false;
  // An all-zero matrix gives a box of no extent, unlike the identity, which would be a valid box
  // of side 2.
  m_transform = glm::mat4(0.0f);
}

void RayCaster::DeleteSavedSites() {
  PublishTransform(glm::mat4(1.0f));
  m_savedSites.clear();
  // Numbering may restart only because the map was emptied; otherwise new sites would overwrite
  // old ones. The labels are not touched here, ClearLabels drops those.
  m_nextSiteId = 0;
}

double RayCaster::AreaFactor(const std::string& unit) {
  if (unit == "nm") return 1e-18;
  // The two escapes are the UTF-8 bytes of the Greek mu. The second one ends before the m, which
  // is no hex digit.
  if (unit == "\xce\xbcm") return 1e-12;
  if (unit == "mm") return 1e-6;
  if (unit == "cm") return 1e-4;
  // Metres take this path with the correct factor of 1, and so does a unit that is not listed.
  return 1.0;
}

double RayCaster::VolumeFactor(const std::string& unit) {
  if (unit == "nm") return 1e-21;
  if (unit == "\xce\xbcm") return 1e-12;
  // A cubic millimetre is a thousandth of a cubic centimetre. An unlisted unit gets the factor of
  // cm.
  if (unit == "mm") return 0.001;
  if (unit == "cm") return 1.0;
  if (unit == "m") return 1e6;
  return 1.0;
}

double RayCaster::ThicknessFactor(const std::string& unit) {
  if (unit == "nm") return 0.001;
  if (unit == "\xce\xbcm") return 1.0;
  if (unit == "mm") return 1000.0;
  if (unit == "cm") return 10000.0;
  if (unit == "m") return 1e6;
  // An unlisted unit is taken as micrometres.
  return 1.0;
}

RayCaster::Calibration RayCaster::ReadCalibration(ProjectIO::Project& project) {
  Calibration c;
  c.unit = project.GetVoxelUnit();
  c.voxelSize = project.GetVoxelSize();
  c.dimensions = project.GetProjectDimensionsInUnitVoxels();
  c.sampleWeight = project.GetSampleWeight();
  // The total passes through float, so the figures rest on its single-precision value.
  c.totalGrayLevel = static_cast<double>(static_cast<float>(project.GetTotalGrayLevelEstimate(0)));
  c.useRatio = project.GetUseDensityRatio();
  c.ratio = project.GetGrayLevelDensityRatio();
  return c;
}

// Works in one of two modes. With the density ratio, mass is gray level times ratio times volume;
// without it, the known sample weight is shared out over the project's total gray level.
RayCaster::Figures RayCaster::Derive(const SavedSite& site, const Calibration& c) {
  Figures f;
  const double v = static_cast<double>(c.voxelSize.x) * c.voxelSize.y * c.voxelSize.z * VolumeFactor(c.unit);
  const double vb = v * site.bandVoxelCount;
  const double voxels = static_cast<double>(c.dimensions.x) * c.dimensions.y * c.dimensions.z;
  const double vt = v * voxels;
  const double g = c.totalGrayLevel;
  const double w = c.sampleWeight;
  const double r = c.ratio;
  // The band's solid gray level spread over all its voxels, pores included, so the density below
  // is that of the sheet and not of its solid part.
  const double meanSolid = site.solidGrayLevelSum / site.bandVoxelCount;
  f.sampleWeight = c.useRatio ? (g / voxels) * r * vt : w;
  // Without the ratio, w / g is the grams per gray unit: 2 g over a total of 1e6 and a solid sum
  // of 5000 give 0.01 g.
  f.bandMass = c.useRatio ? meanSolid * r * vb : (w / g) * site.solidGrayLevelSum;
  // Grams per gray unit times the gray units per square metre. With 2e-6 g per unit, a site sum of
  // 600 over 6e-5 square metres gives 20 g/m^2.
  f.basisWeight = (f.sampleWeight / g) * (site.siteGrayLevelSum / site.crossSectionalArea);
  f.density = f.bandMass / vb;
  // A layer of 1 micrometre over 1 square metre holds 1 cc, so no further factor is needed: 100
  // micrometres at porosity 0.5 and 25 g/m^2 give 2 cc/g.
  f.capacity = site.averageThickness * ThicknessFactor(c.unit) * site.porosity / f.basisWeight;
  // The inverse of the ratio mode's mass formula; in that mode it returns the ratio that went in.
  f.calibratedRatio = f.bandMass / (meanSolid * vb);
  return f;
}

RayCaster::Figures RayCaster::DeriveAndCalibrate(const SavedSite& site, ProjectIO::Project& project) {
  const Calibration c = ReadCalibration(project);
  const Figures f = Derive(site, c);
  // Stored only when the weight was the input. In ratio mode the stored value is itself the input,
  // and writing it back would only add rounding.
  if (!c.useRatio) project.SetGrayLevelDensityRatio(static_cast<float>(f.calibratedRatio));
  return f;
}
