#include "hud/hud.h"

#include <cstdio>


HUD::HUD(Core* core, HUDClock clock) : m_core(core), m_clock(std::move(clock)) {
  ShellTrace::Add("HUD");
  const std::int64_t now = m_clock.Now();
  m_messageStart = m_textStart = m_mirrorStart = now;
}

HUD::~HUD() { ShellTrace::Add("~HUD"); }

void HUD::Init(glm::ivec2 size, glm::ivec2 margin) {
  ShellTrace::AddFormat("HUD::Init(%d,%d,%d,%d)", size.x, size.y, margin.x, margin.y);
}

void HUD::Update(float /*dt*/) { ShellTrace::Add("HUD::Update"); }

void HUD::PreDrawGUI() {
  ShellTrace::Add("HUD::PreDrawGUI");
  // The screen takes the pending text and preview on its refresh.
  m_textPending = false;
  m_mirrorPending = false;
}

void HUD::Draw() { ShellTrace::Add("HUD::Draw"); }

void HUD::UpdateScaleBar() { ShellTrace::Add("HUD::UpdateScaleBar"); }

bool HUD::Within(std::int64_t start, std::int64_t duration) const { return m_clock.Now() - start < duration; }

void HUD::ShowMessage(const std::string& text, int milliseconds) {
  ShellTrace::AddFormat("HUD::ShowMessage(%s,%d)", text.c_str(), milliseconds);
  m_message = text;
  m_messageStart = m_clock.Now();
  m_messageDuration = milliseconds;
}

void HUD::ShowStatusMessage(const std::string& text) {
  ShellTrace::AddFormat("HUD::ShowStatusMessage(%s)", text.c_str());
  m_message = text;
}

void HUD::DisplayText(const std::string& text, int milliseconds, glm::vec2 position, int textChanged) {
  ShellTrace::AddFormat("HUD::DisplayText(%s,%d,%d)", text.c_str(), milliseconds, textChanged);
  m_text = text;
  m_textPosition = position;
  m_textStart = m_clock.Now();
  m_textDuration = milliseconds;
  m_textPending = true;
}

void HUD::UpdateAvatarInMirror(int milliseconds) {
  ShellTrace::AddFormat("HUD::UpdateAvatarInMirror(%d)", milliseconds);
  m_mirrorStart = m_clock.Now();
  m_mirrorDuration = milliseconds;
  m_mirrorPending = true;
}

bool HUD::IsMessageVisible() const { return Within(m_textStart, m_textDuration); }
bool HUD::IsMessageLabelVisible() const { return Within(m_messageStart, m_messageDuration); }
bool HUD::IsAvatarPreviewVisible() const { return Within(m_mirrorStart, m_mirrorDuration); }

void HUD::OpenProgressBar() {
  ShellTrace::Add("HUD::OpenProgressBar");
  m_progressOpen = true;
}

void HUD::UpdateProgressBar(float fraction) {
  ShellTrace::AddFormat("HUD::UpdateProgressBar(%g)", fraction);
  if (m_progressOpen) m_progress = fraction;
}

void HUD::CloseProgressBar() {
  ShellTrace::Add("HUD::CloseProgressBar");
  m_progressOpen = false;
  m_progress = 0.0f;
}

std::string HUD::RecordingTimerText(int seconds) {
  const char* colour = "EEEEEEFF";
  const char* open = "";
  const char* close = "";
  if (seconds > 89) {
    colour = "780000FF";
    open = "<b>";
    close = "</b>";
  } else if (seconds > 59) {
    colour = "E89C38FF";
  }
  char text[96];
  std::snprintf(text, sizeof text, "%s<c#%s>%d:%02d</c>%s", open, colour, seconds / 60, seconds % 60, close);
  return text;
}
