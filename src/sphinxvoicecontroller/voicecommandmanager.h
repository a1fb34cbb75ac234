#pragma once
// Stand-in: audio and voice commands will replace it.
// The voice command manager as far as the shell asks of it today.
#include <string>
#include <thread>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class Core;
namespace VF {
class EventManager;
}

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
  // Matches a transcript against the command grammars and runs the
  // command. Stand-in: the commands themselves come with audio and voice
  // commands; each call is kept with its text as passed and the thread it
  // ran on.
  struct Processed {
    VF::EventManager* events = nullptr;
    std::string text;
    std::thread::id thread;
  };
  void ProcessCommand(VF::EventManager* events, const std::string& text) {
    m_processed.Add(Processed{events, text, std::this_thread::get_id()});
  }
  const BoundedRecord<Processed>& GetProcessedCommands() const { return m_processed; }
  void ClearProcessedCommands() { m_processed.Clear(); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  BoundedRecord<Processed> m_processed;
};

}  // namespace VoiceCmd
