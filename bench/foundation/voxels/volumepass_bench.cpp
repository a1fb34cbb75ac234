// What the volume pass's settings cost, and how close the pass comes to
// the texture fetch limit of this renderer, all measured in one run on the
// settled 128^3 view of settledvolumeview.h (64 leaf bricks, 512x512):
//
//   BM_VolumePass/<render>_<settings>   one OctreeDriver::Draw + glFinish,
//       maximum intensity or compositing, with the mask layer on (mask
//       preview, every switch on and the colour layer, so each brick binds
//       its mask brick and the label colours), "ROI" on with a rotated,
//       scaled region, both, or neither.
//   BM_BareFetchLoop/volume   the ceiling: one full-screen pass of a bare
//       program that marches the same rays (same camera, same lattice
//       t = k * 2/256 from the eye) through one 128^3 texture of the same
//       voxels, nearest, and keeps only the largest fetch.
//   BM_BareFetchLoop/per_leaf   the same loop drawn as the pass draws: one
//       draw per leaf of the pass's draw list, front to back, each scissored
//       to its box's screen footprint and reading the leaf's own 32^3
//       texture, so that it tells what the per-brick design itself costs.
//   BM_SettledPass/<edge>_<render>   the views a peer ray caster draws too
//       (compare_volumepass_vtk.py): the 128^3 view and the same kind of
//       project at 256^3 (512 leaves), maximum intensity or compositing with
//       the ramp opacity of k_peerOpacity, no threshold, no mask, no "ROI";
//       each repetition is one frame, so the median is that of the frames.
//   BM_BareFetchLoop/<edge>_volume, <edge>_per_leaf   both loops on the peers'
//       views, one frame per repetition; <edge>_per_leaf_blended the per-leaf
//       loop without the texture barriers, as the blended road draws.
//   BM_SettledPass/<edge>_<render>_blended   the peers' views drawn with the
//       bricks composed by the target's blending (the bricks as instances
//       over the atlas), with the largest difference
//       from the reading road's picture, the pixels more than one level
//       apart, the atlas's peak size and its draws so far as counters;
//       <edge>_<render>_walk the same drawn as one ray per pixel walking a
//       table of the bricks ("volumeBricksWalked"), the _blended cases
//       with it off.
//   BM_StreamingPass/256_<render>   the frame time while bricks stream in:
//       from a cold start with a budget smaller than the volume, the road
//       whose bricks read the target against the default, alternating over
//       rounds in one run, and both settled pictures compared.
//   BM_DrawCost/<what>   what one draw costs beyond its fragments (README.md).
//
// After the cases it prints the ratios: each setting against the same
// render without it, and lattice points per second of the plain maximum
// intensity pass against the bare loops, on both views. Lattice points per frame are
// counted on the CPU, as the ray model places them, so both sides divide
// the same count. A case whose settings leave the picture unchanged, or a
// bare loop that lights other pixels than the pass, is reported as an error
// instead of a figure.
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "settledvolumeview.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using BenchSupport::SettledVolumeView;
constexpr int k_size = SettledVolumeView::k_size;
const glm::vec2 k_threshold(0.555f, 1.0f);
// Faint enough that no ray of either view comes near full coverage, so a
// peer that stops rays early would stop none.
constexpr float k_peerOpacity = 0.01f;
constexpr int k_peerFrames = 7;

struct PassCase {
  int render;  // 0 maximum intensity, 1 compositing
  bool mask;
  bool roi;
};

// The drawing tests' region: rotated about a slanted axis and scaled
// unevenly about the volume's centre, so that it cuts every leaf obliquely.
glm::mat4 RotatedRegion() {
  return glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
         glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))) *
         glm::scale(glm::mat4(1.0f), glm::vec3(0.7f, 0.45f, 0.6f)) * glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f));
}

// One settled view, shared by the cases of its height (settling and the
// mask scene take longer than the cases): the 128^3 view with the mask
// scene (height 2) or the 256^3 one (height 3). Only one lives at a time,
// as the renders' programs are shared; it is released before exit, while
// the context still exists.
std::unique_ptr<SettledVolumeView> g_view;
std::map<int, std::string> g_viewErrors;

SettledVolumeView* View(benchmark::State& state, int height = 2) {
  if (g_view != nullptr && g_view->Height() != height) g_view.reset();
  if (g_view == nullptr && g_viewErrors.count(height) == 0) {
    auto made = std::make_unique<SettledVolumeView>();
    std::string error;
    if (made->Make(height, height == 2, error))
      g_view = std::move(made);
    else
      g_viewErrors[height] = error;
  }
  if (g_view == nullptr) state.SkipWithError(g_viewErrors[height].c_str());
  return g_view.get();
}

// Lattice points of every pixel's ray inside the volume box -1..1 per
// frame: t = k * dt from the eye with enter <= t < exit.
double LatticePoints(const VF::Camera& camera) {
  const glm::dmat4 inverse = glm::inverse(glm::dmat4(camera.GetProjection()) * glm::dmat4(camera.GetView()));
  const glm::dvec3 eye = glm::dvec3(glm::inverse(glm::dmat4(camera.GetView()))[3]);
  const double dt = 2.0 / 256.0;
  double total = 0.0;
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      const glm::dvec4 far = inverse * glm::dvec4((x + 0.5) / k_size * 2 - 1, (y + 0.5) / k_size * 2 - 1, 1, 1);
      const glm::dvec3 d = glm::normalize(glm::dvec3(far) / far.w - eye);
      double enter = 0.0;
      double exit = 1e300;
      for (int axis = 0; axis < 3; ++axis) {
        const double a = (-1.0 - eye[axis]) / d[axis];
        const double b = (1.0 - eye[axis]) / d[axis];
        enter = std::max(enter, std::min(a, b));
        exit = std::min(exit, std::max(a, b));
      }
      if (exit > enter) total += std::ceil(exit / dt) - std::ceil(enter / dt);
    }
  }
  return total;
}

