/*
 * Turns the panel's menu events into changes of the block selection, cell size, channel and model,
 * and starts the two model runs. OnMenuEvent dispatches by name; DoInference calls RunInference at
 * once or after the headset wait, and RunInference picks the start by mlModel. The panel only
 * mirrors its values: the cell size lives in the configuration and the level in the project's
 * BlockSelector, whose two hand flags ask each hand's panel to redraw the level. Tasks that
 * outlive a call capture values, the core or a weak handle instead of the handler, because handler
 * and project may be gone when they finish.
 */
#include "toolchain/components/blockselectortool/blockselectortoolmenuhandler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"
#include "foundation/voxels/blockselector/blockselector.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "foundation/voxels/octree/brickcoordinates.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/blockselectortool/blockselectortoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vrwidgets/vrselector.h"

std::atomic<bool> BlockSelectorToolMenuHandler::s_inferencePending{false};
std::atomic<bool> BlockSelectorToolMenuHandler::s_totalSegmentatorRunning{false};
std::atomic<std::int64_t> BlockSelectorToolMenuHandler::s_jobWaitLimit{10 * 60 * 1000};

namespace {

using VF::GUI::Element;

constexpr int k_headsetDevice = 2;
constexpr int k_wrapWidth = 700;
constexpr int k_shortMessage = 2000;
constexpr int k_headsetMessage = 5000;
// About 16 minutes 40 seconds, so that the notice outlasts a run of several minutes.
constexpr int k_runningMessage = 1000000;
constexpr int k_resultMessage = 8000;
// "show_mask_octree" switches the preview on (checked) rather than only
// mirroring a box (values below -999).
constexpr float k_showMaskOctreeValue = -999.9f;

const char* const k_noProject = "Please open a project";
const char* const k_noSelection = "Please use block selector tool to select inference area.";
const char* const k_headsetNotice = "Inference will begin shortly, turning VR off.\nPlease remove the VR headset.";
const char* const k_noMetadata =
    "Unfortunately we don't have enough metadata to apply totalsegmentator to this project. Please recreate a "
    "Voxmira project from the original DICOM files, and then try totalSegmentator again on that project.";
const char* const k_running = "We are creating masks for your data. This may take several minutes.";
const char* const k_succeeded = "TotalSegmentator has created masks for your data!";
const char* const k_failed =
    "TotalSegmentator has failed to create masks for your data. Please contact us for support.";

// The cast gives null for a null element as well as for an element of another kind, so callers
// test the result once and a panel without that control is simply skipped.
VF::GUI::RadioButton* AsRadio(Element* element) { return dynamic_cast<VF::GUI::RadioButton*>(element); }
VF::GUI::SeekBar* AsSeekBar(Element* element) { return dynamic_cast<VF::GUI::SeekBar*>(element); }

// The label's text with the layout code 4, centred on its height.
void SetCentredLabel(Element* element, const std::string& text) {
  VF::GUI::Label* label = MenuElements::AsLabel(element);
  if (label == nullptr) return;
  label->m_alignment = VF::GUI::Label::k_vcenter;
  label->SetText(text, true);
}

// Four spaces, the whole voxels and the unit below. The value is finite
// here: infinite sizes are clamped before they are shown.
std::string CellSizeText(float cell) { return FormatString("    %d\nvoxels", static_cast<int>(cell)); }


// The raw stored value: it can be NaN or outside the panel's bounds, which is why both callers
// deal with NaN and clamp before they use it.
float StoredCellSize() { return ConfigManager::GetFloatVariable(BlockSelectorToolLogic::k_cellSizeVariable); }

void ShowOn(Core* core, const std::string& text, int milliseconds) {
  // Without a core or a HUD the message is dropped silently; callers need no test of their own.
  if (HUD* hud = core != nullptr ? core->GetHUD() : nullptr) hud->DisplayText(text, milliseconds, 1);
}

std::string Wrapped(const std::string& text) {
  TextEngine& engine = TextEngine::GetInstance();
  return engine.GetWordWrappedString(text, k_wrapWidth, engine.GetFontStyle("Large"));
}

// The box of block `id` of `level`: the box cut into 2^L x 2^L x (K/4)^L
// equal blocks, the whole depth along z for K = 4.
void BlockBox(const std::pair<glm::vec3, glm::vec3>& bounds, std::int64_t id, int k, int level, glm::vec3& lower,
              glm::vec3& upper) {
  // The edge is halved once per level. At level 2 the factor is 0.25, so a box from 0 to 8 along x
  // has blocks 2 wide, and the block at x position 3 spans 6 to 8.
  const float f = std::pow(0.5f, static_cast<float>(level));
  glm::vec3 extent = (bounds.second - bounds.first) * f;
  // For K = 4 only x and y are divided, so z takes back the full depth after the common scaling
  // above.
  if (k == 4) extent.z = bounds.second.z - bounds.first.z;
  const glm::ivec3 position = BrickIndexToCoordinates(static_cast<int>(id), k, level);
  lower = bounds.first + glm::vec3(position) * extent;
  upper = lower + extent;
}

// The frame-thread half of a Cellpose-SAM start. Without a marked block
// (the selection's flag outlives the last unmarked block until its next
// outline) nothing is touched.
void RunCellposeJob(Core* core, int channel) {
  // The project is looked up now, not passed in from the start: this job runs later, and the
  // project may have been closed or replaced since.
  VoxelProject* project = core != nullptr ? core->GetCurrentProject() : nullptr;
  if (project == nullptr) return;
  // The shared pointer is held for the whole job, so the selector stays valid while its ids, K and
  // level are read.
  const std::shared_ptr<BlockSelector> blocks = project->GetBlockSelector();
  const std::vector<std::int64_t> ids =
      blocks != nullptr ? blocks->GetSelectedNodeIDs() : std::vector<std::int64_t>();
  ITransformation* transformation = project->GetTransformation();
  if (ids.empty() || transformation == nullptr) {
    ShowOn(core, k_noSelection, k_shortMessage);
    return;
  }
  // The model itself is not part of this system: the masks it would leave
  // in the project's mask file are loaded and shown as they are.
  Print(4, "Cellpose-SAM on channel %d of %s: the model is not available here; the stored masks are shown", channel,
        project->GetProjectFile().GetProjectName().c_str());
  OctreeDriver* octree = project->GetOctree();
  octree->ReadMaskOctreeFile();
  glm::vec3 lower(0.0f);
  glm::vec3 upper(0.0f);
  // Only the first id places the region of interest; further marked blocks neither enlarge nor
  // move it.
  BlockBox(transformation->GetBoundingBox(), ids.front(), blocks->GetTreeK(), blocks->GetLevel(), lower, upper);
  ROIManager* roi = project->GetROIManager();
  if (roi != nullptr) roi->SetRoiBB(lower, upper, true);
  octree->SetResolutionMode(1);
  octree->UpdateFixedLevel(0, true);
  octree->ClearMaskNodes(false, false);
  if (roi != nullptr) roi->SetAreMenusDirty({true, true});
  MenuStateMachine* menus = core->GetMenuStateMachine();
  VF::BasicEvents::GUIAction show;
  show.action = "show_mask_octree";
  show.checked = true;
  show.value = k_showMaskOctreeValue;
  show.inProgress = false;
  VF::Emit(menus != nullptr ? menus->GetEventManager() : nullptr, show, VF::EventManager::k_allChannels);
}

}  // namespace

