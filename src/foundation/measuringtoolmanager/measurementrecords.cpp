#include "foundation/measuringtoolmanager/measurementrecords.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include <glm/geometric.hpp>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "vfframework/vfserialisationbytes.h"

namespace MeasurementRecords {
namespace {

using Kind = MeasuringToolManager::LabelKind;
using Batch = ProjectIO::DBAccessor::Batch;

// The longest run of missing angle numbers that loads as zero records; a
// longer one closes up instead, so that a stray number near the top of the
// int range cannot make the load allocate without bound.
constexpr int k_longestAngleGap = 1024;

// A whole decimal number of at least 1.
bool ParseNumber(std::string_view text, int& number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number >= 1;
}

// The measurement number at the start of "<n>::<rest>"; `rest` is the text
// after the "::".
bool ParseLeadingNumber(std::string_view tail, int& number, std::string_view& rest) {
  const std::size_t separator = tail.find("::");
  if (separator == std::string_view::npos || !ParseNumber(tail.substr(0, separator), number)) return false;
  rest = tail.substr(separator + 2);
  return true;
}

template <typename T>
bool Decode(const ProjectIO::DBIterator& it, T& value) {
  try {
    VFSerialisation::Read(it.GetValueStream(), value);
    return true;
  } catch (const std::exception& error) {
    AnnotationRecords::ReportDamagedRecord(it.GetKey(), error.what());
    return false;
  }
}

bool FitsKey(const std::string& key) {
  if (key.size() <= AnnotationRecords::k_maxKeyLength) return true;
  Print(2, "The measurement record %.80s... is not converted: its new key would be %zu bytes long, longer than the "
        "store's %zu.", key.c_str(), key.size(), AnnotationRecords::k_maxKeyLength);
  return false;
}

// The older families into the current ones: positions from project
// coordinates into voxel units, keys by replacing the family's prefix (an
// experiment name may itself hold ':'). Distances are converted for the
// numbers 1 to `count` only; every other older distance record, and every
// converted one, is deleted. A damaged older record stays as it is.
template <typename T, typename ToVoxels>
void ConvertOlder(const ProjectIO::DBAccessor& database, const char* olderFamily, const char* family,
                  int countLimit, ToVoxels&& toVoxels, Batch& batch) {
  std::string olderPrefix;
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(database, olderFamily, olderPrefix) ||
      !AnnotationRecords::FamilyPrefix(database, family, prefix))
    return;
  for (ProjectIO::DBIterator it(database, olderPrefix); it.IsValid(); it.Next()) {
    std::string key = it.GetKey();
    T value{};
    if (!it.IsValueEmpty() && !Decode(it, value)) continue;
    const std::string_view tail = std::string_view(key).substr(olderPrefix.size());
    int number = 0;
    std::string_view rest;
    const bool numbered = countLimit < 0 ? ParseNumber(tail, number)
                                         : ParseLeadingNumber(tail, number, rest) && number <= countLimit;
    if (!it.IsValueEmpty() && (numbered || countLimit < 0)) {
      std::string newKey = prefix + std::string(tail);
      if (!FitsKey(newKey)) continue;
      batch.puts.emplace_back(std::move(newKey), VFSerialisation::Encode(toVoxels(value)));
    }
    batch.deletedKeys.push_back(std::move(key));
  }
}

// A record as the family walk found it: its full key and raw bytes (moved
// as they are when the family closes up, damaged or not), and its value
// when it decoded.
template <typename T>
struct Found {
  std::string key;
  std::string bytes;
  std::optional<T> value;
};

std::string RawBytes(const ProjectIO::DBIterator& it) {
  const VF::FileHandle stream = it.GetValueStream();
  return std::string(stream.GetPointerConst(), stream.GetSize());
}

// Label positions by number: the stored bytes, for moving them with their
// measurements, and the place in project coordinates (none when the record
// is absent, damaged or (0, 0, 0)).
struct LabelRecord {
  std::string key;
  std::string bytes;
  std::optional<glm::vec3> place;
};

std::map<int, LabelRecord> ReadLabels(const ProjectIO::DBAccessor& database, const char* family,
                                      const glm::vec3& voxelSize) {
  std::map<int, LabelRecord> labels;
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(database, family, prefix)) return labels;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    int number = 0;
    std::string key = it.GetKey();
    if (!ParseNumber(std::string_view(key).substr(prefix.size()), number)) continue;
    LabelRecord& label = labels[number];
    label.key = std::move(key);
    label.bytes = RawBytes(it);
    glm::vec3 stored(0.0f);
    if (!Decode(it, stored)) continue;
    if (stored != glm::vec3(0.0f)) label.place = AnnotationRecords::FromVoxels(stored, voxelSize);
  }
  return labels;
}

