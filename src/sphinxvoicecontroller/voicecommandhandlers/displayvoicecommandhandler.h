#pragma once
// The voice commands of the room and of the display options kept in the
// user's configuration: the room and its reset, trace and surface cuts, the
// configuration menu's feature switches, voxel interpolation, the 3D scale
// bar, the podium, colour-blind channel colours, the page of voice commands
// and the confetti. None needs an open project.
#include <string>

#include "misc/vfexport.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"

namespace VoiceCmd {

class VoiceCommandManager;

class VOXMIRA_API DisplayVoiceCommandHandler : public VoiceCommandHandler {
 public:
  // Registers the eleven commands on `manager` (the Core's when null).
  DisplayVoiceCommandHandler(Core* core, VoiceCommandManager* manager = nullptr);

  void OnVoiceCommand(const VoiceCommandEvent& event) override;

  // What a switch phrase turns: the boolean of the configuration and the
  // name the feedback gives it ("turned" and "already" texts differ only
  // for the scale bar). Null variable: no rule holds.
  struct Switch {
    const char* variable = nullptr;
    std::string turnedLabel;
    std::string alreadyLabel;
  };
  static Switch FeatureSwitch(const std::string& phrase);
  static Switch TraceOption(const std::string& phrase);

 private:
  void ConfigSwitch(int type, const std::string& word, const std::string& phrase) const;
  void ResetRoom() const;
  void Room(const std::string& word) const;
  void PodiumSwitch(const std::string& word) const;
  void ColorBlind(const std::string& word) const;
  void ShowCommands() const;
  // Extra steps of a changed switch, before and after its feedback.
  void BeforeFeedback(int type, bool value) const;
  void AfterFeedback(int type) const;
  // The configuration menu, when in front, shows the values again.
  void RefreshConfigMenu() const;
};

}  // namespace VoiceCmd
