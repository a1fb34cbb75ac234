#pragma once
// The head-up display: its timed panels (the text panel, the message label,
// the avatar preview), the recording timer, the progress bar and the scale
// bar of captured images. The HUD's screen and billboards come with the GUI
// toolkit; until then its passes are recorded in the shell's trace, while
// the panels' timing and texts are kept here. Frame thread only.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "core/coretrace.h"
#include "hud/hudclock.h"
#include "hud/scalebar.h"
#include "vfframework/vfexport.h"

class Core;

class VOXMIRA_API HUD {
 public:
  explicit HUD(Core* core, HUDClock clock = HUDClock());
  ~HUD();
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  void Init(glm::ivec2 size, glm::ivec2 margin);
  void Update(float dt);
  void PreDrawGUI();
  void Draw();
  void UpdateScaleBar();

  // A timed message label.
  void ShowMessage(const std::string& text, int milliseconds);
  // A message label shown only within the window of the last ShowMessage.
  void ShowStatusMessage(const std::string& text);
  // A timed text panel at a position in screen fractions ((0, 0) centred).
  void DisplayText(const std::string& text, int milliseconds, glm::vec2 position, int textChanged);
  void DisplayText(const std::string& text, int milliseconds, int textChanged) {
    DisplayText(text, milliseconds, glm::vec2(0.0f), textChanged);
  }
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

  ScaleBar& GetScaleBar() { return m_scaleBar; }
  Core* GetCore() const { return m_core; }

 private:
  bool Within(std::int64_t start, std::int64_t duration) const;

  Core* m_core;
  HUDClock m_clock;
  ScaleBar m_scaleBar;
  std::int64_t m_messageStart = 0;
  std::int64_t m_messageDuration = 0;
  std::int64_t m_textStart = 0;
  std::int64_t m_textDuration = 0;
  std::int64_t m_mirrorStart = 0;
  std::int64_t m_mirrorDuration = 0;
  bool m_textPending = false;
  bool m_mirrorPending = false;
  bool m_progressOpen = false;
  float m_progress = 0.0f;
  std::string m_text;
  std::string m_message;
  std::string m_statusMessage;
  glm::vec2 m_textPosition{0.0f};
};