std::string RawInt(int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8 & 0xFF),
                         static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 24 & 0xFF)};
  return std::string(bytes, 4);
}

// Rewrites a kind's numbered records as 1 to n in the order loaded: the
// records and label positions read are deleted and written again under
// their new numbers, byte for byte. A damaged record is not deleted.
struct Compaction {
  Batch batch;
  void Renumber(const ProjectIO::DBAccessor& database, const std::vector<std::string>& readKeys,
                const std::vector<std::pair<std::string, std::string>>& moved) {
    batch.deletedKeys.insert(batch.deletedKeys.end(), readKeys.begin(), readKeys.end());
    for (const auto& [recordKey, bytes] : moved) {
      std::string key;
      if (AnnotationRecords::ExperimentKey(database, recordKey, key)) batch.puts.emplace_back(std::move(key), bytes);
    }
  }
  void Count(const ProjectIO::DBAccessor& database, const char* countKey, int count) {
    std::string key;
    if (AnnotationRecords::ExperimentKey(database, countKey, key)) batch.puts.emplace_back(std::move(key), RawInt(count));
  }
};

void MoveLabel(std::map<int, LabelRecord>& labels, int from, int to, Kind kind,
               std::vector<std::pair<std::string, std::string>>& moved) {
  const auto label = labels.find(from);
  if (label != labels.end()) moved.emplace_back(LabelKey(kind, to), label->second.bytes);
}

void LoadDistances(ProjectIO::DBAccessor& database, const glm::vec3& voxelSize, int count, Loaded& out,
                   Compaction& compaction) {
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(database, k_distanceFamily, prefix)) return;
  // Measurement number -> anchor number -> record; and how many records
  // each measurement has, numbered or not (its anchors are 1 to that).
  std::map<int, std::map<int, Found<Anchor>>> byNumber;
  std::map<int, int> recordCounts;
  // Records of a number that no anchor number names: nothing loads them,
  // and closing up must not leave them behind to join a later measurement.
  std::vector<std::string> otherKeys;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    std::string key = it.GetKey();
    int number = 0;
    int anchor = 0;
    std::string_view rest;
    if (!ParseLeadingNumber(std::string_view(key).substr(prefix.size()), number, rest) || number > count) continue;
    ++recordCounts[number];
    if (!ParseNumber(rest, anchor)) {
      otherKeys.push_back(std::move(key));
      continue;
    }
    Found<Anchor>& found = byNumber[number][anchor];
    found.key = std::move(key);
    found.bytes = RawBytes(it);
    Anchor value;
    if (Decode(it, value)) found.value = value;
  }
  std::map<int, LabelRecord> labels = ReadLabels(database, k_distanceLabelFamily, voxelSize);

  // Numbers with fewer than two anchors are left out; a number without
  // records counts as one. Numbers above the highest stored add nothing.
  const int highest = recordCounts.empty() ? 0 : recordCounts.rbegin()->first;
  bool leftOut = static_cast<int>(recordCounts.size()) < highest;
  std::vector<std::string> readKeys = std::move(otherKeys);
  std::vector<std::pair<std::string, std::string>> moved;
  for (const auto& [number, records] : recordCounts) {
    Distance distance;
    std::vector<std::string> bytes;
    const std::map<int, Found<Anchor>>& anchors = byNumber[number];
    for (int j = 1; j <= records; ++j) {
      const auto found = anchors.find(j);
      Anchor anchor;
      std::string raw = VFSerialisation::Encode(Anchor{});
      if (found != anchors.end()) {
        if (found->second.value) anchor = *found->second.value;
        raw = found->second.bytes;
      }
      anchor.position = AnnotationRecords::FromVoxels(anchor.position, voxelSize);
      if (distance.empty()) {
        anchor.segmentLength = 0.0f;
        anchor.cumulativeLength = 0.0f;
      } else {
        anchor.segmentLength = glm::distance(distance.back().position, anchor.position);
        anchor.cumulativeLength = distance.back().cumulativeLength + anchor.segmentLength;
      }
      distance.push_back(anchor);
      bytes.push_back(std::move(raw));
    }
    // Every record of the number goes when the family closes up, also an
    // anchor past the count that the gap rule does not load.
    for (const auto& [j, found] : anchors) readKeys.push_back(found.key);
    if (distance.size() < 2) {
      leftOut = true;
      continue;
    }
    const auto label = labels.find(number);
    out.distanceLabels.push_back(label != labels.end() ? label->second.place : std::nullopt);
    out.distances.push_back(std::move(distance));
    const int to = static_cast<int>(out.distances.size());
    for (std::size_t j = 0; j < bytes.size(); ++j)
      moved.emplace_back(DistanceKey(to, static_cast<int>(j) + 1), std::move(bytes[j]));
    MoveLabel(labels, number, to, Kind::Distance, moved);
  }
  if (!leftOut) return;
  for (const auto& [number, label] : labels)
    if (number <= highest) readKeys.push_back(label.key);
  compaction.Renumber(database, readKeys, moved);
  compaction.Count(database, k_distanceCount, static_cast<int>(out.distances.size()));
}

