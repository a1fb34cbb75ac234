// Settings read, changed, saved and restored from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "configsandbox.h"
#include "configsettings/configmanager.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace fs = std::filesystem;

// Four writers each raise a counter of their own and all overwrite one shared label, while one
// thread reads and another keeps forcing restores. After the joins, the callback total, the file
// and the values in memory must agree.
TEST(ConfigManagerThreads, ConcurrentGetsSetsSavesAndRestoresStayConsistent) {
  ConfigTest::Sandbox box;
  box.Enter();
  constexpr int k_writers = 4;
  constexpr int k_changes = 40;
  std::vector<std::string> defaults = {"<int name=\"restored\" value=\"17\" />",
                                       "<string name=\"label\" value=\"start\" />"};
  // Counters start at -1, a value no writer sets, so a default can be told from a written value.
  for (int w = 0; w < k_writers; ++w) defaults.push_back("<int name=\"counter" + std::to_string(w) + "\" value=\"-1\" />");
  box.WriteResource("DefaultVarConfig.xml", ConfigTest::Document(defaults));
  // The user's file lacks "restored", which the first read brings back.
  fs::create_directories(box.LocalFolder());
  TestSupport::WriteFileBytes(box.LocalFile("config.xml"), ConfigTest::Document({"<int name=\"counter0\" value=\"-1\" />"}));
  ConfigManager::Init();
  ConfigManager::LoadConfig();

  std::atomic<int> calls{0};
  // Named because the restoring thread registers it again. The count is atomic since several
  // writers may trigger it at once.
  const std::function<void()> count = [&calls] { calls.fetch_add(1); };
  ConfigManager::SetVariableChangedCallback(count);

  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < k_writers; ++w) {
    // w is captured by value because the loop changes it while the thread is already running.
    threads.emplace_back([w] {
      const std::string name = "counter" + std::to_string(w);
      for (int i = 0; i < k_changes; ++i) {
        ConfigManager::SetIntVariable(name.c_str(), i);
        ConfigManager::SetStringVariable("label", name + ":" + std::to_string(i));
      }
    });
  }
  std::atomic<int> wrongReads{0};
  threads.emplace_back([&] {
    while (writing.load()) {
      for (int w = 0; w < k_writers; ++w) {
        const int value = ConfigManager::GetIntVariable(("counter" + std::to_string(w)).c_str());
        // Valid reads run from the default -1 to the last written value, 39.
        if (value < -1 || value >= k_changes) wrongReads.fetch_add(1);
      }
      ConfigManager::GetStringVariable("label");
    }
  });
  threads.emplace_back([&] {
    // The recovery path, which restores from the defaults while others
    // save: once for a variable the user's file lacks, every time for one
    // that the defaults lack too.
    while (writing.load()) {
      if (ConfigManager::GetIntVariable("restored") != 17) wrongReads.fetch_add(1);
      if (ConfigManager::GetFloatVariable("neverDefined") != 0.0f) wrongReads.fetch_add(1);
      ConfigManager::m_variables.Save(VF::FileHandle(new VF::MemoryFileAppenable(), "walk.xml"));
      ConfigManager::CreateTempConfig();
      ConfigManager::SetVariableChangedCallback(count);
    }
  });
  // The writers fill the first four slots. The flag falls only after they finish, so the other two
  // loops span all the writing, and before the remaining joins, which would otherwise never
  // return.
  for (int w = 0; w < k_writers; ++w) threads[w].join();
  writing.store(false);
  for (std::size_t t = k_writers; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(wrongReads.load(), 0);
  // Two sets per pass make 2 * 4 * 40 = 320. Every set brings a new value, so each counts once,
  // and restores must add nothing.
  EXPECT_EQ(calls.load(), 2 * k_writers * k_changes);
  const fs::path config = box.LocalFile("config.xml");
  EXPECT_EQ(ConfigTest::CheckConfig(config), "");
  const std::string text = TestSupport::ReadFileBytes(config);
  for (int w = 0; w < k_writers; ++w) {
    // The label's final text depends on which writer came last; a counter has one writer, so it
    // must end at 39.
    EXPECT_NE(text.find("<int name=\"counter" + std::to_string(w) + "\" value=\"" + std::to_string(k_changes - 1) + "\""),
              std::string::npos)
        << text;
    EXPECT_EQ(ConfigManager::GetIntVariable(("counter" + std::to_string(w)).c_str()), k_changes - 1);
  }
  EXPECT_FALSE(fs::exists(box.LocalFile("config.tmp")));
}
