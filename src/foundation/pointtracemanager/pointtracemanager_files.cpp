// The trace files: CSV "series,frame,x,y,z" and JSON "traceList". These need
// no Core: the project store runs them on a manager of its own.
//
// Exports write the traces in memory. Imports read and check the whole file
// before the store is touched; the experiment's trace records are then
// replaced in one write of the store, so a failure at any point leaves the
// traces as they were.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/json.h>

#include "datalibraries/libraryjson.h"
#include "foundation/annotationfiles/csvlines.h"
#include "foundation/annotationfiles/quotedfield.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/pointtracemanager/vfserialisationpointtrace.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "vfframework/classicnumbers.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

using Trace = PointTraceManager::Trace;
using ProjectIO::CoordinateFrame;

const char* const k_fileKind = "trace";
const char* const k_family = "tracking";
constexpr std::string_view k_utf8Bom = "\xEF\xBB\xBF";

// Memory holds physical units, and so does the file, measured from the centre of the coordinate
// frame.
glm::vec3 ToFile(const CoordinateFrame& frame, const glm::vec3& position) {
  return frame.ToCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
}

// The result is in voxels, the unit of the stored records, so an import goes to the store without
// a further conversion. It must not be put into m_traces as it is.
glm::vec3 FromFile(const CoordinateFrame& frame, const glm::vec3& position) {
  return frame.FromCustomFrame(position, CoordinateFrame::Center, CoordinateFrame::Voxels);
}

// Both exports build their whole text before they call this, so the target file is not opened
// until there is something complete to write.
bool WriteFile(const VF::Path& path, const std::string& text) {
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  if (!file.Valid()) return false;
  return AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
}

// Passes the pointer through and reports a missing store. The imports call it before reading, so
// without a store the file is not opened at all.
ProjectIO::DBAccessor* StoreFor(ProjectIO::DBAccessor* store, const VF::Path& path) {
  if (store == nullptr)
    Print(2, "The trace file %s cannot be used: no project store is open.", path.string().c_str());
  return store;
}

bool ReadFile(const VF::Path& path, std::string& text) {
  // Stays null when ReadWholeFile gives no reason, and then no line is printed here.
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(path, text, problem, k_fileKind)) {
    if (problem != nullptr) Print(2, "The trace file %s cannot be opened (%s).", path.string().c_str(), problem);
    return false;
  }
  // A byte order mark would stand before the first brace of a JSON file. With it gone, a file that
  // holds nothing else also counts as empty in IngestCSV.
  if (std::string_view(text).substr(0, k_utf8Bom.size()) == k_utf8Bom) text.erase(0, k_utf8Bom.size());
  return true;
}

// The experiment's trace records replaced by `traces`: one write.
bool StoreImport(ProjectIO::DBAccessor& store, const std::vector<Trace>& traces, const VF::Path& path) {
  // The deletion of the old family and the new records travel in one batch. A trace that is not in
  // the list therefore ends up without a record.
  ProjectIO::DBAccessor::Batch batch;
  std::string prefix;
  if (!AnnotationRecords::FamilyPrefix(store, k_family, prefix)) return false;
  batch.deletedPrefixes.push_back(prefix);
  for (const Trace& trace : traces) {
    std::string key;
    // A name that makes no key returns before ApplyBatch, so the store has not been touched yet.
    if (!AnnotationRecords::ExperimentKey(store, std::string(k_family) + "::" + trace.name, key)) return false;
    batch.puts.emplace_back(std::move(key), VFSerialisation::Encode(trace));
  }
  if (!store.ApplyBatch(batch)) {
    Print(2, "The traces of %s could not be stored (%s); the experiment keeps its traces.", path.string().c_str(),
          store.GetLastWriteProblem().c_str());
    return false;
  }
  return true;
}

// Only a warning: the import goes on. It is called after the whole file proved sound, so a refused
// file prints its error without this line.
void ReportSkipped(const VF::Path& path, std::size_t count, const std::string& first) {
  if (count == 0) return;
  Print(1, "The trace file %s names %zu trace%s that %s none of the seven (the first: \"%s\"); %s skipped.",
        path.string().c_str(), count, count == 1 ? "" : "s", count == 1 ? "is" : "are",
        AnnotationFiles::Quoted(first).c_str(), count == 1 ? "it was" : "they were");
}

