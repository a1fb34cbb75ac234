// Key-frame animation at a large user's size, each against a peer timed in
// the same run (keyframes_peer.py):
// - BM_InterpolateWorldState: one blend between two key frames of random
//   content (five poses, ten cut planes, a region, transfer functions of 3
//   and 5 points, shader uniforms), per call, against the tests' numpy
//   port (tests/keyframes/scripts/worldstate_model.py) blending the same
//   key frames' items at the same times.
// - BM_ChangeOfAHundredKeyFrameTrack: one key frame of a 100-key-frame
//   world-state track replaced, which snapshots the live state and stores
//   the whole track, against plyvel putting the same stored bytes under the
//   same key of a database of its own, averaged over rounds of 100 puts as
//   a repetition here averages its iterations (LevelDB's compaction stalls
//   of megabyte values fall into both).
// The database lies in a temporary folder that goes with the program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <json/json.h>

#include "benchratio.h"
#include "keyframes/recordingkeyframehost.h"
#include "keyframes/worldstatecases.h"
#include "keyframes/worldstateinterpolation.h"
#include "keyframes/worldstatetrack.h"
#include "projectfileio/dbaccessor.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

using StateSync::WorldState;

constexpr int k_t0 = 2000;
constexpr int k_t1 = 3000;
constexpr int k_trackKeyFrames = 100;
const std::vector<int> k_times = {2000, 2001, 2250, 2500, 2777, 2999};

// The four key frames of the blend, as the blend's test fills them.
struct Blend {
  Blend() {
    std::mt19937 rng(99);
    const std::string fromUniforms =
        R"({"gamma":"1.5","window":"0.1, 0.9","tint":"1 2 3 4","m":"1 0 0 0 0 1 0 0","lone":"3"})";
    const std::string toUniforms = R"({"gamma":"0.5","window":"0.3 0.7","tint":"4 3 2 1","m":"0 1 0 0 1 0 0 0"})";
    KeyFrameCases::Fill(before, rng, 3, fromUniforms);
    KeyFrameCases::Fill(from, rng, 3, fromUniforms);
    KeyFrameCases::Fill(to, rng, 5, toUniforms);
    KeyFrameCases::Fill(after, rng, 5, toUniforms);
  }
  // The case file of the numpy port.
  std::string WriteCase(const TestSupport::TempDir& dir) const {
    Json::Value c;
    c["t0"] = k_t0;
    c["t1"] = k_t1;
    for (int t : k_times) c["times"].append(t);
    c["states"]["before"] = KeyFrameCases::Describe(before);
    c["states"]["from"] = KeyFrameCases::Describe(from);
    c["states"]["to"] = KeyFrameCases::Describe(to);
    c["states"]["after"] = KeyFrameCases::Describe(after);
    const std::string path = (dir / "case.json").string();
    std::ofstream(path) << Json::writeString(Json::StreamWriterBuilder(), c);
    return path;
  }
  WorldState before, from, to, after;
};

Blend& TheBlend() {
  static Blend blend;
  return blend;
}

void BM_InterpolateWorldState(benchmark::State& state) {
  const Blend& b = TheBlend();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::unique_ptr<WorldState> result =
        InterpolateWorldState(k_t0, b.from, k_t1, b.to, k_times[i++ % k_times.size()], b.before, b.after);
    benchmark::DoNotOptimize(result.get());
  }
}

// A database of its own with a track of 100 key frames of random content.
struct Track {
  Track() : folder(dir.Path() / "meta") {
    database.SetPath(folder.wstring());
    if (!database.Open(true, true)) {
      problem = "the database in " + folder.string() + " could not be created";
      return;
    }
    std::mt19937 rng(207);
    track = std::make_unique<WorldStateTrack>(&host);
    track->InjectDB(database);
    for (int k = 0; k < k_trackKeyFrames; ++k) {
      KeyFrameCases::Fill(host.world, rng, 5, R"({"gamma":"1.5","window":"0.1 0.9"})");
      track->AddKeyFrame(k * 100, 100, true);
    }
    host.calls.clear();
    if (track->GetKeyFrames().size() != static_cast<std::size_t>(k_trackKeyFrames)) problem = "the track is not whole";
  }
  ~Track() {
    track.reset();
    database.Close();
  }
  TestSupport::TempDir dir;
  std::filesystem::path folder;
  ProjectIO::DBAccessor database;
  RecordingKeyFrameHost host;
  std::unique_ptr<WorldStateTrack> track;
  std::string problem;
};

Track& TheTrack() {
  static Track track;
  return track;
}

void BM_ChangeOfAHundredKeyFrameTrack(benchmark::State& state) {
  Track& t = TheTrack();
  if (!t.problem.empty()) {
    state.SkipWithError(t.problem.c_str());
    return;
  }
  float d = 0.0f;
  for (auto _ : state) {
    // A cut plane moved, and the key frame in the middle of the track
    // taken again.
    t.host.world.SetCutplane(0, glm::vec4(0.0f, 0.0f, 1.0f, d += 0.001f));
    t.track->AddKeyFrame(50 * 100, 100, true);
    t.host.calls.clear();
  }
  if (t.track->GetKeyFrames().size() != static_cast<std::size_t>(k_trackKeyFrames))
    state.SkipWithError("the change did not replace the key frame");
}

BENCHMARK(BM_InterpolateWorldState)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ChangeOfAHundredKeyFrameTrack)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    TestSupport::TempDir dir;
    const double blend = MedianTime("BM_InterpolateWorldState");
    if (blend > 0.0) {
      const std::string path = TheBlend().WriteCase(dir);
      const double peer = BenchSupport::PeerMilliseconds("keyframes/keyframes_peer.py",
                                                         "blend " + TestSupport::ShellQuote(path) + " 200");
      if (peer > 0.0)
        std::printf("\nInterpolateWorldState per call %.2f us, numpy port %.2f us, ratio %.3g\n", blend, peer * 1000.0,
                    blend / (peer * 1000.0));
    }
    const double change = MedianTime("BM_ChangeOfAHundredKeyFrameTrack");
    Track& t = TheTrack();
    std::string stored;
    if (change > 0.0 && t.database.GetRaw(std::string("default::") + WorldStateTrack::k_key, stored)) {
      const std::string value = (dir / "value.bin").string();
      TestSupport::WriteFileBytes(dir / "value.bin", stored);
      const double peer = BenchSupport::PeerMilliseconds(
          "keyframes/keyframes_peer.py", "put " + TestSupport::ShellQuote(value) + " " +
                                             TestSupport::ShellQuote(std::string("default::") + WorldStateTrack::k_key) +
                                             " 5 100");
      if (peer > 0.0)
        std::printf("a change of a %d-key-frame track (%zu bytes stored) %.3f ms, plyvel put %.3f ms, ratio %.3g\n",
                    k_trackKeyFrames, stored.size(), change, peer, change / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
