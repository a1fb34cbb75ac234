#include "tiffstackoracle.h"

#include <sstream>

#include "support/testfiles.h"

namespace TiffStackOracle {

using TestSupport::JsonString;

std::map<std::string, std::string> Check(const std::vector<Case>& cases, const std::filesystem::path& folder) {
  std::ostringstream json;
  json << "[";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    json << (i ? ",\n" : "\n") << "{\"name\": " << JsonString(c.name) << ", \"tiff\": " << JsonString(c.tiff.string())
         << ", \"raw\": " << JsonString(c.raw.string()) << ", \"width\": " << c.width << ", \"height\": " << c.height
         << ", \"pages\": " << c.pages << ", \"bpv\": " << c.bytesPerVoxel << ", \"channels\": " << c.channels
         << ", \"mask\": " << (c.channelMask ? std::to_string(*c.channelMask) : "null")
         << ", \"exclusion\": " << (c.exclusion ? JsonString(c.exclusion->string()) : "null")
         << ", \"bigtiff\": " << (c.bigTiff ? "true" : "false")
         << ", \"tiffinfo\": " << (c.runTiffInfo ? "true" : "false") << ", \"checked_pages\": ";
    if (c.checkedPages.empty()) {
      json << "null";
    } else {
      for (std::size_t k = 0; k < c.checkedPages.size(); ++k) json << (k ? ", " : "[") << c.checkedPages[k];
      json << "]";
    }
    json << "}";
  }
  json << "\n]\n";
  const std::filesystem::path manifest = folder / "manifest.json";
  TestSupport::WriteFileBytes(manifest, json.str());

  return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tiffstack_oracle.py", manifest);
}

}  // namespace TiffStackOracle
