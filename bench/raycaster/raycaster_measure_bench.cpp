// Measuring a porous sheet: RayCaster's measurement over a 200 x 200 grid of
// rays and a block of one megabyte (a 100^3 8-bit project, read whole at
// full resolution) against numpy's model of the same measurement
// (raycaster_measure_peer.py measure: scipy's median filter and the same ray
// queries in numpy), and DetectSurfaces over the same rays against a
// numpy-vectorised detection (peer detect). Medians of repetitions, in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "raycaster/raycaster.h"
#include "support/nullvoxelhost.h"
#include "support/peerscript.h"
#include "support/raycasterprobe.h"
#include "support/testfiles.h"

namespace {

using Lists = std::vector<std::vector<float>>;

// The request file in PrintRatios spells this edge out as 100 in dims and levelDims, so a change
// here must be made there too. The sheet's rows, 38 to 61, also assume it.
constexpr int k_edge = 100;
constexpr int k_side = 200;
constexpr int k_steps = 256;

// The project the caster measures; "no project" makes the measurement
// after a detection stop at once.
class BenchHost : public TestSupport::NullVoxelHost {
 public:
  // The flag is read at each call, so flipping open takes effect without registering the host
  // again.
  ProjectIO::Project ProjectFileOf(VoxelProject*) const override { return open ? project : ProjectIO::Project(); }
  void ShareRayCasterTransform(const glm::mat4&) override {}
  ProjectIO::Project project;
  bool open = true;
};

// A sheet 24 voxels thick across the middle of the volume, 40 % of its
// voxels pores by a fixed sequence, the rest 100 to 199; the cast of the
// box over the whole volume sampled at the nearest voxel of each step.
struct Sheet {
  TestSupport::TempDir dir;
  // Not owned: the constructor moves the host into VoxelHost::Register and keeps this pointer to
  // flip open.
  BenchHost* host = nullptr;
  // Its address is what counts: Room() passes it as the Core key that ties the caster to the
  // registered host.
  int tag = 0;
  std::unique_ptr<RayCaster> caster;
  // Takes the cube from -1 to 1 to voxels about the volume's centre; adding 50 gives indices. The
  // 49.9 keeps x and z just inside the side faces.
  glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(49.9f, 50.0f, 49.9f));
  Lists sums, counts;
  std::vector<glm::vec2> positions;
  std::vector<glm::vec3> depths;
  glm::vec3 normal{0.0f};
  bool ready = false;

