// The skeleton leaving the project as SWC and CSV files per component and
// as tables of positions and neighbours. Every export reads the manager's
// skeleton under its lock and changes nothing.
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/hocwriter.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swctypenames.h"
#include "misc/logging.h"
#include "projectfileio/coordinateframe.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using ProjectIO::CoordinateFrame;

// Kind name handed to AnnotationFiles by the SWC and CSV exports and by both tables, for opening
// as well as writing.
const char* const k_fileKind = "skeleton";

// The text of `path` without its last four characters (".swc", ".csv"),
// taken from the file name alone: a name shorter than that stays whole
// rather than the cut reaching into the folder and writing beside it.
std::string Stem(const VF::Path& path) {
  // The length test looks at the file name, which is a tail of the path, so the subtraction cannot
  // go below zero. "out/cell.swc" gives "out/cell", "out/a" stays whole, and a name of exactly
  // four characters leaves just "out/". The four characters are cut whatever they are.
  const std::string text = path.string();
  return path.filename().string().size() < 4 ? text : text.substr(0, text.size() - 4);
}

// gmtime_r fills the local struct instead of the buffer gmtime shares between threads. strftime
// returns 0 when the text does not fit and leaves the buffer unspecified, so that case becomes an
// empty string.
std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  return std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc) == 0 ? std::string() : std::string(text);
}

// One row of the SWC and CSV tables, the fields joined by `separator`.
std::string Row(const SWCP::Vertex& v, std::size_t number, std::int64_t parent, const CoordinateFrame& frame,
                char separator) {
  // The position is narrowed to float before the conversion, so the exported coordinates carry
  // single precision even though they are printed with up to 15 digits.
  const glm::vec3 p = frame.ToCustomFrame(
      glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)), CoordinateFrame::Center,
      CoordinateFrame::PhysicalUnits);
  const float radius = frame.ToCustomFrame(v.radius, CoordinateFrame::PhysicalUnits);
  char row[256];
  const char s = separator;
  // At their longest the seven fields, separators and line end take about 130 characters, so the
  // row is not truncated at 256.
  std::snprintf(row, sizeof row, "%d%c%d%c%.15g%c%.15g%c%.15g%c%.7g%c%lld\n", static_cast<int>(number), s, v.type, s,
                static_cast<double>(p.x), s, static_cast<double>(p.y), s, static_cast<double>(p.z), s,
                static_cast<double>(radius), s, static_cast<long long>(parent));
  return row;
}

// `file` is overwritten even when the open fails. The exports return at once on false, so files
// already written for earlier components stay on disk.
bool OpenOrSay(const std::string& name, VF::FileHandle& file) {
  file = VF::FileSystem::OpenFile(VF::Path(name), VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (file.Valid()) return true;
  Print(2, "Error cannot open file: %s", name.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

}  // namespace

// Walks depth first with its own stack, so a neurite of many thousand vertices in a chain does not
// deepen the call stack. The caller must already have marked `vertex` as visited and put it in
// `order` as row `ownNumber`. Vertices are numbered when found, so a parent's row comes before its
// children's. Example: from 7 with neighbours 3 and 9, where 3 also leads to 5, the rows are 7, 3,
// 5, 9 with parents -1, 1, 2, 1.
void SWCManager::DfsExportOrder(const SWCP::Vertex& vertex, std::map<std::int64_t, bool>& visited,
                                std::int64_t ownNumber, std::vector<SWCP::Vertex>& order,
                                std::map<std::int64_t, std::int64_t>& parentNumbers) {
  struct Pending {
    std::int64_t id;
    std::int64_t number;
    // Points into m_adjacency or at the static empty list. It stays valid because the map does not
    // change during the walk, for which the caller holds the lock.
    const std::vector<std::int64_t>* neighbours;
    std::size_t next;
  };
  static const std::vector<std::int64_t> none;
  const auto neighboursOf = [this](std::int64_t id) -> const std::vector<std::int64_t>* {
    const auto found = m_adjacency.find(id);
    return found == m_adjacency.end() ? &none : &found->second;
  };
  std::vector<Pending> pending{{vertex.id, ownNumber, neighboursOf(vertex.id), 0}};
  while (!pending.empty()) {
    Pending& top = pending.back();
    if (top.next == top.neighbours->size()) {
      pending.pop_back();
      continue;
    }
    // The position moves on before the walk descends, so it resumes at the following neighbour
    // once the child is popped. `top` must not be used after the push_back below, which may move
    // the stack's elements.
    const std::int64_t c = (*top.neighbours)[top.next++];
    // Skipping visited vertices also opens cycles, since a row can name one parent only: in a ring
    // 1-2-3 entered at 1, the edge from 3 back to 1 is not exported.
    if (c == top.id || visited.count(c) != 0) continue;
    const auto index = m_indexById.find(c);
    // A neighbour without a vertex gets no row and no number, so the numbers stay without gaps.
    if (index == m_indexById.end()) continue;
    visited[c] = true;
    order.push_back(m_graph.vertices[static_cast<std::size_t>(index->second)]);
    parentNumbers[c] = top.number;
    const std::int64_t number = static_cast<std::int64_t>(order.size());
    pending.push_back({c, number, neighboursOf(c), 0});
  }
}

// Takes no lock itself; the caller must hold m_mutex. Each component is rooted at its first
// member, which gets row 1 and parent -1, and one whose first member has no vertex is left out.
std::vector<SWCManager::ExportedComponent> SWCManager::ExportOrder() {
  std::vector<ExportedComponent> components;
  for (const auto& [number, members] : m_componentMembers) {
    if (members.empty()) continue;
    const auto root = m_indexById.find(members.front());
    if (root == m_indexById.end()) continue;
    ExportedComponent component;
    const SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(root->second)];
    std::map<std::int64_t, bool> visited{{vertex.id, true}};
    component.order.push_back(vertex);
    component.parentNumbers[vertex.id] = -1;
    DfsExportOrder(vertex, visited, 1, component.order, component.parentNumbers);
    components.push_back(std::move(component));
  }
  return components;
}

// "cell.swc" becomes "cell00000.swc", "cell00001.swc" and so on, counted by place in ExportOrder's
// list and not by component number. An empty skeleton writes no file and still returns true.
bool SWCManager::DumpSWC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame,
                         const std::string& projectName) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<ExportedComponent> components = ExportOrder();
  const std::string stem = Stem(path);
  for (std::size_t i = 0; i < components.size(); ++i) {
    // Five digits as the files have always been named; past 99999 as many
    // as the number needs.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%05zu", i);
    const std::string name = stem + digits + ".swc";
    VF::FileHandle file;
    if (!OpenOrSay(name, file)) return false;
    std::string text;
    // Parser::Parse stores these lines without their "#" and line end, so both are put back here.
    for (const std::string& line : m_graph.meta) text += "#" + line + "\n";
    text += "#|\n#|  Exported from Voxmira:\n#|\n#|    Project = " + projectName +
            "\n#|    Export Timestamp = " + UtcNow() + "\n#|\n#|  Type mapping:\n#| \n";
    for (const auto& [number, typeName] : SWCTypeNames::Entries()) text += "#|    " + number + " = " + typeName + "\n";
    text += "#|\n\n";
    const ExportedComponent& component = components[i];
    for (std::size_t k = 0; k < component.order.size(); ++k) {
      const SWCP::Vertex& v = component.order[k];
      // Row numbers restart at 1 in each file and replace the vertex ids. k + 1 must match the
      // numbering in DfsExportOrder, because the parent column refers to it.
      text += Row(v, k + 1, component.parentNumbers.at(v.id), frame, ' ');
    }
    if (!AnnotationFiles::WriteWhole(VF::Path(name), file, text, k_fileKind)) return false;
  }
  return true;
}

