// The colour anchors on "ColorSlider" and the colour editor.
#include <algorithm>
#include <cmath>
#include <string>

#include <GL/glew.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/menuelements.h"
#include "menustates/transferfunctionmenustate.h"
#include "misc/logging.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

constexpr float k_gamma = 2.2f;

// Each channel is raised on its own; 0 and 1 map to themselves, while 0.5 becomes about 0.22 with
// exponent 2.2 and about 0.73 with 1/2.2.
glm::vec3 Power(const glm::vec3& c, float exponent) {
  return {std::pow(c.x, exponent), std::pow(c.y, exponent), std::pow(c.z, exponent)};
}

// The function keeps linear colours; what the picker reads and what a
// swatch is given (RenderProxy::SetColor linearises) is sRGB.
glm::vec3 Linear(const glm::vec3& srgb) { return Power(srgb, k_gamma); }
// std::pow gives NaN for a negative base with a fractional exponent, so negative components are
// raised to 0 first. Values above 1 are not cut.
glm::vec3 Srgb(const glm::vec3& linear) { return Power(glm::max(linear, glm::vec3(0.0f)), 1.0f / k_gamma); }

// Like SetColour below, this passes over a null element, so callers can hand in the result of a
// lookup untested.
void SetChildrenActive(Element* element, bool active) {
  if (element == nullptr) return;
  element->ForEachChild([active](Element* child) { child->SetActive(active); });
}

void SetColour(Element* element, const glm::vec4& srgb) {
  if (element != nullptr) element->GetProxy().SetColor(srgb);
}

}  // namespace

// One channel is full, one is zero and the third, c2, ramps between them over each 60 degrees. For
// 90 degrees f is 1.5 and c2 is 0.5, so sector 1 gives (0.5, 1, 0). At a boundary both
// neighbouring sectors agree: at 60, c2 is 1 and either one gives yellow. Anything above 300 falls
// to sector 5, which returns to red at 360.
glm::vec3 TransferFunctionMenuState::HueColor(float degrees) {
  const float h = degrees;
  const float f = std::fmod(h * 0.016666668f, 2.0f);
  const float c2 = 1.0f - std::fabs(f - 1.0f);
  int sector = 5;
  if (h <= 60.0f) {
    sector = 0;
  } else if (h <= 120.0f) {
    sector = 1;
  } else if (h <= 180.0f) {
    sector = 2;
  } else if (h <= 240.0f) {
    sector = 3;
  } else if (h <= 300.0f) {
    sector = 4;
  }
  switch (sector) {
    case 0: return {1.0f, c2, 0.0f};
    case 1: return {c2, 1.0f, 0.0f};
    case 2: return {0.0f, 1.0f, c2};
    case 3: return {0.0f, c2, 1.0f};
    case 4: return {c2, 0.0f, 1.0f};
    default: return {1.0f, 0.0f, c2};
  }
}

void TransferFunctionMenuState::SetAnchorButtonsActive(bool active) {
  for (int k = 0; k < m_anchorCount; ++k) {
    if (Element* anchor = Anchor(k)) {
      if (Element* button = anchor->FindChild("SliderButton")) button->SetActive(active);
    }
  }
}

// Takes an sRGB colour. The anchor's index is the count before the call, and it is raised only
// once the handle is on the slider, so a failed call leaves the numbering untouched.
void TransferFunctionMenuState::AddAnchor(const glm::vec3& color, float position) {
  VF::GUI::MultiSlider* slider = ColorSlider();
  std::unique_ptr<Element> copy = m_anchorTemplate != nullptr ? m_anchorTemplate->Clone() : nullptr;
  std::unique_ptr<Element> anchor = copy != nullptr ? copy->FindAndRemoveChild("SliderAnchor") : nullptr;
  if (slider == nullptr || anchor == nullptr) {
    Print(2, "The transfer function editor cannot show colour point %d: %s", m_anchorCount,
          slider == nullptr ? "its screen has no multi slider \"ColorSlider\""
                            : "MultiSliderAnchorTemplate.xml has no \"SliderAnchor\"");
    return;
  }
  // The index serves twice: as the element's name, by which Anchor finds it, and as the button's
  // argument, which OnEvent turns back into m_editedAnchor. Both have to change together when
  // anchors are renumbered.
  const std::string name = std::to_string(m_anchorCount);
  anchor->SetName(name);
  anchor->FindAndRemoveChild("SliderValue");
  Element* buttonElement = anchor->FindChild("SliderButton");
  if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(buttonElement)) {
    button->m_action = "openEditColorMenu";
    button->m_argument = name;
  }
  SetColour(buttonElement != nullptr ? buttonElement->FindChild("SliderButtonBackground") : nullptr,
            glm::vec4(color, 1.0f));
  // AddHandle takes ownership and leaves `anchor` empty, so the plain pointer is kept first for
  // the subscription.
  Element* placed = anchor.get();
  slider->AddHandle(std::move(anchor), position);
  if (VF::EventManager* events = GetEventManager()) placed->Subscribe(events, MenuStateMachine::k_stateScreenLayer);
  ++m_anchorCount;
}

