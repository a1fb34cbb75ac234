// A conversion killed at any moment leaves a project that voxmira info
// reports as interrupted or invalid, or as valid with every value right:
// never valid with a wrong voxel size, unit or image size.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostrun.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

// 512 x 1024 x 256 voxels of 16 bits: 256 MiB. 1 / 20000 cm is 0.5 um.
constexpr const char* k_stack = R"({"shape":[256,1024,512],"dtype":"uint16","layout":"stack","resolution":20000})";

// voxmira convert as a child of its own, so that it can be killed.
pid_t StartConversion(const HostFolder& folder, const std::string& name) {
  std::vector<std::string> arguments = {VOXMIRA_HOST_TOOL, "convert", (folder / "input" / "stack.tif").string(),
                                        (folder / "projects").string(), "--name", name};
  std::vector<std::string> environment = {"VOXMIRA_HOME_ROOT=" + (folder / "home").string()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string(*variable).rfind("VOXMIRA_HOME_ROOT=", 0) != 0) environment.emplace_back(*variable);
  }
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (folder / (name + ".log")).string();
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

// Whether the child was killed (rather than having ended by itself).
bool KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// Whether the volume file ends in its index table's marker "INDX": the
// moment the volume is complete and the project would open as valid.
bool VolumeIsComplete(const fs::path& volume) {
  std::ifstream in(volume, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 40) return false;
  char tail[4] = {};
  in.seekg(size - 4);
  in.read(tail, 4);
  return in && std::string(tail, 4) == "INDX";
}

// What voxmira info makes of what a conversion left: interrupted, invalid
// or not a project at all are all fine; valid must come with every value.
// Returns whether it was valid.
bool ExpectNeverValidWithAWrongValue(const HostFolder& folder, const fs::path& volume) {
  const HostRun info = folder.Run({"info", volume.string()});
  const Json::Value summary = HostTesting::ParseJson(info.out);
  if (!summary.isObject() || summary["status"].asString() != "PS_VALID") return false;
  EXPECT_EQ(info.status, 0) << info.err;
  const int size[3] = {512, 1024, 256};
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(summary["size"][axis].asInt(), size[axis]) << info.out;
    EXPECT_NEAR(summary["voxelSize"][axis].asDouble(), 0.5, 1e-6) << info.out;
  }
  EXPECT_EQ(summary["voxelUnit"].asString(), "\xCE\xBCm") << info.out;
  EXPECT_EQ(summary["dataType"].asString(), "UINT16") << info.out;
  EXPECT_EQ(summary["channels"].asInt(), 1) << info.out;
  EXPECT_EQ(summary["frames"].asInt(), 1) << info.out;
  return true;
}

TEST(VoxmiraConvertKilled, NeverLeavesAValidProjectWithAWrongValue) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", k_stack));
  const auto volumeOf = [&folder](const std::string& name) { return folder / "projects" / name / (name + ".vxg"); };

  // A whole run sets the span in which the kills land.
  const auto start = std::chrono::steady_clock::now();
  const pid_t whole = StartConversion(folder, "whole");
  ASSERT_GT(whole, 0);
  int status = 0;
  waitpid(whole, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << TestSupport::ReadFileBytes(folder / "whole.log");
  EXPECT_TRUE(ExpectNeverValidWithAWrongValue(folder, volumeOf("whole")));

  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> moment(0.0, 1.1 * seconds);
  int valid = 0;
  for (int k = 0; k < 10; ++k) {
    const std::string name = "kill" + std::to_string(k);
    const double wait = moment(random);
    SCOPED_TRACE(name + " after " + std::to_string(wait) + " s");
    const pid_t pid = StartConversion(folder, name);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    KillAndReap(pid);
    if (ExpectNeverValidWithAWrongValue(folder, volumeOf(name))) ++valid;
  }

  // The moment the volume file becomes complete: its table is written, the
  // metadata archive not yet.
  const std::string name = "complete";
  const pid_t pid = StartConversion(folder, name);
  ASSERT_GT(pid, 0);
  while (!VolumeIsComplete(volumeOf(name))) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const bool killed = KillAndReap(pid);
  std::printf("random kills that left a valid project: %d of 10; the kill at completion %s\n", valid,
              killed ? "landed" : "came after the end");
  EXPECT_TRUE(ExpectNeverValidWithAWrongValue(folder, volumeOf(name)));
  EXPECT_EQ(folder.CheckLeaves(volumeOf(name), folder / "input" / "source.npy").rfind("ok", 0), 0u);
  // Opened once, the project was archived; it opens from its archive alike.
  EXPECT_TRUE(ExpectNeverValidWithAWrongValue(folder, volumeOf(name)));
}

}  // namespace
