#pragma once
// Stand-in: audio and voice commands will replace it.
// The voice command manager as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

namespace VoiceCmd {

class VoiceCommandManager {
 public:
  explicit VoiceCommandManager(Core* core) : m_core(core) {
    ShellTrace::Add("VoiceCommandManager");
  }
  ~VoiceCommandManager() {
    ShellTrace::Add("~VoiceCommandManager");
  }
  VoiceCommandManager(const VoiceCommandManager&) = delete;
  VoiceCommandManager& operator=(const VoiceCommandManager&) = delete;

  void RegisterHandlers() { ShellTrace::Add("VoiceCommandManager::RegisterHandlers"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};

}  // namespace VoiceCmd
