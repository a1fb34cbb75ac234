// What the volume pass's settings cost, and how close the pass comes to
// the texture fetch limit of this renderer, all measured in one run on the
// settled 128^3 view of settledvolumeview.h (64 leaf bricks, 512x512):
//
//   BM_VolumePass/<render>_<settings>   one OctreeDriver::Draw + glFinish,
//       maximum intensity or compositing, with the mask layer on (mask
//       preview, every switch on and the colour layer, so each brick binds
//       its mask brick and the label colours), "ROI" on with a rotated,
//       scaled region, both, or neither.
//   BM_BareFetchLoop   the ceiling: one full-screen pass of a bare program
//       that marches the same rays (same camera, same lattice t = k * 2/256
//       from the eye) through one 128^3 texture of the same voxels, nearest,
//       and keeps only the largest fetch.
//
// After the cases it prints the ratios: each setting against the same
// render without it, and lattice points per second of the plain maximum
// intensity pass against the bare loop. Lattice points per frame are
// counted on the CPU, as the ray model places them, so both sides divide
// the same count. A case whose settings leave the picture unchanged, or a
// bare loop that lights other pixels than the pass, is reported as an error
// instead of a figure.
// Needs an OpenGL context: run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "settledvolumeview.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

using BenchSupport::SettledVolumeView;
constexpr int k_size = SettledVolumeView::k_size;
constexpr int k_edge = 128;
const glm::vec2 k_threshold(0.555f, 1.0f);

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

// One settled view with the mask scene, shared by every case (settling
// and the mask scene take longer than the cases); released before exit,
// while the context still exists.
std::unique_ptr<SettledVolumeView> g_view;
std::string g_viewError;

