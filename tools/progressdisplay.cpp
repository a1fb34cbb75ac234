/*
 * Update cleans the reported percentage for both modes, then either redraws the bar or writes a
 * line if a new tenth was reached. The bar leaves the cursor on its own line, so Finish has to
 * follow the last Update.
 */
#include "progressdisplay.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace VoxmiraTool {
namespace {

constexpr int k_barWidth = 40;

// "1:05:09", "5:09" or "9 s"; "--" while no estimate can be made.
std::string FormatDuration(float seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0f) return "--";
  // Rounded before it is split, so 59.6 gives "1:00" and not "60 s"; 3909 gives "1:05:09".
  const long total = std::lround(seconds);
  const long hours = total / 3600;
  const long minutes = total / 60 % 60;
  const long rest = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", hours, minutes, rest);
  } else if (minutes > 0) {
    std::snprintf(text, sizeof(text), "%ld:%02ld", minutes, rest);
  } else {
    std::snprintf(text, sizeof(text), "%ld s", rest);
  }
  return text;
}

}  // namespace

ProgressDisplay::ProgressDisplay(std::FILE* stream, bool terminal) : m_stream(stream), m_terminal(terminal) {}

void ProgressDisplay::Update(float percentage, float elapsedSeconds, float remainingSeconds) {
  // NaN and infinity become 0, as converting them to int below would be undefined.
  percentage = std::clamp(std::isfinite(percentage) ? percentage : 0.0f, 0.0f, 100.0f);
  // Before any work is done there is nothing to extrapolate from.
  if (percentage <= 0.0f) remainingSeconds = -1.0f;
  if (m_terminal) {
    DrawBar(percentage, elapsedSeconds, remainingSeconds);
    return;
  }
  const int tenth = static_cast<int>(percentage / 10.0f);
  // Starting from -1, the first report is written even at 0%. A jump from 12% to 47% writes one
  // line, and a falling percentage none.
  if (tenth <= m_lastTenth) return;
  m_lastTenth = tenth;
  std::fprintf(m_stream, "progress %5.1f%%  elapsed %s  remaining %s\n", percentage,
               FormatDuration(elapsedSeconds).c_str(), FormatDuration(remainingSeconds).c_str());
  std::fflush(m_stream);
}

void ProgressDisplay::DrawBar(float percentage, float elapsedSeconds, float remainingSeconds) {
  // Cut off, not rounded: 99% fills 39 of the 40 places.
  const int filled = static_cast<int>(percentage / 100.0f * k_barWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(k_barWidth, '.');
  // Erasing to the line's end keeps a shorter text from leaving remains of the longer one before
  // it.
  std::fprintf(m_stream, "\r\033[K[%s] %5.1f%%  elapsed %s  remaining %s", bar.c_str(), percentage,
               FormatDuration(elapsedSeconds).c_str(), FormatDuration(remainingSeconds).c_str());
  std::fflush(m_stream);
  m_barDrawn = true;
}

void ProgressDisplay::Finish() {
  // Without a drawn bar, or on a second call, no empty line is written.
  if (m_terminal && m_barDrawn) {
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
  }
  m_barDrawn = false;
}

}  // namespace VoxmiraTool
