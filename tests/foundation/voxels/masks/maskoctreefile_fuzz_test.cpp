// Cut and corrupted mask files, with and without a backup: every one is
// refused or read within its bytes, never past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// One frame of 8 x 8 x 8 bricks with one level below the root: 1 + 8 = 9 blocks, numbered 0 to 8.
// The numbers must agree with those given to the oracle script below.
const MaskOctreeGeometry k_geometry{{8, 8, 8}, 1, 1, 8};
// Cuts and flips tried per variant; the small file has fewer bytes.
constexpr std::size_t k_maxTries = 4000;

// Opens the file and goes through both ways of reading masks. Damaged voxel values are accepted;
// what counts is that nothing crashes and that a valid raster is either a full 8-voxel block or
// the small 4-voxel one.
void ReadEverything(const fs::path& vxk) {
  MaskOctreeFile file;
  file.Init(vxk, k_geometry);
  for (int node = 0; node < 9; ++node) {
    const Raster raster = file.GetMaskBlockFromFile(0, node);
    if (raster.Valid()) {
      EXPECT_TRUE(raster.GetSize() == glm::ivec3(8) || raster.GetSize() == glm::ivec3(4));
    }
  }
  file.LoadMaskBricks(0, {0, 3, 8});
}

}  // namespace

TEST(MaskOctreeFileFuzz, CutAndFlippedFilesAreRefusedOrReadWithinTheirBytes) {
  // The setting is shared by the whole program, so it is set here and not left to whatever ran
  // before.
  ConfigManager::m_variables.SetBool("demoMode", false);
  TestSupport::TempDir dir;
  const fs::path source = dir / "source.vxk";
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/vxk_oracle.py") +
                              " write " + TestSupport::ShellQuote(source.string()) + " 8 8 8 1 1 8 --mib 0:0 0:3 0:8";
  ASSERT_EQ(TestSupport::RunCommand(command), 0);
  const std::string good = TestSupport::ReadFileBytes(source);
  const std::string backup = TestSupport::ReadFileBytes(dir / "source.mib");
  ASSERT_GT(good.size(), 36u);

  const fs::path vxk = dir / "fuzz.vxk";
  const fs::path mib = dir / "fuzz.mib";
  const std::size_t tries = std::min(good.size(), k_maxTries);
  for (bool withBackup : {false, true}) {
    for (std::size_t i = 0; i < tries; ++i) {
      // Spreads the positions evenly over the file: with up to 4,000 bytes each one is tried, with
      // 8,000 every second one. The result stays below the file's size, so flipped[at] exists.
      const std::size_t at = i * good.size() / tries;
      // Opening a file can write a backup beside it, so the backup is removed or rewritten before
      // each try.
      fs::remove(mib);
      if (withBackup) TestSupport::WriteFileBytes(mib, backup);
      TestSupport::WriteFileBytes(vxk, good.substr(0, at));
      ReadEverything(vxk);

      fs::remove(mib);
      if (withBackup) TestSupport::WriteFileBytes(mib, backup);
      std::string flipped = good;
      // An exclusive or with a value other than zero is sure to change the byte.
      flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
      TestSupport::WriteFileBytes(vxk, flipped);
      ReadEverything(vxk);
    }
  }
  // A spoiled backup beside a cut file.
  for (std::size_t i = 0; i < backup.size(); ++i) {
    std::string spoiled = backup;
    spoiled[i] = static_cast<char>(spoiled[i] ^ 0x5A);
    TestSupport::WriteFileBytes(mib, spoiled);
    // Losing 7 bytes takes the 4-byte mark and 3 bytes of the table offset from the 12-byte tail,
    // so the reader has to turn to the spoiled backup.
    TestSupport::WriteFileBytes(vxk, good.substr(0, good.size() - 7));
    ReadEverything(vxk);
  }
}
