// voxmira info on what is not a finished project.
#include <gtest/gtest.h>

#include <string>

#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

TEST(VoxmiraInfo, RefusesWhatIsNotAProject) {
  HostFolder folder;
  TestSupport::WriteFileBytes(folder / "fake.vxg", "vx");
  TestSupport::WriteFileBytes(folder / "other.vxg", std::string(64, 'x'));
  // The magic of a volume file and nothing after it.
  TestSupport::WriteFileBytes(folder / "short.vxg", std::string("vxgl\x02\0\0\0", 8));

  for (const std::string name : {"absent.vxg", "fake.vxg", "other.vxg", "short.vxg"}) {
    SCOPED_TRACE(name);
    const HostRun run = folder.Run({"info", (folder / name).string()});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("voxmira: "), std::string::npos) << run.err;
    // A script still reads one document, which says the file is no project.
    EXPECT_EQ(HostTesting::ParseJson(run.out)["status"].asString(), "PS_INVALID") << run.out;
  }
  const HostRun usage = folder.Run({"info"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: voxmira info"), std::string::npos) << usage.err;
}

}  // namespace
