#pragma once
// The block selector tool's panel and its model runs. The panel chooses the
// model (Cellpose-SAM on the marked blocks, TotalSegmentator on the whole
// CT project), the image channel, the expected cell size
// ("veZudoCellSize", kept in 3 .. 240 voxels) and the level of the block
// grid, and selects or unselects every block.
//
// A Cellpose-SAM start switches VR off, readies the volume renderer and the
// region of interest, and hands a frame-thread job to the shared task
// manager through a worker that waits for it; the job reloads the project's
// masks, puts the region of interest on the first marked block and shows
// the mask octree. A TotalSegmentator start exports the channel as TIFF
// planes into "totalSegmentatorResults/" of the program-data location,
// closes the project and runs the organ segmentation on a worker; its
// completion reports the result and reopens the project through
// "dense_voxel_action".
//
// With a head set the start waits 5 s on a worker so that it can be taken
// off. That wait and a TotalSegmentator run are guarded process-wide: a
// second start, from either hand's panel or a rebuilt one, does nothing
// until the first has ended. Frame thread, except the waits named here.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class BlockSelector;
class BlockSelectorToolLogic;
class Core;
class TaskManager;
class VoxelProject;

class VOXMIRA_API BlockSelectorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "BlockSelectorToolMenu.xml";
  static constexpr int k_cellpose = 0;
  static constexpr int k_totalSegmentator = 1;
  static constexpr float k_smallestCell = 3.0f;
  static constexpr float k_largestCell = 240.0f;
  static constexpr float k_defaultCell = 30.0f;
  static constexpr const char* k_resultsFolder = "totalSegmentatorResults";
  // The head set's wait before a start, and the worker's poll of the
  // Cellpose-SAM job.
  static constexpr std::chrono::milliseconds k_headsetDelay{5000};
  static constexpr std::chrono::milliseconds k_jobPoll{100};

  using ToolMenuHandler::ToolMenuHandler;
  ~BlockSelectorToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  void RefreshResolution();
  void RefreshCellSize();
  void RunInference();

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  // Set during the head set's wait before a start; shared by every block
  // selector tool.
  static bool IsInferencePending() { return s_inferencePending.load(); }
  // A TotalSegmentator run is under way, whatever the menus did since it
  // started.
  static bool IsTotalSegmentatorRunning() { return s_totalSegmentatorRunning.load(); }
  // How long the Cellpose-SAM worker waits for its frame-thread job before
  // it gives up with an error line (10 minutes; tests shorten it).
  static void SetJobWaitLimit(std::chrono::milliseconds limit) { s_jobWaitLimit.store(limit.count()); }
  static std::chrono::milliseconds GetJobWaitLimit() { return std::chrono::milliseconds(s_jobWaitLimit.load()); }

  std::int32_t mlModel = k_cellpose;
  std::int32_t inferenceChannel = 0;

 private:
  VoxelProject* CurrentProject() const;
  BlockSelector* Blocks() const;
  BlockSelectorToolLogic* Logic() const;
  VF::GUI::Element* Find(const std::string& name) const;
  bool IsRightHand() const;
  void ShowText(const std::string& text, int milliseconds) const;
  // Stores the cell size, saves the configuration, tells its listener and
  // writes the label; the slider too when `slider` is set.
  void StoreCellSize(float cell, bool slider);
  void StepCellSize(float step);
  void SetResolutionLevel(float value);
  void DoInference();
  void StartCellpose(VoxelProject& project);
  void StartTotalSegmentator(VoxelProject& project);

  PanelWatch m_panel;
  // Lets the delayed start find out whether this handler still exists.
  std::shared_ptr<BlockSelectorToolMenuHandler*> m_self = std::make_shared<BlockSelectorToolMenuHandler*>(this);

  static std::atomic<bool> s_inferencePending;
  static std::atomic<bool> s_totalSegmentatorRunning;
  static std::atomic<std::int64_t> s_jobWaitLimit;
};
