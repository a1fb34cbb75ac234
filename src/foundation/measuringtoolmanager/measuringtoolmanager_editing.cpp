// The measuring tool's edits: the lists change at once, the store follows
// under the annotation write rule, and the session hears every change.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/measuringtoolmanager/measurementrecords.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "foundation/voxels/octree/itransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"

namespace {

// Keeps two in-memory lists, distances and angles, in step with numbered store records, label
// objects and the multiplayer session. A measurement's store number is its list index plus one, so
// the newest can be dropped in place, while removing one from the middle renumbers its successors
// through RemoveLabelAt and RewriteStore. UpdateHover searches the lists for the point nearest a
// hand and leaves a slot, stamped with the current generation, that HoveredAnchor, HoveredAngle,
// MoveHoveredPoint and DeleteHovered check before they use its indices. MoveHoveredPoint changes
// the lists alone; RewriteStore is what carries such a change to the store and the session.
MultiplayerClient* Client(const Core* core) { return core != nullptr ? SessionHost::Of(core)->Client() : nullptr; }

// "distanceMeasurements::<n>::": every anchor of measurement n and nothing
// of measurement 10n.
std::string AnchorsPrefix(int measurement) {
  return AnnotationRecords::NumberedKey(MeasurementRecords::k_distanceFamily, measurement) + "::";
}

const char* CountKey(MeasuringToolManager::LabelKind kind) {
  return kind == MeasuringToolManager::LabelKind::Distance ? MeasurementRecords::k_distanceCount
                                                           : MeasurementRecords::k_angleCount;
}

}  // namespace

// The null test comes first because the methods here dereference m_database.Get() only after this
// has returned true. A false result stops the store writes alone: adding, deleting and clearing
// still change the lists.
bool MeasuringToolManager::MayWrite() const {
  return m_database.Get() != nullptr && AnnotationRecords::MayWrite(m_core);
}

// Sends the whole list rather than the one change, so it has to run after the list has been
// updated. Without a core or a client it does nothing.
void MeasuringToolManager::AnnounceDistances() {
  if (MultiplayerClient* client = Client(m_core)) client->UpdateLengthMeasurements(m_distances);
}

void MeasuringToolManager::AnnounceAngles() {
  if (MultiplayerClient* client = Client(m_core)) client->UpdateAngleMeasurements(m_angles);
}

void MeasuringToolManager::AddDistance(std::vector<glm::vec3> positions, std::vector<float> segmentLengths) {
  // Taken before the push_back at the end, hence the plus one: with two distances in the list the
  // new one is number 3.
  const int number = static_cast<int>(m_distances.size()) + 1;
  Distance distance;
  distance.reserve(positions.size());
  float travelled = 0.0f;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    float segment = 0.0f;
    // A given length wins over the geometry, so a stored length survives RewriteStore; positions
    // beyond the end of segmentLengths get the straight line from the previous one. Positions at x
    // = 0, 3 and 7 with lengths {0, 3} yield segments 0, 3, 4 and cumulative lengths 0, 3, 7.
    if (i < segmentLengths.size()) {
      segment = segmentLengths[i];
    } else if (i > 0) {
      segment = glm::distance(positions[i - 1], positions[i]);
    }
    travelled += segment;
    distance.push_back(Anchor{positions[i], segment, travelled});
  }
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    MeasurementRecords::PutDistance(store, number, distance, AnnotationRecords::VoxelSize(store));
    AnnotationRecords::WriteRawInt(store, MeasurementRecords::k_distanceCount, number);
  }
  // The move comes last because PutDistance above still reads the local distance.
  m_distances.push_back(std::move(distance));
  AnnounceDistances();
}

void MeasuringToolManager::AddAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2) {
  // Pushed before the store is written, so the number below is the new size without a plus one,
  // unlike in AddDistance.
  m_angles.push_back(AngleAnchor{vertex, ref1, ref2, ComputeAngle(ref1, vertex, ref2)});
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    const int number = static_cast<int>(m_angles.size());
    AnnotationRecords::WriteRecord(store, MeasurementRecords::AngleKey(number),
                                   MeasurementRecords::StoredAngle(m_angles.back(), AnnotationRecords::VoxelSize(store)));
    AnnotationRecords::WriteRawInt(store, MeasurementRecords::k_angleCount, number);
  }
  AnnounceAngles();
}

