/*
 * Keeps the boxes in a map, mirrors them to the project store, and turns handle hovers and drags
 * into changes of those boxes. The hover callbacks made in CreateHandles record a hand's
 * selection, DragCorner and DragEdge act on it, and PlaceHandles moves the handles to match. Drags
 * change memory only; a box reaches the store through AddBox, SaveBox or the deferred save that
 * Update carries out. Each box has a layer of the object scene named after its id, which is
 * switched with the displayed frame. Load supplies the accessor and the voxel size that saving
 * relies on.
 */
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/common.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/logging.h"
#include "pythonengine/pythonengine.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "vfframework/vfassert.h"

namespace {

constexpr float k_boxDash = -1.0f;
constexpr float k_boxWidth = 0.002f;
const glm::ivec4 k_boxColour(10, 160, 10, 255);
const glm::ivec4 k_otherFrameColour(10, 160, 10, 50);
constexpr float k_selectedSize = 0.0075f;
constexpr float k_handleSize = 0.005f;
const glm::ivec4 k_grabbedColour(160, 10, 10, 255);
const glm::ivec4 k_selectedColour(25, 235, 15, 255);
const glm::ivec4 k_handleColour(158, 43, 17, 255);

// The id a record key ends in: its part after the last "::", a whole
// decimal int32 and nothing else.
bool IdOfKey(const std::string& key, int& id) {
  const std::size_t cut = key.rfind("::");
  const std::string_view last = cut == std::string::npos ? std::string_view(key) : std::string_view(key).substr(cut + 2);
  if (last.empty()) return false;
  const char* end = last.data() + last.size();
  // from_chars stops at the first character that is no digit, so "12a" parses as 12 with `stop`
  // short of the end and is rejected by the second test. A number too large for an int is rejected
  // through `error`.
  const auto [stop, error] = std::from_chars(last.data(), end, id);
  return error == std::errc() && stop == end;
}

// Lays out six floats in bytes 0 to 23 and the frame in bytes 24 to 27, in the machine's own byte
// order. Load reads the same layout, so the two must change together. The corners are expected
// already divided by the voxel size.
std::string RecordOf(const glm::vec3& min, const glm::vec3& max, std::int32_t frame) {
  float values[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
  std::string bytes(AutoTracker::k_recordSize, '\0');
  std::memcpy(bytes.data(), values, sizeof(values));
  std::memcpy(bytes.data() + sizeof(values), &frame, sizeof(frame));
  return bytes;
}

}  // namespace

AutoTracker::AutoTracker(Core* core, bool attached, std::unique_ptr<Room> room)
    : m_core(core),
      m_attached(attached),
      m_room(std::move(room)),
      m_database(std::make_unique<ProjectIO::DBAccessor>()),
      m_self(std::make_shared<AutoTracker*>(this)),
      m_handles(std::make_shared<ObjectScene>()) {}

// Nulls the shared pointer before any member is destroyed. A hover callback that arrives during
// the teardown may still lock its weak pointer, and it then finds null and returns.
AutoTracker::~AutoTracker() { *m_self = nullptr; }

// Each bit of the corner index picks the maximum on one axis: bit 0 for x, bit 1 for y, bit 2 for
// z. Corner 5 is therefore max x, min y, max z. DragCorner and k_boxEdgeCorners depend on this
// numbering.
glm::vec3 AutoTracker::CornerOf(const BoundingBox& box, int corner) {
  return glm::vec3((corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                   (corner & 4) != 0 ? box.max.z : box.min.z);
}

// A tracker without a room counts as locked, so it never tries to write or delete a record.
bool AutoTracker::IsStoreLocked() const { return m_room == nullptr || m_room->IsStoreLocked(); }

void AutoTracker::Load(const ProjectIO::DBAccessor& accessor) {
  *m_database = accessor;
  // Needed before the loop below, which multiplies the stored corners by it; SaveBox divides by
  // the same value.
  m_voxelSize = AnnotationRecords::VoxelSize(accessor);
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(accessor, k_family, prefix)) return;
  std::vector<std::string> keys;
  for (ProjectIO::DBIterator it(accessor, prefix); it.IsValid(); it.Next()) {
    if (!it.IsValueEmpty()) keys.push_back(it.GetKey());
  }
  for (const std::string& key : keys) {
    std::string bytes;
    if (!accessor.GetRaw(key, bytes)) continue;
    int id = 0;
    if (!IdOfKey(key, id)) {
      Print(1, "The tracking box record \"%s\" does not end in a box number; it is skipped.", key.c_str());
      continue;
    }
    if (bytes.size() != k_recordSize) {
      Print(1, "The tracking box record \"%s\" holds %zu bytes instead of %zu; it is skipped.", key.c_str(),
            bytes.size(), k_recordSize);
      continue;
    }
    float values[6];
    std::int32_t frame = 0;
    std::memcpy(values, bytes.data(), sizeof(values));
    std::memcpy(&frame, bytes.data() + sizeof(values), sizeof(frame));
    // Clears the handles that an earlier load or an earlier key with the same id left behind. Keys
    // ending in "1" and "01" both give id 1, and the later one replaces the box.
    m_handles->ClearLayer(LayerOf(id));
    BoundingBox& box = m_boundingBoxes[id];
    box = BoundingBox{};
    box.min = glm::vec3(values[0], values[1], values[2]) * m_voxelSize;
    box.max = glm::vec3(values[3], values[4], values[5]) * m_voxelSize;
    box.frame = frame;
    CreateHandles(id, box);
  }
}

void AutoTracker::CreateHandles(int id, BoundingBox& box) {
  // The callbacks hold a weak pointer and not `this`, because a handle can be kept alive by others
  // after the tracker is gone.
  const std::weak_ptr<AutoTracker*> self = m_self;
  const std::string layer = LayerOf(id);
  auto make = [&](bool corner, int index) {
    auto handle = std::make_shared<InteractivePoint>();
    // The tools pick within their own distance of the handle's centre.
    handle->SetRadius(0.0f);
    handle->SetHoverEnterCallback([self, id, index, corner](bool hand) {
      const std::shared_ptr<AutoTracker*> alive = self.lock();
      if (!alive || *alive == nullptr) return;
      // A hand selects one handle at a time: the other kind is cleared.
      AutoTracker& tracker = **alive;
      if (corner) {
        tracker.SetCornerSelection(id, index, hand);
        tracker.m_edgeSelection[Slot(hand)].first = -1;
      } else {
        tracker.SetEdgeSelection(id, index, hand);
        tracker.m_cornerSelection[Slot(hand)].first = -1;
      }
    });
    handle->SetHoverExitCallback([self, corner](bool hand) {
      const std::shared_ptr<AutoTracker*> alive = self.lock();
      if (!alive || *alive == nullptr) return;
      (corner ? (*alive)->m_cornerSelection : (*alive)->m_edgeSelection)[Slot(hand)].first = -1;
    });
    m_handles->AddObject(handle, layer);
    return handle;
  };
  for (int c = 0; c < k_corners; ++c) box.corners[static_cast<std::size_t>(c)] = make(true, c);
  for (int e = 0; e < k_edges; ++e) box.edges[static_cast<std::size_t>(e)] = make(false, e);
  PlaceHandles(box);
  m_handles->SetLayerFlag(layer, box.frame == DisplayedFrame());
}

// Must run after every change of a box's min or max: DragCorner compares the handle's position
// with box.min to tell which faces the corner lies on. An edge handle sits at the midpoint of its
// two corners, and missing handles are skipped.
void AutoTracker::PlaceHandles(BoundingBox& box) const {
  for (int c = 0; c < k_corners; ++c) {
    if (box.corners[static_cast<std::size_t>(c)]) box.corners[static_cast<std::size_t>(c)]->SetPosition(CornerOf(box, c));
  }
  for (int e = 0; e < k_edges; ++e) {
    if (!box.edges[static_cast<std::size_t>(e)]) continue;
    const glm::vec3 a = CornerOf(box, k_boxEdgeCorners[e][0]);
    const glm::vec3 b = CornerOf(box, k_boxEdgeCorners[e][1]);
    box.edges[static_cast<std::size_t>(e)]->SetPosition(0.5f * (a + b));
  }
}

// The two volume corners may come in any order, so the bounds are sorted on each axis first.
// Without a room the point is returned unchanged.
glm::vec3 AutoTracker::ClampToVolume(const glm::vec3& point) const {
  if (m_room == nullptr) return point;
  const std::pair<glm::vec3, glm::vec3> volume = m_room->VolumeBox();
  glm::vec3 p = point;
  for (int a = 0; a < 3; ++a) {
    const float lo = std::min(volume.first[a], volume.second[a]);
    const float hi = std::max(volume.first[a], volume.second[a]);
    if (p[a] > hi) p[a] = hi;
    if (p[a] < lo) p[a] = lo;
  }
  return p;
}

int AutoTracker::AddBox(const glm::vec3& a, const glm::vec3& b) {
  // Takes the first gap in the ids: with boxes 0, 1 and 3 the new box gets 2.
  int id = 0;
  while (m_boundingBoxes.count(id) != 0) ++id;
  BoundingBox& box = m_boundingBoxes[id];
  box.frame = DisplayedFrame();
  // The points are sorted per axis before clamping, and clamping keeps that order, so min never
  // exceeds max here.
  box.min = ClampToVolume(glm::min(a, b));
  box.max = ClampToVolume(glm::max(a, b));
  CreateHandles(id, box);
  SaveBox(id);
  return id;
}

void AutoTracker::RemoveBox(int id) {
  // The box and its handles go even while the store is locked; only the record then stays.
  m_boundingBoxes.erase(id);
  m_handles->ClearLayer(LayerOf(id));
  if (IsStoreLocked()) return;
  AnnotationRecords::DeleteRecord(*m_database, AnnotationRecords::NumberedKey(k_family, id));
}

void AutoTracker::SaveBox(int id) {
  if (IsStoreLocked()) return;
  const auto found = m_boundingBoxes.find(id);
  VXASSERT(found != m_boundingBoxes.end(), "There is no tracking box %d to store.", id);
  if (found == m_boundingBoxes.end()) return;
  std::string key;
  if (!AnnotationRecords::ExperimentKey(*m_database, AnnotationRecords::NumberedKey(k_family, id), key)) return;
  const BoundingBox& box = found->second;
  // A failed write is only reported; the box stays in memory as it is.
  if (!m_database->PutRaw(key, RecordOf(box.min / m_voxelSize, box.max / m_voxelSize, box.frame)))
    Print(2, "The tracking box record \"%s\" was not written: %s", key.c_str(), m_database->GetLastWriteProblem().c_str());
}

void AutoTracker::SetCornerSelection(int id, int corner, bool hand) { m_cornerSelection[Slot(hand)] = {id, corner}; }

void AutoTracker::SetEdgeSelection(int id, int edge, bool hand) { m_edgeSelection[Slot(hand)] = {id, edge}; }

void AutoTracker::DragCorner(glm::vec3& point, bool hand) {
  point = ClampToVolume(point);
  // A copy, because the hover callbacks run further down overwrite the hand's selection while its
  // id is still needed.
  const Selection selection = m_cornerSelection[Slot(hand)];
  const auto found = m_boundingBoxes.find(selection.first);
  if (selection.first < 0 || found == m_boundingBoxes.end()) return;
  if (selection.second < 0 || selection.second >= k_corners) return;
  BoundingBox& box = found->second;
  const std::shared_ptr<InteractiveObject> handle = box.corners[static_cast<std::size_t>(selection.second)];
  const glm::vec3 p = handle ? handle->GetPosition() : CornerOf(box, selection.second);
  glm::vec3 fixed(0.0f);
  for (int a = 0; a < 3; ++a) {
    // On each axis the side that the dragged corner lies on follows the point, and the opposite
    // side becomes the fixed one. If both sides coincide, min is the one that moves.
    if (box.min[a] != p[a]) {
      box.max[a] = point[a];
      fixed[a] = box.min[a];
    } else {
      box.min[a] = point[a];
      fixed[a] = box.max[a];
    }
  }
  // Recomputes the corner index from the side of the fixed corner that the point is now on. With x
  // from 0 to 4, corner 1 dragged to x = -2 leaves max.x at -2 and the fixed side at 0, so bit 0
  // drops and it becomes corner 0. The swap below then restores min.x = -2 and max.x = 0.
  const int corner = (point.x > fixed.x ? 1 : 0) + (point.y > fixed.y ? 2 : 0) + (point.z > fixed.z ? 4 : 0);
  if (corner != selection.second) {
    // The drag crossed the opposite face: the selection follows the
    // dragged corner to its new index.
    const std::shared_ptr<InteractiveObject> next = box.corners[static_cast<std::size_t>(corner)];
    // The old handle's exit must come before the new handle's enter: the exit callback clears the
    // hand's selection whatever it names, and would wipe the one just made.
    if (handle && handle->IsHovered(hand)) {
      handle->SetHovered(hand, false);
      if (handle->GetHoverExitCallback()) handle->GetHoverExitCallback()(hand);
    }
    if (next && !next->IsHovered(hand)) {
      next->SetHovered(hand, true);
      if (next->GetHoverEnterCallback()) next->GetHoverEnterCallback()(hand);
    }
    // Set again here because the enter callback is skipped when the next handle was already
    // hovered.
    SetCornerSelection(selection.first, corner, hand);
    const glm::vec3 low = glm::min(box.min, box.max);
    box.max = glm::max(box.min, box.max);
    box.min = low;
  }
  PlaceHandles(box);
}

void AutoTracker::DragEdge(glm::vec3& point, bool hand) {
  const Selection selection = m_edgeSelection[Slot(hand)];
  const auto found = m_boundingBoxes.find(selection.first);
  if (selection.first < 0 || found == m_boundingBoxes.end()) return;
  if (selection.second < 0 || selection.second >= k_edges) return;
  BoundingBox& box = found->second;
  // Without a room the bounds are so wide that they do not limit the drag in practice.
  const std::pair<glm::vec3, glm::vec3> volume =
      m_room != nullptr ? m_room->VolumeBox() : std::make_pair(glm::vec3(-1e30f), glm::vec3(1e30f));
  const glm::vec3 c0 = CornerOf(box, k_boxEdgeCorners[selection.second][0]);
  const glm::vec3 c1 = CornerOf(box, k_boxEdgeCorners[selection.second][1]);
  for (int a = 0; a < 3; ++a) {
    const float w = std::abs(box.max[a] - box.min[a]);
    const float low = std::min(box.min[a], box.max[a]);
    // Tells where the edge lies on this axis, and so how far the box reaches to either side of the
    // point. Both ends off the low side put the whole width below, both on it put the width above,
    // and one of each means the edge runs along this axis with half its length on either side.
    const bool off0 = c0[a] != low;
    const bool off1 = c1[a] != low;
    float p = point[a];
    float below = 0.0f;
    float above = 0.0f;
    if (off0 && off1) {
      below = w;
    } else if (off0 != off1) {
      const float d = std::abs(c1[a] - c0[a]);
      below = 0.5f * d;
      above = 0.5f * d;
    } else {
      above = w;
    }
    const float lo = std::min(volume.first[a], volume.second[a]);
    const float hi = std::max(volume.first[a], volume.second[a]);
    // Limits the handle so that the whole box stays inside, not just the point. In a volume from 0
    // to 10, an edge 4 long on this axis and dragged to 9 is held at 8, so the box spans 6 to 10.
    if (p + above > hi) p = hi - above;
    // The lower bound wins for a box larger than the volume.
    if (p - below < lo) p = lo + below;
    point[a] = p;
  }
  const std::shared_ptr<InteractiveObject> handle = box.edges[static_cast<std::size_t>(selection.second)];
  // Both corners shift by the same amount, measured from the handle's old position, so the box
  // keeps its size.
  const glm::vec3 delta = point - (handle ? handle->GetPosition() : 0.5f * (c0 + c1));
  box.min += delta;
  box.max += delta;
  PlaceHandles(box);
}

std::uint16_t AutoTracker::GetRefreshFlags() const {
  // Flags of 0 for the first hand and 1 for the second give 0x0100, and SetRefreshFlags splits
  // that back into the same two bytes.
  return static_cast<std::uint16_t>(m_refresh[0] | (m_refresh[1] << 8));
}

void AutoTracker::SetRefreshFlags(std::uint16_t bothFlags) {
  m_refresh[0] = static_cast<std::uint8_t>(bothFlags & 0xFF);
  m_refresh[1] = static_cast<std::uint8_t>(bothFlags >> 8);
}

void AutoTracker::ShowFrame(int frame, bool visible) {
  for (const auto& [id, box] : m_boundingBoxes) {
    if (box.frame == frame) m_handles->SetLayerFlag(LayerOf(id), visible);
  }
}

void AutoTracker::TrackBoxes(int channel) {
  if (!HasProject()) return;
  // Hides the handles of every frame during the run. ShowFrame brings back those of the displayed
  // frame at the end, since Update switches layers only when the frame has changed.
  for (const auto& entry : m_boundingBoxes) m_handles->SetLayerFlag(LayerOf(entry.first), false);
  m_room->StopPlayback();
  OpenPythonConsole();
  PrintFuncConsole(
      "The Auto Tracker is now working to track the bounding boxes. The GUI window is hidden, but Voxmira is "
      "still running!\n");
  PrintFuncConsole("When the prediction has finished, the GUI window will reopen. Please do not close this console "
                   "window.\n");
  PrintFuncConsole("Tracking on channel %d.\n", channel + 1);
  const int count = static_cast<int>(m_boundingBoxes.size());
  for (const auto& entry : m_boundingBoxes) {
    PrintFuncConsole("\nStarting tracking of box %d/%d", entry.first + 1, count);
    m_room->ReloadTracks();
  }
  ShowFrame(DisplayedFrame(), true);
  ClosePythonConsole();
  // Sets the refresh flag of both hands at once, one in each byte.
  SetRefreshFlags(0x0101);
}

void AutoTracker::Update(GeometryRenderer& renderer) {
  // Handled before the project check and cleared before saving, so one request leads to one
  // attempt at most.
  if (m_deferredSave >= 0) {
    const int id = m_deferredSave;
    m_deferredSave = -1;
    // A box removed while it was being dragged has nothing left to store.
    if (m_boundingBoxes.count(id) != 0) SaveBox(id);
  }
  if (!HasProject()) {
    m_drawRequested = false;
    return;
  }
  const int frame = DisplayedFrame();
  if (frame != m_lastFrame) {
    // Every box's layer, not only those of the frame left: a frame changed
    // between the load and the first update leaves no stale handles.
    for (const auto& entry : m_boundingBoxes) m_handles->SetLayerFlag(LayerOf(entry.first), entry.second.frame == frame);
    m_lastFrame = frame;
  }
  if (m_drawRequested) {
    for (const auto& [id, box] : m_boundingBoxes) {
      if (box.frame != frame) {
        m_room->DrawDashedBox(renderer, box.min, box.max, k_boxDash, k_boxWidth, k_otherFrameColour);
        continue;
      }
      m_room->DrawDashedBox(renderer, box.min, box.max, k_boxDash, k_boxWidth, k_boxColour);
      auto add = [&](const std::shared_ptr<InteractiveObject>& handle, int index,
                     const std::array<Selection, 2>& selections) {
        if (!handle) return;
        // The first slot that matches wins: when both hands select the same handle, the grabbing
        // state of slot 0 decides its colour.
        int selectedBy = -1;
        for (int slot = 0; slot < 2; ++slot) {
          if (selections[static_cast<std::size_t>(slot)].first == id &&
              selections[static_cast<std::size_t>(slot)].second == index) {
            selectedBy = slot;
            break;
          }
        }
        if (selectedBy < 0) {
          m_room->AddSphere(renderer, handle->GetPosition(), k_handleSize, k_handleColour);
        } else {
          m_room->AddSphere(renderer, handle->GetPosition(), k_selectedSize,
                            m_grabbing[static_cast<std::size_t>(selectedBy)] != 0 ? k_grabbedColour
                                                                                    : k_selectedColour);
        }
      };
      for (int c = 0; c < k_corners; ++c) add(box.corners[static_cast<std::size_t>(c)], c, m_cornerSelection);
      for (int e = 0; e < k_edges; ++e) add(box.edges[static_cast<std::size_t>(e)], e, m_edgeSelection);
      m_room->EndSpheres(renderer);
    }
  }
  // A request lasts for one Update, so a caller that stops renewing it makes the boxes disappear.
  m_drawRequested = false;
}
