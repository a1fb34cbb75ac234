#include "support/fixturedisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace TestSupport {

bool UseFixtureDisplay(std::string* reason) {
  const char* fixture = std::getenv("VOXMIRA_XVFB_DIR");
  if (fixture == nullptr) return true;
  std::ifstream file(std::filesystem::path(fixture) / "display");
  std::string display;
  if (!(file >> display) || display.size() < 2 || display[0] != ':') {
    *reason = std::string("the X server fixture left no display in ") + fixture + "/display";
    return false;
  }
  setenv("DISPLAY", display.c_str(), 1);
  return true;
}

}  // namespace TestSupport
