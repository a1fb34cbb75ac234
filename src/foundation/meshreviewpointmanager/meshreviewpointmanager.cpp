/*
 * Keeps review markers in one list per surface and carries them between painting, drawing and the
 * stored JSON document. AddMarker puts each marker both in its surface's list and in the pending
 * stroke; CommitStroke files that stroke under the id of the surface's last marker, which is how
 * UndoStroke finds it again. Changes only raise a flag, and Update writes the document while
 * review mode is on. Loading starts from empty lists and fresh ids, and reaches the surfaces'
 * grades and times through the shared tag records.
 */
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"

#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshes/meshtagrecord.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbjsonvalue.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

using PointMarker = MeshReviewPointManager::PointMarker;

const char* const k_recordKey = "meshReview";
// Indexed by the numeric grade. LoadFromJSON compares with the same words, so the two must change
// together.
const char* const k_grades[] = {"Unreviewed", "Good", "Bad"};

// Null for a project that is no voxel project, so callers test the result before using it.
std::shared_ptr<MeshSet> MeshesOf(BaseProject* project) {
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  return voxels != nullptr ? voxels->GetMeshSetPtr() : nullptr;
}

float FloatOf(const Json::Value& object, const char* key) {
  // Looking up a member by name is only allowed on an object or null, so any other kind of value
  // is answered with the shared null first.
  const Json::Value& member = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return member.isNumeric() ? member.asFloat() : 0.0f;
}

// The reader refuses the text the writer makes of an infinite number
// ("1e+9999"): one such number would make the whole stored review
// unreadable. Written as null, it reads back as a missing number, as
// not-a-number already does.
Json::Value NumberOf(float value) {
  return std::isfinite(value) ? Json::Value(static_cast<double>(value)) : Json::Value();
}

// A colour that is no whole number in the int range reads as missing.
int IntOf(const Json::Value& object, const char* key) {
  const Json::Value& member = object.isObject() ? object[key] : Json::Value::nullSingleton();
  return member.isInt() ? member.asInt() : 0;
}

}  // namespace

MeshReviewPointManager::MeshReviewPointManager() = default;
MeshReviewPointManager::~MeshReviewPointManager() = default;

void MeshReviewPointManager::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database = std::make_unique<ProjectIO::DBAccessor>(database);
}

glm::ivec3 MeshReviewPointManager::GetReviewColor(int index) {
  static const glm::ivec3 k_colours[] = {{240, 0, 15},  {255, 127, 0}, {255, 240, 15},  {0, 240, 15},
                                         {0, 255, 255}, {0, 0, 255},   {139, 0, 139},   {250, 250, 250}};
  if (index < 0 || index >= static_cast<int>(std::size(k_colours))) return glm::ivec3(0);
  return k_colours[index];
}

bool MeshReviewPointManager::IsVisible(int color) const {
  // Colours read from a document are not range-checked on loading, so the index is tested here
  // before it reaches the array.
  return color >= 0 && static_cast<std::size_t>(color) < m_visibleColors.size() &&
         m_visibleColors[static_cast<std::size_t>(color)];
}

std::vector<PointMarker> MeshReviewPointManager::GetMarkers(const MeshPtr& mesh) const {
  // Looked up with find, not ListOf: ListOf would create an empty list, and ToJSON would then
  // write an entry for a surface that was merely asked about.
  const auto it = m_markers.find(mesh);
  return it == m_markers.end() ? std::vector<PointMarker>() : it->second;
}

void MeshReviewPointManager::AddMarker(const glm::vec3& position, const glm::vec3& direction, int color,
                                       const MeshPtr& mesh) {
  PointMarker marker{position, direction, color, m_nextId};
  ListOf(mesh).push_back(marker);
  ++m_nextId;
  m_changed = true;
  m_pendingStroke.push_back(marker);
}

void MeshReviewPointManager::AddMarker(const glm::vec3& position, int color, const MeshPtr& mesh) {
  // A zero direction stands for none; ToJSON leaves the direction members out for it.
  AddMarker(position, glm::vec3(0.0f), color, mesh);
}

void MeshReviewPointManager::RemoveById(const PointMarker& marker, const MeshPtr& mesh) {
  std::vector<PointMarker>& list = ListOf(mesh);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == marker.id) {
      list.erase(it);
      // Ids are unique, so the search can stop here; it must, because erasing has invalidated the
      // iterator.
      return;
    }
  }
}

void MeshReviewPointManager::EraseMarker(const PointMarker& marker, BaseProject* project) {
  // Colour 9, which GetNearestMarker answers when it finds nothing, is refused here, so its result
  // can be passed straight in.
  if (marker.color < 0 || marker.color > 8 || project == nullptr) return;
  const std::shared_ptr<MeshSet> meshes = MeshesOf(project);
  RemoveById(marker, meshes != nullptr ? meshes->GetCurrentReviewTag() : MeshPtr());
  m_changed = true;
}