// The delayed start locks a weak pointer to m_self's holder. Usually the lock fails once the
// handler is destroyed; the null covers a holder that somebody else still keeps alive at that
// moment.
BlockSelectorToolMenuHandler::~BlockSelectorToolMenuHandler() { *m_self = nullptr; }

// Null when the tool, its core or an open project is missing. The helpers below build on this one
// test, so they can be called at any time in the handler's life.
VoxelProject* BlockSelectorToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// The returned pointer owns nothing. Callers use it within one call and look it up again the next
// time, since another project brings another selector.
BlockSelector* BlockSelectorToolMenuHandler::Blocks() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetBlockSelector().get() : nullptr;
}

BlockSelectorToolLogic* BlockSelectorToolMenuHandler::Logic() const {
  return GetComponent<BlockSelectorToolLogic>();
}

Element* BlockSelectorToolMenuHandler::Find(const std::string& name) const {
  return VF::GUI::FindChild(m_panel.Get(), name);
}

// A handler without a tool counts as the left hand, which makes Update use flag index 1.
bool BlockSelectorToolMenuHandler::IsRightHand() const { return tool != nullptr && tool->rightHand; }

void BlockSelectorToolMenuHandler::ShowText(const std::string& text, int milliseconds) const {
  ShowOn(tool != nullptr ? tool->core : nullptr, text, milliseconds);
}