// Pictures of the cases, by name, to see that each setting changed it.
std::map<std::string, std::vector<unsigned char>> g_pictures;
// Both views share one camera: its lattice points per frame, for the ratios.
double g_latticePoints = 0.0;

// Untimed frames before the first repetition of a case: the variant's first
// use compiles it, the mask bricks load.
void WarmOnce(const std::string& name, const std::function<void()>& frame) {
  static std::set<std::string> warmed;
  if (!warmed.insert(name).second) return;
  for (int i = 0; i < 2; ++i) frame();
}

// The timed frames: the target cleared untimed, then `draw` and glFinish;
// returns the lattice points per frame, set as the rate counter.
double TimeFrames(benchmark::State& state, SettledVolumeView& view, const std::function<void()>& draw) {
  for (auto _ : state) {
    state.PauseTiming();
    view.Clear();
    glFinish();
    state.ResumeTiming();
    draw();
    glFinish();
  }
  const double points = LatticePoints(view.Camera());
  g_latticePoints = points;
  state.counters["points/s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
  return points;
}

// Every voxel shown, the mask bricks bound (preview) or not, the label
// colours laid over or not.
void ShowEveryVoxel(DenseVoxelRenderer& renderer, bool preview, bool colours) {
  renderer.SetMaskOctreePreview(preview);
  renderer.SetShowMaskedVoxels(true);
  renderer.SetShowUnmaskedVoxels(true);
  renderer.SetShowInvisiblyMaskedVoxels(true);
  renderer.SetShowMaskColors(colours);
}

std::string RenderName(int render) { return render == 0 ? "mip" : "composite"; }

// The view's volume render made current as maximum intensity (`id` 0) or
// compositing (`id` 1): render 0 with and without "MAXPROJECTION"; none,
// with the case skipped, when the scheme file cannot draw that mode.
RenderSchemes::Render* Activate(benchmark::State& state, SettledVolumeView& view, int id) {
  view.Schemes().ActivateRender(0);
  RenderSchemes::Render* render = view.Schemes().GetCurrentRender();
  if (render != nullptr) render->EnableOption("MAXPROJECTION", id == 0, true);
  if (render == nullptr || render->IsOptionEnabled("MAXPROJECTION") != (id == 0)) {
    state.SkipWithError("the scheme file has no such render");
    return nullptr;
  }
  return render;
}

void BM_VolumePass(benchmark::State& state, PassCase c) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  RenderSchemes::Render* render = Activate(state, *view, c.render);
  if (render == nullptr) return;
  if (c.render == 1) {
    // Faint, so that the rays stay translucent through the volume. The
    // slider is logarithmic: the programs receive exp(value).
    if (auto* opacity = render->GetFloatUniform("Opacity")) opacity->value = std::log(0.05f);
  }
  // The drawing tests' threshold hides the dimmer leaves, so that labelled
  // samples there show with their label's alpha: in this scene the
  // brightest leaves lie in front of both labels, and without it the
  // colour layer could not change a maximum intensity pixel.
  if (auto* threshold = render->GetVec2Uniform("Threshold")) threshold->value = k_threshold;
  render->EnableOption("ROI", c.roi, false);
  DenseVoxelRenderer& renderer = view->Renderer();
  renderer.SetRoiTransform(RotatedRegion());
  ShowEveryVoxel(renderer, c.mask, true);
  // Untimed: the variant's first use compiles it, the mask bricks load.
  for (int i = 0; i < 2; ++i) view->Frame();
  TimeFrames(state, *view, [view] { view->Draw(); });

  std::vector<unsigned char> picture = view->ReadPixels();
  render->EnableOption("ROI", false, false);
  renderer.SetMaskOctreePreview(false);
  const std::string plain = RenderName(c.render) + "_plain";
  const auto reference = g_pictures.find(plain);
  if ((c.mask || c.roi) && reference != g_pictures.end() && reference->second == picture)
    state.SkipWithError("the settings left the picture unchanged");
  if (std::all_of(picture.begin(), picture.end(), [](unsigned char b) { return b == 0; }))
    state.SkipWithError("the pass drew nothing");
  // The palette is grey: only the labels' colours tint a pixel.
  std::size_t tinted = 0;
  for (std::size_t i = 0; i < picture.size(); i += 4)
    tinted += std::abs(picture[i] - picture[i + 2]) > 8 ? 1 : 0;
  state.counters["tinted"] = static_cast<double>(tinted);
  if (c.mask && tinted == 0) state.SkipWithError("the mask layer tinted no pixel");
  g_pictures[RenderName(c.render) + (c.mask ? "_mask" : "") + (c.roi ? "_roi" : "") + (c.mask || c.roi ? "" : "_plain")] =
      std::move(picture);
}

std::string EdgeName(int height) { return std::to_string(32 << height); }

struct PeerCase {
  int height;
  int render;
  // The bricks composed by the target's blending, not read one by one.
  bool blended = false;
  // Blended, drawn as one ray per pixel walking the bricks
  // ("volumeBricksWalked") instead of one instance per brick.
  bool walk = false;
};

