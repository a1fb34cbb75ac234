#pragma once
// Draws the text of the user interface in screen space over the current
// render target. One process-wide object: it owns the font library with the
// loaded typefaces, the table of named styles, the glyph atlas, the markup
// pipeline and the mesh that collects quads until DrawText.
//
// Callers set the viewport, SetDPI(72, 72) and SetScreenSize(target size),
// call BuildTextMesh once per string, then DrawText once. Positions are in
// points (pixels = points x dpi / 72). Everything runs on the rendering
// thread with the GL context current; nothing is locked.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftextengine/fontstyle.h"
#include "vfframework/vftextengine/fonttable.h"

namespace VF {
class Shader;
}
class FontSegmenter;
class GlyphCache;
class TextPipeline;
class TextMesh;

class VOXMIRA_API TextEngine {
 public:
  static TextEngine& GetInstance();

  // Opens the faces (through the engine's file system, so they may come out
  // of data.vf) and builds the glyph cache (a GL texture: needs a current
  // context), pipeline and mesh. A second Init first frees the first.
  void Init(const std::vector<TypefaceEntry>& typefaces);
  // Releases what Init made; harmless when nothing was made.
  void Free();
  bool IsInitialised() const { return m_glyphs != nullptr; }

  // Appends a style and returns its index, or -1, with the reason logged,
  // when a glyph of the style could not be stored at the resolution in use:
  // its cell larger than 255 x 255 texels or a bearing outside -128..127
  // (judged from the loaded faces' bounding boxes, the stroke and shadow).
  int AddFontStyle(const std::string& name, int height, int stroke, int shadow);
  // Index of the first style of that name; 0 when there is none.
  int GetFontStyle(const std::string& name) const;
  const std::vector<FontStyle>& GetFontStyles() const { return m_styles; }

  void SetShader(VF::Shader* shader) { m_shader = shader; }
  // Engine and glyph-cache resolution.
  void SetDPI(int x, int y);
  glm::ivec2 GetDPI() const { return {m_dpiX, m_dpiY}; }
  void SetScreenSize(const glm::ivec2& size);

  // Size in pixels of the laid-out text: width int(widest line) + 4, made
  // odd; height int(sum of line heights before each break + extent). The
  // extent (largest ascender - descender) goes to `extent` when given.
  glm::ivec2 MeasureText(const std::string& text, const glm::ivec4& colour, int style, float* extent = nullptr);
  // Lays the text out and appends its quads to the mesh (TextMesh flags),
  // drawing early when the mesh is full.
  void BuildTextMesh(const std::string& text, const glm::ivec4& colour, int style, const glm::vec2& position,
                     int flags, bool localCodePage);
  // Draws and empties the mesh.
  void DrawText();
  // Ends a pass of text into the bound target: draws what is still queued,
  // then leaves the glyph atlas bound on unit 0 and the text program
  // current. Nothing before Init.
  void BindGlyphAtlas();
  // The text with "<n>" breaks so that each line fits maxWidth pixels; a
  // word too wide is split with "-" at whole characters. Empty, with an
  // error logged, when maxWidth cannot hold one character and "-".
  std::string GetWordWrappedString(const std::string& text, int maxWidth, int style);

  // Inspection accessors (tests, diagnostics); valid between Init and Free.
  GlyphCache& GetGlyphCache();
  TextPipeline& GetPipeline();
  TextMesh& GetTextMesh();
  FontTable& GetFontTable() { return m_fonts; }

 private:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Width of a candidate line of GetWordWrappedString, as MeasureText gives it.
  int FittingWidth(const std::string& text, int style);

  FontTable m_fonts;
  struct FT_LibraryRec_* m_library = nullptr;
  std::unique_ptr<FontSegmenter> m_segmenter;
  std::vector<FontStyle> m_styles;
  std::unique_ptr<GlyphCache> m_glyphs;
  std::unique_ptr<TextPipeline> m_pipeline;
  std::unique_ptr<TextMesh> m_mesh;
  int m_dpiX = 0;
  int m_dpiY = 0;
  glm::ivec2 m_screenSize{0, 0};  // kept for a mesh made after SetScreenSize
  VF::Shader* m_shader = nullptr;
  bool m_warnedNoShader = false;
};
