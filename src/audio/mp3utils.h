#pragma once
// Stand-in: the audio files through FFmpeg replace it with the real MP3Utils.
//
// Only the conversion that presentation narrations ask for: it hands back
// the handle it is given unchanged and records the call, so that a test
// can see that a narration's audio track went through it.
#include <cstddef>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class VOXMIRA_API MP3Utils {
 public:
  // The most recent calls kept; older ones are dropped first.
  static constexpr std::size_t k_keptCalls = 64;

  // The track as MP3: here the given handle itself.
  static VF::FileHandle ConvertMemoryFileToMP3(VF::FileHandle file);

  // The handles given to the conversion, oldest first (at most k_keptCalls),
  // and the number of calls since the last clear.
  static std::vector<VF::FileHandle> GetRecordedConversions();
  static std::size_t GetConversionCount();
  static void ClearRecordedConversions();
};
