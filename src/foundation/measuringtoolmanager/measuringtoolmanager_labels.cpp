// The measurements' labels in the room: made in the object scene, kept in
// step between the room and the project, stored where the user leaves them.
#include <glm/mat4x4.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/measuringtoolmanager/measurementrecords.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomscenehost.h"

namespace {

using Label = InteractivePointDualTransformation;

const char* LayerOf(MeasuringToolManager::LabelKind kind) {
  return kind == MeasuringToolManager::LabelKind::Distance ? MeasuringToolManager::k_distanceLabelLayer
                                                           : MeasuringToolManager::k_angleLabelLayer;
}

// Null when there is no core or no current project. The callers here then use the identity matrix,
// so room and project coordinates coincide.
const ITransformation* CurrentPlacement(const Core* core) {
  VoxelProject* project = core != nullptr ? ProjectsHost::Of(core)->CurrentProject() : nullptr;
  return project != nullptr ? project->GetTransformation() : nullptr;
}

}  // namespace

// Stands between the manager and the object scene. It reaches the manager through a weak handle to
// a pointer, so a callback can find out that the manager has gone. InjectCore builds a new one for
// each non-null core.
class MeasuringToolManager::SceneLabelRoom final : public MeasuringToolManager::LabelRoom {
 public:
  SceneLabelRoom(Core* core, std::weak_ptr<MeasuringToolManager*> manager)
      : m_core(core), m_manager(std::move(manager)) {}

  glm::mat4 ModelMatrix() const override {
    const ITransformation* placement = CurrentPlacement(m_core);
    return placement != nullptr ? placement->GetModelMatrix() : glm::mat4(1.0f);
  }

  // Both places are set before the callbacks are attached, so the label's first placement does not
  // pass through them. `room` and `project` have to be the same point in the two coordinate
  // systems.
  std::shared_ptr<Label> MakeLabel(LabelKind kind, int index, const glm::vec3& project, const glm::vec3& room,
                                   const glm::vec3& voxelSize) override {
    auto label = std::make_shared<Label>(index);
    label->SetPositionRotation(room, glm::mat4(1.0f));
    label->SetSecondTransform(project, glm::mat4(1.0f));
    label->SetScale(k_labelGrabRadius);
    label->SetVisible(true);
    // Neither callback owns the label or the manager: the label outlives
    // the manager in the scene and in a tool's hands.
    const std::weak_ptr<Label> weakLabel = label;
    // Copied to a local so that the callback holds the core and not this object, which InjectCore
    // destroys while labels may still be held elsewhere.
    Core* core = m_core;
    label->SetOnTransformChanged([weakLabel, core]() {
      const std::shared_ptr<Label> moved = weakLabel.lock();
      if (moved == nullptr) return;
      const ITransformation* placement = CurrentPlacement(core);
      // The placement is looked up at each move, not kept from the label's making, so a drag is
      // converted with the project's present matrix.
      const glm::mat4 inverse = placement != nullptr ? placement->GetInverseModelMatrix() : glm::mat4(1.0f);
      moved->SetSecondTransform(glm::vec3(inverse * glm::vec4(moved->GetPosition(), 1.0f)), glm::mat4(1.0f));
    });
    // Let go: the place is stored, whatever the write rule says (the user
    // put the label there on purpose).
    label->SetReleaseCallback([manager = m_manager, weakLabel, kind, voxelSize]() {
      const std::shared_ptr<MeasuringToolManager*> owner = manager.lock();
      const std::shared_ptr<Label> released = weakLabel.lock();
      if (owner == nullptr || *owner == nullptr || released == nullptr) return;
      // A label a tool still held while its measurement was deleted or the
      // lists reloaded keeps its old number, which now names another label.
      const auto& labels = (*owner)->LabelsOf(kind);
      const int index = released->GetIndex();
      // Numbers start at 1, so number 3 is checked against labels[2]. With three labels, 0 and 4
      // are refused before the subscript is reached, and the pointer comparison then refuses a
      // label whose number has passed to another.
      if (index < 1 || static_cast<std::size_t>(index) > labels.size() || labels[index - 1] != released) return;
      (*owner)->StoreLabelPosition(kind, released->GetIndex(),
                                   AnnotationRecords::ToVoxels(released->GetSecondPosition(), voxelSize));
    });
    // Without an object scene the label is still returned, just not added to any layer.
    if (ObjectScene* scene = RoomSceneHost::Of(m_core)->Objects()) scene->AddObject(label, LayerOf(kind));
    return label;
  }

