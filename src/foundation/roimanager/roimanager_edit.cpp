// The region manager's frame step and the editing of its box in the room:
// handles, drags, 2-D segmentation slices, and the box shared with a room.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include <glm/common.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr float k_outlineWidth = 0.002f;
const glm::ivec4 k_outlineColour(10, 160, 10, 255);
constexpr float k_handleSize = 0.005f;
const glm::ivec4 k_handleColour(158, 43, 17, 255);
// A handle under a hand is drawn half as large again as the others, 0.0075 against 0.005.
constexpr float k_highlightSize = 0.0075f;
const glm::ivec4 k_highlightColour(25, 235, 15, 255);

// The corners of each edge, first corner first.
constexpr int k_edgeCorners[12][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                                      {6, 4}, {5, 4}, {2, 3}, {1, 3}, {1, 5}, {2, 6}};

bool IsFiniteVec(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool AnyNonZero(const glm::vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }

// The display forms a peer may send: 0 to 3, or bit 2 set with only the
// three switch bits (3 to 5) beside it.
bool IsDisplayMode(std::int32_t mode) { return (mode >= 0 && mode <= 3) || ((mode & ~0x3C) == 0 && (mode & 4) != 0); }

}  // namespace

// Any configured value outside 0 to 2 becomes -1, which callers take as "no plane". In DragCorner
// it also works as an axis number that the loop never meets, so no axis is skipped.
int ROIManager::ImagingPlaneAxis() {
  const int axis = ConfigManager::GetIntVariable("imagingPlaneFor2DSegmentation");
  return axis >= 0 && axis <= 2 ? axis : -1;
}

// Returns false and leaves `lo` and `hi` untouched when there is no host or no transformation, so
// callers must test the result before using them.
bool ROIManager::ProjectBounds(glm::vec3& lo, glm::vec3& hi) const {
  const VoxelHost* host = Host();
  if (host == nullptr) return false;
  // An attached manager measures against its own project; any other uses the main project's
  // transformation.
  const ITransformation* transformation =
      m_isAttached ? host->TransformationOf(host->OwnVoxelProject(true)) : host->MainTransformation();
  if (transformation == nullptr) return false;
  std::tie(lo, hi) = transformation->GetBoundingBox();
  return true;
}

// Rebuilds the corners and edge ends that DragCorner and DragEdge read, so a drag works on the
// geometry of the last draw and not on a box changed since.
void ROIManager::DrawRoi(GeometryRenderer* renderer) {
  const VoxelHost* host = Host();
  const bool capturing = host != nullptr && host->IsCapturingKeyFrames();
  if (!m_showRoi || capturing || !m_drawBoundingBox) {
    // With the lists empty and the highlights at -1, a drag finds no handle to hold, so a box that
    // is not drawn cannot be resized or moved through its handles.
    m_roiCorners.clear();
    m_roiEdges.clear();
    m_highlightedCorner = {-1, -1};
    m_highlightedEdge = {-1, -1};
    return;
  }
  // The outline is the local user's aid: the host draws it unshared.
  if (VoxelHost* drawer = Host())
    drawer->DrawBoxOf(OwnProject(), m_roiMin, m_roiMax, glm::mat4(1.0f), -1.0f, k_outlineWidth, k_outlineColour);
  m_roiCorners.clear();
  // The bits of `c` choose the upper coordinate: 4 for x, 2 for y, 1 for z. Corner 5 is thus (max
  // x, min y, max z). DragCorner computes its new index with the same weights, so the two must
  // change together.
  for (int c = 0; c < 8; ++c)
    m_roiCorners.emplace_back((c & 4) != 0 ? m_roiMax.x : m_roiMin.x, (c & 2) != 0 ? m_roiMax.y : m_roiMin.y,
                              (c & 1) != 0 ? m_roiMax.z : m_roiMin.z);
  // The two corners of an edge differ in a single bit, so its ends differ on one axis at most.
  // ClampEdgeDrag relies on this to tell the axis along the edge from the two across it.
  m_roiEdges.clear();
  for (const auto& edge : k_edgeCorners)
    m_roiEdges.emplace_back(m_roiCorners[static_cast<std::size_t>(edge[0])],
                            m_roiCorners[static_cast<std::size_t>(edge[1])]);
  // The return comes after the lists are filled, so the drags have their geometry even without a
  // renderer.
  if (renderer == nullptr) return;
  // A locked box shows its outline without handles, unless resizing for the mask octree is
  // enabled.
  if (!m_locked || m_resizingForMaskOctree) {
    for (int c = 0; c < 8; ++c) {
      const bool lit = c == m_highlightedCorner.first || c == m_highlightedCorner.second;
      renderer->AddVertex(m_roiCorners[static_cast<std::size_t>(c)], lit ? k_highlightSize : k_handleSize,
                          lit ? k_highlightColour : k_handleColour);
    }
    for (int e = 0; e < 12; ++e) {
      const bool lit = e == m_highlightedEdge.first || e == m_highlightedEdge.second;
      const auto& edge = m_roiEdges[static_cast<std::size_t>(e)];
      renderer->AddVertex((edge.first + edge.second) * 0.5f, lit ? k_highlightSize : k_handleSize,
                          lit ? k_highlightColour : k_handleColour);
    }
  }
  renderer->EndSpheres();
}

