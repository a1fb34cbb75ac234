// The VR selector's panel over the desktop view: its buttons and prompt
// line, the desktop mouse forwarded to them, and the open project's title
// block in the lower left corner.
#include <GL/glew.h>

#include <cmath>
#include <string>

#include <glm/mat4x4.hpp>

#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/vrselectortitle.h"

namespace {

// Indices into the element table, in the order of k_panelElementNames.
enum PanelIndex : std::size_t {
  k_prompt = 0,
  k_enable,
  k_oculus,
  k_vive,
  k_anaglyph,
  k_splitEye,
  k_splitHover,
  k_fullscreen,
  k_fullscreenHover,
  k_micHover,
  k_catalogue,
  k_mute,
};

// Who gets the left button, and who the pointer, in this order.
constexpr std::size_t k_pressOrder[] = {k_enable, k_oculus, k_vive, k_anaglyph, k_catalogue, k_splitEye, k_fullscreen, k_mute};
constexpr std::size_t k_hoverOrder[] = {k_enable,     k_oculus,     k_vive,          k_anaglyph,
                                       k_catalogue,  k_splitEye,   k_splitHover,    k_fullscreen,
                                       k_fullscreenHover, k_mute,  k_micHover};

// The icon textures, in the order of m_icons.
constexpr const char* k_iconNames[] = {"vr_icon_on.pvr", "vr_icon_off.pvr", "vr_icon_notselected.pvr"};
enum IconIndex : std::size_t { k_iconOn = 0, k_iconOff, k_iconNotSelected };

const glm::vec4 k_dim{1.0f, 1.0f, 1.0f, 0.39f};
const glm::vec4 k_faint{0.3f, 0.3f, 0.3f, 0.1f};
const glm::vec4 k_muted{0.8f, 0.2f, 0.2f, 0.5f};
const glm::vec4 k_plain{1.0f, 1.0f, 1.0f, 1.0f};

// The panel is pressed and hovered only through the selector: its buttons
// are subscribed for a moment so that they know the manager their actions
// go to, then leave.
constexpr std::uint64_t k_panelMask = 1;

void SetColour(VF::GUI::Element* element, const glm::vec4& colour) {
  if (element != nullptr) element->GetProxy().SetColor(colour);
}

void SetChecked(VF::GUI::Element* element, bool checked) {
  if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(element)) {
    box->SetChecked(checked);
    box->UpdateStateUniforms(checked, box->IsEnabled());
  }
}

void SetIcon(VF::GUI::Element* element, const VF::TexturePtr& icon) {
  if (element == nullptr || icon == nullptr) return;
  if (const auto& material = element->GetProxy().GetMaterial()) material->SetTexture(0, icon);
}

// The resolution that turns the layout's points back into its pixels; the
// pass's own when the layout had no usable scale.
glm::ivec2 LayoutDpi(glm::vec2 pointScale, glm::ivec2 passDpi) {
  const auto dpi = [](float scale, int fallback) {
    if (!(scale > 0.0f) || !std::isfinite(scale)) return fallback;
    return static_cast<int>(std::lround(72.0f / scale));
  };
  return {dpi(pointScale.x, passDpi.x), dpi(pointScale.y, passDpi.y)};
}

}  // namespace

void VRSelector::BuildPanel() {
  GUILoader& gui = GUILoader::GetInstance();
  m_panel = gui.LoadDOC(k_panelDocument);
  m_panelElements.fill(nullptr);
  m_tutorialElement = nullptr;
  if (m_panel == nullptr) {
    // The loader's line said why; the selector works without its panel.
    Print(2, "%s did not load: the VR selector has no desktop panel", k_panelDocument);
  } else {
    for (std::size_t i = 0; i < k_panelElementNames.size(); ++i) {
      m_panelElements[i] = VF::GUI::FindChild(m_panel.get(), k_panelElementNames[i]);
      if (m_panelElements[i] == nullptr)
        Print(2, "%s has no element \"%s\": the panel goes without it", k_panelDocument, k_panelElementNames[i]);
    }
    m_tutorialElement = VF::GUI::FindChild(m_panel.get(), k_tutorialElementName);
  }
  m_messageStyle = TextEngine::GetInstance().GetFontStyle("VRPromt");
  m_messageColour = k_informationColour;
  m_message.clear();
  if (m_panel != nullptr && m_events != nullptr) {
    m_panel->Subscribe(m_events, k_panelMask);
    m_panel->Unsubscribe();
  }
  for (std::size_t i = 0; i < m_icons.size(); ++i)
    m_icons[i] = TextureManager::GetInstance().GetTexture(k_iconNames[i], false);
}

