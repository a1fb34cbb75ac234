#pragma once
// Glyphs rendered by FreeType into one texture atlas, and their metrics.
//
// The atlas is 1024 x 1024 texels of two 8-bit channels (GL_RG8): channel 1
// holds the glyph's coverage, channel 0 its outline (stroked styles), its
// shadow (shadowed styles) or a copy of the glyph. Cells are packed on
// shelves 3 texels apart; when the atlas is full it is cleared and every
// glyph is forgotten, which GetResetCount() lets users of cached atlas
// positions notice. Rendering thread only (it uploads to the atlas).
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"
#include "vfframework/vftextengine/fontstyle.h"

struct FT_LibraryRec_;
struct FT_StrokerRec_;
struct FT_Bitmap_;
class FontTable;

// What the cache keeps per rendered glyph. Sizes and positions are pixels.
struct GlyphInfo {
  float advance = 0.0f;
  float verticalAdvance = 0.0f;
  float lineHeight = 0.0f;  // the face's size metrics at this style and resolution
  float ascender = 0.0f;
  float descender = 0.0f;  // negative below the baseline
  std::uint16_t atlasX = 0;  // top-left texel of the cell
  std::uint16_t atlasY = 0;
  std::int8_t bearingLeft = 0;  // from the pen position to the cell's left edge
  std::int8_t bearingTop = 0;   // from the baseline up to the cell's top edge
  std::uint8_t cellWidth = 0;   // texels of the cell drawn for the glyph
  std::uint8_t cellHeight = 0;
  std::uint8_t outlineWidth = 0;  // size of the outline bitmap, 0 without one
  std::uint8_t outlineHeight = 0;
};

class VOXMIRA_API GlyphCache {
 public:
  static constexpr int k_atlasSize = 1024;
  static constexpr int k_padding = 3;
  // A cell is at most this many texels on each side: sizes and bearings are
  // stored in 8 bits, and the scratch buffer holds one such cell.
  static constexpr int k_maxCell = 255;
  static constexpr std::size_t k_scratchBytes = 0x20000;

  // Creates the atlas texture (needs a current GL context) and a stroker of
  // `library`.
  explicit GlyphCache(FT_LibraryRec_* library);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // The glyph `glyphIndex` of face `faceCode` in style `styleIndex`, rendered
  // at the cache's resolution and packed on first use. `dpi` is the
  // resolution the caller lays text out at; it is part of the key whole (not
  // only its low byte). A style index outside the table, a missing face or a
  // glyph FreeType cannot load give zero metrics and no cell; a glyph too
  // large for a cell keeps its metrics but gets no cell (logged).
  GlyphInfo GetGlyph(const std::vector<FontStyle>& styles, const FontTable& fonts, std::uint32_t glyphIndex,
                     int faceCode, int styleIndex, int dpi);

  // The resolution glyphs are rendered at; 72 x 72 at construction.
  void SetDPI(int x, int y);
  int GetDPIX() const { return m_dpiX; }
  int GetDPIY() const { return m_dpiY; }

  // Inspection accessors (tests, diagnostics).
  const VF::TexturePtr& GetAtlas() const { return m_atlas; }
  // Grows by one every time the full atlas is cleared.
  std::uint32_t GetResetCount() const { return m_resetCount; }
  std::size_t GetGlyphCount() const { return m_glyphs.size(); }
  // The packing cursor: next x, shelf top and shelf bottom.
  int GetCursorX() const { return m_cursorX; }
  int GetShelfTop() const { return m_shelfTop; }
  int GetShelfBottom() const { return m_shelfBottom; }

  // The compact 32-bit form of a glyph's identity, used as the hash of the
  // full key: ((((f << 8) & 0x3FFF) | (s & 0xFF)) << 16 | (g & 0xFFFF)) ^
  // ((dpi & 0xFF) x 257).
  static std::uint32_t PackedKey(int faceCode, int styleIndex, std::uint32_t glyphIndex, int dpi);

 private:
  struct Key {
    int faceCode;
    int styleIndex;
    std::uint32_t glyphIndex;
    int dpi;
    int dpiX;
    int dpiY;
    bool operator==(const Key& other) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // Places a cell for the bitmaps in the atlas (clearing it when full) and
  // fills the cell fields of `info`; false, with nothing written, when the
  // cell would be larger than k_maxCell.
  bool PackGlyph(const FT_Bitmap_& glyph, const FT_Bitmap_* border, int shadow, GlyphInfo& info);
  void ResetAtlas();

  VF::TexturePtr m_atlas;
  FT_StrokerRec_* m_stroker = nullptr;
  std::unordered_map<Key, GlyphInfo, KeyHash> m_glyphs;
  std::vector<std::uint8_t> m_scratch;
  std::uint16_t m_cursorX = k_padding;
  std::uint16_t m_shelfTop = k_padding;
  std::uint16_t m_shelfBottom = k_padding;
  int m_dpiX = 72;
  int m_dpiY = 72;
  std::uint32_t m_resetCount = 0;
};
