#pragma once
// Point traces: seven traces, one per trace colour, each holding at most one
// position per time frame of the project. The point tracer tool inserts and
// erases points and asks for the position at a frame, between frames and
// nearest to its tip; every change rewrites the trace's record
// ("tracking::<colour name>", voxel units) except in demo mode. Each frame
// the traces are drawn as glow points, or in a time series as polylines with
// a marker where the traced object is at the current frame. Traces travel
// to other programs as CSV and JSON files.
//
// Frame thread only; no locks.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;

class VOXMIRA_API PointTraceManager {
 public:
  struct Trace {
    // Frames compare as unsigned: a frame read as -1 sorts after all others.
    using PointMap = std::map<std::uint32_t, glm::vec3>;
    std::string name;
    PointMap pointMap;
  };
  using Frame = Trace::PointMap::key_type;

  // The nearest stored point: frame -1 and colour 7 when there is none.
  struct NearestPoint {
    std::int32_t frame = -1;
    std::int32_t colorId = 7;
    glm::vec3 position{0.0f};
  };

  static constexpr int k_traceCount = 7;
  static constexpr int k_eraserId = 7;

  PointTraceManager();
  ~PointTraceManager();
  PointTraceManager(const PointTraceManager&) = delete;
  PointTraceManager& operator=(const PointTraceManager&) = delete;

  // Keeps the accessor (a shared handle), moves the older "traces::"
  // records to "tracking::" once (in voxel units), then loads the stored
  // traces. A record that does not read, or whose name is none of the seven,
  // is skipped with one line naming its key; a trace without a record keeps
  // what it held.
  void InjectDB(const ProjectIO::DBAccessor& database);

  // Ids outside 0 to 6 change nothing. Both rewrite the trace's record
  // unless "demoMode" is on (a session does not hold the write back).
  void InsertPoint(int colorId, Frame frame, const glm::vec3& position);
  void ErasePoint(int colorId, Frame frame);
  // Empties every trace in memory; the store keeps them.
  void ClearAllTrace();

  // (true, the stored point) at a stored frame and where the trace is
  // clamped to its ends; (false, the linear interpolation) between frames;
  // (false, 0) for an empty trace or an id outside 0 to 6.
  std::pair<bool, glm::vec3> GetPositionAtFrame(int colorId, Frame frame) const;
  // The stored point before the frame (the first when all are later).
  std::pair<bool, glm::vec3> GetPositionLowerBoundAtFrame(int colorId, Frame frame) const;
  // The first stored point after the frame.
  std::pair<bool, glm::vec3> GetPositionUpperBoundAtFrame(int colorId, Frame frame) const;
  // Equal distances keep the lower colour id, then the lower frame.
  NearestPoint GetNearestPoint(const glm::vec3& position) const;

  float GetDefaultPointRadius() const { return m_defaultPointRadius; }
  bool GetShowPoints() const { return m_showPoints; }
  void SetShowPoints(bool show) { m_showPoints = show; }
  std::vector<Trace>& GetTraces() { return m_traces; }
  const std::vector<Trace>& GetTraces() const { return m_traces; }

  // The colour table: ids 0 to 6 the traces, 7 "Eraser", any other "Error"
  // in black.
  glm::ivec3 GetColorByID(int id) const;
  static const char* GetColorNameByID(int id);
  // The id of exactly one of the eight names; -1 for any other text.
  static int GetIDNameByColor(std::string name);

  // ---- Files ----------------------------------------------------------------
  // The traces in memory, in `frame`. False, with a line naming the file,
  // when it cannot be written.
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  // Replace the experiment's stored traces with the file's, whatever
  // "demoMode" says; the traces in memory change at the next InjectDB. The
  // whole file is read and checked first: a file that cannot be read, or a
  // field that does not convert, answers false with a line and leaves the
  // store as it was. Lines and members naming no trace are skipped with a
  // warning.
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);

  // ---- Per frame ------------------------------------------------------------
  void Update(GeometryRenderer* renderer, BaseProject* project);

 private:
  bool IsTraceId(int colorId) const { return colorId >= 0 && colorId < k_traceCount; }
  void Persist(int colorId);

  bool m_showPoints = true;
  std::vector<Trace> m_traces;
  float m_defaultPointRadius = 0.001f;
  AnnotationFiles::InjectedDatabase m_database;
};
