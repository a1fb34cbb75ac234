// The counting points' CSV, JSON and Vaa3D files.
//
// Imports read and check the whole file before the store is touched: a
// field that does not read answers false with one line naming the file, the
// line and the field, and the experiment keeps its points. Only then do the
// old points go, the new ones come and "proofSession" goes, in one write of
// the store, so that a failure half-way leaves no mixture of both.
//
// Numbers are read and written in the classic locale: the files travel
// between machines, and a host may run the process under a locale with a
// decimal comma.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <json/json.h>

#include "datalibraries/libraryjson.h"
#include "foundation/annotationfiles/csvlines.h"
#include "foundation/annotationfiles/quotedfield.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countingpointrecords.h"
#include "foundation/countingpointmanager/vfserialisationcountingpoint.h"
#include "foundation/countproofreader/proofreadsession.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using CoordinateFrame = ProjectIO::CoordinateFrame;

// The proofreading session the exports print (written by the proofreader).
constexpr const char* k_sessionKey = "proofSession";
constexpr std::string_view k_csvHeader = "color,x,y,z";
constexpr std::string_view k_utf8Bom = "\xEF\xBB\xBF";
using AnnotationFiles::Quoted;

std::string PathText(const VF::Path& path) { return path.string(); }

// ---------------------------------------------------------------------------
// Reading the text

bool ReadWholeFile(const VF::Path& path, std::string& text) {
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, "counting points")) {
    if (problem != nullptr && std::string_view(problem) == "it is a folder")
      Print(2, "The counting points file %s cannot be read: it is a folder.", PathText(path).c_str());
    else if (problem != nullptr)
      Print(2, "The counting points file %s cannot be opened (%s).", PathText(path).c_str(), problem);
    return false;
  }
  // A byte-order mark says how the text is encoded; it is not part of the
  // first field.
  if (std::string_view(text).substr(0, k_utf8Bom.size()) == k_utf8Bom) text.erase(0, k_utf8Bom.size());
  if (text.empty()) {
    // Likely a write that never finished: importing it would wipe every
    // point of the experiment.
    Print(2, "The counting points file %s is empty; nothing was imported.", PathText(path).c_str());
    return false;
  }
  return true;
}

using AnnotationFiles::ForEachLine;
using AnnotationFiles::ParseCoordinate;
using AnnotationFiles::SplitFields;

enum class ColorRead { Known, Unknown, OutOfRange };

// A colour field: leading decimal digits are the id (what follows them is
// ignored), any other text is one of the eight names, compared exactly.
// Text that is neither gives colour 0 ("Red") and says so.
ColorRead ParseColor(std::string_view field, int& color) {
  if (!field.empty() && field[0] >= '0' && field[0] <= '9') {
    long long id = 0;
    for (std::size_t i = 0; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
      id = id * 10 + (field[i] - '0');
      if (id > INT_MAX) return ColorRead::OutOfRange;
    }
    color = static_cast<int>(id);
    return ColorRead::Known;
  }
  color = CountingPointManager::GetColorIDByName(std::string(field));
  if (color >= 0) return ColorRead::Known;
  color = 0;
  return ColorRead::Unknown;
}

// Colour texts that name no colour: counted, the first one kept, reported
// once per file.
struct UnknownColors {
  std::size_t count = 0;
  std::string first;

  void Note(std::string_view text) {
    if (count++ == 0) first = Quoted(text);
  }
  void Report(const VF::Path& path) const {
    if (count == 0) return;
    Print(1, "The counting points file %s names no known colour on %zu line%s (the first: \"%s\"); those points "
          "were imported as Red.",
          PathText(path).c_str(), count, count == 1 ? "" : "s", first.c_str());
  }
};

void ReportBadField(const VF::Path& path, std::size_t line, const char* field, std::string_view text,
                    const char* problem) {
  Print(2, "The counting points file %s, line %zu: the %s field \"%s\" %s; nothing was imported.",
        PathText(path).c_str(), line, field, Quoted(text).c_str(), problem);
}

// A point read from a file, in its stored form: position in centre-relative
// voxels; its unique id is given when the import is stored.
using ImportedPoint = CountingPointManager::ColorPoint;

