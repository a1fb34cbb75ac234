#pragma once
// Subtitle generation for a library presentation, as the presentation
// manager starts it: on the frame thread the presentation is read and the
// user told that it will take a while; a worker of the shared task pool
// transcribes and merges (presentations/presentationsubtitletask.h); the
// outcome reaches the HUD on the frame thread again.
//
// The merged subtitles are written where the narration player looks for
// them while the presentation plays (narration/narrationsubtitles.h), so
// both sides derive the name from the library path by one rule.
#include <string>

class Core;

namespace SubtitleGeneration {

inline constexpr const char* k_startedText = "We are generating subtitles for this presentation\nit may take a few minutes";
inline constexpr const char* k_doneText = "We are done generating subtitles";
inline constexpr const char* k_failedText = "We failed to generate subtitles.\nPlease contact us for support";
// How long the HUD keeps each text, in milliseconds.
inline constexpr int k_startedMilliseconds = 300000;
inline constexpr int k_outcomeMilliseconds = 5000;

// Starts the generation for the library presentation `fileName` (extension
// included). A presentation that is not listed or cannot be read whole is
// refused with a line naming it and the failure text. Frame thread.
void Start(Core& core, const std::string& fileName);

}  // namespace SubtitleGeneration
