#pragma once
// The engine's own colour and depth target serves the volume passes of the
// tests and benches.
#include "vfframework/vfcolourdepthtarget.h"

namespace TestSupport {

using GlDepthTarget = VF::ColourDepthTarget;

}  // namespace TestSupport
