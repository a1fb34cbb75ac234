// The floating cards and the studio camera's mirror, each beside a peer
// measured in the same run:
// - ImageRender::Update of 100 visible cards against the same 300 corner
//   vertices through bare AddVertex and EndRoundedPlanes calls;
// - the studio camera's frame step with an 870 x 546 RGBA8 picture (the
//   mirror's framebuffer sized to it and the whole picture uploaded, as the
//   camera does every frame) against glTexSubImage2D of the same bytes
//   into a kept texture;
// - ImageArc::Update with 100 cards against an empty frame step.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>

#include "benchratio.h"
#include "capture/capturemanager.h"
#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "imagearc/imagearc.h"
#include "imagearc/imagerender.h"
#include "interactiveobject/interactiveobject.h"
#include "support/benchgltarget.h"
#include "support/capturemanagerprobe.h"
#include "support/sessioncore.h"
#include "vfframework/vftexture/vftexture.h"
#include "vrwidgets/vrselector.h"

namespace {

// Measures three pairs of frame work on one shared Setup, which Get() builds once. Because the
// session, cards and arc are shared, a benchmark switches on what it needs before its loop and
// switches it off afterwards, so the next one starts without it. The two mirror benchmarks also
// need an OpenGL context and are skipped with an error when there is none; the others run
// regardless. RatioReporter then pairs the results by name.
constexpr int k_cards = 100;
constexpr int k_mirrorWidth = 870;
constexpr int k_mirrorHeight = 546;

struct Setup {
  // True when the GL target was made; the mirror benchmarks check it before any GL call of their
  // own.
  bool gl = false;
  std::unique_ptr<TestSupport::SessionCore> core;
  std::vector<ImageRender::ItemPtr> cards;
  VF::TexturePtr texture;
};

// The cards are only created here, at x from 0.00 to 0.99 in steps of 0.01. They reach the
// renderer through ShowCards.
Setup& Get() {
  static Setup setup = [] {
    Setup s;
    // The audio scene the session's capture manager comes with stays silent.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The GL target comes first, so that a context, if there is to be one, exists before the
    // session and the texture are created.
    s.gl = BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) != 0;
    s.core = std::make_unique<TestSupport::SessionCore>();
    s.core->AddImageItems();
    s.core->AddAudio();
    s.core->GetVRSelector()->SetState(2);
    s.texture = std::make_shared<VF::Texture>();
    for (int i = 0; i < k_cards; ++i) {
      auto card = std::make_shared<ImageRender::Item>();
      card->SetType(0);
      card->SetInteractive(true);
      card->SetTexture(s.texture, glm::vec2(200.0f, 100.0f));
      card->SetPosition(glm::vec3(0.01f * static_cast<float>(i), 1.0f, 1.0f));
      s.cards.push_back(card);
    }
    return s;
  }();
  return setup;
}

// Removing all the cards first means a repeated call cannot add one twice, and it is also the
// whole work of hiding them. On a first call the cards are not in the renderer yet, so RemoveItem
// has to accept an absent card.
void ShowCards(Setup& s, bool shown) {
  ImageRender* render = s.core->GetImageRender();
  for (const auto& card : s.cards) render->RemoveItem(card);
  if (!shown) return;
  for (const auto& card : s.cards) {
    render->AddItem(card);
    card->SetVisible(true);
  }
  // Type 0 is the type Get() gave the cards.
  render->SetTypeVisible(0, true);
}

void BM_CardsUpdate(benchmark::State& state) {
  Setup& s = Get();
  ShowCards(s, true);
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  for (auto _ : state) {
    s.core->GetImageRender()->Update();
    benchmark::DoNotOptimize(geometry->GetRoundedPlanes().data());
    // Clears within the timed loop, so that planes do not pile up from one iteration to the next;
    // the peer does the same, which keeps the two comparable.
    geometry->Clear(false);
  }
  ShowCards(s, false);
  state.SetItemsProcessed(state.iterations() * k_cards);
}