// What the comparison script draws with its peer: no threshold, no mask
// layer, no "ROI", every voxel shown, and for compositing a ramp opacity
// (the programs' alpha is the palette's alpha times the intensity times
// the opacity). Null (the state told why) when the render is missing.
RenderSchemes::Render* ActivatePeerRender(benchmark::State& state, SettledVolumeView& view, int renderIndex) {
  RenderSchemes::Render* render = Activate(state, view, renderIndex);
  if (render == nullptr) return nullptr;
  if (renderIndex == 1) {
    if (auto* opacity = render->GetFloatUniform("Opacity")) opacity->value = std::log(k_peerOpacity);
    if (auto* step = render->GetFloatUniform("Step Size")) step->value = 1.0f;
  }
  if (auto* threshold = render->GetVec2Uniform("Threshold")) threshold->value = glm::vec2(0.0f, 1.0f);
  render->EnableOption("ROI", false, false);
  ShowEveryVoxel(view.Renderer(), false, false);
  return render;
}

void BM_SettledPass(benchmark::State& state, PeerCase c) {
  SettledVolumeView* view = View(state, c.height);
  if (view == nullptr) return;
  if (ActivatePeerRender(state, *view, c.render) == nullptr) return;
  const std::string name = EdgeName(c.height) + "_" + RenderName(c.render);
  OctreeDriverTestAccess(view->Driver()).SetBricksReadTarget(!(c.blended || c.walk));
  ConfigManager::SetBoolVariable("volumeBricksWalked", c.walk);
  const std::uint64_t walksBefore = view->Driver().GetWalkDrawCount();
  WarmOnce(name + (c.walk ? "_walk" : c.blended ? "_blended" : ""), [view] { view->Frame(); });
  state.counters["points"] = TimeFrames(state, *view, [view] { view->Draw(); });
  std::vector<unsigned char> picture = view->ReadPixels();
  OctreeDriverTestAccess(view->Driver()).SetBricksReadTarget(true);
  ConfigManager::SetBoolVariable("volumeBricksWalked", false);
  const bool walked = view->Driver().GetWalkDrawCount() != walksBefore;
  if (walked != c.walk) state.SkipWithError(c.walk ? "the bricks were not walked" : "the bricks were walked");
  if (std::all_of(picture.begin(), picture.end(), [](unsigned char b) { return b == 0; }))
    state.SkipWithError("the pass drew nothing");
  if (!c.blended && !c.walk) {
    g_pictures[name] = std::move(picture);
    return;
  }
  // The blended bricks draw the same picture: the largest difference of a
  // channel from the reading road's, in levels.
  const auto reference = g_pictures.find(name);
  if (reference == g_pictures.end()) return;
  int largest = 0;
  std::size_t beyondOne = 0;
  std::size_t beyondEight = 0;
  for (std::size_t i = 0; i < picture.size(); i += 4) {
    int pixel = 0;
    for (std::size_t j = i; j < i + 4; ++j)
      pixel = std::max(pixel, std::abs(int(picture[j]) - int(reference->second[j])));
    largest = std::max(largest, pixel);
    beyondOne += pixel > 1 ? 1 : 0;
    beyondEight += pixel > 8 ? 1 : 0;
  }
  state.counters["largest difference"] = largest;
  state.counters["pixels beyond 1"] = static_cast<double>(beyondOne);
  state.counters["pixels beyond 8"] = static_cast<double>(beyondEight);
  // What the bricks' atlas held at most, against the brick budget.
  state.counters["atlas peak MB"] = static_cast<double>(view->Driver().GetBrickAtlas().GetPeakBytes()) / 1048576.0;
  state.counters["atlas draws"] = static_cast<double>(view->Driver().GetAtlasDrawCount());
  // Faint compositing through many bricks keeps a few levels apart: the
  // reading road rounds the target to 8 bits after every brick, the blended
  // one sums in half floats (the counters tell by how much); a road that
  // composes wrongly is off by tens of levels.
  // The walk casts the volume's one ray, where the reading road casts each
  // brick's own: at single grazing pixels a lattice point then falls into
  // the other brick, a whole leaf's level apart (the tests hold the walk
  // against the numpy caster there); a wrong walk parts on whole regions.
  const std::size_t grazing = c.walk ? picture.size() / 4 / 10000 : 0;
  if (beyondEight > grazing) state.SkipWithError("the blended bricks drew another picture");
}

// One road's frames from a cold start with the budget smaller than the
// volume, until the view settles: each frame is the host's Update and Draw
// (uploads and the atlas's copies included) with glFinish, timed; the sleep
// between frames, which lets the readers work, is not.
struct StreamedRun {
  std::vector<double> streamingMs;  // frames while the cut still changed
  std::vector<double> settledMs;    // the frames of the settled cut
  std::uint64_t walkedWhileStreaming = 0;
  std::uint64_t peakAtlasBytes = 0;
  std::uint64_t budgetBytes = 0;
  std::size_t cutSize = 0;
  std::vector<unsigned char> picture;
  bool settled = false;
};