// Removal runs from the last index down, so the anchors still to be removed keep their indices.
// The count falls to 0 even when the slider is missing. The new anchors follow the order of
// GetColors, which makes an anchor's index the index of its colour point.
void TransferFunctionMenuState::RebuildAnchors() {
  VF::GUI::MultiSlider* slider = ColorSlider();
  for (int n = m_anchorCount - 1; n >= 0; --n) {
    if (slider != nullptr && n < slider->GetHandleCount()) {
      // The slider destroys the handle's element itself.
      if (Element* anchor = Anchor(n)) anchor->Unsubscribe();
      slider->RemoveHandle(n);
    }
    --m_anchorCount;
  }
  if (m_transferFunction == nullptr) return;
  for (const auto& [position, colour] : m_transferFunction->GetColors()) AddAnchor(Srgb(colour), position);
}

// Swaps the main panel and the colour editor. Closing returns before the picker is reset, so the
// add and edit actions can close the editor first and still use m_pickedColor. For `edit`,
// m_editedAnchor must be set before the call.
void TransferFunctionMenuState::ShowColorMenu(bool open, bool edit) {
  MenuElements::SetVisible(Find("TransferFunctionColorMenu"), open);
  SetChildrenActive(Find("ColorMenuBackground"), open);
  SetChildrenActive(Find("EditSliderButtons"), open);
  Element* panel = Find("TransferFunctionMenu");
  MenuElements::SetVisible(panel, !open);
  SetChildrenActive(panel, !open);
  SetAnchorButtonsActive(!open);
  if (!open) return;

  // Each opening starts from pure red, which is hue 0 with the cursor in the corner of the field
  // at its largest x and y, less the inset. Colour, field, cursor, slider and preview are all set
  // here so that they agree.
  m_pickedColor = glm::vec3(1.0f, 0.0f, 0.0f);
  Element* picker = Find("ColorPicker");
  if (picker != nullptr && picker->GetProxy().GetMaterial())
    picker->GetProxy().GetMaterial()->SetVec3Parameter("u_color", m_pickedColor);
  if (auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Find("ColorPickerCursor"))) {
    if (picker != nullptr) {
      cursor->SetPosition(picker->m_centre + picker->m_halfSize - glm::vec2(k_pickerInset));
    }
    cursor->SetActive(false);
  }
  if (auto* hue = dynamic_cast<VF::GUI::Slider*>(Find("HueSlider"))) hue->SetValue(0.0f);
  SetColour(Find("ColorPreview"), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
  MenuElements::SetVisible(Find("EditColorPreview"), edit);
  MenuElements::SetVisible(Find("EditColorLabels"), edit);
  // The children of these buttons were switched on above for either mode; when a colour is being
  // added they are hidden and switched off again here.
  Element* editButtons = Find("EditSliderButtons");
  MenuElements::SetVisible(editButtons, edit);
  SetChildrenActive(editButtons, edit);
  MenuElements::SetVisibleAndActive(Find("AddButton"), !edit);
  if (!edit) return;
  Element* anchor = Anchor(m_editedAnchor);
  Element* swatch = anchor != nullptr ? anchor->FindChild("SliderButtonBackground") : nullptr;
  if (swatch == nullptr || swatch->GetProxy().GetColors().empty()) {
    Print(1, "The colour editor was opened for colour point %d, which has no anchor; its preview stays as it was",
          m_editedAnchor);
    return;
  }
  // The swatch stores its colour linear; the preview is given it as sRGB.
  const glm::vec4 stored = swatch->GetProxy().GetColor();
  SetColour(Find("EditColorPreview"), glm::vec4(Srgb(glm::vec3(stored)), stored.w));
}

// Reads the picked colour back from the pixels of view 0, so it needs the GL context current and
// yields whatever is drawn at that point. `point` is in canvas units with the origin at the centre
// of the root element. With a half width of 1 and a surface 1000 pixels wide, x = 0.5 gives u =
// 0.75 and pixel 750.
void TransferFunctionMenuState::PickColor(glm::vec2 point) {
  Core* core = GetCore();
  VirtualDisplay* display = core != nullptr ? core->GetVirtualDisplay() : nullptr;
  if (m_root == nullptr || display == nullptr) return;
  const glm::vec2 half = m_root->m_halfSize;
  const float u = (point.x + half.x) / (2.0f * half.x);
  const float v = (point.y + half.y) / (2.0f * half.y);
  VF::FBO* target = display->GetFrameBuffer(0);
  const ViewSurface surface = display->GetSurface(0);
  // A root element of zero size makes the divisions above infinite or NaN; it is caught here,
  // before the conversion to int, which would be undefined for such values.
  if (!std::isfinite(u) || !std::isfinite(v) || target == nullptr || surface.width <= 0 || surface.height <= 0) {
    Print(1, "The colour picker could not read the menu's view (%s); the picked colour stays",
          target == nullptr ? "view 0 has no target" : "no usable point or size");
    return;
  }
  // u or v of 1 would read one past the last pixel.
  const int x = std::clamp(static_cast<int>(std::floor(static_cast<float>(surface.width) * u)), 0, surface.width - 1);
  const int y =
      std::clamp(static_cast<int>(std::floor(static_cast<float>(surface.height) * v)), 0, surface.height - 1);
  target->Bind();
  // Writes three floats starting at the first component, filling the whole vec3.
  glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, &m_pickedColor[0]);
  target->UnbindAll();
  SetColour(Find("ColorPreview"), glm::vec4(m_pickedColor, 1.0f));
}

