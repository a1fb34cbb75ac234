// Skeleton text and records, what opening and importing a traced neuron
// costs:
//
//   BM_ReadSWCFromFile        Parser::ReadSWCFromFile of a 1,000,000-row SWC
//                             file (a comment line, then one row per line).
//     The peer: swc_peer.py read_csv, pandas.read_csv of the same file
//     (blank-separated, "#" comments, no header), which checks the shape.
//   BM_GetAllWithPrefix       DBAccessor::GetAllWithPrefix<SWCP::Vertex> of
//                             200,000 vertex records.
//   BM_LevelDBIteratorMemcpy  a leveldb::Iterator loop over the same keys and
//                             values (a copy of the store, LevelDB admitting
//                             one opening of a folder) decoding each record
//                             with memcpy.
//
// The median of repetitions; the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include "benchratio.h"
#include "foundation/swcmanager/swcparser.h"
#include "foundation/swcmanager/swcrecords.h"
#include "foundation/swcmanager/vfserialisationswc.h"
#include "projectfileio/dbaccessor.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

// One fixture, built on first use, supplies all three benchmarks: a generated text file for the
// parser and two LevelDB stores holding the same vertex records. The engine's store is filled
// first and its raw bytes are copied to the peer's, so both record benchmarks decode identical
// input. The reporter then has pandas read the very file the parser read, which works because the
// fixture lives until the process exits.
constexpr int k_rows = 1000000;
constexpr int k_records = 200000;

struct Fixture {
  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so both databases close before the folder object goes.
  TestSupport::TempDir temp;
  std::string swc = (temp / "cell.swc").string();
  std::string peerFolder = (temp / "peer_db").string();
  ProjectIO::DBAccessor db;
  std::unique_ptr<leveldb::DB> peer;
  std::string prefix;

  Fixture() {
    std::string text = "# a generated cell\n";
    char row[128];
    // The rows form one unbranched chain, each naming the row before as its parent and the first
    // naming -1. Row 1 reads "1 4 0.125000 -0.250000 0.500000 0.6000 -1".
    for (int id = 1; id <= k_rows; ++id) {
      const int length = std::snprintf(row, sizeof row, "%d %d %.6f %.6f %.6f %.4f %d\n", id, 3 + id % 2, id * 0.125,
                                       -id * 0.25, id * 0.5, 0.5 + (id % 7) * 0.1, id == 1 ? -1 : id - 1);
      // snprintf returns the length the full row needs, so a row must fit the buffer for this
      // append to stay inside it. The longest, for id 1,000,000, takes 67 characters.
      text.append(row, static_cast<std::size_t>(length));
    }
    TestSupport::WriteFileBytes(swc, text);

    db.SetPath((temp / "meta").wstring());
    db.Open(true, true);
    SWCRecords::VertexPrefix(db, prefix);
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* opened = nullptr;
    // A failed open leaves peer null; the write below and the peer benchmark both test for that.
    if (leveldb::DB::Open(options, peerFolder, &opened).ok()) peer.reset(opened);
    leveldb::WriteBatch batch;
    for (int id = 0; id < k_records; ++id) {
      const SWCP::Vertex vertex(id, 3, id * 1.0, id * 2.0, id * 3.0, 0.5f);
      std::string key;
      SWCRecords::VertexKey(db, id, key);
      db.PutValue(key, vertex);
      // Reading back what PutValue stored gives the peer the engine's own encoding, byte for byte,
      // with no second encoder to keep in step.
      std::string bytes;
      db.GetRaw(key, bytes);
      batch.Put(key, bytes);
    }
    if (peer) peer->Write(leveldb::WriteOptions(), &batch);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ReadSWCFromFile(benchmark::State& state) {
  const Fixture& f = Shared();
  for (auto _ : state) {
    // A new parser and graph each time, so no iteration profits from memory the last one
    // allocated; growing and freeing the graph are timed too.
    Parser parser;
    SWCP::Graph graph;
    if (!parser.ReadSWCFromFile(f.swc.c_str(), graph) || graph.vertices.size() != k_rows) {
      state.SkipWithError("the file did not read");
    }
    benchmark::DoNotOptimize(graph.vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * k_rows);
}

void BM_GetAllWithPrefix(benchmark::State& state) {
  const Fixture& f = Shared();
  for (auto _ : state) {
    // Starts empty in each iteration, as in the iterator benchmark, so both sides pay for growing
    // the vector and copying the keys.
    std::vector<std::pair<std::string, SWCP::Vertex>> out;
    f.db.GetAllWithPrefix(f.prefix, out);
    if (out.size() != k_records) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * k_records);
}

void BM_LevelDBIteratorMemcpy(benchmark::State& state) {
  const Fixture& f = Shared();
  // SkipWithError only records the failure, so the return is what keeps the loop from
  // dereferencing a null peer.
  if (!f.peer) {
    state.SkipWithError("cannot open the peer database");
    return;
  }
  for (auto _ : state) {
    std::vector<std::pair<std::string, SWCP::Vertex>> out;
    const std::unique_ptr<leveldb::Iterator> it(f.peer->NewIterator(leveldb::ReadOptions()));
    // Keys are sorted, so the matching ones lie together: Seek lands on the first and the loop
    // stops at the first key without the prefix.
    for (it->Seek(f.prefix); it->Valid() && it->key().starts_with(f.prefix); it->Next()) {
      const leveldb::Slice value = it->value();
      // The fields read below end at byte 37 + 4 = 41. A shorter record is passed over and then
      // shows up in the count check.
      if (value.size() < 41) continue;
      const char* p = value.data();
      SWCP::Vertex v;
      std::memcpy(&v.id, p, 8);
      std::memcpy(&v.x, p + 8, 8);
      std::memcpy(&v.y, p + 16, 8);
      std::memcpy(&v.z, p + 24, 8);
      std::memcpy(&v.radius, p + 32, 4);
      // Compared with 0 rather than copied, so the bool gets a valid value from any byte. The
      // one-byte field leaves type at the unaligned offset 37, which memcpy handles.
      v.visited = p[36] != 0;
      std::memcpy(&v.type, p + 37, 4);
      // The key is copied because its slice is valid only until the iterator moves.
      out.emplace_back(it->key().ToString(), v);
    }
    if (out.size() != k_records) state.SkipWithError("records missing");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * k_records);
}

BENCHMARK(BM_ReadSWCFromFile)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_GetAllWithPrefix)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LevelDBIteratorMemcpy)->Unit(benchmark::kMillisecond)->Repetitions(5);

class SWCRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Fixture& f = Shared();
    PrintPairRatios({{"BM_GetAllWithPrefix", "BM_LevelDBIteratorMemcpy"}}, 20, 24);
    // The row count goes along so that the script can check the shape it read.
    const double peer = BenchSupport::PeerMilliseconds(
        "foundation/swc_peer.py", "read_csv " + TestSupport::ShellQuote(f.swc) + " " + std::to_string(k_rows));
    const double engine = MedianTime("BM_ReadSWCFromFile");
    std::printf("\n%d-row SWC file (ms, medians)\n", k_rows);
    // Leaving here also protects the division by peer below; the LevelDB ratio has been printed by
    // then.
    if (peer <= 0.0) {
      std::printf("pandas.read_csv peer failed or read another shape\n");
      return;
    }
    std::printf("pandas.read_csv of the same file: %.2f\n", peer);
    if (engine > 0.0) std::printf("ReadSWCFromFile %.2f, ratio to pandas %.2f\n", engine, engine / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<SWCRatioReporter>(argc, argv); }
