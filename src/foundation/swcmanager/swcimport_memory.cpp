// The imports that change only the manager's memory: MouseLight neuron JSON
// (dropped onto the window) and the voltage series. Both read their input
// whole before anything changes, so a failed drop or a bad voltage line
// leaves the skeleton and the series as they were.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "datalibraries/libraryjson.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/swcimportlines.h"
#include "foundation/swcmanager/swcmanager.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// MouseLight positions are relative to this point of the atlas.
const glm::vec3 k_mouseLightCentre(5900.0f, 4000.0f, 6800.0f);

// Reads one neuron file's samples; the first member of a wrong type stops
// it with its path.
class MouseLightReader {
 public:
  // The file name is used only in the messages of Fail.
  explicit MouseLightReader(const std::string& file) : m_file(file) {}

  // Walks the neurons in file order and fills graph. False means Fail has already logged the
  // reason; graph may then be partly filled, so the caller must not use it.
  bool Read(const Json::Value& root) {
    const Json::Value* neurons = root.isObject() ? root.find("neurons", "neurons" + 7) : nullptr;
    // A root that is no object, or one whose "neurons" is missing or null, counts as a file
    // without neurons. The answer is true with an empty graph, so the import then replaces the
    // skeleton with an empty one.
    if (neurons == nullptr || neurons->isNull()) return true;
    if (!neurons->isArray() && !neurons->isObject()) return Fail("\"neurons\"", "not an array");
    std::int64_t index = 0;
    for (const Json::Value& neuron : *neurons) {
      const std::string path = "\"neurons\"[" + std::to_string(index++) + "]";
      // The index has already moved on, so the paths in later messages still count the null
      // entries.
      if (neuron.isNull()) continue;
      if (!neuron.isObject()) return Fail(path, "not an object");
      // jsoncpp returns member names sorted, so "axon" is read before "dendrite" and "dendrite"
      // before "soma", however the file orders them. The ids depend on this order through m_shift.
      for (const std::string& name : neuron.getMemberNames()) {
        const Json::Value& member = neuron[name];
        const std::string memberPath = path + " \"" + name + "\"";
        if (name == "axon" || name == "dendrite") {
          if (!Samples(member, memberPath, name == "axon" ? 10.0f : 14.0f)) return false;
        } else if (name == "soma") {
          if (!Soma(member, memberPath)) return false;
        }
      }
    }
    return true;
  }

  SWCP::Graph graph;

 private:
  // Always answers false, so that a caller can log and stop in one statement.
  bool Fail(const std::string& path, const char* what) {
    Print(2, "The MouseLight file %s: %s is %s; the skeleton is kept.", m_file.c_str(), path.c_str(), what);
    return false;
  }
  // A missing or null member reads as 0, as the library converts null.
  bool Int(const Json::Value& object, const char* key, const std::string& path, std::int32_t& out) {
    const Json::Value& value = object[key];
    // asInt fails with an exception on a value it cannot convert, hence the question first. A real
    // number within range passes and loses its fraction: 12.7 becomes 12.
    if (!value.isConvertibleTo(Json::intValue)) return Fail(path + " \"" + key + "\"", "not a 32-bit integer");
    out = value.asInt();
    return true;
  }
  bool Float(const Json::Value& object, const char* key, const std::string& path, float& out) {
    const Json::Value& value = object[key];
    if (!value.isConvertibleTo(Json::realValue)) return Fail(path + " \"" + key + "\"", "not a number");
    out = value.asFloat();
    return true;
  }
  bool Position(const Json::Value& object, const std::string& path, glm::vec3& out) {
    return Float(object, "x", path, out.x) && Float(object, "y", path, out.y) && Float(object, "z", path, out.z);
  }

  bool Samples(const Json::Value& samples, const std::string& path, float radius) {
    // A null list leaves m_shift alone, whereas an empty array still adds the running total to it
    // below.
    if (samples.isNull()) return true;
    if (!samples.isArray()) return Fail(path, "not an array");
    for (Json::ArrayIndex i = 0; i < samples.size(); ++i) {
      const Json::Value& sample = samples[i];
      const std::string samplePath = path + "[" + std::to_string(i) + "]";
      // Int and Float look members up by key, which jsoncpp allows only on an object or null. A
      // null sample therefore passes, and its members read as 0.
      if (!sample.isObject() && !sample.isNull()) return Fail(samplePath, "not an object");
      std::int32_t number = 0;
      std::int32_t type = 0;
      std::int32_t parent = 0;
      glm::vec3 position(0.0f);
      if (!Int(sample, "sampleNumber", samplePath, number) || !Int(sample, "structureIdentifier", samplePath, type) ||
          !Position(sample, samplePath, position) || !Int(sample, "parentNumber", samplePath, parent))
        return false;
      const glm::vec3 placed = position - k_mouseLightCentre;
      // Widened before the addition, because a 32-bit sample number plus the shift may not fit 32
      // bits.
      const std::int64_t id = static_cast<std::int64_t>(number) + m_shift;
      // A parent of -1 means that the sample has none. Other parent numbers are not looked up
      // here; RebuildIndex later leaves edges with an unknown end out of its tables.
      if (parent != -1) graph.edges.emplace_back(static_cast<std::int64_t>(parent) + m_shift, id);
      graph.vertices.emplace_back(id, type, placed.x, placed.y, placed.z, radius);
      ++m_sampleCount;
    }
    // The running total, not this array's size: the file format's own rule.
    m_shift += m_sampleCount;
    return true;
  }