void VRSelector::RefreshButtons() {
  const GUILoader& gui = GUILoader::GetInstance();
  const glm::vec4 accent = m_panel != nullptr ? gui.GetColorVariable("AccentBrightSolid") : glm::vec4(0.0f);
  const glm::vec4 white = m_panel != nullptr ? gui.GetColorVariable("White") : glm::vec4(0.0f);
  const bool choosing = m_state == 1;
  for (PanelIndex device : {k_oculus, k_vive, k_anaglyph})
    if (VF::GUI::Element* button = PanelElement(device)) button->SetActive(choosing);
  SetColour(PanelElement(k_enable), m_state == 0 ? k_dim : accent);
  SetIcon(PanelElement(k_enable),
          m_icons[m_state == 0 ? k_iconOff : (m_state == 1 ? k_iconNotSelected : k_iconOn)]);
  const auto deviceColour = [&](int headset) {
    if (m_state == 1) return k_dim;
    return m_state == headset ? accent : k_faint;
  };
  SetColour(PanelElement(k_oculus), deviceColour(2));
  SetColour(PanelElement(k_vive), deviceColour(3));
  SetColour(PanelElement(k_anaglyph), deviceColour(4));

  const bool headset = m_state == 2 || m_state == 3;
  if (VF::GUI::Element* split = PanelElement(k_splitEye)) {
    split->SetActive(headset);
    SetColour(split, headset ? white : k_faint);
    SetChecked(split, headset && m_device != nullptr && m_device->GetMirrorBothEyes());
  }
  SetPromptText();
}

void VRSelector::SetPromptText() {
  if (auto* prompt = dynamic_cast<VF::GUI::Label*>(PanelElement(k_prompt))) {
    prompt->SetTextAndStyle(m_message, m_messageStyle, true);
    prompt->m_colour = glm::ivec4(m_messageColour[0], m_messageColour[1], m_messageColour[2], m_messageColour[3]);
  }
}

void VRSelector::ShowMuteState(bool muted) {
  VF::GUI::Element* mute = PanelElement(k_mute);
  SetChecked(mute, muted);
  SetColour(mute, muted ? k_muted : k_plain);
}

void VRSelector::ShowFullscreenState() {
  if (auto* box = dynamic_cast<VF::GUI::CheckBox*>(PanelElement(k_fullscreen))) box->SetChecked(GetFullscreen());
}

void VRSelector::OnEvent(const VF::BasicEvents::OnMouseButtonEvent& event) {
  if (event.button != 0) return;
  VF::BasicEvents::GUIPointerButton press;
  press.pressed = event.action == 1;
  press.consumed = false;
  press.pointer = 0;
  ForwardToPanel(k_pressOrder, press);
}

void VRSelector::OnEvent(const VF::BasicEvents::OnMouseMoveEvent& event) {
  const glm::vec2 position = VRSelectorTitle::PanelPosition(event.x, event.y, event.width, event.height);
  // A window of no height (minimised) has no panel to point at.
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
  VF::BasicEvents::GUIPointerMove hover;
  hover.x = position.x;
  hover.y = position.y;
  hover.pointer = 0;
  ForwardToPanel(k_hoverOrder, hover);
}

// To the listed buttons in order, then to the tutorial's button.
template <std::size_t N, typename Event>
void VRSelector::ForwardToPanel(const std::size_t (&order)[N], Event& event) {
  const auto send = [&event](VF::GUI::Element* element) {
    if (auto* button = dynamic_cast<VF::GUI::PointerElement*>(element))
      static_cast<VF::EventReceiver<Event>*>(button)->OnEvent(event);
  };
  for (std::size_t index : order) send(PanelElement(index));
  send(m_tutorialElement);
}

