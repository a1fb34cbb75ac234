/*
 * Hands a filled-in prompt to the menus and brings the chosen button back to its callback. The
 * setters fill m_pending, Show passes it on, and the answer comes through the lambda given to the
 * menus or through Press; both end in Answer. While m_shown is false no answer is taken.
 */
#include "vrwidgets/confirmationprompt.h"

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The menus' prompt view.
constexpr int k_promptView = 7;

}  // namespace

void ConfirmationPrompt::Show(int) {
  if (m_shown) return;
  MenuStateMachine* menus = m_core != nullptr ? m_core->GetMenuStateMachine() : nullptr;
  if (menus != nullptr) {
    // The menus show a button only for an answer that does something.
    std::array<Callback, 3> answers;
    for (int i = 0; i < 3; ++i) {
      if (!m_pending.buttons[static_cast<std::size_t>(i)].empty())
        answers[static_cast<std::size_t>(i)] = [this, i] { Answer(i); };
    }
    // The first icon given wins; with none, the context icon is used.
    const Payload icon = !m_pending.payloads.empty() ? m_pending.payloads.front() : m_context;
    if (!menus->ShowPrompt(m_pending.message, m_pending.title, m_pending.buttons[0], m_pending.buttons[1],
                           m_pending.buttons[2], answers[0], answers[1], answers[2], icon))
      return;
  }
  // Reached without menus too, so Press works there as well. A prompt the menus refused has
  // returned above and leaves no record.
  m_shown = true;
  m_record.Add(m_pending);
}

void ConfirmationPrompt::SetShown(bool shown) {
  if (m_shown && !shown && m_core != nullptr)
    if (VirtualDisplay* display = m_core->GetVirtualDisplay()) display->SetViewVisible(k_promptView, false);
  m_shown = shown;
}

bool ConfirmationPrompt::Press(int button) {
  if (!m_shown || button < 0 || button > 2 || m_pending.buttons[static_cast<std::size_t>(button)].empty())
    return false;
  VirtualDisplay* display = m_core != nullptr ? m_core->GetVirtualDisplay() : nullptr;
  if (display != nullptr) display->SetViewVisible(k_promptView, false);
  Answer(button);
  return true;
}

void ConfirmationPrompt::Answer(int button) {
  if (!m_shown || button < 0 || button > 2) return;
  // Clear empties m_callbacks, so the callback is copied out first. It runs last so that it can
  // fill in and show a new prompt without Clear wiping it.
  Callback callback = m_callbacks[static_cast<std::size_t>(button)];
  Clear();
  if (callback) callback();
}
