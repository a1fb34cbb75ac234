// The tracking series' CSV files and the store's own addition of a series.
// These need no Core: the project store runs them on a manager of its own.
//
// An import reads and checks the whole file before the store is touched;
// the experiment's series are then replaced in one write of the store, so a
// failure at any point leaves the series as they were.
#include <climits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/annotationfiles/csvlines.h"
#include "foundation/annotationfiles/quotedfield.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

using OnionPointSeries = OnionTrackingManager::OnionPointSeries;
using ProjectIO::CoordinateFrame;

const char* const k_fileKind = "onion tracking";
const char* const k_family = "multiTracking";
const char* const k_header = "SERIES,COLOR,FRAME,X,Y,Z\n";
constexpr std::string_view k_utf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t k_fieldCount = 6;

ProjectIO::DBAccessor* StoreFor(ProjectIO::DBAccessor* store, const VF::Path& path) {
  if (store == nullptr)
    Print(2, "The onion tracking file %s cannot be used: no project store is open.", path.string().c_str());
  return store;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// The series of an import by id, positions in voxels; the first line of an
// id gives its colour.
using Imported = std::map<int, OnionPointSeries>;

bool ParseFile(std::string_view text, const CoordinateFrame& frame, const VF::Path& path, Imported& imported) {
  static const char* const k_fieldNames[k_fieldCount] = {"series", "colour", "frame", "x", "y", "z"};
  bool sound = true;
  std::vector<std::string_view> fields;
  AnnotationFiles::ForEachLine(text, [&](std::string_view line, std::size_t number) {
    if (line.substr(0, 6) == "SERIES" || IsBlank(line)) return true;
    const std::size_t count = AnnotationFiles::SplitFields(line, k_fieldCount, fields);
    if (count != k_fieldCount) {
      Print(2, "Invalid number of fields in line %d of imported onion tracking CSV.", static_cast<int>(number));
      const std::size_t shown = count > k_fieldCount ? k_fieldCount : count;
      Print(2, "The onion tracking file %s, line %zu: %s%zu field%s where %zu are expected; nothing was imported.",
            path.string().c_str(), number, count > k_fieldCount ? "more than " : "", shown, shown == 1 ? "" : "s",
            k_fieldCount);
      sound = false;
      return false;
    }
    const char* problem = nullptr;
    std::size_t bad = 0;
    int id = 0;
    int timeFrame = 0;
    glm::vec3 position(0.0f);
    if (!AnnotationFiles::ParseLeadingInt(fields[0], id, problem)) {
      bad = 0;
    } else if (!AnnotationFiles::ParseLeadingInt(fields[2], timeFrame, problem)) {
      bad = 2;
    } else {
      for (std::size_t axis = 0; axis < 3 && problem == nullptr; ++axis)
        if (!AnnotationFiles::ParseCoordinate(fields[3 + axis], position[static_cast<int>(axis)], problem)) bad = 3 + axis;
    }
    if (problem != nullptr) {
      Print(2, "The onion tracking file %s, line %zu: the %s field \"%s\" %s; nothing was imported.",
            path.string().c_str(), number, k_fieldNames[bad], AnnotationFiles::Quoted(fields[bad]).c_str(), problem);
      sound = false;
      return false;
    }
    auto [it, added] = imported.try_emplace(id);
    if (added) it->second.m_color = GetOnionColorValue(GetOnionColorByName(std::string(fields[1])));
    it->second.m_framePositions[timeFrame] =
        frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
    return true;
  });
  return sound;
}

// The experiment's series replaced by the import's: one write.
bool StoreImport(ProjectIO::DBAccessor& store, const Imported& imported, const VF::Path& path) {
  ProjectIO::DBAccessor::Batch batch;
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(store, k_family, prefix)) return false;
  batch.deletedPrefixes.push_back(prefix);
  batch.puts.reserve(imported.size());
  for (const auto& [id, series] : imported) {
    std::string key;
    if (!AnnotationRecords::ExperimentKey(store, AnnotationRecords::NumberedKey(k_family, id), key)) return false;
    batch.puts.emplace_back(std::move(key), VFSerialisation::Encode(series));
  }
  if (!store.ApplyBatch(batch)) {
    Print(2, "The onion tracking series of %s could not be stored (%s); the experiment keeps its series.",
          path.string().c_str(), store.GetLastWriteProblem().c_str());
    return false;
  }
  return true;
}

