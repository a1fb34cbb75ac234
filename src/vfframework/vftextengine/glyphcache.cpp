/*
 * Renders glyphs on demand, packs them into a shared atlas texture and remembers the result per
 * glyph, style and resolution. GetGlyph answers from the map or loads the glyph, strokes a copy
 * when the style asks for it, and turns both into bitmaps. PackGlyph then finds room on the
 * current shelf, composes the two channels in the scratch buffer and uploads them. When the
 * shelves run out, ResetAtlas empties map and texture together, so positions handed out earlier no
 * longer hold. The FreeType library must outlive the cache because of the stroker.
 */
#include "vfframework/vftextengine/glyphcache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "misc/logging.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftextengine/fonttable.h"

namespace {

// Coverage of a rendered bitmap at (column, row from the top), 0 outside.
std::uint8_t Coverage(const FT_Bitmap& bitmap, int column, int row) {
  // Reading outside the bitmap gives 0, which lets PackGlyph sample at shifted positions without
  // checking bounds itself.
  if (column < 0 || row < 0 || column >= static_cast<int>(bitmap.width) || row >= static_cast<int>(bitmap.rows))
    return 0;
  const int pitch = bitmap.pitch;
  // A negative pitch stores the rows bottom first.
  const int storedRow = pitch < 0 ? static_cast<int>(bitmap.rows) - 1 - row : row;
  const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(storedRow) * std::abs(pitch);
  // One bit per texel, highest bit first: column 10 is in byte 1 under the mask 0x80 >> 2 = 0x20.
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (line[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
  if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) return line[column];
  return 0;
}

bool FitsInt8(int value) {
  return value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max();
}

// Renders a glyph (replacing it by its bitmap form); null when that fails.
FT_BitmapGlyph RenderToBitmap(FT_Glyph& glyph) {
  if (glyph == nullptr) return nullptr;
  // The last argument makes FreeType free the source glyph once the bitmap replaces it. On failure
  // the pointer still holds the source, so the caller frees whatever it holds in either case.
  if (glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
    return nullptr;
  return reinterpret_cast<FT_BitmapGlyph>(glyph);
}

}  // namespace

std::size_t GlyphCache::KeyHash::operator()(const Key& key) const {
  // Different keys may share a hash, since the packing drops high bits; the map still tells them
  // apart by comparing whole keys.
  const std::uint32_t packed = PackedKey(key.faceCode, key.styleIndex, key.glyphIndex, key.dpi);
  return static_cast<std::size_t>(packed) ^
         (static_cast<std::size_t>(static_cast<std::uint32_t>(key.dpiX) * 31u + static_cast<std::uint32_t>(key.dpiY)) << 16);
}

std::uint32_t GlyphCache::PackedKey(int faceCode, int styleIndex, std::uint32_t glyphIndex, int dpi) {
  const std::uint32_t f = static_cast<std::uint32_t>(faceCode);
  const std::uint32_t s = static_cast<std::uint32_t>(styleIndex);
  // Multiplying by 257 copies the low byte into both halves of 16 bits: 72 (0x48) becomes 0x4848.
  const std::uint32_t d = (static_cast<std::uint32_t>(dpi) & 0xFFu) * 257u;
  // Face 9, style 2, glyph 0x41 at 72 dpi: 0x0902 moves to the upper half, giving 0x09020041, and
  // the XOR makes it 0x09024809. The mask keeps the low six bits of the face code.
  return (((((f << 8) & 0x3FFFu) | (s & 0xFFu)) << 16) | (glyphIndex & 0xFFFFu)) ^ d;
}

GlyphCache::GlyphCache(FT_LibraryRec_* library) : m_scratch(k_scratchBytes, 0) {
  // Without a stroker the cache still works; GetGlyph then renders stroked styles as plain glyphs.
  if (library != nullptr && FT_Stroker_New(library, &m_stroker) != 0) m_stroker = nullptr;

  m_atlas = VF::Texture::Create();
  m_atlas->m_width = k_atlasSize;
  m_atlas->m_height = k_atlasSize;
  m_atlas->m_mipLevels = 1;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, m_atlas->GetName());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, k_atlasSize, k_atlasSize, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
  // Nearest sampling takes a single texel, so a neighbouring cell is not blended in at a cell's
  // edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // A new texture's texels are undefined; cells are drawn with their
  // padding, which must read as empty.
  if (glClearTexImage != nullptr) {
    // Null data clears the level to zeros. The other branch gets the same result by uploading 1024
    // x 1024 x 2 bytes of zeros.
    glClearTexImage(m_atlas->GetName(), 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
  } else {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(k_atlasSize) * k_atlasSize * 2, 0);
    glBindTexture(GL_TEXTURE_2D, m_atlas->GetName());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_atlasSize, k_atlasSize, GL_RG, GL_UNSIGNED_BYTE, zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  }
}

GlyphCache::~GlyphCache() {
  if (m_stroker != nullptr) FT_Stroker_Done(m_stroker);
}

// Nothing is discarded here: both values are part of the key, so glyphs of the former resolution
// stay stored and are found again when it returns.
void GlyphCache::SetDPI(int x, int y) {
  m_dpiX = x;
  m_dpiY = y;
}

GlyphInfo GlyphCache::GetGlyph(const std::vector<FontStyle>& styles, const FontTable& fonts, std::uint32_t glyphIndex,
                               int faceCode, int styleIndex, int dpi) {
  GlyphInfo info;
  // A bad style index returns before the map is touched, so it is not remembered and may become
  // valid once the style is added.
  if (styleIndex < 0 || styleIndex >= static_cast<int>(styles.size())) return info;
  const Key key{faceCode, styleIndex, glyphIndex, dpi, m_dpiX, m_dpiY};
  // The entry is returned by value, because a later glyph can trigger ResetAtlas, which would
  // leave a reference into the map dangling.
  if (auto found = m_glyphs.find(key); found != m_glyphs.end()) return found->second;

  const FontStyle& style = styles[static_cast<std::size_t>(styleIndex)];
  FT_Face face = fonts.GetFace(faceCode);
  FT_Glyph glyph = nullptr;
  FT_Glyph border = nullptr;
  // Each step runs only if the one before it succeeded, and glyph stays null otherwise. The size
  // is set on every miss since styles share the face. Heights are in 1/64 point: 12 points become
  // 768, which at 96 dpi is 16 pixels per em.
  if (face != nullptr &&
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(style.height) * 64, static_cast<FT_UInt>(std::max(m_dpiX, 0)),
                       static_cast<FT_UInt>(std::max(m_dpiY, 0))) == 0 &&
      FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP) == 0 && FT_Get_Glyph(face->glyph, &glyph) == 0) {
    // FreeType gives these metrics in 1/64 pixel, so 640 means 10 pixels. They are filled before
    // any size check, which is why a glyph without a cell can still be laid out.
    info.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
    info.verticalAdvance = static_cast<float>(face->glyph->metrics.vertAdvance) / 64.0f;
    info.lineHeight = static_cast<float>(face->size->metrics.height) / 64.0f;
    info.ascender = static_cast<float>(face->size->metrics.ascender) / 64.0f;
    info.descender = static_cast<float>(face->size->metrics.descender) / 64.0f;

    // A glyph far too large for a cell (a huge resolution) is not even
    // rendered: its bitmap could take gigabytes. The exact check on the
    // rendered size follows in PackGlyph.
    FT_BBox box{};
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
    // Stroke grows the box on both sides, shadow on one. The limit is 510 here: a box 500 wide
    // with stroke 6 reaches 512 and stops, while one 300 wide goes on and is refused by PackGlyph.
    const long reach = 2L * std::max(style.stroke, 0) + std::max(style.shadow, 0);
    if (static_cast<long>(box.xMax - box.xMin) + reach > 2L * k_maxCell ||
        static_cast<long>(box.yMax - box.yMin) + reach > 2L * k_maxCell) {
      Print(1, "Glyph %u of style \"%s\" is not stored: about %ld x %ld texels, a cell holds at most %d x %d",
            glyphIndex, style.name.c_str(), static_cast<long>(box.xMax - box.xMin) + reach,
            static_cast<long>(box.yMax - box.yMin) + reach, k_maxCell, k_maxCell);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      FT_Done_Glyph(glyph);
      // Storing the metrics without a cell means the next request is answered from the map,
      // without loading or logging again.
      m_glyphs.emplace(key, info);
      return info;
    }

    if (style.stroke > 0 && m_stroker != nullptr && FT_Glyph_Copy(glyph, &border) == 0) {
      // The radius is also in 1/64 pixel, so stroke 2 is passed as 128. Stroking works on a copy
      // because the plain glyph is still needed for channel 1.
      FT_Stroker_Set(m_stroker, static_cast<FT_Fixed>(style.stroke) * 64, FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
      if (FT_Glyph_StrokeBorder(&border, m_stroker, /*inside=*/0, /*destroy=*/1) != 0) {
        // A failed stroke leaves the copy in place, so it is freed here. The null border then
        // makes the glyph render without an outline.
        FT_Done_Glyph(border);
        border = nullptr;
      }
    }
    const FT_BitmapGlyph glyphBitmap = RenderToBitmap(glyph);
    const FT_BitmapGlyph borderBitmap = border != nullptr ? RenderToBitmap(border) : nullptr;
    if (glyphBitmap != nullptr) {
      // The quad covers the whole cell as packed (the outline's size, or the
      // glyph and its shadow). A stroked cell holds the glyph centred in
      // its outline, so the cell starts that far left of and above the
      // glyph: the fill lands where the same glyph without a stroke would.
      int left = glyphBitmap->left;
      int top = glyphBitmap->top;
      if (borderBitmap != nullptr) {
        const FT_Bitmap& outline = borderBitmap->bitmap;
        const FT_Bitmap& own = glyphBitmap->bitmap;
        // A 10 x 12 glyph in a 14 x 16 outline with left 1 and top 12 ends at left -1 and top 14.
        // The rounding must match offsetX and offsetY in PackGlyph, or the fill would shift by a
        // pixel when the difference is odd.
        left -= static_cast<int>(std::lround((static_cast<double>(outline.width) - own.width) / 2.0));
        top += static_cast<int>(std::lround((static_cast<double>(outline.rows) - own.rows) / 2.0));
      }
      // Checked before packing, so a glyph whose bearing cannot be stored takes no atlas space.
      if (!FitsInt8(left) || !FitsInt8(top)) {
        Print(1, "Glyph %u of style \"%s\" is not stored: its bearing (%d, %d) is outside -128..127", glyphIndex,
              style.name.c_str(), left, top);
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      } else if (PackGlyph(glyphBitmap->bitmap, borderBitmap != nullptr ? &borderBitmap->bitmap : nullptr,
                           std::max(style.shadow, 0), info)) {
        info.bearingLeft = static_cast<std::int8_t>(left);
        info.bearingTop = static_cast<std::int8_t>(top);
      }
    }
  }
  if (border != nullptr) FT_Done_Glyph(border);
  if (glyph != nullptr) FT_Done_Glyph(glyph);
  // This must follow PackGlyph, which may clear the map: an entry added earlier would be lost.
  // Failures are stored too, so they are not retried on every call.
  m_glyphs.emplace(key, info);
  return info;
}