// The caller owns the returned tree; the handler keeps only the watch on it. The watch must be set
// before the first Find, because Find searches the watched panel. If loading fails, the null root
// is returned before mlModel is touched.
std::unique_ptr<Element> BlockSelectorToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  m_panel.Watch(root.get());
  if (!root) return root;
  if (VF::GUI::RadioButton* radio = AsRadio(Find("ml_model_radio_button"))) {
    // The texts stand in the order of k_cellpose (0) and k_totalSegmentator (1). Keep them in step
    // with these constants, as select_ml_model accepts only those two numbers.
    radio->SetOptions({2, 1}, 0,
                      {"<b>Cellpose-SAM:</b>\nUse it to annotate cell bodies",
                       "<b>TotalSegmentator:</b>\nSegment organs from CT scan data"},
                      GUILoader::GetInstance().GetColorVariable("AccentSolid"));
  }
  // A TotalSegmentator run keeps its guard: it is process-wide, not the
  // panel's.
  RefreshResolution();
  // A rebuilt panel starts again with Cellpose-SAM, whatever was chosen on the earlier one. The
  // channel is kept as long as the project still offers it.
  mlModel = k_cellpose;
  RefreshCellSize();
  return root;
}

// The selection counts levels from 0 and the panel from 1: level 0 is shown as 1, and a pyramid
// height of 4 gives a slider from 1 to 5. The range is set before the value, so that the value
// meets the range of the current project.
void BlockSelectorToolMenuHandler::RefreshResolution() {
  const BlockSelector* blocks = Blocks();
  if (blocks == nullptr || m_panel.Get() == nullptr) return;
  const int level = blocks->GetLevel();
  SetCentredLabel(Find("resolution_level_value"), std::to_string(level + 1));
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("resolution_level_slider"))) {
    slider->SetRange(1.0f, static_cast<float>(blocks->GetPyramidHeight() + 1));
    slider->SetValue(static_cast<float>(level + 1));
  }
}

void BlockSelectorToolMenuHandler::RefreshCellSize() {
  VoxelProject* project = CurrentProject();
  const int channels = OfferedChannelCount(project);
  // A channel kept from another project may not exist here: with 2 channels offered, a former
  // choice of 3 falls back to 0.
  if (inferenceChannel < 0 || inferenceChannel >= channels) inferenceChannel = 0;
  ShowChannelOptions(AsRadio(Find("inference_channels_radio_button")), channels, inferenceChannel);
  float cell = StoredCellSize();
  // NaN needs its own case, because clamp compares and would hand NaN through. NaN becomes 30, an
  // infinite or 500 voxel size becomes 240, and 1 becomes 3.
  cell = std::isnan(cell) ? k_defaultCell : std::clamp(cell, k_smallestCell, k_largestCell);
  // Stores, saves and tells the change callback, once.
  ConfigManager::SetFloatVariable(BlockSelectorToolLogic::k_cellSizeVariable, cell);
  // By now the channel and the stored size have been corrected even if no panel is open; only the
  // controls are skipped.
  if (m_panel.Get() == nullptr) return;
  SetCentredLabel(Find("cell_size_value"), CellSizeText(cell));
  if (VF::GUI::SeekBar* slider = AsSeekBar(Find("cell_size_slider"))) slider->SetValue(cell);
  if (const BlockSelectorToolLogic* logic = Logic())
    MenuElements::SetChecked(Find("show_size_checkbox"), logic->GetShowSize());
}

// Flag 0 belongs to the right hand and flag 1 to the left. A handler clears just its own: with
// both set, the right hand writes back 0 | (1 << 8) = 256 and leaves the left hand's request
// standing. While no panel exists the flag stays set, so a panel that appears later still gets the
// refresh.
void BlockSelectorToolMenuHandler::Update(float) {
  BlockSelector* blocks = Blocks();
  if (blocks == nullptr) return;
  std::array<std::uint8_t, 2> flags = blocks->GetHandFlags();
  const std::size_t hand = IsRightHand() ? 0 : 1;
  if (flags[hand] != 0 && m_panel.Get() != nullptr) {
    RefreshResolution();
    flags[hand] = 0;
    blocks->SetHandFlags(static_cast<std::uint16_t>(flags[0] | (flags[1] << 8)));
  }
  // The cell size and channels do not depend on the flag; they are read again on each update that
  // finds a selector, which also clamps a size stored from elsewhere.
  RefreshCellSize();
}

