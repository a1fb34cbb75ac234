#include "foundation/voxels/autoannotation/autocounting/climber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <tuple>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/autoannotation/autocounting/countingpasses.h"
#include "foundation/voxels/autoannotation/autocounting/pointkdtree.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shaderuniforms.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

// A climber that has not settled after this many steps is judged where it
// stands.
constexpr int k_maxClimbSteps = 201;
// A peak of the distance map lower than this is background.
constexpr std::uint8_t k_peakFloor = 128;
constexpr float k_minimumEdgeWeight = 0.1f;
constexpr float k_pi = 3.14159265358979323846f;

struct Distinct {
  glm::vec3 point;
  float count;
};

}  // namespace

Climber::Climber(const glm::vec3& voxelSize, const glm::vec3& kernelSize)
    : m_voxelSize(voxelSize), m_kernelSize(kernelSize) {}

void Climber::SetInput(std::shared_ptr<BrickTexture> texture, std::shared_ptr<Raster> raster, const glm::vec3& centre,
                       const glm::vec3& scale) {
  m_inputTexture = std::move(texture);
  m_inputRaster = std::move(raster);
  m_centre = centre;
  m_scale = scale;
}

glm::ivec3 Climber::StrideFor(const glm::vec3& scale) const {
  glm::ivec3 stride;
  for (int a = 0; a < 3; ++a) {
    // A scale of 0 (or worse) would divide by zero: one voxel apart.
    const float quotient = scale[a] > 0.0f ? std::max(m_kernelSize[a], scale[a]) / scale[a] : 1.0f;
    stride[a] = std::isfinite(quotient) ? std::max(1, static_cast<int>(std::min(quotient, 65535.0f))) : 1;
  }
  return stride;
}

float Climber::OverlapWeight(float d, float h) {
  if (!(d < 2.0f * h)) return 0.0f;
  if (d == 0.0f) return 1.0f;
  const float gap = 2.0f * h - d;
  const float shared = (4.0f * h + d) * (k_pi / 12.0f) * (gap * gap);
  return shared / (h * (4.0f * k_pi / 3.0f) * h * (2.0f * h) - shared);
}

std::vector<glm::vec3> Climber::ClimbOnCPU(const Raster& raster, const glm::vec3& centre,
                                           const glm::vec3& scale) const {
  std::vector<glm::vec3> points;
  const glm::ivec3 n = raster.GetSize();
  if (!raster.Valid() || n.x <= 0 || n.y <= 0 || n.z <= 0 || raster.GetBytesPerVoxel() != 1) return points;
  const glm::ivec3 stride = StrideFor(scale);
  const auto valueAt = [&raster](const glm::ivec3& p) { return raster.GetScanLinePtr(p.y, p.z)[p.x]; };
  for (int sx = 0; sx < n.x; sx += stride.x) {
    for (int sy = 0; sy < n.y; sy += stride.y) {
      for (int sz = 0; sz < n.z; sz += stride.z) {
        glm::ivec3 p(sx, sy, sz);
        std::uint8_t v = valueAt(p);
        for (int step = 0; step < k_maxClimbSteps; ++step) {
          const glm::ivec3 lo = glm::max(glm::ivec3(0), p - stride);
          const glm::ivec3 hi = glm::min(n, p + stride + 1);
          const std::uint8_t top = GetMaxValue(raster, lo, hi);
          glm::vec3 sum(0.0f);
          int count = 0;
          for (int z = lo.z; z < hi.z; ++z) {
            for (int y = lo.y; y < hi.y; ++y) {
              const std::uint8_t* row = raster.GetScanLinePtr(y, z);
              for (int x = lo.x; x < hi.x; ++x) {
                if (row[x] != top) continue;
                sum += glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                ++count;
              }
            }
          }
          const glm::vec3 mean = sum * (1.0f / static_cast<float>(count));
          const glm::ivec3 next(static_cast<int>(std::roundf(mean.x)), static_cast<int>(std::roundf(mean.y)),
                                static_cast<int>(std::roundf(mean.z)));
          v = valueAt(next);
          const bool settled = next == p;
          p = next;
          if (settled) break;
        }
        if (v < k_peakFloor) continue;
        const glm::vec3 half = glm::vec3(n) * 0.5f;
        points.emplace_back((static_cast<float>(p.x) + 0.5f - half.x) * m_voxelSize.x * scale.x + centre.x,
                            (static_cast<float>(p.y) + 0.5f - half.y) * m_voxelSize.y * scale.y + centre.y,
                            (static_cast<float>(p.z) + 0.5f - half.z) * m_voxelSize.z * scale.z + centre.z);
      }
    }
  }
  return points;
}