  bool Soma(const Json::Value& soma, const std::string& path) {
    if (!soma.isObject() && !soma.isNull()) return Fail(path, "not an object");
    glm::vec3 position(0.0f);
    if (!Position(soma, path, position)) return false;
    const glm::vec3 placed = position - k_mouseLightCentre;
    // The soma has no sample number of its own: it takes the current shift as its id and gets no
    // edge.
    graph.vertices.emplace_back(m_shift, 1, placed.x, placed.y, placed.z, 22.0f);
    ++m_sampleCount;
    // One step only, unlike Samples, which adds the whole running total.
    ++m_shift;
    return true;
  }

  std::string m_file;
  std::int64_t m_sampleCount = 0;
  // Added to every sample number and parent number of an array. With an axon of 3 samples and a
  // dendrite of 2, each numbered from 1, the axon gets ids 1 to 3 and leaves the shift at 3. The
  // dendrite gets 4 and 5 and leaves 3 + 5 = 8. A soma then takes id 8 and leaves 9.
  std::int64_t m_shift = 0;
};

VF::Path VoltagesFolder() {
  const VF::Path setting(ConfigManager::GetStringVariable("voltagesFolder"));
  if (setting.is_absolute()) return setting;
  return VF::FileSystem::GetAbsolutePath(setting, VF::Location::LocalAppData);
}

}  // namespace

bool SWCManager::ImportDragAndDroppedMouseLightJSON(const std::string& file) {
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(VF::Path(file), text, problem, "MouseLight")) {
    // When no reason comes back, nothing is printed here and the caller sees only the false.
    if (problem != nullptr) Print(2, "The MouseLight file %s cannot be opened (%s).", file.c_str(), problem);
    return false;
  }
  Json::Value root;
  std::string error;
  if (!LibraryJson::Parse(text, root, error)) {
    Print(2, "The MouseLight file %s is not valid JSON (%s).", file.c_str(), error.c_str());
    return false;
  }
  MouseLightReader reader(file);
  if (!reader.Read(root)) return false;
  {
    // The lock covers just the exchange and the index that must match it; parsing is done by now.
    // The block ends before RecomputeComponents, which takes the same non-recursive mutex itself.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_graph.vertices = std::move(reader.graph.vertices);
    m_graph.edges = std::move(reader.graph.edges);
    RebuildIndex();
  }
  RecomputeComponents();
  return true;
}

void SWCManager::ImportVoltageData() {
  const VF::Path folder = VoltagesFolder();
  std::error_code code;
  std::vector<VF::Path> entries;
  // The error_code forms do not throw on a file system error. A failed step ends the loop with the
  // code set, so the check after it covers a missing folder as well as a listing that breaks off.
  for (std::filesystem::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    entries.push_back(it->path());
  }
  if (code) {
    Print(2, "The voltage folder %s cannot be listed (%s); the voltages are kept.", folder.string().c_str(),
          code.message().c_str());
    return;
  }
  // By name, so that two files of one time step always merge the same way.
  std::sort(entries.begin(), entries.end());
  // Holds every file's values until all have converted; the members are first touched after this
  // loop.
  std::vector<std::pair<std::int32_t, std::vector<float>>> read;
  for (const VF::Path& entry : entries) {
    std::int32_t step = 0;
    const std::string stem = entry.stem().string();
    // Every entry of the folder counts, a subfolder too, so one whose name does not begin with a
    // number stops the import. "12.txt" and "12_b.txt" both give step 12.
    if (const char* why = SWCImportLines::ToInt32(stem, step)) {
      Print(2, "The voltage file %s: its name \"%s\" is %s; the voltages are kept.", entry.string().c_str(),
            SWCImportLines::Printable(stem).c_str(), why);
      return;
    }
    std::string text;
    const char* problem = nullptr;
    if (!AnnotationFiles::ReadWholeFile(entry, text, problem, "voltage")) {
      if (problem != nullptr)
        Print(2, "The voltage file %s cannot be opened (%s); the voltages are kept.", entry.string().c_str(), problem);
      return;
    }
    std::vector<float> values;
    SWCImportLines::LineReader lines(text);
    std::string line;
    // A blank line between values converts to no number and refuses the import, but the line end
    // after the last value adds no line: "1.5\n2\n" gives two values.
    while (lines.Next(line)) {
      float value = 0.0f;
      if (const char* why = SWCImportLines::ToFloat(line, value)) {
        Print(2, "The voltage file %s, line %zu: \"%s\" is %s; the voltages are kept.", entry.string().c_str(),
              lines.Number(), SWCImportLines::Printable(line).c_str(), why);
        return;
      }
      values.push_back(value);
    }
    read.emplace_back(step, std::move(values));
  }
  // Both start at the opposite limit, so that the first value replaces them.
  m_minVoltage = std::numeric_limits<float>::max();
  m_maxVoltage = std::numeric_limits<float>::lowest();
  for (const auto& [step, values] : read) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i == m_voltages.size()) m_voltages.emplace_back();
      // Overwrites, so of two files with the same step the later name wins line by line; steps
      // from an earlier import that are not read again stay.
      m_voltages[i][step] = values[i];
      m_minVoltage = std::min(m_minVoltage, values[i]);
      m_maxVoltage = std::max(m_maxVoltage, values[i]);
    }
  }
  m_hasVoltageData = true;
}
