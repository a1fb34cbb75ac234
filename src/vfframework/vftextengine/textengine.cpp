#include "vfframework/vftextengine/textengine.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "misc/logging.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftextengine/fontsegmenter.h"
#include "vfframework/vftextengine/glyphcache.h"
#include "vfframework/vftextengine/textmesh.h"
#include "vfframework/vftextengine/textpipeline.h"

namespace {

constexpr float k_pointsToInches = 0.013888889f;
const glm::ivec4 k_measureColour{255, 255, 255, 255};

std::string StripMarkup(const std::string& text) {
  static const std::regex markup("<[^->]*>*");
  return std::regex_replace(text, markup, "");
}

// Removes the last character: a whole UTF-8 sequence when the text ends in
// one, else a single byte, so a cut never leaves half a character behind.
void DropLastCharacter(std::string& text) {
  if (text.empty()) return;
  std::size_t start = text.size() - 1;
  int trail = 0;
  while (start > 0 && trail < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++trail;
  }
  const unsigned char lead = static_cast<unsigned char>(text[start]);
  const int length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
  if (trail > 0 && length == trail + 1 && lead >= 0xC2 && lead <= 0xF4)
    text.erase(start);
  else
    text.pop_back();
}

// A word's front measured first when deciding whether it fits a line: more
// than any line holds, so an ordinary word is measured once, whole.
constexpr std::size_t k_wrapProbeBytes = 256;

// `at` moved back to the start of the UTF-8 sequence it falls in, so a cut
// front of a word never ends in half a character; the text's own length
// and cuts in malformed text stay where they are.
std::size_t CharacterStart(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  std::size_t start = at;
  while (start > 0 && at - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  if (start == 0 || (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) return at;
  return start;
}

int OddWidth(float widest) {
  int width = static_cast<int>(widest) + 4;
  if (width % 2 == 0) ++width;
  return width;
}

// Length of the longest prefix of a word too wide for a line that fits
// maxWidth with "-" after it, cut at whole characters; 0 when none does.
std::size_t LongestFittingPiece(TextEngine& engine, const std::string& word, int maxWidth, int style) {
  // The prefixes that cutting one character at a time from the end leaves,
  // longest first. A prefix's width never shrinks as it grows, so the
  // longest one that fits with "-" is found by a search from the short end:
  // a word of thousands of characters is measured a few dozen times, on
  // pieces about a line long, instead of once per character at its full
  // length.
  std::vector<std::size_t> cuts;
  for (std::string piece = word; !piece.empty(); DropLastCharacter(piece)) cuts.push_back(piece.size());
  const auto fits = [&](std::size_t cut) {
    return engine.MeasureText(StripMarkup(word.substr(0, cuts[cut])) + "-", k_measureColour, style).x <= maxWidth;
  };
  if (cuts.empty() || !fits(cuts.size() - 1)) return 0;
  // Indices from the short end: `fitting` fits, `failing` does not (or is
  // past the longest prefix).
  std::size_t fitting = 0;
  std::size_t failing = 1;
  const std::size_t count = cuts.size();
  while (failing < count && fits(count - 1 - failing)) {
    fitting = failing;
    failing = std::min(count, failing * 2);
  }
  while (failing - fitting > 1) {
    const std::size_t middle = fitting + (failing - fitting) / 2;
    if (fits(count - 1 - middle))
      fitting = middle;
    else
      failing = middle;
  }
  return cuts[count - 1 - fitting];
}

}  // namespace

TextEngine& TextEngine::GetInstance() {
  // Never destroyed: at exit the GL context and the file hooks' table (which
  // the open faces read through) may already be gone. The application frees
  // the engine while both still exist.
  static TextEngine* const engine = new TextEngine();
  return *engine;
}

TextEngine::TextEngine() = default;

TextEngine::~TextEngine() { Free(); }

void TextEngine::Init(const std::vector<TypefaceEntry>& typefaces) {
  Free();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    Print(2, "The font library could not be initialised; no text can be drawn");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    library = nullptr;
  }
  m_library = library;
  m_fonts.Load(m_library, typefaces);
  m_segmenter = std::make_unique<FontSegmenter>(m_fonts);
  m_styles.clear();
  m_glyphs = std::make_unique<GlyphCache>(m_library);
  if (m_dpiX > 0 && m_dpiY > 0) m_glyphs->SetDPI(m_dpiX, m_dpiY);
  m_pipeline = std::make_unique<TextPipeline>(*m_segmenter, *m_glyphs, m_fonts, m_styles);
  m_mesh = std::make_unique<TextMesh>();
  m_mesh->SetAtlasSize(GlyphCache::k_atlasSize, GlyphCache::k_atlasSize);
  if (m_screenSize.x > 0 && m_screenSize.y > 0) m_mesh->SetScreenSize(m_screenSize.x, m_screenSize.y);
}

void TextEngine::Free() {
  m_mesh.reset();
  m_pipeline.reset();
  m_glyphs.reset();
  m_styles.clear();
  m_segmenter.reset();
  m_fonts.Clear();
  if (m_library != nullptr) FT_Done_FreeType(m_library);
  m_library = nullptr;
}

int TextEngine::AddFontStyle(const std::string& name, int height, int stroke, int shadow) {
  if (height <= 0 || stroke < 0 || shadow < 0) {
    Print(2, "Font style \"%s\" refused: height %d must be above 0, stroke %d and shadow %d at least 0", name.c_str(),
          height, stroke, shadow);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return -1;
  }
  int dpi = m_glyphs != nullptr ? std::max(m_glyphs->GetDPIX(), m_glyphs->GetDPIY()) : std::max(m_dpiX, m_dpiY);
  if (dpi <= 0) dpi = 72;  // what FreeType and the glyph cache use for an unset resolution
  const double pixelsPerEm = static_cast<double>(height) * dpi / 72.0;

  // The extremes any glyph of the loaded faces can reach, from their
  // bounding boxes; without faces, the em square.
  double xMin = 0.0;
  double xMax = pixelsPerEm;
  double yMin = 0.0;
  double yMax = pixelsPerEm;
  for (FT_Face face : m_fonts.GetLoadedFaces()) {
    if (face->units_per_EM == 0) continue;
    const double scale = pixelsPerEm / face->units_per_EM;
    xMin = std::min(xMin, face->bbox.xMin * scale);
    xMax = std::max(xMax, face->bbox.xMax * scale);
    yMin = std::min(yMin, face->bbox.yMin * scale);
    yMax = std::max(yMax, face->bbox.yMax * scale);
  }
  // A pixel of slack on each side for rounding and hinting.
  const long left = static_cast<long>(std::floor(xMin)) - 1;
  const long right = static_cast<long>(std::ceil(xMax)) + 1;
  const long bottom = static_cast<long>(std::floor(yMin)) - 1;
  const long top = static_cast<long>(std::ceil(yMax)) + 1;
  // A stroked cell is the outline's bitmap, wider by the stroke on each side.
  long cellWidth = right - left + 2L * stroke;
  long cellHeight = top - bottom + 2L * stroke;
  if (stroke == 0) {
    cellWidth += shadow / 2;
    cellHeight += shadow;
  }
  const long limit = GlyphCache::k_maxCell;
  if (cellWidth > limit || cellHeight > limit) {
    Print(2, "Font style \"%s\" refused: at %d dpi a glyph cell could reach %ld x %ld texels, more than the limit of "
             "%ld x %ld",
          name.c_str(), dpi, cellWidth, cellHeight, limit, limit);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return -1;
  }
  // A bitmap's left edge lies at or right of the faces' left extreme, its
  // top between their lowest and highest points.
  if (left < -128 || bottom < -128 || top > 127) {
    Print(2, "Font style \"%s\" refused: at %d dpi a glyph bearing could reach %ld across or %ld..%ld up, outside "
             "the limit of -128..127",
          name.c_str(), dpi, left, bottom, top);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return -1;
  }

  FontStyle style;
  style.name = name;
  style.index = static_cast<int>(m_styles.size());
  style.height = height;
  style.stroke = stroke;
  style.shadow = shadow;
  m_styles.push_back(style);
  return style.index;
}

int TextEngine::GetFontStyle(const std::string& name) const {
  for (const FontStyle& style : m_styles)
    if (style.name == name) return style.index;
  return 0;
}

void TextEngine::SetDPI(int x, int y) {
  if (x < 0 || y < 0) {
    Print(1, "Text resolution %d x %d dpi ignored: it cannot be negative", x, y);
    return;
  }
  m_dpiX = x;
  m_dpiY = y;
  if (m_glyphs != nullptr) m_glyphs->SetDPI(x, y);
}

void TextEngine::SetScreenSize(const glm::ivec2& size) {
  if (size.x > 0 && size.y > 0) m_screenSize = size;
  if (m_mesh != nullptr) m_mesh->SetScreenSize(size.x, size.y);
}

glm::ivec2 TextEngine::MeasureText(const std::string& text, const glm::ivec4& colour, int style, float* extent) {
  float total = 0.0f;
  float lineHeight = 0.0f;
  float widest = 0.0f;
  float running = 0.0f;
  float largestExtent = 0.0f;
  if (m_pipeline != nullptr) {
    const std::vector<GlyphRunEntry>& run = m_pipeline->Layout(text, colour, style, m_dpiX, m_dpiY, true, false, false);
    for (const GlyphRunEntry& entry : run) {
      lineHeight = std::max(lineHeight, entry.lineHeight);
      largestExtent = std::max(largestExtent, entry.ascender - entry.descender);
      if (entry.codepoint == 10) {
        total += lineHeight;
        lineHeight = 0.0f;
        running = 0.0f;
        continue;
      }
      if (entry.codepoint == 13) continue;  // drawn as nothing (textmesh.cpp)
      running += entry.advance;
      widest = std::max(widest, running);
    }
  }
  if (extent != nullptr) *extent = largestExtent;
  return {OddWidth(widest), static_cast<int>(total + largestExtent)};
}

void TextEngine::BuildTextMesh(const std::string& text, const glm::ivec4& colour, int style, const glm::vec2& position,
                               int flags, bool localCodePage) {
  if (m_pipeline == nullptr || m_mesh == nullptr) return;
  const std::vector<GlyphRunEntry>& run =
      m_pipeline->Layout(text, colour, style, m_dpiX, m_dpiY, localCodePage, false, false);
  const glm::vec2 pixels(position.x * static_cast<float>(m_dpiX) * k_pointsToInches,
                         position.y * static_cast<float>(m_dpiY) * k_pointsToInches);
  m_mesh->Build(run, pixels, flags, [this] { DrawText(); });
}

void TextEngine::DrawText() {
  if (m_mesh == nullptr || m_glyphs == nullptr) return;
  if (m_mesh->GetIndexCount() == 0) return;
  if (m_shader == nullptr) {
    if (!m_warnedNoShader) {
      Print(2, "Text is not drawn: the text engine has no program (SetShader)");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      m_warnedNoShader = true;
    }
    m_mesh->Clear();
    return;
  }
  m_shader->Use();
  const VF::TexturePtr& atlas = m_glyphs->GetAtlas();
  atlas->Bind(0);
  if (m_shader->m_uTexture.location >= 0) glUniform1i(m_shader->m_uTexture.location, 0);
  GLint previousArray = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  // Client-side arrays: the quads live in the mesh's own memory.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  const auto* base = reinterpret_cast<const std::uint8_t*>(m_mesh->GetVertices());
  const GLint attributes[3] = {m_shader->m_aPos.location, m_shader->m_aUv.location, m_shader->m_aColor.location};
  if (attributes[0] >= 0)
    glVertexAttribPointer(static_cast<GLuint>(attributes[0]), 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), base);
  if (attributes[1] >= 0)
    glVertexAttribPointer(static_cast<GLuint>(attributes[1]), 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), base + 8);
  if (attributes[2] >= 0)
    glVertexAttribPointer(static_cast<GLuint>(attributes[2]), 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(TextVertex),
                          base + 16);
  for (const GLint location : attributes)
    if (location >= 0) glEnableVertexAttribArray(static_cast<GLuint>(location));
  glDrawElements(GL_TRIANGLES, m_mesh->GetIndexCount(), GL_UNSIGNED_SHORT, m_mesh->GetIndices());
  for (const GLint location : attributes)
    if (location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(location));
  glBindVertexArray(static_cast<GLuint>(previousArray));
  RenderStats::GetInstance().AddDrawCall();
  RenderStats::GetInstance().AddTriangles(m_mesh->GetIndexCount() / 3);
  m_mesh->Clear();
  atlas->Unbind();
}

