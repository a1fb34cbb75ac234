// voxmira info on what is not a finished project, and the creation date
// of a converted one.
#include <gtest/gtest.h>

#include <ctime>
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

// The conversion stamps the project's creation time: info prints it, and
// Python's datetime reads it as ISO 8601 in UTC between the times taken
// before and after the conversion; the archive holds it as a length and
// its bytes (zipfile and plyvel read it). A project written before the
// stamp existed (the record deleted from its archive by plyvel) still
// opens, its date null.
TEST(VoxmiraInfo, PrintsTheCreationDateTheConversionStampedAndNullForAProjectWithout) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("tiff", input, R"({"shape":[3,8,10],"dtype":"uint8","layout":"stack"})"));
  const auto projects = folder / "projects";
  const std::time_t before = std::time(nullptr);
  const HostRun convert = folder.Run({"convert", (input / "stack.tif").string(), projects.string(), "--name", "dated"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
  const auto volumeFile = projects / "dated" / "dated.vxg";
  const auto archive = projects / "dated" / "dated.vxm";

  const HostRun info = folder.Run({"info", volumeFile.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  const Json::Value summary = HostTesting::ParseJson(info.out);
  ASSERT_TRUE(summary["creationDate"].isString()) << info.out;
  const std::string stamp = summary["creationDate"].asString();
  EXPECT_EQ(HostTesting::RunScript("creation_date.py", TestSupport::ShellQuote(stamp) + " " + std::to_string(before) +
                                                           " " + std::to_string(after)),
            "ok\n");
  const std::string oracle =
      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../projectfileio/scripts/metadata_archive_oracle.py";
  std::string stored;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(oracle) + " read " +
                                        TestSupport::ShellQuote(archive.string()) + " creationTimestamp 2>&1",
                                    &stored),
            0)
      << stored;
  const std::string length(1, static_cast<char>(stamp.size()));
  EXPECT_EQ(stored, TestSupport::LowerHex(length + std::string(3, '\0') + stamp) + "\n");

  std::string deleted;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(oracle) + " delete " +
                                        TestSupport::ShellQuote(archive.string()) + " creationTimestamp 2>&1",
                                    &deleted),
            0)
      << deleted;
  const HostRun older = folder.Run({"info", volumeFile.string()});
  EXPECT_EQ(older.status, 0) << older.err;
  EXPECT_EQ(older.err, "");
  const Json::Value undated = HostTesting::ParseJson(older.out);
  EXPECT_EQ(undated["status"].asString(), "PS_VALID") << older.out;
  EXPECT_TRUE(undated.isMember("creationDate")) << older.out;
  EXPECT_TRUE(undated["creationDate"].isNull()) << older.out;
  EXPECT_EQ(undated["size"], summary["size"]);
}

}  // namespace
