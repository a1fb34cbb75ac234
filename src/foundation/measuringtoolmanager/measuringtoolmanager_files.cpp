// The measurement files: a CSV file of distances (one polyline of anchors a
// line) and a JSON document of distances and angles.
//
// Imports read the whole file and convert every value before the store is
// touched; only then do the old records go and the new ones come, in one
// write of the store, so that a file refused half-way leaves no mixture of
// both. Neither import asks the annotation write rule or tells the session:
// they are the store's own, made on managers that show nothing.
//
// Numbers are read and written in the classic locale: the files travel
// between machines, and a host may run the process under a locale with a
// decimal comma.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <json/json.h>

#include "datalibraries/libraryjson.h"
#include "foundation/annotationfiles/quotedfield.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/measuringtoolmanager/measurementrecords.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/measuringtoolmanager/vfserialisationmeasuring.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

using CoordinateFrame = ProjectIO::CoordinateFrame;
using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;
using Distance = MeasuringToolManager::Distance;
using Batch = ProjectIO::DBAccessor::Batch;

constexpr std::string_view k_csvHeader = "x1,y1,z1,...,xn,yn,zn\n";
using AnnotationFiles::Quoted;
constexpr const char* k_fileKind = "measurements";

// ---------------------------------------------------------------------------
// Lengths and records

// Segment and cumulative lengths along `distance` (first anchor 0).
void MeasureAlong(Distance& distance) {
  float travelled = 0.0f;
  for (std::size_t i = 0; i < distance.size(); ++i) {
    const float segment = i == 0 ? 0.0f : glm::distance(distance[i - 1].position, distance[i].position);
    travelled += segment;
    distance[i].segmentLength = segment;
    distance[i].cumulativeLength = travelled;
  }
}

std::string RawInt(int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8 & 0xFF),
                         static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 24 & 0xFF)};
  return std::string(bytes, 4);
}

// Builds one batch of the experiment's records; a key that does not fit
// the store (an experiment name near the key limit) spoils the batch, which
// is then not applied.
class RecordBatch {
 public:
  explicit RecordBatch(const ProjectIO::DBAccessor& database) : m_database(database) {}

  void DeleteFamily(const char* family) {
    std::string prefix;
    if (AnnotationRecords::FamilyPrefix(m_database, family, prefix)) {
      m_batch.deletedPrefixes.push_back(std::move(prefix));
    } else {
      m_good = false;
    }
  }
  void Put(const std::string& recordKey, std::string bytes) {
    std::string key;
    if (!m_good || !AnnotationRecords::ExperimentKey(m_database, recordKey, key)) {
      m_good = false;
      return;
    }
    m_batch.puts.emplace_back(std::move(key), std::move(bytes));
  }
  // Distance `number` as it stands (positions already in voxel units).
  void PutDistance(int number, const Distance& distance) {
    for (std::size_t j = 0; j < distance.size() && m_good; ++j)
      Put(MeasurementRecords::DistanceKey(number, static_cast<int>(j) + 1), VFSerialisation::Encode(distance[j]));
  }
  void Reserve(std::size_t puts) { m_batch.puts.reserve(puts); }

  // Applies the batch; false with a line naming the file otherwise.
  bool Apply(ProjectIO::DBAccessor& database, const VF::Path& path) {
    if (!m_good) {
      Print(2, "The measurements of %s cannot be stored: the experiment's name is too long for the store's keys; "
            "the experiment keeps its measurements.",
            path.string().c_str());
      return false;
    }
    if (!database.ApplyBatch(m_batch)) {
      Print(2, "The measurements of %s could not be stored (%s); the experiment keeps its measurements.",
            path.string().c_str(), database.GetLastWriteProblem().c_str());
      return false;
    }
    return true;
  }

 private:
  const ProjectIO::DBAccessor& m_database;
  Batch m_batch;
  bool m_good = true;
};

bool HasStore(const ProjectIO::DBAccessor* database, const VF::Path& path) {
  if (database != nullptr) return true;
  Print(2, "The measurements file %s cannot be imported: no project store is open.", path.string().c_str());
  return false;
}

// ---------------------------------------------------------------------------
// CSV

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Pieces from which no number reads: atof's 0 stands, and the file's one
// warning says how many there were.
struct NonNumeric {
  std::size_t count = 0;
  std::size_t firstLine = 0;
  std::string first;

