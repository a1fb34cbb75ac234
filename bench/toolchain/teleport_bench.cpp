// One frame of aiming a teleport against its floor, in the same run:
// - BM_AimingFrame: TeleportComponent::Update of a tool aiming at the floor
//   of a 10 x 10 m walking area (a session Core without GL, the theme's
//   colours from the build's data.vf): the ray's dashes and its floor
//   crossing, the target's checks and colours, the cross, the area's outline
//   and its grid of 25 x 25 crosses, all into the geometry renderer, which
//   is cleared before each frame.
// - BM_PushSameVertices: GeometryRenderer::AddVertex of the very vertices
//   one such frame produced (read back from the renderer), each strip closed
//   by EndLines or EndCylinders as the frame closed it; cleared the same way.
// The dash phase is held, so every frame draws the same dashes. Before
// timing, both cases check that they leave the same vertices, lines and
// cylinders. Prints the median times and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "roommanager/roommanager.h"
#include "support/dataarchive.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/teleportarc.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr float k_phase = 0.02f;
constexpr float k_seconds = 0.016f;

// A tool aiming its teleport from a hand 1.3 above the floor, 40 degrees
// down into a 10 x 10 m walking area.
struct AimingRig {
  AimingRig() {
    core.AddRoom();
    core.AddGeometrySync(false);
    core.GetRoom()->SetWalkingArea({-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 0.0f});
    controller->SetOrientation(glm::rotate(glm::mat4(1.0f), glm::radians(80.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
    controller->SetPosition({0.2f, 0.1f, 1.3f});
    tool.SetController(controller);
    teleport = tool.CreateComponent<TeleportComponent>();
    pugi::xml_document document;
    teleport->Configure(document.append_child("component"));
    teleport->TeleportPress();
  }
  GeometryRenderer& Renderer() { return *core.GetGeometryRenderer(); }
  void Frame() {
    Renderer().Clear(false);
    TeleportArc::SetDashPhase(k_phase);
    teleport->Update(k_seconds);
  }

  TestSupport::SessionCore core;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "transformTool"};
  TeleportComponent* teleport = nullptr;
};

// One closed strip as the frame left it.
struct Strip {
  std::vector<GeometryVertex> vertices;
  bool cylinder = false;
};

// The strips of the renderer's line and cylinder lists (a strip of n
// vertices is held as n - 1 index pairs, each starting where the last one
// ended), in the order they were added.
std::vector<Strip> StripsOf(const GeometryRenderer& renderer) {
  struct Run {
    std::uint32_t first;
    std::uint32_t last;
    bool cylinder;
  };
  std::vector<Run> runs;
  const auto collect = [&runs](const std::vector<std::uint32_t>& indices, bool cylinder) {
    for (std::size_t i = 0; i + 1 < indices.size(); i += 2) {
      if (!runs.empty() && runs.back().cylinder == cylinder && runs.back().last == indices[i]) {
        runs.back().last = indices[i + 1];
      } else {
        runs.push_back({indices[i], indices[i + 1], cylinder});
      }
    }
  };
  collect(renderer.GetLineIndices(), false);
  collect(renderer.GetCylinderIndices(), true);
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  std::vector<Strip> strips;
  for (const Run& run : runs) {
    Strip strip;
    strip.cylinder = run.cylinder;
    for (std::uint32_t v = run.first; v <= run.last; ++v) strip.vertices.push_back(renderer.GetVertices()[v]);
    strips.push_back(std::move(strip));
  }
  return strips;
}

void Push(GeometryRenderer& renderer, const std::vector<Strip>& strips) {
  for (const Strip& strip : strips) {
    for (const GeometryVertex& v : strip.vertices)
      renderer.AddVertex(v.position, v.size, glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]));
    if (strip.cylinder) {
      renderer.EndCylinders();
    } else {
      renderer.EndLines();
    }
  }
}

bool SameGeometry(const GeometryRenderer& a, const GeometryRenderer& b) {
  if (a.GetVertices().size() != b.GetVertices().size()) return false;
  for (std::size_t i = 0; i < a.GetVertices().size(); ++i) {
    const GeometryVertex& x = a.GetVertices()[i];
    const GeometryVertex& y = b.GetVertices()[i];
    if (x.position != y.position || x.size != y.size || std::memcmp(x.colour, y.colour, 4) != 0) return false;
  }
  return a.GetLineIndices() == b.GetLineIndices() && a.GetCylinderIndices() == b.GetCylinderIndices();
}

void Prepare() {
  static const bool ready = [] {
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      std::fprintf(stderr, "teleport_bench: cannot mount %s\n", VOXMIRA_DATA_VF);
      std::exit(1);
    }
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    return true;
  }();
  (void)ready;
}

void BM_AimingFrame(benchmark::State& state) {
  Prepare();
  BenchSupport::StdoutSilenced quiet;
  AimingRig rig;
  rig.Frame();
  rig.Frame();
  if (!rig.teleport->targetValid || rig.Renderer().GetLineIndices().size() < 2 * 2 * 625) {
    state.SkipWithError("the frame did not aim at the area with its grid");
    return;
  }
  for (auto _ : state) {
    rig.Frame();
    benchmark::DoNotOptimize(rig.Renderer().GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rig.Renderer().GetVertices().size()));
}

void BM_PushSameVertices(benchmark::State& state) {
  Prepare();
  BenchSupport::StdoutSilenced quiet;
  AimingRig rig;
  rig.Frame();
  rig.Frame();
  const std::vector<Strip> strips = StripsOf(rig.Renderer());
  GeometryRenderer renderer(0);
  Push(renderer, strips);
  if (!SameGeometry(renderer, rig.Renderer())) {
    state.SkipWithError("the pushed vertices are not the frame's");
    return;
  }
  for (auto _ : state) {
    renderer.Clear(false);
    Push(renderer, strips);
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(renderer.GetVertices().size()));
}

BENCHMARK(BM_PushSameVertices)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AimingFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double time = MedianTime("BM_AimingFrame");
    const double peer = MedianTime("BM_PushSameVertices");
    if (time <= 0.0 || peer <= 0.0) return;
    std::printf("\nmedian time, ratio against its peer:\n");
    std::printf("  %-16s %9.2f us  %-20s %9.2f us  ratio %.3g\n", "BM_AimingFrame", time, "BM_PushSameVertices", peer,
                time / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