  Sheet() {
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(k_edge) * k_edge * k_edge, 0);
    std::uint32_t state = 2024;
    for (int z = 0; z < k_edge; ++z)
      for (int y = 38; y < 62; ++y)
        for (int x = 0; x < k_edge; ++x) {
          // Unsigned arithmetic wraps, so the fixed seed gives the same pores in each run. The
          // shift drops the low bits, which repeat soonest in such a generator.
          state = state * 1664525u + 1013904223u;
          const bool pore = (state >> 8) % 100 < 40;
          // x runs fastest, then y, then z: voxel (1, 38, 0) is at 1 + 100 * 38 = 3801 and, if
          // solid, holds 107. Solid values start at 100, so 0 within the sheet means a pore.
          volume[static_cast<std::size_t>(x + k_edge * (y + k_edge * z))] =
              pore ? 0 : static_cast<std::uint8_t>(100 + (x * 7 + z * 3) % 100);
        }
    // The peer reads this raw copy of the same voxels. The temporary stream closes at the end of
    // the statement, so the file is complete by then.
    std::ofstream(dir / "volume.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size()));
    ProjectIO::Project file = ProjectIO::CreateProject(dir.Path(), "sheet");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(k_edge), 1, 0);
    file.SetVoxelSize(glm::vec3(1.0f));
    file.SetVoxelUnit("\xce\xbcm");
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(k_edge));
    for (int z = 0; z < k_edge; ++z)
      for (int y = 0; y < k_edge; ++y)
        std::memcpy(raster.GetScanLinePtr(y, z), &volume[static_cast<std::size_t>(k_edge * (y + k_edge * z))],
                    k_edge);
    // The size has to be read before the raster is moved into AddBlock.
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    // Leaving here keeps ready false, which makes both benchmarks skip, and host null, so the
    // destructor unregisters nothing.
    if (!file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true)) return;
    file.FinilizeConversion();
    file.SetProjectCreationTime();
    file.Close();

    auto owned = std::make_unique<BenchHost>();
    host = owned.get();
    host->project = ProjectIO::OpenProject(dir / "sheet");
    if (host->project.GetStatus() != ProjectIO::PS_VALID) return;
    VoxelHost::Register(Room(), std::move(owned));

    for (int j = 0; j < k_side; ++j)
      for (int k = 0; k < k_side; ++k) {
        // One sample per step: the count stays 1 even where the sum stays 0, in a pore or outside
        // the sheet.
        sums.emplace_back(static_cast<std::size_t>(k_steps), 0.0f);
        counts.emplace_back(static_cast<std::size_t>(k_steps), 1.0f);
        // Rays pass through cell centres: k = 0 gives -0.995 and k = 199 gives 0.995.
        const float x = (static_cast<float>(k) + 0.5f) / k_side * 2.0f - 1.0f;
        const float z = (static_cast<float>(j) + 0.5f) / k_side * 2.0f - 1.0f;
        for (int s = 0; s < k_steps; ++s) {
          // Steps run from the top down, also at their centres: s = 0 gives 0.996 and s = 255
          // gives -0.996. With 256 steps over 100 voxels, a voxel is sampled two or three times.
          const float depth = 1.0f - (2.0f * static_cast<float>(s) + 1.0f) / k_steps;
          // For s = 0, y is 50 * 0.996 + 50 = 99.8, so voxel 99. Floor sends a slightly negative
          // coordinate to -1, which the next test rejects, where truncation would make it 0.
          const glm::ivec3 v(glm::floor(glm::vec3(box * glm::vec4(x, depth, z, 1.0f)) + 0.5f * k_edge));
          if (glm::any(glm::lessThan(v, glm::ivec3(0))) || glm::any(glm::greaterThanEqual(v, glm::ivec3(k_edge))))
            continue;
          sums.back()[static_cast<std::size_t>(s)] =
              volume[static_cast<std::size_t>(v.x + k_edge * (v.y + k_edge * v.z))];
        }
      }
    caster = std::make_unique<RayCaster>(Room());
    caster->SetTransform(box);
    caster->IngestRayResults(sums, sums, counts);
    // The detected rays, before a measurement filters and measures them.
    host->open = false;
    caster->DetectSurfaces();
    host->open = true;
    // Copies, so that BM_Measure can put the same unfiltered rays back before each pass.
    positions = caster->GetRayPositions();
    depths = caster->GetRayDepths();
    ready = depths.size() == static_cast<std::size_t>(k_side * k_side);
  }
  ~Sheet() {
    // Members are destroyed only after this body, so the caster is dropped by hand while its host
    // is still registered.
    caster.reset();
    if (host != nullptr) VoxelHost::Unregister(Room());
  }
  Core* Room() { return reinterpret_cast<Core*>(&tag); }
};

// Built on the first call, ahead of the timed loops, and shared by both benchmarks and the
// reporter. It lives until exit, so its folder is still there when the peers read from it.
Sheet& TheSheet() {
  static Sheet sheet;
  return sheet;
}

void BM_Measure(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Sheet& sheet = TheSheet();
  if (!sheet.ready) {
    state.SkipWithError("no sheet project");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Measure changes the caster's rays, so a second pass without this would start from filtered
    // ones. The pause keeps the copying out of the time.
    RayCasterProbe::SetRays(*sheet.caster, sheet.positions, sheet.depths, glm::vec3(0.0f));
    state.ResumeTiming();
    sheet.caster->Measure();
  }
  // Written as a negation so that NaN counts as a failure too.
  if (!(sheet.caster->GetBandVoxelCount() > 0.0)) state.SkipWithError("the measurement found no band");
}