StreamedRun StreamFromCold(SettledVolumeView& view, bool readTarget) {
  using Clock = std::chrono::steady_clock;
  StreamedRun run;
  view.Restart();
  OctreeDriver& driver = view.Driver();
  OctreeDriverTestAccess(driver).SetBricksReadTarget(readTarget);
  ConfigManager::SetBoolVariable("volumeBricksWalked", !readTarget);
  // The view has settled when neither its cut nor its resident bricks have
  // changed over twenty updates (with the budget smaller than the volume
  // some blocks stay missing for good).
  constexpr int k_unchangedToSettle = 20;
  std::vector<int> cut;
  std::uint64_t loaded = 0;
  std::vector<double> frames;
  std::vector<std::uint64_t> walks;
  int unchanged = 0;
  for (int i = 0; i < 4000 && unchanged < k_unchangedToSettle; ++i) {
    view.Clear();
    glFinish();
    const std::uint64_t walksBefore = driver.GetWalkDrawCount();
    const Clock::time_point start = Clock::now();
    driver.Update();
    view.Draw();
    glFinish();
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    walks.push_back(driver.GetWalkDrawCount() - walksBefore);
    std::vector<int> now;
    for (const DrawItem& item : driver.GetDrawList()) now.push_back(item.node);
    const std::uint64_t nowLoaded = OctreeDriverTestAccess(driver).LoadedCount();
    unchanged = now == cut && nowLoaded == loaded ? unchanged + 1 : 0;
    cut = std::move(now);
    loaded = nowLoaded;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.settled = unchanged == k_unchangedToSettle;
  const std::size_t streaming = frames.size() - static_cast<std::size_t>(std::min<int>(unchanged, frames.size()));
  run.streamingMs.assign(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(streaming));
  run.settledMs.assign(frames.begin() + static_cast<std::ptrdiff_t>(streaming), frames.end());
  for (std::size_t i = 0; i < streaming; ++i) run.walkedWhileStreaming += walks[i] != 0 ? 1 : 0;
  run.peakAtlasBytes = driver.GetBrickAtlas().GetPeakBytes();
  run.budgetBytes = OctreeDriverTestAccess(driver).VRamBudget();
  run.cutSize = cut.size();
  view.Frame();
  run.picture = view.ReadPixels();
  ConfigManager::SetBoolVariable("volumeBricksWalked", false);
  return run;
}

double Mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct StreamCase {
  int height;
  int render;
  int budgetMB;
};
constexpr int k_streamRounds = 5;

// The frame time while bricks stream in, the road whose bricks read the
// target against the default (blended, walked once every brick has
// arrived), alternating in one run from a cold start each round, and the
// settled pictures of both roads compared. The figures are the medians
// over the rounds of each round's mean frame.
void BM_StreamingPass(benchmark::State& state, StreamCase c) {
  const int savedBudget = ConfigManager::GetIntVariable("fallbackVideoMemoryMB");
  SettledVolumeView* view = View(state, c.height);
  if (view == nullptr) return;
  if (ActivatePeerRender(state, *view, c.render) == nullptr) return;
  ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", c.budgetMB);
  std::vector<double> readingMean, walkMean, readingSettled, walkSettled, readingFrames, walkFrames;
  StreamedRun lastReading, lastWalk;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < k_streamRounds && !failed; ++round) {
      // Alternating which road goes first, so neither always meets a warm
      // page cache or a quieter machine.
      for (int k = 0; k < 2; ++k) {
        const bool reading = (round + k) % 2 == 0;
        StreamedRun run = StreamFromCold(*view, reading);
        if (!run.settled || run.streamingMs.empty()) {
          state.SkipWithError(run.settled ? "the view was settled at its first frame" : "the view never settled");
          failed = true;
          break;
        }
        (reading ? readingMean : walkMean).push_back(Mean(run.streamingMs));
        (reading ? readingSettled : walkSettled).push_back(Median(run.settledMs));
        (reading ? readingFrames : walkFrames).push_back(static_cast<double>(run.streamingMs.size()));
        (reading ? lastReading : lastWalk) = std::move(run);
      }
    }
  }
  ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", savedBudget);
  // The next case settles a view of its own at the usual budget.
  g_view.reset();
  if (failed) return;
  int largest = 0;
  std::size_t beyondOne = 0;
  std::size_t beyondEight = 0;
  const std::vector<unsigned char>& a = lastReading.picture;
  const std::vector<unsigned char>& b = lastWalk.picture;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int pixel = 0;
    for (std::size_t j = i; j < i + 4; ++j) pixel = std::max(pixel, std::abs(int(a[j]) - int(b[j])));
    largest = std::max(largest, pixel);
    beyondOne += pixel > 1 ? 1 : 0;
    beyondEight += pixel > 8 ? 1 : 0;
  }
  const double reading = Median(readingMean);
  const double walk = Median(walkMean);
  state.counters["reading ms/frame streaming"] = reading;
  state.counters["default ms/frame streaming"] = walk;
  state.counters["ratio reading/default"] = walk > 0 ? reading / walk : 0.0;
  state.counters["reading ms/frame settled"] = Median(readingSettled);
  state.counters["default ms/frame settled"] = Median(walkSettled);
  state.counters["reading frames to settle"] = Median(readingFrames);
  state.counters["default frames to settle"] = Median(walkFrames);
  state.counters["default frames walked streaming"] = static_cast<double>(lastWalk.walkedWhileStreaming);
  state.counters["bricks settled"] = static_cast<double>(lastWalk.cutSize);
  state.counters["largest difference"] = largest;
  state.counters["pixels beyond 1"] = static_cast<double>(beyondOne);
  state.counters["pixels beyond 8"] = static_cast<double>(beyondEight);
  state.counters["atlas peak MB"] = static_cast<double>(lastWalk.peakAtlasBytes) / 1048576.0;
  state.counters["budget MB"] = static_cast<double>(lastWalk.budgetBytes) / 1048576.0;
  std::printf("%s^3 %s, budget %d MB, %d rounds: while streaming reading %.1f ms, default %.1f ms per frame "
              "(ratio reading/default %.2f); settled %.1f / %.1f ms; frames to settle %.0f / %.0f; settled "
              "pictures: largest difference %d, %zu pixels beyond 1 and %zu beyond 8 of %zu\n",
              EdgeName(c.height).c_str(), RenderName(c.render).c_str(), c.budgetMB, k_streamRounds, reading, walk,
              walk > 0 ? reading / walk : 0.0, Median(readingSettled), Median(walkSettled), Median(readingFrames),
              Median(walkFrames), largest, beyondOne, beyondEight, a.size() / 4);
  if (lastWalk.cutSize != lastReading.cutSize) state.SkipWithError("the roads settled on different cuts");
  if (lastWalk.peakAtlasBytes > lastWalk.budgetBytes) state.SkipWithError("the atlas outgrew the brick budget");
  // As BM_SettledPass judges the settled views: faint compositing keeps a
  // few levels apart (the reading road rounds the target after every
  // brick), and the walk parts from the per-brick rays at single grazing
  // pixels; a road that settled on another picture is off by tens of
  // levels on whole regions.
  const std::size_t grazing = a.size() / 4 / 10000;
  if (beyondEight > grazing) state.SkipWithError("the settled pictures differ");
}

