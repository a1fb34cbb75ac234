#pragma once
// What the voice command manager publishes for a recognised utterance.
#include <map>
#include <string>

namespace VoiceCmd {

// The command types the grammars are registered under; matching tries them
// in ascending order and the first grammar found decides.
enum CommandType : int {
  k_featureSwitch = 0,
  k_maskDisplay = 1,
  k_masks = 2,
  k_autoRange = 3,
  k_setLookSlider = 4,
  k_setRangeSlider = 5,
  k_stepLookSlider = 6,
  k_stepRangeSlider = 7,
  k_channel = 8,
  k_keyFrames = 9,
  k_countingPoints = 10,
  k_traceOptions = 11,
  k_traces = 12,
  k_meshCuts = 13,
  k_surfaces = 14,
  k_tracks = 15,
  k_resetCutPlanes = 17,
  k_closeProject = 18,
  k_renderMode = 19,
  k_resetRoom = 20,
  k_room = 21,
  k_voxelInterpolation = 22,
  k_scaleBar = 23,
  k_showCommands = 24,
  k_confetti = 25,
  k_podium = 26,
  k_colorBlind = 27,
  k_notRecognised = 28,
};

// The parameter kinds whose patterns the manager searches for a matched
// command; key 0 of the parameters is the transcript itself.
enum ParameterKind : int {
  k_transcript = 0,
  k_showState = 1,
  k_enableState = 2,
  k_direction = 3,
  k_channelNumber = 4,
  k_number = 5,
  k_percentage = 6,
  k_bound = 7,
  k_target = 8,
  k_renderModeName = 9,
  k_rangeSlider = 10,
  k_lookSlider = 11,
  k_maskDisplayName = 12,
  k_traceOption = 13,
  k_feature = 14,
};

struct VoiceCommandEvent {
  int type = k_notRecognised;
  // 0: the transcript exactly as it was handed over; each parameter kind of
  // the command: the text its pattern captured, or "" when it found none.
  std::map<int, std::string> parameters;
};

}  // namespace VoiceCmd