// A CSV frame: an int as the standard conversion reads it (-1 is the last
// frame there can be), or one of the unsigned frames beyond the int range
// that the export writes, so that every exported file reads back.
bool ParseFrame(std::string_view field, std::uint32_t& frame, const char*& problem) {
  // The caller judges the field by "problem" and not by the return value, so each false return
  // must leave a reason there. The plain ones below keep the reason from ParseLeadingInt.
  int value = 0;
  if (AnnotationFiles::ParseLeadingInt(field, value, problem)) {
    frame = static_cast<std::uint32_t>(value);
    return true;
  }
  // Digits, but too many for an int: an unsigned frame when it fits.
  std::size_t i = field.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return false;
  const bool negative = field[i] == '-';
  // The sign is stepped over so that the digits can be counted; a minus is judged after the loop.
  if (negative || field[i] == '+') ++i;
  if (i == field.size() || field[i] < '0' || field[i] > '9') return false;
  std::uint64_t magnitude = 0;
  // The loop stops once the value passes UINT32_MAX, so it peaks at 42949672959 and cannot
  // overflow 64 bits however many digits follow. Text after the digits is not looked at.
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9' && magnitude <= UINT32_MAX; ++i)
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(field[i] - '0');
  // A negative number that gets here was already too small for an int, so -3000000000 is refused.
  // 4294967295 is accepted and 4294967296 is not.
  if (negative || magnitude > UINT32_MAX) {
    problem = "is beyond the range of a frame (-2147483648 to 4294967295)";
    return false;
  }
  frame = static_cast<std::uint32_t>(magnitude);
  // Clears the reason left by the int conversion. If it stayed, IngestCSV would refuse a good
  // frame such as 3000000000.
  problem = nullptr;
  return true;
}

// A JSON number member as a float; a missing one is 0.
bool MemberFloat(const Json::Value& element, const char* key, float& out) {
  // The element must be an object, which IngestJSON checks first: JsonCpp's find raises an error
  // on other kinds of value, apart from null. It takes the end of the key, without the closing
  // zero byte.
  const Json::Value* member = element.find(key, key + std::char_traits<char>::length(key));
  if (member == nullptr || member->isNull()) {
    out = 0.0f;
    return true;
  }
  // A quoted number is text and is refused, and so is a number such as 1e39, which no float can
  // hold.
  if (!member->isNumeric() || !VF::RoundsToFiniteFloat(member->asDouble())) return false;
  out = member->asFloat();
  return true;
}

}  // namespace

// Lines come out by colour id and then by rising unsigned frame, the order of the map. A trace
// without points writes no line.
bool PointTraceManager::DumpCSV(const VF::Path& path, const CoordinateFrame& frame) {
  std::string text = "series,frame,x,y,z\n";
  for (const Trace& trace : m_traces) {
    for (const auto& [timeFrame, position] : trace.pointMap) {
      const glm::vec3 out = ToFile(frame, position);
      text += trace.name + "," + std::to_string(timeFrame);
      for (int axis = 0; axis < 3; ++axis) text += "," + VF::ClassicFixed6(out[axis]);
      text += '\n';
    }
  }
  return WriteFile(path, text);
}

bool PointTraceManager::DumpJSON(const VF::Path& path, const CoordinateFrame& frame) {
  Json::Value traces(Json::objectValue);
  for (const Trace& trace : m_traces) {
    // A trace without points is written as an empty array, so its name is still in the file and an
    // import stores a record for it.
    Json::Value points(Json::arrayValue);
    for (const auto& [timeFrame, position] : trace.pointMap) {
      const glm::vec3 out = ToFile(frame, position);
      Json::Value point(Json::objectValue);
      // Json::UInt is unsigned like the map's key, so frames beyond the int range are written as
      // positive numbers, which IngestJSON accepts.
      point["frame"] = Json::UInt(timeFrame);
      point["x"] = static_cast<double>(out.x);
      point["y"] = static_cast<double>(out.y);
      point["z"] = static_cast<double>(out.z);
      points.append(std::move(point));
    }
    traces[trace.name] = std::move(points);
  }
  Json::Value root(Json::objectValue);
  root["traceList"] = std::move(traces);
  return WriteFile(path, LibraryJson::Write(root));
}

// Fills seven local traces line by line and hands them to StoreImport only when the whole file is
// sound. A trace that has no lines is stored as an empty record.
bool PointTraceManager::IngestCSV(const VF::Path& path, const CoordinateFrame& frame) {
  ProjectIO::DBAccessor* store = StoreFor(m_database.Get(), path);
  std::string text;
  if (store == nullptr || !ReadFile(path, text)) return false;

  if (text.find_first_not_of(" \t\n\v\f\r") == std::string::npos) {
    // Likely a write that never finished: importing it would empty every
    // trace of the experiment. A file of its header alone does that.
    Print(2, "The trace file %s is empty; nothing was imported.", path.string().c_str());
    return false;
  }
  std::vector<Trace> traces(k_traceCount);
  for (int id = 0; id < k_traceCount; ++id) traces[static_cast<std::size_t>(id)].name = GetColorNameByID(id);
  static const char* const k_fields[] = {"series", "frame", "x", "y", "z"};
  std::size_t skipped = 0;
  std::string firstSkipped;
  bool sound = true;
  std::vector<std::string_view> fields;
  // True asks for the next line. False stops at the first bad field, and "sound" carries the
  // failure out of the callback.
  AnnotationFiles::ForEachLine(text, [&](std::string_view line, std::size_t number) {
    // The first line is the header, whatever it holds.
    if (number == 1 || line.find_first_not_of(" \t\v\f") == std::string_view::npos) return true;
    const std::size_t count = AnnotationFiles::SplitFields(line, 5, fields);
    const int id = GetIDNameByColor(std::string(fields[0]));
    // The name is tested before the numbers, so a line of an unknown trace is skipped even when
    // its other fields would not convert.
    if (!IsTraceId(id)) {
      if (skipped++ == 0) firstSkipped = std::string(fields[0]);
      return true;
    }
    const char* problem = nullptr;
    // Index of the field to report, into k_fields. It starts at the frame, the first field that is
    // converted.
    std::size_t bad = 1;
    Frame timeFrame = 0;
    glm::vec3 position(0.0f);
    if (count < 5) {
      // The count is also the index of the first field that is not there: a line with a name, a
      // frame and one coordinate has three, so "y" is reported as missing.
      bad = count;
      problem = "is missing";
    } else if (ParseFrame(fields[1], timeFrame, problem)) {
      for (int axis = 0; axis < 3 && problem == nullptr; ++axis)
        if (!AnnotationFiles::ParseCoordinate(fields[2 + axis], position[axis], problem)) bad = 2 + axis;
    }
    if (problem != nullptr) {
      // The field's text is quoted only when the field exists; a missing one has none to show.
      const std::string shown = bad < count ? "\"" + AnnotationFiles::Quoted(fields[bad]) + "\" " : "";
      Print(2, "The trace file %s, line %zu: the %s field %s%s; nothing was imported.", path.string().c_str(), number,
            k_fields[bad], shown.c_str(), problem);
      sound = false;
      return false;
    }
    // A frame that repeats within a trace keeps the position of its last line.
    traces[static_cast<std::size_t>(id)].pointMap[timeFrame] = FromFile(frame, position);
    return true;
  });
  if (!sound) return false;
  ReportSkipped(path, skipped, firstSkipped);
  return StoreImport(*store, traces, path);
}