bool SWCManager::DumpCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const std::vector<ExportedComponent> components = ExportOrder();
  for (std::size_t i = 0; i < components.size(); ++i) {
    // The first component takes the path as given and later ones get a suffix: "cell.csv", "cell
    // (1).csv", "cell (2).csv".
    const std::string name = i == 0 ? path.string() : Stem(path) + " (" + std::to_string(i) + ").csv";
    VF::FileHandle file;
    if (!OpenOrSay(name, file)) return false;
    std::string text = "id,type,x,y,z,radius,parent_id\n";
    const ExportedComponent& component = components[i];
    for (std::size_t k = 0; k < component.order.size(); ++k) {
      const SWCP::Vertex& v = component.order[k];
      text += Row(v, k + 1, component.parentNumbers.at(v.id), frame, ',');
    }
    if (!AnnotationFiles::WriteWhole(VF::Path(name), file, text, k_fileKind)) return false;
  }
  return true;
}

bool SWCManager::DumpPositionsCSV(const VF::Path& path, const ProjectIO::CoordinateFrame& frame) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  if (!file.Valid()) return false;
  std::string text = "ID, X, Y, Z, Radius, Type\n";
  char row[256];
  for (const SWCP::Vertex& v : m_graph.vertices) {
    const glm::vec3 p = frame.ToCustomFrame(
        glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
        CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    const float radius = frame.ToCustomFrame(v.radius, CoordinateFrame::PhysicalUnits);
    // Ids are written one higher than stored, as in DumpAdjListCSV, so the two tables can be
    // joined on them. They are not the row numbers that DumpCSV writes.
    std::snprintf(row, sizeof row, "%lld, %.4f, %.4f, %.4f, %.4f, %d\n", static_cast<long long>(v.id + 1),
                  static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                  static_cast<double>(radius), v.type);
    text += row;
  }
  return AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
}

bool SWCManager::DumpAdjListCSV(const VF::Path& path) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  VF::FileHandle file = AnnotationFiles::OpenForWriting(path, k_fileKind);
  if (!file.Valid()) return false;
  std::string text = "Node ID, Adjacent Node IDs\n";
  for (const auto& [id, neighbours] : m_adjacency) {
    text += std::to_string(id + 1);
    for (const std::int64_t n : neighbours) text += ", " + std::to_string(n + 1);
    text += "\n";
  }
  return AnnotationFiles::WriteWhole(path, file, text, k_fileKind);
}

// Holds the lock only while numbering and copying, so the conversion and the file writing do not
// keep others from the skeleton. The coordinates are converted in the copy.
bool SWCManager::DumpHOC(const VF::Path& path, const ProjectIO::CoordinateFrame& frame,
                         const std::string& projectName) {
  std::map<std::int64_t, std::int64_t> numbers;
  SWCP::Graph copy;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const ExportedComponent& component : ExportOrder())
      for (std::size_t k = 0; k < component.order.size(); ++k)
        numbers[component.order[k].id] = static_cast<std::int64_t>(k + 1);
    copy = m_graph;
  }
  for (SWCP::Vertex& v : copy.vertices) {
    const glm::vec3 p = frame.ToCustomFrame(
        glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
        CoordinateFrame::Center, CoordinateFrame::PhysicalUnits);
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.radius = frame.ToCustomFrame(v.radius, CoordinateFrame::PhysicalUnits);
  }
  // A standard exception from building the writer or from writing ends as a logged message and
  // false, and does not reach the caller.
  try {
    HOCWriter writer(copy);
    return writer.Write(path, projectName, numbers);
  } catch (const std::exception& error) {
    Print(2, "The skeleton cannot be exported to %s: %s.", path.string().c_str(), error.what());
    return false;
  }
}