void BlockSelectorToolMenuHandler::StoreCellSize(float cell, bool slider) {
  // Stores, saves and tells the change callback, once.
  ConfigManager::SetFloatVariable(BlockSelectorToolLogic::k_cellSizeVariable, cell);
  // An infinite size stays stored until the next refresh clamps it; the
  // label shows the bound it will come back to.
  const float shown = std::isinf(cell) ? std::clamp(cell, k_smallestCell, k_largestCell) : cell;
  SetCentredLabel(Find("cell_size_value"), CellSizeText(shown));
  if (slider)
    if (VF::GUI::SeekBar* bar = AsSeekBar(Find("cell_size_slider"))) bar->SetValue(shown);
  // 257 is 1 | (1 << 8): it raises the flags of both hands, so the other hand's panel is refreshed
  // as well.
  if (BlockSelector* blocks = Blocks()) blocks->SetHandFlags(257);
}

// Each step is held at the bound it moves towards: 239.5 + 1 gives 240, and 3 - 1 stays 3. NaN is
// replaced by 30 first, since min and max would let it pass. The slider follows, because here the
// change did not come from dragging it.
void BlockSelectorToolMenuHandler::StepCellSize(float step) {
  float cell = StoredCellSize();
  if (std::isnan(cell)) cell = k_defaultCell;
  cell = step > 0.0f ? std::min(cell + step, k_largestCell) : std::max(cell + step, k_smallestCell);
  StoreCellSize(cell, true);
}

// Takes the panel's level, counted from 1, and stores it counted from 0. A NaN or infinite value
// is logged and changes nothing.
void BlockSelectorToolMenuHandler::SetResolutionLevel(float value) {
  BlockSelector* blocks = Blocks();
  if (blocks == nullptr) return;
  if (!std::isfinite(value)) {
    Print(1, "Block selector tool: the resolution level %g is no number; the level stays %d",
          static_cast<double>(value), blocks->GetLevel() + 1);
    return;
  }
  // The selection clamps the level; the float is clamped first so that the
  // conversion to int is defined for any finite value.
  const float clamped = std::clamp(value, -1.0f, static_cast<float>(blocks->GetPyramidHeight() + 1));
  // The fraction is cut before the shift: 3.0 gives level 2 and 2.9 gives level 1. With a pyramid
  // height of 4, a value of 99 is clamped to 5 and becomes level 4.
  blocks->SetLevel(static_cast<int>(clamped) - 1);
  blocks->SetHandFlags(257);
  // The label reads the level back from the selection instead of using the argument, so it shows
  // what was really applied.
  if (VF::GUI::Label* label = MenuElements::AsLabel(Find("resolution_level_value")))
    label->SetText(std::to_string(blocks->GetLevel() + 1), true);
}

void BlockSelectorToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  // The model can be chosen without an open project, so this event is handled before the project
  // test. An argument that does not parse, or that names neither model, keeps the former choice.
  if (name == "select_ml_model") {
    int model = 0;
    if (ParseWholeDecimal(action.argument, model) && (model == k_cellpose || model == k_totalSegmentator))
      mlModel = model;
    return;
  }
  static const char* const k_known[] = {"select_all",    "unselect_all",         "set_cell_size",
                                        "inc_cell_size", "dec_cell_size",        "set_resolution_level",
                                        "show_size",     "do_inference",         "select_inference_channel"};
  // Names this handler does not know leave here, before the project test; otherwise an unrelated
  // menu event would bring up the request to open a project. A new event needs an entry in k_known
  // as well as a branch below.
  if (std::find_if(std::begin(k_known), std::end(k_known), [&](const char* known) { return name == known; }) ==
      std::end(k_known))
    return;
  VoxelProject* project = CurrentProject();
  if (project == nullptr) {
    ShowText(k_noProject, k_shortMessage);
    return;
  }
  BlockSelector* blocks = project->GetBlockSelector().get();
  if (name == "select_all") {
    if (blocks != nullptr) blocks->SelectAll();
  } else if (name == "unselect_all") {
    if (blocks != nullptr) blocks->UnselectAll();
  } else if (name == "set_cell_size") {
    // NaN is replaced here because StoreCellSize stores what it is given. The slider is left alone
    // for this event; only the label follows.
    StoreCellSize(std::isnan(action.value) ? k_defaultCell : action.value, false);
  } else if (name == "inc_cell_size") {
    StepCellSize(1.0f);
  } else if (name == "dec_cell_size") {
    StepCellSize(-1.0f);
  } else if (name == "set_resolution_level") {
    SetResolutionLevel(action.value);
  } else if (name == "show_size") {
    if (BlockSelectorToolLogic* logic = Logic()) logic->SetShowSize(action.checked);
  } else if (name == "do_inference") {
    DoInference();
  } else if (name == "select_inference_channel") {
    int channel = 0;
    // The channel must exist in the project and be among those offered: with 5 channels and 4
    // offered, 0 to 3 are accepted. Anything else keeps the former choice.
    if (ParseWholeDecimal(action.argument, channel) && channel >= 0 &&
        channel < std::min(project->GetChannelCount(), OfferedChannelCount(project)))
      inferenceChannel = channel;
  }
}

