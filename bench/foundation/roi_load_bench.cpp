// Loading the saved regions of interest of one experiment: InjectDB of
// 100,000 region records (a manager without a Core) against a bare
// leveldb::Iterator loop over the same records that does what any load must
// at least do: decode each 28-byte record with memcpy, scale its corners by
// the voxel size, track the smallest and largest id and sort. Each side has
// a database of its own with the same records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "benchratio.h"
#include "support/peerstores.h"
#include "foundation/roimanager/roimanager.h"
#include "projectfileio/dbaccessor.h"

namespace {

constexpr int k_regions = 100000;

std::string Record(std::int32_t id, std::initializer_list<float> corners) {
  std::string bytes(28, '\0');
  std::memcpy(bytes.data(), &id, 4);
  std::memcpy(bytes.data() + 4, std::data(corners), 24);
  return bytes;
}

struct Stores : BenchSupport::PeerStores {
  Stores() {
    const float size[3] = {2.0f, 2.0f, 4.0f};
    Put("voxelSize", std::string(reinterpret_cast<const char*>(size), 12));
    for (int i = 1; i <= k_regions; ++i) {
      const auto f = static_cast<float>(i % 97);
      Put("default::roiMeta::" + std::to_string(i), Record(i, {f, f, f, f + 4, f + 5, f + 6}));
    }
    engine.Compact();
    peer->CompactRange(nullptr, nullptr);
  }
};

Stores& GetStores() {
  static Stores stores;
  return stores;
}

void BM_InjectDB(benchmark::State& state) {
  Stores& stores = GetStores();
  for (auto _ : state) {
    ROIManager manager;
    manager.InjectDB(stores.engine);
    if (manager.GetROICount() != k_regions) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * k_regions);
}

void BM_LevelDBIteratorDecode(benchmark::State& state) {
  Stores& stores = GetStores();
  leveldb::DB& db = *stores.peer;
  for (auto _ : state) {
    glm::vec3 voxelSize(1.0f);
    std::string size;
    if (db.Get(leveldb::ReadOptions(), "voxelSize", &size).ok() && size.size() >= 12)
      std::memcpy(&voxelSize, size.data(), 12);
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(leveldb::ReadOptions()));
    std::vector<ROIManager::RoiMeta> rois;
    std::int32_t smallest = 0;
    std::int32_t largest = 0;
    const std::string prefix = "default::roiMeta::";
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
      if (it->value().size() < 28) continue;
      ROIManager::RoiMeta meta;
      std::memcpy(&meta.id, it->value().data(), 4);
      std::memcpy(&meta.bb.first, it->value().data() + 4, 12);
      std::memcpy(&meta.bb.second, it->value().data() + 16, 12);
      meta.bb.first *= voxelSize;
      meta.bb.second *= voxelSize;
      smallest = std::min(smallest, meta.id);
      largest = std::max(largest, meta.id);
      rois.push_back(meta);
    }
    std::sort(rois.begin(), rois.end(), [](const ROIManager::RoiMeta& a, const ROIManager::RoiMeta& b) {
      return static_cast<std::uint32_t>(a.id) < static_cast<std::uint32_t>(b.id);
    });
    if (rois.size() != static_cast<std::size_t>(k_regions)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(rois.data());
    benchmark::DoNotOptimize(smallest + largest);
  }
  state.SetItemsProcessed(state.iterations() * k_regions);
}

BENCHMARK(BM_InjectDB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LevelDBIteratorDecode)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_InjectDB", "BM_LevelDBIteratorDecode"}}, 12, 26); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
