/*
 * Feeds damaged copies of stored camera and world-state values to the tracks that read them, and
 * checks that each is either read or refused. Two builders encode small intact maps; the cut and
 * flipped copies of both go into one list, camera copies first, and child processes work through
 * it in batches. For each input the value is put in the database, a new track is injected from it,
 * the error lines are counted, and the track is then evaluated and applied. The tallies of read
 * and refused inputs come back for the final checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "keyframes/cameratrack.h"
#include "keyframes/worldstatetrack.h"
#include "recordingkeyframehost.h"
#include "statesync/worldstate.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using StateSync::StateBuffer;
using StateSync::WorldState;

std::string CameraValue() {
  KeyFrameSpans<KeyFrameTransform>::Map map;
  KeyFrameTransform a, b;
  a.position = {1, 2, 3};
  b.rotation = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
  map[0] = {a, 500};
  map[2000] = {b, 100};
  return CameraTrack::Encode(map);
}

// The two states differ in cutplane, head transform and last opacity, so evaluating between the
// keys at 0 and 1000 has something to blend, while the uniforms text is the same in both.
std::string WorldValue() {
  KeyFrameSpans<WorldStateTrack::Snapshot>::Map map;
  for (int i = 0; i < 2; ++i) {
    auto state = std::make_shared<WorldState>();
    state->Reset();
    state->SetCutplane(0, glm::vec4(0, 0, 1, 0.1f * static_cast<float>(i)));
    state->SetHeadTransform(0, glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0, 0)));
    state->GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection, std::string("{\"a\":\"1 2\"}"));
    std::vector<std::pair<float, float>> opacity = {{0.0f, 0.0f}, {1.0f, static_cast<float>(i)}};
    state->GetStateBuffer().Set(StateBuffer::k_transferFunctionOpacitySection, opacity);
    map[i * 1000] = {state, 200};
  }
  return WorldStateTrack::Encode(map);
}

// Each damaged value is injected into a fresh track of its kind, which is
// then evaluated at ten times. A value that reads gives a track; one that
// does not leaves the track empty with one error line. Nothing else.
TEST(KeyFrameTracksFuzz, DamagedStoredValuesAreReadOrRefused) {
  const std::string camera = CameraValue(), world = WorldValue();
  std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(camera, 40, 120, 11);
  // Taken before the world copies are appended: an index below this count is a camera value, and
  // the rest are world values.
  const std::size_t cameraInputs = inputs.size();
  for (auto& w : TestSupport::CutAndFlippedCopies(world, 40, 120, 12)) inputs.push_back(std::move(w));
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.batch = 80;
  plan.kinds = 2;
  const auto outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    TestSupport::TempDir temp;
    ProjectIO::DBAccessor db;
    db.SetPath((temp / "meta").wstring());
    if (!db.Open(true, true)) return 1;
    RecordingKeyFrameHost host;
    return TestSupport::CheckBatch(first, count, 2, [&](std::size_t i, std::vector<int>& tally) -> std::string {
      const bool isCamera = i < cameraInputs;
      db.PutRaw(isCamera ? "default::cameraValueTrack" : "default::worldStateTrack", inputs[i]);
      // Created before the track, so it is in place when InjectDB logs and is destroyed after the
      // track.
      TestSupport::LogCapture log;
      std::unique_ptr<ITrack> track;
      if (isCamera)
        track = std::make_unique<CameraTrack>(&host);
      else
        track = std::make_unique<WorldStateTrack>(&host);
      track->InjectDB(db);
      const std::size_t errors = log.Count("E: ");
      if (errors > 1) return "more than one error line: " + log.Text();
      if (errors == 1 && !track->GetKeyFrames().empty()) return "refused, yet key frames were taken";
      // Slot 0 counts values that were read, slot 1 those refused; this matches the two kinds in
      // the plan.
      ++tally[errors == 0 ? 0 : 1];
      // Times run from -100, before the intact keys at 0, to 2690, past the last one at 2000, so
      // both ends and the spans between are evaluated.
      for (int t = -100; t < 3000; t += 310) {
        if (isCamera) {
          (void)static_cast<CameraTrack&>(*track).Evaluate(t);
        } else {
          auto& w = static_cast<WorldStateTrack&>(*track);
          try {
            (void)w.Evaluate(t);
          } catch (const std::exception&) {
            // A blended section that does not decode throws to the caller.
          }
        }
        // Outside the try block: an exception from Apply is not swallowed here as one from the
        // world track's Evaluate is.
        track->Apply(t);
      }
      db.DeleteRaw(isCamera ? "default::cameraValueTrack" : "default::worldStateTrack");
      return std::string();
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Both outcomes occur: the intact prefixes and flips of float bytes read,
  // the cuts are refused.
  EXPECT_GT(outcome.tally[0], 0);
  EXPECT_GT(outcome.tally[1], 0);
}

}  // namespace
