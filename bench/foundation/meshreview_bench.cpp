// The mesh review document of one surface with 10,000 markers (half of
// them with a direction), each use against a peer measured in the same run:
//
//   BM_BuildAndStore   MeshReviewPointManager::Update in review mode with
//                      the review changed: the document built (ToJSON),
//                      written as compact text and stored under
//                      "default::meshReview" in a LevelDB store (the store
//                      compares with what it holds first). The review time
//                      changes each iteration, so every write is a new one.
//   BM_BuildAndWrite   ToJSON and the record's bytes (the compact text
//                      behind its byte count), nothing stored.
//   BM_Build           ToJSON alone.
//     The peers: meshreview_peer.py dumps, Python's json.dumps with
//     separators (",", ":") and sorted keys of the same document (read from
//     the engine's record), and meshreview_peer.py store, the same and the
//     record put into a LevelDB store through plyvel and read back.
//
// Medians of repetitions; the ratios are printed after the runs. No
// display is needed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <json/json.h>

#include "benchratio.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbjsonvalue.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/benchsetup.h"
#include "support/meshsetprobe.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vfserialisationbytes.h"

namespace {

constexpr int k_markers = 10000;
const char* const k_key = "default::meshReview";

// A store, a voxel project without a Core whose mesh set has the surface
// under review in review mode, and the manager with the markers; made once.
struct Fixture {
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  VoxelProject project;
  MeshReviewPointManager manager;
  MeshTagRecordPtr surface = std::make_shared<MeshTagRecord>("cortex");
  std::size_t recordBytes = 0;
  std::string error;

  Fixture() {
    BenchSupport::StdoutSilenced quiet;
    db.SetPath(temp / "meta");
    if (!db.Open(true, true)) {
      error = "the store did not open";
      return;
    }
    manager.InjectDB(db);
    surface->SetReviewGrade(2);
    surface->SetReviewTime(95.5f);
    for (int i = 0; i < k_markers; ++i) {
      const glm::vec3 position(static_cast<float>(i) * 0.0137f - 60.0f, static_cast<float>(i % 97) * 0.31f,
                               1.0f / static_cast<float>(i + 7));
      if (i % 2 == 0)
        manager.AddMarker(position, glm::vec3(0.0f, 0.6f, -0.8f), i % 9, surface);
      else
        manager.AddMarker(position, i % 9, surface);
    }
    MeshSet& meshes = *project.GetMeshSetPtr();
    meshes.SetCurrentReviewTag(surface);
    MeshSetProbe::SetReviewFlag(meshes, true);
    manager.Update(nullptr, &project);
    std::string bytes;
    if (manager.IsDirty() || !db.GetRaw(k_key, bytes) || bytes.size() < 5) {
      error = "the review was not stored";
      return;
    }
    recordBytes = bytes.size();
    // The document's text for the peers.
    TestSupport::WriteFileBytes(temp / "document.json", bytes.substr(4));
  }
};

Fixture& Shared() { return BenchSupport::MadeOnce<Fixture>(); }

void BM_BuildAndStore(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  float time = 0.0f;
  for (auto _ : state) {
    f.surface->SetReviewTime(time += 1.0f);
    f.manager.SetDirty(true);
    f.manager.Update(nullptr, &f.project);
  }
  if (f.manager.IsDirty()) state.SkipWithError("a write failed");
  const Json::Value stored = f.db.GetValue<Json::Value>(k_key, Json::Value());
  if (stored["meshReview"][0]["reviewTime"].asFloat() != time ||
      stored["meshReview"][0]["pointMarkers"].size() != static_cast<Json::ArrayIndex>(k_markers))
    state.SkipWithError("the store holds another document");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.recordBytes));
}

void BM_BuildAndWrite(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  std::size_t size = 0;
  for (auto _ : state) size = VFSerialisation::Encode(f.manager.ToJSON()).size();
  if (size != f.recordBytes) state.SkipWithError("a record of another size");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.recordBytes));
}

void BM_Build(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  for (auto _ : state) benchmark::DoNotOptimize(f.manager.ToJSON());
}

BENCHMARK(BM_BuildAndStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_BuildAndWrite)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Repetitions(5);

class ReviewRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Fixture& f = Shared();
    if (!f.error.empty()) return;
    const std::string document = TestSupport::ShellQuote((f.temp / "document.json").string());
    const double dumps = BenchSupport::PeerMilliseconds("foundation/meshreview_peer.py", "dumps " + document);
    const double store = BenchSupport::PeerMilliseconds(
        "foundation/meshreview_peer.py", "store " + document + " " + TestSupport::ShellQuote((f.temp / "peer").string()));
    std::printf("\nthe review document of %d markers, a record of %zu bytes (ms, medians)\n", k_markers,
                f.recordBytes);
    std::printf("Python json.dumps (compact, sorted keys) %.2f, and the record put through plyvel %.2f\n", dumps,
                store);
    Ratio("Update: built, written and stored", MedianTime("BM_BuildAndStore"), dumps, store);
    Ratio("ToJSON and the record's bytes", MedianTime("BM_BuildAndWrite"), dumps, 0.0);
    const double build = MedianTime("BM_Build");
    if (build > 0.0) std::printf("of which ToJSON alone %.2f\n", build);
  }

 private:
  static void Ratio(const char* name, double time, double dumps, double store) {
    if (time <= 0.0 || dumps <= 0.0) return;
    std::printf("%s %.2f, ratio to json.dumps %.2f", name, time, time / dumps);
    if (store > 0.0) std::printf(", to json.dumps and the plyvel put %.2f", time / store);
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<ReviewRatioReporter>(argc, argv); }