std::vector<glm::vec3> Climber::ClimbOnGPU() {
  if (m_inputTexture == nullptr || m_inputRaster == nullptr) return FilterPoints({});
  const glm::ivec3 inRasterSize = m_inputRaster->GetSize();
  const glm::ivec3 stride = StrideFor(m_scale);
  const glm::ivec3 resultSize = inRasterSize / stride;
  // A tile thinner than the spacing on an axis starts no climber.
  if (resultSize.x <= 0 || resultSize.y <= 0 || resultSize.z <= 0) return FilterPoints({});

  Raster result = Raster::ConstructEmpty(Raster::RGBA16, resultSize);
  BrickTexture target = CountingPasses::MakeScratchTexture(Raster::RGBA16, resultSize);
  if (target.IsRefused()) return FilterPoints({});

  VF::Shader* program = CountingPasses::Program("Climber.cs");
  m_inputTexture->Bind(CountingPasses::k_samplingUnit);
  glBindImageTexture(1, target.GetTextureID(), 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16);
  program->Use();
  VF::SetUniform(*program, "u_voxels", static_cast<int>(CountingPasses::k_samplingUnit));
  VF::SetUniform(*program, "u_resultSize", resultSize);
  VF::SetUniform(*program, "u_climberSpacingStride", stride);
  VF::SetUniform(*program, "u_kernelSize", glm::ivec3(10));
  VF::SetUniform(*program, "inRasterSize", inRasterSize);
  VF::SetUniform(*program, "u_channel", ConfigManager::GetIntVariable("autoCountChn"));
  // The shader's groups are single climbers; the extra one per axis finds
  // nothing to do.
  glDispatchCompute(static_cast<GLuint>(resultSize.x + 1), static_cast<GLuint>(resultSize.y + 1),
                    static_cast<GLuint>(resultSize.z + 1));
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT);
  m_inputTexture->Unbind();
  glBindImageTexture(1, 0, 0, GL_TRUE, 0, GL_WRITE_ONLY, GL_RGBA16);
  CountingPasses::ReadBack(target, GL_RGBA, GL_UNSIGNED_SHORT, result);

  std::vector<glm::vec3> points;
  const glm::ivec3 half = inRasterSize / 2;
  for (int z = 0; z < resultSize.z; ++z) {
    for (int y = 0; y < resultSize.y; ++y) {
      const std::uint8_t* row = result.GetScanLinePtr(y, z);
      for (int x = 0; x < resultSize.x; ++x) {
        std::uint16_t record[4];
        std::memcpy(record, row + static_cast<std::size_t>(x) * sizeof(record), sizeof(record));
        if (record[3] == 0) continue;
        const glm::ivec3 at(record[0], record[1], record[2]);
        points.emplace_back(static_cast<float>(at.x - half.x) * m_voxelSize.x * m_scale.x + m_centre.x,
                            static_cast<float>(at.y - half.y) * m_voxelSize.y * m_scale.y + m_centre.y,
                            static_cast<float>(at.z - half.z) * m_voxelSize.z * m_scale.z + m_centre.z);
      }
    }
  }
  return FilterPoints(points);
}

// The frame thread reads progress, then steps done, then the stage's total,
// all sequentially consistent, and a stage's end clears its steps before it
// adds its 0.2: a reader that sees the new progress sees the steps cleared,
// so it never reads a finished stage twice (which could show 1 a stage
// early and close the progress display).
void Climber::BeginStage(std::uint64_t items) { m_stepsTotal.store(items); }

void Climber::StepDone() { m_stepsDone.fetch_add(1); }

void Climber::StageDone() {
  m_stepsDone.store(0);
  m_progress.store(m_progress.load() + 0.2f);
}

