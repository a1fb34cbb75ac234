// The skeleton manager: InjectDB of 200,000 vertices and as many edges
// against a bare leveldb::Iterator loop over the same keys that decodes each
// record with memcpy, scales it by the voxel size and sorts the vertices by
// the number their key ends in; and RecomputeComponents of a 1,000,000-vertex
// forest against boost::connected_components over the same adjacency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/connected_components.hpp>
#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "benchratio.h"
#include "foundation/swcmanager/swcmanager.h"
#include "support/peerstores.h"
#include "support/swcmanagerprobe.h"

namespace {

constexpr std::int64_t k_vertices = 200000;
constexpr std::int64_t k_forest = 1000000;

// Packs a vertex the way the decoding loop below reads it: id at 0, position at 8, radius at 32,
// type at 37, with byte 36 left zero. Id 1077 gets the position (77, 76, 1.5). A change of offset
// here has to be made in BM_LevelDBIteratorDecode too.
std::string VertexRecord(std::int64_t id) {
  std::string bytes(41, '\0');
  const double position[3] = {static_cast<double>(id % 1000), static_cast<double>(id % 77), 1.5};
  const float radius = 1.0f;
  const std::int32_t type = 3;
  std::memcpy(bytes.data(), &id, 8);
  std::memcpy(bytes.data() + 8, position, 24);
  std::memcpy(bytes.data() + 32, &radius, 4);
  std::memcpy(bytes.data() + 37, &type, 4);
  return bytes;
}

struct Stores : BenchSupport::PeerStores {
  Stores() {
    // The three sizes differ between the axes, so scaling is real work for both sides: x and y
    // double, z grows fourfold, and the radius takes the mean, 8 * 0.33333334 = about 2.67.
    PutVoxelSize(glm::vec3(2.0f, 2.0f, 4.0f));
    for (std::int64_t id = 0; id < k_vertices; ++id) {
      Put("default::swcVertices::" + std::to_string(id), VertexRecord(id));
      // a forest: each vertex hangs off an earlier one
      if (id > 0) {
        const std::int64_t parent = (id * 7919) % id;
        // An edge is 16 bytes, parent id first and child id second; the key repeats both in the
        // same order.
        std::string edge(16, '\0');
        std::memcpy(edge.data(), &parent, 8);
        std::memcpy(edge.data() + 8, &id, 8);
        Put("default::edge::" + std::to_string(parent) + "-" + std::to_string(id), edge);
      }
    }
    // Both stores are compacted after the last write, so neither side is timed while reading
    // through a backlog of fresh writes. Two null bounds make LevelDB compact its whole key range.
    engine.Compact();
    peer->CompactRange(nullptr, nullptr);
  }
};

Stores& GetStores() {
  static Stores stores;
  return stores;
}

// A new manager is made in each iteration, so its construction and destruction are part of the
// time, as are the vectors that the peer loop allocates.
void BM_InjectDB(benchmark::State& state) {
  Stores& stores = GetStores();
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    SWCManager manager;
    manager.InjectDB(stores.engine);
    // The last id, 199,999, has x = 999 before scaling, so a value near zero means that it was not
    // loaded. An id divisible by 1000 would not do for this check, because its x is zero anyway.
    if (manager.GetVertex(k_vertices - 1, true).x <= 0.001f) state.SkipWithError("not loaded");
  }
  state.SetItemsProcessed(state.iterations() * k_vertices);
}

// A decoded record as the peer keeps it. The number comes from the key and is what the sort uses;
// the id comes from the value.
struct PeerVertex {
  std::int64_t number;
  std::int64_t id;
  double x, y, z;
  float radius;
};

