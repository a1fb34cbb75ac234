// The binary delta against zstd given the old buffer as its prefix (level
// 1), on the buffers the server diffs: world-state blocks of 8210 bytes with
// 1, 64 and 1,024 changed bytes, and a 1 MiB serialised state buffer with 10
// insertions. Each case reports its patch size; the ratios give time and
// size against zstd in the same run.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchratio.h"
#include "multiplayer/bdelta.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One case's input: `newBytes` is `oldBytes` after the edits made by `PairFor`. The delta and zstd
// are both given these two buffers, so their times and patch sizes compare like for like.
struct Pair {
  Bytes oldBytes, newBytes;
};

// World-state-like bytes: runs of zeros among small values.
Bytes StateLike(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes in every run, so patch sizes can be compared between runs.
  std::mt19937 random(seed);
  Bytes bytes(size);
  // A second number is drawn only when the first divides by three, so about two bytes in three are
  // zero and the others lie in 0 to 63.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 64 : 0);
  return bytes;
}

// Builds a case on first use and keeps it. The returned reference stays good while later cases are
// added, because a `std::map` does not move its elements.
const Pair& PairFor(int which) {
  static std::map<int, Pair> pairs;
  auto found = pairs.find(which);
  if (found != pairs.end()) return found->second;
  Pair pair;
  std::mt19937 random(static_cast<unsigned>(which));
  // Below 10000 the argument is both the seed and the number of byte edits; from 10000 on it
  // selects the insertion case. The limit has to agree with `k_megabyteCase`.
  if (which < 10000) {
    pair.oldBytes = StateLike(8210, 1);
    pair.newBytes = pair.oldBytes;
    // The xor value is 1 to 255, never 0, so each edit alters the byte it hits: 5 ^ 1 gives 4.
    // Positions may repeat, so 1,024 edits touch at most 1,024 different bytes.
    for (int i = 0; i < which; ++i) pair.newBytes[random() % 8210] ^= static_cast<std::uint8_t>(1 + random() % 255);
  } else {
    pair.oldBytes = StateLike(1u << 20, 2);
    pair.newBytes = pair.oldBytes;
    for (int i = 0; i < 10; ++i) {
      // The position is drawn from the size grown so far, so an insertion can land inside an
      // earlier one. Each adds 1 to 200 bytes and shifts all that follows, which leaves the new
      // buffer 10 to 2,000 bytes longer than the old.
      const std::size_t at = random() % pair.newBytes.size();
      const Bytes inserted = StateLike(1 + random() % 200, static_cast<unsigned>(i + 10));
      pair.newBytes.insert(pair.newBytes.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    }
  }
  return pairs.emplace(which, std::move(pair)).first->second;
}

// Patch sizes by "delta/" or "zstd/" plus the case number. `BM_Compute` and `BM_ZstdCompress` fill
// it after their loops, and `PrintRatios` reads it with the same keys.
std::map<std::string, double>& Sizes() {
  static std::map<std::string, double> sizes;
  return sizes;
}

// The patch comes back in a malloc'd block that the caller frees; copying it into a vector lets
// callers keep it without that duty.
Bytes DeltaOf(const Pair& pair) {
  std::uint8_t* patch = nullptr;
  std::uint64_t size = 0;
  ComputeBinaryDelta(pair.oldBytes.data(), pair.oldBytes.size(), pair.newBytes.data(), pair.newBytes.size(), &patch,
                     &size);
  Bytes out(patch, patch + size);
  std::free(patch);
  return out;
}

Bytes ZstdOf(const Pair& pair, ZSTD_CCtx* context) {
  Bytes out(ZSTD_compressBound(pair.newBytes.size()));
  ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  // The prefix is referenced, not copied, and holds for one frame only, so it is set again on
  // every call and `pair` must stay alive until the compression ends.
  ZSTD_CCtx_refPrefix(context, pair.oldBytes.data(), pair.oldBytes.size());
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), pair.newBytes.data(), pair.newBytes.size());
  // A failed compression yields an empty result; its recorded size of 0 then makes `PrintRatios`
  // leave the case out.
  out.resize(ZSTD_isError(size) ? 0 : size);
  return out;
}

