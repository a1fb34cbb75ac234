// The Proof tab: the renderer's mask proofreading log started, paused,
// resumed and ended from the panel, its running time and counts, and the
// division of the box into a grid of proofreading regions through the
// menus' setter prompt. The session lives in the renderer, so both hands'
// panels read the same one; the division counts are one for the program.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

constexpr int k_proofHudMs = 2000;
// The markup closes before the value is appended, so the number is not drawn in the prefix's bold
// and colour. On its own the prefix serves as a label with no value.
constexpr const char* k_additionsPrefix = "<b><c#FFFFFF88>Total Additions: </c></b>";
constexpr const char* k_timePrefix = "<b><c#FFFFFF88>Session Time: </c></b>";
constexpr const char* k_mergesPrefix = "<b><c#FFFFFF88>Merge Count: </c></b>";
constexpr const char* k_deletionsPrefix = "<b><c#FFFFFF88>Deletions Count: </c></b>";
// Indexed by axis, so the order x, y, z must match the axis OnDivisionPromptParameter works out.
const char* const k_countLabels[3] = {"Label_x_value", "Label_y_value", "Label_z_value"};

// The colour changes together with the active state, so a button that cannot be pressed also looks
// that way.
void SetLoggingButton(VF::GUI::Element* button, bool available) {
  if (button == nullptr) return;
  button->SetActive(available);
  MenuElements::SetColourVariable(button, available ? "AccentDark" : "InactiveButton");
}

}  // namespace

// Handed out by reference because the prompt's code writes through it: opening the prompt resets
// the counts, its buttons step them and the confirmation reads them.
glm::ivec3& RoiToolMenuHandler::GetDivisionCounts() {
  static glm::ivec3 counts(1, 1, 1);
  return counts;
}

// Leaves out leading units that are zero: 45 gives "45s", 754 gives "12:34" and 4530 gives
// "1:15:30". A negative duration counts as 0.
std::string RoiToolMenuHandler::SessionTimeText(long long seconds) {
  if (seconds < 0) seconds = 0;
  const long long s = seconds % 60;
  const long long m = (seconds % 3600) / 60;
  const long long h = seconds / 3600;
  // Both have to be zero for the short form; a whole hour has no minutes left over but still needs
  // the colons.
  if (m == 0 && h == 0) return std::to_string(s) + "s";
  std::string text = std::to_string(m) + ":" + std::to_string(s);
  return h != 0 ? std::to_string(h) + ":" + text : text;
}

std::string RoiToolMenuHandler::SessionFileName(const std::string& name) {
  // The logger writes straight into the documents folder and refuses any
  // name that would leave it; a project called "a/b" still gets its log.
  std::string safe;
  safe.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for control
    // characters. The unsigned value keeps them in the name.
    const auto u = static_cast<unsigned char>(c);
    safe += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
  }
  // Runs after the separators are replaced, so "../x" becomes ".._x" and then "___x". Single dots
  // stay: "a...b" turns into "a__.b".
  for (std::size_t at = safe.find(".."); at != std::string::npos; at = safe.find("..", at)) safe.replace(at, 2, "__");
  return safe;
}

// The folder comes from the voxel file and the name from the project file, which may lie
// elsewhere. A voxel file in "data" and a project file with the stem "brain" give
// "data/brain.vxk". Without a project the path is empty.
std::filesystem::path RoiToolMenuHandler::ProjectMaskFilePath() const {
  VoxelProject* project = Project();
  if (project == nullptr) return {};
  ProjectIO::Project file = project->GetProjectFile();
  return file.GetPathToVxgFile().parent_path() / (project->GetPathToProjectFile().stem().string() + ".vxk");
}

// The mask file is just tested for existence; the number itself comes from the octree. With no
// such file the answer is 0, whatever the octree holds.
std::uint16_t RoiToolMenuHandler::ProjectMaskCount() const {
  VoxelProject* project = Project();
  OctreeDriver* octree = project != nullptr ? project->GetOctree() : nullptr;
  if (octree == nullptr) return 0;
  if (!VF::FileSystem::IsFile(ProjectMaskFilePath(), VF::Location::WorkingDir)) return 0;
  return octree->GetMaskIDCount();
}

// A missing renderer or logger reads as idle, so callers need no separate case for it.
int RoiToolMenuHandler::SessionState() const {
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  const std::shared_ptr<MaskProofLogger> logger = renderer != nullptr ? renderer->GetMaskProofLogger() : nullptr;
  return logger != nullptr ? logger->GetState() : MaskProofLogger::k_idle;
}

// Start doubles as resume, which is why it is available while paused as well as while idle. Stop
// is available in both states of an open session, pause while it is running.
void RoiToolMenuHandler::UpdateLoggingButtons(int state) {
  bool start = false;
  bool stop = false;
  bool pause = false;
  switch (state) {
    case MaskProofLogger::k_running: stop = pause = true; break;
    case MaskProofLogger::k_paused: start = stop = true; break;
    case MaskProofLogger::k_idle: start = true; break;
    default:
      Print(1, "Encountered unknown session state value in RoiToolMenuHandler::UpdateLoggingButtons()");
      PrintFunc("File:%s\nline:%d\n", "toolchain/components/roitool/roitoolmenuhandler", __LINE__);
      // Leaves before any button is touched, so an unknown state keeps the buttons as they last
      // were.
      return;
  }
  SetLoggingButton(Find("start_logging_button"), start);
  SetLoggingButton(Find("stop_logging_button"), stop);
  SetLoggingButton(Find("pause_logging_button"), pause);
}

