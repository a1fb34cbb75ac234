#pragma once
// AutoTracker: the bounding boxes a user draws around objects of a time
// series, one box per time frame, so that a tracking run can follow the
// objects from frame to frame. Each box of the displayed frame has 8 corner
// handles (dragging one resizes the box) and 12 edge handles (dragging one
// moves the box) in the tracker's own object scene; boxes stay inside the
// volume. Every box is one record "<experiment>::autoTracking::boxes::<id>"
// of the project store: min and max divided by "voxelSize" (six float32)
// and the frame (int32), 28 bytes.
//
// The tracker sees the project only through its Room, which the project
// hands it: the displayed frame, the volume's box, playback, the tracking
// series, whether the store may be written, and the drawing of outlines
// and handles.
//
// Frame thread only: the tools' input, the per-frame update and the
// tracking cycle all run there.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"

class Core;
class GeometryRenderer;
class InteractiveObject;
class ObjectScene;
namespace ProjectIO {
class DBAccessor;
}

class VOXMIRA_API AutoTracker {
 public:
  // What the tracker asks of the project it belongs to. Without a project
  // every answer is the "nothing there" one.
  class Room {
   public:
    virtual ~Room() = default;
    virtual bool HasProject() const = 0;
    virtual int DisplayedFrame() const = 0;
    // The volume's two corners in the project's local coordinates.
    virtual std::pair<glm::vec3, glm::vec3> VolumeBox() const = 0;
    // Stops playback when the project plays.
    virtual void StopPlayback() = 0;
    // The project's tracking series read again from its store.
    virtual void ReloadTracks() = 0;
    // "demoMode" is on or a multiplayer session is active: boxes change in
    // memory only.
    virtual bool IsStoreLocked() const = 0;
    // Drawing into the project's renderer, in its local coordinates: a box
    // outline, a glowing sphere vertex, and the end of a sphere group.
    virtual void DrawDashedBox(GeometryRenderer& renderer, const glm::vec3& min, const glm::vec3& max,
                               float dashLength, float width, const glm::ivec4& colour) = 0;
    virtual void AddSphere(GeometryRenderer& renderer, const glm::vec3& position, float size,
                           const glm::ivec4& colour) = 0;
    virtual void EndSpheres(GeometryRenderer& renderer) = 0;
  };

  static constexpr const char* k_family = "autoTracking::boxes";
  static constexpr std::size_t k_recordSize = 28;
  static constexpr int k_corners = 8;
  static constexpr int k_edges = 12;
  // Edge e joins corners k_boxEdgeCorners[e][0] and [1].
  static constexpr int k_boxEdgeCorners[k_edges][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                                                       {4, 5}, {4, 6}, {3, 1}, {3, 2}, {1, 5}, {2, 6}};

  struct BoundingBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    std::int32_t frame = 0;
    std::array<std::shared_ptr<InteractiveObject>, k_corners> corners;
    std::array<std::shared_ptr<InteractiveObject>, k_edges> edges;
  };
  // {box id, corner or edge index}; box id -1 = none.
  using Selection = std::pair<std::int32_t, std::int32_t>;

  // `room` may be null: a tracker without a project.
  AutoTracker(Core* core, bool attached, std::unique_ptr<Room> room);
  ~AutoTracker();
  AutoTracker(const AutoTracker&) = delete;
  AutoTracker& operator=(const AutoTracker&) = delete;

  // Keeps the accessor and reads every stored box. A record of another
  // length than 28 bytes, or whose key does not end in a decimal int32, is
  // skipped with one warning naming its key.
  void Load(const ProjectIO::DBAccessor& accessor);

  // A box spanned by two points, on the displayed frame, with the smallest
  // unused id, clamped to the volume and stored; its id.
  int AddBox(const glm::vec3& a, const glm::vec3& b);
  void RemoveBox(int id);
  // Writes the record of box `id` now (nothing while the store is locked).
  void SaveBox(int id);

  // A drag of the hand's selected corner or edge to `point`, which is
  // clamped in place. Nothing when the hand has no such selection.
  void DragCorner(glm::vec3& point, bool hand);
  void DragEdge(glm::vec3& point, bool hand);

  // Each sets its own kind only; a handle's hover also clears the other.
  void SetCornerSelection(int id, int corner, bool hand);
  void SetEdgeSelection(int id, int edge, bool hand);
  Selection GetCornerSelection(bool hand) const { return m_cornerSelection[Slot(hand)]; }
  Selection GetEdgeSelection(bool hand) const { return m_edgeSelection[Slot(hand)]; }
  void SetGrabbing(bool grabbing, bool hand) { m_grabbing[Slot(hand)] = grabbing ? 1 : 0; }
  bool IsGrabbing(bool hand) const { return m_grabbing[Slot(hand)] != 0; }

  // Low byte: the first hand's menu refresh flag; high byte: the second's.
  std::uint16_t GetRefreshFlags() const;
  void SetRefreshFlags(std::uint16_t bothFlags);

  // The boxes are drawn by the next Update only while this is renewed.
  void RequestDraw(bool draw) { m_drawRequested = draw; }
  bool IsDrawRequested() const { return m_drawRequested; }
  // Box `id` is stored by the next Update (-1: none).
  void RequestSave(int id) { m_deferredSave = id; }

  // Announces each box and reloads the project's tracking series; the
  // tracking itself is done by a program outside this cycle.
  void TrackBoxes(int channel = 0);
  void Update(GeometryRenderer& renderer);

  const std::map<int, BoundingBox>& GetBoxes() const { return m_boundingBoxes; }
  std::shared_ptr<ObjectScene> GetObjectScene() const { return m_handles; }
  Core* GetCore() const { return m_core; }
  bool GetIsAttached() const { return m_attached; }
  const glm::vec3& GetVoxelSize() const { return m_voxelSize; }

  static glm::vec3 CornerOf(const BoundingBox& box, int corner);

 private:
  static int Slot(bool hand) { return hand ? 0 : 1; }
  static std::string LayerOf(int id) { return std::to_string(id); }
  bool HasProject() const { return m_room != nullptr && m_room->HasProject(); }
  int DisplayedFrame() const { return m_room != nullptr ? m_room->DisplayedFrame() : 0; }
  bool IsStoreLocked() const;
  glm::vec3 ClampToVolume(const glm::vec3& point) const;
  void CreateHandles(int id, BoundingBox& box);
  void PlaceHandles(BoundingBox& box) const;
  void ShowFrame(int frame, bool visible);

  Core* m_core;
  bool m_attached;
  std::unique_ptr<Room> m_room;
  // A copy of the project's accessor (copies share the open store).
  std::unique_ptr<ProjectIO::DBAccessor> m_database;
  // Handles outlive the tracker in the tools that hover them; their
  // callbacks reach it only while this lives.
  std::shared_ptr<AutoTracker*> m_self;
  std::shared_ptr<ObjectScene> m_handles;
  glm::vec3 m_voxelSize{1.0f};
  std::int32_t m_lastFrame = -1;
  bool m_drawRequested = false;
  std::int32_t m_deferredSave = -1;
  std::array<std::uint8_t, 2> m_refresh{1, 1};
  std::array<std::uint8_t, 2> m_grabbing{0, 0};
  std::map<int, BoundingBox> m_boundingBoxes;
  std::array<Selection, 2> m_cornerSelection{Selection{-1, 0}, Selection{-1, 0}};
  std::array<Selection, 2> m_edgeSelection{Selection{-1, 0}, Selection{-1, 0}};
};