// The ceiling's program: a full-screen triangle whose fragments march their
// ray through a box (the volume -1..1, or one leaf) on the pass's lattice
// and keep the largest windowed fetch of the box's texture.
const char* const k_vertexSource = R"(#version 450
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
}
)";
const char* const k_fragmentSource = R"(#version 450
uniform mat4 u_inverseViewProjection;
uniform vec3 u_eye;
uniform float u_size;
uniform float u_window;
uniform float u_threshold;
uniform vec3 u_boxMin;
uniform vec3 u_boxMax;
uniform vec3 u_textureMin;
uniform vec3 u_textureScale;
uniform sampler3D u_volume;
out vec4 fragColor;
void main() {
  vec4 far = u_inverseViewProjection * vec4(gl_FragCoord.xy / u_size * 2.0 - 1.0, 1.0, 1.0);
  vec3 direction = normalize(far.xyz / far.w - u_eye);
  vec3 a = (u_boxMin - u_eye) / direction;
  vec3 b = (u_boxMax - u_eye) / direction;
  vec3 lo = min(a, b);
  vec3 hi = max(a, b);
  float enter = max(max(lo.x, lo.y), max(lo.z, 0.0));
  float exit = min(min(hi.x, hi.y), hi.z);
  const float dt = 2.0 / 256.0;
  float highest = 0.0;
  for (float t = ceil(enter / dt) * dt; t < exit; t += dt)
    highest = max(highest, texture(u_volume, (u_eye + direction * t - u_textureMin) * u_textureScale).r);
  // The threshold of the largest is the largest of the thresholded.
  float windowed = clamp(highest / u_window, 0.0, 1.0);
  fragColor = vec4(vec3(windowed >= u_threshold ? windowed : 0.0), 1.0);
}
)";

GLuint Compile(GLenum type, const char* source, std::string& error) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("the bare loop did not compile: ") + log;
  }
  return shader;
}

GLuint UploadTexture(int edge, const std::vector<std::uint16_t>& voxels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, edge, edge, edge, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
  return texture;
}

// The project's voxels in one texture: leaf node n of the tree holds n + 1,
// the octant of each level taking x from bit 0, y from bit 1, z from bit 2.
GLuint UploadVolume(int height) {
  const int edge = 32 << height;
  std::vector<std::uint16_t> voxels(static_cast<std::size_t>(edge) * edge * edge);
  for (int z = 0; z < edge; ++z)
    for (int y = 0; y < edge; ++y)
      for (int x = 0; x < edge; ++x) {
        int node = 0;
        for (int level = 1; level <= height; ++level) {
          const int shift = 5 + height - level;
          node = 8 * node + 1 + (((x >> shift) & 1) | (((y >> shift) & 1) << 1) | (((z >> shift) & 1) << 2));
        }
        voxels[(static_cast<std::size_t>(z) * edge + y) * edge + x] = static_cast<std::uint16_t>(node + 1);
      }
  return UploadTexture(edge, voxels);
}

// A leaf's own 32^3 texture, as the project stores it (every voxel n + 1).
GLuint UploadLeaf(int node) {
  return UploadTexture(32, std::vector<std::uint16_t>(32 * 32 * 32, static_cast<std::uint16_t>(node + 1)));
}

// The pixels of the target a box can cover: the rectangle of its corners'
// screen points, a pixel wider for rounding, as the pass scissors a brick;
// the whole target when a corner lies behind the eye, and an empty one when
// the box lies off the screen.
glm::ivec4 ScreenFootprint(const glm::mat4& clipFromLocal, const glm::vec3& boxMin, const glm::vec3& boxMax) {
  glm::vec2 low(1e30f);
  glm::vec2 high(-1e30f);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec3 p = glm::mix(boxMin, boxMax, glm::vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1));
    const glm::vec4 clip = clipFromLocal * glm::vec4(p, 1.0f);
    if (clip.w <= 1e-6f) return glm::ivec4(0, 0, k_size, k_size);
    low = glm::min(low, glm::vec2(clip) / clip.w);
    high = glm::max(high, glm::vec2(clip) / clip.w);
  }
  const glm::vec2 from = glm::clamp(glm::floor((low * 0.5f + 0.5f) * float(k_size)) - 1.0f, 0.0f, float(k_size));
  const glm::vec2 to = glm::clamp(glm::ceil((high * 0.5f + 0.5f) * float(k_size)) + 1.0f, 0.0f, float(k_size));
  return glm::ivec4(glm::ivec2(from), glm::ivec2(to - from));
}

