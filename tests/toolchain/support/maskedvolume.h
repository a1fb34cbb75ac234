#pragma once
// A converted 64^3 volume (voxel size (0.5, 0.5, 2)) whose mask file,
// written by tests/projectfileio/scripts/mask_oracle.py, paints ids 3, 7
// and 300 over its one block, and whose store (tests/projects/scripts/
// mask_edit_oracle.py) names 3 "nucleus" and colours 7 0x2040605a and 3
// 0xc0c0c0ff; and the painter of every time point of a series's mask.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "projectfileio/project.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "toolchain/support/convertedvolume.h"

namespace MaskedVolume {

// Paints `ids` (repeated over the voxels, x fastest) into the one block of
// each of the project's first `frames` time points by mask_oracle.py;
// failures are the test's.
inline void PaintEveryFrame(const std::filesystem::path& folder, int frames, const std::string& ids) {
  const std::string maskOracle = TestSupport::InSourceTree("tests/projectfileio/scripts/mask_oracle.py");
  std::string vxk;
  {
    ProjectIO::Project opened = ProjectIO::OpenProject(folder);
    vxk = std::string(opened.GetPathToVxkFile());
    opened.GetDBAccessor().Close();
    opened.Close();
  }
  const std::string s = std::to_string(ConvertedVolume::k_side);
  std::string records;
  for (int f = 0; f < frames; ++f)
    records += std::string(f > 0 ? ", " : "") + "{\"frame\": " + std::to_string(f) + ", \"path\": 0, \"ids\": " + ids + "}";
  TestSupport::WriteFileBytes(folder.parent_path() / "mask.json",
                              "{\"out\": \"" + vxk + "\", \"block\": [" + s + ", " + s + ", " + s +
                                  "], \"frames\": " + std::to_string(frames) + ", \"levels\": 0, \"records\": [" +
                                  records + "]}");
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(maskOracle) +
                                        " write " +
                                        TestSupport::ShellQuote((folder.parent_path() / "mask.json").string()),
                                    &output),
            0)
      << output;
}

// The project folder written at `at`, its voxels given by `sample`;
// failures are the test's.
inline std::filesystem::path Write(const std::filesystem::path& at,
                                   const ConvertedVolume::Sample& sample = ConvertedVolume::Ramp()) {
  const std::string maskStore = TestSupport::InSourceTree("tests/projects/scripts/mask_edit_oracle.py");
  std::string store;
  const std::filesystem::path folder =
      ConvertedVolume::WriteVolume(at, glm::vec3(0.5f, 0.5f, 2.0f), sample, &store);
  PaintEveryFrame(folder, 1, "[3, 7, 300, 0]");
  std::string output;
  TestSupport::WriteFileBytes(folder.parent_path() / "spec.txt",
                              "name default 3 nucleus\ncolours default 7:2040605a 3:c0c0c0ff\n");
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(maskStore) + " put " +
                                        TestSupport::ShellQuote(store) + " " +
                                        TestSupport::ShellQuote((folder.parent_path() / "spec.txt").string()),
                                    &output),
            0)
      << output;
  return folder;
}

}  // namespace MaskedVolume
