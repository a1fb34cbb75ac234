// What the manager does with its store alone: loading, the pending lists,
// the searches and the flags. Managers that the store's own file
// operations make (without a Core) use only these; what reaches the room
// and the session is in countingpointmanager_session.cpp.
#include "foundation/countingpointmanager/countingpointmanager.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationcolours.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/countingpointmanager/countingpointrecords.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "projectfileio/dbaccessor.h"

namespace {

// Searches start from this distance: anything real is nearer.
constexpr float k_farAway = 1e12f;

// The number in "<prefix><n>", or false when the rest is not a decimal int.
bool KeyNumber(const std::string& key, const std::string& prefix, long long& number) {
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string digits = key.substr(prefix.size());
  const std::size_t start = digits[0] == '-' ? 1 : 0;
  if (digits.size() == start || digits.size() - start > 10 ||
      digits.find_first_not_of("0123456789", start) != std::string::npos)
    return false;
  number = std::stoll(digits);
  return number >= INT_MIN && number <= INT_MAX;
}

}  // namespace

CountingPointManager::CountingPointManager() {
  ResetCountMap();
  for (int color = 0; color < k_pointColors; ++color) m_colorVisibility[color] = true;
  // Every project and every short-lived manager of the store's file
  // operations comes through here: only a value that needs the reset costs
  // a write of the user's configuration.
  if (ConfigManager::GetIntVariable("autoCountChn") != 0) ConfigManager::SetIntVariable("autoCountChn", 0);
}

CountingPointManager::~CountingPointManager() = default;

void CountingPointManager::InjectDB(const ProjectIO::DBAccessor& database) {
  m_database.Set(database);
  ProjectIO::DBAccessor& store = *m_database.Get();
  ResetCountMap();
  m_points.clear();
  m_totalCount = 0;

  ConvertOlderRecords(store);

  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  const std::vector<std::string> damagedKeys = AnnotationRecords::ForEachInFamily<ColorPoint>(
      store, CountingRecords::k_pointFamily, [this, &voxelSize](ColorPoint&& point, const ProjectIO::DBIterator&) {
        point.position = AnnotationRecords::FromVoxels(point.position, voxelSize);
        ++m_countMap[point.color];
        m_points.push_back(point);
      });
  m_totalCount = static_cast<std::int32_t>(m_points.size());

  // The counter, when stored, else -1; then past every id a stored point
  // has, in its record or (damaged records) in its key, so that no new
  // point overwrites one, also after an import that numbered its points
  // from 0. Without a counter and points the first id is -1.
  int counter = 0;
  m_nextUniqueID = AnnotationRecords::ReadRawInt(store, CountingRecords::k_uniqueIDKey, counter) ? counter : -1;
  auto passID = [this](long long id) {
    if (id >= m_nextUniqueID && id < INT_MAX) m_nextUniqueID = static_cast<std::int32_t>(id + 1);
  };
  for (const ColorPoint& point : m_points) passID(point.uniqueID);
  std::string prefix;
  if (!damagedKeys.empty() && AnnotationRecords::FamilyPrefix(store, CountingRecords::k_pointFamily, prefix)) {
    for (const std::string& key : damagedKeys) {
      long long number = 0;
      if (KeyNumber(key, prefix, number)) passID(number);
    }
  }

  m_lastTempPoints =
      AnnotationRecords::ReadRecord(store, CountingRecords::k_lastTempPointsKey, std::vector<glm::vec3>());
  m_showCount = true;
  m_menusDirty = {true, true};
}

// Records of the older form hold physical positions; they are converted
// once, whatever the write rule says, so the project is not left with two
// forms of its points.
void CountingPointManager::ConvertOlderRecords(ProjectIO::DBAccessor& database) {
  const auto older = AnnotationRecords::ReadFamily<ColorPoint>(database, CountingRecords::k_olderPointFamily);
  if (older.records.empty()) return;
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(database);
  for (const auto& [key, point] : older.records) {
    ColorPoint stored = point;
    stored.position = AnnotationRecords::ToVoxels(point.position, voxelSize);
    AnnotationRecords::WriteRecord(
        database, AnnotationRecords::NumberedKey(CountingRecords::k_pointFamily, point.uniqueID), stored);
  }
  // A damaged older record would be lost with its family: it stays, with
  // the others converted.
  if (older.damagedKeys.empty()) {
    AnnotationRecords::DeleteFamily(database, CountingRecords::k_olderPointFamily);
    return;
  }
  const std::size_t experimentPart = database.GetExperimentName().size() + 2;
  for (const auto& [key, point] : older.records) database.Delete(key.substr(experimentPart));
}

void CountingPointManager::CountPoint(const ColorPoint& point) {
  m_points.push_back(point);
  ++m_countMap[point.color];
  ++m_totalCount;
}

