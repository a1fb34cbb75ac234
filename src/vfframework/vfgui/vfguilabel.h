#pragma once
// A GUI element that shows one text string ("Label"). It takes part in the
// layout like any element but draws no quad: its Draw hands the text to the
// text engine, anchored at the label's bottom-left corner in points from
// the canvas's top-left corner. It is not culled against its clip
// rectangle and does not draw its children (layout still updates them).
// Rendering thread only.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfgui/vfguielement.h"

namespace VF {
namespace GUI {

struct ElementSettings;

class VOXMIRA_API Label : public Element {
 public:
  // The text engine's alignment flags, as GUI XML names them.
  static constexpr std::int32_t k_top = 1;
  static constexpr std::int32_t k_bottom = 2;
  static constexpr std::int32_t k_vcenter = 4;
  static constexpr std::int32_t k_left = 8;
  static constexpr std::int32_t k_right = 16;
  static constexpr std::int32_t k_hcenter = 32;

  Label() = default;
  std::unique_ptr<Element> CopySelf() const override;
  // Both arguments are ignored: the text engine draws in screen space.
  void Draw(const glm::mat4& viewProjection, bool drawChildren) override;

  // Callers pass rebuild true whenever the text changed.
  void SetText(const std::string& text, bool rebuild);
  void SetTextAndStyle(const std::string& text, std::int32_t fontStyle, bool rebuild);
  const std::string& GetText() const { return m_text; }

  // Where Draw anchors the text: screenAnchor in points.
  glm::vec2 AnchorInPoints() const;

  // The loader's construction and attributes ("text", "font", "align0",
  // "align1").
  static std::unique_ptr<Element> Create(const ElementSettings& settings);
  static void Configure(Element& element, const ElementSettings& settings);

  std::string m_text;
  std::int32_t m_fontStyle = -1;
  bool m_rebuild = true;
  glm::ivec4 m_colour{255, 255, 255, 255};  // r, g, b, a in 0..255
  std::int32_t m_alignment = 0;

 protected:
  Label(const Label& other) = default;
};

}  // namespace GUI
}  // namespace VF