bool GlyphCache::PackGlyph(const FT_Bitmap_& glyph, const FT_Bitmap_* border, int shadow, GlyphInfo& info) {
  const int glyphWidth = static_cast<int>(glyph.width);
  const int glyphHeight = static_cast<int>(glyph.rows);
  const int w = border != nullptr ? static_cast<int>(border->width) : glyphWidth;
  const int h = border != nullptr ? static_cast<int>(border->rows) : glyphHeight;
  int cellWidth = w;
  int cellHeight = h;
  // The shadow moves half as far sideways as down: shadow 5 adds 2 columns and 5 rows. A stroked
  // cell has the outline's size alone.
  if (border == nullptr && shadow > 0) {
    cellWidth = glyphWidth + shadow / 2;
    cellHeight = glyphHeight + shadow;
  }
  // The scratch buffer holds one cell of at most k_maxCell x k_maxCell, and
  // the sizes are stored in 8 bits.
  if (cellWidth > k_maxCell || cellHeight > k_maxCell || w + shadow > k_atlasSize - 2 * k_padding ||
      h + shadow > k_atlasSize - 2 * k_padding) {
    Print(1, "A glyph cell of %d x %d texels is not stored: a cell holds at most %d x %d", cellWidth, cellHeight,
          k_maxCell, k_maxCell);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }

  // The test counts the full shadow as width: at cursor 1000, a glyph 20 wide with shadow 5 would
  // reach 1025, so a new shelf starts below the tallest cell so far.
  if (m_cursorX + shadow + w > k_atlasSize) {
    m_cursorX = k_padding;
    m_shelfTop = static_cast<std::uint16_t>(m_shelfBottom + k_padding);
  }
  m_shelfBottom = static_cast<std::uint16_t>(std::max<int>(m_shelfBottom, m_shelfTop + h + shadow));
  // The bottom is set again after the reset because ResetAtlas puts it back to the padding. Given
  // the size check above, this cell then fits on the first shelf.
  if (m_shelfBottom > k_atlasSize) {
    ResetAtlas();
    m_shelfBottom = static_cast<std::uint16_t>(k_padding + h + shadow);
  }
  // Read only now, since both the shelf change and the reset move the cursor.
  const int cellX = m_cursorX;
  const int cellY = m_shelfTop;

  const std::size_t bytes = static_cast<std::size_t>(cellWidth) * static_cast<std::size_t>(cellHeight) * 2;
  std::fill(m_scratch.begin(), m_scratch.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
  auto texel = [&](int column, int row) { return &m_scratch[(static_cast<std::size_t>(row) * cellWidth + column) * 2]; };
  if (border != nullptr) {
    // Centres the glyph in its outline; texels of the outline's rim fall outside the glyph bitmap
    // and read as 0 in channel 1.
    const int offsetX = static_cast<int>(std::lround((w - glyphWidth) / 2.0));
    const int offsetY = static_cast<int>(std::lround((h - glyphHeight) / 2.0));
    for (int row = 0; row < cellHeight; ++row) {
      for (int column = 0; column < cellWidth; ++column) {
        std::uint8_t* out = texel(column, row);
        out[0] = Coverage(*border, column, row);
        out[1] = Coverage(glyph, column - offsetX, row - offsetY);
      }
    }
  } else {
    // Channel 0 of a shadowed glyph also holds the glyph moved by (shadow / 2,
    // shadow): the text program draws it dark where it is not covered by the
    // glyph itself.
    const int shadowX = shadow > 0 ? shadow / 2 : 0;
    const int shadowY = shadow > 0 ? shadow : 0;
    for (int row = 0; row < cellHeight; ++row) {
      for (int column = 0; column < cellWidth; ++column) {
        std::uint8_t* out = texel(column, row);
        const std::uint8_t own = Coverage(glyph, column, row);
        const std::uint8_t moved = shadow > 0 ? Coverage(glyph, column - shadowX, row - shadowY) : 0;
        // With shadow 4, texel (5, 9) takes the larger of the glyph at (5, 9) and at (3, 5), so
        // channel 0 covers both shapes.
        out[0] = std::max(own, moved);
        out[1] = own;
      }
    }
  }

  // A glyph without pixels, such as a space, uploads nothing but still counts as packed, with a
  // cell of size 0.
  if (cellWidth > 0 && cellHeight > 0) {
    GLint previousBinding = 0;
    GLint previousAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glBindTexture(GL_TEXTURE_2D, m_atlas->GetName());
    // Scratch rows are tightly packed. With an alignment of 4, a cell 5 texels wide would be read
    // as 12 bytes per row instead of 10 and come out skewed.
    if (previousAlignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, cellX, cellY, cellWidth, cellHeight, GL_RG, GL_UNSIGNED_BYTE, m_scratch.data());
    if (previousAlignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding));
  }

  info.atlasX = static_cast<std::uint16_t>(cellX);
  info.atlasY = static_cast<std::uint16_t>(cellY);
  info.cellWidth = static_cast<std::uint8_t>(cellWidth);
  info.cellHeight = static_cast<std::uint8_t>(cellHeight);
  info.outlineWidth = static_cast<std::uint8_t>(border != nullptr ? w : 0);
  info.outlineHeight = static_cast<std::uint8_t>(border != nullptr ? h : 0);
  // The gap is added after the cell: from x 3, a cell 10 wide moves the cursor to 16.
  m_cursorX = static_cast<std::uint16_t>(m_cursorX + cellWidth + k_padding);
  return true;
}

void GlyphCache::ResetAtlas() {
  // Stored entries point at texels about to be wiped, so they go as well, including those that
  // only held metrics; each glyph is rendered again at its next request.
  m_glyphs.clear();
  if (glClearTexImage != nullptr) {
    glClearTexImage(m_atlas->GetName(), 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
  } else {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(k_atlasSize) * k_atlasSize * 2, 0);
    GLint previousBinding = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding);
    glBindTexture(GL_TEXTURE_2D, m_atlas->GetName());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_atlasSize, k_atlasSize, GL_RG, GL_UNSIGNED_BYTE, zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding));
  }
  m_cursorX = k_padding;
  m_shelfTop = k_padding;
  m_shelfBottom = k_padding;
  // Code that keeps atlas positions compares this count with the one it saw before, since the
  // positions themselves do not show that they are stale.
  ++m_resetCount;
}
