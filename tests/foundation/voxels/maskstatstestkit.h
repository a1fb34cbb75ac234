/*
 * Builds a project in a temporary folder and hands its paths, shape and options to a Python script
 * as one JSON case. Constructing a StatsProject writes the project; its write and check calls each
 * save a case file beside it and run the script in that mode through Model, whose text comes back
 * for the test to compare. Both modes name the same mask, project and table paths, so a later run
 * can find what an earlier one left.
 */
#pragma once
// A project for the mask statistics tests: two levels of blocks of random
// samples, and a mask file of label volumes drawn by the Python model.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/testfiles.h"
#include "twolevelproject.h"

namespace MaskStatsTesting {

namespace fs = std::filesystem;

// Stderr is merged into the output and trailing newlines are dropped, so a test can compare the
// result with a plain string. A failing run carries its status in front: status 1 with the output
// "bad" gives "exit 1: bad".
inline std::string Model(const std::string& mode, const fs::path& cases) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/mask_stats_model.py") +
                                                 " " + mode + " " + TestSupport::ShellQuote(cases.string()) + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

struct StatsProject {
  StatsProject(ProjectIO::DataType type, ProjectIO::Channels channels, int frames, glm::ivec3 block,
               glm::vec3 voxel, const std::string& unit)
      : frames(frames), block(block), voxel(voxel) {
    // The body can already use the folder, since members are initialised before it runs.
    project = TwoLevelProject::Write(dir.Path(), "cells", type, channels, frames, block, block * 2, 71, 3,
                                     [&](ProjectIO::Project& created) {
                                       created.SetVoxelSize(voxel);
                                       created.SetVoxelUnit(unit);
                                     });
  }
  ~StatsProject() { project.Close(); }

  // The unit comes from the caller, not from the constructor's unit, so a test states the bytes it
  // expects.
  std::string Case(bool stereology, bool intensities, const std::string& unitBytes) {
    std::string unit;
    for (const unsigned char c : unitBytes) {
      // JSON text of Latin-1 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, c < 0x80 ? "%c" : "\\u%04x", c);
      unit += escaped;
    }
    return "{\"vxk\": \"" + project.GetPathToVxkFile().string() + "\", \"npy\": \"" + (dir / "masks.npy").string() +
           "\", \"vxg\": \"" + (dir.Path() / "cells" / "cells.vxg").string() + "\", \"csv\": \"" +
           (dir / "stats.csv").string() + "\", \"block\": [" + std::to_string(block.x) + ", " +
           std::to_string(block.y) + ", " + std::to_string(block.z) + "], \"frames\": " + std::to_string(frames) +
           ", \"voxel\": [" + std::to_string(voxel.x) + ", " + std::to_string(voxel.y) + ", " +
           std::to_string(voxel.z) + "], \"unit\": \"" + unit + "\", \"stereology\": " +
           (stereology ? "true" : "false") + ", \"intensities\": " + (intensities ? "true" : "false") +
           ", \"inside\": [7, 12, 300, 99]" + extra + "}";
  }
  // Writes the mask file of the drawn label volumes.
  std::string WriteMasks() {
    const fs::path file = dir / "write.json";
    TestSupport::WriteFileBytes(file, Case(false, false, ""));
    return Model("write", file);
  }
  std::string Check(bool stereology, bool intensities, const std::string& unitBytes) {
    const fs::path file = dir / "check.json";
    TestSupport::WriteFileBytes(file, Case(stereology, intensities, unitBytes));
    return Model("check", file);
  }
  fs::path Csv() const { return dir / "stats.csv"; }
  // More members of the model's case, each beginning with ", ".
  std::string extra;

  int frames;
  glm::ivec3 block;
  glm::vec3 voxel;
  // Declared before project, so it is destroyed after it.
  TestSupport::TempDir dir;
  ProjectIO::Project project;
};

}  // namespace MaskStatsTesting
