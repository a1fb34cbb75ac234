// The annotation families of an experiment as the project sees them without
// a scene: their counts and deletions, read and removed directly, the cut
// planes, regions and multivariate data records, and lists of counting
// points stored as new points.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "misc/logging.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vfassert.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"

namespace {

// These names are relative: ComposeKey turns them into full keys for the current experiment, so
// SelectExperiment has to run before they are used for a named one.
const char* const k_countPrefix = "countingPoints::";
const char* const k_countUniqueIdKey = "countUniqueID";
const char* const k_seriesPrefix = "multiTracking::";
const char* const k_tracePrefix = "tracking::";
const char* const k_distancePrefix = "distanceMeasurements::";
const char* const k_labelPositionPrefix = "measurementsLabelPos::";
const char* const k_anglePrefix = "angleMeasurements::";
const char* const k_distanceCountKey = "numberOfMeasurements";
const char* const k_angleCountKey = "numberOfAngles";
const char* const k_vertexPrefix = "swcVertices::";
const char* const k_edgePrefix = "edge::";
const char* const k_sectionPrefix = "sectionMapping::";
const char* const k_mvdPrefix = "multivariateData::";
const char* const k_mvdNameKey = "mvdName";
const char* const k_mvdCountKey = "mvdCount";
const char* const k_cutPlanesKey = "cutPlaneList";
const char* const k_importCountKey = "m_count";
const char* const k_importCountMapKey = "m_countmap";

// The least size of each record for its fields to be read: a counting point's id takes bytes 16 to
// 19, hence 20, and a region's second corner takes bytes 16 to 27, hence 28.
constexpr std::size_t k_countingPointBytes = 20;
constexpr std::size_t k_vertexBytes = 41;
constexpr std::size_t k_roiBytes = 28;
constexpr std::size_t k_traceEntryBytes = 16;
// The limit applies to a list's position, so positions 0 to 6 are accepted.
constexpr int k_maxCountSeries = 7;

// What a record adds to its family's count, or -1 when it is damaged (the
// reason in `problem`).
using RecordMeasure = long long (*)(const char* data, std::size_t size, std::string& problem);

// The sum of `measure` over the non-empty records under the experiment's
// prefix; each damaged record is skipped with one warning naming it.
int SumRecords(const ProjectIO::DBAccessor& database, const char* relativePrefix, RecordMeasure measure) {
  // Summed in 64 bits so that large traces cannot wrap the total before it is limited at the end.
  long long total = 0;
  std::string problem;
  for (ProjectIO::DBIterator it(database, database.ComposeKey(relativePrefix)); it.IsValid(); it.Next()) {
    // An empty value adds nothing and is passed over silently; the measures would call it damaged.
    if (it.IsValueEmpty()) continue;
    const VF::FileHandle value = it.GetValueStream();
    const long long amount = measure(value.GetPointerConst(), value.GetSize(), problem);
    // A negative amount is the only sign of damage, so a measure must never return one for a good
    // record. The text in `problem` is read only in that case and may otherwise be left from an
    // earlier record.
    if (amount < 0) {
      Print(1, "The metadata record \"%s\" is damaged (%s); it is not counted.", it.GetKey().c_str(), problem.c_str());
      continue;
    }
    total += amount;
  }
  // A total above INT_MAX answers INT_MAX instead of turning negative.
  return static_cast<int>(std::min<long long>(total, INT_MAX));
}

// Longer records count as whole. With 20 bytes required, a record of 12 is refused as "12 of its
// 20 bytes".
long long OneRecordOfAtLeast(std::size_t bytes, std::size_t size, std::string& problem) {
  if (size >= bytes) return 1;
  problem = std::to_string(size) + " of its " + std::to_string(bytes) + " bytes";
  return -1;
}

long long CountingPointRecord(const char* /*data*/, std::size_t size, std::string& problem) {
  return OneRecordOfAtLeast(k_countingPointBytes, size, problem);
}

long long VertexRecord(const char* /*data*/, std::size_t size, std::string& problem) {
  return OneRecordOfAtLeast(k_vertexBytes, size, problem);
}

// Counts series, not their points. The series is read in full only to learn whether it can be, and
// is then dropped.
long long SeriesRecord(const char* data, std::size_t size, std::string& problem) {
  try {
    // The stream works on the caller's bytes without copying them; SumRecords keeps the value
    // alive until the measure returns.
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(data, size), VF::Path());
    OnionTrackingManager::OnionPointSeries series;
    VFSerialisation::Read(stream, series);
    return 1;
  } catch (const std::exception& error) {
    // Turning the exception into -1 lets SumRecords go on with the next record.
    problem = error.what();
    return -1;
  }
}

