#pragma once
// The distance and angle measurements a user takes in one project with the
// measuring tool: distances as polylines of anchors, angles as a vertex and
// the ends of its two arms, each with a movable label in the room that shows
// its value.
//
// In memory every point is in project coordinates (centre-relative, physical
// units: the voxel space of the project's placement); the store keeps them
// in voxel units, per experiment ("distanceMeasurements::<n>::<anchor>",
// "angleMeasurements::<n>", the two label position families and the two
// counts). Changes reach the store under the annotation write rule (no demo
// mode, no active session) and every change of a list is announced to the
// multiplayer client, which decides what to send.
//
// Frame thread only. The store's own imports and exports make managers
// without a Core: those load, read and write files only, and never touch the
// room (no labels, no session, no placement).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/annotationfiles/annotationfilecalls.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class BaseProject;
class Core;
class GeometryRenderer;
class InteractiveCuboidDualTransformation;
class InteractiveObject;
class InteractivePointDualTransformation;
class LabelTextureFactory;
class UserGeometrySync;
namespace VF {
class Texture;
using TexturePtr = std::shared_ptr<Texture>;
}  // namespace VF

class VOXMIRA_API MeasuringToolManager {
 public:
  // One point of a distance measurement (a polyline of anchors).
  struct Anchor {
    glm::vec3 position{0.0f};
    float segmentLength = 0.0f;     // from the previous anchor; 0 for the first
    float cumulativeLength = 0.0f;  // up to and including this anchor
  };
  using Distance = std::vector<Anchor>;

  // One angle measurement: a vertex and the ends of its two arms.
  struct AngleAnchor {
    glm::vec3 position{0.0f};  // the vertex
    glm::vec3 ref1{0.0f};
    glm::vec3 ref2{0.0f};
    float angle = 0.0f;        // degrees
  };

  // The point a hand is near. The slot keeps a copy of the point, so that
  // drawing it never reads a list that has changed meanwhile, and names its
  // measurement by its place in the list at one list generation: once the
  // list is replaced or shortened the slot no longer matches anything.
  struct HoverSlot {
    int kind = 0;          // 0 nothing, 1 an anchor of a distance, 2 a point of an angle
    int measurement = -1;  // 0-based place of the measurement in its list
    int anchor = -1;       // kind 1: 0-based place of the anchor in its measurement
    int point = 0;         // kind 2: 1 the vertex, 2 ref1, 3 ref2
    glm::vec3 position{0.0f};       // the point, project coordinates
    std::uint64_t generation = 0;   // the generation of the list it was found in
  };

  enum class LabelKind { Distance, Angle };

  // degrees = acos(u · v) × this single-precision factor (one unit in the
  // last place above the float nearest 180/π: the angles stored by earlier
  // versions were computed with it).
  static constexpr float k_degreesPerRadian = 57.295784f;
  // A label's grab radius, and how near a hand must be to hover a point
  // (room units).
  static constexpr float k_labelGrabRadius = 0.01f;
  static constexpr float k_hoverDistance = 0.01f;
  // Where a new label stands from its point, in room units along z.
  static constexpr float k_labelOffsetZ = -0.012f;
  static glm::vec3 DefaultLabelOffset() { return glm::vec3(0.0f, 0.0f, k_labelOffsetZ); }
  // The object scene's layers of the two label kinds.
  static constexpr const char* k_distanceLabelLayer = "DistanceMeasurementLabels";
  static constexpr const char* k_angleLabelLayer = "AngleMeasurementLabels";

  // Empty, visible, accepting the world state, angle mode off, no Core.
  MeasuringToolManager();
  // Takes both label layers out of the object scene.
  ~MeasuringToolManager();
  MeasuringToolManager(const MeasuringToolManager&) = delete;
  MeasuringToolManager& operator=(const MeasuringToolManager&) = delete;

  // The owning project's Core: labels, the session and the placement come
  // through it from now on.
  void InjectCore(Core* core);
  Core* GetCore() const { return m_core; }

  // Keeps the accessor (a shared handle) and rebuilds both lists and both
  // label lists from the current experiment, converting the two older
  // record families on the way. The conversions, and the compaction of a
  // family from which measurements were left out, write whatever the write
  // rule says. A damaged record reads as a missing one, with one line naming
  // its key.
  void InjectDB(ProjectIO::DBAccessor database);

  std::vector<Distance> GetDistances() const { return m_distances; }
  std::vector<AngleAnchor> GetAngles() const { return m_angles; }