void BM_BareRoundedPlanesPeer(benchmark::State& state) {
  Setup& s = Get();
  std::vector<ImageRender::Item::Corners> corners;
  // The corners are read before timing, so the peer pays for submitting them but not for working
  // them out.
  for (const auto& card : s.cards) corners.push_back(card->GetCorners());
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  const glm::ivec4 white(255);
  for (auto _ : state) {
    for (const auto& c : corners) {
      for (int i = 0; i < 3; ++i) geometry->AddVertex(c.c[i], 0.01f, white);
      // The texture is set after a card's three vertices and before EndRoundedPlanes closes that
      // card, once per card.
      geometry->SetBillboardTexture(s.texture, glm::ivec2(0), glm::ivec2(0));
      geometry->EndRoundedPlanes();
    }
    benchmark::DoNotOptimize(geometry->GetRoundedPlanes().data());
    geometry->Clear(false);
  }
  state.SetItemsProcessed(state.iterations() * k_cards);
}

// Fills 870 x 546 x 4 = 1,900,080 bytes with a repeating pattern: byte 20 is 260 mod 256 = 4. Both
// mirror benchmarks call this, so they upload equal bytes.
Raster MirrorPicture() {
  Raster picture = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(k_mirrorWidth, k_mirrorHeight, 1));
  for (std::size_t i = 0; i < picture.GetDataSize(); ++i) picture.GetData()[i] = static_cast<std::uint8_t>(i * 13);
  return picture;
}

void BM_MirrorFrame(benchmark::State& state) {
  Setup& s = Get();
  if (!s.gl) return state.SkipWithError("no context or data.vf");
  DroneCamera* drone = s.core->GetDroneCamera();
  drone->SetDronePosition(glm::vec3(0.0f, -2.0f, 1.6f));
  drone->SetDroneEnabled(true);
  // The picture is put in place directly, so no capture has to run to supply one.
  CaptureManagerProbe::SetLastRaster(*s.core->GetCaptureManager(), MirrorPicture());
  GeometryRenderer* geometry = s.core->GetGeometryRenderer();
  for (auto _ : state) {
    drone->Update(0.0f);
    geometry->Clear(false);
    // Waits until the GL work is complete; without it the loop could time little more than the
    // queueing of commands.
    glFinish();
  }
  // Switches the drone off for the benchmarks that follow; its position is not put back.
  drone->SetDroneEnabled(false);
}

void BM_TexSubImagePeer(benchmark::State& state) {
  Setup& s = Get();
  if (!s.gl) return state.SkipWithError("no context or data.vf");
  const Raster picture = MirrorPicture();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Storage is allocated once with no data, so the loop pays for replacing the contents and not
  // for allocation. A row is 870 x 4 = 3,480 bytes, a multiple of 4, so OpenGL's default unpack
  // alignment expects no padding.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, k_mirrorWidth, k_mirrorHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  for (auto _ : state) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k_mirrorWidth, k_mirrorHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.GetData());
    glFinish();
  }
  glDeleteTextures(1, &texture);
}

// Cards and arc are both set up before the loop and undone after it, leaving Update alone in the
// timing.
void BM_ArcUpdate(benchmark::State& state) {
  Setup& s = Get();
  ShowCards(s, true);
  ImageArc* arc = s.core->GetImageArc();
  arc->SetVisible(true);
  arc->SetVisibleCount(5);
  for (auto _ : state) arc->Update();
  ShowCards(s, false);
  arc->SetVisible(false);
}

// Does not remove cards itself: it counts on BM_CardsUpdate and BM_ArcUpdate having taken theirs
// out again.
void BM_EmptyArcPeer(benchmark::State& state) {
  Setup& s = Get();
  ImageArc* arc = s.core->GetImageArc();
  arc->SetVisible(true);
  for (auto _ : state) arc->Update();
  arc->SetVisible(false);
}

// The names registered here are the strings PrintRatios looks up, so a renamed benchmark has to be
// changed there too.
BENCHMARK(BM_CardsUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareRoundedPlanesPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_MirrorFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_TexSubImagePeer)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ArcUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_EmptyArcPeer)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // In each pair the measured benchmark comes first and its peer second.
    PrintPairRatios({{"BM_CardsUpdate", "BM_BareRoundedPlanesPeer"},
                     {"BM_MirrorFrame", "BM_TexSubImagePeer"},
                     {"BM_ArcUpdate", "BM_EmptyArcPeer"}},
                    16, 26);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
