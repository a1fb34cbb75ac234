// What every measuring manager does, also the store's short-lived ones: its
// lists, the angle, and the load. The room (labels, session, placement) is
// reached only through the label room that a Core brings.
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"

#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/measuringtoolmanager/measurementrecords.h"
#include "projectfileio/dbaccessor.h"

MeasuringToolManager::MeasuringToolManager() : m_self(std::make_shared<MeasuringToolManager*>(this)) {}

MeasuringToolManager::~MeasuringToolManager() {
  if (m_labelRoom != nullptr) {
    m_labelRoom->ClearLayer(LabelKind::Distance);
    m_labelRoom->ClearLayer(LabelKind::Angle);
  }
}

float MeasuringToolManager::ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2) {
  const glm::vec3 u = glm::normalize(ref1 - vertex);
  const glm::vec3 v = glm::normalize(ref2 - vertex);
  float cosine = glm::dot(u, v);
  // Rounding can put the cosine of arms that lie on one line just past ±1,
  // where acos has no value; an arm without length stays NaN.
  if (cosine > 1.0f) cosine = 1.0f;
  if (cosine < -1.0f) cosine = -1.0f;
  return std::acos(cosine) * k_degreesPerRadian;
}

void MeasuringToolManager::InjectDB(ProjectIO::DBAccessor database) {
  m_database.Set(database);
  ProjectIO::DBAccessor& store = *m_database.Get();
  m_distances.clear();
  m_angles.clear();
  DropLabels(LabelKind::Distance);
  DropLabels(LabelKind::Angle);
  ForgetHover();

  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  MeasurementRecords::Loaded loaded = MeasurementRecords::Load(store, voxelSize);
  m_distances = std::move(loaded.distances);
  m_angles = std::move(loaded.angles);
  if (m_labelRoom == nullptr) return;

  // A label without a stored place stands at the default offset from its
  // measurement's last anchor or vertex.
  const glm::mat4 model = m_labelRoom->ModelMatrix();
  const glm::vec3 offset(glm::inverse(model) * glm::vec4(DefaultLabelOffset(), 0.0f));
  const auto roomOf = [&model](const glm::vec3& project) { return glm::vec3(model * glm::vec4(project, 1.0f)); };
  for (std::size_t i = 0; i < m_distances.size(); ++i) {
    const glm::vec3 place = loaded.distanceLabels[i].value_or(m_distances[i].back().position + offset);
    CreateLabel(LabelKind::Distance, static_cast<int>(i) + 1, place, roomOf(place), voxelSize);
  }
  for (std::size_t i = 0; i < m_angles.size(); ++i) {
    const glm::vec3 place = loaded.angleLabels[i].value_or(m_angles[i].position + offset);
    CreateLabel(LabelKind::Angle, static_cast<int>(i) + 1, place, roomOf(place), voxelSize);
  }
}

void MeasuringToolManager::ForgetHover() {
  m_hover[0] = HoverSlot{};
  m_hover[1] = HoverSlot{};
  m_anyHover = false;
  ++m_generation;
}

void MeasuringToolManager::DropLabels(LabelKind kind) {
  if (m_labelRoom != nullptr) m_labelRoom->ClearLayer(kind);
  LabelsOf(kind).clear();
}

void MeasuringToolManager::CreateLabel(LabelKind kind, int index, const glm::vec3& project, const glm::vec3& room,
                                       const glm::vec3& voxelSize) {
  if (m_labelRoom == nullptr) return;
  LabelsOf(kind).push_back(m_labelRoom->MakeLabel(kind, index, project, room, voxelSize));
}

void MeasuringToolManager::StoreLabelPosition(LabelKind kind, int index, const glm::vec3& voxels) {
  if (ProjectIO::DBAccessor* store = m_database.Get())
    AnnotationRecords::WriteRecord(*store, MeasurementRecords::LabelKey(kind, index), voxels);
}
