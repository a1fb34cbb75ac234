// Ten thousand random panel events on the narrator tool of both hands,
// each batch in a fresh copy of this program bounded in time and in peak
// memory (under AddressSanitizer in the sanitizer build): the panel's own
// names with arguments naming listed files and folders, the library's
// outside, random bytes and a megabyte; values that are no number; the
// player in each of its states and one it does not know; prompts and the
// rename's dictation answered at random; between them frames of both
// hands at poses that are no number. Nothing may escape, nothing outside
// the library's folders may change, and the stored volume stays a number
// from 0 to 4.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/testcontrollers.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/narratorpaneltest.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using FuzzValues::RandomBytes;

using namespace NarratorPanel;

constexpr const char* k_batchVariable = "VOXMIRA_NARRATOR_FUZZ_BATCH";
constexpr std::size_t k_actions = 10000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_actions / k_batches;
constexpr unsigned k_seed = 219;
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);
constexpr int k_promptView = 7;

const char* const k_names[] = {"recording_pause_play", "recording_capture", "trim_remaining",
                               "recording_delete_current", "selected_recording", "selected_presentation",
                               "recording_deleted", "record_video", "narration_rootfolder", "narration_subfolder",
                               "previous_dir", "presentation_rootfolder", "presentation_subfolder",
                               "filter_opened_projects", "change_volume", "restore_state", "rename_narration",
                               "selected_learningModule"};
const char* const k_arguments[] = {"narration/Lectures", "Lectures", "Zeta", "AD", "AD.vxn", "Lecture.vxn",
                                   "Module.vxa", "Module", "narration", "", "../..", "..", "/", "/etc",
                                   "narration/../..", "Zeta/../../..", "Cells"};

float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    default: return std::uniform_real_distribution<float>(-10.0f, 10.0f)(random);
  }
}

// Every path below `folder` but the libraries' own folders and indices,
// with each file's size.
std::set<std::string> Outside(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(folder);
    const std::string first = relative.begin()->string();
    if (first == "narration" || first == "presentation" || first.rfind("narrationLibrary.json", 0) == 0 ||
        first.rfind("presentationLibrary.json", 0) == 0)
      continue;
    std::error_code sizeError;
    out.insert(relative.string() + (it->is_regular_file(sizeError) ? ":" + std::to_string(it->file_size(sizeError)) : "/"));
  }
  return out;
}

class NarratorMenuFuzzTest : public NarratorPanelTest {
 protected:
  void RunBatch(std::size_t batch) {
    WriteSmallLibrary(true);
    // A file beside the library that nothing may touch.
    TestSupport::WriteFileBytes(ProgramData() / "beside.vxn", "keep");
    const std::set<std::string> outsideBefore = Outside(ProgramData());
    const std::set<std::string> aboveBefore = Outside(ProgramData().parent_path());
    std::shared_ptr<TestSupport::TestController> controllers[2] = {TestSupport::MakeTestController("right"),
                                                                    TestSupport::MakeTestController("left")};
    Hand* hands[2] = {&MakeNarratorHand(true, controllers[0]), &MakeNarratorHand(false, controllers[1])};
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    VoicePrompt* prompt = m_core->GetVoicePrompt();
    const int states[] = {0, 2, 3, 4, 7};
    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
      Hand& hand = *hands[random() % 2];
      NarrationPlayerProbe::SetState(m_player, states[random() % std::size(states)]);
      VF::BasicEvents::GUIAction event;
      const unsigned kind = random() % 100;
      if (kind < 85) {
        event.action = k_names[random() % std::size(k_names)];
      } else if (kind < 95) {
        event.action = RandomBytes(random, random() % 32);
      } else {
        event.action.clear();
      }
      const unsigned argument = random() % 100;
      if (argument < 70) {
        event.argument = k_arguments[random() % std::size(k_arguments)];
      } else if (argument < 98) {
        event.argument = RandomBytes(random, random() % 24);
      } else {
        event.argument = std::string(1 << 20, static_cast<char>('a' + random() % 26));
      }
      event.checked = random() % 2 == 0;
      event.inProgress = random() % 2 == 0;
      event.value = AnyValue(random);
      try {
        hand.menu->OnMenuEvent(event);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      const float gain = ConfigManager::GetFloatVariable("globalAudioGain");
      EXPECT_TRUE(std::isfinite(gain) && gain >= 0.0f && gain <= 4.0f) << "action " << i << ": gain " << gain;
      if (display->IsViewVisible(k_promptView) && random() % 3 == 0) {
        const char* answers[] = {"Cancel", "Delete", "Cut", "Save"};
        const char* answer = answers[random() % 4];
        Element* root = m_machine->GetPromptRoot();
        for (int option = 1; option <= 2; ++option)
          if (Text(VF::GUI::FindChild(root, "option" + std::to_string(option) + "Label")) == answer) Answer(answer);
      }
      if (prompt->IsShown() && random() % 3 == 0) {
        prompt->TypeText(random() % 2 == 0 ? RandomBytes(random, random() % 20) : std::string("Lecture"));
        if (random() % 2 == 0) {
          prompt->PressSave();
        } else {
          prompt->PressCancel();
        }
      }
      // A frame of both hands, now and then at a pose that is no number.
      for (int h = 0; h < 2; ++h) {
        glm::vec3 position(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
        if (random() % 4 == 0) position[random() % 3] = std::numeric_limits<float>::quiet_NaN();
        controllers[h]->SetPosition(position);
        glm::mat4 pose(1.0f);
        if (random() % 8 == 0) pose[random() % 4][random() % 4] = std::numeric_limits<float>::infinity();
        controllers[h]->SetOrientation(pose);
      }
      if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
      const float dt = random() % 10 == 0 ? AnyValue(random) : 1.0f / 90.0f;
      for (Hand* h : hands) {
        h->logic->Update(dt);
        h->menu->Update(dt);
      }
      // A section chosen at random now and then, as the radial menu runs it.
      if (random() % 5 == 0) {
        Hand& chosen = *hands[random() % 2];
        const int k = random() % 2 == 0 ? 2 : 3;
        auto found = chosen.radial->callbacks[static_cast<std::size_t>(k)].find(static_cast<int>(random() % 4));
        if (found != chosen.radial->callbacks[static_cast<std::size_t>(k)].end()) found->second();
      }
      if (m_player->GetCountdownSeconds() > 0.0f) m_player->DiscardRecording();
      if (HasFailure()) return;
    }
    EXPECT_EQ(Outside(ProgramData()), outsideBefore);
    EXPECT_EQ(Outside(ProgramData().parent_path()), aboveBefore);
  }
};

TEST_F(NarratorMenuFuzzTest, TenThousandRandomPanelEventsStayInsideTheLibrary) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
