/*
 * Helpers that turn an element found by name into a checked write: the label and checkbox writers
 * cast to the class they need and stop when the cast fails, while the colour, visibility and
 * texture ones test the pointer, and the texture pair also the material.
 */
#include "menustates/menuelements.h"

#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"

namespace MenuElements {

using VF::GUI::Element;

// A dynamic_cast of null gives null, so callers need one check for both a missing element and one
// of another class.
VF::GUI::Label* AsLabel(Element* element) { return dynamic_cast<VF::GUI::Label*>(element); }

void SetLabelText(Element* element, const std::string& text) {
  if (VF::GUI::Label* label = AsLabel(element)) label->SetText(text, true);
}

void SetLabelTextAndStyle(Element* element, const std::string& text, std::int32_t style) {
  if (VF::GUI::Label* label = AsLabel(element)) label->SetTextAndStyle(text, style, true);
}

void SetChecked(Element* element, bool checked) {
  if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(element)) box->SetChecked(checked);
}

void SetColourVariable(Element* element, const char* variable) {
  if (element != nullptr) element->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

void SetVisible(Element* element, bool visible) {
  if (element != nullptr) element->m_visible = visible;
}

void SetVisibleAndActive(Element* element, bool on) {
  if (element == nullptr) return;
  element->m_visible = on;
  element->SetActive(on);
}

VF::TexturePtr FirstTexture(Element* element) {
  if (element == nullptr || !element->GetProxy().GetMaterial()) return nullptr;
  const auto& textures = element->GetProxy().GetMaterial()->GetTextures();
  // Calling front() on an empty list is undefined, hence the test.
  return textures.empty() ? nullptr : textures.front();
}

void SetFirstTexture(Element* element, VF::TexturePtr texture) {
  if (element == nullptr) return;
  // Only index 0 is written; textures after it stay.
  if (const auto& material = element->GetProxy().GetMaterial()) material->SetTexture(0, std::move(texture));
}

}  // namespace MenuElements
