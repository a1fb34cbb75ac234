// The manager's changes that reach the room: the store under the annotation
// write rule, the multiplayer session, the projects' proofreaders, and the
// session's points taken back from the world state.
#include <algorithm>
#include <climits>
#include <exception>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countingpointrecords.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/countproofreader/countproofreader.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace {

MultiplayerClient* Client(const Core* core) { return core != nullptr ? SessionHost::Of(core)->Client() : nullptr; }

// Takes the next unique id and moves it on; at the end of the int range
// the last id is handed out again rather than wrapping to the negatives.
std::int32_t TakeUniqueID(std::int32_t& next) {
  // With next at 7 the caller gets 7 and next becomes 8.
  const std::int32_t id = next;
  if (next < INT_MAX) ++next;
  return id;
}

}  // namespace

void CountingPointManager::InjectCore(Core* core) {
  m_core = core;
  // The hook is cleared before the null test, so a manager whose core is taken away no longer
  // reloads after an import. The new hook captures this manager by pointer and looks up the
  // database and the project each time it runs, not now.
  m_afterImport = nullptr;
  if (core == nullptr) return;
  m_afterImport = [this]() {
    if (ProjectIO::DBAccessor* database = m_database.Get()) {
      // The accessor is copied first, so that InjectDB is not handed a reference into m_database,
      // the member it is called to replace. The proofreader then reads its session through the
      // same copy.
      const ProjectIO::DBAccessor shared = *database;
      InjectDB(shared);
      VoxelProject* project = ProjectsHost::Of(m_core)->CurrentProject();
      if (CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr)
        proofreader->LoadSession(shared);
    }
  };
}

// A true answer also promises that m_database.Get() is not null; callers dereference it on that
// strength without another test.
bool CountingPointManager::MayWrite() const {
  return m_database.Get() != nullptr && AnnotationRecords::MayWrite(m_core);
}

// The whole list and the whole colour map are sent, not the single change, so callers must finish
// updating both first. Without a client nothing happens.
void CountingPointManager::Announce() {
  if (MultiplayerClient* client = Client(m_core)) {
    client->UpdateCountingPoints(m_points);
    client->UpdateCountingPointColorMap(m_countMap);
  }
}

void CountingPointManager::SyncCountingPoints() { Announce(); }

void CountingPointManager::ClearProofSession() {
  VoxelProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  if (CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr)
    proofreader->ClearSession();
}

void CountingPointManager::InsertPoint(const glm::vec3& position, int color) {
  ColorPoint point;
  point.position = position;
  point.color = color;
  // The id is taken before the point is counted and stored, so that the list and the record carry
  // the same one.
  point.uniqueID = TakeUniqueID(m_nextUniqueID);
  CountPoint(point);
  if (MayWrite()) {
    StorePoint(point, AnnotationRecords::VoxelSize(*m_database.Get()));
    // The counter is stored along with the point; otherwise a later load could hand out the same
    // id a second time.
    StoreNextUniqueID();
  }
  Announce();
  ClearProofSession();
  m_showCount = true;
  m_menusDirty = {true, true};
}

void CountingPointManager::ErasePoint(const ColorPoint& point) {
  // Colours 0 to 8 go on; -1 or 9 returns at once, with nothing erased, announced or cleared.
  if (point.color < 0 || point.color > 8) return;
  // The id decides, not the position, so two points at the same place remain distinct. If no point
  // holds the id, the list and counts stay as they are, yet the announcement and the clearing of
  // the session below still run.
  const auto match = std::find_if(m_points.begin(), m_points.end(),
                                  [&point](const ColorPoint& held) { return held.uniqueID == point.uniqueID; });
  if (match != m_points.end()) {
    m_points.erase(match);
    --m_totalCount;
    --m_countMap[point.color];
    if (MayWrite()) {
      AnnotationRecords::DeleteRecord(*m_database.Get(),
                                      AnnotationRecords::NumberedKey(CountingRecords::k_pointFamily, point.uniqueID));
    }
  }
  Announce();
  ClearProofSession();
  m_menusDirty = {true, true};
}

// The id counter is left alone: if the next id was 12 before the erase, the next inserted point
// still gets 12.
void CountingPointManager::EraseAllPoints() {
  if (MayWrite()) AnnotationRecords::DeleteFamily(*m_database.Get(), CountingRecords::k_pointFamily);
  ResetCountMap();
  m_points.clear();
  m_totalCount = 0;
  Announce();
  ClearProofSession();
  m_menusDirty = {true, true};
}

