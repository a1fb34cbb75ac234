#pragma once
// Turns one string of the user interface, written in a small markup, into a
// glyph run: the glyphs with their metrics, atlas cells and colours.
//
// Markup: "<b>...</b>" bold, "<i>...</i>" italic, "<c#rrggbbaa>...</c>"
// colour, "<n>" line break. "<" always starts a tag. Tags nest; each closing
// tag restores the state of its own opening tag. A closing tag that no tag
// consumes, or an unknown tag, ends the text at the outermost level (inside
// a tag, only that tag's content). Malformed UTF-8 is decoded with U+FFFD in
// place of each maximal invalid subsequence (the Unicode recommendation, as
// Python's "replace" does) and logged once per layout.
//
// Runs are cached, at most k_maxCachedLayouts of them, least recently used
// dropped first. A run refers to atlas cells; the cache is emptied whenever
// the glyph cache clears its atlas, and a layout during which the atlas was
// cleared is done again. Rendering thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftextengine/fontstyle.h"

class FontSegmenter;
class FontTable;
class GlyphCache;

// One glyph of a run. codepoint 10 marks a line break; the "<n>" tag makes
// one with every other field 0.
struct GlyphRunEntry {
  std::int32_t codepoint = 0;
  float advance = 0.0f;
  float verticalAdvance = 0.0f;
  float lineHeight = 0.0f;
  float ascender = 0.0f;
  float descender = 0.0f;
  std::uint16_t atlasX = 0;
  std::uint16_t atlasY = 0;
  std::int8_t bearingLeft = 0;
  std::int8_t bearingTop = 0;
  std::uint8_t cellWidth = 0;
  std::uint8_t cellHeight = 0;
  std::uint8_t outlineWidth = 0;
  std::uint8_t outlineHeight = 0;
  std::array<std::uint8_t, 4> colour = {0, 0, 0, 0};  // r, g, b, a
};

class VOXMIRA_API TextPipeline {
 public:
  // Bounds the layout cache: a label whose text changes every frame (a
  // counter) would otherwise add an entry per frame for the life of the
  // process.
  static constexpr std::size_t k_maxCachedLayouts = 4096;
  // Texts longer than this are laid out afresh each time and not kept: a
  // whole script would keep its run (tens of bytes a character) and a copy
  // of itself for the life of the process.
  static constexpr std::size_t k_maxCachedTextBytes = 64 * 1024;

  TextPipeline(const FontSegmenter& segmenter, GlyphCache& glyphs, const FontTable& fonts,
               const std::vector<FontStyle>& styles);

  // The glyph run of `text` drawn with `colour` (r, g, b, a, 0 to 255) in
  // style `style` at `dpi`. dpiY is not used. With localCodePage the text is
  // first converted from the current locale's code page to UTF-8 (text that
  // the locale cannot read is taken as UTF-8). The reference stays valid
  // until the next call of Layout.
  const std::vector<GlyphRunEntry>& Layout(const std::string& text, const glm::ivec4& colour, int style, int dpi,
                                           int dpiY, bool localCodePage, bool bold, bool italic);

  // The 32-bit hash of a layout's inputs: XXH32(text, seed = style x 4 +
  // bold x 2 + italic) ^ ((dpi & 0xFF) x 257) ^ XXH32(the colour as four
  // little-endian int32, seed 0). localCodePage does not enter it; cache
  // entries keep all inputs and compare them, so equal hashes never share a
  // run.
  static std::uint32_t LayoutKey(const std::string& text, const glm::ivec4& colour, int style, int dpi, bool bold,
                                 bool italic);

  std::size_t GetLayoutCacheSize() const { return m_lru.size(); }
  void ClearLayoutCache();

  // Parsing steps over the decoded text (public for inspection; Layout
  // drives them).
  // Emits the glyphs of the plain characters at the cursor; false at "<" or
  // at the end.
  bool ParseText();
  // Parses one tag and its content; false when the cursor is not at a tag it
  // handles.
  bool ParseTag();
  // Consumes c, or logs "Expected %c, recieved %c" and leaves the cursor.
  void Expect(char c);
  // Consumes the closing tag, or logs "Expected %s, recieved %c" and stops at
  // the unexpected codepoint.
  void ExpectClosingTag(const char* tag);

 private:
  struct CachedLayout {
    std::uint32_t key = 0;
    std::string text;
    glm::ivec4 colour{0};
    int style = 0;
    int dpi = 0;
    bool bold = false;
    bool italic = false;
    bool localCodePage = false;
    std::vector<GlyphRunEntry> run;
  };
  using LruList = std::list<CachedLayout>;

  LruList::iterator Find(std::uint32_t key, const std::string& text, const glm::ivec4& colour, int style, int dpi,
                         bool bold, bool italic, bool localCodePage);
  void Store(CachedLayout&& entry);
  // Decodes the text into the codepoint buffer, ended by 0.
  void Decode(const std::string& text, bool localCodePage);
  void ParseContent();
  std::int32_t At(int index) const;
  void Step();

  const FontSegmenter& m_segmenter;
  GlyphCache& m_glyphs;
  const FontTable& m_fonts;
  const std::vector<FontStyle>& m_styles;

  std::vector<std::int32_t> m_codepoints;
  int m_cursor = 0;
  int m_count = 0;
  std::vector<GlyphRunEntry> m_run;

  // Most recently used first; the map finds entries by hash (equal hashes of
  // different inputs sit side by side).
  LruList m_lru;
  std::unordered_multimap<std::uint32_t, LruList::iterator> m_index;
  // The glyph cache's reset count when the cached runs were built.
  std::uint32_t m_atlasGeneration = 0;

  bool m_bold = false;
  bool m_italic = false;
  int m_style = 0;
  glm::ivec4 m_colour{0};
  int m_dpi = 0;
};
