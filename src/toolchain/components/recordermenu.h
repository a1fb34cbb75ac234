#pragma once
// What the recorders' panels (the narrator's and the voice recorder's)
// share: the state line of their panel.
#include <string>

#include "misc/vfexport.h"

namespace VF::GUI {
class Element;
}

namespace RecorderMenu {

static constexpr const char* k_stateElement = "state_description";
// The panel's "state_description" label shows `text`; nothing without a
// panel or without that label.
VOXMIRA_API void SetStateDescription(VF::GUI::Element* panel, const std::string& text);

}  // namespace RecorderMenu
