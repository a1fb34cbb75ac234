#pragma once
// The TIFF reader tests' fixtures: written once per test program by
// scripts/tiffreader_fixtures.py (tifffile and tiffcp) into a temp folder,
// with tifffile's decoding of every read case as raw planes.
#include <json/json.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "packedrows.h"
#include "support/testfiles.h"

namespace TIFFFixtures {

using ::PackedRows;

class Folder {
 public:
  // Runs the script in `mode` ("fixtures" or "concurrency"); fails the
  // current test when it does not succeed.
  explicit Folder(const std::string& mode);

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  const Json::Value& Manifest() const { return m_manifest; }
  bool Ready() const { return m_ready; }

 private:
  TestSupport::TempDir m_dir;
  Json::Value m_manifest;
  bool m_ready = false;
};

}  // namespace TIFFFixtures
