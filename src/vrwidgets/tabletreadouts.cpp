/*
 * Formats the measured values as tagged label text, with colours as hex tags and numbers at a
 * fixed width or precision. Values that cannot be shown leave the number or the whole text out.
 */
#include "vrwidgets/tabletreadouts.h"

#include <cmath>
#include <cstdio>

namespace TabletReadouts {

namespace {

// A colour component 0..1 as the two hex digits of its 0..255 value,
// truncated. Components outside 0..1 (or NaN) are held at the ends so the
// tag stays eight digits long.
std::string Hex(float component) {
  // For example 0.5 gives 127.5, cut to 127, which is "7f".
  float scaled = component * 255.0f;
  if (!(scaled > 0.0f)) scaled = 0.0f;
  if (scaled > 255.0f) scaled = 255.0f;
  char digits[3];
  std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned>(static_cast<int>(scaled)));
  return digits;
}

// Cuts and does not round: 12.3456 prints as "12.345600", and six characters leave "12.345". The
// buffer holds even the largest double, which has 309 digits before the point.
std::string Fixed(double value, std::size_t characters) {
  char text[512];
  std::snprintf(text, sizeof(text), "%f", value);
  return std::string(text).substr(0, characters);
}

}  // namespace

Text AverageIntensity(float average, const glm::mat4& colours, int channel) {
  if (channel < 0 || channel > 3 || std::isnan(average) || average < 0.0f) return {"", true};
  const glm::vec4 colour = colours[channel];
  std::string text = "<c#" + Hex(colour.x) + Hex(colour.y) + Hex(colour.z) + Hex(colour.w) + ">";
  text += "\xE2\x96\xA0</c>";
  // The square before the number is written as UTF-8 bytes, hence the false flag.
  text += Fixed(static_cast<double>(average), 6);
  return {text, false};
}

Text Porosity(float porosity) {
  std::string text = "<b><c#3C3C3C46>POROSITY </c></b> ";
  if (!std::isnan(porosity)) text += Fixed(100.0 * static_cast<double>(porosity), 5) + "%";
  return {text, true};
}

Text Colocalization(const glm::vec2& coefficients, int index) {
  const char* format = index == 0 ? "<b><c#e89c38ff>%1.2f%%</c></b> of the 1st channel's volume"
                                  : "<b><c#e89c38ff>%1.2f%%</c></b> of the 2nd channel's volume";
  char text[512];
  // A share of 0.256 reads "25.60%".
  std::snprintf(text, sizeof(text), format, 100.0 * static_cast<double>(coefficients[index == 0 ? 0 : 1]));
  return {text, true};
}

}  // namespace TabletReadouts
