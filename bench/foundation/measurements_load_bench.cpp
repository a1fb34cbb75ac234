// Loading the measurements of one experiment: InjectDB of 10,000 distance
// measurements of 5 anchors and 10,000 angles (a manager without a Core, as
// the store's imports make) against a bare leveldb::Iterator loop over the
// same records that does what any load must at least do: parse the numbers
// out of the keys, group the anchors by measurement, decode with memcpy,
// scale by the voxel size and compute the lengths and angles again. Each
// side has a database of its own with the same records.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <leveldb/db.h>

#include "benchratio.h"
#include "support/peerstores.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/testfiles.h"

namespace {

using BenchSupport::RawInt;

// Times turning stored measurement records into lists of distances and angles, once by the manager
// and once by a hand-written loop over a LevelDB iterator. The stores are filled and compacted on
// first use, before any timed loop starts, and both benchmarks share them. The hand-written loop
// reads the voxel size and the two counts, gathers records into maps ordered by number, then
// scales positions and computes lengths and angles afresh. Both sides check their list sizes
// against the constants below.
constexpr int k_distances = 10000;
constexpr int k_anchors = 5;
constexpr int k_angles = 10000;

// Packs the floats in the machine's own byte order, four bytes each, which is what the memcpy
// decoding below relies on.
std::string Floats(std::initializer_list<float> values) {
  std::string bytes(values.size() * 4, '\0');
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

struct Stores : BenchSupport::PeerStores {
  Stores() {
    const auto put = [this](const std::string& key, const std::string& value) { Put(key, value); };
    put("voxelSize", Floats({2.0f, 2.0f, 4.0f}));
    for (int i = 1; i <= k_distances; ++i) {
      // The stored lengths are placeholders that the loop below replaces. Neighbouring anchors
      // differ by (0, 1, 0.5), which the voxel size turns into (0, 2, 2), so a segment comes out
      // near 2.83 and not 1.
      float travelled = 0.0f;
      for (int j = 1; j <= k_anchors; ++j) {
        travelled += 1.0f;
        put("default::distanceMeasurements::" + std::to_string(i) + "::" + std::to_string(j),
            Floats({static_cast<float>(i), static_cast<float>(j), 0.5f * j, 1.0f, travelled}));
      }
    }
    put("default::numberOfMeasurements", RawInt(k_distances));
    for (int k = 1; k <= k_angles; ++k)
      put("default::angleMeasurements::" + std::to_string(k),
          Floats({static_cast<float>(k), 0, 0, k + 1.0f, 0, 0, static_cast<float>(k), 1, 0, 90}));
    put("default::numberOfAngles", RawInt(k_angles));
    // Both databases are compacted over their whole key range, so neither benchmark reads through
    // leftovers of the filling.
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
    MeasuringToolManager manager;
    manager.InjectDB(stores.engine);
    if (manager.GetDistances().size() != static_cast<std::size_t>(k_distances) ||
        manager.GetAngles().size() != static_cast<std::size_t>(k_angles))
      state.SkipWithError("wrong count");
  }
  // Counted in records: 10,000 times 5 anchors plus 10,000 angles, 60,000 per iteration.
  state.SetItemsProcessed(state.iterations() * (k_distances * k_anchors + k_angles));
}

// True if the whole text is one number that fits an int. Empty text, trailing characters as in
// "12a" and overflow all fail.
bool Number(std::string_view text, int& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// A missing or short value gives 0. As records are numbered from 1, a count of 0 makes the loops
// below drop them all.
int ReadCount(leveldb::DB& db, const std::string& key) {
  std::string bytes;
  std::int32_t count = 0;
  if (db.Get(leveldb::ReadOptions(), key, &bytes).ok() && bytes.size() >= 4) std::memcpy(&count, bytes.data(), 4);
  return count;
}

void BM_LevelDBIteratorDecode(benchmark::State& state) {
  Stores& stores = GetStores();
  leveldb::DB& db = *stores.peer;
  using Anchor = MeasuringToolManager::Anchor;
  using Angle = MeasuringToolManager::AngleAnchor;
  for (auto _ : state) {
    glm::vec3 voxelSize(1.0f);
    std::string size;
    if (db.Get(leveldb::ReadOptions(), "voxelSize", &size).ok() && size.size() >= 12)
      std::memcpy(&voxelSize, size.data(), 12);
    const int distanceCount = ReadCount(db, "default::numberOfMeasurements");
    const int angleCount = ReadCount(db, "default::numberOfAngles");
    // One iterator serves both scans and is freed before the next iteration; LevelDB requires
    // iterators to be deleted before their database.
    std::unique_ptr<leveldb::Iterator> it(db.NewIterator(leveldb::ReadOptions()));

    // Key order is byte order ("10" before "2"): group by number.
    std::map<int, std::map<int, Anchor>> grouped;
    const std::string distancePrefix = "default::distanceMeasurements::";
    // Keys with a common prefix lie next to each other, so the scan starts at the first and stops
    // at the first key without it.
    for (it->Seek(distancePrefix); it->Valid() && it->key().starts_with(distancePrefix); it->Next()) {
      // A view into the iterator's own key, valid until Next. For measurement 12, anchor 3, it
      // reads "12::3": the separator is at 2, i becomes 12 and j becomes 3.
      const std::string_view tail(it->key().data() + distancePrefix.size(), it->key().size() - distancePrefix.size());
      const std::size_t separator = tail.find("::");
      int i = 0;
      int j = 0;
      if (separator == std::string_view::npos || !Number(tail.substr(0, separator), i) ||
          !Number(tail.substr(separator + 2), j) || i > distanceCount || it->value().size() < 20)
        continue;
      Anchor anchor;
      // Fills the anchor from the five stored floats, so its fields must begin with the position
      // and the two lengths in that order.
      std::memcpy(&anchor, it->value().data(), 20);
      grouped[i][j] = anchor;
    }
    std::vector<MeasuringToolManager::Distance> distances;
    distances.reserve(grouped.size());
    for (auto& [i, anchors] : grouped) {
      MeasuringToolManager::Distance distance;
      distance.reserve(anchors.size());
      for (auto& [j, anchor] : anchors) {
        // Scaled before measuring, as the previous anchor already has been; a length between a
        // scaled and an unscaled point would be meaningless. The first anchor gets 0 for both
        // lengths.
        anchor.position *= voxelSize;
        anchor.segmentLength = distance.empty() ? 0.0f : glm::distance(distance.back().position, anchor.position);
        anchor.cumulativeLength = distance.empty() ? 0.0f : distance.back().cumulativeLength + anchor.segmentLength;
        distance.push_back(anchor);
      }
      // A measurement with fewer than two anchors has no length and is left out.
      if (distance.size() >= 2) distances.push_back(std::move(distance));
    }

    std::map<int, Angle> angleMap;
    const std::string anglePrefix = "default::angleMeasurements::";
    // The same iterator is moved to the angles. Their keys have a single number after the prefix,
    // so the whole remainder must parse.
    for (it->Seek(anglePrefix); it->Valid() && it->key().starts_with(anglePrefix); it->Next()) {
      int k = 0;
      if (!Number(std::string_view(it->key().data() + anglePrefix.size(), it->key().size() - anglePrefix.size()), k) ||
          k > angleCount || it->value().size() < 40)
        continue;
      Angle angle;
      std::memcpy(&angle, it->value().data(), 40);
      angle.position *= voxelSize;
      angle.ref1 *= voxelSize;
      angle.ref2 *= voxelSize;
      // Computed after scaling, because a voxel size that differs between axes can change an
      // angle. The stored value is overwritten.
      angle.angle = MeasuringToolManager::ComputeAngle(angle.ref1, angle.position, angle.ref2);
      angleMap[k] = angle;
    }
    std::vector<Angle> angles;
    angles.reserve(angleMap.size());
    for (const auto& [k, angle] : angleMap) angles.push_back(angle);

    if (distances.size() != static_cast<std::size_t>(k_distances) || angles.size() != static_cast<std::size_t>(k_angles))
      state.SkipWithError("wrong count");
    // Keeps the compiler from discarding lists that nothing else reads.
    benchmark::DoNotOptimize(distances.data());
    benchmark::DoNotOptimize(angles.data());
  }
  state.SetItemsProcessed(state.iterations() * (k_distances * k_anchors + k_angles));
}

BENCHMARK(BM_InjectDB)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_LevelDBIteratorDecode)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  // The names are matched as text, so they must change together with the benchmark functions.
  void PrintRatios() const { PrintPairRatios({{"BM_InjectDB", "BM_LevelDBIteratorDecode"}}, 12, 26); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
