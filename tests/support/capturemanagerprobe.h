#pragma once
// Test access to the capture manager's last picture, set as a capture
// would leave it.
#include <utility>

#include "capture/capturemanager.h"

class CaptureManagerProbe {
 public:
  static void SetLastRaster(CaptureManager& manager, Raster raster) { manager.m_lastRaster = std::move(raster); }
};
