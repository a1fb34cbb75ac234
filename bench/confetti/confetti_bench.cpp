// The confetti manager's frame beside a peer measured in the same run:
// ConfettiManager::Update with the party fountain thrown at the start and
// 31 other users streaming from both hands (a narration playing, so every
// frame reads the world state), against a bare loop adding the same number
// of glowing points to the geometry renderer, 20 per live burst, closed per
// burst. No OpenGL.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "confetti/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/narrationplayerprobe.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

constexpr float k_dt = 1.0f / 90.0f;
constexpr int k_users = 31;

struct Setup {
  std::unique_ptr<TestSupport::TempDir> dir;
  std::unique_ptr<TestSupport::SessionCore> core;
};

Setup& Get() {
  static Setup setup = [] {
    Setup s;
    s.dir = std::make_unique<TestSupport::TempDir>();
    setenv("VOXMIRA_HOME_ROOT", (s.dir->Path() / "home").c_str(), 1);
    BenchSupport::StdoutSilenced quiet;
    s.core = std::make_unique<TestSupport::SessionCore>();
    s.core->AddGeometrySync(/*shaders=*/false);
    s.core->AddConfetti();
    return s;
  }();
  return setup;
}

// The fountain and every user's two streams started; the bursts in flight
// settle at what the streams keep alive.
void Start(Setup& s) {
  StateSync::WorldState* state = s.core->GetWorldState();
  NarrationPlayerProbe::SetState(s.core->GetNarrationPlayer(), NarrationPlayer::k_playing);
  for (int user = 1; user <= k_users; ++user) {
    glm::mat4 hand = glm::rotate(glm::mat4(1.0f), 0.3f * static_cast<float>(user), glm::vec3(1.0f, 0.0f, 0.0f));
    hand[3] = glm::vec4(0.1f * static_cast<float>(user), 0.0f, 1.2f, 1.0f);
    state->SetFirstHandleTransform(user, hand);
    state->SetSecondHandleTransform(user, hand);
    state->SetConfetti(user, 1.0 + user, false);
  }
  s.core->GetConfettiManager()->CreateBorderPoints();
}

void BM_ConfettiUpdate(benchmark::State& state) {
  Setup& s = Get();
  Start(s);
  ConfettiManager* confetti = s.core->GetConfettiManager();
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  double bursts = 0.0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    confetti->Update(k_dt);
    bursts += static_cast<double>(confetti->GetBursts().size());
    ++frames;
    benchmark::DoNotOptimize(geometry->GetVertices().data());
    geometry->Clear(false);
  }
  state.counters["bursts/frame"] = frames > 0 ? bursts / static_cast<double>(frames) : 0.0;
  s.core->GetWorldState()->Reset();
}

void BM_BarePointsPeer(benchmark::State& state) {
  Setup& s = Get();
  // As many bursts as the manager keeps in flight in its steady state.
  Start(s);
  ConfettiManager* confetti = s.core->GetConfettiManager();
  for (int i = 0; i < 2000; ++i) {
    confetti->Update(k_dt);
    s.core->GetGeometryRenderer()->Clear(false);
  }
  const std::size_t bursts = confetti->GetBursts().size();
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  const glm::ivec4 colour(200, 100, 50, 255);
  for (auto _ : state) {
    for (std::size_t b = 0; b < bursts; ++b) {
      for (int i = 0; i < ConfettiBurst::k_particles; ++i)
        geometry->AddVertex(glm::vec3(0.01f * static_cast<float>(i), 0.0f, 1.0f), 0.005f, colour);
      geometry->EndPoints();
    }
    benchmark::DoNotOptimize(geometry->GetVertices().data());
    geometry->Clear(false);
  }
  state.counters["bursts/frame"] = static_cast<double>(bursts);
  s.core->GetWorldState()->Reset();
}

BENCHMARK(BM_ConfettiUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BarePointsPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_ConfettiUpdate", "BM_BarePointsPeer"}}, 18, 18); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
