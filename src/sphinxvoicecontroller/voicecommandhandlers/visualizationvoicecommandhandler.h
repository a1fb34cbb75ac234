#pragma once
// Stand-in: the visualisation, slider, render mode, channel and mask voice commands will replace it.
// Registers the grammars of its commands, so that matching sees the whole
// table, and keeps the events it receives (bounded); it changes nothing.
#include <vector>

#include "misc/boundedrecord.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandhandler.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace VoiceCmd {

class VisualizationVoiceCommandHandler : public VoiceCommandHandler {
 public:
  VisualizationVoiceCommandHandler(Core* core, VoiceCommandManager* manager) : VoiceCommandHandler(core) {
    manager->AddCommand(k_maskDisplay, "masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks",
                        {k_showState, k_maskDisplayName});
    manager->AddCommand(k_masks, "masks?|mask data|mask layer", {k_showState});
    manager->AddCommand(k_autoRange, "auto(?:matic)?(?:-| )?(window|threshold)", {k_rangeSlider});
    manager->AddCommand(k_setLookSlider, "set.*(brightness|contrast|quality|opacity)",
                        {k_target, k_lookSlider, k_number});
    manager->AddCommand(k_setRangeSlider, "set.*(threshold|window)", {k_target, k_bound, k_rangeSlider, k_number});
    manager->AddCommand(k_stepLookSlider, "brightness|contrast|quality|opacity",
                        {k_direction, k_lookSlider, k_target, k_percentage});
    manager->AddCommand(k_stepRangeSlider, "threshold|window",
                        {k_direction, k_target, k_bound, k_rangeSlider, k_percentage});
    manager->AddCommand(k_channel, "channel", {k_showState, k_channelNumber});
    manager->AddCommand(k_renderMode,
                        "absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map",
                        {k_enableState, k_renderModeName});
  }
  void OnVoiceCommand(const VoiceCommandEvent& event) override {
    for (const int type : {k_maskDisplay, k_masks, k_autoRange, k_setLookSlider, k_setRangeSlider, k_stepLookSlider,
                           k_stepRangeSlider, k_channel, k_renderMode})
      if (event.type == type) m_received.Add(event);
  }
  const BoundedRecord<VoiceCommandEvent>& GetReceived() const { return m_received; }

 private:
  BoundedRecord<VoiceCommandEvent> m_received;
};

}  // namespace VoiceCmd
