#pragma once
// The voice prompt as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class VoicePrompt {
 public:
  explicit VoicePrompt(Core* core) : m_core(core) {
    ShellTrace::Add("VoicePrompt");
  }
  ~VoicePrompt() {
    ShellTrace::Add("~VoicePrompt");
  }
  VoicePrompt(const VoicePrompt&) = delete;
  VoicePrompt& operator=(const VoicePrompt&) = delete;

  void Update(float /*dt*/) { ShellTrace::Add("VoicePrompt::Update"); }
  // The microphone button: starts dictation, or stops it when it runs;
  // recorded with the state it leaves (1 recording).
  void ToggleRecording() {
    m_recording = !m_recording;
    ShellTrace::AddFormat("VoicePrompt::ToggleRecording(%d)", m_recording ? 1 : 0);
  }
  bool IsRecording() const { return m_recording; }
  // Whether the prompt window is open. Set from outside until the prompt's
  // own screens exist (the VR widgets replace it).
  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }
  // The remove-text button: an empty text box again. A dictation that runs
  // goes on.
  void Init() { ShellTrace::Add("VoicePrompt::Init"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  bool m_recording = false;
  bool m_shown = false;
};
