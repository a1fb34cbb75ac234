// Shared user geometry: parsing a full world state (32 slots of vertex text)
// against strtof and strtol over the same fields, and capturing 10,000
// pending vertices against snprintf of the same fields into one buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "statesync/worldstate.h"
#include "support/sessioncore.h"

namespace {

// Times two directions of vertex text, each beside a plain C library peer. SlotText writes the
// input once, and Session keeps it both in the world state and as plain strings, so BM_ApplyRemote
// and its peer read equal bytes. FillPending gives BM_Capture and BM_SnprintfPeer the same
// vertices. After the runs, RatioReporter looks up the medians by benchmark name and divides each
// by its peer's.
constexpr int k_verticesPerSlot = 2000;
constexpr int k_captured = 10000;

// Slot 3, vertex 1 gives "-0.999,1.500,-0.002,0.005,1,3,254,255;". An "l:" follows each 100th
// vertex, so a slot holds 20 of them and its text ends with one.
std::string SlotText(int slot) {
  std::string text;
  char vertex[128];
  for (int i = 0; i < k_verticesPerSlot; ++i) {
    std::snprintf(vertex, sizeof(vertex), "%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%d;", 0.001 * i - 1.0, 0.5 * slot,
                  -0.002 * i, 0.005, i % 256, slot, 255 - i % 256, 255);
    text += vertex;
    if (i % 100 == 99) text += "l:";
  }
  return text;
}

struct Session {
  TestSupport::SessionCore core;
  std::vector<std::string> texts;
  // Total length of the texts, "l:" markers included; both parsing benchmarks and the MB/s figures
  // use it.
  std::size_t bytes = 0;
  Session() {
    core.AddGeometrySync(/*shaders=*/false);
    for (int i = 0; i < 32; ++i) {
      texts.push_back(SlotText(i));
      bytes += texts.back().size();
    }
    core.GetWorldState()->GetStateBuffer().Set(StateSync::StateBuffer::k_userGeometrySection, texts);
    core.GetMultiplayerClient()->SetState(2);
    core.GetMultiplayerClient()->SetUserId(-1);
    // One bit for each of the 32 slots filled above.
    core.GetMultiplayerClient()->SetClientSlots(0xFFFFFFFFu);
  }
};

// Built on the first call and then shared, so the cost of building it stays out of a benchmark as
// long as Get() is called before the timed loop.
Session& Get() {
  static Session session;
  return session;
}

void BM_ApplyRemote(benchmark::State& state) {
  Session& s = Get();
  for (auto _ : state) {
    // Clearing is inside the timed loop, so its cost counts towards ApplyRemote's time.
    s.core.GetGeometryRenderer()->Clear(false);
    s.core.GetUserGeometrySync()->ApplyRemote();
    benchmark::DoNotOptimize(s.core.GetGeometryRenderer()->GetVertices().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.bytes));
}

// The peer converts the same fields in place, knowing where they are.
void BM_StrtofStrtolPeer(benchmark::State& state) {
  // Does no error checking and relies on SlotText's exact layout: four floats, four integers, one
  // separator after each field.
  Session& s = Get();
  for (auto _ : state) {
    float sum = 0.0f;
    long colours = 0;
    for (const std::string& text : s.texts) {
      const char* p = text.c_str();
      const char* end = p + text.size();
      while (p < end) {
        if (*p == 'l') {
          p += 2;
          continue;
        }
        char* next = nullptr;
        for (int f = 0; f < 4; ++f) {
          sum += std::strtof(p, &next);
          // strtof stops at the comma, so one step further is the next field. After the eighth
          // field the same step passes the semicolon, leaving p on a new vertex, on an 'l' or at
          // the end.
          p = next + 1;
        }
        for (int f = 0; f < 4; ++f) {
          colours += std::strtol(p, &next, 10);
          p = next + 1;
        }
      }
    }
    // Using both sums keeps the compiler from dropping the conversions.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(colours);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.bytes));
}

void FillPending(GeometryRenderer& renderer) {
  renderer.Clear(false);
  for (int i = 0; i < k_captured; ++i) {
    renderer.AddVertex(glm::vec3(0.00123f * i - 5.0f, 0.5f, -0.0007f * i), 0.005f, glm::ivec4(i % 256, 7, 200, 255));
  }
}

void BM_Capture(benchmark::State& state) {
  TestSupport::SessionCore core;
  core.AddGeometrySync(/*shaders=*/false);
  // Filled once, before timing. The 10,000 items counted per iteration assume that Capture and
  // Send leave these vertices pending.
  FillPending(*core.GetGeometryRenderer());
  for (auto _ : state) {
    core.GetUserGeometrySync()->Capture();
    benchmark::DoNotOptimize(core.GetUserGeometrySync()->GetOutgoing().data());
    core.GetUserGeometrySync()->Send();
  }
  state.SetItemsProcessed(state.iterations() * k_captured);
}

void BM_SnprintfPeer(benchmark::State& state) {
  GeometryRenderer renderer;
  FillPending(renderer);
  // 96 bytes a vertex is ample: the longest line these values give is 40 characters. That matters
  // because snprintf returns the untruncated length, and a used beyond the buffer would make the
  // remaining size wrap around.
  std::vector<char> buffer(static_cast<std::size_t>(k_captured) * 96);
  for (auto _ : state) {
    std::size_t used = 0;
    for (const GeometryVertex& v : renderer.GetVertices()) {
      // The returned length excludes the NUL, so the next vertex overwrites it and the text stays
      // continuous.
      used += static_cast<std::size_t>(std::snprintf(buffer.data() + used, buffer.size() - used,
                                                     "%.3f,%.3f,%.3f,%.3f,%d,%d,%d,%d;", v.position.x, v.position.y,
                                                     v.position.z, v.size, v.colour[0], v.colour[1], v.colour[2],
                                                     v.colour[3]));
    }
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(used);
  }
  state.SetItemsProcessed(state.iterations() * k_captured);
}

// PrintRatios relies on the millisecond unit when it turns these times into MB/s.
BENCHMARK(BM_ApplyRemote)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_StrtofStrtolPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SnprintfPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double apply = MedianTime("BM_ApplyRemote");
    const double convert = MedianTime("BM_StrtofStrtolPeer");
    const double capture = MedianTime("BM_Capture");
    const double print = MedianTime("BM_SnprintfPeer");
    const double megabytes = static_cast<double>(Get().bytes) / 1e6;
    // A pair is printed only if both medians are above zero, which also keeps the divisions valid.
    if (apply > 0.0 && convert > 0.0) {
      std::printf("\n32 slots, %.2f MB (medians):\n", megabytes);
      // Milliseconds become seconds first: 2 MB in 4 ms is 2 / 0.004 = 500 MB/s.
      std::printf("  ApplyRemote           %8.1f MB/s\n", megabytes / (apply / 1e3));
      std::printf("  strtof/strtol peer    %8.1f MB/s\n", megabytes / (convert / 1e3));
      std::printf("  time ratio, parse / peer: %.3g\n", apply / convert);
    }
    if (capture > 0.0 && print > 0.0) {
      std::printf("%d vertices captured: %.3f ms, snprintf peer %.3f ms, ratio %.3g\n", k_captured, capture, print,
                  capture / print);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
