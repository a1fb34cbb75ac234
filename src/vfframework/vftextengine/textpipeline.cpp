/*
 * Turns a marked-up string into a run of positioned-atlas glyph entries that TextMesh::Build later
 * makes into quads. Layout first looks for a finished run in a least-recently-used cache; on a
 * miss it decodes the bytes to code points and walks them with a recursive parser, whose tags
 * change bold, italic and colour while plain stretches go through the segmenter and the glyph
 * cache. The parsing methods share the cursor, the current style values and the run as members, so
 * Layout sets them all before each pass. Runs hold atlas coordinates, so they are good only until
 * the atlas is reset, which Layout detects by comparing reset counts.
 */
#include "vfframework/vftextengine/textpipeline.h"

#include <cstdlib>
#include <cstring>

#include <utf8cpp/utf8.h>
#include <xxhash.h>

#include "misc/logging.h"
#include "misc/textencodings.h"
#include "vfframework/vftextengine/fontsegmenter.h"
#include "vfframework/vftextengine/glyphcache.h"

namespace {

constexpr const char* k_source = "vfframework\\vftextengine\\textpipeline";
constexpr std::int32_t k_replacement = 0xFFFD;

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Decodes UTF-8 that may be malformed. Each maximal subpart of an
// ill-formed sequence becomes one U+FFFD (the Unicode recommendation, which
// Python's "replace" follows too), so a cut or corrupted label still shows
// every character that is intact. Returns the offset of the first bad byte,
// or -1.
long DecodeReplacing(const std::string& text, std::vector<std::int32_t>& out) {
  long firstBad = -1;
  const std::size_t size = text.size();
  auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
  std::size_t index = 0;
  while (index < size) {
    const unsigned char lead = byteAt(index);
    if (lead < 0x80) {
      out.push_back(lead);
      ++index;
      continue;
    }
    // The lead byte fixes how many bytes follow and the first bits of the value; low and high
    // bound the first following byte. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives
    // U+00E9.
    int trail = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::int32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      value = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;    // overlong below U+0800
      if (lead == 0xED) high = 0x9F;   // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      value = lead & 0x07;
      if (lead == 0xF0) low = 0x90;    // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;   // above U+10FFFF
    } else {
      // Bytes 80..C1 and F5..FF cannot begin a sequence. Stepping over just one keeps the loop
      // moving and gives the next byte its own chance to be a lead.
      if (firstBad < 0) firstBad = static_cast<long>(index);
      out.push_back(k_replacement);
      ++index;
      continue;
    }
    std::size_t next = index + 1;
    bool complete = true;
    for (int k = 0; k < trail; ++k) {
      // The narrowed range applies to the first following byte only; later ones may be anything in
      // 80..BF.
      const unsigned char lowest = k == 0 ? low : 0x80;
      const unsigned char highest = k == 0 ? high : 0xBF;
      if (next >= size || byteAt(next) < lowest || byteAt(next) > highest) {
        complete = false;
        break;
      }
      value = (value << 6) | (byteAt(next) & 0x3F);
      ++next;
    }
    if (!complete) {
      if (firstBad < 0) firstBad = static_cast<long>(index);
      out.push_back(k_replacement);
    } else {
      out.push_back(value);
    }
    // The byte that broke a sequence is not skipped but read again as a lead. E2 82 41 therefore
    // gives one U+FFFD and then "A", not a lost letter.
    index = next;
  }
  return firstBad;
}

}  // namespace

TextPipeline::TextPipeline(const FontSegmenter& segmenter, GlyphCache& glyphs, const FontTable& fonts,
                           const std::vector<FontStyle>& styles)
    : m_segmenter(segmenter), m_glyphs(glyphs), m_fonts(fonts), m_styles(styles) {
  m_atlasGeneration = m_glyphs.GetResetCount();
}

