#pragma once
// What one surface request from the voxels carries from stage to stage: the
// request's own fixed part, which all its rasters share, and the payload of
// one raster (meshmanager_creation.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/rasterneighbours.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"

class MeshSet;
namespace VF {
class Shader;
}

// What every raster of one request shares; fixed once the request returns.
struct MeshCreationRequest {
  MeshSet* meshes = nullptr;
  bool attached = false;
  ProjectIO::Project project;
  std::string projectName;
  VF::Shader* shader = nullptr;
  int frame = 0;
  std::vector<std::uint16_t> labels;
  std::string baseName;
  int depth = 0;
  int treeK = 8;
  float edge = 1.0f;
  CreationBox region;
  int channel = 0;
  bool positiveMask = false;
  bool components = false;
  bool simplify = false;
  bool bitFlagLabels = false;
  bool segmentation = false;
  bool maskOctreePreview = false;
  int smoothing = 0;
  ProjectIO::DataType dataType = ProjectIO::UINT8;
  // Level-grid units to physical units.
  glm::mat4 scale{1.0f};
  // The mask colours of the labels, taken on the frame thread.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> maskColours;

  // One slot per label value, and surfaces per label.
  bool LabelMode() const { return (positiveMask || segmentation) && !components; }
  // The GPU writes 16-bit labels rather than inside bytes.
  bool LabelOutput() const { return (positiveMask && !components) || segmentation; }
  bool MarchesLabels() const { return LabelMode() && !labels.empty(); }
};

struct RasterJob {
  std::shared_ptr<const MeshCreationRequest> request;
  int index = 0;
  CreationBox box;
  CreationBox local;
  WatertightFaces faces{};
  Raster padded;
  MarchRange range;
  glm::ivec3 origin{0};
  glm::ivec3 levelSize{0};
  // The upper neighbours the raster was padded from (directions 0 to 6).
  std::array<bool, k_neighbourDirections> paddedFrom{};
  int channel = 0;
  std::uint32_t channelByteOffset = 0;
};