void LoadAngles(ProjectIO::DBAccessor& database, const glm::vec3& voxelSize, int count, Loaded& out,
                Compaction& compaction) {
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(database, k_angleFamily, prefix)) return;
  std::map<int, Found<AngleAnchor>> byNumber;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    std::string key = it.GetKey();
    int number = 0;
    if (!ParseNumber(std::string_view(key).substr(prefix.size()), number) || number > count) continue;
    Found<AngleAnchor>& found = byNumber[number];
    found.key = std::move(key);
    found.bytes = RawBytes(it);
    AngleAnchor value;
    if (Decode(it, value)) found.value = value;
  }
  std::map<int, LabelRecord> labels = ReadLabels(database, k_angleLabelFamily, voxelSize);

  // A missing (or damaged) number below the highest loads as zeros, its
  // angle not a number; only a run too long to be a gap closes up.
  bool closedUp = false;
  int previous = 0;
  std::vector<std::string> readKeys;
  std::vector<std::pair<std::string, std::string>> moved;
  const auto append = [&](const AngleAnchor& stored, const std::string& bytes, int number) {
    AngleAnchor angle;
    angle.position = AnnotationRecords::FromVoxels(stored.position, voxelSize);
    angle.ref1 = AnnotationRecords::FromVoxels(stored.ref1, voxelSize);
    angle.ref2 = AnnotationRecords::FromVoxels(stored.ref2, voxelSize);
    angle.angle = MeasuringToolManager::ComputeAngle(angle.ref1, angle.position, angle.ref2);
    out.angles.push_back(angle);
    const auto label = labels.find(number);
    out.angleLabels.push_back(number > 0 && label != labels.end() ? label->second.place : std::nullopt);
    const int to = static_cast<int>(out.angles.size());
    moved.emplace_back(AngleKey(to), bytes);
    if (number > 0) MoveLabel(labels, number, to, Kind::Angle, moved);
  };
  for (const auto& [number, found] : byNumber) {
    if (number - previous - 1 > k_longestAngleGap) {
      closedUp = true;
    } else {
      for (int gap = previous + 1; gap < number; ++gap) append(AngleAnchor{}, VFSerialisation::Encode(AngleAnchor{}), gap);
    }
    previous = number;
    readKeys.push_back(found.key);
    append(found.value.value_or(AngleAnchor{}), found.bytes, number);
  }
  if (!closedUp) return;
  for (const auto& [number, label] : labels)
    if (number <= previous) readKeys.push_back(label.key);
  compaction.Renumber(database, readKeys, moved);
  compaction.Count(database, k_angleCount, static_cast<int>(out.angles.size()));
}