// Hash of what shapes a run, used only to narrow the search: different layouts may share a key,
// and localCodePage is not part of it, so Find compares every field. Style 3 in bold gives the
// seed 3 * 4 + 2 = 14.
std::uint32_t TextPipeline::LayoutKey(const std::string& text, const glm::ivec4& colour, int style, int dpi, bool bold,
                                      bool italic) {
  const std::uint32_t seed =
      static_cast<std::uint32_t>(style) * 4u + (bold ? 2u : 0u) + (italic ? 1u : 0u);
  // Copies the low byte of the dpi into two bytes: 72 becomes 72 * 257 = 0x4848. Values that
  // differ by 256 collide here and are told apart in Find.
  const std::uint32_t dpiKey = (static_cast<std::uint32_t>(dpi) & 0xFFu) * 257u;
  // The channels are written out low byte first by hand, so the key does not depend on the byte
  // order of the machine.
  unsigned char colourBytes[16];
  for (int channel = 0; channel < 4; ++channel) {
    const std::uint32_t value = static_cast<std::uint32_t>(colour[channel]);
    for (int byte = 0; byte < 4; ++byte)
      colourBytes[channel * 4 + byte] = static_cast<unsigned char>((value >> (8 * byte)) & 0xFFu);
  }
  return XXH32(text.data(), text.size(), seed) ^ dpiKey ^ XXH32(colourBytes, sizeof(colourBytes), 0);
}

// The index holds iterators into the list, so the two must be emptied together.
void TextPipeline::ClearLayoutCache() {
  m_index.clear();
  m_lru.clear();
}

// Returns the matching entry, moved to the front as the most recently used, or m_lru.end() when
// there is none.
TextPipeline::LruList::iterator TextPipeline::Find(std::uint32_t key, const std::string& text,
                                                   const glm::ivec4& colour, int style, int dpi, bool bold,
                                                   bool italic, bool localCodePage) {
  auto [first, last] = m_index.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const CachedLayout& entry = *it->second;
    if (entry.style == style && entry.dpi == dpi && entry.bold == bold && entry.italic == italic &&
        entry.localCodePage == localCodePage && entry.colour == colour && entry.text == text) {
      // splice relinks the node without copying it, so the iterators kept in m_index stay valid.
      m_lru.splice(m_lru.begin(), m_lru, it->second);
      return m_lru.begin();
    }
  }
  return m_lru.end();
}

// Adds an entry at the front and drops the oldest ones beyond the limit. Layout calls it only
// after Find has missed, which keeps the same layout from being stored twice.
void TextPipeline::Store(CachedLayout&& entry) {
  const std::uint32_t key = entry.key;
  m_lru.push_front(std::move(entry));
  m_index.emplace(key, m_lru.begin());
  while (m_lru.size() > k_maxCachedLayouts) {
    const auto oldest = std::prev(m_lru.end());
    // Other entries may have the same key, so the index element is picked by its iterator. It has
    // to go before pop_back, which would leave it dangling.
    auto [first, last] = m_index.equal_range(oldest->key);
    for (auto it = first; it != last; ++it) {
      if (it->second == oldest) {
        m_index.erase(it);
        break;
      }
    }
    m_lru.pop_back();
  }
}

