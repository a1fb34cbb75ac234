#pragma once
// The volume action menu over projects opened from the main menu on a full
// Core: the projects are converted once per test program by the built
// `voxmira` host from tifffile volumes (scripts/volume_menu_fixtures.py) of
// 1 to 4 channels and 8-bit, 16-bit and float samples, entered in the
// library, and opened as a user opens them.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "menucoretest.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/mainmenustate.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"

namespace VolumeMenuFixtures {

struct Fixture {
  const char* name;
  const char* dtype;
  int channels;
  int frames;
};
inline constexpr Fixture k_fixtures[] = {{"grey8", "uint8", 1, 1},
                                         {"rgb16", "uint16", 3, 1},
                                         {"pair32f", "float32", 2, 1},
                                         {"four8", "uint8", 4, 3}};

inline std::string Script(const std::string& name) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name);
}

// The converted projects, kept for the whole program.
struct Converted {
  TestSupport::TempDir dir;
  std::map<std::string, std::string> paths;
  std::string thumbnails;  // thumbnail_fixtures.py's folder, when a test asks
};
inline Converted*& Projects() {
  static Converted* converted = nullptr;
  return converted;
}

inline std::string Convert(const Fixture& f) {
  using TestSupport::ShellQuote;
  Converted& converted = *Projects();
  const std::filesystem::path input = converted.dir / (std::string("in_") + f.name);
  std::string first;
  if (TestSupport::RunCommand(Script("volume_menu_fixtures.py") + " " + ShellQuote(input.string()) + " " + f.dtype +
                                  " " + std::to_string(f.channels) + " " + std::to_string(f.frames) + " 2>&1",
                              &first) != 0) {
    ADD_FAILURE() << first;
    return {};
  }
  while (!first.empty() && first.back() == '\n') first.pop_back();
  std::string output;
  if (TestSupport::RunCommand(ShellQuote(VOXMIRA_HOST_TOOL) + " convert " + ShellQuote(first) + " " +
                                  ShellQuote(converted.dir.Path().string()) + " --name " + f.name + " 2>&1",
                              &output) != 0) {
    ADD_FAILURE() << output;
    return {};
  }
  return (converted.dir / f.name / (std::string(f.name) + ".vxg")).string();
}

// The arguments the channel buttons under "ChannelButtonsAnchor" send, in
// order (empty for a child that is no button).
inline std::vector<std::string> ChannelButtonArguments(VF::GUI::Element* anchor) {
  std::vector<std::string> arguments;
  if (anchor == nullptr) return arguments;
  anchor->ForEachChild([&](VF::GUI::Element* child) {
    const auto* button = dynamic_cast<const VF::GUI::PointerElement*>(child);
    arguments.push_back(button != nullptr ? button->m_argument : std::string());
  });
  return arguments;
}

}  // namespace VolumeMenuFixtures

class ConvertedVolumeMenuTest : public MenuCoreTest {
 protected:
  static void SetUpTestSuite() {
    using namespace VolumeMenuFixtures;
    Projects() = new Converted();
    for (const Fixture& f : k_fixtures) Projects()->paths[f.name] = Convert(f);
  }
  static void TearDownTestSuite() {
    delete VolumeMenuFixtures::Projects();
    VolumeMenuFixtures::Projects() = nullptr;
  }

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    for (const VolumeMenuFixtures::Fixture& f : VolumeMenuFixtures::k_fixtures) {
      const std::string& path = VolumeMenuFixtures::Projects()->paths[f.name];
      ASSERT_FALSE(path.empty()) << f.name;
      TestSupport::PutLibraryEntry(*m_core->GetVolumeLibrary(), f.name, path);
    }
  }

  // Opens the library entry from the main menu; the volume menu on top.
  DenseVoxelActionMenuState* Open(const std::string& name) {
    m_machine->PushState<MainMenuState>();
    Frame();
    Send("dense_voxel_action", name);
    Frame();
    auto* menu = dynamic_cast<DenseVoxelActionMenuState*>(m_machine->GetFrontState());
    EXPECT_NE(menu, nullptr) << "states on the stack: " << m_machine->GetStateTypes().size();
    return menu;
  }
};
