#pragma once
// The data layer's way to an MP3 track: the presentation writer keeps its
// narrations' voices as MP3, but the encoder (FFmpeg, whose libraries load
// the X11 client libraries through libavutil) lives a layer up. That layer
// sets the converter as the library loads; without one (a program of the
// data layer alone) a track stays as it is.
//
// Each conversion asked for is kept, the most recent k_keptCalls of them, so
// that a test of the writers can see that a track went this way.
#include <cstddef>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace MP3Conversion {

using Converter = VF::FileHandle (*)(VF::FileHandle);

constexpr std::size_t k_keptCalls = 64;

VOXMIRA_API void SetConverter(Converter converter);
// The track as MP3 through the converter set, or `file` itself.
VOXMIRA_API VF::FileHandle Convert(VF::FileHandle file);

// The handles asked about, oldest first, and the calls since the last clear.
VOXMIRA_API std::vector<VF::FileHandle> GetRecordedConversions();
VOXMIRA_API std::size_t GetConversionCount();
VOXMIRA_API void ClearRecordedConversions();

}  // namespace MP3Conversion
