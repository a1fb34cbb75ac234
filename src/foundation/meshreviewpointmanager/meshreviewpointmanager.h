#pragma once
// Mesh review markers: during a review of a project's surfaces, one at a
// time, the user grades each surface and paints small coloured markers on it
// to point at problems. The markers of each painting stroke are grouped so
// that the last stroke can be undone; the markers of the surface under
// review are drawn every frame in review mode; the whole review, grades
// and review times included, is one JSON document "meshReview" of the
// experiment, written at the next update in review mode after any change.
//
// Frame thread only; no locks.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

namespace Json {
class Value;
}
namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class GeometryRenderer;
class MeshTagRecord;
class VoxelProject;

class VOXMIRA_API MeshReviewPointManager {
 public:
  struct PointMarker {
    glm::vec3 position{0.0f};   // in the surfaces' own model space
    glm::vec3 direction{0.0f};  // (0, 0, 0) when the tool gave none
    std::int32_t color = 0;     // review colour index
    std::int32_t id = 0;        // unique within the manager
  };
  using MeshPtr = std::shared_ptr<MeshTagRecord>;

  // The colour index GetNearestMarker answers when there is no marker.
  static constexpr std::int32_t k_noMarkerColor = 9;

  MeshReviewPointManager();
  ~MeshReviewPointManager();
  MeshReviewPointManager(const MeshReviewPointManager&) = delete;
  MeshReviewPointManager& operator=(const MeshReviewPointManager&) = delete;

  // Keeps the accessor (a shared handle); loads nothing.
  void InjectDB(const ProjectIO::DBAccessor& database);
  // Loads the stored review into the markers and the surfaces' grades and
  // times. False, and nothing changed, when the store holds no review (or
  // one that does not read, reported).
  bool LoadFromStore(VoxelProject* project);
  // Replaces every marker by the document's; entries naming no surface of
  // the project are skipped. Every named surface keeps its entry at the
  // next write, markers or not. Always true.
  bool LoadFromJSON(const Json::Value& document, VoxelProject* project);
  Json::Value ToJSON() const;

  void AddMarker(const glm::vec3& position, const glm::vec3& direction, int color, const MeshPtr& mesh);
  void AddMarker(const glm::vec3& position, int color, const MeshPtr& mesh);
  // One more marker painted in this colour (0 to 7; any other is not
  // counted). The position does not matter to the count.
  void CountMarker(const glm::vec3& position, int color);
  // The markers counted in this colour; 0 outside 0 to 7.
  std::int32_t GetMarkerCount(int color) const;
  // Removes the marker with this id from the surface under review; nothing
  // for a colour index outside 0 to 8 or a null project.
  void EraseMarker(const PointMarker& marker, BaseProject* project);
  // Removes the marker with this id from the surface's list; the review
  // does not count as changed.
  void EraseMarkerFromMesh(const PointMarker& marker, const MeshPtr& mesh);
  // Closes the markers painted since the last commit as one stroke of the
  // surface. A surface without markers has nothing to close the stroke
  // with: the pending markers then stay pending.
  void CommitStroke(const MeshPtr& mesh);
  // Removes the markers of the surface's last stroke.
  void UndoStroke(const MeshPtr& mesh, BaseProject* project);
  // The nearest marker of the surface under review; colour 9 and id -1
  // when there is none.
  PointMarker GetNearestMarker(const glm::vec3& position, BaseProject* project);

  static glm::ivec3 GetReviewColor(int index);
  float GetMarkerRadius() const { return m_markerRadius; }
  void SetDirty(bool dirty) { m_changed = dirty; }
  bool IsDirty() const { return m_changed; }
  // The markers of one surface (empty when it has none).
  std::vector<PointMarker> GetMarkers(const MeshPtr& mesh) const;

  // Draws the markers of the surface under review and writes a changed
  // review, both only while the surfaces are in review mode. A write the
  // store refuses keeps the review changed (one warning), so the next
  // update tries again.
  void Update(GeometryRenderer* renderer, BaseProject* project);

 private:
  std::vector<PointMarker>& ListOf(const MeshPtr& mesh) { return m_markers[mesh]; }
  void RemoveById(const PointMarker& marker, const MeshPtr& mesh);
  bool IsVisible(int color) const;

  std::int32_t m_nextId = 0;
  std::map<MeshPtr, std::vector<PointMarker>> m_markers;
  std::map<std::int32_t, std::vector<PointMarker>> m_strokes;
  std::vector<PointMarker> m_pendingStroke;
  std::array<std::int32_t, 8> m_markerCounts{};
  std::array<bool, 7> m_visibleColors{true, true, true, true, true, true, true};
  float m_markerRadius = 0.005f;
  bool m_changed = false;
  bool m_reportedFailedWrite = false;
  std::unique_ptr<ProjectIO::DBAccessor> m_database;
};
