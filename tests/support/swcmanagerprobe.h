/*
 * Reaches into one skeleton manager through a reference, so what a test reads or changes is the
 * manager's live state and not a snapshot. The plain accessors take no lock, while the wrappers
 * around internal steps hold the manager's mutex for the call. A test that already holds that
 * mutex must therefore not call those wrappers, since the mutex is not recursive.
 */
#pragma once
// Test access to the skeleton manager's tables, which no operation hands
// out whole, and to its internal steps.
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/swcmanager/swcmanager.h"

class SWCManagerProbe {
 public:
  // Keeps a reference only, so the manager must outlive the probe.
  explicit SWCManagerProbe(SWCManager& manager) : m(manager) {}

  // Writable, and a change made through it updates none of the tables derived from the graph; Load
  // replaces the graph and refreshes them.
  SWCP::Graph& Graph() { return m.m_graph; }
  const std::map<std::int64_t, std::vector<std::int64_t>>& Adjacency() { return m.m_adjacency; }
  const std::map<std::int64_t, std::int32_t>& IndexById() { return m.m_indexById; }
  const std::vector<std::pair<std::int64_t, std::int64_t>>& EdgeIndexPairs() { return m.m_edgeIndexPairs; }
  const std::map<std::int64_t, std::int64_t>& ComponentOf() { return m.m_componentOf; }
  const std::map<std::int64_t, std::vector<std::int64_t>>& ComponentMembers() { return m.m_componentMembers; }
  std::int64_t ComponentCount() { return m.m_componentCount; }
  const std::map<std::int64_t, std::int32_t>& SectionMapping() { return m.m_sectionMapping; }
  std::map<std::int64_t, SWCManager::ContractedNode>& ContractedNodes() { return m.m_contractedNodes; }
  const std::vector<std::int64_t>& BranchStack() { return m.m_branchStack; }
  std::int32_t VisitedCount() { return m.m_visitedCount; }
  const std::vector<std::int64_t>& VisitHistory() { return m.m_visitHistory; }
  bool HasVoltageData() { return m.m_hasVoltageData; }
  const std::vector<std::map<std::int32_t, float>>& Voltages() { return m.m_voltages; }
  float MinVoltage() { return m.m_minVoltage; }
  float MaxVoltage() { return m.m_maxVoltage; }
  std::vector<point_t>& HelperNodes() { return m.m_helperNodes; }
  const std::vector<std::pair<std::int32_t, std::int32_t>>& HelperEdges() { return m.m_helperEdges; }
  // The manager keeps ownership; the pointer is null while it holds no helper graph.
  SWCHelperGraph* HelperGraph() { return m.m_helperGraph.get(); }
  const std::vector<SWCManager::TracePoint>& OnTheFlyTrace() { return m.m_onTheFlyTrace; }
  std::vector<SWCManager::TracePoint>& TempTrace() { return m.m_tempTrace; }
  const std::vector<std::uint64_t>& TempTraceSegments() { return m.m_tempTraceSegments; }
  std::mutex& Mutex() { return m.m_mutex; }
  bool NodeHovered() { return m.m_isNodeHovered; }
  glm::vec3 HoveredNode() { return m.m_hoveredNode; }
  float& ShollRadius() { return m.m_shollRadius; }
  std::int32_t& ShollSphereCount() { return m.m_shollSphereCount; }
  bool ProofreadMode() { return m.m_proofreadMode; }
  bool ComponentColoring() { return m.m_componentColoring; }
  bool ShowSWC() { return m.m_showSWC; }
  float HelperGraphRadius() { return m.m_helperGraphRadius; }
  bool VisualizeAllHelperGraphEdges() { return m.m_visualizeAllHelperGraphEdges; }
  // Finds out by trying to take the mutex and giving it straight back. Ask from a thread that does
  // not hold it: try_lock on a std::mutex the caller already owns is undefined. The answer may be
  // out of date once returned.
  bool Locked() {
    if (!m.m_mutex.try_lock()) return true;
    m.m_mutex.unlock();
    return false;
  }

  // The graph replaced and indexed, the components numbered, as a load
  // leaves them; with the switch on the proofreading tree follows.
  void Load(SWCP::Graph graph) {
    {
      // Graph and index change under one lock, so no other holder of the mutex sees the new graph
      // with the old index. The block ends before RootsAfterLoading, which locks the same mutex
      // again and would otherwise deadlock.
      const std::lock_guard<std::mutex> lock(m.m_mutex);
      m.m_graph = std::move(graph);
      m.RebuildIndex();
    }
    m.RecomputeComponents();
    if (m.m_proofreadMode) RootsAfterLoading();
  }
  void RebuildIndex() {
    const std::lock_guard<std::mutex> lock(m.m_mutex);
    m.RebuildIndex();
  }
  void RootsAfterLoading() {
    const std::lock_guard<std::mutex> lock(m.m_mutex);
    m.RootsAfterLoading();
  }
  // Takes the mutex on the caller's behalf and passes the manager's own result through.
  bool JoinComponents(std::int64_t child, std::int64_t parent) {
    const std::lock_guard<std::mutex> lock(m.m_mutex);
    return m.JoinComponents(child, parent);
  }
  void SplitComponents(std::int64_t id, const std::vector<std::int64_t>& neighbours) {
    const std::lock_guard<std::mutex> lock(m.m_mutex);
    m.SplitComponents(id, neighbours);
  }

 private:
  SWCManager& m;
};