  void Note(std::string_view piece, std::size_t line) {
    if (count++ == 0) {
      first = Quoted(piece);
      firstLine = line;
    }
  }
  void Report(const VF::Path& path) const {
    if (count == 0) return;
    Print(1, "The measurements file %s has %zu piece%s without a number (the first on line %zu: \"%s\"); each was "
          "read as 0.",
          path.string().c_str(), count, count == 1 ? "" : "s", firstLine, first.c_str());
  }
};

// The measurements of a CSV text in project coordinates, lengths measured;
// false with a line naming the file, the line and the piece for a number
// that is no finite float (a coordinate of infinity or NaN would make
// every length and drawing of the measurement meaningless).
bool ParseCSV(std::string_view text, const VF::Path& path, std::vector<Distance>& distances, NonNumeric& nonNumeric) {
  std::string piece;
  std::size_t start = text.find('\n');
  std::size_t lineNumber = 1;
  while (start != std::string_view::npos) {
    ++start;
    ++lineNumber;
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        Trimmed(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    start = end;

    Distance distance;
    if (!line.empty()) {
      float triple[3];
      int filled = 0;
      std::size_t at = 0;
      while (true) {
        const std::size_t comma = line.find(',', at);
        const std::string_view field = line.substr(at, comma == std::string_view::npos ? std::string_view::npos
                                                                                       : comma - at);
        // atof reads up to the string's end: the piece on its own.
        piece.assign(field);
        std::size_t consumed = 0;
        bool overflowed = false;
        const double value = VF::ClassicAtof(piece.c_str(), &consumed, &overflowed);
        if (consumed == 0) nonNumeric.Note(field, lineNumber);
        if (!std::isfinite(value) || !VF::RoundsToFiniteFloat(value)) {
          Print(2, "The measurements file %s, line %zu: the piece \"%s\" %s; nothing was imported.",
                path.string().c_str(), lineNumber, Quoted(field).c_str(),
                std::isnan(value) ? "is not a finite number" : "is beyond the range of a float");
          return false;
        }
        triple[filled++] = VF::NarrowToFloat(value);
        if (filled == 3) {
          distance.push_back(Anchor{glm::vec3(triple[0], triple[1], triple[2]), 0.0f, 0.0f});
          filled = 0;
        }
        if (comma == std::string_view::npos) break;
        at = comma + 1;
      }
    }
    MeasureAlong(distance);
    distances.push_back(std::move(distance));
  }
  return true;
}

// ---------------------------------------------------------------------------
// JSON

std::size_t LineAt(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
  std::size_t line = 1;
  for (std::size_t i = 0; i < end; ++i) line += text[i] == '\n';
  return line;
}

Json::Value Point(const glm::vec3& p) {
  Json::Value point(Json::objectValue);
  point["x"] = static_cast<double>(p.x);
  point["y"] = static_cast<double>(p.y);
  point["z"] = static_cast<double>(p.z);
  return point;
}

// Reads and converts a parsed document, naming the first member that is
// not what the import can take.
class DocumentReader {
 public:
  DocumentReader(const std::string& text, const VF::Path& path, const CoordinateFrame& frame)
      : m_text(text), m_path(path), m_frame(frame) {}

  bool Read(const Json::Value& root, std::vector<Distance>& distances, std::vector<AngleAnchor>& angles) {
    if (!root.isObject()) return Fail(root, "the document", "is not a JSON object");
    const Json::Value* measurements = Array(root, "measurements", "member \"measurements\"");
    if (measurements == nullptr) return false;
    distances.reserve(measurements->size());
    for (Json::ArrayIndex i = 0; i < measurements->size(); ++i) {
      const Json::Value& element = (*measurements)[i];
      const std::string where = "\"measurements\" element " + std::to_string(i);
      Distance distance;
      if (!element.isNull()) {
        if (!element.isObject()) return Fail(element, where, "is not an object");
        const Json::Value* anchors = Array(element, "anchors", where + ", member \"anchors\"");
        if (anchors == nullptr) return false;
        distance.reserve(anchors->size());
        for (Json::ArrayIndex j = 0; j < anchors->size(); ++j) {
          Anchor anchor;
          if (!ReadPoint((*anchors)[j], where + ", \"anchors\" element " + std::to_string(j), anchor.position))
            return false;
          distance.push_back(anchor);
        }
      }
      MeasureAlong(distance);
      distances.push_back(std::move(distance));
    }
    const Json::Value* angleList = Array(root, "angles", "member \"angles\"");
    if (angleList == nullptr) return false;
    angles.reserve(angleList->size());
    for (Json::ArrayIndex k = 0; k < angleList->size(); ++k) {
      const Json::Value& element = (*angleList)[k];
      const std::string where = "\"angles\" element " + std::to_string(k);
      if (!element.isNull() && !element.isObject()) return Fail(element, where, "is not an object");
      AngleAnchor angle;
      if (!ReadPoint(MemberOf(element, "position"), where + ", member \"position\"", angle.position) ||
          !ReadPoint(MemberOf(element, "ref1"), where + ", member \"ref1\"", angle.ref1) ||
          !ReadPoint(MemberOf(element, "ref2"), where + ", member \"ref2\"", angle.ref2))
        return false;
      // The file's own angle is not taken: it is worked out again from the
      // points as stored.
      angle.angle = MeasuringToolManager::ComputeAngle(angle.ref1, angle.position, angle.ref2);
      angles.push_back(angle);
    }
    return true;
  }

 private:
  static const Json::Value& MemberOf(const Json::Value& object, const char* key) {
    static const Json::Value k_null;
    if (!object.isObject()) return k_null;
    const Json::Value* member = object.find(key, key + std::strlen(key));
    return member != nullptr ? *member : k_null;
  }

  bool Fail(const Json::Value& where, const std::string& what, const char* problem) {
    Print(2, "The measurements file %s, line %zu: %s %s; nothing was imported.", m_path.string().c_str(),
          LineAt(m_text, where.getOffsetStart()), what.c_str(), problem);
    return false;
  }

  // The member as an array; a missing or null member is an empty one.
  const Json::Value* Array(const Json::Value& object, const char* key, const std::string& what) {
    static const Json::Value k_empty(Json::arrayValue);
    const Json::Value& member = MemberOf(object, key);
    if (member.isNull()) return &k_empty;
    if (!member.isArray()) {
      Fail(member, what, "is not an array");
      return nullptr;
    }
    return &member;
  }

  // {"x", "y", "z"} (a missing or null coordinate reads 0), from the file's
  // frame into centre origin and voxel units.
  bool ReadPoint(const Json::Value& value, const std::string& what, glm::vec3& out) {
    static constexpr const char* k_axes[3] = {"x", "y", "z"};
    if (!value.isNull() && !value.isObject()) return Fail(value, what, "is not an object");
    glm::vec3 point(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      const Json::Value& coordinate = MemberOf(value, k_axes[axis]);
      if (coordinate.isNull()) continue;
      const std::string member = what + ", member \"" + k_axes[axis] + "\"";
      if (!coordinate.isInt64() && !coordinate.isUInt64() && !coordinate.isDouble())
        return Fail(coordinate, member, "is not a number");
      const double number = coordinate.asDouble();
      if (!std::isfinite(number) || !VF::RoundsToFiniteFloat(number))
        return Fail(coordinate, member, "is beyond the range of a float");
      point[axis] = VF::NarrowToFloat(number);
    }
    out = m_frame.FromCustomFrame(point, CoordinateFrame::Center, CoordinateFrame::Voxels);
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
      return Fail(value, what, "lies beyond the range of a float in voxel units");
    return true;
  }

  const std::string& m_text;
  const VF::Path& m_path;
  const CoordinateFrame& m_frame;
};

}  // namespace

