#pragma once
// The head-up display: a GUI screen ("HUDTemplate.xml") rendered into the
// HUD's own render target whenever one of its inputs changed, and shown as
// one billboard in front of the head; beside it the timed message label,
// its warning icon, the full-view fade and the scale bar of captured
// images, queued in the geometry renderer. Its panels: the microphone-off
// icon, the grab-to-move hint, the narration recording timer and
// microphone warning, the voice-command meter, the progress bar, the timed
// text panel and the avatar preview.
//
// Timed panels run on a steady 64-bit millisecond clock (tests install
// their own). Frame thread only; Init and the passes need the GL context.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/coretrace.h"
#include "hud/hudclock.h"
#include "hud/scalebar.h"
#include "misc/vfexport.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
namespace VF {
class FBO;
namespace GUI {
class Element;
}
}  // namespace VF

class VOXMIRA_API HUD {
 public:
  // The HUD's render target: 1920 x 1080, drawn at 50 dots per inch.
  static constexpr const char* k_templateFile = "HUDTemplate.xml";

  explicit HUD(Core* core, HUDClock clock = HUDClock());
  ~HUD();
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // Render target of `size`, the screen from the template, the DPI the
  // screen is laid out and its text drawn at. A missing template (logged
  // by the loader) leaves a HUD without a screen: the billboards still work.
  void Init(glm::ivec2 size, glm::ivec2 dpi);
  void Update(float dt);
  void PreDrawGUI();
  void Draw();
  void DrawScaleBar();
  void UpdateScaleBar();
  void DrawFade(float alpha);

  // A timed message label.
  void ShowMessage(const std::string& text, int milliseconds);
  // A message label shown only within the window of the last ShowMessage.
  void ShowStatusMessage(const std::string& text);
  // A timed text panel at a position in screen fractions ((0, 0) centred).
  void DisplayText(const std::string& text, int milliseconds, glm::vec2 position, int textChanged);
  void DisplayText(const std::string& text, int milliseconds, int textChanged) {
    DisplayText(text, milliseconds, glm::vec2(0.0f), textChanged);
  }
  // `text` broken into lines of at most `width` pixels of the text panel
  // as it is drawn (its font at the HUD's DPI): each line break of the text
  // ("\n", "\r\n" or "\r") starts one new line, then the words wrap.
  std::string WrapForTextPanel(const std::string& text, int width) const;
  void UpdateAvatarInMirror(int milliseconds);
  // The last text panel is within its duration.
  bool IsMessageVisible() const;
  // The last message label is within its duration.
  bool IsMessageLabelVisible() const;
  bool IsAvatarPreviewVisible() const;
  const std::string& GetText() const { return m_text; }
  const std::string& GetMessage() const { return m_message; }
  glm::vec2 GetTextPosition() const { return m_textPosition; }

  void OpenProgressBar();
  void UpdateProgressBar(float fraction);
  void CloseProgressBar();
  bool IsProgressBarOpen() const { return m_progressOpen; }
  float GetProgress() const { return m_progress; }

  // The recording panel's timer after `seconds` of recording: the markup
  // "%s<c#%s>%d:%02d</c>%s", light up to 59 s, amber from 60 s, bold red
  // from 90 s.
  static std::string RecordingTimerText(int seconds);

  // The colour of "avatarColorARGB" taken by the avatar preview.
  glm::ivec3 GetAvatarColour() const { return m_avatarColour; }

  ScaleBar& GetScaleBar() { return m_scaleBar; }
  Core* GetCore() const { return m_core; }
  VF::GUI::Element* GetScreen() const { return m_screen.get(); }
  VF::FBO* GetRenderTarget() const { return m_renderTarget.get(); }
  const glm::mat4& GetPlacement() const { return m_placement; }
  // How often the screen was rendered into the render target.
  std::int64_t GetScreenRenderCount() const { return m_screenRenders; }
  float GetVoiceLevel() const { return m_voiceLevel; }
  bool GetSignalSeen() const { return m_signalSeen; }
  const VF::TexturePtr& GetFadeTexture() const { return m_fadeTexture; }

 private:
  friend class HUDProbe;  // tests read a panel's duration
  // What the panels show this frame, read from Core's managers.
  struct Inputs {
    bool headSet = false;
    bool voice = false;
    bool micOff = false;
    bool recording = false;
    bool grab = false;
    bool textActive = false;
    bool mirrorActive = false;
    bool messageVisible = false;
  };
  Inputs Gather() const;
  bool Within(std::int64_t start, std::int64_t duration) const;
  bool IsVisible(const char* name) const;
  void SetVisible(const char* name, bool visible);
  void SetText(const char* name, const std::string& text);
  void UpdateVoiceMeter(float dt);
  void UpdatePlacement(float dt, bool headSet);
  void RefreshScreen(const Inputs& in);
  void RenderScreen();
  VF::TexturePtr RenderLabel(const std::string& text, int style, glm::vec4 background, glm::ivec2& size) const;

  std::unique_ptr<VF::FBO> m_renderTarget;
  std::unique_ptr<VF::GUI::Element> m_screen;
  glm::mat4 m_placement{1.0f};
  VF::TexturePtr m_fadeTexture;
  VF::TexturePtr m_warningIcon;
  VF::TexturePtr m_messageLabel;
  glm::ivec2 m_messageLabelSize{0};
  Core* m_core;
  ScaleBar m_scaleBar;
  std::int32_t m_savedFramebuffer = 0;
  glm::ivec2 m_dpi{50, 50};
  HUDClock m_clock;
  std::int64_t m_messageStart = 0;
  std::int64_t m_messageDuration = 0;
  std::int64_t m_textStart = 0;
  std::int64_t m_textDuration = 0;
  bool m_progressOpen = false;
  float m_labelScale = 0.0005f;
  glm::vec3 m_messageOffset{0.0f};
  bool m_textPending = false;
  bool m_mirrorPending = false;
  std::int64_t m_mirrorStart = 0;
  std::int64_t m_mirrorDuration = 0;
  bool m_signalSeen = false;
  float m_voiceLevel = 0.0f;

  float m_progress = 0.0f;
  std::int64_t m_screenRenders = 0;
  glm::ivec3 m_avatarColour{0};
  std::string m_text;
  std::string m_message;
  glm::vec2 m_textPosition{0.0f};
};