// Moves the three faces that meet in the held corner. `n` collects the index the corner has
// afterwards: an axis adds its weight (4, 2, 1) when the dragged side ends up as the upper one.
// Dragging corner 7 below the lower x face gives n = 3, so the hand goes on holding the same point
// under its new number.
void ROIManager::DragCorner(glm::vec3 position, bool right) {
  position = ClampToProjectBounds(position);
  std::int32_t& held = right ? m_highlightedCorner.first : m_highlightedCorner.second;
  const std::int32_t k = held;
  // A corner is only held as drawn last frame.
  if (k >= 0 && static_cast<std::size_t>(k) < m_roiCorners.size()) {
    const glm::vec3 p = m_roiCorners[static_cast<std::size_t>(k)];
    const int skipped = m_is2DSegmentationMode ? ImagingPlaneAxis() : -1;
    std::int32_t n = 0;
    for (int a = 0; a < 3; ++a) {
      if (a == skipped) continue;
      const std::int32_t w = 4 >> a;
      // The exact comparison works because DrawRoi copied the corner from these same values: a
      // coordinate that differs from the minimum came from the maximum. On a flat axis both are
      // equal and the minimum moves.
      if (m_roiMin[a] != p[a]) {
        m_roiMax[a] = position[a];
        if (m_roiMin[a] < position[a]) n += w;
      } else {
        m_roiMin[a] = position[a];
        if (position[a] > m_roiMax[a]) n += w;
      }
    }
    if (n != k) {
      held = n;
      // After a crossing the minimum may exceed the maximum on an axis. Sorting restores the order
      // that the new index in `held` assumes.
      const glm::vec3 lower = glm::min(m_roiMin, m_roiMax);
      const glm::vec3 upper = glm::max(m_roiMin, m_roiMax);
      m_roiMin = lower;
      m_roiMax = upper;
      ResetCountProofreading();
    }
  }
  m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
}

// Limits where the middle of the held edge may go so that the whole box stays in the volume.
// `below` and `above` are the box's reach from that middle on each axis. For a box from 2 to 6 in
// x held by an edge at x = 2, `above` is 4; in a volume ending at 10, a position of 8 is pulled
// back to 6. Without a held edge or bounds the position comes back unchanged.
glm::vec3 ROIManager::ClampEdgeDrag(glm::vec3 position, bool right) const {
  const std::int32_t k = right ? m_highlightedEdge.first : m_highlightedEdge.second;
  glm::vec3 lo(0.0f);
  glm::vec3 hi(0.0f);
  if (k < 0 || static_cast<std::size_t>(k) >= m_roiEdges.size() || !ProjectBounds(lo, hi)) return position;
  const auto& [e1, e2] = m_roiEdges[static_cast<std::size_t>(k)];
  for (int a = 0; a < 3; ++a) {
    const float low = std::min(m_roiMin[a], m_roiMax[a]);
    const float extent = std::abs(m_roiMax[a] - m_roiMin[a]);
    float below = 0.0f;
    float above = 0.0f;
    // Along the edge the box reaches half its length to either side; across it, the full extent
    // lies on one side only.
    if (e1[a] != e2[a]) {
      below = -std::abs(e1[a] - e2[a]) / 2.0f;
      above = std::abs(e1[a] - e2[a]) / 2.0f;
    } else if (e1[a] == low) {
      above = extent;
    } else {
      below = -extent;
    }
    // Testing against both bounds makes the check independent of which of `lo` and `hi` is larger
    // on the axis. The lower side is handled last, so a box larger than the volume ends up aligned
    // with the lower bound.
    if (lo[a] < position[a] + above && hi[a] < position[a] + above) position[a] = std::max(lo[a], hi[a]) - above;
    if (lo[a] > position[a] + below && hi[a] > position[a] + below) position[a] = std::min(lo[a], hi[a]) - below;
  }
  return position;
}

