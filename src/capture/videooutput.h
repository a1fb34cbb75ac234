#pragma once
// What a narration or a presentation recorded as a video shares: the
// picture size from the capture settings, a free file name in the user's
// Videos folder, and the start of the MP4 capture on the next off-screen
// render.
#include <optional>
#include <string>

#include <glm/vec2.hpp>

class Core;

namespace VideoOutput {

// The largest side the capture settings may ask for.
constexpr int k_maxResolution = 8192;
// An end time that stands for "until told to stop".
constexpr int k_noEndMilliseconds = 2147483647;

// Width and height of the video for the "videoCaptureMode" `mode` and the
// "videoCaptureResolution" `resolution` (odd sides are kept; the encoder
// takes the even part).
glm::ivec2 CaptureSize(const std::string& mode, int resolution);

// The first of `base` + ".mp4", `base` + "2.mp4", `base` + "3.mp4", ...
// that is not an existing file, without the extension.
std::string FreeName(const std::string& base);

// Starts an MP4 capture of what is shown, named after `name` in the Videos
// folder, with sound pushed at `audioSampleRate`. A name that is not a
// plain file name or a resolution outside 1 .. k_maxResolution starts
// nothing and is reported with one line. The output name (without ".mp4")
// when a capture was asked for.
std::optional<std::string> StartCapture(Core* core, const std::string& name, int audioSampleRate);

}  // namespace VideoOutput
