// Damaged settings files from a fixed seed through the configuration
// manager, each in its own process with a time bound (and a memory bound
// where no sanitizer reserves the address space). The rule for each: no
// crash, no sanitizer report; a file that libxml2 (xmllint) finds not
// well-formed is never saved over without a byte copy beside it; what the
// manager saves is well-formed.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "configsandbox.h"
#include "configsettings/configmanager.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ConfigTest::Document;
using ConfigTest::Sandbox;

constexpr int k_cases = 100;
constexpr unsigned k_seconds = 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool k_addressSpaceBound = false;
#else
constexpr bool k_addressSpaceBound = true;
#endif

const std::string k_defaults = Document({
    "<string name=\"avatarName\" value=\"Guest &amp; friend\" />",
    "<int name=\"maxLevel\" value=\"5\" />",
    "<bool name=\"demoMode\" value=\"False\" />",
    "<float name=\"globalAudioGain\" value=\"0.8\" />",
    "<vec3 name=\"teleprompterPosition\" value=\"0 1.5 -2\" />",
    "<vec2 name=\"podiumOffset\" value=\"0.25 -0.5\" />",
    "<int name=\"skyboxID\" value=\"3\" />",
});

std::string Damage(const std::string& whole, std::mt19937& random) {
  std::string bytes = whole;
  const auto at = [&](std::size_t size) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, size == 0 ? 0 : size - 1)(random));
  };
  const char specials[] = {'<', '>', '"', '&', '/', '=', '\0', '\x01', '\xff', ' '};
  switch (random() % 5) {
    case 0: bytes.resize(at(bytes.size())); break;
    case 1: bytes[at(bytes.size())] ^= static_cast<char>(1 + random() % 255); break;
    case 2: bytes[at(bytes.size())] = specials[random() % sizeof specials]; break;
    case 3: {
      const std::size_t from = at(bytes.size());
      bytes.erase(from, 1 + random() % 40);
      break;
    }
    default: {
      const std::size_t from = at(bytes.size());
      bytes.insert(at(bytes.size()), bytes.substr(from, 1 + random() % 40));
      break;
    }
  }
  return bytes;
}

TEST(ConfigManagerFuzz, DamagedSettingsFilesAreNeverLostAndNeverCrash) {
  // The settings file as the manager writes it.
  std::string whole;
  ConfigTest::RunInFreshProcess([&] {
    Sandbox box;
    box.Enter();
    box.WriteResource("DefaultVarConfig.xml", k_defaults);
    ConfigManager::LoadConfig();
    ConfigManager::SaveConfig();
    TestSupport::WriteFileBytes(fs::path(testing::TempDir()) / "voxmira-config-fuzz-base.xml",
                                TestSupport::ReadFileBytes(box.LocalFile("config.xml")));
  });
  const fs::path base = fs::path(testing::TempDir()) / "voxmira-config-fuzz-base.xml";
  whole = TestSupport::ReadFileBytes(base);
  fs::remove(base);
  ASSERT_NE(whole.find("maxLevel"), std::string::npos);

  std::mt19937 random(20270102);
  int run = 0;
  for (int n = 0; n < k_cases; ++n) {
    const std::string damaged = Damage(whole, random);
    SCOPED_TRACE("case " + std::to_string(n));
    ConfigTest::RunInFreshProcess([&] {
      alarm(k_seconds);
      if (k_addressSpaceBound) {
        const rlimit memory{rlim_t{1} << 31, rlim_t{1} << 31};
        setrlimit(RLIMIT_AS, &memory);
      }
      Sandbox box;
      box.Enter();
      box.WriteResource("DefaultVarConfig.xml", k_defaults);
      fs::create_directories(box.LocalFolder());
      const fs::path config = box.LocalFile("config.xml");
      TestSupport::WriteFileBytes(config, damaged);
      const bool wellFormed = ConfigTest::Xmllint(config).empty();
      ConfigManager::LoadConfig();
      ConfigManager::SetIntVariable("maxLevel", 7);
      ConfigManager::SaveConfig();
      EXPECT_EQ(ConfigTest::Xmllint(config), "");
      if (!wellFormed) {
        bool kept = TestSupport::ReadFileBytes(config) == damaged;
        for (const auto& item : fs::directory_iterator(box.LocalFolder()))
          kept = kept || (item.path().filename().string().rfind("config.xml.damaged-", 0) == 0 &&
                          TestSupport::ReadFileBytes(item.path()) == damaged);
        EXPECT_TRUE(kept) << "the damaged file was saved over without a copy:\n" << damaged;
      }
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      EXPECT_LT(usage.ru_maxrss, 1024L * 1024L) << "kilobytes at most";
    });
    // A child inherits the failures before it: the first one is the finding.
    if (HasFailure()) break;
    ++run;
  }
  std::printf("%d damaged settings files\n", run);
}

}  // namespace