std::vector<glm::vec3> Climber::FilterPoints(const std::vector<glm::vec3>& points) {
  // The object size in physical units, so that distances between points
  // (physical) compare with it whatever the voxel size.
  const float h = m_kernelSize.x * m_voxelSize.x;
  const double radius = 2.0 * static_cast<double>(h);

  // Duplicates first: many climbers settle on the same voxel. A point that
  // is not finite is no position at all.
  std::vector<glm::vec3> sorted;
  sorted.reserve(points.size());
  for (const glm::vec3& p : points)
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) sorted.push_back(p);
  std::sort(sorted.begin(), sorted.end(), [](const glm::vec3& a, const glm::vec3& b) {
    return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
  });
  std::vector<Distinct> distinct;
  for (const glm::vec3& p : sorted) {
    if (!distinct.empty() && distinct.back().point == p) {
      distinct.back().count += 1.0f;
    } else {
      distinct.push_back({p, 1.0f});
    }
  }
  const std::size_t count = distinct.size();

  std::vector<PointKDTree::Point> positions;
  positions.reserve(count);
  for (const Distinct& d : distinct)
    positions.push_back({static_cast<double>(d.point.x), static_cast<double>(d.point.y), static_cast<double>(d.point.z)});
  const PointKDTree tree(positions);

  // Stage 1: who lies within reach of whom.
  BeginStage(count);
  std::vector<std::vector<std::uint64_t>> neighbours(count);
  for (std::size_t i = 0; i < count; ++i) {
    neighbours[i] = tree.QueryRadiusIndices(positions[i], radius);
    StepDone();
  }
  StageDone();

  const auto distance = [&distinct](std::size_t i, std::size_t j) {
    return glm::length(distinct[i].point - distinct[j].point);
  };

  // Stage 2: pairs that overlap enough to belong to one object; each pair
  // is seen from both sides.
  struct Edge {
    std::uint64_t i;
    std::uint64_t j;
    float weight;
  };
  BeginStage(count);
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < count; ++i) {
    for (const std::uint64_t j : neighbours[i]) {
      if (j == i) continue;
      const float weight = OverlapWeight(distance(i, j), h);
      if (weight > k_minimumEdgeWeight) edges.push_back({i, j, weight});
    }
    StepDone();
  }
  StageDone();

  // Stage 3: a point scores its own votes and its neighbours' by overlap.
  BeginStage(edges.size());
  std::vector<std::pair<std::uint64_t, float>> scores(count);
  for (std::size_t i = 0; i < count; ++i) scores[i] = {i, distinct[i].count};
  for (const Edge& e : edges) {
    scores[e.i].second += distinct[e.j].count * e.weight;
    scores[e.j].second += distinct[e.i].count * e.weight;
    StepDone();
  }
  // Equal scores keep the points' order, so a run is repeatable.
  std::stable_sort(scores.begin(), scores.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  StageDone();

  // Stage 4: the best-scored free point opens a group and takes its
  // overlapping neighbours; a neighbour taken earlier still joins, it only
  // cannot open a group of its own.
  BeginStage(count);
  std::vector<bool> taken(count, false);
  std::vector<std::vector<std::uint64_t>> groups;
  for (const auto& entry : scores) {
    const std::uint64_t i = entry.first;
    if (!taken[i]) {
      std::vector<std::uint64_t> members;
      for (const std::uint64_t j : neighbours[i]) {
        const float d = distance(i, j);
        if (d < 2.0f * h && (d == 0.0f || OverlapWeight(d, h) > k_minimumEdgeWeight)) {
          members.push_back(j);
          taken[j] = true;
        }
      }
      // Only a degenerate object size (0) could leave a point out of its
      // own group.
      if (members.empty()) {
        members.push_back(i);
        taken[i] = true;
      }
      groups.push_back(std::move(members));
    }
    StepDone();
  }
  StageDone();

  // Stage 5: each group's vote-weighted mean.
  BeginStage(groups.size());
  std::vector<glm::vec3> merged;
  merged.reserve(groups.size());
  for (const std::vector<std::uint64_t>& members : groups) {
    float total = 0.0f;
    for (const std::uint64_t m : members) total += distinct[m].count;
    glm::vec3 mean(0.0f);
    for (const std::uint64_t m : members) mean += (distinct[m].count * (1.0f / total)) * distinct[m].point;
    merged.push_back(mean);
    StepDone();
  }
  if (groups.empty()) {
    m_stepsTotal.store(1);
    m_stepsDone.store(1);
  }
  return merged;
}

float Climber::GetProgress() const {
  const float progress = m_progress.load();
  const float done = static_cast<float>(m_stepsDone.load());
  const float total = static_cast<float>(m_stepsTotal.load());
  return progress + (total > 0.0f ? std::min(done, total) * 0.2f / total : 0.0f);
}
