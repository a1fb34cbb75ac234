// The native project store (ProjectImplStandard): a few Google Benchmark
// cases, plus the modes that compare_projectstore.py drives to time the same
// work as zarr on the same bricks (64^3 UINT16 blocks).
//
// The raw file the script writes holds every block of an octree pyramid of a
// cubic UINT16 volume of edge E = 64 x 2^L, block after block (64^3 samples,
// x fastest): the finest level first (its blocks in z, y, x order), then each
// coarser level, the root last. Block indices below count in that order, so
// the finest level's blocks are 0 .. 8^L - 1.
//
//   projectstore_bench --write RAW DIR NAME EDGE THREADS
//       hands every block of RAW to AddBlock from THREADS producer threads,
//       then Wait, FinalizeConversion and closing; prints
//       "seconds S finest_bytes B all_bytes A file_bytes F".
//   projectstore_bench --read DIR NAME EDGE LIST THREADS
//       GetBlockSynchronous (not cached) of the finest-level blocks listed in
//       LIST (whitespace-separated indices) by THREADS caller threads taking
//       the next entry in turn; prints
//       "seconds S bytes B checksum C failures N" (C: sum of the sparse
//       checksums of the blocks read, see SparseSum).
//   projectstore_bench --verify DIR NAME EDGE
//       reads every block; prints "digest D failures N" with D the sum over
//       blocks of (index + 1) x the sum of its samples, modulo 2^64.
//   projectstore_bench --latency DIR NAME EDGE SECONDS LOADERS CACHE_BLOCKS
//       times single cached GetBlock hits of one block, first alone, then
//       while LOADERS threads request other blocks through GetBlock with a
//       cache budget of CACHE_BLOCKS blocks, so that the reader keeps
//       loading and evicting. The peer, a std::unordered_map of rasters
//       under one std::mutex with its own LOADERS threads and the same
//       request pattern, is sampled in turn with the store on the same
//       machine load. Prints one "latency ..." line per side and phase.
//
// Only the store's work is timed: the raw file is read and the store opened
// before the clock starts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/memorymanagement/memoryreservation.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectiotypes.h"
#include "support/testfiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using StorePtr = std::shared_ptr<ProjectIO::ProjectImplStandard>;

constexpr int k_edge = 64;
constexpr std::uint64_t k_samples = std::uint64_t{k_edge} * k_edge * k_edge;
constexpr std::uint64_t k_blockBytes = k_samples * 2;
constexpr std::uint64_t k_lz4Bound = k_blockBytes + k_blockBytes / 255 + 16;
// AddBlock: the raster, and the compressed body that the compression task
// splits off for the writer.
constexpr std::uint64_t k_addReservation = k_blockBytes + k_lz4Bound;
// GetBlockSynchronous: the record (at most the LZ4 bound and its 8-byte
// prefix) and the decoded block.
constexpr std::uint64_t k_readReservation = k_blockBytes + k_lz4Bound + 64;
// A queued read reserves the block and twice the record.
constexpr std::uint64_t k_cachedBlockCost = k_blockBytes + 2 * (k_lz4Bound + 64);

const glm::ivec3 k_blockSize{k_edge, k_edge, k_edge};

Raster::DataType BlockType() {
  return ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel);
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The octree path of block (x, y, z) of a level with 2^level blocks a side.
int PathOf(int level, int x, int y, int z) {
  std::uint64_t path = 0;
  for (int bit = level - 1; bit >= 0; --bit) {
    const int child = ((x >> bit) & 1) | (((y >> bit) & 1) << 1) | (((z >> bit) & 1) << 2);
    path = ProjectIO::ChildPath(path, child);
  }
  return static_cast<int>(path);
}

struct Pyramid {
  int levels = -1;
  std::uint64_t finestBlocks = 0;
  std::vector<int> paths;  // by block index
};

// -1 levels when the edge is not 64 x a power of two (up to 4096).
Pyramid MakePyramid(int edge) {
  Pyramid pyramid;
  for (int levels = 0; levels <= 6; ++levels) {
    if (edge == (k_edge << levels)) pyramid.levels = levels;
  }
  if (pyramid.levels < 0) return pyramid;
  for (int level = pyramid.levels; level >= 0; --level) {
    const int n = 1 << level;
    for (int z = 0; z < n; ++z) {
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) pyramid.paths.push_back(PathOf(level, x, y, z));
      }
    }
  }
  pyramid.finestBlocks = std::uint64_t{1} << (3 * pyramid.levels);
  return pyramid;
}

