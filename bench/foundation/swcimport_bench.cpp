// Skeleton imports against peers in the same run: IngestSWCs of a
// 1,000,000-row SWC file (parsing, conversion and the one write) against a
// bare leveldb::WriteBatch of the same records, and the MouseLight import of
// a 100,000-sample file against Python's json.load of it
// (swcimport_peer.py).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "benchratio.h"
#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "support/peerscript.h"
#include "support/peerstores.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace {

// One million rows are imported per iteration; both SWC benchmarks also report this number as
// their items, although the records come to nearly two per row.
constexpr std::int64_t k_rows = 1000000;
constexpr int k_samples = 100000;

// The input of the three benchmarks, built once: the SWC file, the JSON file, and in memory the
// key and value pairs that the bare LevelDB write stores. The paths start from home, a member of
// the base, which exists by the time these initialisers run.
struct Fixture : BenchSupport::PeerStores {
  std::filesystem::path swc = home / "cell.swc";
  std::filesystem::path json = home / "neurons.json";
  // The records the import stores, as the peer writes them.
  std::vector<std::pair<std::string, std::string>> records;

  Fixture() {
    std::string text = "# a cell\n";
    text.reserve(static_cast<std::size_t>(k_rows) * 40);
    char line[256];
    for (std::int64_t id = 1; id <= k_rows; ++id) {
      // Vertex 1 is the root, and the test for it also keeps the modulo from dividing by zero.
      // Later rows pick a parent among the 20 ids before them and never below 1: id 3 gives 23757
      // % 2 = 1, so parent 1; id 30 gives 237570 % 20 = 10, so parent 19.
      const std::int64_t parent = id == 1 ? -1 : id - 1 - (id * 7919) % std::min<std::int64_t>(id - 1, 20);
      // Quarter steps for x and whole numbers for y print exactly with two and one decimals, so
      // the text holds the same values as the binary records below.
      const float x = static_cast<float>(id % 1000) * 0.25f;
      const float y = static_cast<float>(id % 77);
      std::snprintf(line, sizeof line, "%lld 3 %.2f %.1f 1.5 0.5 %lld\n", static_cast<long long>(id),
                    static_cast<double>(x), static_cast<double>(y), static_cast<long long>(parent));
      text += line;
      // A vertex record has 41 bytes: id at 0, three doubles at 8, radius at 32, type at 37. Byte
      // 36 is not written and stays zero. The type lies unaligned, hence memcpy and not a pointer
      // cast.
      std::string vertex(41, '\0');
      const double position[3] = {x, y, 1.5};
      const float radius = 0.5f;
      const std::int32_t type = 3;
      std::memcpy(vertex.data(), &id, 8);
      std::memcpy(vertex.data() + 8, position, 24);
      std::memcpy(vertex.data() + 32, &radius, 4);
      std::memcpy(vertex.data() + 37, &type, 4);
      records.emplace_back("default::swcVertices::" + std::to_string(id), vertex);
      // The root has no edge, so the batch holds 1,000,000 vertices and 999,999 edges.
      if (parent != -1) {
        std::string edge(16, '\0');
        std::memcpy(edge.data(), &parent, 8);
        std::memcpy(edge.data() + 8, &id, 8);
        records.emplace_back("default::edge::" + std::to_string(parent) + "-" + std::to_string(id), edge);
      }
    }
    TestSupport::WriteFileBytes(swc, text);

    std::string samples;
    for (int n = 1; n <= k_samples; ++n) {
      // The comma goes in front of every sample but the first, since JSON allows none after the
      // last. Sample n names n - 1 as its parent, which makes the axon one unbranched chain.
      std::snprintf(line, sizeof line,
                    "%s{\"sampleNumber\": %d, \"structureIdentifier\": 2, \"x\": %.3f, \"y\": %.3f, \"z\": %.3f, "
                    "\"radius\": 1.0, \"parentNumber\": %d}",
                    n > 1 ? ",\n" : "", n, 5900.0 + n * 0.125, 4000.0 - n * 0.5, 6800.0 + (n % 100),
                    n == 1 ? -1 : n - 1);
      samples += line;
    }
    TestSupport::WriteFileBytes(json, "{\"neurons\": [{\"id\": \"AA1\", \"soma\": {\"x\": 5900, \"y\": 4000, "
                                      "\"z\": 6800}, \"axon\": [" + samples + "]}]}\n");
  }
};

// The first caller pays for building the fixture. The benchmarks call this before their timed
// loops, so that cost stays out of the results.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_IngestSWCs(benchmark::State& state) {
  Fixture& f = Shared();
  SWCManager manager;
  manager.InjectDB(f.engine);
  ProjectIO::CoordinateFrame frame;
  frame.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  for (auto _ : state) {
    if (!manager.IngestSWCs({f.swc}, "bench", frame)) state.SkipWithError("the import failed");
  }
  state.SetItemsProcessed(state.iterations() * k_rows);
}

void BM_LevelDBWriteBatch(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // Filling the batch is inside the timed loop, so copying nearly two million records into it
    // counts along with the write.
    leveldb::WriteBatch batch;
    for (const auto& [key, value] : f.records) batch.Put(key, value);
    if (!f.peer->Write(leveldb::WriteOptions(), &batch).ok()) state.SkipWithError("the write failed");
  }
  state.SetItemsProcessed(state.iterations() * k_rows);
}

void BM_MouseLight(benchmark::State& state) {
  Fixture& f = Shared();
  SWCManager manager;
  for (auto _ : state) {
    if (!manager.ImportDragAndDroppedMouseLightJSON(f.json.string())) state.SkipWithError("the import failed");
  }
  // One vertex more than the samples is expected, as the file also has a soma. The check comes
  // after several imports into the same manager, so it would also fail if their vertices piled up.
  if (SWCManagerProbe(manager).Graph().vertices.size() != static_cast<std::size_t>(k_samples) + 1)
    state.SkipWithError("not every sample was read");
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double ingest = MedianTime("BM_IngestSWCs");
    const double batch = MedianTime("BM_LevelDBWriteBatch");
    const double mouseLight = MedianTime("BM_MouseLight");
    const double peer =
        BenchSupport::PeerMilliseconds("foundation/swcimport_peer.py", TestSupport::ShellQuote(Shared().json.string()));
    std::printf("\n%lld SWC rows (ms, medians): IngestSWCs %.1f, leveldb::WriteBatch %.1f",
                static_cast<long long>(k_rows), ingest, batch);
    // A ratio is printed only when both times are above zero, which also rules out a division by
    // zero.
    if (ingest > 0.0 && batch > 0.0) std::printf(", ratio %.2f", ingest / batch);
    std::printf("\n%d MouseLight samples (ms, medians): the import %.1f, Python's json.load %.1f", k_samples,
                mouseLight, peer);
    if (mouseLight > 0.0 && peer > 0.0) std::printf(", ratio %.2f", mouseLight / peer);
    std::printf("\n");
  }
};

// One iteration per repetition means that each timed import runs on a manager created for it,
// while the stores behind it stay the same.
BENCHMARK(BM_IngestSWCs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_LevelDBWriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_MouseLight)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
