#pragma once
// Element helpers shared by the main menu's files.
#include "vfframework/vftexture/vftexture.h"

namespace VF::GUI {
class Element;
class Label;
}  // namespace VF::GUI

namespace MainMenuElements {

// Null for a null element or one of another class.
VF::GUI::Label* AsLabel(VF::GUI::Element* element);
// The first texture of the element's material; null without one.
VF::TexturePtr FirstTexture(VF::GUI::Element* element);
// Replaces (or adds) the first texture of the element's material.
void SetFirstTexture(VF::GUI::Element* element, VF::TexturePtr texture);

}  // namespace MainMenuElements