void TextEngine::BindGlyphAtlas() {
  DrawText();
  if (m_glyphs == nullptr) return;
  if (m_shader != nullptr) m_shader->Use();
  m_glyphs->GetAtlas()->Bind(0);
}

int TextEngine::FittingWidth(const std::string& text, int style) {
  return MeasureText(StripMarkup(text), k_measureColour, style).x;
}

std::string TextEngine::GetWordWrappedString(const std::string& text, int maxWidth, int style) {
  std::vector<std::string> words;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type separator = text.find_first_of(" \n", start);
    if (separator == std::string::npos) {
      words.push_back(text.substr(start));
      break;
    }
    words.push_back(text.substr(start, separator - start));
    start = separator + 1;
  }

  std::vector<std::string> lines;
  std::string line;
  std::size_t index = 0;
  // Where the unplaced rest of words[index] begins once the front of a word
  // too long for a line has been cut off.
  std::size_t used = 0;
  while (index < words.size()) {
    if (line.find('\r') != std::string::npos) {
      lines.push_back(line);
      lines.emplace_back("\n");
      line.clear();
      continue;
    }
    const std::string_view rest = std::string_view(words[index]).substr(used);
    // Only as much of the word as decides the line is measured: a front
    // that is already too wide makes the whole too wide (widths never shrink
    // as text grows), so a word of megabytes costs about a line's worth per
    // line instead of its whole length each time.
    std::size_t take = std::min(rest.size(), k_wrapProbeBytes);
    std::string candidate;
    bool tooWide = false;
    while (true) {
      take = CharacterStart(rest, take);
      candidate = line;
      candidate.append(rest.substr(0, take));
      tooWide = FittingWidth(candidate, style) > maxWidth;
      if (tooWide || take == rest.size()) break;
      take = std::min(rest.size(), take * 2);
    }
    if (tooWide && !line.empty()) {
      const std::string::size_type end = line.find_last_not_of(" \t\r\n\f\v");
      lines.push_back(end == std::string::npos ? std::string() : line.substr(0, end + 1));
      line.clear();
      continue;
    }
    if (tooWide) {
      const std::size_t length = LongestFittingPiece(*this, candidate, maxWidth, style);
      if (length == 0) {
        Print(2, "TextEngine::GetWordWrappedString failed: maxWidth must accomodate at least 2 characters.");
        PrintFunc("File:%s\nline:%d\n", "vfframework\\vftextengine\\textengine", 196);
        return std::string();
      }
      lines.push_back(candidate.substr(0, length) + "-");
      used += length;
      continue;
    }
    line = candidate + " ";
    ++index;
    used = 0;
  }
  if (!line.empty()) lines.push_back(line);

  std::size_t total = 0;
  for (const std::string& piece : lines) total += piece.size() + 3;
  std::string wrapped;
  wrapped.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    wrapped += lines[i];
    if (i + 1 < lines.size()) wrapped += "<n>";
  }
  return wrapped;
}

GlyphCache& TextEngine::GetGlyphCache() {
  VXASSERT(m_glyphs != nullptr, "the text engine is not initialised");
  return *m_glyphs;
}

TextPipeline& TextEngine::GetPipeline() {
  VXASSERT(m_pipeline != nullptr, "the text engine is not initialised");
  return *m_pipeline;
}

TextMesh& TextEngine::GetTextMesh() {
  VXASSERT(m_mesh != nullptr, "the text engine is not initialised");
  return *m_mesh;
}
