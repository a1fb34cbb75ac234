#pragma once
// The menus' prompt panel as a test reads and answers it: its labels and
// buttons by name, and an option pressed as the panel's buttons send it.
#include <cstdint>
#include <string>

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "virtualdisplay/virtualdisplay.h"

namespace TestSupport {

struct PromptPanel {
  // The display's view the panel is drawn on, and the layer its buttons
  // send their actions on.
  static constexpr int k_view = 7;
  static constexpr std::uint64_t k_layer = 128;

  static bool Open(const Core& core) { return core.GetVirtualDisplay()->IsViewVisible(k_view); }
  static std::string Text(const MenuStateMachine& menus, const std::string& name) {
    VF::GUI::Element* root = menus.GetPromptRoot();
    auto* label = root != nullptr ? dynamic_cast<VF::GUI::Label*>(root->FindChild(name)) : nullptr;
    return label != nullptr ? label->GetText() : "(no " + name + ")";
  }
  static bool Shown(const MenuStateMachine& menus, const std::string& name) {
    VF::GUI::Element* root = menus.GetPromptRoot();
    VF::GUI::Element* element = root != nullptr ? root->FindChild(name) : nullptr;
    return element != nullptr && element->m_visible;
  }
  // "promptOption1" to "promptOption3".
  static void Press(const Core& core, const std::string& action) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.inProgress = false;
    core.GetEventManager()->Emit(event, k_layer);
  }
};

}  // namespace TestSupport
