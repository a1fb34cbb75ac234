#pragma once
// The coloured points with which a user counts objects (cells, nuclei) in a
// project, per experiment: the committed points with a count per colour, the
// pending points (automatic counting's results, points added while
// proofreading) that are committed or discarded, and the last discarded
// list so that it can be shown again or restored.
//
// In memory a point is centre-relative in physical units; the store keeps
// it in voxel units ("countingPoints::<id>"). Changes reach the store under
// the annotation write rule (no demo mode, no active session) and are
// announced to the multiplayer session.
//
// Frame thread, except the draw-pending flag: automatic counting sets it
// from its workers, so it alone is under the manager's mutex.
//
// The store's own imports and exports make managers without a Core: those
// load, read and write files only.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
class Core;
class GeometryRenderer;
class RoomManager;
class VoxelProject;

class VOXMIRA_API CountingPointManager {
 public:
  // One counting point. Its stream form (20 bytes) is the same in the
  // project store, the world state and multiplayer packets.
  struct ColorPoint {
    glm::vec3 position{0.0f};  // centre-relative, physical units in memory
    std::int32_t color = 0;    // colour id
    std::int32_t uniqueID = 0; // identity within the experiment
  };
  // Orders points by colour id.
  struct ColorPointCompare {
    bool operator()(const ColorPoint& a, const ColorPoint& b) const { return a.color < b.color; }
  };

  // Colours 0 to 6 are point colours; 7 is the counting tool's erase mode.
  static constexpr int k_pointColors = 7;
  static constexpr int k_eraserColor = 7;
  // A commit that leaves this many committed points or more is not
  // announced: the list would flood the session.
  static constexpr std::size_t k_announceLimit = 3000;
  // The nearest-point searches' answers when nothing is there.
  static constexpr int k_noPointColor = 9;
  static constexpr int k_pendingPointID = -2;

  CountingPointManager();
  ~CountingPointManager();
  CountingPointManager(const CountingPointManager&) = delete;
  CountingPointManager& operator=(const CountingPointManager&) = delete;

  // The core gives the session, the projects and their proofreaders; a
  // manager without one loads, and reads and writes files, only.
  void InjectCore(Core* core);
  Core* GetCore() const { return m_core; }
  // Shares the project's store and loads the current experiment's points.
  // Older "points::" records are converted to "countingPoints::" first. A
  // damaged record is reported, skipped and kept: no new point takes its id.
  void InjectDB(const ProjectIO::DBAccessor& database);

  // ---- Committed points -------------------------------------------------
  void InsertPoint(const glm::vec3& position, int color);
  // Removes the committed point with the point's unique id; a colour id
  // outside 0 to 8 makes it do nothing at all.
  void ErasePoint(const ColorPoint& point);
  // Removes every committed point; the next unique id stays.
  void EraseAllPoints();
  // The nearest committed point (ties: the earlier); position (0, 0, 0),
  // colour 9 and id -1 without one.
  ColorPoint GetNearestPoint(const glm::vec3& position) const;
  // The nearest pending or committed point: (unique id, position); the id
  // is -2 for a pending point, and for nothing at all at (0, 0, 0).
  std::pair<int, glm::vec3> GetNearestProofPoint(const glm::vec3& position) const;

  // ---- Pending points ---------------------------------------------------
  // A missed point found while proofreading: counted as an addition.
  void AddTempPoint(const glm::vec3& position);
  // Automatic counting's results, each clamped per axis into [low, high].
  void InsertTempPoints(const std::vector<glm::vec3>& points, const glm::vec3& low, const glm::vec3& high);
  // Replaces the first pending point equal to `from` in all three
  // components; `to` is appended either way.
  void MoveProofPoint(const glm::vec3& from, const glm::vec3& to);
  // Commits the pending points in the auto-count colour, or discards them
  // into the last pending list ("lastTempPoints", written even in demo
  // mode so that the result can be brought back).
  void ClearTempPoints(bool commit);
  // Brings the last discarded list back as the pending list (keepCurrent
  // false) or drops it; "lastTempPoints" goes either way.
  void ChooseTempPointsList(bool keepCurrent);
  int GetTempPointCount() const { return static_cast<int>(m_tempPoints.size()); }
  const std::vector<glm::vec3>& GetTempPoints() const { return m_tempPoints; }
  const std::vector<glm::vec3>& GetLastTempPoints() const { return m_lastTempPoints; }

  // ---- Counts -----------------------------------------------------------
  int GetTotalCount() const { return m_totalCount; }
  std::map<int, int> GetCountMap() const { return m_countMap; }
  std::vector<ColorPoint> GetCountPointList() const { return m_points; }
  // Colours 0 to 6 to 0; other entries stay.
  void ResetCountMap();
  // Sends the points and the counts to the multiplayer session.
  void SyncCountingPoints();
  // The next unique id a point gets.
  int GetNextUniqueID() const { return m_nextUniqueID; }

