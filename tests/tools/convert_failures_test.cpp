// voxmira convert refuses what it cannot do with a non-zero exit and a
// message on standard error, and leaves nothing behind outside the parent
// folder it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

TEST(VoxmiraConvert, RefusesBadInputWithAMessage) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", R"({"shape":[3,8,8],"dtype":"uint8","layout":"stack"})"));
  TestSupport::WriteFileBytes(folder / "input" / "notes.txt", "not an image\n");
  TestSupport::WriteFileBytes(folder / "input" / "broken.tif", "II*\0garbage");
  ASSERT_TRUE(folder.WriteFixture("nifti", folder / "float",
                                  R"({"shape":[1,2,3,4],"dtype":"float32","pixdim":[1,1,1],"name":"vol.nii"})"));
  TestSupport::WriteFileBytes(folder / "input" / "cut.nii", "\x5c\x01\0\0short");
  ASSERT_TRUE(folder.WriteFixture("czi", folder / "colour",
                                  R"({"shape":[1,2,3,4],"dtype":"uint8","pixelType":"Bgr24"})"));
  TestSupport::WriteFileBytes(folder / "input" / "cut.lif", "\x70\0\0\0");
  TestSupport::WriteFileBytes(folder / "input" / "text.ims", "not an HDF5 file\n");
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "tiled",
                                  R"({"shape":[2,32,32],"dtype":"uint8","layout":"stack","tile":16})"));
  const std::string stack = (folder / "input" / "stack.tif").string();
  const std::string parent = folder.MadeFolder("parent");

  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"missing file", {"convert", (folder / "input" / "absent.tif").string(), parent}, "no such file"},
      {"not an image", {"convert", (folder / "input" / "notes.txt").string(), parent}, "not an image file"},
      {"unreadable TIFF", {"convert", (folder / "input" / "broken.tif").string(), parent}, "TIFF"},
      // A refused sample type must not become a project of zero planes.
      {"float NIfTI", {"convert", (folder / "float" / "vol.nii").string(), parent}, "NIfTI"},
      {"cut NIfTI", {"convert", (folder / "input" / "cut.nii").string(), parent}, "NIfTI"},
      {"colour CZI", {"convert", (folder / "colour" / "vol.czi").string(), parent}, "pixel type Bgr24"},
      {"cut LIF", {"convert", (folder / "input" / "cut.lif").string(), parent}, "cannot read the header"},
      {"not an Imaris file", {"convert", (folder / "input" / "text.ims").string(), parent}, "not an HDF5 file"},
      // The reader's reason, not only a notification above the last line.
      {"tiled TIFF", {"convert", (folder / "tiled" / "stack.tif").string(), parent}, "stored in tiles"},
      {"name climbing out", {"convert", stack, parent, "--name", "../escape"}, "cannot be created"},
      {"name of the parent", {"convert", stack, parent, "--name", ".."}, "cannot be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HostRun run = folder.Run(c.arguments);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The last line carries it all: the file and the reason.
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_NE(lines.back().find(c.message), std::string::npos) << run.err;
    if (c.arguments.size() == 3) {
      EXPECT_NE(lines.back().find(std::filesystem::path(c.arguments[1]).filename().string()), std::string::npos)
          << run.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "escape"));
  EXPECT_FALSE(std::filesystem::exists(folder / "escape.vxg"));
}