// Detection alone: with no project open the measurement it starts stops at
// its first line (and logs that it did).
void BM_DetectSurfaces(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Sheet& sheet = TheSheet();
  if (!sheet.ready) {
    state.SkipWithError("no sheet project");
    return;
  }
  sheet.host->open = false;
  for (auto _ : state) {
    sheet.caster->DetectSurfaces();
    benchmark::DoNotOptimize(sheet.caster->GetRayDepths().data());
  }
  // The host is shared, and BM_Measure, registered after this benchmark, needs the project open
  // again.
  sheet.host->open = true;
}

// Writes bare floats, row after row with no header, so the peer must be told the ray and step
// counts. Here that is 40,000 * 256 floats.
void WriteFloats(const std::filesystem::path& path, const Lists& lists) {
  std::ofstream out(path, std::ios::binary);
  for (const std::vector<float>& row : lists)
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * sizeof(float)));
}

// std::to_string keeps six decimals, so 49.9f is written as 49.900002.
std::string Numbers(const float* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + std::to_string(values[i]);
  return text;
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Sheet& sheet = TheSheet();
    if (!sheet.ready) return;
    const std::filesystem::path sums = sheet.dir / "sums.f32", counts = sheet.dir / "counts.f32";
    WriteFloats(sums, sheet.sums);
    WriteFloats(counts, sheet.counts);
    const std::string rays = std::to_string(k_side * k_side), steps = std::to_string(k_steps);
    const double detect = MedianCpuTime("BM_DetectSurfaces");
    const double detectPeer = BenchSupport::PeerMilliseconds(
        "raycaster/raycaster_measure_peer.py", "detect " + TestSupport::ShellQuote(sums.string()) + " " +
                                                   TestSupport::ShellQuote(counts.string()) + " " + rays + " " + steps);
    std::printf("\n%d x %d rays of %d steps (ms, medians)\n", k_side, k_side, k_steps);
    // Both times must be above zero, which also protects the division. The ratio is ours over the
    // peer's: below 1 means DetectSurfaces is faster.
    if (detect > 0.0 && detectPeer > 0.0)
      std::printf("DetectSurfaces %.2f, numpy's vectorised detection %.2f, ratio %.2f\n", detect, detectPeer,
                  detect / detectPeer);

    const std::filesystem::path request = sheet.dir / "measure.json";
    // These values repeat the constructor's setup (box, voxel size, unit, one byte per voxel) and
    // must change with it, or the two sides measure different things. The matrix goes out in glm's
    // column order.
    std::ofstream(request) << "{\"sums\":\"" << sums.string() << "\",\"counts\":\"" << counts.string()
                           << "\",\"rays\":" << rays << ",\"steps\":" << steps
                           << ",\"thresholds\":[0,1],\"transform\":[" << Numbers(glm::value_ptr(sheet.box), 16)
                           << "],\"uncropped\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],\"crop\":false,\"median\":23"
                           << ",\"unit\":\"\xce\xbcm\",\"voxel\":[1,1,1],\"dims\":[100,100,100],\"bytes\":1"
                           << ",\"height\":0,\"raw\":\"" << (sheet.dir / "volume.raw").string()
                           << "\",\"levelDims\":[100,100,100]}";
    const double measure = MedianCpuTime("BM_Measure");
    const double measurePeer = BenchSupport::PeerMilliseconds(
        "raycaster/raycaster_measure_peer.py", "measure " + TestSupport::ShellQuote(request.string()));
    std::printf("\n%d x %d rays, a block of %d^3 8-bit voxels (ms, medians)\n", k_side, k_side, k_edge);
    if (measure > 0.0 && measurePeer > 0.0)
      std::printf("Measure %.1f, numpy's model of it %.1f, ratio %.3f\n", measure, measurePeer,
                  measure / measurePeer);
  }
};

BENCHMARK(BM_DetectSurfaces)->Unit(benchmark::kMillisecond)->Repetitions(5);
// One measurement per repetition, so the median is taken over three single passes.
BENCHMARK(BM_Measure)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
