#pragma once
// Stand-in: the display and feature voice commands will replace it.
// Registers the grammars of its commands, so that matching sees the whole
// table, and keeps the events it receives (bounded); it changes nothing.
#include "misc/boundedrecord.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace VoiceCmd {

class DisplayVoiceCommandHandler : public VoiceCommandHandler {
 public:
  DisplayVoiceCommandHandler(Core* core, VoiceCommandManager* manager) : VoiceCommandHandler(core) {
    manager->AddCommand(k_featureSwitch,
                        "(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? "
                        "inside (?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component "
                        "molecule colors?|molecule interaction|shading on textured surfaces?|distance fade|distant "
                        "data|(tools?|menus?).*in captures?|demo mode)",
                        {k_showState, k_feature});
    manager->AddCommand(k_traceOptions, "connected component trac(?:ing|es?) colors?|(trace|swc) (cuts?|cutting)",
                        {k_showState, k_traceOption});
    manager->AddCommand(k_meshCuts, "(mesh|surface) (cuts?|cutting)", {k_showState});
    manager->AddCommand(k_resetRoom, "(reset) (?:the )?(room)", {});
    manager->AddCommand(k_room, "room", {k_showState});
    manager->AddCommand(k_voxelInterpolation, "interpolate voxels?|voxel interpolation", {k_showState});
    manager->AddCommand(k_scaleBar, "3d scale ?bar", {k_showState});
    manager->AddCommand(k_showCommands, "show .*commands?|show all|what can i say", {});
    manager->AddCommand(k_confetti, "confetti|celebrate", {});
    manager->AddCommand(k_podium, "podium", {k_showState});
    manager->AddCommand(k_colorBlind, "color blind", {k_showState});
  }
  void OnVoiceCommand(const VoiceCommandEvent& event) override {
    for (const int type : {k_featureSwitch, k_traceOptions, k_meshCuts, k_resetRoom, k_room, k_voxelInterpolation,
                           k_scaleBar, k_showCommands, k_confetti, k_podium, k_colorBlind})
      if (event.type == type) m_received.Add(event);
  }
  const BoundedRecord<VoiceCommandEvent>& GetReceived() const { return m_received; }

 private:
  BoundedRecord<VoiceCommandEvent> m_received;
};

}  // namespace VoiceCmd