void MeasuringToolManager::DeleteDistance() { DeleteNewest(LabelKind::Distance); }

void MeasuringToolManager::DeleteAngle() { DeleteNewest(LabelKind::Angle); }

void MeasuringToolManager::ClearDistances() { ClearKind(LabelKind::Distance); }

void MeasuringToolManager::ClearAngles() { ClearKind(LabelKind::Angle); }

// Removes the last measurement of a kind, which needs no renumbering. The count is read before
// anything is popped, because the record keys, the new count and the label key all derive from it.
void MeasuringToolManager::DeleteNewest(LabelKind kind) {
  const bool distances = kind == LabelKind::Distance;
  const int count = static_cast<int>(distances ? m_distances.size() : m_angles.size());
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    // An angle's number is the highest in use, so no other angle's key
    // begins with it.
    AnnotationRecords::DeleteWithPrefix(store, distances ? AnchorsPrefix(count) : MeasurementRecords::AngleKey(count));
    // On an empty list count is 0, and the clamp keeps -1 from being stored as the count.
    AnnotationRecords::WriteRawInt(store, CountKey(kind), std::max(count - 1, 0));
    AnnotationRecords::DeleteRecord(store, MeasurementRecords::LabelKey(kind, count));
  }
  if (count > 0) {
    if (distances) {
      m_distances.pop_back();
    } else {
      m_angles.pop_back();
    }
    ForgetHover();
  }
  std::vector<std::shared_ptr<InteractivePointDualTransformation>>& labels = LabelsOf(kind);
  // The label list is tested by itself, since its length is not tied to count here and pop_back on
  // an empty vector is undefined. The room is told first, while labels.back() still names the
  // label.
  if (!labels.empty()) {
    if (m_labelRoom != nullptr) m_labelRoom->RemoveLabel(kind, labels.back());
    labels.pop_back();
  }
  Announce(kind);
}

// Empties one kind completely: list, hover, labels, then the measurement records, the count and
// the label records. The other kind's list and records are left alone.
void MeasuringToolManager::ClearKind(LabelKind kind) {
  const bool distances = kind == LabelKind::Distance;
  if (distances) {
    m_distances.clear();
  } else {
    m_angles.clear();
  }
  ForgetHover();
  DropLabels(kind);
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    AnnotationRecords::DeleteFamily(store, distances ? MeasurementRecords::k_distanceFamily
                                                     : MeasurementRecords::k_angleFamily);
    AnnotationRecords::WriteRawInt(store, CountKey(kind), 0);
    AnnotationRecords::DeleteFamily(store, distances ? MeasurementRecords::k_distanceLabelFamily
                                                     : MeasurementRecords::k_angleLabelFamily);
  }
  Announce(kind);
}

void MeasuringToolManager::Announce(LabelKind kind) {
  if (kind == LabelKind::Distance) {
    AnnounceDistances();
  } else {
    AnnounceAngles();
  }
}

// Writes both lists out again from number 1. The old families go first, because after a deletion
// the list is shorter: with three distances reduced to two, the records of number 3 would
// otherwise stay behind. Label records are not rewritten here, which is why RemoveLabelAt handles
// its own.
void MeasuringToolManager::RewriteStore() {
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    AnnotationRecords::DeleteFamily(store, MeasurementRecords::k_distanceFamily);
    AnnotationRecords::WriteRawInt(store, MeasurementRecords::k_distanceCount, 0);
    // AddDistance numbers by the size of m_distances, so the list must be empty before the loop.
    // The explicit clear is needed because a moved-from vector has no guaranteed content.
    const std::vector<Distance> distances = std::move(m_distances);
    m_distances.clear();
    ForgetHover();
    for (const Distance& distance : distances) {
      std::vector<glm::vec3> positions;
      std::vector<float> segments;
      for (const Anchor& anchor : distance) {
        positions.push_back(anchor.position);
        segments.push_back(anchor.segmentLength);
      }
      // Passing the segment lengths along keeps them as they are; only the cumulative lengths are
      // summed anew. Each call also announces the list as rebuilt so far.
      AddDistance(std::move(positions), std::move(segments));
    }
    AnnotationRecords::DeleteFamily(store, MeasurementRecords::k_angleFamily);
    AnnotationRecords::WriteRawInt(store, MeasurementRecords::k_angleCount, 0);
    const std::vector<AngleAnchor> angles = std::move(m_angles);
    m_angles.clear();
    for (const AngleAnchor& angle : angles) AddAngle(angle.ref1, angle.position, angle.ref2);
  }
  // Outside the write check, so that an edit made without the right to write still reaches the
  // session.
  AnnounceAngles();
  AnnounceDistances();
}

