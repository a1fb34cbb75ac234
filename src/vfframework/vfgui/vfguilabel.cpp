/*
 * Hands a label's text to the shared text engine each time it is drawn, and gives the loader the
 * create and configure functions for the "Label" class.
 */
#include "vfframework/vfgui/vfguilabel.h"

#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vftextengine/textengine.h"

namespace VF::GUI {

std::unique_ptr<Element> Label::CopySelf() const { return std::unique_ptr<Element>(new Label(*this)); }

// Goes from canvas units to pixels, then to points. With an anchor x of 50, 0.5 units per pixel
// and 0.75 points per pixel: 50 / 0.5 = 100 pixels, 100 * 0.75 = 75 points.
glm::vec2 Label::AnchorInPoints() const {
  return {m_screenAnchor.x / m_unitsPerPixelX * m_pointsPerPixelX,
          m_screenAnchor.y / m_unitsPerPixelY * m_pointsPerPixelY};
}

void Label::Draw(const glm::mat4&, bool) {
  if (!m_visible) return;
  TextEngine& engine = TextEngine::GetInstance();
  // GUI XML text is UTF-8 whatever the locale: not the local code page.
  engine.BuildTextMesh(m_text, m_colour, m_fontStyle, AnchorInPoints(), m_alignment, false);
  engine.DrawText();
}

void Label::SetText(const std::string& text, bool rebuild) {
  m_text = text;
  m_rebuild = rebuild;
}

void Label::SetTextAndStyle(const std::string& text, std::int32_t fontStyle, bool rebuild) {
  m_text = text;
  m_fontStyle = fontStyle;
  m_rebuild = rebuild;
}

std::unique_ptr<Element> Label::Create(const ElementSettings&) { return std::make_unique<Label>(); }

void Label::Configure(Element& element, const ElementSettings& settings) {
  // The unchecked cast holds because the class table pairs this function with Label::Create.
  auto& label = static_cast<Label&>(element);
  label.SetTextAndStyle(settings.text, settings.fontStyle, true);
  label.m_alignment = settings.alignment;
}

}  // namespace VF::GUI