// A pending point is a bare position: it gets its colour and id only when ClearTempPoints commits
// it, and until then it is neither stored nor announced.
void CountingPointManager::AddTempPoint(const glm::vec3& position) {
  BaseProject* main = m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr;
  if (CountProofreader* proofreader = main != nullptr ? main->GetCountProofreader() : nullptr)
    proofreader->ChangeAdditions(true);
  m_tempPoints.push_back(position);
  m_showCount = true;
  m_menusDirty = {true, true};
}

// Ends the pending list in one of two ways: committed, its positions become ordinary points in the
// automatic count's colour; discarded, they are kept as the last result. Either way the list ends
// empty and its drawing is switched off.
void CountingPointManager::ClearTempPoints(bool commit) {
  ProjectIO::DBAccessor* database = m_database.Get();
  if (commit) {
    const bool mayWrite = MayWrite();
    // The write rule and voxel size are read once for the whole list. The fallback size of 1 is
    // not used for storing, since without a database mayWrite is false.
    const glm::vec3 voxelSize = database != nullptr ? AnnotationRecords::VoxelSize(*database) : glm::vec3(1.0f);
    m_points.reserve(m_points.size() + m_tempPoints.size());
    for (const glm::vec3& position : m_tempPoints) {
      ColorPoint point;
      point.position = position;
      point.color = m_autoCountColor;
      point.uniqueID = TakeUniqueID(m_nextUniqueID);
      CountPoint(point);
      if (mayWrite) StorePoint(point, voxelSize);
    }
    // One store of the counter after the loop covers the whole list: three points starting from id
    // 10 take 10, 11 and 12, and the counter then stands at 13.
    if (mayWrite) StoreNextUniqueID();
    // A list that has reached the limit is not sent from here; SyncCountingPoints sends it
    // whatever its size.
    if (m_points.size() < k_announceLimit) Announce();
  } else {
    // The discarded result is kept whatever the write rule says, so that
    // it can be shown again or restored after a demonstration too.
    if (database != nullptr)
      AnnotationRecords::WriteRecord(*database, CountingRecords::k_lastTempPointsKey, m_tempPoints);
    // The copy has to be made before the clear below, which would otherwise leave nothing to keep.
    m_lastTempPoints = m_tempPoints;
  }
  m_tempPoints.clear();
  SetDrawTempPoints(false);
}

// While the world state holds what a session or a replayed narration put
// there, the session's points are the ones shown. Nothing of them is
// stored. A section that does not decode is reported and left out.
void CountingPointManager::TakeSessionPoints() {
  StateSync::WorldState* world = m_core != nullptr ? SessionHost::Of(m_core)->World() : nullptr;
  if (world == nullptr || !world->GetReceivedUpdate()) return;
  const StateSync::StateBuffer& buffer = world->GetStateBuffer();
  try {
    // Decoding goes into a local list, so an exception part-way leaves m_points untouched.
    std::vector<ColorPoint> points;
    buffer.Get(StateSync::StateBuffer::k_countingPointsSection, points);
    m_points = std::move(points);
  } catch (const std::exception& error) {
    Print(2, "The session's counting points could not be read (%s); the points shown stay as they were.",
          error.what());
  }
  // The counts have their own try block, so they are still taken when the points did not decode,
  // and the other way round.
  try {
    std::map<int, int> counts;
    buffer.Get(StateSync::StateBuffer::k_countingColorMapSection, counts);
    // Only colours named in the section are overwritten: with {0: 5, 2: 3} held and {0: 1}
    // received, the result is {0: 1, 2: 3}.
    for (const auto& [color, count] : counts) m_countMap[color] = count;
  } catch (const std::exception& error) {
    Print(2, "The session's counts per colour could not be read (%s); the counts shown stay as they were.",
          error.what());
  }
  // The total follows the list now held, not the sum of the colour counts.
  m_totalCount = static_cast<std::int32_t>(m_points.size());
  const std::int32_t shared = world->GetCountingPointUniqueID();
  // The larger counter wins, so that ids already used on either side are not given out again:
  // shared 40 against 25 here raises this one to 40, while shared 25 against 40 sends 40 to the
  // session. Equal counters need nothing.
  if (shared > m_nextUniqueID) {
    m_nextUniqueID = shared;
  } else if (shared < m_nextUniqueID) {
    if (MultiplayerClient* client = Client(m_core)) client->UpdateCountingPointUniqueID(m_nextUniqueID);
  }
}