// Deletes the measurement under hand 0 or 1; any other hand, or a slot of neither kind, is
// ignored. If the slot is stale or out of range, position stays 0, RemoveLabelAt returns at once
// and the lists are merely rewritten and announced.
void MeasuringToolManager::DeleteHovered(int hand) {
  if (hand != 0 && hand != 1) return;
  const HoverSlot slot = m_hover[hand];
  if (slot.kind != 1 && slot.kind != 2) return;
  const LabelKind kind = slot.kind == 1 ? LabelKind::Distance : LabelKind::Angle;
  const std::size_t size = kind == LabelKind::Distance ? m_distances.size() : m_angles.size();
  // The slot names its measurement only within the list it was found in.
  int position = 0;
  if (slot.generation == m_generation && slot.measurement >= 0 && static_cast<std::size_t>(slot.measurement) < size) {
    if (kind == LabelKind::Distance) {
      m_distances.erase(m_distances.begin() + slot.measurement);
    } else {
      m_angles.erase(m_angles.begin() + slot.measurement);
    }
    // From list index to store number: index 1 is measurement 2.
    position = slot.measurement + 1;
    ForgetHover();
  }
  RemoveLabelAt(kind, position);
  RewriteStore();
}

// Takes a position counted from 1 and closes the gap in the labels, their indices and their
// records. Removing position 2 of 4 leaves three labels; the last two get indices 2 and 3.
void MeasuringToolManager::RemoveLabelAt(LabelKind kind, int position) {
  std::vector<std::shared_ptr<InteractivePointDualTransformation>>& labels = LabelsOf(kind);
  if (position < 1 || static_cast<std::size_t>(position) > labels.size()) return;
  if (m_labelRoom != nullptr) m_labelRoom->RemoveLabel(kind, labels[static_cast<std::size_t>(position) - 1]);
  labels.erase(labels.begin() + (position - 1));
  for (std::size_t i = static_cast<std::size_t>(position) - 1; i < labels.size(); ++i)
    labels[i]->SetIndex(static_cast<int>(i) + 1);
  if (!MayWrite()) return;
  ProjectIO::DBAccessor& store = *m_database.Get();
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  const int count = static_cast<int>(labels.size());
  // count is already the reduced number, so count + 1 reaches the old last key. In the case of 2
  // out of 4, keys 2 to 4 are deleted and 2 to 3 written again.
  for (int m = position; m <= count + 1; ++m) AnnotationRecords::DeleteRecord(store, MeasurementRecords::LabelKey(kind, m));
  for (int m = position; m <= count; ++m)
    AnnotationRecords::WriteRecord(store, MeasurementRecords::LabelKey(kind, m),
                                   AnnotationRecords::ToVoxels(labels[static_cast<std::size_t>(m) - 1]->GetSecondPosition(),
                                                               voxelSize));
}

// Finds the nearest stored point within k_hoverDistance, measured in room space, and records it
// for the hand: false is slot 0, true is slot 1. Without a project or transformation nothing is
// found and the slot is overwritten with a default one.
MeasuringToolManager::HoverSlot MeasuringToolManager::UpdateHover(const glm::vec3& roomPoint, BaseProject* project,
                                                                  bool hand) {
  HoverSlot found;
  float best = k_hoverDistance;
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  // ProjectToRoom composes the placement anew on every call; the frame's
  // search over every stored point takes it once.
  const glm::mat4 model = transformation != nullptr ? transformation->GetModelMatrix() : glm::mat4(1.0f);
  const auto consider = [&](const glm::vec3& point, int kind, int measurement, int anchor, int number) {
    const float distance = glm::distance(roomPoint, glm::vec3(model * glm::vec4(point, 1.0f)));
    // Strictly nearer: a point exactly at the limit is not taken, the first of two equally near
    // points stays, and a NaN distance is rejected.
    if (!(distance < best)) return;
    best = distance;
    // The point is kept untransformed, in the coordinates of the lists, although the comparison
    // was made in the room.
    found = HoverSlot{kind, measurement, anchor, number, point, m_generation};
  };
  if (transformation != nullptr) {
    for (std::size_t m = 0; m < m_distances.size(); ++m)
      for (std::size_t a = 0; a < m_distances[m].size(); ++a)
        consider(m_distances[m][a].position, 1, static_cast<int>(m), static_cast<int>(a), 0);
    for (std::size_t m = 0; m < m_angles.size(); ++m) {
      const AngleAnchor& angle = m_angles[m];
      consider(angle.position, 2, static_cast<int>(m), -1, 1);
      consider(angle.ref1, 2, static_cast<int>(m), -1, 2);
      consider(angle.ref2, 2, static_cast<int>(m), -1, 3);
    }
  }
  m_hover[hand ? 1 : 0] = found;
  m_anyHover = m_hover[0].kind != 0 || m_hover[1].kind != 0;
  return found;
}

