#pragma once
// The ray caster tool's panel: the cast's intensity-versus-distance
// profile with its two distance thresholds, the thickness and volume
// between them, the box's lock mode and side, the ray colouring, the
// caster's options, the export and the deletion of the saved sites. Both
// hands' panels show the one caster of the current project: a panel that
// changes it asks the other hand's panel to show it again through the
// caster's pair of menu flags. Frame thread only.
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class RayCaster;
class RayCasterToolLogic;
class VoxelProject;

class VOXMIRA_API RayCasterToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "RayCasterToolMenu.xml";
  // The colour-map modes the caster knows (0 to 3: the three ray colourings
  // and none).
  static constexpr int k_mapModes = 4;

  explicit RayCasterToolMenuHandler(Tool* owner);
  ~RayCasterToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }

  // "%.2f %s2": the box's face 4 side² in the project's unit.
  static std::string BoxScaleText(float side, float largestStack, const std::string& unit);

 private:
  VoxelProject* CurrentProject() const;
  RayCaster* Caster() const;
  RayCasterToolLogic* Logic() const;
  bool IsRightHand() const;
  void DirtyOtherMenu(RayCaster& caster) const;
  void RefreshThresholds();
  void RefreshTexts();
  void RefreshHistogram();
  void RefreshLockRadio();
  void RefreshMapRadio();
  void RefreshCheckBoxes();
  void RefreshBoxScale();
  void RefreshAutoCast();
  void ShowBoxScale(float side);
  void AskToDeleteSites();

  PanelWatch m_panel;
  // The prompt's callback runs later: it reaches the handler through this
  // and does nothing once it is gone.
  std::shared_ptr<RayCasterToolMenuHandler*> m_self;
};
