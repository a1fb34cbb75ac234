// The series and their store records: the load with its one-time move of
// the older family, the ids, the handles' lookups and the series encoding
// that the session and its hash share.
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/annotationfiles/csvlines.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "interactiveobject/interactivepoint.h"
#include "interactiveobject/objectscene.h"
#include "misc/sha256.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

const char* const k_family = "multiTracking";
const char* const k_olderFamily = "onion_series";
const char* const k_layer = "Default";

// What follows the key's last ':'.
std::string LastKeyPiece(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}

void ScalePositions(OnionTrackingManager::OnionPointSeries& series, const glm::vec3& by) {
  for (auto& [frame, position] : series.m_framePositions) position *= by;
}

}  // namespace

OnionTrackingManager::OnionPointSeries::OnionPointSeries(int frame, const glm::vec3& position,
                                                         const glm::ivec3& color, InteractiveObjectPtr handle)
    : m_framePositions{{frame, position}}, m_grabHandle(std::move(handle)), m_color(color), m_isGrabHandleDirty(false) {
  if (m_grabHandle) m_grabHandle->SetScale(0.0f);
}

OnionTrackingManager::OnionTrackingManager() : m_scene(std::make_shared<ObjectScene>()) {}

OnionTrackingManager::~OnionTrackingManager() = default;

void OnionTrackingManager::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database.Set(database);
  LoadFromDB();
}

void OnionTrackingManager::LoadFromDB() {
  m_series.clear();
  m_scene->ClearLayer(k_layer);
  m_badKeyRecords = 0;
  m_damagedRecords.clear();
  ProjectIO::DBAccessor* store = m_database.Get();
  if (store != nullptr) {
    const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*store);
    const glm::vec3 toVoxels = 1.0f / voxelSize;

    // The older family held physical units. Each record moves under the
    // number its key ends with; one that does not read stays where it is
    // (reported), so nothing is lost by the move.
    std::vector<std::pair<std::string, OnionPointSeries>> older;
    const std::vector<std::string> damagedOlder = AnnotationRecords::ForEachInFamily<OnionPointSeries>(
        *store, k_olderFamily, [&older](OnionPointSeries&& series, const ProjectIO::DBIterator& it) {
          older.emplace_back(it.GetKey(), std::move(series));
        });
    for (auto& [key, series] : older) {
      // Only a record that was written goes from its older key: the newer
      // family's name is a byte longer, so a key that fits the store may
      // have no room there (refused with a line), and a write may fail.
      std::string moved;
      if (!AnnotationRecords::ExperimentKey(*store, std::string(k_family) + "::" + LastKeyPiece(key), moved))
        continue;
      ScalePositions(series, toVoxels);
      const std::uint64_t failedBefore = store->GetFailedWriteCount();
      store->PutValue(moved, series);
      if (store->GetFailedWriteCount() == failedBefore) store->DeleteRaw(key);
    }

    m_damagedRecords = AnnotationRecords::ForEachInFamily<OnionPointSeries>(
        *store, k_family, [&](OnionPointSeries&& series, const ProjectIO::DBIterator& it) {
          const std::string key = it.GetKey();
          int id = 0;
          const char* problem = nullptr;
          if (!AnnotationFiles::ParseLeadingInt(LastKeyPiece(key), id, problem)) {
            const std::string reason = std::string("the number after the last ':' ") + problem;
            AnnotationRecords::ReportDamagedRecord(key, reason.c_str());
            ++m_badKeyRecords;
            return;
          }
          ScalePositions(series, voxelSize);
          series.m_isGrabHandleDirty = true;
          // A series without points has nowhere to put its handle.
          if (!series.m_framePositions.empty()) {
            series.m_grabHandle = std::make_shared<InteractivePoint>();
            series.m_grabHandle->SetScale(0.0f);
            m_scene->AddObject(series.m_grabHandle, k_layer);
          }
          m_series[id] = std::move(series);
        });
    m_damagedRecords.insert(m_damagedRecords.end(), damagedOlder.begin(), damagedOlder.end());
  }
  m_currentSeriesID = GetNextID();
}

int OnionTrackingManager::GetNextID() const {
  int candidate = 1;
  for (auto it = m_series.lower_bound(1); it != m_series.end() && it->first == candidate; ++it) {
    if (candidate == INT_MAX) break;
    ++candidate;
  }
  return candidate;
}

OnionTrackingManager::SeriesMap::iterator OnionTrackingManager::FindByHandle(const InteractiveObjectPtr& handle) {
  if (!handle) return m_series.end();
  for (auto it = m_series.begin(); it != m_series.end(); ++it)
    if (it->second.m_grabHandle == handle) return it;
  return m_series.end();
}

int OnionTrackingManager::GetSeriesID(const InteractiveObjectPtr& handle) const {
  const auto it = const_cast<OnionTrackingManager*>(this)->FindByHandle(handle);
  return it == m_series.end() ? -1 : it->first;
}

void OnionTrackingManager::SetCurrentSeriesID(const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  if (it != m_series.end()) m_currentSeriesID = it->first;
}

InteractiveObjectPtr OnionTrackingManager::GetCurrentGrabHandle() const {
  const auto it = m_series.find(m_currentSeriesID);
  return it == m_series.end() ? InteractiveObjectPtr() : it->second.m_grabHandle;
}

std::string OnionTrackingManager::EncodeSeries(const SeriesMap& series) { return VFSerialisation::Encode(series); }

std::string OnionTrackingManager::HashOfSeries(const SeriesMap& series) {
  const std::string bytes = EncodeSeries(series);
  return sha256(bytes.data(), bytes.size());
}