  // The angle at `vertex` in degrees; NaN when an arm has no length.
  static float ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);

  // ---- Editing, called by the measuring tool --------------------------
  // Appends a polyline; segmentLengths[i] is the length from position i - 1
  // to position i (0 for the first). A missing length is measured.
  void AddDistance(std::vector<glm::vec3> positions, std::vector<float> segmentLengths);
  // The tool's three clicks in order: the second is the vertex.
  void AddAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);
  // Remove the newest measurement of the kind, with its label.
  void DeleteDistance();
  void DeleteAngle();
  // Remove every measurement of the kind, with their labels.
  void ClearDistances();
  void ClearAngles();
  // Stores both lists again, numbered 1 to n in list order with fresh sums.
  void RewriteStore();
  // Removes the measurement that the hand's slot names (hand 0 or 1), moves
  // the later labels up, and stores both lists again (also when the slot
  // names nothing any more).
  void DeleteHovered(int hand);
  // The point nearest `roomPoint` within k_hoverDistance (strictly), anchors
  // before angle points, the first found on a tie; into the hand's slot.
  HoverSlot UpdateHover(const glm::vec3& roomPoint, BaseProject* project, bool hand);
  void ResetHover(bool hand);
  // A drag: moves the point that the hand's slot names to `position`
  // (project coordinates) and measures its polyline again (or its angle).
  // False, with nothing changed, when the slot is empty or names a list
  // that has changed since, or the position is not finite. Neither the
  // store nor the session hears of it: the tool publishes at its own pace
  // and rewrites the store when the drag ends.
  bool MoveHoveredPoint(bool hand, const glm::vec3& position);
  // The point the hand's slot names as the lists hold it now; empty for a
  // stale or empty slot (or one of the other kind).
  std::optional<Anchor> HoveredAnchor(bool hand) const;
  std::optional<AngleAnchor> HoveredAngle(bool hand) const;
  const HoverSlot& GetHoverSlot(bool hand) const { return m_hover[hand ? 1 : 0]; }
  bool GetAnyHover() const { return m_anyHover; }

  // ---- Labels ----------------------------------------------------------
  // Gives the newest measurement of the kind its label near `point`
  // (project coordinates); only one without a label gets one, and none
  // while a session is active.
  void PlaceDistanceLabel(const glm::vec3& point);
  void PlaceAngleLabel(const glm::vec3& point);
  void ClearDistanceLabels();
  void ClearAngleLabels();
  // Label k (from 1) belongs to measurement k of the same kind.
  const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& GetDistanceLabels() const {
    return m_distanceLabels;
  }
  const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& GetAngleLabels() const {
    return m_angleLabels;
  }

  // ---- Flags the tool and the drawing share ----------------------------
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  bool GetAngleMode() const { return m_angleMode; }
  void SetAngleMode(bool angleMode) { m_angleMode = angleMode; }
  bool GetAcceptWorldState() const { return m_acceptWorldState; }
  void SetAcceptWorldState(bool accept) { m_acceptWorldState = accept; }
  // The two hand menus' "a shared setting changed" flags.
  std::pair<std::uint8_t, std::uint8_t> GetMenuRefreshFlags() const { return m_menuRefresh; }
  void SetMenuRefreshFlags(std::pair<std::uint8_t, std::uint8_t> flags) { m_menuRefresh = flags; }

  // ---- Files in the given frame -----------------------------------------
  // CSV: one line per distance measurement, its anchors' x, y, z joined by
  // ","; JSON: "measurements" (anchors, length) and "angles" (points,
  // angle). Export answers false, with a line naming the file, when the
  // file cannot be written; an import that cannot read or understand its
  // file answers false and leaves the store as it was. Classic locale.
  bool DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame);

  // ---- Drawing, every frame --------------------------------------------
  // Takes the session's measurements, reloads the user's own when a session
  // or a narration playback ends, draws the scale bar, the measurements,
  // their texts and the hover marks into the project's renderer (project
  // coordinates), and moves labels and scale bar with the data.
  void Update(GeometryRenderer& renderer, BaseProject* project, LabelTextureFactory* textures);
  // a to b in segments of `dashLength`, half colour first, then full colour
  // and so on, the last one cut at b. A dash that is no length (zero,
  // negative, not finite) draws one solid segment; a line of more than
  // k_maxDashes segments gets longer dashes.
  static constexpr int k_maxDashes = 10000;
  static void DrawTwoToneLine(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& a,
                              const glm::vec3& b, float dashLength, float width, const glm::ivec4& color);
  // The texts shown at the labels: "90.00°", "12.50 mm" ("voxels" without
  // a unit).
  static std::string AngleText(float degrees);
  static std::string LengthText(float length, const std::string& unit);

  // ---- The scale bar -----------------------------------------------------
  // Puts the bar at the current project's user-frame origin and makes its
  // moves update it.
  void InitScaleBar();
  // Whether InitScaleBar has placed the bar: a project put back at its
  // default place puts the bar back at its default too.
  bool IsScaleBarPlaced() const { return m_scaleBarPlaced; }
  // Rounds the bar's length to a whole number of the shown unit, renders
  // its text and derives its place in project coordinates.
  void UpdateScaleBar();
  // The three axes and the text into the project's renderer; nothing
  // before the first update.
  void DrawScaleBar(GeometryRenderer& renderer);
  std::shared_ptr<InteractiveCuboidDualTransformation> GetScaleBar() const { return m_scaleBar; }
  // The names voice commands use: the bar placed again, and the bar as the
  // object scene holds it (null outside the room).
  void ResetScaleBar() { InitScaleBar(); }
  std::shared_ptr<InteractiveObject> GetScaleBarObject() const;
  glm::ivec2 GetScaleBarTextSize() const { return m_scaleBarTextSize; }
  const VF::TexturePtr& GetScaleBarTexture() const { return m_scaleBarTexture; }

 private:
  // What the labels need of the room (the object scene and the current
  // project's placement). Only a manager with a Core has one; it lives
  // above the store's layer, so the load reaches it through this interface.
  class LabelRoom {
   public:
    virtual ~LabelRoom() = default;
    // The current project's model matrix; the identity without a project.
    virtual glm::mat4 ModelMatrix() const = 0;
    // Makes label `index` of the kind standing at `room`, whose place in
    // project coordinates is `project`, with its callbacks (the store
    // callback divides by `voxelSize`), and adds it to the kind's layer.
    virtual std::shared_ptr<InteractivePointDualTransformation> MakeLabel(LabelKind kind, int index,
                                                                           const glm::vec3& project,
                                                                           const glm::vec3& room,
                                                                           const glm::vec3& voxelSize) = 0;
    virtual void RemoveLabel(LabelKind kind, const std::shared_ptr<InteractivePointDualTransformation>& label) = 0;
    virtual void ClearLayer(LabelKind kind) = 0;
  };
  class SceneLabelRoom;

  // Whether the store may change now (a store is held and the write rule
  // holds).
  bool MayWrite() const;
  void AnnounceDistances();
  void AnnounceAngles();
  void Announce(LabelKind kind);
  // DeleteDistance and DeleteAngle, ClearDistances and ClearAngles.
  void DeleteNewest(LabelKind kind);
  void ClearKind(LabelKind kind);
  // The steps of Update: the session's lists out of the world state, the
  // user's own back from the store once a session or a narration playback
  // has ended, and the marks of the points the hands are near.
  void TakeSessionMeasurements();
  void FollowSessionEnd();
  void DrawHoverMarks(GeometryRenderer& renderer);
  // After a list is replaced or shortened: both slots are emptied and the
  // list's generation moves on.
  void ForgetHover();
  // The label lists emptied, and their layer cleared when there is a room.
  void DropLabels(LabelKind kind);
  std::vector<std::shared_ptr<InteractivePointDualTransformation>>& LabelsOf(LabelKind kind) {
    return kind == LabelKind::Distance ? m_distanceLabels : m_angleLabels;
  }
  // Makes label `index` standing at `room`, whose place in project
  // coordinates is `project`, and appends it to its list; nothing without a
  // room.
  void CreateLabel(LabelKind kind, int index, const glm::vec3& project, const glm::vec3& room,
                   const glm::vec3& voxelSize);
  // The label store callback's write: `voxels` under the kind's label
  // position record `index`, whatever the write rule says.
  void StoreLabelPosition(LabelKind kind, int index, const glm::vec3& voxels);
  void PlaceLabel(LabelKind kind, const glm::vec3& point);
  // Takes label `position` (from 1; nothing when out of range) out of the
  // room and its list, renumbers the later ones, and moves their stored
  // positions up when the store may change.
  void RemoveLabelAt(LabelKind kind, int position);

  Core* m_core = nullptr;
  std::vector<Distance> m_distances;
  std::vector<AngleAnchor> m_angles;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_scaleBar;
  bool m_visible = true;
  AnnotationFiles::InjectedDatabase m_database;
  bool m_angleMode = false;
  HoverSlot m_hover[2];
  bool m_anyHover = false;
  // Moves on whenever the lists are replaced or shortened.
  std::uint64_t m_generation = 1;
  bool m_wasParticipant = false;
  bool m_wasNarrationPlaying = false;
  bool m_acceptWorldState = true;
  std::pair<std::uint8_t, std::uint8_t> m_menuRefresh{0, 0};
  std::vector<std::shared_ptr<InteractivePointDualTransformation>> m_distanceLabels;
  std::vector<std::shared_ptr<InteractivePointDualTransformation>> m_angleLabels;
  glm::mat4 m_lastModelMatrix{1.0f};
  glm::ivec2 m_scaleBarTextSize{0};
  bool m_scaleBarPlaced = false;
  VF::TexturePtr m_scaleBarTexture;
  std::unique_ptr<LabelRoom> m_labelRoom;
  // Labels outlive the manager in the object scene and in a tool's hands:
  // their store callbacks hold this weakly and do nothing once it is gone.
  std::shared_ptr<MeasuringToolManager*> m_self;
};
