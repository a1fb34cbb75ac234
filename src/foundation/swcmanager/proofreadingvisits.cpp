// The visit state on the proofreading tree and its file. A visit marks the
// skeleton's path from the node up to its parent node; walks move only onto
// unmarked vertices (or the parent node), so cycles and marks left by other
// operations cannot make them run forever.
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "datalibraries/libraryjson.h"
#include "foundation/annotationfiles/textfile.h"
#include "foundation/swcmanager/swcmanager.h"
#include "misc/filenamepart.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// A vertex's mark, through the id index; null for an id that is no vertex.
bool* Mark(SWCP::Graph& graph, const std::map<std::int64_t, std::int32_t>& index, std::int64_t id) {
  // The pointer leads into the vertex vector, so it holds only while the vector is unchanged;
  // callers use it under m_mutex.
  const auto found = index.find(id);
  if (found == index.end()) return nullptr;
  return &graph.vertices[static_cast<std::size_t>(found->second)].visited;
}

bool IsMarked(SWCP::Graph& graph, const std::map<std::int64_t, std::int32_t>& index, std::int64_t id) {
  const bool* mark = Mark(graph, index, id);
  return mark != nullptr && *mark;
}

void SetMark(SWCP::Graph& graph, const std::map<std::int64_t, std::int32_t>& index, std::int64_t id, bool value) {
  if (bool* mark = Mark(graph, index, id)) *mark = value;
}

const std::vector<std::int64_t>& Neighbours(const std::map<std::int64_t, std::vector<std::int64_t>>& adjacency,
                                            std::int64_t id) {
  // Static because the function returns a reference, which must outlive the call for an id without
  // neighbours.
  static const std::vector<std::int64_t> k_none;
  const auto found = adjacency.find(id);
  return found == adjacency.end() ? k_none : found->second;
}

}  // namespace

VF::Path SWCManager::ProofreadingFile(const std::string& projectName) {
  return VF::Path(FileNamePart(projectName) + "_proofread.json");
}

void SWCManager::SetVisited(std::int64_t id) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_contractedNodes.find(id);
  if (found == m_contractedNodes.end()) {
    Print(0, "The skeleton has no proofreading node %lld; nothing was marked.", static_cast<long long>(id));
    return;
  }
  ContractedNode& node = found->second;
  // Counted only on the change from unvisited, so visiting a node twice does not raise the count
  // twice.
  if (!node.isVisited) ++m_visitedCount;
  node.isVisited = true;
  node.isReady = false;

  const std::int64_t parent = node.parentNode;
  std::int64_t current = id;
  // With node 9, parent vertex 8, then 7 and parent node 5, the loop marks 9, 8 and 7 and stops at
  // 5. A parent of -1 skips the loop, and only the node itself is marked.
  while (current != parent && parent != -1) {
    SetMark(m_graph, m_indexById, current, true);
    if (current == id) {
      current = node.parentVertex;
      // The first step comes from the stored vertex, since a branching node has other unmarked
      // neighbours that lead away from its parent.
      continue;
    }
    bool moved = false;
    for (const std::int64_t next : Neighbours(m_adjacency, current)) {
      // The vertex just left is already marked, so the walk cannot turn back. The parent is
      // accepted even when marked, as an earlier visit to a sibling may have marked it.
      if (next == parent || !IsMarked(m_graph, m_indexById, next)) {
        current = next;
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  // Marks the parent node, where the loop stops without marking, or the node itself when it has no
  // parent.
  SetMark(m_graph, m_indexById, current, true);

  for (auto& [childId, child] : m_contractedNodes) {
    if (child.parentNode == id && !child.isVisited) child.isReady = true;
  }
  // Three or more neighbours make a branch; it is remembered so that GetNextBranchNode can come
  // back to it, latest first.
  if (Neighbours(m_adjacency, id).size() >= 3) m_branchStack.push_back(id);
  m_visitHistory.push_back(id);
}

// Takes back the latest visit in two locked stages with the file written between them, because
// WriteJSON locks the same mutex itself. False means there was nothing to undo or the latest visit
// is a root.
bool SWCManager::UndoLastVisit(const std::string& projectName) {
  std::int64_t last = 0;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_visitHistory.empty()) return false;
    last = m_visitHistory.back();
    for (const std::int64_t root : m_graph.rootIDs) {
      if (root == last) return false;
    }
    m_visitHistory.pop_back();
    // Pushed whatever its neighbour count, so GetNextBranchNode looks at the undone node first.
    m_branchStack.push_back(last);
    const auto found = m_contractedNodes.find(last);
    if (found != m_contractedNodes.end()) {
      found->second.isReady = true;
      if (found->second.isVisited) --m_visitedCount;
      found->second.isVisited = false;
    }
  }
  // The file depends on the visited flags alone, which are final by now.
  WriteJSON(projectName);
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Looked up afresh, because the mutex was free during the write and the earlier iterator may no
  // longer hold.
  const auto found = m_contractedNodes.find(last);
  if (found == m_contractedNodes.end()) return true;
  const ContractedNode& node = found->second;
  const std::int64_t parent = node.parentNode;
  std::int64_t current = last;
  // The mirror of the walk in SetVisited: it follows marked vertices and clears them behind it, so
  // 9, 8 and 7 are cleared. Parent node 5 keeps its mark, as its own visit or another child's path
  // may rest on it.
  while (current != parent) {
    SetMark(m_graph, m_indexById, current, false);
    if (current == last) {
      current = node.parentVertex;
      continue;
    }
    bool moved = false;
    for (const std::int64_t next : Neighbours(m_adjacency, current)) {
      if (next == parent || IsMarked(m_graph, m_indexById, next)) {
        current = next;
        moved = true;
        break;
      }
    }
    if (!moved) break;
  }
  // Children are ready only while their parent node is visited, so they lose that state with it.
  for (auto& [childId, child] : m_contractedNodes) {
    if (child.isReady && child.parentNode == last) child.isReady = false;
  }
  return true;
}

