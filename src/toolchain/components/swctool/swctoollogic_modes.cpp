// The skeleton tool's modes: the change with its radial sections and the
// radial menu's actions.
#include "core/core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/components/swctool/swctoolmenuhandler.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"

namespace {

constexpr int k_select = RadialEventKind::Select;

}  // namespace

// Does nothing when the tool has no radial menu component, so a mode change still goes through
// without a menu. A section is emptied by the same call with the blank icon, a null callback and
// an empty label.
void SWCToolLogic::SetRadialSection(int section, const VF::TexturePtr& icon, std::function<void()> callback,
                                    const std::string& label) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  radial->SetSectionIcon(section, icon);
  radial->SetSectionCallback(section, k_select, std::move(callback));
  radial->SetSectionLabel(section, label);
}

// Called by SetMode with m_mutex held and m_mode still naming the mode being left. Whatever runs
// from here must therefore not call SetMode: trying to lock a std::mutex that the same thread
// already owns is undefined.
void SWCToolLogic::RebuildSections(Mode mode) {
  SWCManager* manager = Manager();
  const auto blank = [this](int section) { SetRadialSection(section, m_blankIcon, nullptr, ""); };
  switch (mode) {
    case Linking: {
      // m_linking outlives a visit to TracesHidden, which leaves it alone, so that ToggleTraces
      // knows whether to come back to Linking or to Place.
      m_linking = true;
      // The worker may start while SetMode still holds m_mutex: it signals its start before it
      // locks, so the wait in the call ends, and it calculates once SetMode has returned.
      StartHelperGraphCalculation();
      SetRadialSection(RadialSection::Left, m_nextIcon, [this] { ToggleLinkingMode(); }, "Disable Linking Mode");
      blank(RadialSection::Right);
      // Read after the call above, because starting a calculation turns the display of all edges
      // on; the first entry thus offers "Hide Graph".
      const bool all = manager != nullptr && manager->GetVisualizeAllHelperGraphEdges();
      SetRadialSection(RadialSection::Up, all ? m_hideIcon : m_showIcon, [this] { ToggleHelperGraph(); },
                       all ? "Hide Graph" : "Show Graph");
      break;
    }
    case LinkTrace: {
      m_linking = true;
      SetRadialSection(RadialSection::Left, m_xIcon, [this] { DeleteCurrentTrace(); }, "Delete Current Trace ");
      SetRadialSection(RadialSection::Right, m_checkMarkIcon, [this] { AcceptCurrentTrace(); }, "Accept Current Trace");
      const bool direct = manager != nullptr && manager->GetIsDirectLinkingEnabled();
      SetRadialSection(RadialSection::Up, direct ? m_arrowXIcon : m_arrowIcon, [this] { ToggleDirectLinking(); },
                       direct ? "Disable Direct Linking" : "Enable Direct Linking");
      SetRadialSection(RadialSection::Down, m_spinIcon, [this] { UndoTraceStep(); }, "Undo Trace Step");
      break;
    }
    case TracesHidden:
      blank(RadialSection::Left);
      blank(RadialSection::Right);
      SetRadialSection(RadialSection::Up, m_showIcon, [this] { ToggleTraces(); }, "Show Traces");
      blank(RadialSection::Down);
      break;
    case Delete:
      // m_mode is the old mode here, so an open trace is accepted and anything else is finished as
      // a segment. Both actions may write m_mode, and SetMode then records that value as the
      // previous mode: going from Place to Delete leaves Hover in m_previousMode, not Place.
      if (m_mode == LinkTrace) {
        AcceptCurrentTrace();
      } else {
        FinishCurrentSegment();
      }
      blank(RadialSection::Left);
      blank(RadialSection::Right);
      blank(RadialSection::Up);
      break;
    default:
      m_linking = false;
      SetRadialSection(RadialSection::Left, m_nextIcon, [this] { ToggleLinkingMode(); }, "Enable Linking Mode");
      SetRadialSection(RadialSection::Right, m_checkMarkIcon, [this] { FinishCurrentSegment(); },
                       "Finish Current Segment");
      SetRadialSection(RadialSection::Up, m_hideIcon, [this] { ToggleTraces(); }, "Hide Traces");
      break;
  }
}