// Called only after OnMenuEvent has found a project, which proves that tool and its core are set.
// The pending test comes first, so a start without a headset is refused too while another one is
// waiting.
void BlockSelectorToolMenuHandler::DoInference() {
  if (s_inferencePending.load()) return;
  VRSelector* selector = tool->core->GetVRSelector();
  const std::shared_ptr<VF::VR::IDevice> device = selector != nullptr ? selector->GetVR() : nullptr;
  if (device == nullptr || device->GetDeviceType() != k_headsetDevice) {
    RunInference();
    return;
  }
  bool expected = false;
  // The load above is only a quick way out; this exchange decides, so exactly one caller can turn
  // the flag on and queue the wait.
  if (!s_inferencePending.compare_exchange_strong(expected, true)) return;
  ShowText(k_headsetNotice, k_headsetMessage);
  TaskManager* pool = TaskManager::GetInstance();
  const std::weak_ptr<BlockSelectorToolMenuHandler*> self = m_self;
  pool->AddTask(new Task([pool, self](Task::Callback& done) {
    // Slept in steps, so that a stopping pool is not held up for the rest.
    const auto end = std::chrono::steady_clock::now() + k_headsetDelay;
    while (std::chrono::steady_clock::now() < end && !pool->IsStopping())
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          k_jobPoll, end - std::chrono::steady_clock::now()));
    // Released on the worker before the completion is handed over, also when the pool is stopping,
    // so the guard does not depend on the completion being run.
    s_inferencePending.store(false);
    done = [self] {
      const std::shared_ptr<BlockSelectorToolMenuHandler*> handler = self.lock();
      if (handler != nullptr && *handler != nullptr) (*handler)->RunInference();
    };
  }));
}

// Tests the project again, since it may have been closed during the headset wait. The model and
// channel are read now too, so a choice changed during that wait counts.
void BlockSelectorToolMenuHandler::RunInference() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) {
    ShowText(k_noProject, k_shortMessage);
    return;
  }
  if (mlModel == k_cellpose) {
    StartCellpose(*project);
  } else if (mlModel == k_totalSegmentator) {
    StartTotalSegmentator(*project);
  }
}

void BlockSelectorToolMenuHandler::StartCellpose(VoxelProject& project) {
  const BlockSelector* blocks = project.GetBlockSelector().get();
  // A quick test of the selection's flag only; whether a block is really marked is decided in
  // RunCellposeJob when the job runs.
  if (blocks == nullptr || !blocks->IsShown()) {
    ShowText(k_noSelection, k_shortMessage);
    return;
  }
  Core* core = tool->core;
  if (VRSelector* selector = core->GetVRSelector()) selector->TrySetState(0);

  TaskManager* pool = TaskManager::GetInstance();
  // Copied so that the task needs no handler, and so that a later change on the panel does not
  // affect this run.
  const int channel = inferenceChannel;
  pool->AddTask(new Task([pool, core, channel] {
    // Shared with the job: the worker may give up before the job runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    pool->AddMainThreadJob(new std::function<void()>([core, channel, done] {
      RunCellposeJob(core, channel);
      done->store(true);
    }));
    const auto start = std::chrono::steady_clock::now();
    while (!done->load()) {
      // A stopping pool ends the wait quietly, because the job may then never be run.
      if (pool->IsStopping()) return;
      // The limit is read anew in each round, so a changed limit also applies to a wait already
      // under way. Giving up ends only the worker; the queued job is not withdrawn and can still
      // run later.
      if (std::chrono::steady_clock::now() - start >= GetJobWaitLimit()) {
        Print(2, "Cellpose-SAM: the frame thread did not run the mask job within %lld ms; the worker stops waiting",
              static_cast<long long>(GetJobWaitLimit().count()));
        return;
      }
      std::this_thread::sleep_for(k_jobPoll);
    }
  }));

  // The job needs the frame thread, which is busy here until this method returns. These settings
  // are therefore in place before RunCellposeJob moves the region of interest.
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock())
    renderer->SetMaskOctreePreview(true);
  if (ROIManager* roi = project.GetROIManager()) {
    roi->SetIsRoiDrawn(true);
    roi->SetMaskEditMode(0);
    roi->SetEnableResizingForMaskOctree(true);
    roi->SetLocked(true);
  }
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock())
    renderer->SetMaskUpdatePending(true);
}