// A cheap check that a block is the one asked for: 64 samples spread over
// it, the same ones the script sums.
std::uint64_t SparseSum(const Raster& raster) {
  const auto* samples = reinterpret_cast<const std::uint16_t*>(raster.GetData());
  std::uint64_t sum = 0;
  for (std::uint64_t j = 0; j < 64; ++j) sum += samples[j * 4093];
  return sum;
}

std::uint64_t FullSum(const Raster& raster) {
  const auto* samples = reinterpret_cast<const std::uint16_t*>(raster.GetData());
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < k_samples; ++i) sum += samples[i];
  return sum;
}

StorePtr NewStore() {
  auto store = std::make_shared<ProjectIO::ProjectImplStandard>();
  store->SetPointer(store);
  store->InitMemoryReservation();
  return store;
}

StorePtr OpenStore(const std::string& folder, const std::string& name) {
  StorePtr store = NewStore();
  store->SetPaths(folder, name);
  if (!store->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE)) {
    std::fprintf(stderr, "cannot open the store %s in %s\n", name.c_str(), folder.c_str());
    return nullptr;
  }
  store->CreateIndex();
  if (store->GetStatus() != ProjectIO::PS_VALID) {
    std::fprintf(stderr, "the store %s in %s did not open as valid (status %d)\n", name.c_str(), folder.c_str(),
                 static_cast<int>(store->GetStatus()));
    return nullptr;
  }
  return store;
}

Raster ReadBlock(const StorePtr& store, int path, bool addToCache) {
  return store->GetBlockSynchronous(0, path, store->GetReserver().MakeReservation(k_readReservation), addToCache);
}

// ---------------------------------------------------------------------------
// Writing