struct BareCase {
  int height;
  bool perBrick;
  // What the pass's picture it is checked against thresholds at, and that
  // picture's name.
  float threshold;
  const char* reference;
  // One frame per repetition, as the peer cases.
  bool perFrame;
  // A texture barrier before each leaf's draw, as the pass's reading road
  // has; without, as its blended road.
  bool barrier = true;
};

// perBrick: the same loop split as the pass splits it, one draw per leaf of
// the pass's draw list in its order (front to back), each scissored to the
// leaf's screen footprint and reading the leaf's own texture, with a
// texture barrier before each, the largest kept by GL_MAX blending; it
// tells what the pass's decomposition costs apart from the work of its
// samples.
void BM_BareFetchLoop(benchmark::State& state, BareCase c) {
  SettledVolumeView* view = View(state, c.height);
  if (view == nullptr) return;
  const bool perBrick = c.perBrick;
  std::string error;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, k_vertexSource, error);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, k_fragmentSource, error);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  const VF::Camera& camera = view->Camera();
  const std::vector<DrawItem> items = view->Driver().GetDrawList();
  const glm::mat4 clipFromLocal = camera.GetProjection() * camera.GetView();
  std::vector<GLuint> leaves;
  std::vector<glm::ivec4> footprints;
  if (perBrick) {
    for (const DrawItem& item : items) {
      leaves.push_back(UploadLeaf(item.node));
      footprints.push_back(ScreenFootprint(clipFromLocal, item.min, item.max));
    }
  }
  const GLuint volume = perBrick ? 0u : UploadVolume(c.height);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  const GLint boxMin = glGetUniformLocation(program, "u_boxMin");
  const GLint boxMax = glGetUniformLocation(program, "u_boxMax");
  const GLint textureMin = glGetUniformLocation(program, "u_textureMin");
  const GLint textureScale = glGetUniformLocation(program, "u_textureScale");
  const auto frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, view->Framebuffer());
    glViewport(0, 0, k_size, k_size);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, volume);
    glBindVertexArray(vertexArray);
    if (!perBrick) {
      glDisable(GL_BLEND);
      glUniform3f(boxMin, -1.0f, -1.0f, -1.0f);
      glUniform3f(boxMax, 1.0f, 1.0f, 1.0f);
      glUniform3f(textureMin, -1.0f, -1.0f, -1.0f);
      glUniform3f(textureScale, 0.5f, 0.5f, 0.5f);
      glDrawArrays(GL_TRIANGLES, 0, 3);
      return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_MAX);
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const glm::ivec4& rect = footprints[i];
      if (rect.z <= 0 || rect.w <= 0) continue;
      glScissor(rect.x, rect.y, rect.z, rect.w);
      glBindTexture(GL_TEXTURE_3D, leaves[i]);
      glUniform3fv(boxMin, 1, glm::value_ptr(items[i].min));
      glUniform3fv(boxMax, 1, glm::value_ptr(items[i].max));
      glUniform3fv(textureMin, 1, glm::value_ptr(items[i].min));
      glUniform3fv(textureScale, 1, glm::value_ptr(1.0f / (items[i].max - items[i].min)));
      if (c.barrier) glTextureBarrier();
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_SCISSOR_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_BLEND);
  };
  if (error.empty() && linked == GL_TRUE) {
    glUseProgram(program);
    const glm::mat4 inverse = glm::inverse(camera.GetProjection() * camera.GetView());
    glUniformMatrix4fv(glGetUniformLocation(program, "u_inverseViewProjection"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(glGetUniformLocation(program, "u_eye"), 1, glm::value_ptr(camera.GetEye()));
    glUniform1f(glGetUniformLocation(program, "u_size"), static_cast<float>(k_size));
    glUniform1f(glGetUniformLocation(program, "u_window"), view->Window() / 65535.0f);
    glUniform1i(glGetUniformLocation(program, "u_volume"), 0);
    glUniform1f(glGetUniformLocation(program, "u_threshold"), c.threshold);
    if (c.perFrame)
      WarmOnce(std::string("bare_") + EdgeName(c.height) + (perBrick ? "_per_leaf" : "_volume") +
                   (c.barrier ? "" : "_blended"),
               frame);
    else
      for (int i = 0; i < 2; ++i) frame();
    const double points = TimeFrames(state, *view, frame);
    if (c.perFrame) state.counters["points"] = points;
    // The same rays light the same pixels as the pass's plain picture
    // (a pixel's ray either meets the volume or not; grazing rays may differ).
    const std::vector<unsigned char> picture = view->ReadPixels();
    const auto plain = g_pictures.find(c.reference);
    if (plain != g_pictures.end()) {
      std::size_t differ = 0;
      for (std::size_t i = 0; i < picture.size(); i += 4)
        differ += (picture[i] > 0) != (plain->second[i] > 0 || plain->second[i + 1] > 0 || plain->second[i + 2] > 0);
      state.counters["lit differ"] = static_cast<double>(differ);
      if (differ > picture.size() / 4 / 200) state.SkipWithError("the bare loop lit other pixels than the pass");
    }
  } else {
    state.SkipWithError(error.empty() ? "the bare loop did not link" : error.c_str());
  }
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_3D, 0);
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  glDeleteVertexArrays(1, &vertexArray);
  if (volume != 0) glDeleteTextures(1, &volume);
  if (!leaves.empty()) glDeleteTextures(static_cast<GLsizei>(leaves.size()), leaves.data());
  glDeleteProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
}