void MeshReviewPointManager::EraseMarkerFromMesh(const PointMarker& marker, const MeshPtr& mesh) {
  RemoveById(marker, mesh);
}

void MeshReviewPointManager::CommitStroke(const MeshPtr& mesh) {
  if (m_pendingStroke.empty()) return;
  const std::vector<PointMarker>& list = ListOf(mesh);
  if (list.empty()) return;
  // Strokes with ids 0 to 2 and 3 to 5 on one surface are filed under 2 and 5. Undoing the second
  // leaves marker 2 last in the list, which is again the key of the stroke before it.
  m_strokes[list.back().id] = std::move(m_pendingStroke);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // stroke collects in it.
  m_pendingStroke.clear();
}

void MeshReviewPointManager::UndoStroke(const MeshPtr& mesh, BaseProject* project) {
  const std::vector<PointMarker>& list = ListOf(mesh);
  if (list.empty()) return;
  m_changed = true;
  // Taken before anything is erased, because afterwards the last marker is another one or the list
  // is empty.
  const std::int32_t key = list.back().id;
  const auto stroke = m_strokes.find(key);
  if (stroke == m_strokes.end()) return;
  const std::vector<PointMarker> markers = stroke->second;
  for (const PointMarker& marker : markers) {
    // This call erases from the surface under review, the next from the given surface. When both
    // are the same, the second finds no such id and does nothing.
    EraseMarker(marker, project);
    EraseMarkerFromMesh(marker, mesh);
  }
  m_strokes[key].clear();
}

PointMarker MeshReviewPointManager::GetNearestMarker(const glm::vec3& position, BaseProject* project) {
  PointMarker best{glm::vec3(0.0f), glm::vec3(0.0f), k_noMarkerColor, -1};
  if (project == nullptr) return best;
  const std::shared_ptr<MeshSet> meshes = MeshesOf(project);
  float bestDistance = 1e12f;
  for (const PointMarker& marker : ListOf(meshes != nullptr ? meshes->GetCurrentReviewTag() : MeshPtr())) {
    const float distance = glm::distance(marker.position, position);
    // Strictly less, so of two markers equally near the one earlier in the list wins.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = marker;
    }
  }
  // The answer never carries a direction, even when the marker found has one; its id still
  // identifies it for erasing.
  best.direction = glm::vec3(0.0f);
  return best;
}

Json::Value MeshReviewPointManager::ToJSON() const {
  // Starts as null and becomes an array at the first append, so a review without surfaces is
  // stored as null, which LoadFromJSON accepts as an empty review.
  Json::Value entries(Json::nullValue);
  for (const auto& [mesh, markers] : m_markers) {
    // ListOf may have made a list under the null pointer when no surface was under review; it has
    // no name to be stored by.
    if (!mesh) continue;
    Json::Value entry(Json::objectValue);
    entry["label"] = mesh->GetName();
    entry["reviewTime"] = NumberOf(mesh->GetReviewTime());
    Json::Value list(Json::nullValue);
    for (const PointMarker& marker : markers) {
      Json::Value point(Json::objectValue);
      point["color"] = marker.color;
      point["x"] = NumberOf(marker.position.x);
      point["y"] = NumberOf(marker.position.y);
      point["z"] = NumberOf(marker.position.z);
      if (marker.direction != glm::vec3(0.0f)) {
        point["direction_x"] = NumberOf(marker.direction.x);
        point["direction_y"] = NumberOf(marker.direction.y);
        point["direction_z"] = NumberOf(marker.direction.z);
      }
      list.append(std::move(point));
    }
    entry["pointMarkers"] = std::move(list);
    const std::int32_t grade = mesh->GetReviewGrade();
    // A grade outside 0 to 2 is written as "Unreviewed" instead of indexing past the table.
    entry["grade"] = grade >= 0 && grade <= 2 ? k_grades[grade] : k_grades[0];
    entries.append(std::move(entry));
  }
  Json::Value document(Json::objectValue);
  document["meshReview"] = std::move(entries);
  return document;
}