void ROIManager::DragEdge(glm::vec3 position, bool right) {
  const std::int32_t k = right ? m_highlightedEdge.first : m_highlightedEdge.second;
  if (k < 0 || static_cast<std::size_t>(k) >= m_roiEdges.size()) return;
  position = ClampEdgeDrag(position, right);
  const auto& edge = m_roiEdges[static_cast<std::size_t>(k)];
  glm::vec3 delta = position - (edge.first + edge.second) * 0.5f;
  const int axis = m_is2DSegmentationMode ? ImagingPlaneAxis() : -1;
  glm::vec3 voxelSize(1.0f);
  glm::vec3 lo(0.0f);
  glm::vec3 hi(0.0f);
  if (axis >= 0) {
    // Whole slices need a voxel size to count them by and a volume to
    // count from: without either the slab stays where it is.
    if (!CurrentVoxelSize(voxelSize) || !ProjectBounds(lo, hi)) return;
    // The move across the plane snaps to whole voxels: with a voxel size of 0.5, a pull of 0.7 is
    // 1.4 slices, rounds to 1 and moves the slab by 0.5.
    delta[axis] = std::round(delta[axis] / voxelSize[axis]) * voxelSize[axis];
    m_areMenusDirty = {true, true};
  }
  if (!IsFiniteVec(delta)) return;
  m_roiMin += delta;
  m_roiMax += delta;
  if (axis >= 0) {
    // Slices count from 1 at the lower bound: with the bound at -10, a voxel size of 0.5 and the
    // slab's minimum at -8, the result is 5. The clamp keeps the conversion to a 32-bit integer in
    // range.
    const double slice = static_cast<double>(m_roiMin[axis] - lo[axis]) / voxelSize[axis] + 1.0;
    m_segmentationSliceNumber = static_cast<std::int32_t>(
        std::clamp(slice, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }
  ResetCountProofreading();
}

// Switching the mode off does not bring mask-octree resizing back. SetIsRoiDrawn clears this mode,
// so a caller that needs both must call it first.
void ROIManager::SetIs2DSegmentationMode(bool on) {
  m_is2DSegmentationMode = on;
  if (on) m_resizingForMaskOctree = false;
}

std::int32_t ROIManager::Get2DSegmentationSliceCount() const {
  const int axis = ImagingPlaneAxis();
  glm::vec3 voxelSize(1.0f);
  glm::vec3 lo(0.0f);
  glm::vec3 hi(0.0f);
  if (axis < 0 || !CurrentVoxelSize(voxelSize) || !ProjectBounds(lo, hi)) return 0;
  const double count = static_cast<double>(hi[axis] - lo[axis]) / voxelSize[axis];
  // Written as a negation so that a NaN count gives 0 as well. A partial voxel at the end is not
  // counted: 21.5 becomes 21.
  if (!(count > 0.0)) return 0;
  return static_cast<std::int32_t>(std::min(count, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// Only stores the number; the box moves when Perform2DSegmentationSlice runs. 0 becomes 1, and a
// number past the end becomes the last slice. A negative one turns into a very large unsigned
// value and so also gives the last slice.
void ROIManager::Set2DSegmentationSlice(std::int32_t slice) {
  m_segmentationSliceNumber =
      slice == 0 ? 1
                 : static_cast<std::int32_t>(std::min(static_cast<std::uint32_t>(slice),
                                                      static_cast<std::uint32_t>(Get2DSegmentationSliceCount())));
  m_areMenusDirty = {true, true};
}

void ROIManager::Perform2DSegmentationSlice() {
  const int axis = ImagingPlaneAxis();
  if (!m_is2DSegmentationMode || axis < 0) return;
  glm::vec3 voxelSize(1.0f);
  glm::vec3 lo(0.0f);
  glm::vec3 hi(0.0f);
  if (!CurrentVoxelSize(voxelSize) || !ProjectBounds(lo, hi)) return;
  // The limit is applied again because DragEdge stores its number without comparing it with the
  // slice count.
  m_segmentationSliceNumber = static_cast<std::int32_t>(std::min(
      static_cast<std::uint32_t>(m_segmentationSliceNumber), static_cast<std::uint32_t>(Get2DSegmentationSliceCount())));
  // The inverse of the computation in DragEdge: slice 5 with a voxel size of 0.5 and a lower bound
  // of -10 starts at 4 * 0.5 - 10 = -8.
  m_roiMin[axis] = static_cast<float>(m_segmentationSliceNumber - 1) * voxelSize[axis] + lo[axis];
  m_roiMax[axis] = m_roiMin[axis] + voxelSize[axis];
  m_roiDimensions = glm::abs(m_roiMax - m_roiMin);
  // The corners are stored under the selected region's id, after both have their new values. An
  // unlocked box leaves the store as it is.
  if (m_locked) {
    AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMin", m_selectedRoiID), m_roiMin);
    AnnotationRecords::WriteRecord(*m_dbAccessor, AnnotationRecords::NumberedKey("roiMax", m_selectedRoiID), m_roiMax);
  }
}

void ROIManager::UpdateKeyFrame() {
  if (VoxelHost* host = Host()) host->CaptureWorldStateKeyFrame();
}

void ROIManager::PublishRoi(BaseProject*) {
  VoxelHost* host = Host();
  // Cleared before the host is checked, so a request made without a host is dropped and not
  // repeated each frame.
  m_performRoi = false;
  if (host == nullptr) return;
  VoxelProject* project = OwnProject();
  // The lock sent to the room is derived from the two corners, not from m_locked.
  const bool locked = AnyNonZero(m_roiMin) && AnyNonZero(m_roiMax);
  host->ShareRoi(m_roiMin, m_roiMax, locked, false);
  if (RenderSchemes* schemes = host->RenderSchemesOf(project)) {
    if (RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID()))
      host->ShareVariant(render->GetActiveVariant(), host->IsAttached(project));
  }
  host->RefreshMeshesFromRoi(project);
  // Comes last, so that the key frame is captured after the variant has been shared and the
  // surfaces refreshed.
  UpdateKeyFrame();
}

// Needs a host, which Update checks before the call. Each kind of shared item is judged
// separately: a refused display mode or colour does not keep the box from being applied.
void ROIManager::FollowSharedRoi() {
  VoxelHost* host = Host();
  VoxelHost::SharedRoiItems shared = host->TakeSharedRoiItems();
  if (!shared.received) return;
  VoxelProject* project = OwnProject();

  if (!IsDisplayMode(shared.displayMode)) {
    Print(1, "The shared mask display mode %d is none the room sends; the mask display stays\nFile:%s\nline:%d\n",
          shared.displayMode, __FILE__, __LINE__);
  } else if (m_renderer != nullptr) {
    // Forms 0 to 3 are shorthand for bit sets: 8 shows masked voxels, 16 unmasked ones, 32 the
    // mask colours. Form 2 is 44 = 32 + 8 + 4, masked voxels in their colours with the unmasked
    // hidden. The 4 only marks a value as a bit set and switches nothing.
    static constexpr std::int32_t k_modeBits[4] = {20, 60, 44, 12};
    const std::int32_t bits = shared.displayMode <= 3 ? k_modeBits[shared.displayMode] : shared.displayMode;
    m_renderer->SetShowMaskedVoxels((bits & 8) != 0);
    m_renderer->SetShowUnmaskedVoxels((bits & 16) != 0);
    m_renderer->SetShowMaskColors((bits & 32) != 0);
  }

  if (!shared.strokes.empty() && m_renderer != nullptr) {
    if (m_octreeDriver != nullptr) {
      // The raster is uploaded only on the change to ignoring the mask octree; strokes that arrive
      // while the flag is still set skip it.
      if (!m_octreeDriver->GetIgnoreMaskOctree()) m_renderer->UploadMaskRaster(false);
      m_octreeDriver->SetIgnoreMaskOctree(true);
    }
    // The renderer refuses the records no peer could have sent.
    for (const MaskStroke& stroke : shared.strokes) m_renderer->QueueMaskStroke(stroke);
  }

  // Only the first pair is applied: the room sends one change per frame.
  if (!shared.colourPairs.empty() && shared.colourPairs.front().first > 0) {
    const auto [id, colour] = shared.colourPairs.front();
    // While no table is loaded the colour still goes to the renderer, but nothing is kept here.
    if (!m_maskColors.empty() && id >= m_maskColors.size()) {
      Print(1, "The shared colour of mask %u lies beyond the colour table of %zu; the colours stay\nFile:%s\nline:%d\n",
            static_cast<unsigned>(id), m_maskColors.size(), __FILE__, __LINE__);
    } else {
      if (m_renderer != nullptr) m_renderer->SetMaskColor(id, colour);
      if (id < m_maskColors.size()) m_maskColors[id] = colour;
    }
  }

  // Checked before the comparisons below, since NaN equals nothing and would make the box look
  // changed every frame. Display mode, strokes and colours have been applied by now and stay.
  if (!IsFiniteVec(shared.min) || !IsFiniteVec(shared.max)) {
    Print(1, "The shared region (%g, %g, %g)-(%g, %g, %g) is not finite; the box stays\nFile:%s\nline:%d\n",
          static_cast<double>(shared.min.x), static_cast<double>(shared.min.y), static_cast<double>(shared.min.z),
          static_cast<double>(shared.max.x), static_cast<double>(shared.max.y), static_cast<double>(shared.max.z),
          __FILE__, __LINE__);
    return;
  }
  const bool sharedShown = AnyNonZero(shared.min) || AnyNonZero(shared.max);
  // An unchanged box takes over only the lock, which spares a surface refresh on every frame.
  if (shared.min == m_roiMin && shared.max == m_roiMax) {
    m_locked = shared.locked;
  } else {
    if (m_locked && !shared.locked) {
      // The sharer unlocked and changed the box: selection and strokes go.
      SelectRoiByID(0);
      if (m_renderer != nullptr) m_renderer->ClearMaskStrokes();
      SetRoiBB(shared.min, shared.max, false);
    } else {
      SetRoiBB(shared.min, shared.max, sharedShown);
    }
    host->RefreshMeshesFromRoi(project);
  }
  m_isRoiDrawn = sharedShown;
  m_is2DSegmentationMode = false;
  if (ShownProject() != nullptr && m_renderer != nullptr) m_renderer->SetMaskOctreePreview(m_isRoiDrawn);
  // Two zero corners mean that the sharer has no box, so a selection still held here is dropped as
  // well.
  if (m_selectedRoiID != 0 && !sharedShown) SelectRoiByID(0);
  // Has the last word on visibility, whatever was passed to SetRoiBB above: the box shows when its
  // corners differ.
  m_showRoi = m_roiMax != m_roiMin;
}

void ROIManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  // Runs first so that a box set by a finished mesh fill is drawn, shared and handed on in the
  // same frame.
  m_taskManager->ProcessCallbacks();
  DrawRoi(renderer);
  const VoxelHost* host = Host();
  // A pending local box takes precedence: in that frame the shared items are not taken.
  if (m_performRoi) {
    PublishRoi(project);
  } else if (host != nullptr && (host->IsSessionUser() || host->IsNarrationPlayingOrPaused())) {
    FollowSharedRoi();
  }
  // The driver's limit lasts one traversal: it is set again every frame.
  if (m_showRoi) {
    if (m_octreeDriver != nullptr) m_octreeDriver->SetRoi(m_roiMin, m_roiMax);
    SetRoiTransformOnRenderer();
  }
}