void CountingPointManager::StorePoint(const ColorPoint& point, const glm::vec3& voxelSize) {
  ProjectIO::DBAccessor* database = m_database.Get();
  if (database == nullptr) return;
  ColorPoint stored = point;
  stored.position = AnnotationRecords::ToVoxels(point.position, voxelSize);
  AnnotationRecords::WriteRecord(*database, AnnotationRecords::NumberedKey(CountingRecords::k_pointFamily, point.uniqueID),
                                 stored);
}

void CountingPointManager::StoreNextUniqueID() {
  if (ProjectIO::DBAccessor* database = m_database.Get())
    AnnotationRecords::WriteRawInt(*database, CountingRecords::k_uniqueIDKey, m_nextUniqueID);
}

CountingPointManager::ColorPoint CountingPointManager::GetNearestPoint(const glm::vec3& position) const {
  ColorPoint nearest;
  nearest.position = glm::vec3(0.0f);
  nearest.color = k_noPointColor;
  nearest.uniqueID = -1;
  float best = k_farAway;
  for (const ColorPoint& point : m_points) {
    const glm::vec3 d = point.position - position;
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // NaN compares false: a point without a position never wins.
    if (distance < best) {
      best = distance;
      nearest = point;
    }
  }
  return nearest;
}

std::pair<int, glm::vec3> CountingPointManager::GetNearestProofPoint(const glm::vec3& position) const {
  std::pair<int, glm::vec3> nearest{k_pendingPointID, glm::vec3(0.0f)};
  float best = k_farAway;
  auto distanceTo = [&position](const glm::vec3& point) {
    const glm::vec3 d = point - position;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  };
  for (const glm::vec3& point : m_tempPoints) {
    const float distance = distanceTo(point);
    if (distance < best) {
      best = distance;
      nearest = {k_pendingPointID, point};
    }
  }
  for (const ColorPoint& point : m_points) {
    const float distance = distanceTo(point.position);
    if (distance < best) {
      best = distance;
      nearest = {point.uniqueID, point.position};
    }
  }
  return nearest;
}

void CountingPointManager::InsertTempPoints(const std::vector<glm::vec3>& points, const glm::vec3& low,
                                            const glm::vec3& high) {
  m_tempPoints.reserve(m_tempPoints.size() + points.size());
  for (const glm::vec3& point : points) {
    glm::vec3 clamped;
    for (int i = 0; i < 3; ++i) clamped[i] = std::min(std::max(point[i], low[i]), high[i]);
    m_tempPoints.push_back(clamped);
  }
  m_showCount = true;
  m_menusDirty = {true, true};
}

void CountingPointManager::MoveProofPoint(const glm::vec3& from, const glm::vec3& to) {
  const auto match = std::find_if(m_tempPoints.begin(), m_tempPoints.end(), [&from](const glm::vec3& point) {
    return point.x == from.x && point.y == from.y && point.z == from.z;
  });
  if (match != m_tempPoints.end()) m_tempPoints.erase(match);
  m_tempPoints.push_back(to);
}

void CountingPointManager::ChooseTempPointsList(bool keepCurrent) {
  if (!keepCurrent) m_tempPoints = m_lastTempPoints;
  if (ProjectIO::DBAccessor* database = m_database.Get())
    AnnotationRecords::DeleteRecord(*database, CountingRecords::k_lastTempPointsKey);
  m_drawLastTempPoints = false;
  m_lastTempPoints.clear();
}

void CountingPointManager::ResetCountMap() {
  for (int color = 0; color < k_pointColors; ++color) m_countMap[color] = 0;
}

glm::ivec3 CountingPointManager::GetColorByID(int id) { return AnnotationColours::ByID(id); }

std::string CountingPointManager::GetColorNameByID(int id) { return AnnotationColours::NameByID(id); }

int CountingPointManager::GetColorIDByName(const std::string& name) { return AnnotationColours::IDByName(name); }

void CountingPointManager::SetShowCount(bool show, std::pair<bool, bool> menusDirty) {
  m_showCount = show;
  m_menusDirty = menusDirty;
}

void CountingPointManager::SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty) {
  m_showOutsideROI = show;
  m_menusDirty = menusDirty;
}

void CountingPointManager::SetShowOutsideCutplanes(bool show, std::pair<bool, bool> menusDirty) {
  m_showOutsideCutplanes = show;
  m_menusDirty = menusDirty;
}

void CountingPointManager::SetDrawTempPoints(bool draw) {
  const std::lock_guard<std::mutex> lock(m_drawTempMutex);
  m_drawTempPoints = draw;
}

bool CountingPointManager::GetDrawTempPoints() const {
  const std::lock_guard<std::mutex> lock(m_drawTempMutex);
  return m_drawTempPoints;
}

void CountingPointManager::SetDrawLastTempPoints(bool draw) {
  m_drawLastTempPoints = draw && !m_lastTempPoints.empty() && ConfigManager::GetBoolVariable("showLastCountResult");
}