  void RemoveLabel(LabelKind kind, const std::shared_ptr<Label>& label) override {
    if (ObjectScene* scene = RoomSceneHost::Of(m_core)->Objects()) scene->RemoveObject(label, LayerOf(kind));
  }

  void ClearLayer(LabelKind kind) override {
    if (ObjectScene* scene = RoomSceneHost::Of(m_core)->Objects()) scene->ClearLayer(LayerOf(kind));
  }

 private:
  Core* m_core;
  std::weak_ptr<MeasuringToolManager*> m_manager;
};

// Both kinds of label are dropped first, while the old core and room are still in place. A null
// core leaves the manager without a label room, and PlaceLabel then does nothing.
void MeasuringToolManager::InjectCore(Core* core) {
  DropLabels(LabelKind::Distance);
  DropLabels(LabelKind::Angle);
  m_core = core;
  m_labelRoom.reset();
  if (core == nullptr) return;
  m_labelRoom = std::make_unique<SceneLabelRoom>(core, m_self);
  // The bar is a room object: only a manager in the room has one.
  if (m_scaleBar == nullptr) m_scaleBar = std::make_shared<InteractiveCuboidDualTransformation>();
}

void MeasuringToolManager::PlaceDistanceLabel(const glm::vec3& point) { PlaceLabel(LabelKind::Distance, point); }

void MeasuringToolManager::PlaceAngleLabel(const glm::vec3& point) { PlaceLabel(LabelKind::Angle, point); }

// Gives the newest measurement its label, so the measurement must already be in its list. `point`
// is in project coordinates.
void MeasuringToolManager::PlaceLabel(LabelKind kind, const glm::vec3& point) {
  if (m_labelRoom == nullptr) return;
  if (const MultiplayerClient* client = SessionHost::Of(m_core)->Client(); client != nullptr && client->IsActiveState())
    return;
  const std::size_t count = kind == LabelKind::Distance ? m_distances.size() : m_angles.size();
  // Goes on only when exactly the last measurement lacks a label: three distances with two labels
  // make label 3, while three with three or three with one make nothing. This keeps label n paired
  // with measurement n.
  if (LabelsOf(kind).size() + 1 != count) return;
  const glm::mat4 model = m_labelRoom->ModelMatrix();
  // The offset is added in the room, so its size there does not depend on the data's scale. With a
  // model matrix that only scales by 0.5, a point at (2, 0, 0) gives (1, 0, 0) plus the offset in
  // the room, and (2, 0, 0) plus twice the offset in the project.
  const glm::vec3 room = glm::vec3(model * glm::vec4(point, 1.0f)) + DefaultLabelOffset();
  const glm::vec3 project(glm::inverse(model) * glm::vec4(room, 1.0f));
  ProjectIO::DBAccessor* store = m_database.Get();
  const glm::vec3 voxelSize = store != nullptr ? AnnotationRecords::VoxelSize(*store) : glm::vec3(1.0f);
  const int number = static_cast<int>(count);
  CreateLabel(kind, number, project, room, voxelSize);
  if (MayWrite())
    AnnotationRecords::WriteRecord(*store, MeasurementRecords::LabelKey(kind, number),
                                   AnnotationRecords::ToVoxels(project, voxelSize));
}

void MeasuringToolManager::ClearDistanceLabels() { DropLabels(LabelKind::Distance); }

void MeasuringToolManager::ClearAngleLabels() { DropLabels(LabelKind::Angle); }
