// One frame of the transformation tool's gizmos for 31 other users
// (TransformationTool::DrawRemote per user, the controller posed at the
// user's hand, in a room so each takes the user's colour from the world
// state) against queueing the same 93 lines and 186 cones straight into
// the geometry renderer with the positions and colours computed beforehand:
// the ratio is what the tool's own checks, colour choice and arrow
// geometry add per frame. No GL context: the renderer only records.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/guiloaderprobe.h"
#include "support/multiplayerclientprobe.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/tool.h"

namespace {

constexpr int k_users = 31;

struct Scene {
  Scene() : accent("AccentSolid", glm::vec4(0.16f, 0.5f, 0.73f, 1.0f)) {
    core.AddKeyFrames();
    core.AddGeometrySync(false);
    tool.SetController(controller);
    gizmo = tool.CreateComponent<TransformationTool>();
    MultiplayerClientProbe::Put(*core.GetMultiplayerClient(), MultiplayerClient::Connected, 0);
    for (int user = 1; user <= k_users; ++user) {
      core.GetWorldState()->SetUserColors(user, 0x00102030u * static_cast<std::uint32_t>(user));
      hands.push_back(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * user, 1.2f, -0.5f)),
                                  0.2f * user, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    }
    // The peer's input: what the gizmos of this frame queue, recorded once.
    Frame();
    vertices = core.GetGeometryRenderer()->GetVertices();
  }
  void Frame() {
    core.GetGeometryRenderer()->Clear(false);
    for (int user = 1; user <= k_users; ++user) {
      const glm::mat4& hand = hands[static_cast<std::size_t>(user - 1)];
      glm::mat4 orientation = hand;
      orientation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      controller->SetPosition(glm::vec3(hand[3]));
      controller->SetOrientation(orientation);
      gizmo->DrawRemote(user);
    }
  }
  TestSupport::SessionCore core;
  GUILoaderProbe::ColourGuard accent;
  Tool tool{&core, "transformTool"};
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("remote");
  TransformationTool* gizmo = nullptr;
  std::vector<glm::mat4> hands;
  std::vector<GeometryVertex> vertices;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_GizmosOf31Users(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    scene.Frame();
    benchmark::DoNotOptimize(scene.core.GetGeometryRenderer()->GetVertices().data());
  }
  if (scene.core.GetGeometryRenderer()->GetLineIndices().size() != 2u * 3u * k_users)
    state.SkipWithError("the gizmos did not draw three lines per user");
}
BENCHMARK(BM_GizmosOf31Users)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_SameLinesAndConesQueuedDirectly(benchmark::State& state) {
  Scene& scene = TheScene();
  GeometryRenderer& renderer = *scene.core.GetGeometryRenderer();
  const std::vector<GeometryVertex>& v = scene.vertices;
  for (auto _ : state) {
    renderer.Clear(false);
    // Per arrow: a line, then its two cones, as the tool closes them.
    for (std::size_t i = 0; i + 5 < v.size(); i += 6) {
      for (std::size_t k = 0; k < 6; ++k) {
        const GeometryVertex& p = v[i + k];
        renderer.AddVertex(p.position, p.size, glm::ivec3(p.colour[0], p.colour[1], p.colour[2]));
        if (k == 1) renderer.EndLines();
        if (k == 3 || k == 5) renderer.EndCylinders();
      }
    }
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
  if (renderer.GetCylinderIndices().size() != 2u * 6u * k_users)
    state.SkipWithError("the direct queue did not make six cones per user");
}
BENCHMARK(BM_SameLinesAndConesQueuedDirectly)->Unit(benchmark::kMicrosecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_GizmosOf31Users", "BM_SameLinesAndConesQueuedDirectly"}}, 20, 36);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