int WriteStore(const char* rawPath, const std::string& folder, const std::string& name, int edge, int threads) {
  const Pyramid pyramid = MakePyramid(edge);
  if (pyramid.levels < 0 || threads < 1) {
    std::fprintf(stderr, "the edge must be 64 x a power of two and threads at least 1\n");
    return 1;
  }
  const std::uint64_t total = pyramid.paths.size() * k_blockBytes;
  std::shared_ptr<std::uint8_t> pool(new std::uint8_t[total], std::default_delete<std::uint8_t[]>());
  {
    std::ifstream raw(rawPath, std::ios::binary);
    raw.read(reinterpret_cast<char*>(pool.get()), static_cast<std::streamsize>(total));
    if (static_cast<std::uint64_t>(raw.gcount()) != total || raw.peek() != std::char_traits<char>::eof()) {
      std::fprintf(stderr, "%s does not hold exactly %llu bytes\n", rawPath, static_cast<unsigned long long>(total));
      return 1;
    }
  }

  const auto start = Clock::now();
  StorePtr store = NewStore();
  store->SetPaths(folder, name);
  if (!store->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS)) {
    std::fprintf(stderr, "cannot create the store %s in %s\n", name.c_str(), folder.c_str());
    return 1;
  }
  store->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, 1, pyramid.levels);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> refused{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([&] {
      for (std::size_t i = next++; i < pyramid.paths.size(); i = next++) {
        // A view of the pool, as a conversion hands over the block it has
        // just filled.
        std::shared_ptr<std::uint8_t> bytes(pool, pool.get() + i * k_blockBytes);
        Raster raster = Raster::ConstructFromData(BlockType(), k_blockSize, std::move(bytes));
        MemoryReservation reservation = store->GetReserver().MakeReservation(k_addReservation);
        if (!store->AddBlock(std::move(raster), 0, pyramid.paths[i], std::move(reservation), false)) refused = true;
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  store->Wait();
  store->FinalizeConversion();
  const ProjectIO::ProjectStatus status = store->GetStatus();
  const std::string path = store->GetPathToVxgFile().string();
  store.reset();  // closes the file
  const double seconds = Seconds(start);

  if (refused || status != ProjectIO::PS_CONVERSION_DONE) {
    std::fprintf(stderr, "writing failed (a block refused: %d, status %d)\n", refused.load() ? 1 : 0,
                 static_cast<int>(status));
    return 1;
  }
  std::ifstream written(path, std::ios::binary | std::ios::ate);
  std::printf("seconds %.6f finest_bytes %llu all_bytes %llu file_bytes %lld\n", seconds,
              static_cast<unsigned long long>(pyramid.finestBlocks * k_blockBytes),
              static_cast<unsigned long long>(total), static_cast<long long>(written.tellg()));
  return 0;
}

// ---------------------------------------------------------------------------
// Reading

int ReadList(const std::string& folder, const std::string& name, int edge, const char* listPath, int threads) {
  const Pyramid pyramid = MakePyramid(edge);
  if (pyramid.levels < 0 || threads < 1) {
    std::fprintf(stderr, "the edge must be 64 x a power of two and threads at least 1\n");
    return 1;
  }
  std::vector<int> paths;
  {
    std::ifstream list(listPath);
    for (std::uint64_t index = 0; list >> index;) {
      if (index >= pyramid.finestBlocks) {
        std::fprintf(stderr, "block %llu is not on the finest level\n", static_cast<unsigned long long>(index));
        return 1;
      }
      paths.push_back(pyramid.paths[index]);
    }
  }
  StorePtr store = OpenStore(folder, name);
  if (!store) return 1;

  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> checksum{0};
  std::atomic<std::uint64_t> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> readers;
  for (int t = 0; t < threads; ++t) {
    readers.emplace_back([&] {
      std::uint64_t sum = 0;
      std::uint64_t failed = 0;
      for (std::size_t i = next++; i < paths.size(); i = next++) {
        const Raster raster = ReadBlock(store, paths[i], false);
        if (raster.Valid() && raster.GetDataSize() == k_blockBytes) sum += SparseSum(raster);
        else ++failed;
      }
      checksum += sum;
      failures += failed;
    });
  }
  for (std::thread& reader : readers) reader.join();
  const double seconds = Seconds(start);
  std::printf("seconds %.6f bytes %llu checksum %llu failures %llu\n", seconds,
              static_cast<unsigned long long>(paths.size() * k_blockBytes),
              static_cast<unsigned long long>(checksum.load()), static_cast<unsigned long long>(failures.load()));
  return failures == 0 ? 0 : 1;
}

int Verify(const std::string& folder, const std::string& name, int edge) {
  const Pyramid pyramid = MakePyramid(edge);
  if (pyramid.levels < 0) {
    std::fprintf(stderr, "the edge must be 64 x a power of two\n");
    return 1;
  }
  StorePtr store = OpenStore(folder, name);
  if (!store) return 1;
  std::uint64_t digest = 0;
  std::uint64_t failures = 0;
  for (std::size_t i = 0; i < pyramid.paths.size(); ++i) {
    const Raster raster = ReadBlock(store, pyramid.paths[i], false);
    if (!raster.Valid() || raster.GetDataSize() != k_blockBytes) {
      ++failures;
      continue;
    }
    digest += (i + 1) * FullSum(raster);
  }
  std::printf("digest %llu failures %llu\n", static_cast<unsigned long long>(digest),
              static_cast<unsigned long long>(failures));
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Hit latency under load

struct LatencyResult {
  std::vector<std::uint32_t> nanoseconds;
  std::uint64_t misses = 0;
};

// A frame thread asks for many blocks, not one in a tight loop: the pause
// keeps the measuring thread from being the contention it measures.
constexpr std::chrono::nanoseconds k_samplePause{2000};

// One cache under test: `get` answers the hot block (an empty raster is a
// miss) and `reload` puts it back, untimed.
template <typename Get, typename Reload>
struct HitSide {
  Get get;
  Reload reload;
  LatencyResult result;

  void Sample() {
    const auto before = Clock::now();
    Raster raster = get();
    const auto after = Clock::now();
    if (raster.Valid()) {
      result.nanoseconds.push_back(static_cast<std::uint32_t>(
          std::min<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(after - before).count(),
                                 UINT32_MAX)));
    } else {
      ++result.misses;
      reload();
    }
    while (Clock::now() - after < k_samplePause) {
    }
  }
};

// Samples both sides in turn for `seconds` (at most `cap` samples each), so
// that both see the same machine: the same loaders, decoders and cores.
template <typename A, typename B>
void TimeHitsInTurn(double seconds, std::size_t cap, A& a, B& b) {
  a.result = LatencyResult();
  b.result = LatencyResult();
  a.result.nanoseconds.reserve(cap);
  b.result.nanoseconds.reserve(cap);
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (std::size_t i = 0; i < cap; ++i) {
    a.Sample();
    b.Sample();
    if ((i & 1023) == 0 && Clock::now() >= end) break;
  }
}

double Percentile(std::vector<std::uint32_t>& values, double fraction) {
  if (values.empty()) return 0.0;
  const auto k = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

void PrintLatency(const char* side, const char* phase, LatencyResult& result, std::uint64_t loads,
                  std::uint64_t timeouts, double seconds) {
  const std::size_t samples = result.nanoseconds.size();
  const double p50 = Percentile(result.nanoseconds, 0.50);
  const double p99 = Percentile(result.nanoseconds, 0.99);
  const double p999 = Percentile(result.nanoseconds, 0.999);
  std::printf("latency side %s phase %s p50_ns %.0f p99_ns %.0f p999_ns %.0f samples %zu misses %llu "
              "loads %llu loads_per_s %.1f timeouts %llu\n",
              side, phase, p50, p99, p999, samples, static_cast<unsigned long long>(result.misses),
              static_cast<unsigned long long>(loads), seconds > 0 ? static_cast<double>(loads) / seconds : 0.0,
              static_cast<unsigned long long>(timeouts));
}

// Loader threads as the renderer behaves: ask for a block, then ask again
// every 100 us until it is there (or 2 s have passed); 100 us later the
// next one.
class Loaders {
 public:
  template <typename Request>
  Loaders(int count, std::uint64_t blocks, std::uint64_t hot, Request request) {
    for (int t = 0; t < count; ++t) {
      m_threads.emplace_back([this, t, blocks, hot, request] {
        std::mt19937_64 random(1000 + static_cast<std::uint64_t>(t));
        std::uniform_int_distribution<std::uint64_t> pick(0, blocks - 1);
        while (!m_stop.load(std::memory_order_relaxed)) {
          const std::uint64_t index = pick(random);
          if (index == hot) continue;
          if (!request(index).Valid()) {
            const auto deadline = Clock::now() + std::chrono::seconds(2);
            bool arrived = false;
            while (!arrived && !m_stop.load(std::memory_order_relaxed) && Clock::now() < deadline) {
              std::this_thread::sleep_for(std::chrono::microseconds(100));
              arrived = request(index).Valid();
            }
            if (arrived) ++m_loads;
            else if (!m_stop.load()) ++m_timeouts;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      });
    }
  }
  ~Loaders() { Stop(); }
  void Stop() {
    m_stop = true;
    for (std::thread& thread : m_threads) {
      if (thread.joinable()) thread.join();
    }
  }
  std::uint64_t Loads() const { return m_loads.load(); }
  std::uint64_t Timeouts() const { return m_timeouts.load(); }

 private:
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_loads{0};
  std::atomic<std::uint64_t> m_timeouts{0};
};

// The peer: rasters in a std::unordered_map under one std::mutex, with a
// pending set standing for the store's LOADING state and one loading thread
// that copies a block in (no disk, no decompression) and evicts an
// arbitrary other entry beyond the capacity. It loads no more blocks than
// `paceSource` says the store has loaded, so that its mutex sees the same
// stream of insertions and evictions.
class MutexMapCache {
 public:
  MutexMapCache(std::size_t capacity, Raster source, int hotKey, std::function<std::uint64_t()> paceSource)
      : m_capacity(capacity), m_source(std::move(source)), m_hotKey(hotKey), m_paceSource(std::move(paceSource)) {
    m_map.emplace(hotKey, m_source);
    m_loader = std::thread([this] { LoadLoop(); });
  }
  ~MutexMapCache() {
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      m_stop = true;
    }
    m_queued.notify_all();
    m_loader.join();
  }

  Raster Get(int key, bool request) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto found = m_map.find(key);
      if (found != m_map.end()) return found->second;
      if (!request || !m_pending.insert(key).second) return Raster();
    }
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      m_queue.push_back(key);
    }
    m_queued.notify_one();
    return Raster();
  }

 private:
  bool Stopping() {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_stop;
  }

  void LoadLoop() {
    for (std::uint64_t loaded = 0;; ++loaded) {
      int key = 0;
      {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_queued.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        key = m_queue.front();
        m_queue.pop_front();
      }
      while (m_paceSource() <= loaded) {
        if (Stopping()) return;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      std::shared_ptr<std::uint8_t> bytes(new std::uint8_t[k_blockBytes], std::default_delete<std::uint8_t[]>());
      std::memcpy(bytes.get(), m_source.GetData(), k_blockBytes);
      Raster block = Raster::ConstructFromData(BlockType(), k_blockSize, std::move(bytes));
      Raster evicted;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_map[key] = block;
        m_pending.erase(key);
        if (m_map.size() > m_capacity) {
          for (auto entry = m_map.begin(); entry != m_map.end(); ++entry) {
            if (entry->first != m_hotKey && entry->first != key) {
              evicted = std::move(entry->second);
              m_map.erase(entry);
              break;
            }
          }
        }
      }
    }
  }

  const std::size_t m_capacity;
  const Raster m_source;
  const int m_hotKey;
  const std::function<std::uint64_t()> m_paceSource;
  std::mutex m_mutex;
  std::unordered_map<int, Raster> m_map;
  std::unordered_set<int> m_pending;
  std::mutex m_queueMutex;
  std::condition_variable m_queued;
  std::deque<int> m_queue;
  bool m_stop = false;
  std::thread m_loader;
};

int Latency(const std::string& folder, const std::string& name, int edge, double seconds, int loaderCount,
            int cacheBlocks) {
  const Pyramid pyramid = MakePyramid(edge);
  if (pyramid.levels < 1 || loaderCount < 0 || cacheBlocks < 4) {
    std::fprintf(stderr, "the edge must be 128 or more (64 x a power of two), cache blocks at least 4\n");
    return 1;
  }
  StorePtr store = OpenStore(folder, name);
  if (!store) return 1;
  constexpr std::size_t k_cap = 20'000'000;
  constexpr double k_warmUpSeconds = 0.3;
  const double idleSeconds = std::min(1.0, seconds / 3);
  const std::uint64_t n = std::uint64_t{1} << pyramid.levels;
  const std::uint64_t hot = (n / 2) * n * n + (n / 2) * n + n / 2;  // a block in the middle
  const int hotPath = pyramid.paths[hot];

  store->SetCacheSize(static_cast<std::uint64_t>(cacheBlocks) * k_cachedBlockCost);
  const Raster hotBlock = ReadBlock(store, hotPath, true);
  if (!hotBlock.Valid()) {
    std::fprintf(stderr, "the block in the middle cannot be read\n");
    return 1;
  }
  std::atomic<std::uint64_t> storeLoads{0};
  MutexMapCache peer(static_cast<std::size_t>(cacheBlocks), hotBlock, hotPath, [&] { return storeLoads.load(); });

  auto getStore = [&] { return store->GetBlock(0, hotPath, false); };
  auto reloadStore = [&] { ReadBlock(store, hotPath, true); };
  auto getPeer = [&] { return peer.Get(hotPath, false); };
  auto reloadPeer = [] {};
  HitSide<decltype(getStore), decltype(reloadStore)> storeSide{getStore, reloadStore, {}};
  HitSide<decltype(getPeer), decltype(reloadPeer)> peerSide{getPeer, reloadPeer, {}};

  TimeHitsInTurn(idleSeconds, k_cap, storeSide, peerSide);
  PrintLatency("engine", "idle", storeSide.result, 0, 0, 0);
  PrintLatency("mutexmap", "idle", peerSide.result, 0, 0, 0);

  Loaders storeLoaders(loaderCount, pyramid.finestBlocks, hot, [&](std::uint64_t index) {
    Raster raster = store->GetBlock(0, pyramid.paths[index], true);
    return raster;
  });
  Loaders peerLoaders(loaderCount, pyramid.finestBlocks, hot,
                      [&](std::uint64_t index) { return peer.Get(pyramid.paths[index], true); });
  std::atomic<bool> pacing{true};
  std::thread pace([&] {
    while (pacing) {
      storeLoads = storeLoaders.Loads();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  // Warming up on the hot block itself: left alone it would become the
  // least recently used one and go.
  TimeHitsInTurn(k_warmUpSeconds, k_cap, storeSide, peerSide);
  const std::uint64_t storeBefore = storeLoaders.Loads();
  const std::uint64_t peerBefore = peerLoaders.Loads();
  const auto start = Clock::now();
  TimeHitsInTurn(seconds, k_cap, storeSide, peerSide);
  const double elapsed = Seconds(start);
  const std::uint64_t storeCount = storeLoaders.Loads() - storeBefore;
  const std::uint64_t peerCount = peerLoaders.Loads() - peerBefore;
  storeLoaders.Stop();
  peerLoaders.Stop();
  pacing = false;
  pace.join();
  PrintLatency("engine", "busy", storeSide.result, storeCount, storeLoaders.Timeouts(), elapsed);
  PrintLatency("mutexmap", "busy", peerSide.result, peerCount, peerLoaders.Timeouts(), elapsed);
  store->Wait();
  return 0;
}

// ---------------------------------------------------------------------------
// Google Benchmark cases: one store of a single block in a temp folder.

struct OneBlockStore {
  TestSupport::TempDir folder;
  StorePtr store;
  Raster block;

  OneBlockStore() {
    block = Raster::ConstructEmpty(BlockType(), k_blockSize);
    auto* samples = reinterpret_cast<std::uint16_t*>(block.GetData());
    for (std::uint64_t i = 0; i < k_samples; ++i) samples[i] = static_cast<std::uint16_t>((i * 7) % 4096);
    {
      StorePtr writer = NewStore();
      writer->SetPaths(folder.Path(), "bench");
      writer->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS);
      writer->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, 1, 0);
      writer->AddBlock(block, 0, 0, writer->GetReserver().MakeReservation(k_addReservation), false);
      writer->FinalizeConversion();
    }
    store = OpenStore(folder.Path().string(), "bench");
  }
};

void BM_GetBlockCachedHit(benchmark::State& state) {
  OneBlockStore fixture;
  if (!fixture.store || !ReadBlock(fixture.store, 0, true).Valid()) {
    state.SkipWithError("the store did not open");
    return;
  }
  for (auto _ : state) {
    Raster raster = fixture.store->GetBlock(0, 0, false);
    benchmark::DoNotOptimize(raster.GetData());
  }
}
BENCHMARK(BM_GetBlockCachedHit);

void BM_MutexMapHit(benchmark::State& state) {
  std::mutex mutex;
  std::unordered_map<int, Raster> map;
  map.emplace(0, Raster::ConstructEmpty(BlockType(), k_blockSize));
  for (auto _ : state) {
    Raster raster;
    {
      std::lock_guard<std::mutex> lock(mutex);
      raster = map.find(0)->second;
    }
    benchmark::DoNotOptimize(raster.GetData());
  }
}
BENCHMARK(BM_MutexMapHit);

void BM_GetBlockSynchronousWarm(benchmark::State& state) {
  OneBlockStore fixture;
  if (!fixture.store) {
    state.SkipWithError("the store did not open");
    return;
  }
  for (auto _ : state) {
    Raster raster = ReadBlock(fixture.store, 0, false);
    benchmark::DoNotOptimize(raster.GetData());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_blockBytes));
}
BENCHMARK(BM_GetBlockSynchronousWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const auto is = [&](const char* mode) { return argc > 1 && std::strcmp(argv[1], mode) == 0; };
  if (is("--write") && argc == 7) return WriteStore(argv[2], argv[3], argv[4], std::stoi(argv[5]), std::stoi(argv[6]));
  if (is("--read") && argc == 7) return ReadList(argv[2], argv[3], std::stoi(argv[4]), argv[5], std::stoi(argv[6]));
  if (is("--verify") && argc == 5) return Verify(argv[2], argv[3], std::stoi(argv[4]));
  if (is("--latency") && argc == 8) {
    return Latency(argv[2], argv[3], std::stoi(argv[4]), std::stod(argv[5]), std::stoi(argv[6]), std::stoi(argv[7]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
