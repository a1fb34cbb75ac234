#pragma once
// Test access to DenseVoxelRenderer's palette row: a test turns it off to
// draw the same view through the filtered palette lookup.
#include "foundation/voxels/render/densevoxelrenderer.h"

class DenseVoxelRendererProbe {
 public:
  explicit DenseVoxelRendererProbe(DenseVoxelRenderer& renderer) : m_renderer(renderer) {}
  void UsePaletteRow(bool use) { m_renderer.m_usePaletteRow = use; }
  int PaletteRows() const { return m_renderer.m_paletteRow.Rows(); }

 private:
  DenseVoxelRenderer& m_renderer;
};