  // ---- Colours ----------------------------------------------------------
  // (red, green, blue), 0 to 255; (0, 0, 0) for the eraser and unknown ids.
  static glm::ivec3 GetColorByID(int id);
  // "Red" ... "Eraser", "Error" for any other id.
  static std::string GetColorNameByID(int id);
  // The id of one of the eight names, compared exactly; -1 for others.
  static int GetColorIDByName(const std::string& name);
  // Whether points of a colour are drawn and proofread; an id seen for the
  // first time gets a false entry.
  bool IsColorVisible(int id) { return m_colorVisibility[id]; }
  float GetDefaultPointRadius() const { return m_defaultPointRadius; }
  void SetAutoCountColor(int color) { m_autoCountColor = color; }
  int GetAutoCountColor() const { return m_autoCountColor; }

  // ---- Flags ------------------------------------------------------------
  // 0 idle, 1 proofreading; other values act as idle.
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  void SetShowCount(bool show, std::pair<bool, bool> menusDirty = {true, true});
  void SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty = {true, true});
  void SetShowOutsideCutplanes(bool show, std::pair<bool, bool> menusDirty = {true, true});
  bool GetShowCount() const { return m_showCount; }
  bool GetShowOutsideROI() const { return m_showOutsideROI; }
  bool GetShowOutsideCutplanes() const { return m_showOutsideCutplanes; }
  void SetDrawTempPoints(bool draw);
  bool GetDrawTempPoints() const;
  // Shown only when asked, there is a last list, and "showLastCountResult".
  void SetDrawLastTempPoints(bool draw);
  bool GetDrawLastTempPoints() const { return m_drawLastTempPoints; }
  void SetShowLastProofOutput(bool show) { m_showLastProofOutput = show; }
  bool GetShowLastProofOutput() const { return m_showLastProofOutput; }
  // The counting menus refresh while set.
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }

  // ---- Proofreading ------------------------------------------------------
  // Divides the current project's region of interest (or its whole box)
  // into regions over the visible committed points inside it.
  void SetupProofreading();
  // A new sample, or the stored session continued, on the main project.
  void StartProofreading();
  void ResumeProofreading();
  // Commits the added points, finishes and stores the session, and shows
  // the whole volume again.
  void StopProofreading();
  // A correction: removes an added point at `position`, else deletes the
  // committed point with `uniqueID` (counted as a deletion either way).
  void EraseProofPoint(const glm::vec3& position, int uniqueID);
  // Seconds since the last session stopped; its results show for 30.
  float GetResultTimer() const { return m_resultTimer; }

  // Per frame: the result panel, the session's points from the world state
  // when it was filled from a session or a recording, and the points drawn.
  void Update(float dt, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);
  // Writes the committed points inside the region of interest into the
  // volume renderer's mask brick.
  void CreateMaskRasterWithPoints(VoxelProject* project);

  // ---- Files in the caller's frame ---------------------------------------
  // Exports carry the last proofreading session's figures. Imports replace
  // the experiment's points in the store whatever the write rule says;
  // a file with a field that does not read changes nothing.
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  // A Vaa3D marker list in corner-relative voxels, y flipped, against the
  // volume's size in voxels.
  bool IngestCSVFromVaa3D(const VF::Path& path, const glm::vec3& size);

 private:
  friend class CountingPointManagerProbe;

  // The store's records of a committed point and of the counter, under the
  // write rule (checked by the caller).
  void StorePoint(const ColorPoint& point, const glm::vec3& voxelSize);
  void StoreNextUniqueID();
  // UpdateCountingPoints and UpdateCountingPointColorMap with the whole
  // list and map.
  void Announce();
  // The current project's proofreader forgets its stored session: the
  // points it was about changed.
  void ClearProofSession();
  bool MayWrite() const;
  void CountPoint(const ColorPoint& point);
  void ConvertOlderRecords(ProjectIO::DBAccessor& database);
  void TakeSessionPoints();
  // The end of every import once its file read whole: the store, the
  // counts, the reload of a manager with a Core.
  bool FinishImport(const std::vector<ColorPoint>& points, const VF::Path& path);
  // Draws the committed, pending and last pending points (per frame).
  void DrawPoints(GeometryRenderer* renderer, BaseProject* project);

  Core* m_core = nullptr;
  AnnotationFiles::InjectedDatabase m_database;
  // Set with a Core: after an import the manager and the project's
  // proofreader take the store's new state (the store's short-lived
  // managers have none).
  std::function<void()> m_afterImport;

  std::int32_t m_totalCount = 0;
  std::int32_t m_nextUniqueID = 0;
  std::vector<ColorPoint> m_points;
  std::vector<glm::vec3> m_tempPoints;
  std::vector<glm::vec3> m_lastTempPoints;
  std::map<int, int> m_countMap;
  std::map<int, bool> m_colorVisibility;
  bool m_showCount = true;
  bool m_showOutsideROI = false;
  bool m_showOutsideCutplanes = true;
  mutable std::mutex m_drawTempMutex;
  bool m_drawTempPoints = false;  // guarded by m_drawTempMutex
  bool m_drawLastTempPoints = false;
  bool m_showLastProofOutput = false;
  std::pair<bool, bool> m_menusDirty{false, false};
  float m_defaultPointRadius = 0.005f;
  std::int32_t m_autoCountColor = 0;
  int m_state = 0;
  // Seconds since the last proofreading result; the panel shows for 30.
  float m_resultTimer = 31.0f;
};
