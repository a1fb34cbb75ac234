#pragma once
// The DICOM tests' fixtures: written once per test program by
// scripts/dicom_fixtures.py (pydicom, dcmtk's tools, gdcm, opj_compress)
// into a temp folder, with what pydicom and dcmdjpeg find in them.
#include <json/json.h>

#include <string>

#include "foundation/voxels/raster/raster.h"
#include "packedrows.h"
#include "support/testfiles.h"

namespace DICOMFixtures {

using ::PackedRows;

class Folder {
 public:
  // Runs a script of the scripts folder with `mode` and the folder; fails
  // the current test when it does not succeed.
  Folder(const std::string& script, const std::string& mode);

  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  const Json::Value& Manifest() const { return m_manifest; }
  bool Ready() const { return m_ready; }

 private:
  TestSupport::TempDir m_dir;
  Json::Value m_manifest;
  bool m_ready = false;
};

// One folder per mode for the whole test program (made on first use).
const Folder& Shared(const std::string& mode);

}  // namespace DICOMFixtures