void MeasuringToolManager::ResetHover(bool hand) {
  m_hover[hand ? 1 : 0] = HoverSlot{};
  m_anyHover = m_hover[0].kind != 0 || m_hover[1].kind != 0;
}

namespace {

bool IsFinite(const glm::vec3& point) {
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

// The place of `index` in a list of `size`, or -1.
int Within(int index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size ? index : -1; }

}  // namespace

// Returns a copy, and only if the slot is a distance of the current generation with both indices
// in range. MoveHoveredPoint relies on this check before indexing.
std::optional<MeasuringToolManager::Anchor> MeasuringToolManager::HoveredAnchor(bool hand) const {
  const HoverSlot& slot = m_hover[hand ? 1 : 0];
  if (slot.kind != 1 || slot.generation != m_generation) return std::nullopt;
  const int measurement = Within(slot.measurement, m_distances.size());
  if (measurement < 0) return std::nullopt;
  const Distance& distance = m_distances[static_cast<std::size_t>(measurement)];
  const int anchor = Within(slot.anchor, distance.size());
  if (anchor < 0) return std::nullopt;
  return distance[static_cast<std::size_t>(anchor)];
}

std::optional<MeasuringToolManager::AngleAnchor> MeasuringToolManager::HoveredAngle(bool hand) const {
  const HoverSlot& slot = m_hover[hand ? 1 : 0];
  // Point 1 is the vertex, 2 is ref1 and 3 is ref2. The range matters because MoveHoveredPoint
  // takes anything but 1 and 2 as ref2.
  if (slot.kind != 2 || slot.generation != m_generation || slot.point < 1 || slot.point > 3) return std::nullopt;
  const int measurement = Within(slot.measurement, m_angles.size());
  if (measurement < 0) return std::nullopt;
  return m_angles[static_cast<std::size_t>(measurement)];
}

// Moves the hovered point in memory and leaves the slot valid, so repeated calls drag the same
// point. A non-finite position is refused before it can spoil the lengths or the angle.
bool MeasuringToolManager::MoveHoveredPoint(bool hand, const glm::vec3& position) {
  if (!IsFinite(position)) return false;
  HoverSlot& slot = m_hover[hand ? 1 : 0];
  if (slot.kind == 1 && HoveredAnchor(hand).has_value()) {
    Distance& distance = m_distances[static_cast<std::size_t>(slot.measurement)];
    distance[static_cast<std::size_t>(slot.anchor)].position = position;
    // Every segment again, in anchor order: the first anchor is its own
    // previous point, so it gets 0 and 0.
    glm::vec3 previous = distance.front().position;
    // Anchors at x = 0, 3, 7 with the middle one moved to 5 give segments 0, 5, 2 and cumulative
    // lengths 0, 5, 7. Lengths once handed to AddDistance are replaced along the whole line.
    float travelled = 0.0f;
    for (Anchor& anchor : distance) {
      anchor.segmentLength = glm::distance(anchor.position, previous);
      travelled += anchor.segmentLength;
      anchor.cumulativeLength = travelled;
      previous = anchor.position;
    }
    slot.position = position;
    return true;
  }
  if (slot.kind == 2 && HoveredAngle(hand).has_value()) {
    AngleAnchor& angle = m_angles[static_cast<std::size_t>(slot.measurement)];
    glm::vec3& moved = slot.point == 1 ? angle.position : slot.point == 2 ? angle.ref1 : angle.ref2;
    moved = position;
    angle.angle = ComputeAngle(angle.ref1, angle.position, angle.ref2);
    slot.position = position;
    return true;
  }
  return false;
}
