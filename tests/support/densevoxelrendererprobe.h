#pragma once
// Test access to DenseVoxelRenderer's palette row (which palette the atlas
// programs last read, by its rows and filter) and to the brush and probe
// a tool asked for last, and its mask-colour texture.
#include "foundation/voxels/render/densevoxelrenderer.h"

class DenseVoxelRendererProbe {
 public:
  explicit DenseVoxelRendererProbe(DenseVoxelRenderer& renderer) : m_renderer(renderer) {}
  int PaletteRows() const { return m_renderer.m_paletteRow.Rows(); }
  PaletteRow::Mode PaletteMode() const { return m_renderer.m_paletteRow.GetMode(); }
  std::uint64_t PaletteReadBacks() const { return m_renderer.m_paletteRow.ReadBacks(); }
  glm::vec3 BrushPosition() const { return m_renderer.m_brushPosition; }
  float BrushRadius() const { return m_renderer.m_brushRadius; }
  bool BrushErases() const { return m_renderer.m_eraseMask; }
  const glm::mat4& CubeRotation() const { return m_renderer.m_cubeRotation; }
  // What the octree's draw last gave: the volume's extent in data units
  // and the voxel scale that makes a flat stroke's thickness.
  glm::vec3 VolumeExtent() const { return m_renderer.m_volumeExtent; }
  glm::vec3 VoxelScale() const { return m_renderer.m_voxelScale; }
  // 0 pick, 1 merge, 2 delete.
  int ProbeMode() const { return m_renderer.m_probeForMerge ? 1 : m_renderer.m_probeForDelete ? 2 : 0; }
  void ClearProbe() { m_renderer.m_probeRequested = false; }
  // (first, second), as a pick and a merge probe leave them.
  void SetPickedIDs(std::uint16_t first, std::uint16_t second) { m_renderer.m_pickedIDs = {first, second}; }
  // The mask-colour texture (256 x 256 RGBA8, id low byte across, high
  // byte down); null before a table is loaded.
  std::shared_ptr<VF::Texture> MaskColors() const { return m_renderer.m_maskColors; }

 private:
  DenseVoxelRenderer& m_renderer;
};
