// The volume drawing pass (OctreeDriver::Draw) at one fixed, settled view:
// the streaming tests' 128^3 project (32^3 bricks, height 2, every leaf a
// constant), maximum intensity with nearest sampling into a 512x512 target,
// the 64 leaves drawn front to back. compare_volumedraw.py times the tests'
// numpy caster of the same ray model on the same image in the same run,
// after checking that the picture agrees with it.
//
//   volumedraw_bench --frames DIR RUNS
//       settles the view, writes DIR/case.json (the caster's case) and
//       DIR/picture.rgba (the last frame), then prints the seconds of RUNS
//       timed frames, one per line (each Draw followed by glFinish).
//   volumedraw_bench [Google Benchmark flags]
//       BM_SettledVolumePass alone.
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settledvolumeview.h"
#include "support/testfiles.h"

namespace {

using BenchSupport::SettledVolumeView;
constexpr int k_size = SettledVolumeView::k_size;
constexpr float k_window = SettledVolumeView::k_window;

// The drawing test's setup at the benchmark's size, and the caster's case.
class FixedView : public SettledVolumeView {
 public:
  bool WriteCase(const std::filesystem::path& folder) {
    const std::vector<unsigned char> pixels = ReadPixels();
    const glm::mat4 view = Camera().GetView();
    std::string json = "{\"size\":" + std::to_string(k_size) + ",\"fov\":60,\"window\":" + std::to_string(k_window) +
                       ",\"view\":[";
    for (int i = 0; i < 16; ++i) {
      if (i > 0) json += ",";
      json += std::to_string(view[i / 4][i % 4]);
    }
    json += "]}";
    TestSupport::WriteFileBytes(folder / "case.json", json);
    TestSupport::WriteFileBytes(folder / "picture.rgba", std::string(pixels.begin(), pixels.end()));
    return true;
  }
};

int TimedFrames(const char* folder, int runs) {
  FixedView view;
  std::string error;
  if (!view.Make(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < 3; ++i) view.Frame();  // warm
  for (int i = 0; i < runs; ++i) {
    view.Clear();
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    view.Draw();
    glFinish();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.9f\n", elapsed.count());
  }
  return view.WriteCase(folder) ? 0 : 1;
}

void BM_SettledVolumePass(benchmark::State& state) {
  FixedView view;
  std::string error;
  if (!view.Make(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    view.Clear();
    glFinish();
    state.ResumeTiming();
    view.Draw();
    glFinish();
  }
}

BENCHMARK(BM_SettledVolumePass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--frames") == 0) return TimedFrames(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
