#pragma once
// The voice commands of the current project's look: the window and
// threshold ranges, brightness, contrast, quality and opacity, automatic
// window and threshold, channels on and off, masks and the render mode. The
// sliders are the uniforms of the current render, global or per channel.
#include <string>

#include "misc/vfexport.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"

class VoxelProject;

namespace VoiceCmd {

class VoiceCommandManager;

class VOXMIRA_API VisualizationVoiceCommandHandler : public VoiceCommandHandler {
 public:
  // Registers the nine commands on `manager` (the Core's when null).
  VisualizationVoiceCommandHandler(Core* core, VoiceCommandManager* manager = nullptr);

  void OnVoiceCommand(const VoiceCommandEvent& event) override;

  // The step of a spoken percentage: 0.05 for none, n / 100 for a whole
  // n from 1 to 99 read from the start; false for anything else.
  static bool ReadStep(const std::string& text, float* step);
  // A spoken number; false when it is none or does not fit a float.
  static bool ReadNumber(const std::string& text, float* value);
  // The channel of a target ("channel 2" is 1); -1 for global.
  static int ReadChannel(const std::string& target);

 private:
  // True, after saying so, when no project is open.
  bool RequireProject();
  void AutoRange(const std::string& slider) const;
  void StepRange(const VoiceCommandEvent& event) const;
  void StepLook(const VoiceCommandEvent& event) const;
  void SetRange(const VoiceCommandEvent& event) const;
  void SetLook(const VoiceCommandEvent& event) const;
  void Channel(const std::string& word, std::string channel) const;
  void Masks(const std::string& word) const;
  void MaskDisplay(const std::string& word, const std::string& phrase) const;
  void RenderMode(const std::string& word, const std::string& phrase) const;
  void RefreshActionMenu() const;

  VoxelProject* m_project = nullptr;
};

}  // namespace VoiceCmd