// Only the traces named in the file are collected, and StoreImport drops the rest: a file with two
// members leaves records for those two alone. IngestCSV writes all seven instead.
bool PointTraceManager::IngestJSON(const VF::Path& path, const CoordinateFrame& frame) {
  ProjectIO::DBAccessor* store = StoreFor(m_database.Get(), path);
  std::string text;
  if (store == nullptr || !ReadFile(path, text)) return false;
  Json::Value root;
  std::string error;
  if (!LibraryJson::Parse(text, root, error, true)) {
    Print(2, "The trace file %s is not JSON that can be read: %s", path.string().c_str(), error.c_str());
    Print(2, "Error parsing json file\n");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
  // JsonCpp's find takes the begin and end of the key; "traceList" has 9 letters. The isObject
  // test comes first because find may not be used on an array or a number.
  const Json::Value* list = root.isObject() ? root.find("traceList", "traceList" + 9) : nullptr;
  if (list == nullptr || !list->isObject()) {
    // Most likely another kind of file: taking it would delete every trace.
    Print(2, "The trace file %s has no \"traceList\" object; nothing was imported.", path.string().c_str());
    return false;
  }
  std::vector<Trace> traces;
  std::size_t skipped = 0;
  std::string firstSkipped;
  for (const std::string& name : list->getMemberNames()) {
    if (!IsTraceId(GetIDNameByColor(name))) {
      if (skipped++ == 0) firstSkipped = name;
      continue;
    }
    const Json::Value& elements = (*list)[name];
    // A null member passes as a trace without points, and its record is stored empty.
    if (!elements.isArray() && !elements.isNull()) {
      Print(2, "The trace file %s: \"traceList\" member \"%s\" is not an array; nothing was imported.",
            path.string().c_str(), name.c_str());
      return false;
    }
    Trace trace;
    trace.name = name;
    for (Json::ArrayIndex i = 0; elements.isArray() && i < elements.size(); ++i) {
      const Json::Value& element = elements[i];
      // Guarded because an element may be any JSON value. The checks below keep the same order:
      // MemberFloat is reached only once the element is known to be an object.
      const Json::Value* frameMember = element.isObject() ? element.find("frame", "frame" + 5) : nullptr;
      glm::vec3 position(0.0f);
      const char* bad = nullptr;
      if (!element.isObject()) {
        bad = "the element is not an object";
      } else if (frameMember != nullptr && !frameMember->isNull() && !frameMember->isUInt()) {
        bad = "its \"frame\" is not a whole number from 0 to 4294967295";
      } else if (!MemberFloat(element, "x", position.x) || !MemberFloat(element, "y", position.y) ||
                 !MemberFloat(element, "z", position.z)) {
        bad = "a coordinate is not a number within the range of a float";
      }
      if (bad != nullptr) {
        Print(2, "The trace file %s: \"traceList\" member \"%s\", element %u: %s; nothing was imported.",
              path.string().c_str(), name.c_str(), i, bad);
        return false;
      }
      // A missing or null frame counts as 0, so of several such elements in one trace the last one
      // stays. The CSV form's -1 is refused above, since isUInt takes no negative number.
      const Frame timeFrame = frameMember != nullptr && !frameMember->isNull() ? frameMember->asUInt() : 0;
      trace.pointMap[timeFrame] = FromFile(frame, position);
    }
    traces.push_back(std::move(trace));
  }
  ReportSkipped(path, skipped, firstSkipped);
  return StoreImport(*store, traces, path);
}