// The steps are ordered by what they can undo: metadata and folder are tested first, then the
// guard is taken, the planes exported, and only then the project closed. After CloseProject
// neither `project` nor this handler is used; the task works on copies.
void BlockSelectorToolMenuHandler::StartTotalSegmentator(VoxelProject& project) {
  if (s_totalSegmentatorRunning.load()) return;
  ProjectIO::Project file = project.GetProjectFile();
  const glm::mat4 affine = file.GetNIfTIAffine();
  const glm::vec4 biasScale = file.GetDCMBiasAndScale();
  // glm stores columns, so this tests the first column of the affine. If it is all zero the matrix
  // cannot be inverted, and the project counts as having no usable metadata.
  if (affine[0] == glm::vec4(0.0f)) {
    ShowText(k_noMetadata, k_shortMessage * 4);
    Print(2, "%s", k_noMetadata);
    return;
  }
  Core* core = tool->core;
  MaskOctreeRasterExtractor* extractor = core->GetMaskOctreeExtractor();
  // The results folder is formed from the location, never written out.
  const VF::Path folder = VF::FileSystem::GetAbsolutePath(k_resultsFolder, VF::Location::ProgramData);
  std::error_code error;
  // Emptied first, so that planes of an earlier run do not mix with the new ones. A folder that
  // does not exist yet is no error for remove_all, and the folder is created only if the removal
  // succeeded.
  std::filesystem::remove_all(folder, error);
  if (!error) std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    const std::string why = error ? error.message() : "it is not a folder";
    Print(2, "TotalSegmentator: the results folder %s cannot be made: %s", folder.string().c_str(), why.c_str());
    ShowText(Wrapped("TotalSegmentator cannot write its results into " + folder.string() + ": " + why), k_resultMessage);
    return;
  }
  bool expected = false;
  // Taken after the tests above, so their returns have nothing to release. From here on only the
  // completion below clears the flag; a return added in between would block later runs until the
  // program ends.
  if (!s_totalSegmentatorRunning.compare_exchange_strong(expected, true)) return;
  ShowText(Wrapped(k_running), k_runningMessage);
  const std::string folderText = folder.string() + "/";
  if (extractor != nullptr) extractor->ExportTiffFile(file, folderText, {inferenceChannel}, false);
  // Copied before the project closes, as the segmentation and the reopening both need it.
  const VF::Path projectPath = file.GetPathToVxgFile();
  if (MenuStateMachine* menus = core->GetMenuStateMachine()) menus->CloseProject();

  TaskManager* pool = TaskManager::GetInstance();
  pool->AddTask(new Task([core, extractor, projectPath, affine, biasScale](Task::Callback& done) {
    // The planes are written by the extractor's own task, queued ahead of
    // this one; the segmentation reads them.
    if (extractor != nullptr) extractor->WaitForTask();
    CTScanOrganSegmenter segmenter;
    const bool created = segmenter.CreateTotalSegmentatorMask(projectPath, affine, biasScale);
    // The completion runs for success and failure alike, so the project is reopened either way.
    // The guard is cleared before the event goes out, so whoever handles the event already sees
    // the run as ended.
    done = [core, projectPath, created] {
      ShowOn(core, Wrapped(created ? k_succeeded : k_failed), k_resultMessage);
      s_totalSegmentatorRunning.store(false);
      VF::BasicEvents::GUIAction reopen;
      reopen.action = "dense_voxel_action";
      reopen.argument = projectPath.string();
      reopen.inProgress = false;
      VF::Emit(core->GetEventManager(), reopen, VF::EventManager::k_allChannels);
    };
  }));
}
