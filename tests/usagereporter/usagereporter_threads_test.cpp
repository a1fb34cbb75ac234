// Events and activity times reported from several threads while the frame
// thread saves: none is lost, and the thread checker sees every access to
// the session under its lock.
#include <gtest/gtest.h>
#include <json/value.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "online/serverapp.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "usagereporter/usagereporter.h"
#include "usagefileoracle.h"

namespace {

// Four writer threads log events and activity time into one reporter while the test thread runs
// frames on it and reads the log times back. Afterwards the saved file is read, and its totals
// must equal the number of calls made. The order at the end matters: join the writers, let the
// inner block destroy the reporter, wait for the task manager, then read.
TEST(UsageReporterThreads, EventsFromFourThreadsDuringSavesAreAllCounted) {
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  TestSupport::SettingsScope settings;
  settings.SetString(UsageReporter::k_keySetting, "Thr34dsX");
  settings.SetString(ServerApp::k_addressSetting, "");
  constexpr int k_threads = 4;
  constexpr int k_perThread = 500;
  {
    UsageReporter reporter("6");
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      // t is captured by value because the loop changes it while the thread runs.
      threads.emplace_back([&reporter, &go, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < k_perThread; ++i) {
          reporter.LogEvent("shared");
          reporter.LogEvent("thread" + std::to_string(t));
          reporter.UpdateLogTime("hands", 0.5f);
        }
      });
    }
    // Holding the writers until here makes their calls overlap the frames below.
    go.store(true);
    // Every step passes the save interval: a save per frame.
    for (int frame = 0; frame < 40; ++frame) {
      reporter.Update(31.0f);
      (void)reporter.GetLogTimes();
    }
    // The lambdas refer to reporter and go, so they must finish before the block destroys both.
    for (std::thread& thread : threads) thread.join();
  }
  TaskManager::GetInstance()->WaitForAll();
  const Json::Value read = UsageOracle::Read("Thr34dsX");
  ASSERT_TRUE(read["problems"].empty()) << read["problems"].toStyledString();
  const Json::Value& sessions = read["document"]["sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  const Json::Value& session = sessions[0u];
  EXPECT_EQ(session["events"]["shared"], k_threads * k_perThread);
  for (int t = 0; t < k_threads; ++t) EXPECT_EQ(session["events"]["thread" + std::to_string(t)], k_perThread);
  // 0.5 is exact in binary, so 2000 additions give exactly 1000 in whatever order they happen.
  EXPECT_EQ(session["logtimes"]["hands"].asDouble(), 0.5 * k_threads * k_perThread);
  EXPECT_EQ(session["runtime"].asDouble(), 31.0 * 40);
}

}  // namespace
