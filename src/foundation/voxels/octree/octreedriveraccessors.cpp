// What the rest of the system reads of an octree driver: the mode and level
// settings, the brick table, the renderer-dependent answers and one voxel
// value at a position.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <glm/gtc/packing.hpp>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

// How long one value read waits for the store before it gives up. A block
// still loading after this is treated like one that could not be read.
constexpr std::chrono::seconds k_valueReadTimeout{10};

std::int64_t Power(std::int64_t base, int exponent) {
  std::int64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

// The sample as the int the caller gets: floating-point data truncated
// toward zero (and clamped into int's range, so a huge or NaN sample stays
// defined).
int FloatToInt(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

}  // namespace

void OctreeDriver::EnableOrthogonalPatches(bool enable) {
  m_orthogonalPatchesEnabled = enable;
  m_patchSize = 0.0f;
}

glm::mat4 OctreeDriver::GetColorMatrix() const {
  return m_renderer != nullptr ? m_renderer->GetColorMatrix() : glm::mat4(1.0f);
}

bool OctreeDriver::GetIsMaskPreviewEnabled() const { return m_resolutionMode == 0 && IsMaskPreviewOn(); }

std::int64_t OctreeDriver::GetMaxCachedBlockCount() const {
  return IsMaskPreviewOn() ? static_cast<std::int64_t>(m_maxCachedBlockCountWithMasks)
                           : static_cast<std::int64_t>(m_maxCachedBlockCount);
}

std::wstring OctreeDriver::GetMaskOctreePath() const { return m_maskFile.GetMaskOctreePath().wstring(); }

OctreeDriver::BrickSlot* OctreeDriver::GetNodeByID(int id) {
  if (id < 0 || id >= m_blockCountPerFrame || static_cast<std::size_t>(id) >= m_bricks.size()) {
    VXASSERT(false, "Node %d is not a node of this octree (%d nodes per frame)", id, m_blockCountPerFrame);
    return nullptr;
  }
  return &m_bricks[static_cast<std::size_t>(id)];
}

Raster OctreeDriver::WaitForBlock(int frame, int node) {
  auto always = []() { return true; };
  Raster raster = m_project.GetBlock(frame, node, true, always);
  const auto deadline = std::chrono::steady_clock::now() + k_valueReadTimeout;
  while (!raster.Valid()) {
    // A block the project does not hold or could not read never arrives.
    if (!m_project.DoesBlockExist(frame, node)) return Raster();
    const std::string failure = m_project.GetBlockReadFailure(frame, node);
    if (!failure.empty()) {
      Print(1, "No voxel value at the position: %s", failure.c_str());
      return Raster();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Print(1, "No voxel value at the position: block %d of frame %d did not arrive within %lld s", node, frame,
            static_cast<long long>(k_valueReadTimeout.count()));
      return Raster();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    raster = m_project.GetBlock(frame, node, false, always);
    // A read the store dropped is asked for again.
    if (!raster.Valid()) raster = m_project.GetBlock(frame, node, true, always);
  }
  return raster;
}

int OctreeDriver::GetValueAtPosition(int frame, int channel, glm::vec3& position) {
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
    Print(1, "No voxel value at a position that is not a number");
    return 0;
  }
  const int channels = static_cast<int>(m_project.GetChannelCount());
  if (channel < 0 || channel >= channels) return 0;
  if (frame < 0 || frame >= m_project.GetFrameCount()) return 0;
  const int k = m_treeK;
  const int height = m_pyramidHeight;
  if ((k != 8 && k != 4) || height < 0 || height > 20) return 0;
  const std::int64_t d = Power(2, height);
  const glm::ivec3 b = m_blockSize;
  if (b.x <= 0 || b.y <= 0 || b.z <= 0) return 0;

  position.x += static_cast<float>(d * b.x) * 0.5f;
  position.y += static_cast<float>(d * b.y) * 0.5f;
  // A quadtree never splits z: its one brick layer is centred.
  position.z += static_cast<float>((k == 8 ? d : 1) * b.z) * 0.5f;

  // Positions below 0 lie outside; flooring keeps (-1, 0) from reading voxel 0.
  std::int64_t c[3];
  std::int64_t n[3] = {d, d, k == 4 ? 1 : d};
  bool outside = false;
  for (int axis = 0; axis < 3; ++axis) {
    const double p = std::floor(static_cast<double>(position[axis]));
    if (p < 0.0 || p >= static_cast<double>(n[axis] * b[axis])) outside = true;
    // The walk still runs for a position outside, on a brick coordinate
    // kept within int64.
    c[axis] = static_cast<std::int64_t>(std::clamp(p, -1e15, 1e15)) / b[axis];
  }

  std::int64_t node = height == 0 ? 0 : (Power(k, height) - 1) / (k - 1);
  const int axes = k == 8 ? 3 : 2;
  for (int level = height - 1; level >= 0; --level) {
    for (int axis = 0; axis < axes; ++axis) {
      if (c[axis] >= n[axis] / 2) {
        c[axis] -= n[axis] / 2;
        position[axis] -= static_cast<float>(n[axis] * b[axis] / 2);
        node += Power(2, axis) * Power(k, level);
      }
      n[axis] /= 2;
    }
  }
  // Beyond the volume no block is read: the answer is 0 either way.
  if (outside || node < 0 || node >= m_blockCountPerFrame) return 0;

  const Raster raster = WaitForBlock(frame, static_cast<int>(node));
  if (!raster.Valid()) return 0;
  const glm::ivec3 size = raster.GetSize();
  const glm::ivec3 voxel(static_cast<int>(std::floor(position.x)), static_cast<int>(std::floor(position.y)),
                         static_cast<int>(std::floor(position.z)));
  for (int axis = 0; axis < 3; ++axis)
    if (voxel[axis] < 0 || voxel[axis] >= size[axis]) return 0;

  const ProjectIO::DataType type = m_project.GetDataType();
  std::size_t sampleBytes = 1;
  if (type == ProjectIO::UINT16 || type == ProjectIO::HALF_FLOAT) sampleBytes = 2;
  if (type == ProjectIO::UINT32 || type == ProjectIO::FLOAT) sampleBytes = 4;
  // The raster's own voxel size decides the row; a block whose layout does
  // not match the project's type and channels is not read.
  if (raster.GetBytesPerVoxel() != sampleBytes * static_cast<std::size_t>(channels)) return 0;
  const std::size_t row = raster.GetScanLineSizeAligned();
  const std::size_t offset = (static_cast<std::size_t>(voxel.z) * size.y + voxel.y) * row +
                             sampleBytes * (static_cast<std::size_t>(channel) + static_cast<std::size_t>(voxel.x) * channels);
  if (offset + sampleBytes > raster.GetDataSize()) return 0;
  const std::uint8_t* at = raster.GetData() + offset;
  switch (type) {
    case ProjectIO::UINT8:
      return *at;
    case ProjectIO::UINT16: {
      std::uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    }
    case ProjectIO::UINT32: {
      std::int32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
    case ProjectIO::HALF_FLOAT: {
      std::uint16_t bits;
      std::memcpy(&bits, at, 2);
      return FloatToInt(glm::unpackHalf1x16(bits));
    }
    case ProjectIO::FLOAT: {
      float value;
      std::memcpy(&value, at, 4);
      return FloatToInt(value);
    }
  }
  return 0;
}
