// Creating, extending, recolouring and deleting series. Each change goes to
// the series map first; the store follows when the write rule allows it,
// and the session learns of every change through UpdateWorldState.
#include <string>
#include <utility>

#include <glm/mat4x4.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"

namespace {

const char* const k_family = "multiTracking";
const char* const k_layer = "Default";

}  // namespace

// A true result also means that a store is open, so callers dereference m_database.Get() without a
// check of their own.
bool OnionTrackingManager::MayWrite() const {
  return m_database.Get() != nullptr && AnnotationRecords::MayWrite(m_core);
}

// The series is taken by value because its positions are scaled in place for the store, while the
// map keeps physical units: with a voxel size of 0.5, a coordinate of 3 is stored as 6. The
// sharing step reads m_series, not this copy, so the caller must have changed the map first.
void OnionTrackingManager::SaveSeriesToDB(int id, OnionPointSeries series) {
  if (MayWrite()) {
    ProjectIO::DBAccessor& store = *m_database.Get();
    const glm::vec3 toVoxels = 1.0f / AnnotationRecords::VoxelSize(store);
    for (auto& [frame, position] : series.m_framePositions) position *= toVoxels;
    AnnotationRecords::WriteRecord(store, AnnotationRecords::NumberedKey(k_family, id), series);
  }
  UpdateWorldState();
}

void OnionTrackingManager::UpdateWorldState() {
  // Remembered even without a client; it is what keeps TakeOverWorldState from taking this state
  // back when it sees the same hash.
  m_lastSharedHash = HashOfSeries(m_series);
  MultiplayerClient* client = m_core != nullptr ? SessionHost::Of(m_core)->Client() : nullptr;
  if (client == nullptr) return;
  client->UpdateMultiTrackingHash(m_lastSharedHash);
  client->UpdateMultiTrackingSeries(m_series);
}

void OnionTrackingManager::CreatePointSeries(int frame, const glm::vec3& position, const glm::ivec3& color) {
  auto handle = std::make_shared<InteractivePoint>();
  handle->SetPositionRotation(position, glm::mat4(1.0f));
  m_scene->AddObject(handle, k_layer);
  OnionPointSeries series(frame, position, color, std::move(handle));
  // A free current id is used as it is. With series 1 and 2 and current id 1, the new series
  // becomes 3.
  if (DoesMapContainID(m_currentSeriesID)) m_currentSeriesID = GetNextID();
  m_series[m_currentSeriesID] = series;
  SaveSeriesToDB(m_currentSeriesID, std::move(series));
}

void OnionTrackingManager::PlacePoint(const glm::vec3& position) {
  const auto it = m_series.find(m_currentSeriesID);
  // Before the first shown frame there is no frame to put the point in.
  if (it == m_series.end() || m_lastFrame < 0) return;
  OnionPointSeries& series = it->second;
  series.m_framePositions[m_lastFrame] = position;
  if (!series.m_grabHandle) {
    // A series that had no point had nowhere to put a handle; now it has.
    series.m_grabHandle = std::make_shared<InteractivePoint>();
    series.m_grabHandle->SetScale(0.0f);
    m_scene->AddObject(series.m_grabHandle, k_layer);
  }
  series.m_grabHandle->SetPositionRotation(position, glm::mat4(1.0f));
  SaveSeriesToDB(it->first, series);
}

bool OnionTrackingManager::RemovePointFromSeries(int frame, const InteractiveObjectPtr& handle) {
  if (!handle) return false;
  for (auto it = m_series.begin(); it != m_series.end(); ++it) {
    OnionPointSeries& series = it->second;
    // The erase runs only for a series with this handle, and zero means it had no point at this
    // frame.
    if (series.m_grabHandle != handle || series.m_framePositions.erase(frame) == 0) continue;
    SaveSeriesToDB(it->first, series);
    // An emptied series was just stored and shared without points; DeleteSeries then removes the
    // record and shares again. It also invalidates the iterator and the reference, so the loop
    // must not go on.
    if (series.m_framePositions.empty()) DeleteSeries(handle);
    return true;
  }
  return false;
}

void OnionTrackingManager::ChangeSeriesColor(const glm::ivec3& color, const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  if (it == m_series.end()) return;
  it->second.m_color = color;
  SaveSeriesToDB(it->first, it->second);
}

void OnionTrackingManager::DeleteSeries(const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  if (it == m_series.end()) return;
  // The key comes from the map entry, so the record has to go before the erase below.
  if (MayWrite()) AnnotationRecords::DeleteRecord(*m_database.Get(), AnnotationRecords::NumberedKey(k_family, it->first));
  // The scene's sweep lets the hidden handle go once nothing else holds it.
  handle->SetVisible(false);
  m_series.erase(it);
  UpdateWorldState();
}

void OnionTrackingManager::DeleteAllTracks() {
  if (MayWrite()) AnnotationRecords::DeleteFamily(*m_database.Get(), k_family);
  // m_currentSeriesID is kept; being free again, it is the id the next CreatePointSeries uses
  // unless it is set anew.
  m_series.clear();
  UpdateWorldState();
  m_scene->ClearLayer(k_layer);
}