// The returned reference points into the cache or at m_run, and a later call may evict, clear or
// overwrite either. Callers must be done with the run, or have copied it, before they lay out
// another text.
const std::vector<GlyphRunEntry>& TextPipeline::Layout(const std::string& text, const glm::ivec4& colour, int style,
                                                       int dpi, int /*dpiY*/, bool localCodePage, bool bold,
                                                       bool italic) {
  // Runs built before the atlas was last cleared point at cells that now
  // hold other glyphs.
  if (m_glyphs.GetResetCount() != m_atlasGeneration) {
    ClearLayoutCache();
    m_atlasGeneration = m_glyphs.GetResetCount();
  }
  const bool cacheable = text.size() <= k_maxCachedTextBytes;
  // Texts over the size limit are neither looked up nor stored, so their key of 0 is never used.
  const std::uint32_t key = cacheable ? LayoutKey(text, colour, style, dpi, bold, italic) : 0;
  if (cacheable) {
    if (auto cached = Find(key, text, colour, style, dpi, bold, italic, localCodePage); cached != m_lru.end())
      return cached->run;
    // The scratch space a long text left behind goes with the next short
    // one.
    if (m_codepoints.capacity() > 4 * k_maxCachedTextBytes) {
      std::vector<std::int32_t>().swap(m_codepoints);
      std::vector<GlyphRunEntry>().swap(m_run);
    }
  }

  Decode(text, localCodePage);
  // A second pass when the atlas was cleared during the first: the glyphs
  // laid out before the clearing must be rendered again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Fetching glyphs during the pass may clear the atlas. An unchanged count afterwards proves
    // that all coordinates in m_run belong to the same atlas contents.
    const std::uint32_t generation = m_glyphs.GetResetCount();
    m_run.clear();
    m_bold = bold;
    m_italic = italic;
    m_style = style;
    m_colour = colour;
    m_dpi = dpi;
    m_cursor = 0;
    ParseContent();
    if (m_glyphs.GetResetCount() == generation && !cacheable) return m_run;
    if (m_glyphs.GetResetCount() == generation) {
      CachedLayout entry;
      entry.key = key;
      entry.text = text;
      entry.colour = colour;
      entry.style = style;
      entry.dpi = dpi;
      entry.bold = bold;
      entry.italic = italic;
      entry.localCodePage = localCodePage;
      entry.run = m_run;
      Store(std::move(entry));
      return m_lru.front().run;
    }
    // Layouts stored by earlier calls refer to the cleared atlas too. Noting the new count here
    // spares the next call a needless second clearing.
    ClearLayoutCache();
    m_atlasGeneration = m_glyphs.GetResetCount();
  }
  Print(1, "A text of %d characters needs more glyphs than the glyph atlas holds; some are drawn wrong", m_count);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return m_run;
}

