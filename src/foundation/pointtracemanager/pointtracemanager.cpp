// The seven traces, their records and the position queries of the point
// tracer tool.
#include "foundation/pointtracemanager/pointtracemanager.h"

#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationcolours.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/pointtracemanager/vfserialisationpointtrace.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

using Trace = PointTraceManager::Trace;

// Records live under this prefix in voxel units. The older one is read solely by the move in
// InjectDB.
const char* const k_family = "tracking";
const char* const k_olderFamily = "traces";

// Stored positions are in voxels and positions in memory in physical units, so loading multiplies
// by the voxel size: 10 voxels of size 0.5 become 5. Persist converts the other way before it
// writes.
void ScalePositions(Trace& trace, const glm::vec3& by) {
  for (auto& [frame, position] : trace.pointMap) position *= by;
}

}  // namespace

PointTraceManager::PointTraceManager() {
  // A slot's index is its colour id. The queries index m_traces after no more than an IsTraceId
  // check, so all seven slots must exist from here on.
  m_traces.resize(k_traceCount);
  for (int id = 0; id < k_traceCount; ++id) m_traces[static_cast<std::size_t>(id)].name = GetColorNameByID(id);
}

PointTraceManager::~PointTraceManager() = default;

void PointTraceManager::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database.Set(database);
  ProjectIO::DBAccessor& store = *m_database.Get();
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);

  // The older family held physical units under any key: each record moves
  // under its trace's name. One that does not read, or whose name makes no
  // key, stays where it is (reported), so nothing is lost by the move.
  std::vector<std::pair<std::string, Trace>> older;
  // The records are collected first and moved afterwards, so the store is not written to or
  // deleted from while it is being walked.
  AnnotationRecords::ForEachInFamily<Trace>(store, k_olderFamily, [&older](Trace&& trace, const ProjectIO::DBIterator& it) {
    older.emplace_back(it.GetKey(), std::move(trace));
  });
  for (auto& [key, trace] : older) {
    for (auto& [frame, position] : trace.pointMap) position = AnnotationRecords::ToVoxels(position, voxelSize);
    std::string newKey;
    if (!AnnotationRecords::ExperimentKey(store, std::string(k_family) + "::" + trace.name, newKey)) continue;
    // Whether the write worked is told by the failure count staying the same. The old record is
    // deleted only then, after the new one is in place.
    const std::uint64_t failedBefore = store.GetFailedWriteCount();
    store.PutValue(newKey, trace);
    if (store.GetFailedWriteCount() == failedBefore) store.DeleteRaw(key);
  }

  // This runs after the move, so records moved a moment ago are loaded by the same call.
  AnnotationRecords::ForEachInFamily<Trace>(store, k_family, [&](Trace&& trace, const ProjectIO::DBIterator& it) {
    // The name inside the record picks the slot, not the key. If two records carry the same name,
    // the one visited later replaces the other.
    const int id = GetIDNameByColor(trace.name);
    if (!IsTraceId(id)) {
      Print(1, "The trace record %s names the trace \"%.64s\", which is none of the seven; it is not loaded.",
            it.GetKey().c_str(), trace.name.c_str());
      return;
    }
    ScalePositions(trace, voxelSize);
    m_traces[static_cast<std::size_t>(id)] = std::move(trace);
  });
}

// The names stay, because the exports label their points with them.
void PointTraceManager::ClearAllTrace() {
  for (Trace& trace : m_traces) trace.pointMap.clear();
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionAtFrame(int colorId, Frame frame) const {
  const glm::vec3 none(0.0f);
  if (!IsTraceId(colorId)) return {false, none};
  const Trace::PointMap& points = m_traces[static_cast<std::size_t>(colorId)].pointMap;
  if (points.empty()) return {false, none};
  // The first point after the frame; the one before it is then the last at or before the frame.
  // With points at 2 and 6, frame 3 falls between them and gets t = 0.25.
  const auto next = points.upper_bound(frame);
  // Tested before std::prev, which must not be applied to begin().
  if (next == points.begin()) return {true, next->second};
  const auto prev = std::prev(next);
  if (next == points.end() || prev->first == frame) return {true, prev->second};
  // Here prev->first < frame < next->first, so neither unsigned difference can wrap and the
  // divisor is not zero.
  const float t = static_cast<float>(frame - prev->first) / static_cast<float>(next->first - prev->first);
  return {false, (next->second - prev->second) * t + prev->second};
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionLowerBoundAtFrame(int colorId, Frame frame) const {
  const glm::vec3 none(0.0f);
  if (!IsTraceId(colorId)) return {false, none};
  const Trace::PointMap& points = m_traces[static_cast<std::size_t>(colorId)].pointMap;
  if (points.empty()) return {false, none};
  const auto next = points.upper_bound(frame);
  if (next == points.begin()) return {true, next->second};
  const auto prev = std::prev(next);
  // With points at 2 and 6, frames 4 and 6 both answer the point at 2, while frame 2 has nothing
  // earlier and answers false.
  if (prev->first < frame) return {true, prev->second};
  if (prev == points.begin()) return {false, none};
  return {true, std::prev(prev)->second};
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionUpperBoundAtFrame(int colorId, Frame frame) const {
  const glm::vec3 none(0.0f);
  if (!IsTraceId(colorId)) return {false, none};
  const Trace::PointMap& points = m_traces[static_cast<std::size_t>(colorId)].pointMap;
  // An empty trace needs no test of its own: upper_bound gives end(), which answers false.
  const auto next = points.upper_bound(frame);
  if (next == points.end()) return {false, none};
  return {true, next->second};
}

PointTraceManager::NearestPoint PointTraceManager::GetNearestPoint(const glm::vec3& position) const {
  NearestPoint best;
  float bestDistance = 1e12f;
  for (int id = 0; id < k_traceCount; ++id) {
    for (const auto& [frame, point] : m_traces[static_cast<std::size_t>(id)].pointMap) {
      const float distance = glm::distance(point, position);
      if (distance < bestDistance) {
        bestDistance = distance;
        // Frames above 2147483647 turn negative in this cast, so colorId rather than frame tells a
        // hit from no hit.
        best = {static_cast<std::int32_t>(frame), id, point};
      }
    }
  }
  return best;
}

glm::ivec3 PointTraceManager::GetColorByID(int id) const { return AnnotationColours::ByID(id); }

const char* PointTraceManager::GetColorNameByID(int id) { return AnnotationColours::NameByID(id); }

int PointTraceManager::GetIDNameByColor(std::string name) { return AnnotationColours::IDByName(name); }
