#pragma once
// The presenter's script on a floating panel in the room: a GUI document
// ("Teleprompter.xml") drawn into an off-screen target at 144 dpi and shown
// on a rounded billboard that turns toward the head. It scrolls on its own
// when asked and stops at the script's end; in single-script mode the panel
// grows to the whole script. The scripts come from Core's teleprompter
// script library. Frame thread only.
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
namespace VF {
class FBO;
namespace GUI {
class Element;
}
}  // namespace VF

class VOXMIRA_API Teleprompter {
 public:
  // What the panel shows while the library holds no script.
  static constexpr const char* k_hintText =
      "To add a new script to the teleprompter, return to the 2D menu and click <b>File > Edit Scripts</b>.";
  static constexpr const char* k_documentFile = "Teleprompter.xml";
  static constexpr int k_width = 600;
  static constexpr int k_height = 400;
  // The wrap width of the script inside the panel, in pixels at 144 dpi.
  static constexpr int k_wrapWidth = 580;
  static constexpr int k_dpi = 144;
  // Metres per panel pixel.
  static constexpr float k_metresPerPixel = 0.0025f;
  // "teleprompterFontSize" indexes these.
  static constexpr const char* k_styles[6] = {"Large", "Medium", "Regular", "Small", "Smaller", "Smallest"};

  explicit Teleprompter(Core* core);
  // Writes the position to "teleprompterPosition" and saves the settings.
  ~Teleprompter();
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;

  // Loads the document and the target (needs the GL context), reads the
  // settings and shows the library's first script or the hint.
  void Init();
  void Update(float dt);
  // Renders the document into the target while visible.
  void Draw();

  // Shows the library's script of that name from the top.
  void SetScript(const std::string& name);
  // Lays a text out on the panel.
  void Rebuild(const std::string& text);
  std::vector<std::string> GetScriptNames() const;
  void Refresh();

  void SetVisible(bool visible) { m_visible = visible; }
  bool IsVisible() const { return m_visible; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  const glm::vec3& GetPosition() const { return m_position; }

  void ToggleScrolling() { m_autoScroll = !m_autoScroll; }
  bool IsScrolling() const { return m_autoScroll; }
  void ResetScroll() { m_scrollOffset = 0.0f; }
  bool IsScrolledToEnd() const { return m_scrollEnd == m_scrollOffset; }
  void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
  float GetScrollOffset() const { return m_scrollOffset; }
  float GetScrollEnd() const { return m_scrollEnd; }

  void SetSingleScript(bool single) {
    m_singleScript = single;
    m_dirty = true;
  }
  bool IsSingleScript() const { return m_singleScript; }
  float GetSingleScriptHeight() const { return m_singleScriptHeight; }

  // "teleprompterFontSize" as held in memory; the setter does not save it
  // and has the panel laid out again at the next visible update.
  int GetFontSize() const;
  void SetFontSize(int size);

  const std::string& GetScriptName() const { return m_scriptName; }
  const std::string& GetCurrentScriptName() const { return m_scriptName; }
  Core* GetCore() const { return m_core; }
  VF::GUI::Element* GetDocument() const { return m_document.get(); }
  VF::FBO* GetTarget() const { return m_target.get(); }
  const VF::TexturePtr& GetPanelTexture() const { return m_panelTexture; }

 private:
  friend class TeleprompterProbe;
  // The style index of "teleprompterFontSize", clamped to the six styles.
  int StyleIndex() const;
  void ShowHint();

  Core* m_core;
  std::unique_ptr<VF::FBO> m_target;
  int m_savedFramebuffer = 0;
  std::unique_ptr<VF::GUI::Element> m_document;
  std::string m_scriptName;
  VF::TexturePtr m_panelTexture;
  glm::vec3 m_position{0.0f, 1.2f, 1.5f};
  float m_scrollSpeed = 0.2f;
  float m_scrollOffset = 0.0f;
  float m_scrollEnd = 0.0f;
  bool m_autoScroll = false;
  bool m_visible = false;
  bool m_dirty = false;
  bool m_singleScript = false;
  float m_singleScriptHeight = 0.0f;
  // The last out-of-range font size warned about, so a setting is named once.
  mutable int m_warnedFontSize = -1;
};