// A trace: its name (int32 length and bytes), an int32 point count and the
// points, 16 bytes each (uint32 frame, three floats). A frame that repeats
// replaces the earlier point, so the trace holds one point per frame.
long long TracePoints(const char* data, std::size_t size, std::string& problem) {
  std::int32_t nameLength = 0;
  // This test comes first because the later `size - 4` is unsigned and would wrap for a shorter
  // record.
  if (size < 4) {
    problem = "no name";
    return -1;
  }
  std::memcpy(&nameLength, data, 4);
  // The order matters: a negative length is refused before the cast would make it huge, and the
  // length is known to fit before it is subtracted. The last test keeps four bytes for the point
  // count.
  if (nameLength < 0 || static_cast<std::size_t>(nameLength) > size - 4 || size - 4 - nameLength < 4) {
    problem = "a name of " + std::to_string(nameLength) + " bytes in a record of " + std::to_string(size);
    return -1;
  }
  const char* points = data + 4 + nameLength;
  std::int32_t count = 0;
  std::memcpy(&count, points, 4);
  points += 4;
  // Whole entries only; leftover bytes are ignored. A record of 45 bytes with a 5-byte name leaves
  // 32 bytes, room for 2 points.
  const std::size_t room = (size - 8 - nameLength) / k_traceEntryBytes;
  // Comparing with the room, rather than multiplying the count by 16, cannot overflow, and it
  // keeps the loops below inside the record.
  if (count < 0 || static_cast<std::size_t>(count) > room) {
    problem = std::to_string(count) + " points where " + std::to_string(room) + " fit";
    return -1;
  }
  // Frames are stored ascending; only a trace that breaks the order needs
  // its frames told apart.
  std::uint32_t previous = 0;
  // While the frames strictly rise they are all distinct, so the stored count is the answer and no
  // set is built.
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t frame = 0;
    std::memcpy(&frame, points + i * k_traceEntryBytes, 4);
    // `previous` starts at 0, so without the `i > 0` test a trace beginning at frame 0 would seem
    // out of order.
    if (i > 0 && frame <= previous) {
      // The recount starts again at the first point. Frames 3, 5, 5, 4 break the order at the
      // second 5; the set ends as {3, 4, 5} and the answer is 3.
      std::set<std::uint32_t> frames;
      for (std::int32_t k = 0; k < count; ++k) {
        std::memcpy(&frame, points + k * k_traceEntryBytes, 4);
        frames.insert(frame);
      }
      return static_cast<long long>(frames.size());
    }
    previous = frame;
  }
  return count;
}

// Reports a failed write of the count-list import, naming the key.
bool Stored(bool written, const std::string& key) {
  if (written) return true;
  Print(2, "ImportCountLists: the metadata record \"%s\" could not be written; the import stopped.", key.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

bool StoreRawInt(ProjectIO::DBAccessor& database, const std::string& relativeKey, int value) {
  std::string bytes(sizeof(value), '\0');
  std::memcpy(bytes.data(), &value, sizeof(value));
  // PutRaw takes the key as given, so the experiment's part has to be added here; the composed key
  // also serves the error message.
  const std::string key = database.ComposeKey(relativeKey);
  return Stored(database.PutRaw(key, bytes), key);
}

// The first unique id that the experiment's counter has not handed out and
// that no stored counting point holds, in its record or in its key (a
// damaged record keeps its key too).
int NextFreeCountId(const ProjectIO::DBAccessor& database) {
  // A negative counter is taken as 0. The search runs in 64 bits because one past the largest id
  // would overflow an int.
  long long next = std::max(0, database.GetValue<int>(k_countUniqueIdKey, 0));
  const std::string prefix = database.ComposeKey(k_countPrefix);
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    const std::string key = it.GetKey();
    const std::string number = key.substr(prefix.size());
    // Ten digits are enough for any int id and keep std::stoll within range; a key ending in
    // anything but digits is passed over.
    if (!number.empty() && number.size() <= 10 && number.find_first_not_of("0123456789") == std::string::npos) {
      next = std::max(next, std::stoll(number) + 1);
    }
    const VF::FileHandle value = it.GetValueStream();
    // A record too short to hold its id has already been counted by its key.
    if (value.GetSize() < k_countingPointBytes) continue;
    std::int32_t id = 0;
    std::memcpy(&id, value.GetPointerConst() + 16, 4);
    // With the counter at 5 and a point keyed 7 whose record holds id 9, the value goes from 5 to
    // 8 and then to 10.
    next = std::max<long long>(next, static_cast<long long>(id) + 1);
  }
  // When the ids are used up this answers INT_MAX, which ImportCountLists refuses before storing a
  // point.
  return static_cast<int>(std::min<long long>(next, INT_MAX));
}

// The lower corner lies at bytes 4 to 15 and the upper at bytes 16 to 27, three floats each. A
// missing or short record gives (0, 0, 0), and only the short one is reported.
glm::vec3 RoiCorner(const ProjectIO::DBAccessor& database, int id, bool maximum) {
  const std::string key = database.ComposeKey(ProjectIO::k_roiPrefix + std::to_string(id));
  std::string record;
  if (!database.GetRaw(key, record)) return glm::vec3(0.0f);
  if (record.size() < k_roiBytes) {
    Print(1, "The region record \"%s\" holds %zu of its %zu bytes; its corners are taken as (0, 0, 0).", key.c_str(),
          record.size(), k_roiBytes);
    return glm::vec3(0.0f);
  }
  float corner[3];
  std::memcpy(corner, record.data() + (maximum ? 16 : 4), sizeof(corner));
  return glm::vec3(corner[0], corner[1], corner[2]);
}

}  // namespace