// Own CSV: the first line dropped, then every line of exactly four fields
// that is no comment and no header line.
bool ParseOwnCSV(std::string_view text, const VF::Path& path, const CoordinateFrame& frame,
                 std::vector<ImportedPoint>& points, UnknownColors& unknown) {
  static constexpr const char* k_axes[3] = {"x", "y", "z"};
  std::vector<std::string_view> fields;
  bool good = true;
  ForEachLine(text, [&](std::string_view line, std::size_t number) {
    if (number == 1) return true;
    if (!line.empty() && line[0] == '#') return true;
    if (line.substr(0, k_csvHeader.size()) == k_csvHeader) return true;
    if (SplitFields(line, 4, fields) != 4) return true;
    ImportedPoint point;
    const ColorRead color = ParseColor(fields[0], point.color);
    if (color == ColorRead::OutOfRange) {
      ReportBadField(path, number, "color", fields[0], "is beyond the range of an int");
      return good = false;
    }
    if (color == ColorRead::Unknown) unknown.Note(fields[0]);
    glm::vec3 position;
    for (int axis = 0; axis < 3; ++axis) {
      const char* problem = "";
      if (!ParseCoordinate(fields[axis + 1], position[axis], problem)) {
        ReportBadField(path, number, k_axes[axis], fields[axis + 1], problem);
        return good = false;
      }
    }
    point.position = frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
    points.push_back(point);
    return true;
  });
  return good;
}

// Vaa3D markers: every line of at least four fields whose first does not
// begin with "#"; corner-relative voxels with y the other way round.
bool ParseVaa3D(std::string_view text, const VF::Path& path, const glm::vec3& size,
                std::vector<ImportedPoint>& points) {
  static constexpr const char* k_axes[3] = {"x", "y", "z"};
  std::vector<std::string_view> fields;
  bool good = true;
  ForEachLine(text, [&](std::string_view line, std::size_t number) {
    if (SplitFields(line, 3, fields) < 4) return true;
    if (!fields[0].empty() && fields[0][0] == '#') return true;
    glm::vec3 marker;
    for (int axis = 0; axis < 3; ++axis) {
      const char* problem = "";
      if (!ParseCoordinate(fields[axis], marker[axis], problem)) {
        ReportBadField(path, number, k_axes[axis], fields[axis], problem);
        return good = false;
      }
    }
    ImportedPoint point;
    point.position = glm::vec3(marker.x - size.x / 2.0f, size.y / 2.0f - marker.y, marker.z - size.z / 2.0f);
    points.push_back(point);
    return true;
  });
  return good;
}

