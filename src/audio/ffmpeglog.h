#pragma once
// FFmpeg's own messages go into the engine's log instead of the terminal:
// its errors as errors, its warnings as warnings, its information (an
// encoder's profile and statistics) as information, and its verbose and
// debugging chatter nowhere. Every part of the engine that opens an FFmpeg
// object calls this first; the first call installs the route for the
// process, later ones do nothing.

namespace AudioFiles {

void RouteFFmpegLogToEngineLog();

// The engine log level of an FFmpeg level (AV_LOG_*), or -1 for a message
// that is not kept.
int EngineLogLevelOf(int ffmpegLevel);

}  // namespace AudioFiles