void TransferFunctionMenuState::MoveColorPickerCursor(const VF::BasicEvents::GUIAction& event) {
  Element* picker = Find("ColorPicker");
  // A NaN would pass through the min and max below unchanged and reach the cursor's position, so
  // it is refused here.
  if (picker == nullptr || !std::isfinite(event.value) || !std::isfinite(event.value2)) {
    Print(1, "The colour picker ignored a drag %s",
          picker == nullptr ? "(the screen has no \"ColorPicker\")" : "to a point that is not a number");
    return;
  }
  const glm::vec2 c = picker->m_centre;
  const glm::vec2 h = picker->m_halfSize;
  glm::vec2 p(event.value, event.value2);
  // With a centre of 0.2 and a half size of 0.3 the cursor is held to -0.08..0.48, so a drag to
  // 0.6 stops at 0.48. In a field narrower than two insets the limits cross and the upper one
  // wins; std::clamp would be undefined there.
  p.x = std::min(std::max(p.x, c.x - h.x + k_pickerInset), c.x + h.x - k_pickerInset);
  p.y = std::min(std::max(p.y, c.y - h.y + k_pickerInset), c.y + h.y - k_pickerInset);
  if (Core* core = GetCore()) {
    if (VirtualDisplay* display = core->GetVirtualDisplay()) display->HideCursor(event.pointer);
  }
  if (auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Find("ColorPickerCursor"))) cursor->SetPosition(p);
  PickColor(p);
}

// The cursor stays where it is and the colour is picked again at its position, since a new hue
// changes the colour under it.
void TransferFunctionMenuState::SetHue(float degrees) {
  if (!std::isfinite(degrees)) {
    Print(1, "The hue slider sent a value that is not a number; the hue stays");
    return;
  }
  Element* picker = Find("ColorPicker");
  if (picker != nullptr && picker->GetProxy().GetMaterial())
    picker->GetProxy().GetMaterial()->SetVec3Parameter("u_color", HueColor(degrees));
  if (auto* cursor = dynamic_cast<VF::GUI::Draggable*>(Find("ColorPickerCursor"))) PickColor(cursor->GetPosition());
}

void TransferFunctionMenuState::AddPickedColor() {
  ShowColorMenu(false, false);
  // The function is given the linear colour and the swatch the sRGB one. The anchor takes the next
  // free index, and later edits address the function by it, so the new point has to be the last in
  // the function's list.
  m_transferFunction->AddColor(Linear(m_pickedColor));
  AddAnchor(m_pickedColor, 1.0f);
  RefreshDisplay(true);
}

void TransferFunctionMenuState::EditPickedColor() {
  ShowColorMenu(false, false);
  Element* anchor = Anchor(m_editedAnchor);
  // Checked before the function is touched, so that an index without an anchor changes neither the
  // function nor a swatch.
  if (anchor == nullptr) {
    Print(1, "The colour editor's change names colour point %d, which has no anchor; nothing changes", m_editedAnchor);
    return;
  }
  m_transferFunction->SetColor(m_editedAnchor, Linear(m_pickedColor));
  SetColour(anchor->FindChild("SliderButtonBackground"), glm::vec4(m_pickedColor, 1.0f));
  RefreshDisplay(true);
}

void TransferFunctionMenuState::RemoveEditedColor() {
  ShowColorMenu(false, false);
  VF::GUI::MultiSlider* slider = ColorSlider();
  Element* anchor = Anchor(m_editedAnchor);
  if (anchor == nullptr || slider == nullptr || m_editedAnchor >= slider->GetHandleCount()) {
    Print(1, "The colour editor's removal names colour point %d, which has no anchor; nothing changes",
          m_editedAnchor);
    return;
  }
  m_transferFunction->RemoveColor(m_editedAnchor);
  // The slider destroys the anchor's element with the handle.
  anchor->Unsubscribe();
  slider->RemoveHandle(m_editedAnchor);
  // Closes the gap in the numbering. With five anchors and number 1 removed, 2, 3 and 4 become 1,
  // 2 and 3. Going upwards, each name is already free when it is given, so Anchor never meets two
  // elements of the same name. m_anchorCount must still hold the old count here, or the last
  // anchor would be missed.
  for (int k = m_editedAnchor; k + 1 < m_anchorCount; ++k) {
    Element* next = Anchor(k + 1);
    if (next == nullptr) continue;
    next->SetName(std::to_string(k));
    if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(next->FindChild("SliderButton")))
      button->m_argument = std::to_string(k);
  }
  --m_anchorCount;
  RefreshDisplay(true);
}
