#pragma once
// Test access to the skeleton tool's hand: the nodes it tracks, the
// calculations it started, and the wait for the running one.
#include <cstdint>
#include <mutex>
#include <vector>

#include "toolchain/components/swctool/swctoollogic.h"

class SWCToolLogicProbe {
 public:
  static std::int64_t CurrentNode(const SWCToolLogic& logic) { return logic.m_currentNode; }
  static std::int64_t HoveredNode(const SWCToolLogic& logic) { return logic.m_hoveredNode; }
  static std::int64_t TraceStartNode(const SWCToolLogic& logic) { return logic.m_traceStartNode; }
  static const std::vector<std::int64_t>& TraceNodes(const SWCToolLogic& logic) { return logic.m_traceNodes; }
  static SWCToolLogic::Mode PreviousMode(const SWCToolLogic& logic) { return logic.m_previousMode; }
  static float Radius(const SWCToolLogic& logic) { return logic.m_radius; }
  static glm::vec3 SnappedPosition(const SWCToolLogic& logic) { return logic.m_snappedPosition; }
  static VF::FBO& PatchBuffer(SWCToolLogic& logic) { return logic.m_patchBuffer; }
  // The controller's axes in data coordinates and half the patch size of
  // the last assisted frame.
  static glm::mat4 ControllerFrame(const SWCToolLogic& logic) { return logic.m_controllerFrame; }
  static float PatchHalf(const SWCToolLogic& logic) { return logic.m_patchHalf; }
  // The next frames use the patch buffer as it is, without making it.
  static void MarkPatchBufferMade(SWCToolLogic& logic) { logic.m_patchBufferMade = true; }
  static std::int64_t ThreadStarts(const SWCToolLogic& logic) { return logic.m_threadStarts; }
  static std::int64_t PreviewStarts(const SWCToolLogic& logic) { return logic.m_previewStarts; }
  static std::size_t RunningPreviews(const SWCToolLogic& logic) { return logic.m_pathPreviews.size(); }
  static bool PathNotFound(const SWCToolLogic& logic) { return logic.m_pathNotFound.load(); }
  // Until every preview started so far has ended (the list keeps them).
  static void WaitForPreviews(SWCToolLogic& logic) {
    for (auto& preview : logic.m_pathPreviews)
      if (preview.valid()) preview.wait();
  }
  // A link trace begun at helper node `start`, as a click on it in Linking
  // leaves the tool (for the benchmarks, which drive no clicks).
  static void BeginLinkTrace(SWCToolLogic& logic, std::int64_t start) {
    logic.m_linking = true;
    logic.m_mode = SWCToolLogic::LinkTrace;
    logic.m_previousMode = SWCToolLogic::Linking;
    logic.m_traceNodes = {start};
    logic.m_traceStartNode = start;
    logic.m_currentNode = start;
  }
  // The lock a calculation holds for its run: a test that takes it before
  // the calculation starts holds the worker at its first step.
  static std::mutex& CalculationLock(SWCToolLogic& logic) { return logic.m_mutex; }
  // Until the worker has ended; the frame's drawing then shows the result.
  static void JoinCalculation(SWCToolLogic& logic) { logic.JoinWorker(); }
  // A mode as a session leaves it, without what entering it starts.
  static void SetModeDirectly(SWCToolLogic& logic, SWCToolLogic::Mode mode) { logic.m_mode = mode; }
};