// A count shorter than its four bytes bounds nothing: every stored number
// of its kind is read (the family walk is bounded by the records), so that
// neither the load nor the conversion drops what the user took. A missing
// count is 0.
int ReadCount(const ProjectIO::DBAccessor& database, const char* countKey) {
  int count = 0;
  if (AnnotationRecords::ReadRawInt(database, countKey, count)) return count;
  std::string key;
  std::string bytes;
  if (!AnnotationRecords::ExperimentKey(database, countKey, key) || !database.GetRaw(key, bytes)) return 0;
  const std::string problem = std::to_string(bytes.size()) + " bytes where a count has 4; every stored number is read";
  AnnotationRecords::ReportDamagedRecord(key, problem.c_str());
  return std::numeric_limits<int>::max();
}

}  // namespace

std::string DistanceKey(int measurement, int anchor) {
  char key[64];
  std::snprintf(key, sizeof(key), "%s::%d::%d", k_distanceFamily, measurement, anchor);
  return key;
}

std::string AngleKey(int angle) { return AnnotationRecords::NumberedKey(k_angleFamily, angle); }

std::string LabelKey(MeasuringToolManager::LabelKind kind, int number) {
  return AnnotationRecords::NumberedKey(kind == Kind::Distance ? k_distanceLabelFamily : k_angleLabelFamily, number);
}

AngleAnchor StoredAngle(const AngleAnchor& angle, const glm::vec3& voxelSize) {
  AngleAnchor stored;
  stored.position = AnnotationRecords::ToVoxels(angle.position, voxelSize);
  stored.ref1 = AnnotationRecords::ToVoxels(angle.ref1, voxelSize);
  stored.ref2 = AnnotationRecords::ToVoxels(angle.ref2, voxelSize);
  stored.angle = MeasuringToolManager::ComputeAngle(stored.ref1, stored.position, stored.ref2);
  return stored;
}

void PutDistance(ProjectIO::DBAccessor& database, int measurement, const Distance& distance,
                 const glm::vec3& voxelSize) {
  for (std::size_t i = 0; i < distance.size(); ++i) {
    Anchor stored = distance[i];
    stored.position = AnnotationRecords::ToVoxels(stored.position, voxelSize);
    AnnotationRecords::WriteRecord(database, DistanceKey(measurement, static_cast<int>(i) + 1), stored);
  }
}

Loaded Load(ProjectIO::DBAccessor& database, const glm::vec3& voxelSize) {
  Loaded out;
  const int distanceCount = ReadCount(database, k_distanceCount);
  const int angleCount = ReadCount(database, k_angleCount);

  Batch conversion;
  ConvertOlder<Anchor>(database, k_olderDistanceFamily, k_distanceFamily, std::max(distanceCount, 0),
                       [&](Anchor anchor) {
                         anchor.position = AnnotationRecords::ToVoxels(anchor.position, voxelSize);
                         return anchor;
                       },
                       conversion);
  ConvertOlder<AngleAnchor>(database, k_olderAngleFamily, k_angleFamily, -1,
                            [&](AngleAnchor angle) {
                              angle.position = AnnotationRecords::ToVoxels(angle.position, voxelSize);
                              angle.ref1 = AnnotationRecords::ToVoxels(angle.ref1, voxelSize);
                              angle.ref2 = AnnotationRecords::ToVoxels(angle.ref2, voxelSize);
                              return angle;
                            },
                            conversion);
  if (!conversion.puts.empty() || !conversion.deletedKeys.empty()) {
    out.wrote = true;
    if (!database.ApplyBatch(conversion))
      Print(2, "The older measurement records of %s could not be converted (%s); they stay as they are.",
            database.GetPath().string().c_str(), database.GetLastWriteProblem().c_str());
  }

  Compaction compaction;
  LoadDistances(database, voxelSize, distanceCount, out, compaction);
  LoadAngles(database, voxelSize, angleCount, out, compaction);
  if (!compaction.batch.puts.empty() || !compaction.batch.deletedKeys.empty()) {
    out.wrote = true;
    if (!database.ApplyBatch(compaction.batch))
      Print(2, "The measurements of %s could not be renumbered (%s); the store keeps its numbering.",
            database.GetPath().string().c_str(), database.GetLastWriteProblem().c_str());
  }
  return out;
}

}  // namespace MeasurementRecords
