#pragma once
// The GPU's decision of every voxel of one padded raster of a mesh creation:
// one dispatch of the renderer's "Mask" program (classification, u_cullPaint
// 0) over the raster, read back into the raster's own bytes, where marching
// cubes reads it. Frame thread, with the OpenGL context current.
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class BrickTexture;
class Raster;
namespace VF {
class Shader;
}

struct MeshVoxelClassification {
  // First and end cube of the part inside the creation region; -1 on every
  // face that is not closed.
  glm::ivec3 rangeMin{-1};
  glm::ivec3 rangeMax{-1};
  // Normalised volume coordinates.
  glm::vec3 regionMin{0.0f};
  glm::vec3 regionMax{1.0f};
  // The raster's box, its max grown by one voxel.
  glm::vec3 boxMin{0.0f};
  glm::vec3 boxMax{1.0f};
  int channel = 0;
  int bytesPerChannel = 1;
  // 16-bit labels (one 16-bit channel raster) instead of inside bytes.
  bool labelOutput = false;
  bool cullOnly = false;
  bool maskOctreeMask = false;
  // Written by the call: the work groups dispatched (0 when refused).
  glm::ivec3 groups{0};
};

// The ids of a 16-bit mask brick read back as an R16 raster of its size;
// empty for a brick of another format or without data.
VOXMIRA_API Raster ReadMaskBrick(const BrickTexture& brick);

// Overwrites the raster with the classification: without label output the
// byte at (voxel start + bytes per channel x channel) is non-zero exactly for
// an inside voxel; with it every voxel holds its 16-bit label, and a
// half-float raster becomes R16. False, with one line and the raster
// untouched, for a raster label output cannot hold (not one 16-bit channel),
// an invalid raster or a program that is not linked.
VOXMIRA_API bool ExtractMeshVoxelsOnGpu(Raster& raster, VF::Shader& shader, BrickTexture& maskBrick,
                                        MeshVoxelClassification& settings);