std::vector<glm::vec4> ProjectMeta::GetCutplanes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  // An unknown experiment and one without planes both give an empty list.
  return ProjectIO::ReadRecordOr(m_dbAccessor, m_dbAccessor.ComposeKey(k_cutPlanesKey), std::vector<glm::vec4>());
}

// ---------------------------------------------------------------------------
// Counting points

int ProjectMeta::GetNumberOfCounts(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  return SumRecords(m_dbAccessor, k_countPrefix, CountingPointRecord);
}

void ProjectMeta::DeleteCounts(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return;
  m_dbAccessor.DeleteAllWithPrefix(k_countPrefix);
  // The counter restarts at 0, yet a point that survived the deletion keeps its id:
  // NextFreeCountId also looks at the stored points.
  m_dbAccessor.PutValue<int>(k_countUniqueIdKey, 0);
}

bool ProjectMeta::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists) {
  // Only a call without lists fails here. Lists that are all empty go on to store a total of 0.
  if (lists.empty()) return false;
  Print(0, "loading: countingPoints");
  // The records are scanned once per import; from here on ids follow from `first` and `imported`
  // alone, so nothing else may add points meanwhile.
  const int first = NextFreeCountId(m_dbAccessor);
  int imported = 0;
  std::map<int, int> perSeries;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Skipped before the limit is tested, so an empty list at position 7 or later raises no
    // message. Empty lists still use up their position and colour id.
    if (lists[i].empty()) continue;
    if (i >= static_cast<std::size_t>(k_maxCountSeries)) {
      NotificationMessage("Currently Voxmira does not support more than 7 series of counting points.");
      // Leaves the loop without failing: the totals of what was stored are still written below.
      break;
    }
    for (const glm::vec3& point : lists[i]) {
      // Written as a subtraction so that the test itself cannot overflow. It keeps `first +
      // imported + 1`, the next counter value, within an int: from INT_MAX - 1 one more point
      // fits, from INT_MAX none.
      if (first > INT_MAX - imported - 1) {
        Print(2, "ImportCountLists: the experiment has no free counting point ids left; the import stopped.");
        return false;
      }
      CountingPointManager::ColorPoint stored;
      // The project's coordinate frame is applied here, before storing, so it has to be set before
      // the import.
      stored.position =
          m_coordinateFrame.FromCustomFrame(point, ProjectIO::CoordinateFrame::Center, ProjectIO::CoordinateFrame::Voxels);
      stored.color = static_cast<std::int32_t>(i);
      stored.uniqueID = first + imported;
      // Raised before the counter is written, so that the counter names the id after this point's.
      // With `first` at 10, the second point gets id 11 and the counter becomes 12.
      ++imported;
      ++perSeries[static_cast<int>(i)];
      // The counter first: a point is never stored under an id that the
      // counter could hand out again.
      if (!StoreRawInt(m_dbAccessor, k_countUniqueIdKey, first + imported)) return false;
      const std::string key = m_dbAccessor.ComposeKey(k_countPrefix + std::to_string(stored.uniqueID));
      if (!ProjectIO::StoreRecord(m_dbAccessor, key, stored)) return false;
    }
  }
  // These two records describe this import alone, not the whole experiment. Lists of 3, 0 and 2
  // points store a total of 5 and the map {0: 3, 2: 2}. An import stopped by a failed write leaves
  // before them, though its earlier points remain.
  if (!StoreRawInt(m_dbAccessor, k_importCountKey, imported)) return false;
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_importCountMapKey), perSeries);
}

