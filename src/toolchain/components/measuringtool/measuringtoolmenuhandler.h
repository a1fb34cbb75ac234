#pragma once
// The measuring tool's panel: the distance or angle mode, the two
// measuring options (shared by both hands through the configuration) and
// deleting the last or all distances or angles after a prompt. A panel
// that changes an option asks the other hand's panel to show it again,
// through the pair of flags the project's measuring manager keeps.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class MeasuringToolManager;
class MeasuringToolScene;

class VOXMIRA_API MeasuringToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "MeasuringToolMenu.xml";
  static constexpr const char* k_lineSegmentsBox = "measure_line_segments_checkbox";
  static constexpr const char* k_withinCutplanesBox = "measure_within_cutplanes_checkbox";
  static constexpr const char* k_angleBox = "angle_tool_checkbox";

  explicit MeasuringToolMenuHandler(Tool* owner);
  ~MeasuringToolMenuHandler() override;

  // The options re-read when this hand's flag is set.
  void Update(float seconds) override;
  bool RaisesMenuPriority() override { return true; }
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The angle check box from the shared mode, and the tablet screen reset
  // to that mode's zero values; nothing before the panel is built.
  void RefreshAngleCheckbox();

  // The panel this handler built, while the menus still hold it.
  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

 private:
  MeasuringToolManager* Manager() const;
  MeasuringToolScene* Scene() const;
  bool IsRightHand() const;
  void SetOption(const char* variable, bool value);
  void RefreshOptions();
  // The prompt of one of the four deletions; `remove` runs on "Delete"
  // over the project current then, when this handler still exists.
  void AskToDelete(const char* title, const char* message, void (*remove)(MeasuringToolManager&),
                   bool resetLengths);

  PanelWatch m_panel;
  // The prompts' callbacks run later: they reach the handler through this
  // and do nothing once it is gone.
  std::shared_ptr<MeasuringToolMenuHandler*> m_self;
};