void BM_Compute(benchmark::State& state) {
  const Pair& pair = PairFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::uint8_t* patch = nullptr;
    std::uint64_t size = 0;
    ComputeBinaryDelta(pair.oldBytes.data(), pair.oldBytes.size(), pair.newBytes.data(), pair.newBytes.size(), &patch,
                       &size);
    benchmark::DoNotOptimize(patch);
    std::free(patch);
  }
  // Measured after the loop, so this extra delta is not timed. Repetitions store the same key
  // again.
  const double size = static_cast<double>(DeltaOf(pair).size());
  state.counters["patch_bytes"] = size;
  Sizes()["delta/" + std::to_string(state.range(0))] = size;
}

void BM_Apply(benchmark::State& state) {
  const Pair& pair = PairFor(static_cast<int>(state.range(0)));
  // Made before the loop, so that only applying the patch is timed.
  const Bytes patch = DeltaOf(pair);
  for (auto _ : state) {
    std::uint8_t* out = nullptr;
    std::uint64_t size = 0;
    ApplyBinaryDelta(pair.oldBytes.data(), pair.oldBytes.size(), patch.data(), patch.size(), &out, &size);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

void BM_ZstdCompress(benchmark::State& state) {
  const Pair& pair = PairFor(static_cast<int>(state.range(0)));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  Bytes out;
  for (auto _ : state) {
    out = ZstdOf(pair, context);
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeCCtx(context);
  state.counters["patch_bytes"] = static_cast<double>(out.size());
  Sizes()["zstd/" + std::to_string(state.range(0))] = static_cast<double>(out.size());
}

void BM_ZstdDecompress(benchmark::State& state) {
  const Pair& pair = PairFor(static_cast<int>(state.range(0)));
  ZSTD_CCtx* compressor = ZSTD_createCCtx();
  const Bytes packed = ZstdOf(pair, compressor);
  ZSTD_freeCCtx(compressor);
  ZSTD_DCtx* context = ZSTD_createDCtx();
  // Sized for exactly the rebuilt buffer and reused by every iteration.
  Bytes out(pair.newBytes.size());
  for (auto _ : state) {
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    // The frame can only be decoded with the prefix it was compressed against, and zstd drops the
    // prefix after each frame, so it is given again every time.
    ZSTD_DCtx_refPrefix(context, pair.oldBytes.data(), pair.oldBytes.size());
    const std::size_t size = ZSTD_decompressDCtx(context, out.data(), out.size(), packed.data(), packed.size());
    if (ZSTD_isError(size) || size != pair.newBytes.size()) state.SkipWithError("zstd did not rebuild the buffer");
    benchmark::DoNotOptimize(out.data());
  }
  ZSTD_freeDCtx(context);
}

// Marks the 1 MiB case; it is a case number, not a count of edits.
constexpr int k_megabyteCase = 10000;

#define VOXMIRA_CASES(name) \
  BENCHMARK(name)->Arg(1)->Arg(64)->Arg(1024)->Arg(k_megabyteCase)->Unit(benchmark::kMicrosecond)->Repetitions(5)
VOXMIRA_CASES(BM_Compute);
VOXMIRA_CASES(BM_Apply);
VOXMIRA_CASES(BM_ZstdCompress);
VOXMIRA_CASES(BM_ZstdDecompress);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\nmedian time, ratio against zstd with the old buffer as prefix (1 MiB case: %d):\n",
                k_megabyteCase);
    // These must be the arguments registered in `VOXMIRA_CASES`, since they form the names and
    // keys looked up here.
    for (const int arg : {1, 64, 1024, k_megabyteCase}) {
      const std::string a = std::to_string(arg);
      const double compute = MedianTime("BM_Compute/" + a), zstdC = MedianTime("BM_ZstdCompress/" + a);
      const double apply = MedianTime("BM_Apply/" + a), zstdD = MedianTime("BM_ZstdDecompress/" + a);
      const double delta = Sizes()["delta/" + a], zstd = Sizes()["zstd/" + a];
      // A key missing from `Sizes()` reads as 0. Skipping the row then avoids a division by zero;
      // `delta` is only ever a numerator and needs no test.
      if (compute <= 0 || zstdC <= 0 || apply <= 0 || zstdD <= 0 || zstd <= 0) continue;
      // A ratio below 1 favours the delta: 50 us against 100 us prints 0.50.
      std::printf("  %-6s compute %9.1f us / %9.1f us = %6.2f  apply %8.1f us / %8.1f us = %6.2f"
                  "  patch %8.0f B / %8.0f B = %6.2f\n",
                  a.c_str(), compute, zstdC, compute / zstdC, apply, zstdD, apply / zstdD, delta, zstd,
                  delta / zstd);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