// ---------------------------------------------------------------------------
// Tracking series, traces, measurements and skeletons

int ProjectMeta::GetNumberOfOnionSeries(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  return SumRecords(m_dbAccessor, k_seriesPrefix, SeriesRecord);
}

bool ProjectMeta::DeleteOnionSeries(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  return m_dbAccessor.DeleteAllWithPrefix(k_seriesPrefix);
}

int ProjectMeta::GetNumberOfTraces(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  // Points that share a frame within one trace count once.
  return SumRecords(m_dbAccessor, k_tracePrefix, TracePoints);
}

bool ProjectMeta::DeleteTraces(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  return m_dbAccessor.DeleteAllWithPrefix(k_tracePrefix);
}

int ProjectMeta::GetNumberOfMeasurements(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  // Taken from the two stored counters, not from the records, so whoever adds or removes
  // measurements must keep the counters up to date. Widening before the addition avoids overflow.
  const long long total = static_cast<long long>(m_dbAccessor.GetValue<int>(k_angleCountKey, 0)) +
                          m_dbAccessor.GetValue<int>(k_distanceCountKey, 0);
  return static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

void ProjectMeta::DeleteMeasurements(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return;
  m_dbAccessor.DeleteAllWithPrefix(k_distancePrefix);
  m_dbAccessor.DeleteAllWithPrefix(k_labelPositionPrefix);
  m_dbAccessor.DeleteAllWithPrefix(k_anglePrefix);
  // Both counters have to be reset as well: GetNumberOfMeasurements reads nothing else and would
  // go on answering the old total.
  m_dbAccessor.PutValue<int>(k_distanceCountKey, 0);
  m_dbAccessor.PutValue<int>(k_angleCountKey, 0);
}

int ProjectMeta::GetNumberOfSkeletonNodes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  return SumRecords(m_dbAccessor, k_vertexPrefix, VertexRecord);
}

bool ProjectMeta::DeleteSkeletons(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  // The vertex records alone make up the node count; edges and section mappings are removed with
  // them.
  m_dbAccessor.DeleteAllWithPrefix(k_vertexPrefix);
  m_dbAccessor.DeleteAllWithPrefix(k_edgePrefix);
  return m_dbAccessor.DeleteAllWithPrefix(k_sectionPrefix);
}

// ---------------------------------------------------------------------------
// Multivariate data and regions

int ProjectMeta::GetNumberOfMVDPoints(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return 0;
  // The stored row counter is trusted as it stands; without one the answer is 0.
  return m_dbAccessor.GetValue<int>(k_mvdCountKey, 0);
}

bool ProjectMeta::ImportMultivariateDataCSV(const std::string& experiment, const std::string& file) {
  if (!SelectExperiment(experiment)) return false;
  const VF::Path path(file);
  bool loaded = false;
  try {
    loaded = MVD::Loader::IngestFromCSV(m_dbAccessor, path, true);
  } catch (const std::exception& error) {
    // An exception may carry an empty text, so a general phrase takes its place in the message.
    Print(2, "The data table %s cannot be imported: %s", file.c_str(), error.what()[0] != '\0' ? error.what() : "the loader failed");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // The name goes with a stored table only, so it never names one that is
  // not there.
  if (!loaded) return false;
  // For "cells.csv" the stored name is "cells". If this write fails the answer is false although
  // the table is already stored.
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_mvdNameKey), path.stem().string());
}

bool ProjectMeta::DeleteMultivariateData(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return false;
  m_dbAccessor.DeleteAllWithPrefix(k_mvdPrefix);
  m_dbAccessor.Delete(k_mvdNameKey);
  // Removing the counter, rather than writing 0, is enough, because GetNumberOfMVDPoints answers 0
  // without it.
  return m_dbAccessor.Delete(k_mvdCountKey);
}

glm::vec3 ProjectMeta::GetMinROIPoint(const std::string& experiment, int id) {
  // An unknown experiment gives the same (0, 0, 0) as a missing region, so the result alone does
  // not tell a caller that the region exists.
  if (!SelectExperiment(experiment)) return glm::vec3(0.0f);
  return RoiCorner(m_dbAccessor, id, false);
}

glm::vec3 ProjectMeta::GetMaxROIPoint(const std::string& experiment, int id) {
  if (!SelectExperiment(experiment)) return glm::vec3(0.0f);
  return RoiCorner(m_dbAccessor, id, true);
}
