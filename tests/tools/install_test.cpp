// `cmake --install` into a prefix of its own: the installed host runs from
// any folder, with nothing of the build tree, and draws what the built host
// draws; moved elsewhere whole, it still runs; without its resource archive
// it says so in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

// `tool` with `arguments` in the folder `where`, its per-user folders in
// `home`, with no library path of the build's.
HostRun RunIn(const fs::path& where, const fs::path& home, const fs::path& tool,
              const std::vector<std::string>& arguments) {
  return HostTesting::RunToolWithHome(tool, home, arguments, home / "stderr.txt", where);
}

TEST(VoxmiraInstall, TheInstalledHostRunsFromAnyFolderAndDrawsAsTheBuiltOne) {
  HostFolder folder;
  const fs::path prefix = folder / "prefix";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(TestSupport::ShellQuote(VOXMIRA_CMAKE_COMMAND) + " --install " +
                                        TestSupport::ShellQuote(VOXMIRA_BUILD_DIR) + " --prefix " +
                                        TestSupport::ShellQuote(prefix.string()) + " 2>&1",
                                    &output),
            0)
      << output;
  for (const char* installed : {"bin/voxmira", "lib/libpyVoxmira.so.0", "share/voxmira/data.vf"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / installed)) << installed << "\n" << output;
  }

  // A folder far from the build tree and the prefix.
  const fs::path elsewhere = folder / "elsewhere";
  fs::create_directories(elsewhere / "projects");
  ASSERT_TRUE(
      folder.WriteFixture("tiff", elsewhere / "in", R"({"shape":[12,40,32],"dtype":"uint8","layout":"stack"})"));
  const fs::path home = folder / "home";
  const fs::path tool = prefix / "bin" / "voxmira";

  const HostRun info = RunIn(elsewhere, home, tool, {"--build-info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("resources: " + (prefix / "share" / "voxmira" / "data.vf").string()), std::string::npos)
      << info.out;

  const HostRun convert = RunIn(elsewhere, home, tool, {"convert", "in/stack.tif", "projects", "--name", "p"});
  ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
  const HostRun render = RunIn(elsewhere, home, tool, {"render", "projects/p/p.vxg", "installed.png"});
  ASSERT_EQ(render.status, 0) << render.out << render.err;
  EXPECT_EQ(render.err, "");

  // The same project through the host of the build tree: the same bytes.
  const HostRun built =
      folder.Run({"render", (elsewhere / "projects/p/p.vxg").string(), (folder / "built.png").string()});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string picture = TestSupport::ReadFileBytes(elsewhere / "installed.png");
  EXPECT_EQ(picture, TestSupport::ReadFileBytes(folder / "built.png"));
  // And a picture Pillow reads, of the default size, that shows something.
  std::string described;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                              " -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
                              "print(i.format, i.size[0], i.size[1], max(i.convert(\"L\").getdata()) > 0)' " +
                              TestSupport::ShellQuote((elsewhere / "installed.png").string()) + " 2>&1",
                          &described);
  EXPECT_EQ(described, "PNG 256 256 True\n");

  // The prefix moved whole keeps working: it names no path of its own.
  const fs::path moved = folder / "moved";
  fs::rename(prefix, moved);
  const HostRun movedInfo = RunIn(elsewhere, home, moved / "bin" / "voxmira", {"info", "projects/p/p.vxg"});
  EXPECT_EQ(movedInfo.status, 0) << movedInfo.err;

  // Without its archive: one line that says where it was looked for, not
  // the packer of a build tree, and no picture.
  fs::remove(moved / "share" / "voxmira" / "data.vf");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--build-info"},
        std::vector<std::string>{"render", "projects/p/p.vxg", "never.png"}}) {
    SCOPED_TRACE(arguments.front());
    const HostRun missing = RunIn(elsewhere, home, moved / "bin" / "voxmira", arguments);
    EXPECT_EQ(missing.status, 1);
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(missing.err);
    ASSERT_EQ(lines.size(), 1u) << missing.err;
    EXPECT_EQ(lines[0].rfind("voxmira: the resource archive data.vf is missing: it is in none of ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find((moved / "share" / "voxmira" / "data.vf").string()), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("buildDataWithArchive"), std::string::npos) << lines[0];
  }
  EXPECT_FALSE(fs::exists(elsewhere / "never.png"));
}

}  // namespace
