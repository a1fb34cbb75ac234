// voxmira info and render only look at a project: after them every file of
// the converted project has the bytes and the modification time it had, and
// no backup of the metadata archive has appeared. (That a session which
// changes the metadata still archives it is checked where the store is.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

TEST(VoxmiraReadOnlyCommands, InfoAndRenderLeaveEveryFileOfTheProjectAsItWas) {
  HostFolder host;
  ASSERT_TRUE(host.WriteFixture("tiff", host / "source",
                                R"({"shape": [20, 24, 30], "dtype": "uint16", "layout": "stack",
                                    "resolution": 10000})"));
  const HostRun convert =
      host.Run({"convert", (host / "source" / "stack.tif").string(), (host / "projects").string(), "--name", "p"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const fs::path folder = host / "projects" / "p";
  const fs::path volume = folder / "p.vxg";
  const TestSupport::FolderState before = TestSupport::ReadFolderState(folder);
  ASSERT_EQ(before.count("p.vxm"), 1u);
  // Well above the file system's time resolution: a rewrite shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  struct Step {
    const char* what;
    std::vector<std::string> arguments;
  };
  const Step steps[] = {
      {"info", {"info", volume.string()}},
      {"info of the folder", {"info", folder.string()}},
      {"render", {"render", volume.string(), (host / "p.png").string()}},
      {"render with a camera",
       {"render", volume.string(), (host / "q.png").string(), "--eye", "0", "0", "3", "--target", "0", "0", "0",
        "--size", "64"}},
      {"info after render", {"info", volume.string()}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const HostRun run = host.Run(step.arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const TestSupport::FolderState after = TestSupport::ReadFolderState(folder);
    EXPECT_EQ(after.count("p.bak"), 0u) << "a backup was made";
    for (const auto& [name, state] : before) {
      ASSERT_EQ(after.count(name), 1u) << name << " is gone";
      EXPECT_TRUE(after.at(name).first == state.first) << name << " has other bytes";
      EXPECT_TRUE(after.at(name).second == state.second) << name << " was written";
    }
    EXPECT_EQ(after.size(), before.size()) << "a file was added";
  }
  EXPECT_TRUE(fs::is_regular_file(host / "p.png"));
}

}  // namespace
