#pragma once
// The GPU side of assisted skeleton tracing: one 8-bit channel of the
// patch texture read back for the patch analysis. Frame thread, with the
// OpenGL context current.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"
#include "vfframework/vftexture/vftexture.h"

namespace SWCPatch {

// The read-back format of a hand's "assistedTracingCh" value (1 to 4 red,
// green, blue, alpha; any other value red).
VOXMIRA_API std::uint32_t ChannelFormat(std::int32_t channel);

// Binds `texture` to unit 0 (it stays bound), reads level 0's `channel`
// and analyses it. Only a 512 x 512 texture is read: for any other size
// (a patch buffer that could not be made is 0 x 0) nothing is read and
// false comes back with the size found.
VOXMIRA_API bool ReadAndAnalyse(const VF::TexturePtr& texture, std::int32_t channel, Result& result, int& width,
                                int& height);

}  // namespace SWCPatch
