#pragma once
// The presenter's script on a panel in the room: a GUI document
// ("Teleprompter.xml") laid out at 144 dpi into a 600-pixel-wide target and
// shown on a rounded billboard that turns toward the head. The script comes
// from the teleprompter script library; an empty library shows a hint. It
// scrolls on its own at "scrollSpeed" until its end, and in single-script
// mode the panel grows to hold the whole script.
//
// Frame thread only (it draws with OpenGL and switches that thread's locale
// while it converts a script).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "vfframework/vftexture/vftexture.h"

class Core;
class TeleprompterProbe;
namespace VF {
class FBO;
namespace GUI {
class Element;
struct LayoutValue;
}
}  // namespace VF

class Teleprompter {
 public:
  static constexpr int k_width = 600;
  static constexpr int k_height = 400;
  static constexpr int k_wrapWidth = 580;
  static constexpr int k_dpi = 144;
  // Metres per panel pixel.
  static constexpr float k_metresPerPixel = 0.0025f;
  // A script of more wrapped lines than this gives the label only the
  // k_shownLines lines about the window, from a multiple of k_sliceStep: a
  // label of a whole long script would lay out and mesh every glyph each
  // frame.
  static constexpr int k_windowedLines = 512;
  static constexpr int k_shownLines = 128;
  static constexpr int k_sliceStep = 32;
  static constexpr const char* k_hint =
      "To add a new script to the teleprompter, return to the 2D menu and click <b>File > Edit Scripts</b>.";

  explicit Teleprompter(Core* core);
  // Writes the panel's position to "teleprompterPosition" (saved at once).
  ~Teleprompter();
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;

  // Loads the document, makes the target and shows the library's first
  // script, or the hint when it has none.
  void Init();
  void Update(float dt);
  // Renders the document into the target, while visible.
  void Draw();

  void SetScript(const std::string& name);
  void Rebuild(const std::string& text);
  std::vector<std::string> GetScriptNames() const;
  void Refresh();

  void SetVisible(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  glm::vec3 GetPosition() const { return m_position; }

  void ToggleScrolling() { m_autoScroll = !m_autoScroll; }
  bool IsScrolling() const { return m_autoScroll; }
  void ResetScroll() { m_scrollOffset = 0.0f; }
  bool IsScrolledToEnd() const { return m_scrollEnd == m_scrollOffset; }
  void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }

  void SetSingleScript(bool single) {
    m_singleScript = single;
    m_dirty = true;
  }
  bool IsSingleScript() const { return m_singleScript; }

  // "teleprompterFontSize", the reading size's index into the six styles:
  // read and set in memory (not saved); setting it marks the panel for a
  // reload at the next visible update.
  int GetFontSize() const;
  void SetFontSize(int size);

  // The name of the script shown; empty while the hint is.
  const std::string& GetScriptName() const { return m_scriptName; }
  const std::string& GetCurrentScriptName() const { return m_scriptName; }

 private:
  friend class TeleprompterProbe;

  // The library's script text for `name` in this thread's locale, with each
  // malformed UTF-8 sequence shown as U+FFFD.
  std::string ConvertedScript(const std::string& name) const;
  void ShowHint();
  void PlaceBillboard();
  // The list's margins as the document gives them, or none in
  // single-script mode, whose panel is only as high as the script.
  void SetWindowMargins();
  // The label given the wrapped lines from `first` on, placed where they lie
  // in the whole script (long scripts only).
  void ShowLines(int first);
  // The line slice the list's offset asks for.
  void FollowScroll();

  Core* m_core;
  std::unique_ptr<VF::FBO> m_target;
  std::unique_ptr<VF::GUI::Element> m_document;
  std::string m_scriptName;
  VF::TexturePtr m_panelTexture;
  glm::vec3 m_position{0.0f};
  float m_scrollSpeed = 0.2f;
  float m_scrollOffset = 0.0f;
  float m_scrollEnd = 0.0f;
  bool m_autoScroll = false;
  bool m_visible = false;
  bool m_dirty = false;
  bool m_singleScript = false;
  float m_singleScriptHeight = 0.0f;
  // The out-of-range font size last warned about.
  std::optional<int> m_warnedFontSize;
  // The list's top and bottom margins as the document gives them.
  std::vector<VF::GUI::LayoutValue> m_windowMargins;
  // The whole wrapped script, where each line starts in it, and for a long
  // one the line advance (pixels), the label's top for line 0 (points), the
  // style and the first line the label holds (-1: the whole script).
  std::string m_wrapped;
  std::vector<std::size_t> m_lineStarts;
  float m_lineHeight = 0.0f;
  float m_labelTop = 0.0f;
  int m_style = 0;
  int m_firstShownLine = -1;
};
