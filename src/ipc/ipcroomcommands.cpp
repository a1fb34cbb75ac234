// Confetti and messages for the people in the room. Parsing on the
// listener's thread; the confetti, the text engine and the HUD on the frame
// thread.
#include <string>
#include <vector>

#include "confetti/confettimanager.h"
#include "core/core.h"
#include "hud/hud.h"
#include "ipc/ipccommands.h"

namespace {

constexpr int k_maxBursts = 50;
constexpr int k_messageWidth = 500;
constexpr int k_messageMilliseconds = 15000;
constexpr const char* k_invalidCount = "Invalid argument for shooting confetti.";

// Decimal digits only, within int; 0 when they are not.
bool ParseCount(const std::string& field, long long* value) {
  if (field.empty()) return false;
  long long result = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    if (result > 2147483647LL) return false;
  }
  *value = result;
  return true;
}

}  // namespace

void ShootConfettiCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  long long count = 0;
  if (!ParseCount(Split(text, "\t")[0], &count)) {
    FinishWith(k_invalidCount);
    return;
  }
  const int bursts = count <= 1 ? 1 : (count >= k_maxBursts ? k_maxBursts : static_cast<int>(count));
  CompleteOnFrameThread([this, bursts] {
    if (ConfettiManager* confetti = GetCore()->GetConfettiManager()) {
      for (int i = 0; i < bursts; ++i) confetti->CreateBorderPoints();
    }
    FinishWith("Shooting confetti.");
  });
}

void DisplayMessageCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  CompleteOnFrameThread([this, text] {
    // Wrapped as the HUD's text panel draws it: at the HUD's DPI, in the
    // panel's font.
    if (HUD* hud = GetCore()->GetHUD())
      hud->DisplayText(hud->WrapForTextPanel(text, k_messageWidth), k_messageMilliseconds, 1);
    FinishWith("Message displayed.");
  });
}
