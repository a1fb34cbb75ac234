#pragma once
// What the screenshot tests share: their picture size and field of view,
// the settings a screenshot is taken with (no sky box, no tools, no FXAA,
// no scale bar, no box outline; put back afterwards), and the raw bytes of a
// capture as the check scripts read them.
#include <filesystem>
#include <fstream>

#include "foundation/voxels/raster/raster.h"
#include "support/settingsscope.h"

namespace DriverTest {

constexpr int k_screenshotSize = 512;
constexpr float k_screenshotFieldOfView = 60.0f;

class ScreenshotSettings : public TestSupport::SettingsScope {
 public:
  ScreenshotSettings() {
    SetInt("skyboxID", -1);
    SetBool("RenderToolsForScreenshot", false);
    SetBool("FXAA", false);
    SetBool("scaleBar", false);
    // Nor the dashed box an opened project shows while it fades in its
    // first five seconds: the pictures hold what their models draw.
    SetBool("showBoundingBox", false);
  }
};

inline void WriteRgb(const Raster& picture, const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(picture.GetData()), static_cast<std::streamsize>(picture.GetDataSize()));
}

}  // namespace DriverTest
