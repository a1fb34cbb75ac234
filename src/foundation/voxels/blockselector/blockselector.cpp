#include "foundation/voxels/blockselector/blockselector.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <glm/glm.hpp>

#include "foundation/voxels/octree/brickcoordinates.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "misc/logging.h"
#include "projectfileio/index.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"

namespace {

// The brick under the tool: drawn a little inside the brick and thicker, so
// it stands out against the selection's own outline.
constexpr float k_pointedInset = 0.0015f;
constexpr float k_pointedWidth = 0.003f;
constexpr float k_selectedInset = 0.0005f;
constexpr float k_selectedWidth = 0.001f;
// Solid edges.
constexpr float k_solid = 0.0f;
const glm::ivec4 k_selectColour(100, 255, 100, 255);
const glm::ivec4 k_unselectColour(255, 100, 150, 255);

// Every question about the project goes to the room's host, or to the one
// the engine installs for projects outside a room.
VoxelHost* HostFor(const Core* core) {
  VoxelHost* host = VoxelHost::Of(core);
  return host != nullptr ? host : VoxelHost::Installed();
}

std::int64_t Power(std::int64_t base, int exponent) {
  std::int64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

// The deepest pyramid whose nodes a project's block index can number: no
// project that opens is deeper, and its finest level bounds the bits held
// here (8^9 or 4^14).
int DeepestHeight(int k) {
  int height = 0;
  while (ProjectIO::BlocksPerFrame(height + 1, k) < BlockIndex::k_maxEntries) ++height;
  return height;
}

// The brick along one axis of a point `offset` past the box's lower face.
// The upper face counts to the last brick; a box without extent on the axis
// puts every point in its first brick.
int BrickAlong(float offset, float brickSize, int bricks) {
  const float t = offset / brickSize;
  if (!(t > 0.0f)) return 0;
  if (t >= static_cast<float>(bricks)) return bricks - 1;
  return std::min(static_cast<int>(t), bricks - 1);
}

}  // namespace

BlockSelector::BlockSelector(VoxelProject* project, Core* core) : m_core(core), m_project(project) {
  VoxelHost* host = HostFor(core);
  if (host != nullptr && project != nullptr) {
    ProjectIO::Project file = host->ProjectFileOf(project);
    const int k = file.GetTreeK();
    const int height = file.GetPyramidHeight();
    if (k != 4 && k != 8) {
      Print(1,
            "The tree arity %d of project %s is neither 4 nor 8: its block selection holds the whole volume as one "
            "block.",
            k, file.GetProjectName().c_str());
      m_treeK = 8;
      m_height = 0;
    } else {
      m_treeK = k;
      const int deepest = DeepestHeight(k);
      m_height = std::clamp(height, 0, deepest);
      if (height != m_height)
        Print(1, "The pyramid height %d of project %s is not 0 to %d; its blocks are selected from level 0 to %d.",
              height, file.GetProjectName().c_str(), deepest, m_height);
    }
  }
  m_level = m_height;
  m_bits.assign(static_cast<std::size_t>(Power(m_treeK, m_level)), false);
}

glm::ivec3 BlockSelector::BricksPerAxis(int level) const {
  const int side = 1 << level;
  return glm::ivec3(side, side, m_treeK == 8 ? side : 1);
}

void BlockSelector::SetLevel(int level) {
  const int next = std::clamp(level, 0, m_height);
  if (next == m_level) return;
  std::vector<bool> bits(static_cast<std::size_t>(Power(m_treeK, next)), false);
  // The lowest base-K digit of a bit index is the octant of the finest
  // coordinate bits: dropping d digits is dividing every coordinate by 2^d.
  const auto step = static_cast<std::size_t>(Power(m_treeK, std::abs(next - m_level)));
  if (next < m_level) {
    for (std::size_t i = 0; i < m_bits.size(); ++i)
      if (m_bits[i]) bits[i / step] = true;
  } else {
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = m_bits[i / step];
  }
  m_bits = std::move(bits);
  m_level = next;
}

void BlockSelector::SelectAll() {
  m_bits.assign(m_bits.size(), true);
  m_show = true;
}

void BlockSelector::UnselectAll() {
  m_bits.assign(m_bits.size(), false);
  m_show = false;
}

bool BlockSelector::ReadBox(glm::vec3& boxMin, glm::vec3& boxMax) const {
  VoxelHost* host = HostFor(m_core);
  ITransformation* pose = host != nullptr ? host->TransformationOf(m_project) : nullptr;
  if (pose == nullptr) return false;
  std::tie(boxMin, boxMax) = pose->GetBoundingBox();
  return true;
}

void BlockSelector::HandlePoint(const glm::vec3& point, int action) {
  glm::vec3 boxMin(0.0f);
  glm::vec3 boxMax(0.0f);
  if (!ReadBox(boxMin, boxMax)) return;
  // Written so that a coordinate that is not a number is outside.
  for (int axis = 0; axis < 3; ++axis)
    if (!(point[axis] >= boxMin[axis] && point[axis] <= boxMax[axis])) return;
  const glm::ivec3 bricks = BricksPerAxis(m_level);
  const glm::vec3 brickSize = (boxMax - boxMin) / glm::vec3(bricks);
  glm::ivec3 brick(0);
  for (int axis = 0; axis < 3; ++axis)
    brick[axis] = BrickAlong(point[axis] - boxMin[axis], brickSize[axis], bricks[axis]);
  const auto index = static_cast<std::size_t>(BrickCoordinatesToIndex(brick, m_treeK, m_level));
  if (action == k_select) {
    m_bits[index] = true;
    m_show = true;
  } else if (action == k_unselect) {
    m_bits[index] = false;
  }
  const bool unselecting = (action & 1) != 0;
  DrawOutline(brick, boxMin, brickSize, k_pointedInset, k_pointedWidth,
              unselecting ? k_unselectColour : k_selectColour);
}

void BlockSelector::Draw() {
  if (!m_show) return;
  if (std::find(m_bits.begin(), m_bits.end(), true) == m_bits.end()) {
    m_show = false;
    return;
  }
  glm::vec3 boxMin(0.0f);
  glm::vec3 boxMax(0.0f);
  if (!ReadBox(boxMin, boxMax)) return;
  const glm::ivec3 bricks = BricksPerAxis(m_level);
  const glm::vec3 brickSize = (boxMax - boxMin) / glm::vec3(bricks);
  glm::ivec3 brick(0);
  for (brick.x = 0; brick.x < bricks.x; ++brick.x)
    for (brick.y = 0; brick.y < bricks.y; ++brick.y)
      for (brick.z = 0; brick.z < bricks.z; ++brick.z)
        if (m_bits[static_cast<std::size_t>(BrickCoordinatesToIndex(brick, m_treeK, m_level))])
          DrawOutline(brick, boxMin, brickSize, k_selectedInset, k_selectedWidth, k_selectColour);
}

void BlockSelector::DrawOutline(const glm::ivec3& brick, const glm::vec3& boxMin, const glm::vec3& brickSize,
                                float inset, float width, const glm::ivec4& colour) const {
  VoxelHost* host = HostFor(m_core);
  if (host == nullptr) return;
  const glm::vec3 lower = boxMin + glm::vec3(brick) * brickSize + inset;
  const glm::vec3 upper = boxMin + glm::vec3(brick + 1) * brickSize - inset;
  host->DrawBoxOf(m_project, lower, upper, glm::mat4(1.0f), k_solid, width, colour);
}

std::vector<std::int64_t> BlockSelector::GetSelectedNodeIDs() const {
  // The nodes of the coarser levels, (K^L - 1) / (K - 1), summed.
  std::int64_t above = 0;
  for (int i = 0; i < m_level; ++i) above += Power(m_treeK, i);
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < m_bits.size(); ++i)
    if (m_bits[i]) ids.push_back(static_cast<std::int64_t>(i) + above);
  return ids;
}

std::array<std::uint8_t, 2> BlockSelector::GetHandFlags() const {
  return {static_cast<std::uint8_t>(m_handFlags[0] ? 1 : 0), static_cast<std::uint8_t>(m_handFlags[1] ? 1 : 0)};
}

void BlockSelector::SetHandFlags(std::uint16_t flags) {
  m_handFlags[0] = (flags & 0xFF) != 0;
  m_handFlags[1] = (flags >> 8) != 0;
}
