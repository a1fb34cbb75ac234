// The presets reader over cut and byte-flipped copies of the default presets
// file: 500 truncations at evenly spaced lengths and 500 copies with one to
// four bytes changed by a seeded generator, each read in a child process with
// a time and memory bound. Every copy gives a list of presets (each preset's
// points read or skipped with a warning) or an empty list with the reason,
// never a crash or a sanitizer report.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menustates/transferfunctionmenustate.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Menu = TransferFunctionMenuState;
using TestSupport::ForkRun;
using TestSupport::RunForked;

constexpr int k_cuts = 500;
constexpr int k_flips = 500;

// 10: a list; 20: an empty list, its reason on standard error.
int ReadPresets(const std::string& bytes) {
  std::string problem;
  const Json::Value presets = Menu::ParsePresets(bytes, &problem);
  if (presets.isNull()) {
    std::fprintf(stderr, "warning: %s\n", problem.c_str());
    return 20;
  }
  for (const std::string& name : presets.getMemberNames()) {
    ::TransferFunction::ColorPoints colors;
    ::TransferFunction::OpacityPoints opacities;
    std::vector<std::string> warnings;
    Menu::PresetPoints(presets[name], name, &colors, &opacities, &warnings);
    for (const auto& [position, colour] : colors) {
      if (!(position >= 0.0f && position <= 1.0f) || !(colour.x >= 0.0f && colour.x <= 1.0f)) return 30;
    }
    for (const auto& [position, opacity] : opacities) {
      if (!(position >= 0.0f && position <= 1.0f) || !(opacity >= 0.0f && opacity <= 1.0f)) return 30;
    }
  }
  return 10;
}

TEST(TransferFunctionPresetsFuzz, CutAndFlippedPresetFilesGiveAListOrAnEmptyListAndAWarning) {
  const std::string original =
      TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / Menu::k_defaultPresetsFile);
  ASSERT_GT(original.size(), 100u);
  std::vector<std::string> inputs;
  for (int i = 0; i < k_cuts; ++i) inputs.push_back(original.substr(0, original.size() * i / k_cuts));
  std::mt19937 random(4711);
  for (int i = 0; i < k_flips; ++i) {
    std::string bytes = original;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    inputs.push_back(bytes);
  }
  TestSupport::TempDir dir;
  const fs::path errors = dir / "child.err";
  int lists = 0;
  int empty = 0;
  int failures = 0;
  for (std::size_t i = 0; i < inputs.size() && failures < 10; ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    const std::string& bytes = inputs[i];
    const ForkRun child = RunForked([&bytes] { return ReadPresets(bytes); }, 20, errors);
    const std::string err = TestSupport::ReadFileBytes(errors);
    const bool ok = child.exited && (child.code == 10 || child.code == 20) &&
                    err.find("Sanitizer") == std::string::npos && err.find("runtime error") == std::string::npos &&
                    child.maxResidentKiB < (1L << 20) && (child.code != 20 || err.find("warning: ") != std::string::npos);
    EXPECT_TRUE(ok) << child.Describe() << ", peak " << child.maxResidentKiB << " KiB\n" << err;
    if (!ok) {
      ++failures;
    } else if (child.code == 10) {
      ++lists;
    } else {
      ++empty;
    }
  }
  // Both roads were taken.
  EXPECT_GT(lists, 0);
  EXPECT_GT(empty, 0);
}

}  // namespace