void VRSelector::UpdatePanelLayout(glm::vec2 pointScale, float dt) {
  // Nothing to lay out against before the window has a size (or while it
  // is minimised): the last layout stays.
  if (m_panel == nullptr || m_sizes.m_framebufferWidth <= 0 || m_sizes.m_framebufferHeight <= 0) return;
  VF::GUI::LayoutInfo info;
  info.halfHeight = 1.0f;
  info.widthPixels = m_sizes.m_framebufferWidth;
  info.heightPixels = m_sizes.m_framebufferHeight;
  info.aspect = static_cast<float>(m_sizes.m_framebufferWidth) / static_cast<float>(m_sizes.m_framebufferHeight);
  info.pointsPerPixelX = pointScale.x;
  info.pointsPerPixelY = pointScale.y;
  m_pointScale = pointScale;
  m_panel->Update(info, dt, true);
}

void VRSelector::ExpireMessage(float dt) {
  if (!(m_messageTimer > 0.0f) || m_messageTimer - dt > 0.0f) return;
  m_message.clear();
  if (auto* prompt = dynamic_cast<VF::GUI::Label*>(PanelElement(k_prompt)))
    prompt->SetTextAndStyle("", m_messageStyle, true);
  RefreshButtons();
}

void VRSelector::Draw() {
  ShellTrace::Add("VRSelector::Draw");
  const bool headset = m_state == 2 || m_state == 3;
  const bool menuOpen = m_menus != nullptr && m_menus->IsMenuOpen();
  if (m_hidden || (menuOpen && !headset)) {
    if (m_panel != nullptr) m_panel->SetActive(false);
    return;
  }
  const int width = m_sizes.m_framebufferWidth;
  const int height = m_sizes.m_framebufferHeight;
  if (m_panel != nullptr && width > 0 && height > 0) {
    m_panel->SetActive(true);
    // SetActive switched every element's input on; the state decides the
    // device buttons again.
    RefreshButtons();
    glEnable(GL_FRAMEBUFFER_SRGB);
    glm::mat4 projection(1.0f);
    projection[0][0] = static_cast<float>(height) / static_cast<float>(width);
    // The labels stand where the layout put them only when the text
    // engine turns points into pixels as the layout did; the overlay pass
    // may have set the monitor's resolution instead.
    TextEngine& engine = TextEngine::GetInstance();
    const glm::ivec2 passDpi = engine.GetDPI();
    const glm::ivec2 layoutDpi = LayoutDpi(m_pointScale, passDpi);
    engine.SetDPI(layoutDpi.x, layoutDpi.y);
    m_panel->Draw(projection, true);
    engine.DrawText();
    engine.SetDPI(passDpi.x, passDpi.y);
  }
  DrawTitleBlock();
  TextEngine::GetInstance().BindGlyphAtlas();
}

void VRSelector::DrawTitleBlock() {
  if (m_core == nullptr) return;
  const VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  if (project == nullptr) return;
  const int width = m_sizes.m_framebufferWidth;
  const int height = m_sizes.m_framebufferHeight;
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 dpi = engine.GetDPI();
  if (width <= 0 || height <= 0 || dpi.x <= 0 || dpi.y <= 0) return;
  const std::string text = VRSelectorTitle::Text(project->GetProjectName(), project->GetCitation());
  const double widthPoints = width * 72.0 / dpi.x;
  const double heightPoints = height * 72.0 / dpi.y;
  const int style = engine.GetFontStyle(VRSelectorTitle::StyleName(widthPoints * heightPoints));
  const glm::ivec2 size = engine.MeasureText(text, glm::ivec4(255), style);
  const glm::vec2 position(static_cast<float>(widthPoints * 0.05),
                           static_cast<float>(heightPoints * 0.975 - size.y * 72.0 / dpi.y));
  const glm::ivec4 colour(255, 255, 255, VRSelectorTitle::Alpha(m_titleTimer));
  engine.BuildTextMesh(text, colour, style, position, 0, true);
}
