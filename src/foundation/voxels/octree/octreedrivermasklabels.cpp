// Labels computed elsewhere (a segmentation of the box) put into the mask
// octree the user sees and saves. While the mask-octree preview is on, the
// volume pass draws each brick's own mask brick, so labels that only reach
// the renderer's single mask raster would never show nor be saved; here
// they go the way a painted stroke goes: into the drawn bricks' mask
// bricks, then queued for saving and down-sampling, their stored
// descendants marked outdated.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "vfframework/vfopengl.h"

namespace {

bool Overlaps(const glm::vec3& aMin, const glm::vec3& aMax, const glm::vec3& bMin, const glm::vec3& bMax) {
  return glm::all(glm::lessThan(aMin, bMax)) && glm::all(glm::greaterThan(aMax, bMin));
}

}  // namespace

bool OctreeDriver::WriteLabelsIntoMaskOctree(const Raster& labels, const glm::ivec3& labelExtent,
                                             const glm::vec3& boxMin, const glm::vec3& boxMax) {
  if (m_renderer == nullptr || !m_renderer->GetMaskOctreePreview() || m_maskBricks.empty()) return false;
  if (labels.GetData() == nullptr || labels.GetDataType() != Raster::R16 ||
      glm::any(glm::lessThan(labelExtent, glm::ivec3(1))) || glm::any(glm::greaterThan(labelExtent, labels.GetSize())))
    return false;
  const glm::vec3 span = boxMax - boxMin;
  // NaN corners fail the comparison too.
  if (!glm::all(glm::greaterThan(span, glm::vec3(0.0f)))) return false;

  bool wrote = false;
  for (const DrawItem& item : GetDrawList()) {
    const int node = item.node;
    if (node < 0 || node >= static_cast<int>(m_maskBricks.size()) || !Overlaps(item.min, item.max, boxMin, boxMax))
      continue;
    MaskBrick& mask = m_maskBricks[static_cast<std::size_t>(node)];
    // What lies outside the box stays what the user had: a stored brick not
    // read yet is read, an outdated one rebuilt from its ancestor.
    if (!mask.hasData && MaskEntryOf(node) >= 2) LoadMaskBricksIntoTextures({node});
    PrepareMaskBrick(node);
    mask.texture.Unbind();
    const std::uint64_t entry = MaskEntryOf(node);
    if ((entry & 1u) != 0 || (!mask.hasData && entry >= 2)) {
      // Starting from zeros would drop the stored ids beside the box.
      Print(2, "Labels not written into mask block %d: its stored mask could not be read.", node);
      continue;
    }
    Raster raster = Raster::ConstructEmpty(Raster::R16, m_maskBlockSize);
    if (raster.GetData() == nullptr) continue;
    if (mask.hasData && mask.texture.GetSize() == m_maskBlockSize) {
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glGetTextureImage(mask.texture.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT,
                        static_cast<GLsizei>(raster.GetDataSize()), raster.GetData());
    }
    // Voxels are placed as the painting program places them: over the data
    // brick's own size when it has one, the padding beyond it left alone.
    glm::ivec3 extent = m_maskBlockSize;
    const std::size_t slot = static_cast<std::size_t>(node);
    if (slot < m_bricks.size() && m_bricks[slot].loaded) {
      const glm::ivec3 data = m_bricks[slot].texture.GetSize();
      if (glm::all(glm::lessThanEqual(data, m_maskBlockSize)) && glm::all(glm::greaterThan(data, m_maskBlockSize - 4)) &&
          data != glm::ivec3(4))
        extent = data;
    }
    const glm::vec3 brickSpan = item.max - item.min;
    for (int z = 0; z < extent.z; ++z)
      for (int y = 0; y < extent.y; ++y) {
        std::uint8_t* row = raster.GetScanLinePtr(y, z);
        for (int x = 0; x < extent.x; ++x) {
          const glm::vec3 at = item.min + (glm::vec3(x, y, z) + 0.5f) / glm::vec3(extent) * brickSpan;
          const glm::vec3 f = (at - boxMin) / span;
          if (glm::any(glm::lessThan(f, glm::vec3(0.0f))) || glm::any(glm::greaterThan(f, glm::vec3(1.0f)))) continue;
          const glm::ivec3 l = glm::clamp(glm::ivec3(glm::floor(f * glm::vec3(labelExtent))), glm::ivec3(0),
                                          labelExtent - 1);
          std::memcpy(row + 2 * static_cast<std::size_t>(x), labels.GetScanLinePtr(l.y, l.z) + 2 * static_cast<std::size_t>(l.x),
                      2);
        }
      }
    if (MaskEntryOf(node) < 2) AppendMaskBlock(m_frame, node);
    SetMaskBrickRaster(node, std::move(raster));
    m_updatedMaskBlocks[node] = DrawItem{item.min, item.max, node};
    wrote = true;
  }
  if (wrote) HandleUpdatedMaskBlocks(false);
  return wrote;
}
