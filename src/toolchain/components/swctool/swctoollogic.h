#pragma once
// The skeleton tracing tool's hand: trigger presses place nodes at the
// pointer tip or pick existing ones, consecutive nodes are joined, and
// further modes delete, move and retype nodes, run a Sholl analysis around
// a node, and link counting points through the helper graph. The skeleton,
// its helper graph and path search belong to the current project's
// SWCManager; this component decides from the controller what to ask of
// it and queues the previews every frame.
//
// Threads: everything runs on the frame thread except the helper-graph
// calculation (one worker, joined by ResetLinking and the destructor, that
// holds `m_mutex` for its run) and the path previews (one asynchronous
// task per newly hovered helper node, waited for by the destructor). Both
// hold their manager open while they run, so closing its project waits
// for them. The worker's menu calls are posted to the frame thread.
#include <atomic>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vffbo.h"
#include "vfframework/vftexture/vftexture.h"

class SWCManager;
class SWCToolLogicProbe;
class VoxelProject;

class VOXMIRA_API SWCToolLogic : public ToolComponent {
 public:
  enum Mode : std::int32_t {
    Place = 0,
    Hover = 1,
    Delete = 2,
    Segment = 3,
    Move = 4,
    TracesHidden = 5,
    EditType = 6,
    Sholl = 7,
    Linking = 8,
    LinkTrace = 9
  };

  // The wheel's value times this is the world radius of a new node.
  static constexpr float k_radiusPerStep = 0.003f;
  // A node nearer than this (world units, surface to query point) is hovered.
  static constexpr float k_hoverGap = 0.01f;

  explicit SWCToolLogic(Tool* owner);
  ~SWCToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // Dropped while the helper graph is being calculated.
  void SetMode(Mode mode);
  Mode GetMode() const { return m_mode; }
  std::int32_t GetNodeType() const { return m_nodeType; }
  void SetNodeType(std::int32_t type) { m_nodeType = type; }
  bool IsCalculating() const { return m_calculating.load(); }
  void ResetLinking();
  void StartHelperGraphCalculation();

  // The radial sections' actions.
  void ToggleLinkingMode();
  void FinishCurrentSegment();
  void ToggleTraces();
  void ToggleHelperGraph();
  void DeleteCurrentTrace();
  void AcceptCurrentTrace();
  void ToggleDirectLinking();
  void UndoTraceStep();

  // The node type "swcTypes" starts with: the number before its first ":";
  // 0, with one warning naming the text, when that is no int.
  static std::int32_t FirstNodeType(const std::string& types);
  // The skeleton's own scale: how long its transform makes a unit vector.
  static float SwcScale(SWCManager& manager);

 private:
  friend class SWCToolLogicProbe;

  std::int64_t m_currentNode = -1;
  std::int64_t m_hoveredNode = -1;
  float m_radius = 0.01f;
  std::vector<std::int64_t> m_traceNodes;
  Mode m_mode = Place;
  Mode m_previousMode = Place;
  glm::vec3 m_snappedPosition{0.0f};
  bool m_triggerHeld = false;
  float m_triggerTime = 0.0f;
  bool m_touchpadTouched = false;
  bool m_helperGraphStarted = false;
  std::int64_t m_previousHoveredNode = -1;
  std::int64_t m_traceStartNode = -1;
  VF::FBO m_patchBuffer;
  std::int32_t m_nodeType = 0;
  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_checkMarkIcon;
  VF::TexturePtr m_nextIcon;
  VF::TexturePtr m_xIcon;
  VF::TexturePtr m_spinIcon;
  VF::TexturePtr m_blankIcon;
  VF::TexturePtr m_arrowIcon;
  VF::TexturePtr m_arrowXIcon;
  std::atomic<bool> m_pathNotFound{false};
  bool m_linking = false;
  std::atomic<bool> m_calculating{false};
  std::mutex m_mutex;
  std::atomic<std::int64_t> m_connectionsFound{0};
  std::list<std::future<void>> m_pathPreviews;

  // The calculation's worker, joined before another starts and on reset.
  std::thread m_worker;
  // Helper nodes of the running calculation, for its progress; read by the
  // frame while the manager's lock is the worker's.
  std::atomic<std::int64_t> m_calculationNodes{0};
  bool m_progressOpen = false;
  // Jobs posted to the frame thread reach this component only while it lives.
  struct Liveness;
  std::shared_ptr<Liveness> m_alive;
  std::int64_t m_threadStarts = 0;
  std::int64_t m_previewStarts = 0;
  bool m_warnedShollInterval = false;

  VoxelProject* CurrentProject() const;
  SWCManager* Manager() const;
  bool RightHand() const;
  bool HandBool(const char* stem) const;
  void Pulse() const;
  void AdoptRadius(SWCManager& manager, VoxelProject& project);
  void HandleHover(SWCManager& manager, VoxelProject& project, const glm::vec3& query);
  void RunModeAction(SWCManager& manager, VoxelProject& project, const glm::vec3& tip);
  void DrawPreview(const ControllerPtr& controller, SWCManager& manager, VoxelProject& project, const glm::vec3& tip);
  void DrawLinkingResult(SWCManager* manager);
  void UpdateSholl(SWCManager& manager, VoxelProject& project, const glm::vec3& tip);
  void FollowCutPlane(VoxelProject& project);
  void UpdatePathPreview(SWCManager& manager);
  void StartPathPreview();
  void PreviewPath(std::shared_ptr<const std::vector<std::int64_t>> nodes, std::shared_ptr<SWCManager> manager);
  void CalculateHelperGraph(std::vector<std::vector<double>> nodes, std::shared_ptr<SWCManager> manager,
                            std::promise<void>* started);
  void PostAssistedControls(bool enabled);
  // Assisted tracing (swctoolassist.cpp). The controller's orientation in
  // data coordinates: its columns are the controller's axes.
  glm::mat4 GetControllerFrameInProject(const ControllerPtr& controller) const;
  // Whether assisted tracing runs this frame; the hover query point.
  glm::vec3 PrepareAssisted(const ControllerPtr& controller, const glm::vec3& tip);
  // The patch, its read-back and analysis, the snapped position, the
  // radius for this frame and the snapped sphere.
  void DrawAssistedPatch(VoxelProject& project, const glm::vec3& tip);
  bool m_assisted = false;
  // m_snappedPosition comes from this frame's patch.
  bool m_snapped = false;
  float m_patchHalf = 0.0f;
  glm::mat4 m_controllerFrame{1.0f};
  bool m_patchBufferMade = false;
  bool m_patchSizeRefused = false;
  float m_refusedPatchSize = 0.0f;
  bool m_readBackWarned = false;
  void JoinWorker();
  void SetRadialSection(int section, const VF::TexturePtr& icon, std::function<void()> callback,
                        const std::string& label);
  void RebuildSections(Mode mode);
};
