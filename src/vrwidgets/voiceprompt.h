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
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