// The line of the text on which byte `offset` lies.
std::size_t LineAt(std::string_view text, std::ptrdiff_t offset) {
  const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

void ReportJSONError(const VF::Path& path, const std::string& reason) {
  Print(2, "The counting points file %s is not JSON that can be read: %s", PathText(path).c_str(), reason.c_str());
  Print(2, "Error parsing json file\n");
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void ReportBadMember(const VF::Path& path, std::string_view text, const Json::Value& where, std::size_t index,
                     const char* member, const char* problem) {
  Print(2, "The counting points file %s, line %zu: \"countingPoints\" element %zu, member \"%s\" %s; nothing was "
        "imported.",
        PathText(path).c_str(), LineAt(text, where.getOffsetStart()), index, member, problem);
}

// The colour member as text: a string as it is, a number as its digits.
bool JSONColorText(const Json::Value& value, std::string& text) {
  if (value.isNull() || value.isString() || value.isNumeric() || value.isBool()) {
    text = value.asString();
    return true;
  }
  return false;
}

bool ParseOwnJSON(const std::string& text, const VF::Path& path, const CoordinateFrame& frame,
                  std::vector<ImportedPoint>& points, UnknownColors& unknown) {
  Json::Value root;
  std::string errors;
  if (!LibraryJson::Parse(text, root, errors)) {
    ReportJSONError(path, errors);
    return false;
  }
  if (!root.isObject()) {
    Print(2, "The counting points file %s holds no JSON object at its root; nothing was imported.",
          PathText(path).c_str());
    return false;
  }
  const Json::Value& list = root["countingPoints"];
  if (!list.isArray()) {
    Print(2, "The counting points file %s has no array \"countingPoints\"%s; nothing was imported.",
          PathText(path).c_str(), list.isNull() ? "" : " (the member is not an array)");
    return false;
  }
  if (!list.empty()) Print(0, "loading: countingPoints");
  static constexpr const char* k_axes[3] = {"x", "y", "z"};
  points.reserve(list.size());
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& element = list[i];
    if (!element.isObject()) {
      Print(2, "The counting points file %s, line %zu: \"countingPoints\" element %u is not an object; nothing was "
            "imported.",
            PathText(path).c_str(), LineAt(text, element.getOffsetStart()), i);
      return false;
    }
    ImportedPoint point;
    std::string colorText;
    const Json::Value& color = element["color"];
    if (!JSONColorText(color, colorText)) {
      ReportBadMember(path, text, color, i, "color", "is neither a text nor a number");
      return false;
    }
    const ColorRead read = ParseColor(colorText, point.color);
    if (read == ColorRead::OutOfRange) {
      ReportBadMember(path, text, color, i, "color", "is beyond the range of an int");
      return false;
    }
    if (read == ColorRead::Unknown) unknown.Note(colorText);
    glm::vec3 position;
    for (int axis = 0; axis < 3; ++axis) {
      const Json::Value& coordinate = element[k_axes[axis]];
      if (!coordinate.isInt64() && !coordinate.isUInt64() && !coordinate.isDouble()) {
        ReportBadMember(path, text, coordinate.isNull() ? element : coordinate, i, k_axes[axis],
                        coordinate.isNull() ? "is missing" : "is not a number");
        return false;
      }
      const double value = coordinate.asDouble();
      if (!std::isfinite(value) || !VF::RoundsToFiniteFloat(value)) {
        ReportBadMember(path, text, coordinate, i, k_axes[axis], "is beyond the range of a float");
        return false;
      }
      position[axis] = VF::NarrowToFloat(value);
    }
    point.position = frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
    points.push_back(point);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Storing an import

// The experiment's points replaced by `points` (numbered from 0), the
// counter kept ahead of them, the session gone: one write.
bool StoreImport(ProjectIO::DBAccessor& database, const std::vector<ImportedPoint>& points, const VF::Path& path) {
  ProjectIO::DBAccessor::Batch batch;
  std::string prefix, counterKey, sessionKey;
  if (!AnnotationRecords::FamilyPrefix(database, CountingRecords::k_pointFamily, prefix) ||
      !AnnotationRecords::ExperimentKey(database, CountingRecords::k_uniqueIDKey, counterKey) ||
      !AnnotationRecords::ExperimentKey(database, k_sessionKey, sessionKey)) {
    Print(2, "The counting points of %s cannot be stored: the experiment's name is too long.",
          PathText(path).c_str());
    return false;
  }
  batch.deletedPrefixes.push_back(prefix);
  batch.deletedKeys.push_back(sessionKey);

  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ImportedPoint point = points[i];
    point.uniqueID = static_cast<std::int32_t>(i);
    VFSerialisation::Write(stream, point);
  }
  const std::size_t recordSize = VFSerialisation::Codec<CountingPointManager::ColorPoint>::k_minEncodedSize;
  batch.puts.reserve(points.size() + 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string key;
    if (!AnnotationRecords::ExperimentKey(
            database, AnnotationRecords::NumberedKey(CountingRecords::k_pointFamily, static_cast<int>(i)), key))
      return false;
    batch.puts.emplace_back(std::move(key), std::string(memory->GetPointerConst() + i * recordSize, recordSize));
  }

  // New points must not take the ids of the imported ones.
  int counter = 0;
  const bool hasCounter = AnnotationRecords::ReadRawInt(database, CountingRecords::k_uniqueIDKey, counter);
  const int imported = static_cast<int>(points.size());
  if (!hasCounter || counter < imported) {
    if (hasCounter || imported > 0) {
      const auto bits = static_cast<std::uint32_t>(imported);
      const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8 & 0xFF),
                             static_cast<char>(bits >> 16 & 0xFF), static_cast<char>(bits >> 24 & 0xFF)};
      batch.puts.emplace_back(counterKey, std::string(bytes, 4));
    }
  }

  if (!database.ApplyBatch(batch)) {
    Print(2, "The counting points of %s could not be stored (%s); the experiment keeps its points.",
          PathText(path).c_str(), database.GetLastWriteProblem().c_str());
    return false;
  }
  return true;
}

