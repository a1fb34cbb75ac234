#pragma once
// Stand-in: the VR widgets will replace it.
// The confirmation prompt as far as the tools ask of it today: up to three
// buttons with their texts, callbacks and icons, a title and a message.
// Show puts it on the menus' prompt view (when the Core has menus) and
// keeps what it showed (newest last); the user answers it there, or a test
// with Press, as a user would by pointing at a button.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

namespace VF {
class Texture;
}
class Core;

class ConfirmationPrompt {
 public:
  using Callback = std::function<void()>;
  using Payload = std::shared_ptr<VF::Texture>;
  // One prompt as it was shown.
  struct Shown {
    std::string title;
    std::string message;
    std::array<std::string, 3> buttons;
    std::vector<Payload> payloads;
  };

  explicit ConfirmationPrompt(Core* core) : m_core(core) { ShellTrace::Add("ConfirmationPrompt"); }
  ~ConfirmationPrompt() { ShellTrace::Add("~ConfirmationPrompt"); }
  ConfirmationPrompt(const ConfirmationPrompt&) = delete;
  ConfirmationPrompt& operator=(const ConfirmationPrompt&) = delete;
  Core* GetCore() const { return m_core; }

  void SetTitleAndMessage(const std::string& message, const std::string& title) {
    m_pending.message = message;
    m_pending.title = title;
  }
  void SetFirstCallback(Callback callback) { m_callbacks[0] = std::move(callback); }
  void SetSecondCallback(Callback callback) { m_callbacks[1] = std::move(callback); }
  void SetThirdCallback(Callback callback) { m_callbacks[2] = std::move(callback); }
  void SetFirstButtonText(const std::string& text) { m_pending.buttons[0] = text; }
  void SetSecondButtonText(const std::string& text) { m_pending.buttons[1] = text; }
  void SetThirdButtonText(const std::string& text) { m_pending.buttons[2] = text; }
  // The icons go with the buttons in the order they are given.
  void SetButtonPayload(Payload payload) {
    if (m_pending.payloads.size() < m_callbacks.size()) m_pending.payloads.push_back(std::move(payload));
  }
  void SetContext(Payload icon) { m_context = std::move(icon); }
  // The icon the prompt shows beside its texts; empty when none.
  const Payload& GetContext() const { return m_context; }

  // Shows the prompt once: while it is shown, a second Show does nothing.
  // The menus refuse it while another prompt of theirs is open; it is not
  // shown then.
  void Show(int view = 0);
  // False also takes a shown prompt off the menus' prompt view, so that a
  // later Show can put it there again.
  void SetShown(bool shown);
  bool IsShown() const { return m_shown; }
  // Forgets the shown flag, the callbacks, the icon and every text.
  void Clear() {
    m_shown = false;
    m_callbacks = {};
    m_pending = Shown{};
    m_context.reset();
  }

  // Chooses button 0, 1 or 2 of the prompt that is shown: the prompt closes
  // and clears, then the button's callback runs. False when nothing is
  // shown or the button has no text.
  bool Press(int button);
  // What Show was asked to show, oldest first; the current texts.
  const std::vector<Shown>& GetShownPrompts() const { return m_record.Entries(); }
  const Shown& GetPending() const { return m_pending; }

 private:
  // The prompt closes and clears, then the button's callback runs.
  void Answer(int button);

  Core* m_core;
  bool m_shown = false;
  Shown m_pending;
  std::array<Callback, 3> m_callbacks;
  Payload m_context;
  BoundedRecord<Shown> m_record;
};
