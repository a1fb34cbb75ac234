#pragma once
// Test access to DenseVoxelRenderer's palette row: which palette the atlas
// programs last read, by its rows and filter.
#include "foundation/voxels/render/densevoxelrenderer.h"

class DenseVoxelRendererProbe {
 public:
  explicit DenseVoxelRendererProbe(DenseVoxelRenderer& renderer) : m_renderer(renderer) {}
  int PaletteRows() const { return m_renderer.m_paletteRow.Rows(); }
  PaletteRow::Mode PaletteMode() const { return m_renderer.m_paletteRow.GetMode(); }

 private:
  DenseVoxelRenderer& m_renderer;
};
