#pragma once
// Lines a tool draws, looked for in an eye of the scripted head set: the
// pixels numpy projects evenly spaced points of room segments to
// (scripts/transform_model.py "segmentpixels"), each with a pixel of the
// line's colour within 2 pixels; and the eye kept as a PPM for a look at a
// failure.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <json/json.h>

#include "support/scriptoracle.h"
#include "support/toolharness.h"
#include "toolchain/support/placedprojecttest.h"

namespace SegmentPixels {

struct Match {
  int points = 0;   // projected points inside the eye, 2 pixels from its edges
  int matched = 0;  // of those, with a pixel of the colour within 2 pixels
  std::string missed;
};

// `segments` ([[from, to], ...] in room coordinates), `samples` points of
// each, in `eye`; `colour` tells a pixel of the line.
inline Match InEye(const TestSupport::ToolFrame::Eye& eye, const Json::Value& segments, int samples,
                   const std::function<bool(const std::uint8_t*)>& colour) {
  Json::Value request(Json::objectValue);
  request["segments"] = segments;
  request["view"] = PlacedProject::Columns(eye.view);
  request["projection"] = PlacedProject::Columns(eye.projection);
  request["width"] = eye.width;
  request["height"] = eye.height;
  request["samples"] = samples;
  const Json::Value answer = TestSupport::RunScriptOracle("transform_model.py", "segmentpixels", request);
  Match match;
  for (const Json::Value& pixel : answer["pixels"]) {
    const int x = static_cast<int>(std::lround(pixel[0].asDouble() - 0.5));
    const int y = static_cast<int>(std::lround(pixel[1].asDouble() - 0.5));
    if (x < 2 || y < 2 || x >= eye.width - 2 || y >= eye.height - 2) continue;
    ++match.points;
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy)
      for (int dx = -2; dx <= 2 && !found; ++dx) found = colour(eye.At(x + dx, y + dy));
    match.matched += found ? 1 : 0;
    if (!found) match.missed += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  return match;
}

// With the environment variable `variable` set, eye `index` written to
// "<its value><index>.ppm", top row first.
inline void KeepEye(const char* variable, const TestSupport::ToolFrame::Eye& eye, int index) {
  const char* stem = std::getenv(variable);
  if (stem == nullptr) return;
  if (FILE* f = std::fopen((std::string(stem) + std::to_string(index) + ".ppm").c_str(), "wb")) {
    std::fprintf(f, "P6 %d %d 255\n", eye.width, eye.height);
    for (int y = eye.height - 1; y >= 0; --y)
      for (int x = 0; x < eye.width; ++x) std::fwrite(eye.At(x, y), 1, 3, f);
    std::fclose(f);
  }
}

}  // namespace SegmentPixels
