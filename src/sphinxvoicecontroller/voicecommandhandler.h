#pragma once
// The base of the objects that carry voice commands out: each listens on
// the voice-command channel of the Core's event manager, and they share the
// head-up display feedback and the on/off words.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "vfframework/vfgui/eventmanager.h"

class Core;

namespace VoiceCmd {

class VOXMIRA_API VoiceCommandHandler : public VF::EventReceiver<VoiceCommandEvent> {
 public:
  // Every bit but the top one: the mask handlers listen with and the
  // manager sends with.
  static constexpr std::uint64_t k_mask = 0x7FFFFFFFFFFFFFFFull;
  // How long a feedback stays on the head-up display, and the width and
  // style it is wrapped to at 72 dpi.
  static constexpr int k_feedbackMilliseconds = 5000;
  static constexpr int k_feedbackWidth = 1200;
  static constexpr const char* k_feedbackStyle = "Heading1";

  // Subscribes to the voice-command channel of the Core's event manager
  // (once: a handler already in the list keeps its mask).
  explicit VoiceCommandHandler(Core* core);
  ~VoiceCommandHandler() override;
  VoiceCommandHandler(const VoiceCommandHandler&) = delete;
  VoiceCommandHandler& operator=(const VoiceCommandHandler&) = delete;

  virtual void OnVoiceCommand(const VoiceCommandEvent& event) = 0;
  void OnEvent(const VoiceCommandEvent& event) final { OnVoiceCommand(event); }

  // True for exactly "show", "enable", "on" and "use".
  static bool IsOnWord(const std::string& word);
  // The text wrapped to the feedback width and shown in the middle of the
  // head-up display for five seconds, replacing what was shown.
  void ShowFeedback(const std::string& text) const;
  static void ShowFeedback(Core* core, const std::string& text);
  // "I didn't catch that. Try to say: " and the phrase in double quotes.
  void ShowHint(const std::string& phrase) const;

  VF::EventManager* GetSubscribedEvents() const { return m_events; }
  Core* GetCore() const { return m_core; }

 protected:
  VF::EventManager* m_events = nullptr;
  Core* m_core = nullptr;
};

}  // namespace VoiceCmd