bool MeshReviewPointManager::LoadFromJSON(const Json::Value& document, VoxelProject* project) {
  m_markers.clear();
  m_strokes.clear();
  m_pendingStroke.clear();
  // Ids can restart at 0 only because the markers, the filed strokes and the pending stroke, which
  // all refer to them, have just been emptied.
  m_nextId = 0;
  const Json::Value& entries = document.isObject() ? document["meshReview"] : Json::Value::nullSingleton();
  if (entries.isNull() || entries.empty() || !(entries.isArray() || entries.isObject())) return true;
  MeshManager* manager = project != nullptr ? project->GetMeshManager() : nullptr;
  const std::map<std::string, MeshPtr> surfaces =
      manager != nullptr ? manager->GetTags() : std::map<std::string, MeshPtr>();
  for (const Json::Value& entry : entries) {
    if (!entry.isObject() || !entry["label"].isString()) continue;
    const auto surface = surfaces.find(entry["label"].asString());
    if (surface == surfaces.end() || !surface->second) continue;
    const MeshPtr& mesh = surface->second;
    const Json::Value& grade = entry["grade"];
    const std::string gradeText = grade.isString() ? grade.asString() : std::string();
    // Missing or unknown grade text counts as unreviewed.
    mesh->SetReviewGrade(gradeText == "Good" ? 1 : gradeText == "Bad" ? 2 : 0);
    // A surface reviewed without markers keeps its entry at the next write.
    ListOf(mesh);
    const Json::Value& markers = entry["pointMarkers"];
    if (markers.isArray() || markers.isObject()) {
      for (const Json::Value& element : markers) {
        const glm::vec3 position(FloatOf(element, "x"), FloatOf(element, "y"), FloatOf(element, "z"));
        const int color = IntOf(element, "color");
        // The presence of direction_x alone decides. A component stored as null still counts as
        // present and reads back as 0.
        if (element.isObject() && element.isMember("direction_x")) {
          AddMarker(position, glm::vec3(FloatOf(element, "direction_x"), FloatOf(element, "direction_y"),
                                        FloatOf(element, "direction_z")),
                    color, mesh);
        } else {
          AddMarker(position, color, mesh);
        }
      }
    }
    mesh->SetReviewTime(FloatOf(entry, "reviewTime"));
  }
  // Loaded markers were painted in earlier sessions: they belong to no
  // stroke, and the first undo must not take them with the next one.
  m_pendingStroke.clear();
  return true;
}

bool MeshReviewPointManager::LoadFromStore(VoxelProject* project) {
  if (!m_database) return false;
  std::string key;
  if (!AnnotationRecords::ExperimentKey(*m_database, k_recordKey, key)) return false;
  std::string stored;
  // Fetched raw first so that an absent record returns quietly, while one that exists but does not
  // decode is reported below.
  if (!m_database->GetRaw(key, stored)) return false;
  Json::Value document;
  try {
    document = m_database->GetValue<Json::Value>(key, Json::Value());
  } catch (const std::exception& error) {
    AnnotationRecords::ReportDamagedRecord(key, error.what());
    return false;
  }
  if (!document.isObject() || !document.isMember("meshReview")) {
    // Text that does not parse reads as a null document.
    AnnotationRecords::ReportDamagedRecord(key, "it holds no mesh review document");
    return false;
  }
  // Reached only with a usable document, because LoadFromJSON begins by dropping the current
  // markers.
  return LoadFromJSON(document, project);
}

void MeshReviewPointManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  const std::shared_ptr<MeshSet> meshes = MeshesOf(project);
  if (meshes == nullptr || !meshes->IsReviewMode()) return;
  const MeshPtr& current = meshes->GetCurrentReviewTag();
  if (current && renderer != nullptr) {
    const std::vector<PointMarker> markers = ListOf(current);
    if (!markers.empty()) {
      const glm::mat4 model = meshes->GetMeshSetMatrix();
      const float size = ConfigManager::GetFloatVariable("radiusMultiplier") * m_markerRadius;
      for (const PointMarker& marker : markers) {
        if (!IsVisible(marker.color)) continue;
        // The fourth component 1 makes the matrix's translation apply to the position.
        renderer->AddVertex(glm::vec3(model * glm::vec4(marker.position, 1.0f)), size,
                            glm::ivec4(GetReviewColor(marker.color), 255));
      }
      renderer->EndPoints();
    }
  }
  // Drawing is done by now, so neither an unchanged review nor a missing store keeps the markers
  // from showing.
  if (!m_changed || !m_database) return;
  std::string key;
  if (!AnnotationRecords::ExperimentKey(*m_database, k_recordKey, key)) return;
  if (m_database->PutRaw(key, VFSerialisation::Encode(ToJSON()))) {
    // Cleared only after the store took the document. The warning flag is reset too, so a later
    // run of failures is reported once again.
    m_changed = false;
    m_reportedFailedWrite = false;
  } else if (!m_reportedFailedWrite) {
    // Kept changed: the next update in review mode tries again.
    Print(1, "The mesh review could not be stored (%s); it is tried again while the review goes on.",
          m_database->GetLastWriteProblem().c_str());
    m_reportedFailedWrite = true;
  }
}

void MeshReviewPointManager::CountMarker(const glm::vec3&, int color) {
  if (color < 0 || color >= static_cast<int>(m_markerCounts.size())) return;
  // A tally separate from the marker lists: adding, erasing, undoing and loading markers leave it
  // as it is.
  ++m_markerCounts[static_cast<std::size_t>(color)];
}

std::int32_t MeshReviewPointManager::GetMarkerCount(int color) const {
  if (color < 0 || color >= static_cast<int>(m_markerCounts.size())) return 0;
  return m_markerCounts[static_cast<std::size_t>(color)];
}
