// The octree driver's cut planes: ten slots, the selected one, how many are
// in use, and the current render's "CUT_PLANE" option that follows them.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"

namespace {

// Passes the variant on through the host, and does nothing without one.
void ShareVariant(VoxelHost* host, bool attached, int variant) {
  if (host != nullptr) host->ShareVariant(variant, attached);
}

}  // namespace

// Stores the plane in the selected slot and switches the render's option on if it was off.
// Rejected input returns before anything has changed. The host hears of the variant only if share
// is set and this call did the switching.
void OctreeDriver::SetCutPlaneObject(const glm::vec4& plane, bool share) {
  if (!std::isfinite(plane.x) || !std::isfinite(plane.y) || !std::isfinite(plane.z) || !std::isfinite(plane.w)) {
    Print(1, "The cut plane (%g, %g, %g, %g) is not a plane: it is not stored", plane.x, plane.y, plane.z, plane.w);
    return;
  }
  // Only the ten slots exist: a selection outside them stores nothing.
  if (m_cutPlaneIndex < 0 || m_cutPlaneIndex >= k_maxCutPlanes) {
    Print(1, "Cut plane slot %d does not exist (slots 0 to %d): the plane is not stored", m_cutPlaneIndex,
          k_maxCutPlanes - 1);
    return;
  }
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (render != nullptr && !render->IsOptionEnabled("CUT_PLANE")) {
    render->EnableOption("CUT_PLANE", true, false);
    // The active variant is read after EnableOption, so the one passed on reflects the switch.
    if (share) ShareVariant(m_host, m_isAttached, render->GetActiveVariant());
  }
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  // Brings the list to its ten slots, as zero planes, if it does not have them yet.
  if (m_cutPlanes.size() != static_cast<std::size_t>(k_maxCutPlanes)) m_cutPlanes.assign(k_maxCutPlanes, glm::vec4(0.0f));
  m_cutPlanes[static_cast<std::size_t>(m_cutPlaneIndex)] = plane;
  // The count reaches up to the highest slot written: storing in slot 3 with one plane in use
  // makes it 4, while rewriting slot 0 leaves it as it was.
  m_cutPlaneCount = std::max(m_cutPlaneCount, m_cutPlaneIndex + 1);
}

// Empties all slots and selects the first. The render's option is switched off only with share
// set; otherwise it stays as it is.
void OctreeDriver::ResetCutplane(bool share) {
  m_cutPlaneIndex = 0;
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    m_cutPlaneCount = 0;
    m_cutPlanes.assign(k_maxCutPlanes, glm::vec4(0.0f));
  }
  if (m_renderer != nullptr) m_renderer->ClearClipPlanes();
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (share && render != nullptr && render->IsOptionEnabled("CUT_PLANE")) {
    render->EnableOption("CUT_PLANE", false, false);
    ShareVariant(m_host, m_isAttached, render->GetActiveVariant());
  }
}

void OctreeDriver::RemoveCutplane(int slot) {
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    // A slot not in use holds no plane: lowering the count for it would
    // drop a plane in use from drawing while streaming still applied it.
    if (slot < 0 || slot >= k_maxCutPlanes || slot >= m_cutPlaneCount) return;
    if (m_cutPlanes.size() != static_cast<std::size_t>(k_maxCutPlanes)) m_cutPlanes.assign(k_maxCutPlanes, glm::vec4(0.0f));
    // Later planes move down one slot and a zero plane fills the end, so the list stays at ten.
    // Removing slot 1 of A, B, C leaves A, C with a count of 2.
    m_cutPlanes.erase(m_cutPlanes.begin() + slot);
    m_cutPlanes.push_back(glm::vec4(0.0f));
    m_cutPlaneCount -= 1;
    // Selects the first free slot, so that the next plane stored is appended. Even after removing
    // one of ten this is slot 9, still in range.
    m_cutPlaneIndex = m_cutPlaneCount;
  }
  if (m_renderer != nullptr) m_renderer->SetClipPlane(slot, glm::vec4(0.0f));
}

// Takes any index unchecked; SetCutPlaneObject refuses to store while it is out of range.
void OctreeDriver::SelectCutplaneIndex(int index) { m_cutPlaneIndex = index; }

// Wraps from the last slot to the first, whereas PreviousCutplane stops at slot 0.
void OctreeDriver::NextCutplane() { m_cutPlaneIndex = m_cutPlaneIndex >= k_maxCutPlanes - 1 ? 0 : m_cutPlaneIndex + 1; }

void OctreeDriver::PreviousCutplane() {
  if (m_cutPlaneIndex > 0) --m_cutPlaneIndex;
}

// Returns a copy made under the lock, so the caller can read it while another thread changes the
// planes.
std::vector<glm::vec4> OctreeDriver::GetCutPlaneList() const {
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  return m_cutPlanes;
}
