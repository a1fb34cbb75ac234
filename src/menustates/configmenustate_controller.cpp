// The Controller tab of the settings menu: pose smoothing, the wrist
// menu's hand, button labels and, for each controller, swipe-to-rotate,
// teleport, free fly and the radial menus' touchpad mode. It only edits
// configuration variables; the controllers and tools read them.
#include <string>
#include <utility>

#include "configsettings/configmanager.h"
#include "menustates/configmenustate.h"
#include "menustates/menuelements.h"

namespace {

constexpr std::pair<const char*, const char*> k_toggles[] = {
    {"showButtonLabels", "check_showButtonLabels"},
    {"primarySwipeToRotate", "check_primarySwipeToRotate"},
    {"secondarySwipeToRotate", "check_secondarySwipeToRotate"},
    {"primaryTeleport", "check_primaryTeleport"},
    {"secondaryTeleport", "check_secondaryTeleport"},
    {"primaryFreeFly", "check_primaryFreeFly"},
    {"secondaryFreeFly", "check_secondaryFreeFly"},
    {"primaryRadialMenuTouchpadMode", "check_primaryRadialMenuTouchpadMode"},
    {"secondaryRadialMenuTouchpadMode", "check_secondaryRadialMenuTouchpadMode"},
};

std::string HandText(bool primary) { return primary ? "Left" : "Right"; }

}  // namespace

void ConfigMenuState::BindControllerTab() {
  ShowSlider("controllerSmoothingSlider", "controllerSmoothingValue", "%.1f",
             ConfigManager::GetFloatVariable("controllerSmoothing"));
  MenuElements::SetLabelText(FindInTab("option_label_hand"), HandText(ConfigManager::GetBoolVariable("isPrimaryWristHand")));
  for (const auto& [variable, box] : k_toggles) SetChecked(box, ConfigManager::GetBoolVariable(variable));

  AddSlider("controllerSmoothingSlider", "controllerSmoothing", "controllerSmoothingSlider", "controllerSmoothingValue",
            "%.1f");
  m_actions["switch_hand"] = [this](const Action&) {
    const bool primary = !ConfigManager::GetBoolVariable("isPrimaryWristHand");
    ConfigManager::SetBoolVariable("isPrimaryWristHand", primary);
    MenuElements::SetLabelText(FindInTab("option_label_hand"), HandText(ConfigManager::GetBoolVariable("isPrimaryWristHand")));
  };
  // The action of each box is its variable's name.
  for (const auto& [variable, box] : k_toggles) AddToggle(variable, variable);
  AddReset("controller_resetDefaults", "Controller",
           {"controllerSmoothing", "isPrimaryWristHand", "showButtonLabels", "primarySwipeToRotate",
            "secondarySwipeToRotate", "primaryTeleport", "secondaryTeleport", "primaryFreeFly", "secondaryFreeFly",
            "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"});
}
