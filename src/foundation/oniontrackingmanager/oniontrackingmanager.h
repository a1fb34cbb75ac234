#pragma once
// Onion tracking: objects followed through the time frames of a project, at
// most one point per frame for each object. The points of one object form a
// series with an id and a colour; each series has a handle in the manager's
// own scene that the tracker tool touches and drags. The series are stored
// one record per series ("multiTracking::<id>", voxel units), shared with
// a session as a whole map with its SHA-256 hash, drawn every frame as
// onion skins, and exchanged with other programs as CSV files.
//
// Frame thread only. The scene guards its layers with its own mutex; the
// series map has no lock.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
namespace VF {
class Texture;
using TexturePtr = std::shared_ptr<Texture>;
}  // namespace VF
class InteractiveObject;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;
class ObjectScene;

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class VOXMIRA_API OnionTrackingManager {
 public:
  // One tracked series: at most one point per time frame.
  struct VOXMIRA_API OnionPointSeries {
    OnionPointSeries() = default;
    // The one point `position` at `frame`, with the colour and the handle
    // (its grab radius set to 0); the handle is in place already.
    OnionPointSeries(int frame, const glm::vec3& position, const glm::ivec3& color, InteractiveObjectPtr handle);

    std::map<int, glm::vec3> m_framePositions;  // by time frame, ascending
    InteractiveObjectPtr m_grabHandle;          // local scene object; never stored or sent
    glm::ivec3 m_color{0};                      // each 0..255
    bool m_isGrabHandleDirty = true;            // local; never stored or sent
  };
  using SeriesMap = std::map<int, OnionPointSeries>;

  // Series number textures kept at most; the least recently drawn goes
  // first (a file may bring a million distinct ids).
  static constexpr std::size_t k_maxNumberTextures = 4096;

  OnionTrackingManager();
  ~OnionTrackingManager();
  OnionTrackingManager(const OnionTrackingManager&) = delete;
  OnionTrackingManager& operator=(const OnionTrackingManager&) = delete;

  void InjectCore(Core* core) { m_core = core; }
  Core* GetCore() const { return m_core; }
  // Keeps the accessor (a shared handle) and loads the series.
  void InjectDB(const ProjectIO::DBAccessor& database);
  // Replaces the series with the stored ones: the older "onion_series::"
  // records are moved to "multiTracking::" first (in voxel units), then
  // every series is read in key order, its id taken from its key. A record
  // that does not read, or whose key does not end in a number, is skipped
  // with one line naming the key. A series without points is kept (and
  // stored as it is) but gets no handle and is never drawn.
  void LoadFromDB();

  // The smallest positive id not in use.
  int GetNextID() const;
  bool DoesMapContainID(int id) const { return m_series.count(id) != 0; }
  // The id of the first series whose handle is this very object; -1 when none is.
  int GetSeriesID(const InteractiveObjectPtr& handle) const;
  std::shared_ptr<ObjectScene> GetObjectScene() const { return m_scene; }
  const SeriesMap& GetSeries() const { return m_series; }

  // ---- Editing (the tracker tool and the host) -------------------------
  // Writes a new series to the store only, in "Blue", under the smallest
  // positive id that neither a series nor a stored record uses,
  // whatever the write rule; the series shows after the next load. An
  // empty map writes nothing and answers false with a line.
  bool AddOnionSeries(const std::map<int, glm::vec3>& points, const ProjectIO::CoordinateFrame& frame);
  // A new series of one point under the current id, or under GetNextID()
  // (which becomes current) when the current id is taken.
  void CreatePointSeries(int frame, const glm::vec3& position, const glm::ivec3& color);
  // The current series' point in the frame last shown, and its handle
  // there; nothing without such a series or before the first shown frame.
  void PlacePoint(const glm::vec3& position);
  // Removes the point at `frame` of the handle's series; its last point
  // deletes the series. False when the series has no point there.
  bool RemovePointFromSeries(int frame, const InteractiveObjectPtr& handle);
  void ChangeSeriesColor(const glm::ivec3& color, const InteractiveObjectPtr& handle);
  void DeleteSeries(const InteractiveObjectPtr& handle);
  void DeleteAllTracks();

  int GetCurrentSeriesID() const { return m_currentSeriesID; }
  void SetCurrentSeriesID(int id) { m_currentSeriesID = id; }
  // The id of the handle's series; unchanged when no series has it.
  void SetCurrentSeriesID(const InteractiveObjectPtr& handle);
  InteractiveObjectPtr GetCurrentGrabHandle() const;
  void SetHighlightedPoint(InteractiveObjectPtr handle) { m_highlighted = std::move(handle); }
  const InteractiveObjectPtr& GetHighlightedPoint() const { return m_highlighted; }
  bool GetShowPoints() const { return m_showPoints; }
  void SetShowPoints(bool show) { m_showPoints = show; }
  void SetIsDragging(bool dragging, bool firstHand) { (firstHand ? m_dragging.first : m_dragging.second) = dragging; }
  std::pair<bool, bool> GetIsDragging() const { return m_dragging; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }

  // ---- Sharing -----------------------------------------------------------
  // Hands the whole series map and its hash to the multiplayer client.
  void UpdateWorldState();
  // The series encoding of the world state: int32 count, then per series
  // in ascending id order its int32 id, colour, point count and points
  // (physical units); and its hash as 64 lower-case hex characters.
  static std::string EncodeSeries(const SeriesMap& series);
  static std::string HashOfSeries(const SeriesMap& series);
  const std::string& GetLastSharedHash() const { return m_lastSharedHash; }

  // ---- Per frame ---------------------------------------------------------
  // Takes over the session's series when they changed elsewhere, then
  // draws each series at the project's current time frame and keeps its
  // handle on the drawn point.
  void Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* labels);
  // The time frame of the previous update; -1 before the first.
  int GetLastFrame() const { return m_lastFrame; }

  // ---- Files ---------------------------------------------------------------
  // "SERIES,COLOR,FRAME,X,Y,Z" and one line per point in `frame`. False,
  // with a line, when the last load skipped records that the file lacks.
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  // Replaces the experiment's stored series with the file's, whatever the
  // write rule; the manager's own series change at the next load. A file
  // that cannot be read, or a line that does not, changes nothing: false
  // with a line naming the file, the line and the field.
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);

 private:
  bool MayWrite() const;
  void SaveSeriesToDB(int id, OnionPointSeries series);
  // The first series, in id order, whose handle is this very object.
  SeriesMap::iterator FindByHandle(const InteractiveObjectPtr& handle);
  void TakeOverWorldState(int currentFrame);
  void DrawSeriesNumber(int id, const glm::vec3& place, GeometryRenderer& renderer, LabelTextureFactory* labels);

  // The number textures by id, with the order in which they were last drawn
  // (most recent at the front).
  struct NumberTexture {
    VF::TexturePtr texture;
    std::list<int>::iterator drawn;
  };

  AnnotationFiles::InjectedDatabase m_database;
  std::shared_ptr<ObjectScene> m_scene;
  SeriesMap m_series;
  int m_currentSeriesID = 1;
  std::map<int, NumberTexture> m_numberTextures;
  std::list<int> m_numberTexturesDrawn;
  InteractiveObjectPtr m_highlighted;
  bool m_showPoints = true;
  int m_lastFrame = -1;
  std::pair<bool, bool> m_menusDirty{false, false};
  std::pair<bool, bool> m_dragging{false, false};
  std::string m_lastSharedHash;
  Core* m_core = nullptr;
  // What the last load could not read (each reported then): an export
  // lacking them says so.
  std::vector<std::string> m_damagedRecords;
  std::size_t m_badKeyRecords = 0;
};
