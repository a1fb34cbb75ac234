/*
 * Clamps a codepoint range to the text and asks the font table for a face and glyph per position,
 * so a fallback face can change from one item to the next.
 */
#include "vfframework/vftextengine/fontsegmenter.h"

#include <algorithm>

#include "vfframework/vftextengine/fonttable.h"

std::vector<FontSegmentItem> FontSegmenter::Segment(const std::vector<std::int32_t>& codepoints, int first, int end,
                                                    bool bold, bool italic) const {
  std::vector<FontSegmentItem> items;
  // With 5 codepoints, a range of -2 to 9 becomes 0 to 5; an empty range gives no items.
  first = std::max(first, 0);
  end = std::min(end, static_cast<int>(codepoints.size()));
  if (end <= first) return items;
  items.reserve(static_cast<std::size_t>(end - first));
  for (int index = first; index < end; ++index) {
    FontSegmentItem item;
    item.codepoint = codepoints[static_cast<std::size_t>(index)];
    std::uint32_t glyph = 0;
    item.faceCode = m_fonts.FaceFor(static_cast<std::uint32_t>(item.codepoint), bold, italic, glyph);
    item.glyphIndex = static_cast<std::uint16_t>(glyph);
    items.push_back(item);
  }
  return items;
}
