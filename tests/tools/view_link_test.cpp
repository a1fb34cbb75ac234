// The link to a running instance through voxmira view, as a user meets it:
// a view of a converted stack, then a Python client (another program of
// the user) hands it an access code, which the view looks up and answers
// with its box (logged without a screen, as a headless session shows it);
// a second view started meanwhile reports that the link is taken while the
// first keeps serving, and the first view's end removes the socket.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "hostrun.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string Deliver(const fs::path& socket, const std::string& text) {
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_LOCALLINK_CLIENT) +
                              " " + TestSupport::ShellQuote(socket.string()) + " Voxmira Voxmira_DDE " + TestSupport::LowerHex(text),
                          &output);
  return output;
}

TEST(ViewLink, ARunningViewAnswersAnotherProgramAndASecondViewLeavesItsLinkAlone) {
  HostFolder host;
  ASSERT_TRUE(host.WriteFixture("tiff", host / "in", R"({"shape": [8, 16, 16], "dtype": "uint8", "layout": "stack"})"));
  for (const char* name : {"first", "second"}) {
    const HostTesting::HostRun convert =
        host.Run({"convert", (host / "in" / "stack.tif").string(), (host / "projects").string(), "--name", name});
    ASSERT_EQ(convert.status, 0) << convert.err;
  }
  const fs::path home = host / "home";
  const fs::path socket = home / "run" / "voxmira" / "Voxmira_DDE";
  const fs::path log = home / ".local" / "state" / "Voxmira" / "voxmira-view.log";
  const auto view = [&](const char* name) {
    return std::make_unique<TestSupport::ChildProgram>(std::vector<std::string>{
        "/usr/bin/env", "VOXMIRA_HOME_ROOT=" + home.string(), "LP_NUM_THREADS=1", VOXMIRA_HOST_TOOL, "view",
        (host / "projects" / name / (std::string(name) + ".vxg")).string()});
  };
  auto first = view("first");
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(socket); }, std::chrono::seconds(120))) << "the view made no socket";

  std::string answer = Deliver(socket, "x::y::nope04");
  EXPECT_NE(answer.find("\"answers\": \"0101\""), std::string::npos) << answer;
  const std::string box = "Message box \"Invalid Access Code\" answered \"OK\" without a screen: Could not find a "
                          "server with access code: nope04";
  EXPECT_TRUE(WaitFor([&] { return TestSupport::ReadFileBytes(log).find(box) != std::string::npos; },
                      std::chrono::seconds(60)))
      << TestSupport::ReadFileBytes(log);

  auto second = view("second");
  ASSERT_TRUE(second->Started());
  const std::string taken = "Message box \"DdeNameService failed\" answered \"OK\" without a screen: DDE Failed to "
                            "initalize name service for Voxmira";
  EXPECT_TRUE(WaitFor([&] { return TestSupport::ReadFileBytes(log).find(taken) != std::string::npos; },
                      std::chrono::seconds(120)))
      << TestSupport::ReadFileBytes(log);
  answer = Deliver(socket, "x::y::still1");
  EXPECT_NE(answer.find("\"answers\": \"0101\""), std::string::npos) << "the first view stopped serving: " << answer;
  EXPECT_EQ(second->KillAndWait(SIGINT), 0);
  EXPECT_TRUE(fs::exists(socket)) << "the second view removed the first one's socket";

  EXPECT_EQ(first->KillAndWait(SIGINT), 0);
  EXPECT_FALSE(fs::exists(socket)) << "the view's end left its socket";
}

}  // namespace
