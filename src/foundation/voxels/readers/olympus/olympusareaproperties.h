#pragma once
// The property interface of Olympus' image data access library
// (platform/olympuslibrary.h) turned into the plain values the Olympus
// reader needs: an area's image size, its axes, its channels with their
// image channel ids, its imaging ROI types, and the axis positions of one
// image. They work on an accessor and an area that the caller opened and
// open and release only properties.
//
// Texts from the library are copied with a bound (k_olympusTextUnits, the
// terminator included); a longer text, or one without a terminator within
// the bound, is cut and a warning logged. Value lists are bounded the same
// way (k_olympusMaxValues). A property that does not open contributes
// nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/olympuslibrary.h"

constexpr std::size_t k_olympusTextUnits = 256;
constexpr std::int32_t k_olympusMaxValues = 4096;

struct OlympusImageSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct OlympusAxis {
  std::u16string name;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t step = 0;
  // The number of positions along the axis.
  std::int32_t maxSize = 0;
};
using OlympusAxes = std::map<std::u16string, OlympusAxis>;

// In enabled-channel order.
struct OlympusChannels {
  std::vector<std::u16string> enabledIds;
  // Per enabled channel, its image channel ids.
  std::vector<std::vector<std::u16string>> imageChannelIds;
  // One entry per image channel id whose "ChannelInfo" opened and told it.
  std::vector<std::u16string> names;
  // Bytes per sample, one entry per image channel id whose "ChannelInfo"
  // opened and told it.
  std::vector<std::int32_t> depths;
};

// The "type" text of every imaging ROI, in list order.
using OlympusRoiTypes = std::vector<std::u16string>;

// Up to three positions address one image.
struct OlympusAxisPositions {
  Olympus::AxisPosition entries[3] = {};
  std::int32_t count = 0;
};

OlympusImageSize ReadOlympusImageSize(Olympus::Handle accessor, Olympus::Handle area);
OlympusAxes ReadOlympusAxes(Olympus::Handle accessor, Olympus::Handle area);
OlympusChannels ReadOlympusChannels(Olympus::Handle accessor, Olympus::Handle area);
OlympusRoiTypes ReadOlympusRoiTypes(Olympus::Handle accessor, Olympus::Handle area);

// The positions of the image of wavelength index k, plane z and frame t.
// Some ROI kinds with some axes leave `positions` as the previous call left
// them; start each area with a default-constructed value (no position).
void MakeOlympusAxisPositions(int k, int z, int t, const OlympusRoiTypes& rois, const OlympusAxes& axes,
                              OlympusAxisPositions& positions);

// A UTF-16 text cut to its low bytes, as names are shown.
std::string OlympusNarrowText(const std::u16string& text);