// Files hold counts and positions that a float's range bounds; a file of
// more points than ids exist is refused.
bool CheckPointCount(const std::vector<ImportedPoint>& points, const VF::Path& path) {
  if (points.size() <= static_cast<std::size_t>(INT_MAX)) return true;
  Print(2, "The counting points file %s holds more points than can be numbered.", PathText(path).c_str());
  return false;
}

// ---------------------------------------------------------------------------
// Exports

// The stored session, when it has time spent on it; a damaged record is
// left out of the export with a warning.
bool ReadSession(const ProjectIO::DBAccessor* database, const VF::Path& path, ProofreadSession& session) {
  if (database == nullptr) return false;
  std::string key;
  if (!AnnotationRecords::ExperimentKey(*database, k_sessionKey, key)) return false;
  std::string bytes;
  if (!database->GetRaw(key, bytes)) return false;
  try {
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
    VFSerialisation::Read(stream, session);
  } catch (const std::exception& error) {
    Print(1, "The proofreading session \"%s\" is damaged (%s); %s is written without its statistics.", key.c_str(),
          error.what(), PathText(path).c_str());
    session = ProofreadSession();
    return false;
  }
  return session.IsPresent();
}

void AppendFixed(std::string& out, float value) { VF::AppendClassicFixed(out, static_cast<double>(value), 6); }

// The session's value lines, each after `lead` ("# " or "* ").
void AppendStatistics(std::string& out, const ProofreadSession& s, const char* lead) {
  auto line = [&](const auto&... parts) {
    out += lead;
    (parts(out), ...);
    out += '\n';
  };
  auto text = [](const char* t) { return [t](std::string& o) { o += t; }; };
  auto integer = [](int v) { return [v](std::string& o) { o += std::to_string(v); }; };
  auto fixed = [](float v) { return [v](std::string& o) { AppendFixed(o, v); }; };
  line(integer(s.regionsProofed), text(" of "), integer(s.regionCount), text(" Regions Proofed"));
  line(text("Percent of Volume Proofed: "), fixed(s.percentProofed));
  line(text("False Positives (Deletions): "), integer(s.deletions));
  line(text("False Negatives (Additions): "), integer(s.additions));
  line(text("Sample Mean: "), fixed(s.sampleMean));
  line(text("Sample Standard Deviation: "), fixed(s.sampleStandardDeviation));
  line(text("Sampling Error: "), fixed(2.0f * s.samplingError));
  line(text("Original Count: "), integer(s.originalCount));
  line(text("Final Count: "), integer(s.finalCount));
  line(fixed(s.predictedTotal), text(" +/- "), fixed(static_cast<float>(s.regionCount) * s.samplingError),
       text(" points predicted at a 95 percent confidence level"));
  line(text("Proofread Time (s): "), fixed(s.proofreadTime));
  // The estimate is not the textbook one with a fixed multiplier: say
  // which it is.
  line(text("The interval takes Student's t quantile of n - 1 degrees of freedom; Sampling Error is twice its "
            "half-width for the region mean"));
}

bool WriteTextFile(const VF::Path& path, VF::FileHandle& file, const std::string& text) {
  const bool written = (text.empty() || file.Write(text.data(), text.size())) && file.Flush();
  if (!written) {
    const int error = errno;
    Print(2, "The counting points file %s could not be written whole (%s).", PathText(path).c_str(),
          error != 0 ? std::strerror(error) : "the write was refused");
  }
  return written;
}

}  // namespace

