#pragma once
// Turns one transcribed utterance into at most one action: the transcript is
// searched for the command grammars in ascending command type, the first
// one found decides, the parameters that command needs are taken from it
// with a second set of patterns, and the result is published on the voice-
// command channel of the event manager, where the handlers carry it out. An
// utterance that matches no grammar is answered on the head-up display with
// what was heard. Every transcript of the run also goes to the usage log
// (voicecommandlog.h), saved when the manager is destroyed and uploaded at
// the next start.
//
// Thread-safety: matching, dispatch, the handlers and the transcript lists
// belong to the frame thread. The log state is shared with the save tasks
// and the upload's finished callback, which may outlive the manager.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class Core;
namespace VF {
class EventManager;
}

namespace VoiceCmd {

class VoiceCommandHandler;
struct VoiceCommandLog;
// A compiled grammar or parameter pattern (Boost.Regex, Perl syntax), kept
// out of this header.
struct CompiledPattern;

class VOXMIRA_API VoiceCommandManager {
 public:
  // The heard text that a feedback shows, and what the lists keep of each
  // transcript, in bytes (whole UTF-8 characters where the text is UTF-8).
  static constexpr std::size_t k_shownHeard = 300;
  static constexpr std::size_t k_keptTranscript = 1000;
  // The longest a destroyed manager waits for a save still on the task
  // manager, in milliseconds.
  static constexpr int k_saveWaitMilliseconds = 10000;

  // Reads the log and starts its upload, then compiles the parameter
  // patterns.
  explicit VoiceCommandManager(Core* core);
  // Saves the log on this thread (after any save still queued).
  ~VoiceCommandManager();
  VoiceCommandManager(const VoiceCommandManager&) = delete;
  VoiceCommandManager& operator=(const VoiceCommandManager&) = delete;

  // Creates the visualisation, project and display handlers, in that order;
  // each registers its commands here and subscribes itself.
  void RegisterHandlers();
  // Compiles the grammar at that command type with its parameter kinds (a
  // later call for the same type replaces both). A grammar that does not
  // compile is kept as none, which matching skips.
  void AddCommand(int type, const std::string& grammar, const std::vector<int>& kinds);
  // MatchCommand, then DispatchCommand with its result.
  void ProcessCommand(VF::EventManager* events, const std::string& transcript);
  void MatchCommand(const std::string& transcript, int& type, std::map<int, std::string>& parameters) const;
  void DispatchCommand(VF::EventManager* events, int type, const std::map<int, std::string>& parameters);

  void ReadLog();
  void UploadLog();
  // Adds the transcripts recorded since the last save to the log document
  // and writes it, on a task of the task manager with `async`.
  void SaveLog(bool async);

  // The transcripts of this run: recognised ones as they came, the others
  // trimmed.
  const std::vector<std::string>& GetValidCommands() const { return m_valid; }
  const std::vector<std::string>& GetInvalidCommands() const { return m_invalid; }
  const std::vector<std::unique_ptr<VoiceCommandHandler>>& GetHandlers() const { return m_handlers; }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::map<int, std::shared_ptr<CompiledPattern>> m_grammars;
  std::map<int, std::vector<int>> m_kinds;
  std::map<int, std::shared_ptr<CompiledPattern>> m_patterns;
  std::vector<std::unique_ptr<VoiceCommandHandler>> m_handlers;
  std::shared_ptr<VoiceCommandLog> m_log;
  std::vector<std::string> m_valid;
  std::vector<std::string> m_invalid;
  // How many of each list the log document already holds.
  std::size_t m_savedValid = 0;
  std::size_t m_savedInvalid = 0;
};

}  // namespace VoiceCmd
