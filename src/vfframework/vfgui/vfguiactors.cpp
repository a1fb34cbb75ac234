/*
 * Hover effects for GUI buttons, applied to the rectangle and proxy colour that the caller passes
 * in by reference. Sliding moves the centre, growing scales the half size, and colours are looked
 * up by name in the loader at each use, so a changed variable shows at the next update.
 */
#include "vfframework/vfgui/vfguiactors.h"

#include <glm/vec4.hpp>

#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfscene/vfrenderproxy.h"

namespace VF {
namespace GUI {

namespace {

constexpr float k_growth = 1.03f;
constexpr float k_slide = 0.3f;
constexpr float k_highlight = 1.25f;

void Grow(glm::vec2& halfSize) {
  halfSize.x *= k_growth;
  halfSize.y *= k_growth;
}

glm::vec4 ThemeColour(const char* name) { return GUILoader::GetInstance().GetColorVariable(name); }

}  // namespace

void SlidingButtonActor::Update(float, VF::RenderProxy&, glm::vec2& halfSize, glm::vec2& centre, bool hovered, bool,
                                bool) {
  if (hovered && IsEnabled()) centre.x += halfSize.x * k_slide;
}

void HighlightGrowButtonActor::Update(float, VF::RenderProxy&, glm::vec2& halfSize, glm::vec2&, bool hovered, bool,
                                      bool) {
  if (hovered && IsEnabled()) Grow(halfSize);
}

void NavBarButtonActor::Update(float, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2&, bool hovered, bool,
                               bool) {
  if (!hovered || !IsEnabled()) return;
  Grow(halfSize);
  proxy.SetColor(ThemeColour("Button") * k_highlight);
}

void TransparentBackgroundButtonActor::Update(float, VF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2&,
                                              bool hovered, bool, bool selected) {
  if (hovered && IsEnabled()) {
    Grow(halfSize);
    proxy.SetColor(ThemeColour("Button") * k_highlight);
  } else {
    // Written on every update without hover, which is what removes the highlight once the pointer
    // leaves.
    proxy.SetColor(ThemeColour(selected ? "Button" : "Transparent"));
  }
}

}  // namespace GUI
}  // namespace VF