// The smallest positive id that neither a series nor a stored record of the
// experiment uses. The series lag behind the store after an earlier
// addition (which the series do not take up) and keep no record that did
// not load: an id taken from the series alone would overwrite either.
int FreeStoredID(const ProjectIO::DBAccessor& store, const OnionTrackingManager::SeriesMap& series) {
  std::set<int> used;
  for (const auto& entry : series) used.insert(entry.first);
  std::string prefix;
  if (AnnotationRecords::FamilyPrefix(store, k_family, prefix)) {
    for (ProjectIO::DBIterator it(store, prefix); it.IsValid(); it.Next()) {
      const std::string key = it.GetKey();
      int id = 0;
      const char* problem = nullptr;
      if (AnnotationFiles::ParseLeadingInt(std::string_view(key).substr(key.rfind(':') + 1), id, problem))
        used.insert(id);
    }
  }
  int id = 1;
  while (used.count(id) != 0 && id < INT_MAX) ++id;
  return id;
}

}  // namespace

bool OnionTrackingManager::DumpCSV(const VF::Path& path, const CoordinateFrame& frame) {
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  if (!file.Valid()) return false;
  std::string text = k_header;
  for (const auto& [id, series] : m_series) {
    const std::string prefix =
        std::to_string(id) + "," + GetOnionColorName(GetOnionColorByValue(series.m_color)) + ",";
    for (const auto& [timeFrame, position] : series.m_framePositions) {
      const glm::vec3 out = frame.ToCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
      text += prefix;
      text += std::to_string(timeFrame);
      for (int axis = 0; axis < 3; ++axis) {
        text += ',';
        text += VF::ClassicFixed6(out[axis]);
      }
      text += '\n';
    }
  }
  if (!AnnotationFiles::WriteWhole(path, file, text, k_fileKind)) return false;
  const std::size_t lacking = m_damagedRecords.size() + m_badKeyRecords;
  if (lacking == 0) return true;
  Print(2, "The onion tracking file %s lacks %zu damaged series record%s of the project (named above).",
        path.string().c_str(), lacking, lacking == 1 ? "" : "s");
  return false;
}

bool OnionTrackingManager::IngestCSV(const VF::Path& path, const CoordinateFrame& frame) {
  ProjectIO::DBAccessor* store = StoreFor(m_database.Get(), path);
  if (store == nullptr) return false;
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, k_fileKind)) {
    if (problem != nullptr) Print(2, "The onion tracking file %s cannot be opened (%s).", path.string().c_str(), problem);
    return false;
  }
  // A byte-order mark says how the text is encoded; it is not part of the
  // header.
  if (std::string_view(text).substr(0, k_utf8Bom.size()) == k_utf8Bom) text.erase(0, k_utf8Bom.size());
  if (IsBlank(text)) {
    // Likely a write that never finished: importing it would delete every
    // series of the experiment. A file of its header alone does that.
    Print(2, "The onion tracking file %s is empty; nothing was imported.", path.string().c_str());
    return false;
  }
  Imported imported;
  if (!ParseFile(text, frame, path, imported)) return false;
  return StoreImport(*store, imported, path);
}

bool OnionTrackingManager::AddOnionSeries(const std::map<int, glm::vec3>& points, const CoordinateFrame& frame) {
  ProjectIO::DBAccessor* store = m_database.Get();
  if (store == nullptr) {
    Print(2, "An onion tracking series cannot be added: no project store is open.");
    return false;
  }
  if (points.empty()) {
    Print(2, "An onion tracking series without points was not added: it could not be shown or picked.");
    return false;
  }
  OnionPointSeries series;
  series.m_color = GetOnionColorValue(5);
  for (const auto& [timeFrame, position] : points)
    series.m_framePositions[timeFrame] = frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
  AnnotationRecords::WriteRecord(*store, AnnotationRecords::NumberedKey(k_family, FreeStoredID(*store, m_series)), series);
  return true;
}
