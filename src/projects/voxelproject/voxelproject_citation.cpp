// The citation panel drawn flat under a voxel project's bounding box.
#include <glm/glm.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/coretrace.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// Room units per panel pixel.
constexpr float k_roomPerPixel = 0.00015f;
// The background's margin around the label, in room units.
constexpr float k_backgroundMargin = 0.0015f;
// How far out from the box's lowest y each layer lies, in room units: the
// label outermost, the background behind it and the mirrored label behind
// that, so that each side sees its own label over the background.
constexpr float k_labelDrop = 0.01f;
constexpr float k_backgroundDrop = 0.009f;
constexpr float k_mirroredLabelDrop = 0.008f;

const glm::ivec4 k_white(255, 255, 255, 255);

// One plane from its first corner, the corner along x and the corner along
// z; the planes take their extent from the corners, not from the size.
void AddCorners(GeometryRenderer& renderer, const glm::vec3& first, const glm::vec3& alongX, const glm::vec3& alongZ) {
  renderer.AddVertex(first, 0.0f, k_white);
  renderer.AddVertex(alongX, 0.0f, k_white);
  renderer.AddVertex(alongZ, 0.0f, k_white);
}

}  // namespace

void VoxelProject::DrawCitationPanel() {
  m_calls.Add(Call::DrawCitationPanel);
  ShellTrace::Add("VoxelProject::DrawCitationPanel");
  GeometryRenderer* front = GetGrFront();
  if (front == nullptr || m_transformation == nullptr) return;

  // The front renderer draws in voxel coordinates: room lengths become
  // lengths along the voxel x axis.
  const float s = m_transformation->RoomToVoxelLength(1.0f);
  const glm::vec3 low = m_transformation->GetBoundingBox().first;
  const int w = m_citationPanelSize.x;
  const int h = m_citationPanelSize.y;
  const glm::ivec2 size(w, h);
  const glm::ivec2 half(w / 2, h / 2);
  const float halfWidth = static_cast<float>(w) * k_roomPerPixel * s;
  const float halfDepth = static_cast<float>(h) * k_roomPerPixel * s;
  // The panel's corner meets the box's lowest corner.
  const float cx = low.x + halfWidth;
  const float cz = low.z + halfDepth;

  const float backgroundWidth = (static_cast<float>(w) * k_roomPerPixel + k_backgroundMargin) * s;
  const float backgroundDepth = (static_cast<float>(h) * k_roomPerPixel + k_backgroundMargin) * s;
  float y = low.y - k_backgroundDrop * s;
  AddCorners(*front, {cx - backgroundWidth, y, cz - backgroundDepth}, {cx + backgroundWidth, y, cz - backgroundDepth},
             {cx - backgroundWidth, y, cz + backgroundDepth});
  front->SetBillboardTexture(m_citationBackground, size + glm::ivec2(10), half);
  front->EndRoundedPlanes();

  y = low.y - k_labelDrop * s;
  AddCorners(*front, {cx - halfWidth, y, cz - halfDepth}, {cx + halfWidth, y, cz - halfDepth},
             {cx - halfWidth, y, cz + halfDepth});
  front->SetBillboardTexture(m_citationLabel, size, half);
  front->EndRoundedPlanes();

  // Seen from the other side the text reads left to right as well.
  y = low.y - k_mirroredLabelDrop * s;
  AddCorners(*front, {cx + halfWidth, y, cz - halfDepth}, {cx - halfWidth, y, cz - halfDepth},
             {cx + halfWidth, y, cz + halfDepth});
  front->SetBillboardTexture(m_citationLabel, size, half);
  front->EndRoundedPlanes();
}