bool MeasuringToolManager::DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  std::string text(k_csvHeader);
  for (const Distance& distance : m_distances) {
    for (std::size_t i = 0; i < distance.size(); ++i) {
      const glm::vec3 p = frame.ToCustomFrame(distance[i].position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
      for (int axis = 0; axis < 3; ++axis) {
        if (i > 0 || axis > 0) text += ',';
        VF::AppendClassicFixed(text, static_cast<double>(p[axis]), 6);
      }
    }
    text += '\n';
  }
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  return file.Valid() && AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
}

bool MeasuringToolManager::DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  const auto toFile = [&frame](const glm::vec3& p) {
    return frame.ToCustomFrame(p, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
  };
  // Both members hold null until their first element.
  Json::Value root(Json::objectValue);
  Json::Value& measurements = root["measurements"];
  Json::Value& angles = root["angles"];
  for (const Distance& stored : m_distances) {
    Distance distance = stored;
    for (Anchor& anchor : distance) anchor.position = toFile(anchor.position);
    MeasureAlong(distance);
    Json::Value entry(Json::objectValue);
    Json::Value& anchors = entry["anchors"];
    for (const Anchor& anchor : distance) anchors.append(Point(anchor.position));
    entry["length"] = static_cast<double>(distance.empty() ? 0.0f : distance.back().cumulativeLength);
    measurements.append(std::move(entry));
  }
  for (const AngleAnchor& stored : m_angles) {
    const glm::vec3 position = toFile(stored.position);
    const glm::vec3 ref1 = toFile(stored.ref1);
    const glm::vec3 ref2 = toFile(stored.ref2);
    Json::Value entry(Json::objectValue);
    entry["position"] = Point(position);
    entry["ref1"] = Point(ref1);
    entry["ref2"] = Point(ref2);
    entry["angle"] = static_cast<double>(ComputeAngle(ref1, position, ref2));
    angles.append(std::move(entry));
  }
  const std::string text = LibraryJson::Write(root);
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  return file.Valid() && AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
}

