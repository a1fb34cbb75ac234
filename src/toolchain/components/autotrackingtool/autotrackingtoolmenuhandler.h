#pragma once
// The auto-tracking tool's panel: the image channel the tracker works on,
// its parameter "AutoTrackerLambdaTTA" (0 to 1), starting the tracker and
// deleting every tracking series of the project after a prompt. While the
// handler is updated it asks the project's tracker to draw its boxes, and
// it refreshes its panel when the tracker's refresh flag of its hand is set.
//
// With a head set, "start_tracker" waits 5 s on a worker of the shared task
// manager (so the user can take the head set off) and starts the tracker
// from the task's completion on the frame thread.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class VoxelProject;

class VOXMIRA_API AutoTrackingToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "AutoTrackingToolMenu.xml";
  static constexpr const char* k_lambdaVariable = "AutoTrackerLambdaTTA";
  static constexpr float k_nanLambda = 0.1f;
  static constexpr int k_headSetMessageMilliseconds = 5000;
  static constexpr int k_headSetDelayMilliseconds = 5000;
  static constexpr const char* k_headSetMessage =
      "Auto Tracking will begin shortly, turning VR off.\nPlease remove the VR headset.";

  using ToolMenuHandler::ToolMenuHandler;

  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }
  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // Fills the panel: the channel options, the slider and its label.
  void Refresh();
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  std::int32_t inferenceChannel = 0;

 private:
  VoxelProject* CurrentProject() const;
  bool Hand() const;
  void StartTracker();
  void AskToDeleteTracks();

  PanelWatch m_panel;
};
