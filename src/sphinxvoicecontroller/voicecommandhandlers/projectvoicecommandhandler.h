#pragma once
// The voice commands of the open project: counting points, surfaces,
// traces, tracks and key frames shown or hidden, the cut planes reset, and
// the project closed (after asking).
#include <string>

#include "misc/vfexport.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"

class VoxelProject;

namespace VoiceCmd {

class VoiceCommandManager;

class VOXMIRA_API ProjectVoiceCommandHandler : public VoiceCommandHandler {
 public:
  // Registers the seven commands on `manager` (the Core's when null).
  ProjectVoiceCommandHandler(Core* core, VoiceCommandManager* manager = nullptr);

  void OnVoiceCommand(const VoiceCommandEvent& event) override;

  // The key frame under the play head takes the world state a command has
  // just changed (keeping its camera), while key frames are active.
  static void RefreshKeyFrame(Core* core);

 private:
  // True, after saying so, when no project is open.
  bool RequireProject() const;
  // The switch of types 10, 12, 15 and 9.
  template <typename Get, typename Set>
  void Switch(const std::string& word, const char* turned, const char* objects, const char* example, Get get,
              Set set) const;
  void CountingPoints(const std::string& word) const;
  void Traces(const std::string& word) const;
  void Tracks(const std::string& word) const;
  void KeyFrames(const std::string& word) const;
  void Surfaces(const std::string& word) const;
  void ResetCutPlanes() const;
  void CloseProject() const;
  void SaveAndExit() const;

  VoxelProject* m_project = nullptr;
};

}  // namespace VoiceCmd
