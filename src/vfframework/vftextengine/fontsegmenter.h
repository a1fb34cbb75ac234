#pragma once
// Finds, for each codepoint of a text, the face that draws it and its glyph
// index there (FontTable::FaceFor).
#include <cstdint>
#include <vector>

#include "misc/vfexport.h"

class FontTable;

struct FontSegmentItem {
  std::int32_t codepoint = 0;
  std::uint16_t glyphIndex = 0;
  std::int32_t faceCode = 0;
};

class VOXMIRA_API FontSegmenter {
 public:
  explicit FontSegmenter(const FontTable& fonts) : m_fonts(fonts) {}

  // One item per codepoint of [first, end), in text order. Consecutive items
  // with the same face code form one segment.
  std::vector<FontSegmentItem> Segment(const std::vector<std::int32_t>& codepoints, int first, int end, bool bold,
                                       bool italic) const;

 private:
  const FontTable& m_fonts;
};
