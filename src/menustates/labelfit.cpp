#include "menustates/labelfit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr const char* k_break = "<n>";
constexpr const char* k_ellipsis = "...";
// Without a text engine nothing can be measured: the text is only kept from
// growing without bound.
constexpr std::size_t k_unmeasuredLimit = 2000;

// Byte offsets of the code points of `text`, and its size at the end.
std::vector<std::size_t> CodePointStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::string CutToCodePoints(const std::string& text, std::size_t count) {
  const std::vector<std::size_t> starts = CodePointStarts(text);
  return count + 1 >= starts.size() ? text : text.substr(0, starts[count]);
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    if (found == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

class Fitter {
 public:
  Fitter(const VF::GUI::Label& label, int width, std::size_t maxLines)
      : m_label(label), m_width(width), m_maxLines(maxLines) {}

  // False once the lines are full and text was left over.
  bool AddParagraph(const std::string& paragraph) {
    std::string line;
    for (std::string word : Split(paragraph, " ")) {
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (Fits(candidate)) {
        line = candidate;
        continue;
      }
      if (!line.empty()) {
        if (!Push(line)) return false;
        line.clear();
      }
      // A word wider than a whole line is split at the widest piece that
      // fits with its hyphen.
      while (!Fits(word)) {
        const std::size_t cut = WidestPrefix(word);
        if (!Push(word.substr(0, cut) + "-")) return false;
        word = word.substr(cut);
      }
      line = word;
    }
    return Push(line);
  }

  std::string Join(bool cut) {
    if (cut && !m_lines.empty()) {
      std::string& last = m_lines.back();
      if (!last.empty() && last.back() == '-') last.pop_back();
      while (!last.empty() && !Fits(last + k_ellipsis)) last = CutToCodePoints(last, CodePointStarts(last).size() - 2);
      last += k_ellipsis;
    }
    std::string joined;
    for (std::size_t i = 0; i < m_lines.size(); ++i) joined += (i ? k_break : "") + m_lines[i];
    return joined;
  }

  bool Full() const { return m_lines.size() >= m_maxLines; }

 private:
  bool Push(const std::string& line) {
    if (Full()) return false;
    m_lines.push_back(line);
    return true;
  }

  bool Fits(const std::string& text) const {
    // No glyph is narrower than a pixel, so a longer text is known to be
    // too wide without laying it out (which keeps long words cheap).
    if (CodePointStarts(text).size() - 1 > static_cast<std::size_t>(m_width)) return false;
    return TextEngine::GetInstance().MeasureText(text, m_label.m_colour, m_label.m_fontStyle).x <= m_width;
  }

  // The byte length of the longest prefix that fits with "-" (at least one
  // code point, so that splitting always moves on).
  std::size_t WidestPrefix(const std::string& word) const {
    const std::vector<std::size_t> starts = CodePointStarts(word);
    std::size_t low = 1;
    std::size_t high = std::min(starts.size() - 1, static_cast<std::size_t>(m_width));
    while (low < high) {
      const std::size_t middle = (low + high + 1) / 2;
      if (Fits(word.substr(0, starts[middle]) + "-")) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    return starts[low];
  }

  const VF::GUI::Label& m_label;
  int m_width;
  std::size_t m_maxLines;
  std::vector<std::string> m_lines;
};

// Sets the engine to the label's resolution while it measures.
class DpiScope {
 public:
  explicit DpiScope(const VF::GUI::Label& label) : m_saved(TextEngine::GetInstance().GetDPI()) {
    const float points = label.m_pointsPerPixelX > 0.0f ? label.m_pointsPerPixelX : 1.0f;
    const int dpi = static_cast<int>(std::lround(72.0f / points));
    m_changed = dpi != m_saved.x;
    if (m_changed) TextEngine::GetInstance().SetDPI(dpi, dpi);
  }
  ~DpiScope() {
    if (m_changed) TextEngine::GetInstance().SetDPI(m_saved.x, m_saved.y);
  }
  DpiScope(const DpiScope&) = delete;
  DpiScope& operator=(const DpiScope&) = delete;

 private:
  glm::ivec2 m_saved;
  bool m_changed = false;
};

}  // namespace

std::string CutTextToWidth(const std::string& text, int style, int fullWidth, int cutWidth,
                           const std::string& ellipsis) {
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec4 white(255, 255, 255, 255);
  const std::vector<std::size_t> starts = CodePointStarts(text);
  const std::size_t characters = starts.size() - 1;
  const auto width = [&](std::size_t count) { return engine.MeasureText(text.substr(0, starts[count]), white, style).x; };
  // A longer prefix is never narrower, so the first prefix found too wide
  // bounds the search, and the cut is the longest prefix that still fits:
  // what removing one character at a time from the end would leave.
  std::size_t probe = std::min<std::size_t>(64, characters);
  while (width(probe) <= fullWidth) {
    if (probe == characters) return text;
    probe = std::min(probe * 2, characters);
  }
  std::size_t low = 0;
  std::size_t high = probe - 1;
  while (low < high) {
    const std::size_t middle = (low + high + 1) / 2;
    if (width(middle) <= cutWidth) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return text.substr(0, starts[low]) + ellipsis;
}

std::string FitTextToLabel(const VF::GUI::Label& label, const std::string& text) {
  TextEngine& engine = TextEngine::GetInstance();
  if (!engine.IsInitialised()) return CutToCodePoints(text, k_unmeasuredLimit);
  const DpiScope dpi(label);
  const bool centredAcross = (label.m_alignment & VF::GUI::Label::k_hcenter) != 0;
  const bool centredUp = (label.m_alignment & VF::GUI::Label::k_vcenter) != 0;
  const float width = 2.0f * label.m_halfSizePixels.x * (centredAcross ? 2.0f : 1.0f);
  const float height = 2.0f * label.m_halfSizePixels.y * (centredUp ? 2.0f : 1.0f);
  const float oneLine = static_cast<float>(engine.MeasureText("A", label.m_colour, label.m_fontStyle).y);
  const float lineStep =
      static_cast<float>(engine.MeasureText("A<n>A", label.m_colour, label.m_fontStyle).y) - oneLine;
  if (!(width >= 1.0f) || !(lineStep > 0.0f)) return CutToCodePoints(text, k_unmeasuredLimit);
  // One line always shows; each further one needs a line step of room.
  const std::size_t lines = 1 + static_cast<std::size_t>(std::max(0.0f, (height - oneLine) / lineStep));

  Fitter fitter(label, static_cast<int>(width), lines);
  bool cut = false;
  const std::vector<std::string> paragraphs = Split(text, k_break);
  for (std::size_t i = 0; i < paragraphs.size() && !cut; ++i) {
    if (!fitter.Full()) {
      cut = !fitter.AddParagraph(paragraphs[i]);
      continue;
    }
    // Only breaks are left over: nothing was cut.
    cut = std::any_of(paragraphs.begin() + static_cast<std::ptrdiff_t>(i), paragraphs.end(),
                      [](const std::string& rest) { return !rest.empty(); });
    break;
  }
  return fitter.Join(cut);
}
