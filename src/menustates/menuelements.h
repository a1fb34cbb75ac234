#pragma once
// Small writes on a menu's elements that every menu state makes: each does
// nothing for a null element or one of another class, so a template that
// lacks an element leaves the menu working without it.
#include <cstdint>
#include <string>

#include "vfframework/vftexture/vftexture.h"

namespace VF::GUI {
class Element;
class Label;
}  // namespace VF::GUI

namespace MenuElements {

VF::GUI::Label* AsLabel(VF::GUI::Element* element);
void SetLabelText(VF::GUI::Element* element, const std::string& text);
// The text with a font style of the text engine's table.
void SetLabelTextAndStyle(VF::GUI::Element* element, const std::string& text, std::int32_t style);
void SetChecked(VF::GUI::Element* element, bool checked);
// The colour variable of "_ColorVariables.xml" as the element's colour.
void SetColourVariable(VF::GUI::Element* element, const char* variable);
void SetVisible(VF::GUI::Element* element, bool visible);
void SetVisibleAndActive(VF::GUI::Element* element, bool on);
// The first texture of the element's material; null without one.
VF::TexturePtr FirstTexture(VF::GUI::Element* element);
// Replaces (or adds) the first texture of the element's material.
void SetFirstTexture(VF::GUI::Element* element, VF::TexturePtr texture);

}  // namespace MenuElements
