// Ten thousand random panel events and frames on the voice recorder tool
// of both hands, each batch in a fresh copy of this program bounded in
// time and peak memory (under AddressSanitizer in the sanitizer build):
// the panel's names, random bytes and a megabyte as names; the recorder
// recording for real, idle, or in a state it never takes; microphone
// levels up to the largest and below 0; frame times and poses that are no
// number; radial sections chosen at random. Nothing may escape, every bar
// stays within 0.1, files appear only in the recorder's folder, and each
// hand's list ends as the folder's names.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "audio/audioscene.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/audiosceneprobe.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/messageboxrecorder.h"
#include "support/testcontrollers.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/voicerecorderpaneltest.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using FuzzValues::RandomBytes;

using namespace VoiceRecorderPanel;

constexpr const char* k_batchVariable = "VOXMIRA_VOICERECORDER_FUZZ_BATCH";
constexpr std::size_t k_actions = 10000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_actions / k_batches;
constexpr unsigned k_seed = 236;
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(300);

const char* const k_names[] = {"recording_capture", "recording_stop", "selected_recording", "recording_deleted",
                               ""};

float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    default: return std::uniform_real_distribution<float>(-10.0f, 10.0f)(random);
  }
}

// Every file below `folder` with its size, but those inside `skip`.
std::set<std::string> Files(const fs::path& folder, const fs::path& skip) {
  std::set<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!skip.empty() && it->path().string().rfind(skip.string(), 0) == 0) continue;
    std::error_code sizeError;
    out.insert(it->path().string() + (it->is_regular_file(sizeError) ? ":" + std::to_string(it->file_size(sizeError)) : "/"));
  }
  return out;
}

class VoiceRecorderFuzzTest : public VoiceRecorderPanelTest {
 protected:
  void RunBatch(std::size_t batch) {
    const fs::path music = VF::FileSystem::GetAbsolutePath("", VF::Location::UserMusic).string();
    const fs::path home = music.parent_path();
    const std::set<std::string> before = Files(home, music);
    std::shared_ptr<TestSupport::TestController> controllers[2] = {TestSupport::MakeTestController("right"),
                                                                    TestSupport::MakeTestController("left")};
    Hand* hands[2] = {&MakeVoiceHand(true, controllers[0]), &MakeVoiceHand(false, controllers[1])};
    AudioScene* audio = m_core->GetAudioScene();
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(renderer, nullptr);
    const int levels[] = {0, 1, -5, 2000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
      // A state no recording set, only while no file is open.
      if (m_recorder->GetFileName().empty()) State(random() % 8 == 0 ? 7 : 0);
      AudioSceneProbe::SetCaptureAmplitude(*audio, levels[random() % std::size(levels)]);
      Hand& hand = *hands[random() % 2];
      VF::BasicEvents::GUIAction event;
      const unsigned kind = random() % 100;
      if (kind < 80) {
        event.action = k_names[random() % std::size(k_names)];
      } else if (kind < 98) {
        event.action = RandomBytes(random, random() % 32);
      } else {
        event.action = std::string(1 << 20, 'r');
      }
      event.argument = RandomBytes(random, random() % 24);
      event.value = AnyValue(random);
      // The refused stop's box, answered as a user would.
      TestSupport::MessageBoxRecorder boxes;
      try {
        hand.menu->OnMenuEvent(event);
      } catch (...) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      for (int h = 0; h < 2; ++h) {
        glm::vec3 position(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
        if (random() % 4 == 0) position[random() % 3] = std::numeric_limits<float>::quiet_NaN();
        controllers[h]->SetPosition(position);
        glm::mat4 pose(1.0f);
        if (random() % 8 == 0) pose[random() % 4][random() % 4] = std::numeric_limits<float>::infinity();
        controllers[h]->SetOrientation(pose);
      }
      renderer->Clear(false);
      const float dt = random() % 10 == 0 ? AnyValue(random) : 1.0f / 90.0f;
      for (Hand* h : hands) {
        h->logic->Update(dt);
        h->menu->Update(dt);
      }
      // Each bar's two ends are at most 0.1 apart where they are numbers.
      const std::vector<GeometryVertex>& vertices = renderer->GetVertices();
      const std::vector<std::uint32_t>& lines = renderer->GetLineIndices();
      for (std::size_t k = 0; k + 1 < lines.size(); k += 2) {
        const float length = glm::length(vertices[lines[k]].position - vertices[lines[k + 1]].position);
        if (std::isfinite(length)) {
          EXPECT_LE(length, 0.1f + 1e-5f) << "action " << i;
        }
      }
      if (random() % 5 == 0) {
        Hand& chosen = *hands[random() % 2];
        auto found = chosen.radial->callbacks[RadialEventKind::Select].find(static_cast<int>(random() % 4));
        if (found != chosen.radial->callbacks[RadialEventKind::Select].end()) found->second();
      }
      if (HasFailure()) return;
    }
    if (!m_recorder->GetFileName().empty()) m_recorder->Stop();
    State(0);
    m_recorder->SetAreMenusDirty({true, true});
    for (Hand* h : hands) h->menu->Update(1.0f / 90.0f);
    for (Hand* h : hands) EXPECT_EQ(Items(*h).size(), m_recorder->GetRecordings().size());
    EXPECT_EQ(Files(home, music), before) << "files outside the music folder changed";
  }
};

TEST_F(VoiceRecorderFuzzTest, TenThousandRandomEventsAndFramesStayWithinTheRecorder) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