// What one draw of the per-leaf loop costs beyond its fragments: the same
// 512 draws of the 256^3 view's leaves, each scissored to one pixel so that
// hardly a fragment runs, with what the per-brick loop does between draws
// switched on one at a time: nothing (same texture, same uniforms), the
// box's four uniform uploads, a texture of its own bound, a texture barrier,
// the pass's memory barrier for mask images, and the first three as the
// per-leaf loop does them.
enum class Between { nothing, uniforms, texture, barrier, memory, all };

void BM_DrawCost(benchmark::State& state, Between between) {
  SettledVolumeView* view = View(state, 3);
  if (view == nullptr) return;
  std::string error;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, k_vertexSource, error);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, k_fragmentSource, error);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  const std::vector<DrawItem> items = view->Driver().GetDrawList();
  std::vector<GLuint> leaves;
  for (const DrawItem& item : items) leaves.push_back(UploadLeaf(item.node));
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  const GLint boxMin = glGetUniformLocation(program, "u_boxMin");
  const GLint boxMax = glGetUniformLocation(program, "u_boxMax");
  const GLint textureMin = glGetUniformLocation(program, "u_textureMin");
  const GLint textureScale = glGetUniformLocation(program, "u_textureScale");
  const bool uniforms = between == Between::uniforms || between == Between::all;
  const bool textures = between == Between::texture || between == Between::all;
  const bool barriers = between == Between::barrier || between == Between::all;
  const auto frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, view->Framebuffer());
    glViewport(0, 0, k_size, k_size);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, leaves.empty() ? 0u : leaves[0]);
    glBindVertexArray(vertexArray);
    glEnable(GL_SCISSOR_TEST);
    glScissor(k_size / 2, k_size / 2, 1, 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (textures) glBindTexture(GL_TEXTURE_3D, leaves[i]);
      if (uniforms) {
        glUniform3fv(boxMin, 1, glm::value_ptr(items[i].min));
        glUniform3fv(boxMax, 1, glm::value_ptr(items[i].max));
        glUniform3fv(textureMin, 1, glm::value_ptr(items[i].min));
        glUniform3fv(textureScale, 1, glm::value_ptr(1.0f / (items[i].max - items[i].min)));
      }
      if (barriers) glTextureBarrier();
      if (between == Between::memory) glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_SCISSOR_TEST);
  };
  if (error.empty()) {
    glUseProgram(program);
    const glm::mat4 inverse = glm::inverse(view->Camera().GetProjection() * view->Camera().GetView());
    glUniformMatrix4fv(glGetUniformLocation(program, "u_inverseViewProjection"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(glGetUniformLocation(program, "u_eye"), 1, glm::value_ptr(view->Camera().GetEye()));
    glUniform1f(glGetUniformLocation(program, "u_size"), static_cast<float>(k_size));
    glUniform1f(glGetUniformLocation(program, "u_window"), view->Window() / 65535.0f);
    glUniform3f(boxMin, -1.0f, -1.0f, -1.0f);
    glUniform3f(boxMax, 1.0f, 1.0f, 1.0f);
    glUniform3f(textureMin, -1.0f, -1.0f, -1.0f);
    glUniform3f(textureScale, 0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 2; ++i) frame();
    TimeFrames(state, *view, frame);
    state.counters["draws"] = static_cast<double>(items.size());
  } else {
    state.SkipWithError(error.c_str());
  }
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_3D, 0);
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
  glDeleteVertexArrays(1, &vertexArray);
  if (!leaves.empty()) glDeleteTextures(static_cast<GLsizei>(leaves.size()), leaves.data());
  glDeleteProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    std::printf("\n");
    for (const std::string render : {"mip", "composite"}) {
      for (const std::string settings : {"mask", "roi", "mask_roi"}) {
        const double on = Milliseconds(render + "_" + settings);
        const double off = Milliseconds(render + "_plain");
        if (on > 0 && off > 0)
          std::printf("%-9s %-8s on %8.1f ms, off %8.1f ms: ratio on/off %.3f\n", render.c_str(), settings.c_str(), on,
                      off, on / off);
      }
    }
    const double points = g_latticePoints;
    const auto share = [&](const std::string& what, double pass, const std::string& loop, double bare) {
      if (pass > 0 && bare > 0 && points > 0)
        std::printf(
            "%.0f lattice points per frame: %s %.1f M/s, bare fetch loop (%s) %.1f M/s: ratio pass/loop %.3f\n",
            points, what.c_str(), points / pass * 1e-3, loop.c_str(), points / bare * 1e-3, bare / pass);
    };
    for (const std::string loop : {"volume", "per_leaf"})
      share("volume pass (maximum intensity)", Milliseconds("mip_plain"), loop,
            Milliseconds("", "BM_BareFetchLoop/" + loop));
    // The peers' views: the pass without threshold against the loops on the
    // same view.
    for (const std::string edge : {"128", "256"}) {
      for (const std::string render : {"mip", "composite"}) {
        const double pass = Milliseconds("", "BM_SettledPass/" + edge + "_" + render);
        if (pass > 0) std::printf("%s^3 view, %-9s pass %8.1f ms per frame\n", edge.c_str(), render.c_str(), pass);
        const double blended = Milliseconds("", "BM_SettledPass/" + edge + "_" + render + "_blended");
        if (pass > 0 && blended > 0)
          std::printf("%s^3 view, %-9s blended bricks %8.1f ms per frame: ratio reading/blended %.2f\n",
                      edge.c_str(), render.c_str(), blended, pass / blended);
        const double walk = Milliseconds("", "BM_SettledPass/" + edge + "_" + render + "_walk");
        if (blended > 0 && walk > 0)
          std::printf("%s^3 view, %-9s bricks walked %8.1f ms per frame: ratio instances/walk %.2f\n",
                      edge.c_str(), render.c_str(), walk, blended / walk);
      }
      for (const std::string loop : {"volume", "per_leaf", "per_leaf_blended"})
        share(edge + "^3 pass (maximum intensity)", Milliseconds("", "BM_SettledPass/" + edge + "_mip"),
              edge + "^3 " + loop, Milliseconds("", "BM_BareFetchLoop/" + edge + "_" + loop));
      const double leaves = Milliseconds("", "BM_BareFetchLoop/" + edge + "_per_leaf_blended");
      const double volume = Milliseconds("", "BM_BareFetchLoop/" + edge + "_volume");
      if (leaves > 0 && volume > 0)
        std::printf("%s^3 per-leaf loop without barriers / one-texture loop: %.2f\n", edge.c_str(), leaves / volume);
    }
  }

 private:
  // The median time of a case in ms, 0 when it did not run.
  double Milliseconds(const std::string& settings, const std::string& name = "") const {
    return MedianTime(name.empty() ? "BM_VolumePass/" + settings : name);
  }
};