void RoiToolMenuHandler::OnProofEvent(const VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  VoxelProject* project = Project();
  if (name == "create_proofreading_rois") {
    // Checked before the prompt opens, so the user does not set up a division with no project to
    // apply it to.
    if (project == nullptr) {
      HudText("Open a project before creating ROIs.", k_proofHudMs);
      return;
    }
    OpenDivisionPrompt();
    return;
  }
  // Other actions are dropped here, which lets the last branch below stand for pause without
  // naming it.
  if (name != "start_logging" && name != "stop_logging" && name != "pause_logging") return;
  if (project == nullptr) {
    if (name == "start_logging") HudText("No project open. Aborting.", k_proofHudMs);
    return;
  }
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  const std::shared_ptr<MaskProofLogger> logger = renderer != nullptr ? renderer->GetMaskProofLogger() : nullptr;
  if (logger == nullptr) return;
  if (name == "start_logging") {
    const std::uint16_t masks = ProjectMaskCount();
    // The logger's own state decides what start means: idle begins a session, paused resumes one,
    // and a running session is left alone.
    if (logger->GetState() == MaskProofLogger::k_idle) {
      const std::string session = "MaskProofing_" + SessionFileName(project->GetProjectName()) + "_" +
                                  VF::FileSystem::GenDateTimeSecStr();
      if (logger->BeginSession(session, masks))
        HudText("Proofing session started.", k_proofHudMs);
      else
        HudText("Proofing session not started: its log \"" + session + ".csv\" could not be written.", k_proofHudMs);
      // Drops the total left by an earlier session; the next one is written when logging stops.
      MenuElements::SetLabelText(Find("total_additions_label"), k_additionsPrefix);
      UpdateLoggingButtons(MaskProofLogger::k_running);
    } else if (logger->GetState() == MaskProofLogger::k_paused) {
      if (logger->UnpauseSession()) HudText("Proofing session unpaused.", k_proofHudMs);
      UpdateLoggingButtons(MaskProofLogger::k_running);
    }
  } else if (name == "stop_logging") {
    // The masks are counted afresh for the end of the session, as they were for its beginning.
    if (logger->EndSession(ProjectMaskCount())) HudText("Proofing session finished.", k_proofHudMs);
    UpdateLoggingButtons(MaskProofLogger::k_idle);
    // The total is read after EndSession has been given the closing count.
    MenuElements::SetLabelText(Find("total_additions_label"),
                               k_additionsPrefix + std::to_string(logger->GetAddedCount()));
  } else {
    if (logger->PauseSession()) HudText("Proofing session paused.", k_proofHudMs);
    UpdateLoggingButtons(MaskProofLogger::k_paused);
  }
}

void RoiToolMenuHandler::OpenDivisionPrompt() {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr) return;
  // The counts outlive the prompt, so each opening starts again from one region per axis instead
  // of the last division used.
  GetDivisionCounts() = glm::ivec3(1, 1, 1);
  // The prompt can outlast this panel. Its callbacks hold a weak reference instead of the handler
  // itself, and do nothing once that has expired or the pointer inside is null.
  const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
  menus->ShowSetterPrompt(
      k_divisionPromptFile, [] {},
      [self] {
        const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->CreateProofreadingRois();
      },
      [self](const VF::BasicEvents::GUIAction& event) {
        const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->OnDivisionPromptParameter(event);
      });
}

// The argument numbers six buttons, two per axis: even steps down, odd steps up. 3 gives axis 1
// and adds one to y; 4 gives axis 2 and takes one from z.
void RoiToolMenuHandler::OnDivisionPromptParameter(const VF::BasicEvents::GUIAction& event) {
  int k = -1;
  // The range test guards the indexing below: 6 would give axis 3, past the end of both the vector
  // and the label names.
  if (!ParseWholeDecimal(event.argument, k) || k < 0 || k > 5) return;
  glm::ivec3& counts = GetDivisionCounts();
  const int axis = k / 2;
  // Held to 1..8, so stepping down from 1 or up from 8 changes nothing and no axis can reach zero
  // regions.
  counts[axis] = std::clamp(counts[axis] + (k % 2 == 1 ? 1 : -1), 1, 8);
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus != nullptr) menus->UpdateSetterPromptLabels({k_countLabels[axis], std::to_string(counts[axis])});
}

void RoiToolMenuHandler::CreateProofreadingRois() {
  ROIManager* rois = Rois();
  if (rois == nullptr) return;
  rois->CreateProofreadingROIs(GetDivisionCounts());
  HudText("Created proofreading ROIs.", k_proofHudMs);
}

void RoiToolMenuHandler::UpdateSessionReadout() {
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  const std::shared_ptr<MaskProofLogger> logger = renderer != nullptr ? renderer->GetMaskProofLogger() : nullptr;
  // An idle logger leaves the labels alone, so the figures last shown stay readable after a
  // session ends. A paused session is still refreshed.
  if (logger == nullptr || logger->GetState() == MaskProofLogger::k_idle) return;
  // Rounded to the nearest second, so 12.5 is shown as "13s".
  const long long seconds = std::llround(logger->GetSessionDuration());
  MenuElements::SetLabelText(Find("session_time_label"), k_timePrefix + SessionTimeText(seconds));
  MenuElements::SetLabelText(Find("merge_count_label"), k_mergesPrefix + std::to_string(logger->GetMergeCount()));
  MenuElements::SetLabelText(Find("deletion_count_label"),
                             k_deletionsPrefix + std::to_string(logger->GetDeleteCount()));
}
