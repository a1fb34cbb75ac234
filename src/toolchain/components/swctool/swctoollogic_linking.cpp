// The skeleton tool's work off the frame thread: the helper graph built
// from the counting points on a worker, and the path previews on
// asynchronous tasks. Each holds its manager open (closing the project
// waits) and reaches the frame thread through atomics and posted jobs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/tool.h"

// What a posted job reaches: the component until its destructor forgets it.
struct SWCToolLogic::Liveness {
  std::mutex mutex;
  SWCToolLogic* self = nullptr;
  void Forget() {
    const std::lock_guard<std::mutex> lock(mutex);
    self = nullptr;
  }
};

// Previews and the worker end before anything of the component goes.
SWCToolLogic::~SWCToolLogic() {
  for (std::future<void>& preview : m_pathPreviews)
    if (preview.valid()) preview.wait();
  m_pathPreviews.clear();
  JoinWorker();
  if (m_alive) m_alive->Forget();
}

void SWCToolLogic::PostAssistedControls(bool enabled) {
  const std::shared_ptr<Liveness> alive = m_alive;
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>([alive, enabled] {
    const std::lock_guard<std::mutex> lock(alive->mutex);
    if (alive->self == nullptr) return;
    if (auto* handler = dynamic_cast<SWCToolMenuHandler*>(alive->self->GetComponent<ToolMenuHandler>()))
      handler->SetAssistedControlsEnabled(enabled);
  }));
}

void SWCToolLogic::JoinWorker() {
  if (m_worker.joinable()) m_worker.join();
}

void SWCToolLogic::StartHelperGraphCalculation() {
  VoxelProject* project = CurrentProject();
  SWCManager* manager = Manager();
  if (m_helperGraphStarted || project == nullptr || manager == nullptr) return;
  // At most one calculation: a finished one is joined before the next.
  JoinWorker();
  std::vector<std::vector<double>> nodes;
  if (const CountingPointManager* points = project->GetCountingPointManager()) {
    const std::vector<CountingPointManager::ColorPoint> list = points->GetCountPointList();
    nodes.reserve(list.size());
    for (const CountingPointManager::ColorPoint& point : list)
      nodes.push_back({static_cast<double>(point.position.x), static_cast<double>(point.position.y),
                       static_cast<double>(point.position.z)});
  }
  if (!m_alive) {
    m_alive = std::make_shared<Liveness>();
    m_alive->self = this;
  }
  m_calculationNodes = static_cast<std::int64_t>(nodes.size());
  // Set before the worker runs, so that the frame never calls into a
  // manager whose lock the worker is about to take for the whole run.
  m_calculating = true;
  std::shared_ptr<SWCManager> held(manager->HoldOpen(), manager);
  std::promise<void> started;
  std::future<void> running = started.get_future();
  ++m_threadStarts;
  m_worker = std::thread(&SWCToolLogic::CalculateHelperGraph, this, std::move(nodes), held, &started);
  running.wait();
  manager->SetVisualizeHelperGraph(true);
  manager->SetVisualizeAllHelperGraphEdges(true);
  m_helperGraphStarted = true;
}

void SWCToolLogic::CalculateHelperGraph(std::vector<std::vector<double>> nodes, std::shared_ptr<SWCManager> manager,
                                        std::promise<void>* started) {
  started->set_value();
  const std::lock_guard<std::mutex> lock(m_mutex);
  PostAssistedControls(false);
  m_calculating = true;
  m_connectionsFound = 0;
  manager->SetHelperNodes(nodes);
  const std::int64_t found = manager->RecalculateHelperGraph();
  m_connectionsFound = found;
  m_calculating = false;
  PostAssistedControls(true);
}

void SWCToolLogic::ResetLinking() {
  // A running calculation ends first: its results would land in the
  // cleared graph.
  JoinWorker();
  m_helperGraphStarted = false;
  SetMode(Place);
  if (SWCManager* manager = Manager()) {
    manager->ClearHelperGraph();
    manager->SetVisualizeAllHelperGraphEdges(false);
  }
}

void SWCToolLogic::UpdatePathPreview(SWCManager& manager) {
  if (m_hoveredNode == m_previousHoveredNode || !std::isfinite(m_radius)) return;
  manager.ClearOnTheFlyTrace();
  m_pathNotFound = false;
  if (m_hoveredNode == -1) return;
  m_currentNode = m_hoveredNode;
  if (m_traceNodes.empty()) return;
  if (std::find(m_traceNodes.begin(), m_traceNodes.end(), m_hoveredNode) != m_traceNodes.end()) return;
  StartPathPreview();
}

void SWCToolLogic::StartPathPreview() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  m_pathPreviews.remove_if([](const std::future<void>& preview) {
    return !preview.valid() || preview.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  auto nodes = std::make_shared<std::vector<std::int64_t>>(m_traceNodes);
  nodes->push_back(m_currentNode);
  std::shared_ptr<SWCManager> held(manager->HoldOpen(), manager);
  // The hold moves into the call, so that it ends with the task and not
  // with its future, which only the frame thread drops.
  std::shared_ptr<const std::vector<std::int64_t>> copy = nodes;
  m_pathPreviews.push_back(std::async(std::launch::async, [this, copy, held]() mutable {
    PreviewPath(std::move(copy), std::move(held));
  }));
  ++m_previewStarts;
}

void SWCToolLogic::PreviewPath(std::shared_ptr<const std::vector<std::int64_t>> nodes,
                               std::shared_ptr<SWCManager> manager) {
  const bool found = manager->ComputeShortestPath(*nodes, true);
  m_pathNotFound = !found && !manager->GetIsDirectLinkingEnabled();
}