void BM_LevelDBIteratorDecode(benchmark::State& state) {
  Stores& stores = GetStores();
  leveldb::DB& db = *stores.peer;
  for (auto _ : state) {
    // A scale of one stays in force when the voxel size is absent or shorter than its three
    // floats, and positions are then left as stored.
    glm::vec3 voxelSize(1.0f);
    std::string size;
    if (db.Get(leveldb::ReadOptions(), "voxelSize", &size).ok() && size.size() >= 12)
      std::memcpy(&voxelSize, size.data(), 12);
    const float mean = (voxelSize.x + voxelSize.y + voxelSize.z) * 0.33333334f;
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(leveldb::ReadOptions()));
    std::vector<PeerVertex> vertices;
    const std::string vertexPrefix = "default::swcVertices::";
    // LevelDB keeps its keys in byte order, so those with one prefix lie together: Seek finds the
    // first, and the loop ends at the first key without the prefix.
    for (it->Seek(vertexPrefix); it->Valid() && it->key().starts_with(vertexPrefix); it->Next()) {
      // A record too short for the copies below is passed over; the loop's Next still runs, so the
      // scan moves on.
      if (it->value().size() < 41) continue;
      PeerVertex v;
      v.number = std::strtoll(it->key().data() + vertexPrefix.size(), nullptr, 10);
      std::memcpy(&v.id, it->value().data(), 8);
      std::memcpy(&v.x, it->value().data() + 8, 8);
      std::memcpy(&v.y, it->value().data() + 16, 8);
      std::memcpy(&v.z, it->value().data() + 24, 8);
      std::memcpy(&v.radius, it->value().data() + 32, 4);
      v.x *= voxelSize.x;
      v.y *= voxelSize.y;
      v.z *= voxelSize.z;
      v.radius *= mean;
      vertices.push_back(v);
    }
    // Byte order puts key 10 before key 2, as the numbers carry no leading zeros. The scan
    // therefore does not deliver the vertices in numeric order and a sort is needed.
    std::sort(vertices.begin(), vertices.end(),
              [](const PeerVertex& a, const PeerVertex& b) { return a.number < b.number; });
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    const std::string edgePrefix = "default::edge::";
    // The same iterator is moved to the edge keys with a second Seek; where the vertex scan
    // stopped does not matter.
    for (it->Seek(edgePrefix); it->Valid() && it->key().starts_with(edgePrefix); it->Next()) {
      if (it->value().size() < 16) continue;
      std::pair<std::int64_t, std::int64_t> edge;
      std::memcpy(&edge.first, it->value().data(), 8);
      std::memcpy(&edge.second, it->value().data() + 8, 8);
      edges.push_back(edge);
    }
    // Only the vertices are checked and counted as items; the edges add to the time alone.
    if (vertices.size() != static_cast<std::size_t>(k_vertices)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(edges.data());
  }
  state.SetItemsProcessed(state.iterations() * k_vertices);
}

// Each edge joins a vertex to one with a smaller id, so there are no cycles and the components
// number vertices minus edges: 1,000,000 - 999,000 = 1000. Both component benchmarks check against
// that number as k_forest / 1000.
SWCP::Graph Forest() {
  SWCP::Graph graph;
  graph.vertices.reserve(k_forest);
  for (std::int64_t id = 0; id < k_forest; ++id) graph.vertices.emplace_back(id, 3, 0.0, 0.0, 0.0, 1.0f);
  // every 1,000th vertex starts a tree of its own
  for (std::int64_t id = 1; id < k_forest; ++id)
    if (id % 1000 != 0) graph.edges.emplace_back((id * 7919) % id, id);
  return graph;
}

void BM_RecomputeComponents(benchmark::State& state) {
  SWCManager manager;
  SWCManagerProbe probe(manager);
  // The graph is loaded once, before the timing. The iterations then recompute the same
  // components, and each must arrive at the same count.
  probe.Load(Forest());
  for (auto _ : state) {
    manager.RecomputeComponents();
    if (probe.ComponentCount() != k_forest / 1000) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * k_forest);
}

void BM_BoostConnectedComponents(benchmark::State& state) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;
  const SWCP::Graph forest = Forest();
  // With vecS storage a Boost vertex is its index, so the ids 0 to k_forest - 1 serve directly as
  // vertices. An undirected edge needs adding only once.
  Graph graph(static_cast<std::size_t>(k_forest));
  for (const SWCP::Edge& e : forest.edges)
    boost::add_edge(static_cast<std::size_t>(e.idParent), static_cast<std::size_t>(e.idChild), graph);
  for (auto _ : state) {
    // The label array is allocated and zeroed in the loop, so that cost belongs to the peer's
    // time.
    std::vector<int> component(static_cast<std::size_t>(k_forest));
    const int count = boost::connected_components(graph, component.data());
    if (count != k_forest / 1000) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(component.data());
  }
  state.SetItemsProcessed(state.iterations() * k_forest);
}

BENCHMARK(BM_InjectDB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LevelDBIteratorDecode)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_RecomputeComponents)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BoostConnectedComponents)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // In each pair the manager's benchmark comes first and its peer second. The names have to
    // match the functions registered above.
    PrintPairRatios({{"BM_InjectDB", "BM_LevelDBIteratorDecode"},
                     {"BM_RecomputeComponents", "BM_BoostConnectedComponents"}},
                    22, 28);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
