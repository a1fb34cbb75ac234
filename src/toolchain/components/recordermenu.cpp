/*
 * Finds the state label by name inside the given panel and hands it the text through MenuElements.
 */
#include "toolchain/components/recordermenu.h"

#include "menustates/menuelements.h"
#include "vfframework/vfgui/vfguielement.h"

namespace RecorderMenu {

void SetStateDescription(VF::GUI::Element* panel, const std::string& text) {
  if (panel == nullptr) return;
  MenuElements::SetLabelText(panel->FindChild(k_stateElement), text);
}

}  // namespace RecorderMenu
