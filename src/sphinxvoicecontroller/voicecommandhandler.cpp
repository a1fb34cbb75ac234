/*
 * Ties a command handler to the voice-command channel for its lifetime and gives handlers a common
 * way to answer the user. Without a core or event manager the constructor leaves the handler
 * unsubscribed. Hints and feedback both end in the static ShowFeedback, which does nothing without
 * a head-up display.
 */
#include "sphinxvoicecontroller/voicecommandhandler.h"

#include <algorithm>
#include <glm/vec2.hpp>

#include "core/core.h"
#include "hud/hud.h"
#include "vfframework/vftextengine/textengine.h"

namespace VoiceCmd {

VoiceCommandHandler::VoiceCommandHandler(Core* core) : m_core(core) {
  m_events = core != nullptr ? core->GetEventManager() : nullptr;
  if (m_events == nullptr) return;
  const auto& listeners = m_events->GetChannel<VoiceCommandEvent>().Receivers();
  if (std::find(listeners.begin(), listeners.end(), this) == listeners.end())
    m_events->Subscribe<VoiceCommandEvent>(this, k_mask);
}

VoiceCommandHandler::~VoiceCommandHandler() {
  // An event manager destroyed first has already let go of this handler.
  if (VF::EventManager* events = GetEventManager()) events->Unsubscribe<VoiceCommandEvent>(this);
}

// Any other word, the empty one included, gives false, which callers read as off; "toggle" and a
// missing word must therefore be handled before the call.
bool VoiceCommandHandler::IsOnWord(const std::string& word) {
  return word == "show" || word == "enable" || word == "on" || word == "use";
}

void VoiceCommandHandler::ShowFeedback(Core* core, const std::string& text) {
  HUD* hud = core != nullptr ? core->GetHUD() : nullptr;
  if (hud == nullptr) return;
  TextEngine& engine = TextEngine::GetInstance();
  std::string shown;
  // Before the text engine has its fonts the text is shown as it is rather
  // than lost.
  if (engine.IsInitialised()) {
    engine.SetDPI(72, 72);
    shown = engine.GetWordWrappedString(text, k_feedbackWidth, engine.GetFontStyle(k_feedbackStyle));
  }
  // An empty wrapping result also falls back to the unwrapped text.
  hud->DisplayText(shown.empty() ? text : shown, k_feedbackMilliseconds, glm::vec2(0.0f), 1);
}

void VoiceCommandHandler::ShowFeedback(const std::string& text) const { ShowFeedback(m_core, text); }

void VoiceCommandHandler::ShowHint(const std::string& phrase) const {
  ShowFeedback("I didn't catch that. Try to say: \"" + phrase + "\"");
}

}  // namespace VoiceCmd
