// A process killed while it saves its settings: the next start must find
// one whole "config.xml" holding either the old or the new values.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "configsandbox.h"
#include "configsettings/configmanager.h"
#include "support/childprocess.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_variableCount = 40;

std::string VariableName(int index) { return "generation" + std::to_string(index); }

// Keeps saving new generations until it is killed; tells the parent through
// `ready` when the first load is done.
[[noreturn]] void SaveForever(ConfigTest::Sandbox& box, int ready) {
  try {
    box.Enter();
    ConfigManager::LoadConfig();
    int generation = ConfigManager::GetIntVariable(VariableName(0).c_str());
    const char byte = 1;
    if (write(ready, &byte, 1) != 1) _exit(3);
    for (;;) {
      ++generation;
      for (int i = 0; i < k_variableCount; ++i) ConfigManager::m_variables.SetInt(VariableName(i).c_str(), generation);
      ConfigManager::SaveConfig();
    }
  } catch (...) {
    _exit(2);
  }
}

}  // namespace

TEST(ConfigManagerCrash, AKilledSaveLeavesOneWholeFileWithOldOrNewValues) {
  ConfigTest::Sandbox box;
  std::vector<std::string> defaults;
  for (int i = 0; i < k_variableCount; ++i) defaults.push_back("<int name=\"" + VariableName(i) + "\" value=\"0\" />");
  box.WriteResource("DefaultVarConfig.xml", ConfigTest::Document(defaults));
  const fs::path config = box.LocalFile("config.xml");

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
  int lastGeneration = 0;
  int advanced = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const TestSupport::KilledRun run = TestSupport::ForkAndKill(
        [&box](int ready) { SaveForever(box, ready); }, std::chrono::microseconds(delayMicroseconds(random)));
    ASSERT_TRUE(run.forked);
    ASSERT_TRUE(run.started) << "the saving process stopped before its first save, status " << run.status;
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "the saving process failed by itself, status " << run.status;

    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(config.c_str());
    ASSERT_TRUE(parsed) << parsed.description();
    int generation = -1;
    int count = 0;
    for (pugi::xml_node element : document.child("config").children("int")) {
      const int value = element.attribute("value").as_int(-1);
      if (generation == -1) generation = value;
      ASSERT_EQ(value, generation) << "a file mixing two saves";
      ++count;
    }
    ASSERT_EQ(count, k_variableCount);
    ASSERT_GE(generation, lastGeneration) << "a save was lost";
    if (generation > lastGeneration) ++advanced;
    lastGeneration = generation;
  }
  // The kills fell among the saves, not only before them.
  EXPECT_GT(advanced, 10);
}