void SWCToolLogic::SetMode(Mode mode) {
  // The helper graph's calculation holds the lock for its run: the change
  // is dropped. The flag covers the moment between the worker's start and
  // its taking the lock.
  if (m_calculating.load()) return;
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  // Must come before m_mode changes, since the Delete case looks at the mode being left.
  RebuildSections(mode);
  m_traceStartNode = -1;
  m_previousMode = m_mode;
  m_mode = mode;
  if (auto* handler = dynamic_cast<SWCToolMenuHandler*>(tool != nullptr ? tool->GetComponent<ToolMenuHandler>() : nullptr))
    handler->RefreshModeCheckboxes();
}

void SWCToolLogic::ToggleLinkingMode() { SetMode(m_mode == Linking ? Place : Linking); }

// Clears the Sholl radius on the core's main project and forgets the current node; -1 stands for
// no node.
void SWCToolLogic::FinishCurrentSegment() {
  if (tool != nullptr && tool->core != nullptr) {
    if (BaseProject* main = tool->core->GetProject()) {
      if (SWCManager* manager = main->GetSWCManager()) manager->SetShollRadius(0.0f);
    }
  }
  m_currentNode = -1;
  // Written directly, not through SetMode, because RebuildSections calls this with the mutex held.
  // EditType, Sholl and Linking stay active.
  if (m_mode != EditType && m_mode != Sholl && m_mode != Linking) m_mode = Hover;
}

void SWCToolLogic::ToggleTraces() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  // Read once and applied to both projects, so that the attached skeleton ends in the same state
  // as the main one, even if the two differed before.
  const bool shown = manager->GetShowSWC();
  manager->SetShowSWC(!shown);
  if (tool->core->HasBoundProject()) {
    if (VoxelProject* attached = tool->core->GetAttachedProject()) {
      if (SWCManager* other = attached->GetSWCManager()) other->SetShowSWC(!shown);
    }
  }
  if (shown) {
    // An open trace is handed over with the current node type before SetMode leaves LinkTrace.
    // Showing the traces again then leads to Linking, not back into the trace.
    if (m_mode == LinkTrace) manager->TempTracingToSWC(m_nodeType);
    SetMode(TracesHidden);
  } else {
    SetMode(m_linking ? Linking : Place);
  }
  m_currentNode = -1;
}

void SWCToolLogic::ToggleHelperGraph() {
  SWCManager* manager = Manager();
  if (manager == nullptr) {
    SetRadialSection(RadialSection::Up, m_showIcon, [this] { ToggleHelperGraph(); }, "Show Graph");
    return;
  }
  // The label names what the next press will do, not the present state: with all edges shown it
  // reads "Hide Graph".
  const bool all = !manager->GetVisualizeAllHelperGraphEdges();
  manager->SetVisualizeAllHelperGraphEdges(all);
  SetRadialSection(RadialSection::Up, all ? m_hideIcon : m_showIcon, [this] { ToggleHelperGraph(); },
                   all ? "Hide Graph" : "Show Graph");
}

void SWCToolLogic::ToggleDirectLinking() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  const bool direct = !manager->GetIsDirectLinkingEnabled();
  manager->SetIsDirectLinkingEnabled(direct);
  SetRadialSection(RadialSection::Up, direct ? m_arrowXIcon : m_arrowIcon, [this] { ToggleDirectLinking(); },
                   direct ? "Disable Direct Linking" : "Enable Direct Linking");
}

// Sets m_mode directly, since the Delete case of RebuildSections calls this while SetMode holds
// the mutex.
void SWCToolLogic::AcceptCurrentTrace() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  manager->TempTracingToSWC(m_nodeType);
  m_mode = Linking;
}

void SWCToolLogic::DeleteCurrentTrace() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  manager->ClearTempTrace();
  SetMode(Linking);
}

// Takes one step off the manager's trace and one node off m_traceNodes, the list each path preview
// is computed from, so both shrink together. Once the manager's trace is empty, the tool falls
// back to Linking.
void SWCToolLogic::UndoTraceStep() {
  SWCManager* manager = Manager();
  if (manager == nullptr) return;
  manager->UndoTempTrace();
  if (!m_traceNodes.empty()) m_traceNodes.pop_back();
  if (manager->IsTempTraceEmpty()) SetMode(Linking);
}
