#include "tiffstackoracle.h"

#include <sstream>

#include "support/testfiles.h"

namespace TiffStackOracle {

namespace {

// Paths here are temp paths without quotes or backslashes; escape anyway.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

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

  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tiffstack_oracle.py") +
                              " " + TestSupport::ShellQuote(manifest.string()) + " 2>&1",
                          &output);
  std::map<std::string, std::string> verdicts;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("OK ", 0) == 0) {
      verdicts[line.substr(3)] = "OK";
    } else if (line.rfind("FAIL ", 0) == 0) {
      const std::size_t colon = line.find(": ", 5);
      verdicts[line.substr(5, colon - 5)] = line;
    } else {
      // Anything else (a traceback) is kept under an empty name for the
      // failure message.
      verdicts[""] += line + "\n";
    }
  }
  return verdicts;
}

}  // namespace TiffStackOracle