TEST(VoxmiraConvert, RejectsMalformedCommandsWithUsage) {
  HostFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {"convert"},
      {"convert", "only-one-argument.tif"},
      {"convert", "a.tif", "out", "--ram-limit"},
      {"convert", "a.tif", "out", "--ram-limit", "lots"},
      {"convert", "a.tif", "out", "--ram-limit", "0"},
      {"convert", "a.tif", "out", "--ram-limit", "99999999999999999999"},
      {"convert", "a.tif", "out", "--colour"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    const HostRun run = folder.Run(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: voxmira convert"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
}

// A plane that cannot be read ends the conversion as a failure: the user is
// told, the exit status says so, and the project is not reported valid.
TEST(VoxmiraConvert, ExitsNonZeroWhenAPlaneCannotBeRead) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[6,64,64],"dtype":"uint16","layout":"planes"})"));
  const auto damaged = input / "plane_004.tif";
  const std::string bytes = TestSupport::ReadFileBytes(damaged);
  TestSupport::WriteFileBytes(damaged, bytes.substr(0, bytes.size() / 2));

  const HostRun run = folder.Run({"convert", (input / "plane_000.tif").string(), (folder / "out").string()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("voxmira: the conversion failed"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("progress 100.0%"), std::string::npos) << run.out;

  const HostRun info = folder.Run({"info", (folder / "out" / "plane_000" / "plane_000.vxg").string()});
  if (info.status == 0) {
    EXPECT_NE(HostTesting::ParseJson(info.out)["status"].asString(), "PS_VALID") << info.out;
  }
}

// A BMP plane of another size than the first would be cropped or padded
// into the series: the conversion fails, its last line naming the plane and
// both sizes, whichever of the two is the odd one.
TEST(VoxmiraConvert, RefusesABmpSeriesWhosePlanesDifferInSize) {
  HostFolder folder;
  const auto series = folder / "series";
  ASSERT_TRUE(folder.WriteFixture("bmp", series, R"({"shape":[4,7,13,3]})"));
  ASSERT_TRUE(folder.WriteFixture("bmp", folder / "large", R"({"shape":[1,10,20,3]})"));
  ASSERT_TRUE(folder.WriteFixture("bmp", folder / "row", R"({"shape":[1,1,13,3]})"));
  const auto copy = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::overwrite_existing);
  };
  std::filesystem::copy(series, folder / "first_row");
  copy(folder / "large" / "plane_000.bmp", series / "plane_002.bmp");
  copy(folder / "row" / "plane_000.bmp", folder / "first_row" / "plane_000.bmp");

  struct Case {
    std::filesystem::path input;
    std::string last;
  };
  const Case cases[] = {
      {series / "plane_000.bmp", "BMP file " + (series / "plane_002.bmp").string() +
                                     " does not match the first file of the series: width 20 instead of 13, height "
                                     "10 instead of 7"},
      {folder / "first_row" / "plane_001.bmp",
       "BMP file " + (folder / "first_row" / "plane_000.bmp").string() +
           ", the first of the series, does not match most of its other files: height 1 instead of 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.string());
    const HostRun run = folder.Run({"convert", c.input.string(), (folder / "out").string(), "--name", "p"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("voxmira: ", 0), 0u) << run.err;
    EXPECT_NE(lines.back().find(c.last), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
  }
}

// A budget too small for one block task is refused before anything is
// written rather than leaving the tasks waiting for memory that never comes.
TEST(VoxmiraConvert, ExitsNonZeroForAMemoryBudgetTooSmallForOneBlock) {
  HostFolder folder;
  const auto input = folder / "input";
  // One 1024 x 512 x 8 block of 16-bit voxels: 8 MiB raw, twice that for
  // its task.
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[8,512,1024],"dtype":"uint16","layout":"stack"})"));
  const HostRun run =
      folder.Run({"convert", (input / "stack.tif").string(), (folder / "out").string(), "--ram-limit", "1"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  // One line, with the least limit that would do, and no project folder.
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_EQ(lines.back(), "voxmira: the RAM limit of 1 MiB is too small to convert " + (input / "stack.tif").string() +
                              ": one block task of its conversion needs more than 25231648 bytes; give --ram-limit "
                              "25 or more");
  EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
  const HostRun enough =
      folder.Run({"convert", (input / "stack.tif").string(), (folder / "out").string(), "--ram-limit", "25"});
  EXPECT_EQ(enough.status, 0) << enough.out << enough.err;
}

}  // namespace