// Fills m_codepoints with the decoded text and a closing 0, which the parser takes as the end.
// m_count leaves that 0 out.
void TextPipeline::Decode(const std::string& text, bool localCodePage) {
  m_codepoints.clear();
  const std::string* bytes = &text;
  // Declared outside the branch because bytes may point at it until decoding ends.
  std::string converted;
  if (localCodePage && !IsAscii(text)) {
    converted = NarrowToUtf8(text);
    // Text the locale's code page cannot read (UTF-8 under the "C" locale)
    // is taken as the UTF-8 it most likely is, rather than lost.
    if (!converted.empty()) bytes = &converted;
  }
  if (utf8::find_invalid(bytes->begin(), bytes->end()) == bytes->end()) {
    for (auto it = bytes->begin(); it != bytes->end();)
      m_codepoints.push_back(static_cast<std::int32_t>(utf8::unchecked::next(it)));
  } else {
    const long firstBad = DecodeReplacing(*bytes, m_codepoints);
    Print(1, "Text with invalid UTF-8 at byte %ld of %zu; shown with U+FFFD in place of the bad bytes", firstBad,
          bytes->size());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
  m_count = static_cast<int>(m_codepoints.size());
  m_codepoints.push_back(0);
}

// Any index outside the array reads as 0, the same as the end of the text, so the parser can look
// ahead without bounds checks.
std::int32_t TextPipeline::At(int index) const {
  if (index < 0 || index >= static_cast<int>(m_codepoints.size())) return 0;
  return m_codepoints[static_cast<std::size_t>(index)];
}

// Stays put on the closing 0, so a tag cut off by the end of the text cannot carry the cursor past
// it.
void TextPipeline::Step() {
  if (At(m_cursor) != 0) ++m_cursor;
}

// Runs until neither kind of content is found: at the end of the text, at a closing tag, or at a
// tag ParseTag does not know. ParseTag calls it again for the inside of a tag, so nesting follows
// the call stack.
void TextPipeline::ParseContent() {
  while (ParseText() || ParseTag()) {
  }
}

bool TextPipeline::ParseText() {
  std::int32_t c = At(m_cursor);
  if (c == '<' || c == 0) return false;
  const int first = m_cursor;
  while (c != '<' && c != 0) {
    ++m_cursor;
    c = At(m_cursor);
  }
  // A stretch reaches to the next "<" or the end, so bold and italic are constant within it and
  // one call can segment it whole.
  const std::vector<FontSegmentItem> items = m_segmenter.Segment(m_codepoints, first, m_cursor, m_bold, m_italic);
  for (const FontSegmentItem& item : items) {
    const GlyphInfo glyph = m_glyphs.GetGlyph(m_styles, m_fonts, item.glyphIndex, item.faceCode, m_style, m_dpi);
    GlyphRunEntry entry;
    entry.codepoint = item.codepoint;
    entry.advance = glyph.advance;
    entry.verticalAdvance = glyph.verticalAdvance;
    entry.lineHeight = glyph.lineHeight;
    entry.ascender = glyph.ascender;
    entry.descender = glyph.descender;
    entry.atlasX = glyph.atlasX;
    entry.atlasY = glyph.atlasY;
    entry.bearingLeft = glyph.bearingLeft;
    entry.bearingTop = glyph.bearingTop;
    entry.cellWidth = glyph.cellWidth;
    entry.cellHeight = glyph.cellHeight;
    entry.outlineWidth = glyph.outlineWidth;
    entry.outlineHeight = glyph.outlineHeight;
    // Only the low byte of each channel is kept, so 255 stays 255 but 256 would become 0.
    for (int channel = 0; channel < 4; ++channel)
      entry.colour[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(m_colour[channel] & 0xFF);
    m_run.push_back(entry);
  }
  return true;
}

bool TextPipeline::ParseTag() {
  if (At(m_cursor) != '<') return false;
  ++m_cursor;
  switch (At(m_cursor)) {
    case '/':
      // The enclosing tag consumes its own closing tag.
      --m_cursor;
      return false;
    case 'b':
    case 'i': {
      const bool isBold = At(m_cursor) == 'b';
      Step();
      Expect('>');
      bool& flag = isBold ? m_bold : m_italic;
      // Restoring the earlier value, rather than false, lets equal tags nest: in
      // "<b>a<b>b</b>c</b>" the "c" is still bold.
      const bool previous = flag;
      flag = true;
      ParseContent();
      flag = previous;
      ExpectClosingTag(isBold ? "</b>" : "</i>");
      return true;
    }
    case 'c': {
      Step();
      Expect('#');
      glm::ivec4 colour{0};
      for (int channel = 0; channel < 4; ++channel) {
        // The third byte stays 0 to end the string for strtol. "<c#FF8000FF>" gives 255, 128, 0,
        // 255; a pair that does not start with a hex digit, such as "zz", gives 0.
        char digits[3] = {0, 0, 0};
        for (int digit = 0; digit < 2; ++digit) {
          digits[digit] = static_cast<char>(At(m_cursor) & 0xFF);
          Step();
        }
        colour[channel] = static_cast<int>(std::strtol(digits, nullptr, 16));
      }
      Expect('>');
      const glm::ivec4 previous = m_colour;
      m_colour = colour;
      ParseContent();
      m_colour = previous;
      ExpectClosingTag("</c>");
      return true;
    }
    case 'n': {
      Step();
      Expect('>');
      // A break has no glyph and no closing tag. TextMesh::Build recognises it by code point 10
      // and moves down by the largest line height met since the previous break.
      GlyphRunEntry lineBreak;
      lineBreak.codepoint = 10;
      m_run.push_back(lineBreak);
      return true;
    }
    default:
      return false;
  }
}

// A mismatch is logged but does not stop the parse: the cursor stays on the unexpected character,
// which is then read as whatever comes next.
void TextPipeline::Expect(char c) {
  if (At(m_cursor) == static_cast<unsigned char>(c)) {
    Step();
    return;
  }
  Print(2, "Expected %c, recieved %c", c, static_cast<int>(At(m_cursor)));
  PrintFunc("File:%s\nline:%d\n", k_source, 225);
}

// Matches the tag one character at a time and stops at the first difference, leaving the
// characters already matched consumed. For "<b>x" the text ends where "</b>" is due, so the whole
// tag is logged as expected and the run keeps its bold "x".
void TextPipeline::ExpectClosingTag(const char* tag) {
  for (const char* rest = tag; *rest != '\0'; ++rest) {
    if (At(m_cursor) != static_cast<unsigned char>(*rest)) {
      Print(2, "Expected %s, recieved %c", rest, static_cast<int>(At(m_cursor)));
      PrintFunc("File:%s\nline:%d\n", k_source, 239);
      return;
    }
    Step();
  }
}
