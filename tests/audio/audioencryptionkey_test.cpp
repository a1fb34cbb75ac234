// The audio key: the shipped default as the settings file names it (read by
// Python's xml.etree), audio scrambled with it as the independent keystream
// of tests/misc/scripts/scrambler_ref.py unscrambles it, and the settings
// that are refused.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioencryptionkey.h"
#include "misc/scrambler.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace {

// The text-key seeds of the keystream, as the scrambler's own test gives them.
constexpr std::uint64_t k_seed0 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t k_seed1 = 0xC2B2AE3D27D4EB4Full;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text += digits[static_cast<unsigned char>(c) >> 4];
    text += digits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

// One capture of 1354 16-bit samples, as the audio capture hands it over.
std::string Capture(std::uint64_t seed) { return TestSupport::PseudoRandomBytes(2708, seed); }

TEST(AudioEncryptionKey, TheShippedKeyUnscramblesAsTheSettingsFileNamesIt) {
  const std::string initial = s_audioEncryptionKey;
  ASSERT_EQ(initial.size(), 32u);
  const std::vector<std::string> captures = {Capture(1), Capture(2), std::string(2708, '\0'), "\x01"};
  std::ostringstream input;
  for (const std::string& capture : captures) {
    std::string scrambled = capture;
    ScrambleBuffer(scrambled.data(), scrambled.size(), s_audioEncryptionKey.c_str());
    EXPECT_NE(scrambled, capture);
    input << Hex(scrambled) << '\n';
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "scrambled.txt", input.str());
  std::string output;
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/audiokey_oracle.py") + " " +
      TestSupport::ShellQuote(TestSupport::InSourceTree("resources/DefaultVarConfig.xml")) + " " +
      std::to_string(k_seed0) + " " + std::to_string(k_seed1) + " < " +
      TestSupport::ShellQuote((dir / "scrambled.txt").string());
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::istringstream lines(output);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, initial);
  for (const std::string& capture : captures) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, Hex(capture));
  }
}

TEST(AudioEncryptionKey, ASettingOf32PrintableCharactersIsTakenOthersAreRefused) {
  const std::string initial = s_audioEncryptionKey;
  const std::string valid = "0123456789 abcdefghijklmnopqrst~";
  ASSERT_EQ(valid.size(), 32u);
  struct Row {
    const char* name;
    std::string setting;
  };
  const std::vector<Row> refused = {
      {"empty", ""},
      {"31 characters", valid.substr(1)},
      {"33 characters", valid + "x"},
      {"a control character", std::string(31, 'a') + "\x01"},
      {"a byte above 126", std::string(31, 'a') + "\xe9"},
  };
  {
    TestSupport::SettingsScope settings;
    settings.SetString("audioEncryptionKey", valid);
    EXPECT_TRUE(ReadAudioEncryptionKey());
    EXPECT_EQ(s_audioEncryptionKey, valid);
    for (const Row& row : refused) {
      SCOPED_TRACE(row.name);
      settings.SetString("audioEncryptionKey", row.setting);
      TestSupport::LogCapture log;
      EXPECT_FALSE(ReadAudioEncryptionKey());
      EXPECT_EQ(s_audioEncryptionKey, valid);
      EXPECT_NE(log.Text().find("\"audioEncryptionKey\""), std::string::npos) << log.Text();
    }
  }
  // The host may put a key back by hand.
  s_audioEncryptionKey = initial;
}

}  // namespace