// Frames of the pass take up to seconds on a software renderer: each case
// runs for at least 2 s, three times, and the ratios take the medians.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
}
// The peers' cases: one frame per repetition, the median over the frames.
void PerFrame(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(k_peerFrames);
}

// The streamed cases: one run of alternating rounds, its figures as counters.
void Streamed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(1);
}

// The plain cases first: the others compare their pictures with them.
BENCHMARK_CAPTURE(BM_VolumePass, mip_plain, PassCase{0, false, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, composite_plain, PassCase{1, false, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_mask, PassCase{0, true, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_roi, PassCase{0, false, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_mask_roi, PassCase{0, true, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, composite_mask_roi, PassCase{1, true, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_BareFetchLoop, volume, BareCase{2, false, k_threshold.x, "mip_plain", false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_BareFetchLoop, per_leaf, BareCase{2, true, k_threshold.x, "mip_plain", false})->Apply(Timed);
// The peers' views, the 128^3 one first while its view stands.
BENCHMARK_CAPTURE(BM_SettledPass, 128_mip, PeerCase{2, 0})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 128_mip_blended, PeerCase{2, 0, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 128_mip_walk, PeerCase{2, 0, true, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 128_composite, PeerCase{2, 1})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 128_composite_blended, PeerCase{2, 1, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 128_composite_walk, PeerCase{2, 1, true, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 128_volume, BareCase{2, false, 0.0f, "128_mip", true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 128_per_leaf, BareCase{2, true, 0.0f, "128_mip", true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 128_per_leaf_blended, BareCase{2, true, 0.0f, "128_mip", true, false})
    ->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_mip, PeerCase{3, 0})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_mip_blended, PeerCase{3, 0, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_mip_walk, PeerCase{3, 0, true, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_composite, PeerCase{3, 1})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_composite_blended, PeerCase{3, 1, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_SettledPass, 256_composite_walk, PeerCase{3, 1, true, true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 256_volume, BareCase{3, false, 0.0f, "256_mip", true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 256_per_leaf, BareCase{3, true, 0.0f, "256_mip", true})->Apply(PerFrame);
BENCHMARK_CAPTURE(BM_BareFetchLoop, 256_per_leaf_blended, BareCase{3, true, 0.0f, "256_mip", true, false})
    ->Apply(PerFrame);
// A cold start each round: after the settled views, which it replaces. The
// 256^3 project's 585 bricks of 64 KB against a budget of 16 MB (80 % of it
// taken, about 200 bricks).
BENCHMARK_CAPTURE(BM_StreamingPass, 256_mip, StreamCase{3, 0, 16})->Apply(Streamed);
BENCHMARK_CAPTURE(BM_StreamingPass, 256_composite, StreamCase{3, 1, 16})->Apply(Streamed);
BENCHMARK_CAPTURE(BM_DrawCost, nothing, Between::nothing)->Apply(Timed);
BENCHMARK_CAPTURE(BM_DrawCost, uniforms, Between::uniforms)->Apply(Timed);
BENCHMARK_CAPTURE(BM_DrawCost, texture, Between::texture)->Apply(Timed);
BENCHMARK_CAPTURE(BM_DrawCost, barrier, Between::barrier)->Apply(Timed);
BENCHMARK_CAPTURE(BM_DrawCost, memory, Between::memory)->Apply(Timed);
BENCHMARK_CAPTURE(BM_DrawCost, all, Between::all)->Apply(Timed);

}  // namespace

// What the comparison script's peer needs to draw the same views, in the
// JSON output's context: the camera, the volume's box, and per view its
// edge and the window's high end in sample values (the low end is 0).
void AddPeerContext() {
  const glm::vec3 eye = SettledVolumeView::Eye();
  std::ostringstream camera;
  camera << "eye " << eye.x << " " << eye.y << " " << eye.z << " target 0 0 0 up 0 1 0 fov 60 size " << k_size
         << " clip 0.01 100 box -1 1";
  benchmark::AddCustomContext("peer_camera", camera.str());
  std::ostringstream windows;
  for (int height : {2, 3})
    windows << (height == 2 ? "" : " ") << (32 << height) << ":" << SettledVolumeView::WindowFor(height);
  benchmark::AddCustomContext("peer_views", windows.str());
  std::ostringstream opacity;
  opacity << k_peerOpacity;
  benchmark::AddCustomContext("peer_opacity", opacity.str());
  benchmark::AddCustomContext("peer_lattice_step", "2/256");
}

int main(int argc, char** argv) {
  AddPeerContext();
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_view.reset();
  return status;
}
