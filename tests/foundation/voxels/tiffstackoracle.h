#pragma once
// Runs scripts/tiffstack_oracle.py over written TIFF stacks: tifffile reads
// each back and compares it with the raw buffer it was written from, and
// tiffinfo describes its directories.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TiffStackOracle {

struct Case {
  std::string name;
  std::filesystem::path tiff;
  // The raster buffer the stack was written from.
  std::filesystem::path raw;
  int width = 0;
  int height = 0;
  int pages = 0;
  int bytesPerVoxel = 0;
  int channels = 0;
  std::optional<int> channelMask;
  std::optional<std::filesystem::path> exclusion;
  bool bigTiff = false;
  bool runTiffInfo = true;
  // Empty: every page's samples are compared. Otherwise only these pages',
  // and `raw` holds just them, in this order.
  std::vector<int> checkedPages;
};

// The oracle's verdict per case name: "OK" or the reason it failed. A case
// the oracle never answered is missing.
std::map<std::string, std::string> Check(const std::vector<Case>& cases, const std::filesystem::path& folder);

}  // namespace TiffStackOracle