SettledVolumeView* View(benchmark::State& state) {
  static bool tried = false;
  if (!tried) {
    tried = true;
    g_view = std::make_unique<SettledVolumeView>();
    if (!g_view->Make(true, g_viewError)) g_view.reset();
  }
  if (g_view == nullptr) state.SkipWithError(g_viewError.c_str());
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

std::string RenderName(int render) { return render == 0 ? "mip" : "composite"; }

void BM_VolumePass(benchmark::State& state, PassCase c) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  RenderSchemes& schemes = view->Schemes();
  schemes.ActivateRender(c.render);
  RenderSchemes::Render* render = schemes.GetCurrentRender();
  if (render == nullptr) {
    state.SkipWithError("no such render");
    return;
  }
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
  renderer.SetMaskOctreePreview(c.mask);
  renderer.SetShowMaskedVoxels(true);
  renderer.SetShowUnmaskedVoxels(true);
  renderer.SetShowInvisiblyMaskedVoxels(true);
  renderer.SetShowMaskColors(true);
  // Untimed: the variant's first use compiles it, the mask bricks load.
  for (int i = 0; i < 2; ++i) view->Frame();
  for (auto _ : state) {
    state.PauseTiming();
    view->Clear();
    glFinish();
    state.ResumeTiming();
    view->Draw();
    glFinish();
  }
  const double points = LatticePoints(view->Camera());
  state.counters["points/s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);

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

// The ceiling's program: a full-screen triangle whose fragments march their
// ray through a box (the volume -1..1, or one leaf) on the pass's lattice
// and keep the largest windowed fetch.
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
    highest = max(highest, texture(u_volume, (u_eye + direction * t) * 0.5 + 0.5).r);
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

// The project's voxels in one texture: leaf node n of the height-2 tree
// holds n + 1, its octants taking x from bit 0, y from bit 1, z from bit 2.
GLuint UploadVolume() {
  std::vector<std::uint16_t> voxels(static_cast<std::size_t>(k_edge) * k_edge * k_edge);
  for (int z = 0; z < k_edge; ++z)
    for (int y = 0; y < k_edge; ++y)
      for (int x = 0; x < k_edge; ++x) {
        const int coarse = (x / 64) | ((y / 64) << 1) | ((z / 64) << 2);
        const int fine = ((x / 32) & 1) | (((y / 32) & 1) << 1) | (((z / 32) & 1) << 2);
        const int node = 8 * (1 + coarse) + 1 + fine;
        voxels[(static_cast<std::size_t>(z) * k_edge + y) * k_edge + x] = static_cast<std::uint16_t>(node + 1);
      }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, k_edge, k_edge, k_edge, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
  return texture;
}

// perBrick: the same loop split as the pass splits it, one full-screen
// draw per leaf box with a texture barrier before each, the largest kept by
// GL_MAX blending; it tells what the pass's decomposition costs apart from
// the work of its samples.
void BM_BareFetchLoop(benchmark::State& state, bool perBrick) {
  SettledVolumeView* view = View(state);
  if (view == nullptr) return;
  std::string error;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, k_vertexSource, error);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, k_fragmentSource, error);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  const GLuint volume = UploadVolume();
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  const VF::Camera& camera = view->Camera();
  const GLint boxMin = glGetUniformLocation(program, "u_boxMin");
  const GLint boxMax = glGetUniformLocation(program, "u_boxMax");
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
      glDrawArrays(GL_TRIANGLES, 0, 3);
      return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_MAX);
    for (int leaf = 0; leaf < 64; ++leaf) {
      const glm::vec3 low = glm::vec3(leaf & 3, (leaf >> 2) & 3, leaf >> 4) * 0.5f - 1.0f;
      glUniform3fv(boxMin, 1, glm::value_ptr(low));
      glUniform3fv(boxMax, 1, glm::value_ptr(low + 0.5f));
      glTextureBarrier();
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_BLEND);
  };
  if (error.empty() && linked == GL_TRUE) {
    glUseProgram(program);
    const glm::mat4 inverse = glm::inverse(camera.GetProjection() * camera.GetView());
    glUniformMatrix4fv(glGetUniformLocation(program, "u_inverseViewProjection"), 1, GL_FALSE, glm::value_ptr(inverse));
    glUniform3fv(glGetUniformLocation(program, "u_eye"), 1, glm::value_ptr(camera.GetEye()));
    glUniform1f(glGetUniformLocation(program, "u_size"), static_cast<float>(k_size));
    glUniform1f(glGetUniformLocation(program, "u_window"), SettledVolumeView::k_window / 65535.0f);
    glUniform1i(glGetUniformLocation(program, "u_volume"), 0);
    glUniform1f(glGetUniformLocation(program, "u_threshold"), k_threshold.x);
    for (int i = 0; i < 2; ++i) frame();
    for (auto _ : state) {
      state.PauseTiming();
      view->Clear();
      glFinish();
      state.ResumeTiming();
      frame();
      glFinish();
    }
    state.counters["points/s"] =
        benchmark::Counter(LatticePoints(camera), benchmark::Counter::kIsIterationInvariantRate);
    // The same rays light the same pixels as the pass's plain picture
    // (a pixel's ray either meets the volume or not; grazing rays may differ).
    const std::vector<unsigned char> picture = view->ReadPixels();
    const auto plain = g_pictures.find("mip_plain");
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
  glDeleteTextures(1, &volume);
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
    const double pass = Milliseconds("mip_plain");
    const double points = g_view != nullptr ? LatticePoints(g_view->Camera()) : 0.0;
    for (const std::string loop : {"volume", "per_leaf"}) {
      const double bare = Milliseconds("", "BM_BareFetchLoop/" + loop);
      if (pass > 0 && bare > 0 && points > 0)
        std::printf(
            "%.0f lattice points per frame: volume pass (maximum intensity) %.1f M/s, bare fetch loop (%s) "
            "%.1f M/s: ratio pass/loop %.3f\n",
            points, points / pass * 1e-3, loop.c_str(), points / bare * 1e-3, bare / pass);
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

// The plain cases first: the others compare their pictures with them.
BENCHMARK_CAPTURE(BM_VolumePass, mip_plain, PassCase{0, false, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, composite_plain, PassCase{1, false, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_mask, PassCase{0, true, false})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_roi, PassCase{0, false, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, mip_mask_roi, PassCase{0, true, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_VolumePass, composite_mask_roi, PassCase{1, true, true})->Apply(Timed);
BENCHMARK_CAPTURE(BM_BareFetchLoop, volume, false)->Apply(Timed);
BENCHMARK_CAPTURE(BM_BareFetchLoop, per_leaf, true)->Apply(Timed);

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_view.reset();
  return status;
}