bool MeasuringToolManager::IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame&) {
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, k_fileKind)) {
    if (problem != nullptr) {
      Print(1, "Path provided to MeasuringToolManager::IngestCSV could not be used to open file.");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      Print(1, "The measurements file %s cannot be opened (%s).", path.string().c_str(), problem);
    }
    return false;
  }
  if (!HasStore(m_database.Get(), path)) return false;
  std::vector<Distance> distances;
  NonNumeric nonNumeric;
  if (!ParseCSV(text, path, distances, nonNumeric)) return false;
  nonNumeric.Report(path);

  // Stored as the tool adds them: numbered from 1, positions in voxel
  // units, lengths as measured in project coordinates.
  ProjectIO::DBAccessor& store = *m_database.Get();
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(store);
  RecordBatch batch(store);
  batch.DeleteFamily(MeasurementRecords::k_distanceFamily);
  batch.DeleteFamily(MeasurementRecords::k_distanceLabelFamily);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    Distance stored = distances[i];
    for (Anchor& anchor : stored) anchor.position = AnnotationRecords::ToVoxels(anchor.position, voxelSize);
    batch.PutDistance(static_cast<int>(i) + 1, stored);
  }
  batch.Put(MeasurementRecords::k_distanceCount, RawInt(static_cast<int>(distances.size())));
  if (!batch.Apply(store, path)) return false;
  m_distances = std::move(distances);
  ForgetHover();
  return true;
}

bool MeasuringToolManager::IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, k_fileKind)) {
    if (problem != nullptr) Print(2, "The measurements file %s cannot be opened (%s).", path.string().c_str(), problem);
    return false;
  }
  if (!HasStore(m_database.Get(), path)) return false;
  Json::Value root;
  std::string errors;
  if (!LibraryJson::Parse(text, root, errors)) {
    Print(2, "The measurements file %s is not JSON that can be read: %s", path.string().c_str(), errors.c_str());
    Print(2, "Error parsing json file\n");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  std::vector<Distance> distances;
  std::vector<AngleAnchor> angles;
  if (!DocumentReader(text, path, frame).Read(root, distances, angles)) return false;

  // Points are in voxel units already; label positions of both kinds go, so
  // the next load puts every label at its default place.
  ProjectIO::DBAccessor& store = *m_database.Get();
  RecordBatch batch(store);
  batch.DeleteFamily(MeasurementRecords::k_distanceFamily);
  batch.DeleteFamily(MeasurementRecords::k_distanceLabelFamily);
  batch.DeleteFamily(MeasurementRecords::k_angleFamily);
  batch.DeleteFamily(MeasurementRecords::k_angleLabelFamily);
  std::size_t records = angles.size() + 2;
  for (const Distance& distance : distances) records += distance.size();
  batch.Reserve(records);
  for (std::size_t i = 0; i < distances.size(); ++i) batch.PutDistance(static_cast<int>(i) + 1, distances[i]);
  batch.Put(MeasurementRecords::k_distanceCount, RawInt(static_cast<int>(distances.size())));
  for (std::size_t k = 0; k < angles.size(); ++k)
    batch.Put(MeasurementRecords::AngleKey(static_cast<int>(k) + 1), VFSerialisation::Encode(angles[k]));
  batch.Put(MeasurementRecords::k_angleCount, RawInt(static_cast<int>(angles.size())));
  return batch.Apply(store, path);
}