bool CountingPointManager::DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  ProofreadSession session;
  const bool withSession = ReadSession(m_database.Get(), path, session);
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, "counting points");
  if (!file.Valid()) return false;
  std::string text;
  text.reserve(64 + m_points.size() * 40);
  if (withSession) {
    text += "/###\n# Proofreading Statistics\n";
    AppendStatistics(text, session, "# ");
    text += "###\n";
  }
  text += k_csvHeader;
  text += '\n';
  for (const ColorPoint& point : m_points) {
    const glm::vec3 p = frame.ToCustomFrame(point.position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    text += GetColorNameByID(point.color);
    for (int axis = 0; axis < 3; ++axis) {
      text += ',';
      AppendFixed(text, p[axis]);
    }
    text += '\n';
  }
  return WriteTextFile(path, file, text);
}

bool CountingPointManager::DumpJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  ProofreadSession session;
  std::string text;
  if (ReadSession(m_database.Get(), path, session)) {
    text += "/**\n* Proofreading Statistics\n";
    AppendStatistics(text, session, "* ");
    text += "**/\n";
  }
  Json::Value root(Json::objectValue);
  Json::Value& counts = root["countingList"] = Json::Value(Json::arrayValue);
  for (const auto& [color, count] : m_countMap) {
    Json::Value entry(Json::objectValue);
    entry["color"] = GetColorNameByID(color);
    entry["count"] = count;
    counts.append(std::move(entry));
  }
  Json::Value& points = root["countingPoints"] = Json::Value(Json::arrayValue);
  for (const ColorPoint& point : m_points) {
    const glm::vec3 p = frame.ToCustomFrame(point.position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    Json::Value entry(Json::objectValue);
    entry["color"] = GetColorNameByID(point.color);
    entry["x"] = static_cast<double>(p.x);
    entry["y"] = static_cast<double>(p.y);
    entry["z"] = static_cast<double>(p.z);
    points.append(std::move(entry));
  }
  text += LibraryJson::Write(root);
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, "counting points");
  if (!file.Valid()) return false;
  return WriteTextFile(path, file, text);
}

// What every import does once the file read whole: the store replaced in
// one write, the counts taken from the file. A manager with a Core then
// reloads, so that it shows (and later erases) the imported points rather
// than the ones they replaced; the store's own short-lived managers keep
// their list, as nothing shows it.
bool CountingPointManager::FinishImport(const std::vector<ImportedPoint>& points, const VF::Path& path) {
  if (!CheckPointCount(points, path) || !StoreImport(*m_database.Get(), points, path)) return false;
  ResetCountMap();
  for (const ImportedPoint& point : points) ++m_countMap[point.color];
  m_totalCount = static_cast<std::int32_t>(points.size());
  m_showCount = true;
  m_menusDirty = {true, true};
  if (m_afterImport) m_afterImport();
  return true;
}

namespace {

bool HasStore(const ProjectIO::DBAccessor* database, const VF::Path& path) {
  if (database != nullptr) return true;
  Print(2, "The counting points file %s cannot be imported: no project store is open.", PathText(path).c_str());
  return false;
}

}  // namespace

bool CountingPointManager::IngestCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  if (!HasStore(m_database.Get(), path) || !ReadWholeFile(path, text)) return false;
  std::vector<ImportedPoint> points;
  UnknownColors unknown;
  if (!ParseOwnCSV(text, path, frame, points, unknown)) return false;
  unknown.Report(path);
  return FinishImport(points, path);
}

bool CountingPointManager::IngestJSON(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  std::string text;
  if (!HasStore(m_database.Get(), path) || !ReadWholeFile(path, text)) return false;
  std::vector<ImportedPoint> points;
  UnknownColors unknown;
  if (!ParseOwnJSON(text, path, frame, points, unknown)) return false;
  unknown.Report(path);
  return FinishImport(points, path);
}

bool CountingPointManager::IngestCSVFromVaa3D(const VF::Path& path, const glm::vec3& size) {
  std::string text;
  if (!HasStore(m_database.Get(), path) || !ReadWholeFile(path, text)) return false;
  std::vector<ImportedPoint> points;
  if (!ParseVaa3D(text, path, size, points)) return false;
  return FinishImport(points, path);
}