bool SWCManager::IsLeaf(std::int64_t id) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Counts neighbours in the full skeleton, not in the contracted tree; an unknown id has none and
  // is no leaf.
  return Neighbours(m_adjacency, id).size() == 1;
}

bool SWCManager::IsReady(std::int64_t id) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_contractedNodes.find(id);
  return found != m_contractedNodes.end() && found->second.isReady;
}

std::int32_t SWCManager::GetVisitedCount() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_visitedCount;
}

// Returns the top branch without removing it, so repeated calls give the same node until its
// neighbours are all marked. Branches with nothing left to visit are dropped on the way, and -1
// means the stack ran out.
std::int64_t SWCManager::GetNextBranchNode() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  while (!m_branchStack.empty()) {
    const std::int64_t top = m_branchStack.back();
    for (const std::int64_t next : Neighbours(m_adjacency, top)) {
      const bool* mark = Mark(m_graph, m_indexById, next);
      if (mark != nullptr && !*mark) return top;
    }
    m_branchStack.pop_back();
  }
  return -1;
}

void SWCManager::WriteJSON(const std::string& projectName) {
  // Becomes an array at the first append; without visits it stays null, which ReadJSON accepts as
  // nothing to restore.
  Json::Value visited(Json::nullValue);
  {
    // Held only while the ids are collected, so other threads do not wait for the disk.
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [id, node] : m_contractedNodes) {
      if (!node.isVisited) continue;
      Json::Value entry(Json::objectValue);
      // A negative id wraps round: -1 is written as 18446744073709551615, and the cast in ReadJSON
      // turns it back.
      entry["id"] = Json::UInt64(static_cast<std::uint64_t>(id));
      visited.append(entry);
    }
  }
  Json::Value root(Json::objectValue);
  root["visitedNodes"] = visited;
  const std::string text = LibraryJson::Write(root);
  const VF::Path file = ProofreadingFile(projectName);
  try {
    VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_WRITE, VF::Location::LocalAppData);
    if (!handle.Valid()) {
      Print(2, "The proofreading file %s cannot be written.",
            VF::FileSystem::GetAbsolutePath(file, VF::Location::LocalAppData).string().c_str());
      return;
    }
    // Flush is checked as well, since buffered bytes may fail only when they are pushed out.
    if (!handle.Write(text.data(), text.size()) || !handle.Flush()) {
      Print(2, "The proofreading file %s could not be written whole.",
            VF::FileSystem::GetAbsolutePath(file, VF::Location::LocalAppData).string().c_str());
    }
  } catch (const std::exception& error) {
    Print(2, "The proofreading file %s cannot be written (%s).", file.string().c_str(), error.what());
  }
}

// False means the file could not be read or parsed; a file with no usable visits still gives true.
// Restored visits are added to the present state, which is not cleared first.
bool SWCManager::ReadJSON(const std::string& projectName) {
  const VF::Path file = VF::FileSystem::GetAbsolutePath(ProofreadingFile(projectName), VF::Location::LocalAppData);
  std::string text;
  const char* problem = nullptr;
  if (!AnnotationFiles::ReadWholeFile(file, text, problem, "proofreading")) return false;
  Json::Value root;
  std::string error;
  if (!LibraryJson::Parse(text, root, error)) {
    Print(2, "The proofreading file %s is not valid JSON (%s); no visits were restored.", file.string().c_str(),
          error.c_str());
    return false;
  }
  const Json::Value* nodes = root.isObject() ? root.find("visitedNodes", "visitedNodes" + 12) : nullptr;
  if (nodes == nullptr || nodes->empty()) return true;
  if (!nodes->isArray() && !nodes->isObject()) {
    Print(1, "The proofreading file %s: \"visitedNodes\" is not an array; no visits were restored.",
          file.string().c_str());
    return true;
  }
  Print(0, "loading: visitedNodes");
  std::vector<std::int64_t> ids;
  Json::ArrayIndex index = 0;
  for (const Json::Value& element : *nodes) {
    const Json::ArrayIndex at = index++;
    const Json::Value* id = element.isObject() ? element.find("id", "id" + 2) : nullptr;
    // One bad entry is skipped with a message and the rest are still restored.
    if (id == nullptr || !id->isIntegral()) {
      Print(1, "The proofreading file %s: \"visitedNodes\"[%u] has no integer \"id\"; it is skipped.",
            file.string().c_str(), at);
      continue;
    }
    // Ids are written unsigned: a negative one comes back above the signed
    // range and is its two's complement.
    ids.push_back(id->isInt64() ? id->asInt64() : static_cast<std::int64_t>(id->asUInt64()));
  }
  // Each visit is replayed through SetVisited, which rebuilds marks, readiness and branch stack
  // and locks for itself. The file's order becomes the order of the history, and an id that is no
  // proofreading node only prints a message.
  for (const std::int64_t id : ids) SetVisited(id);
  return true;
}
