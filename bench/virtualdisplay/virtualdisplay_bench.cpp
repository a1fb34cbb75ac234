// The menu panels' two per-frame costs, each against a peer measured in the
// same run:
// - BM_DisplayDraw: one VirtualDisplay::Draw from the desktop camera with
//   every view shown, both desktop controllers handed over and the menu
//   open, into a 640 x 480 target with depth and stencil (the stencil groups
//   on, as the window draws them). Its peer BM_BarePanelQuads draws the same
//   panels in the same order in a bare loop: the same program, grid buffers,
//   blend and depth state, and per panel one texture bind, its uniforms and
//   one glDrawElements. Before timing, both must issue the same number of
//   draw calls (RenderStats) and, with the stencil groups off, give the same
//   picture, so the peer draws what Draw draws. Views 12 and 13 are rings of
//   sphere instances queued on the Core, not panels: Draw issues twelve
//   draws, and so does the peer.
// - BM_GetIntersection: the desktop mouse's GetIntersection(origin,
//   direction, 0, true) over 100,000 random rays, with the tool list hidden
//   and the prompt's forced focus off so each ray walks the whole order of
//   precedence. Its peer is scripts/panel_rays_peer.py: numpy's vectorised
//   ray-rectangle test of the same rays against the same rectangles
//   (GetPanelRectangle), which first checks that it picks the views and
//   distances the display answered.
// Prints the median times, rays per second and the ratios.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "primativemeshrenderer/primativemeshrenderer.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/renderstats.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int k_width = 640;
constexpr int k_height = 480;
constexpr int k_rays = 100000;
// The arguments Core gives its displays.
constexpr glm::vec2 k_size(1.175f, 0.4f);
constexpr float k_angle = 0.5f;
constexpr const char* k_drawPeer = "BM_BarePanelQuads";
// The views the pointing walk tests with the tool list hidden.
constexpr int k_pointedViews[] = {0, 1, 2, 3, 4, 5, 6, 7, 9};

// One panel as Draw sends it.
struct PanelQuad {
  int view = 0;
  GLuint texture = 0;
  glm::mat4 wvp{1.0f};
  glm::vec2 size{0.0f};
  float angle = 0.0f;
  int curved = 0;
  glm::vec4 colour{1.0f};
};

struct Setup {
  bool ready = false;
  std::string error = "no OpenGL context or data.vf";
  std::unique_ptr<Core> core;
  std::unique_ptr<VirtualDisplay> display;
  std::shared_ptr<DesktopController> first;
  std::shared_ptr<DesktopController> second;
  std::unique_ptr<VF::FBO> target;
  VF::Shader* panel = nullptr;
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  GLsizei indexCount = 0;
  std::vector<PanelQuad> quads;
  int drawCalls = 0;
  // The pointing rays, and what the display answered for them.
  std::vector<glm::vec3> origins;
  std::vector<glm::vec3> directions;
  std::vector<MenuViewIntersection> answers;
  std::unique_ptr<TestSupport::TempDir> dir;
};

void ClearTarget() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void DrawDisplay(Setup& s, bool stencil) {
  ClearTarget();
  if (stencil) {
    glEnable(GL_STENCIL_TEST);
    glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  }
  s.core->GetInstancedMeshRenderer()->Clear();
  s.display->Draw(s.core->GetCamera(), /*menuOpen=*/true, /*skipStencil=*/!stencil);
  if (stencil) glDisable(GL_STENCIL_TEST);
  glFinish();
}

// The peer: the quads in Draw's order, the state it sets once set once.
void DrawBareQuads(const Setup& s) {
  ClearTarget();
  const GLuint program = s.panel->GetProgram();
  glUseProgram(program);
  const GLint wvp = glGetUniformLocation(program, "u_WVP");
  const GLint colour = glGetUniformLocation(program, "u_color");
  const GLint size = glGetUniformLocation(program, "u_size");
  const GLint angle = glGetUniformLocation(program, "u_angle");
  const GLint curved = glGetUniformLocation(program, "u_curved");
  glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer);
  const auto uv = static_cast<GLuint>(s.panel->m_aUv.location);
  glEnableVertexAttribArray(uv);
  glVertexAttribPointer(uv, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glActiveTexture(GL_TEXTURE0);
  for (const PanelQuad& quad : s.quads) {
    glBindTexture(GL_TEXTURE_2D, quad.texture);
    glUniformMatrix4fv(wvp, 1, GL_FALSE, glm::value_ptr(quad.wvp));
    glUniform2f(size, quad.size.x, quad.size.y);
    glUniform1f(angle, quad.angle);
    glUniform1i(curved, quad.curved);
    glUniform4fv(colour, 1, glm::value_ptr(quad.colour));
    glDrawElements(GL_TRIANGLES, s.indexCount, GL_UNSIGNED_INT, nullptr);
  }
  glDisableVertexAttribArray(uv);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glFinish();
  glUseProgram(0);
  VF::Shader::ResetCurrentProgram();
}

std::vector<std::uint8_t> ReadTarget() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4);
  glReadPixels(0, 0, k_width, k_height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// Pixels where the two pictures differ by more than one step in a channel,
// and the pixels the first has lit.
void ComparePictures(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int& differences,
                     int& lit) {
  differences = lit = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    lit += a[i] + a[i + 1] + a[i + 2] > 0 ? 1 : 0;
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(a[i + c] - b[i + c]) > 1) {
        ++differences;
        break;
      }
    }
  }
}

// Each view's target gets its own colour, its lower left quarter another,
// so a panel drawn with the wrong texture or turned shows in the picture.
void FillViews(VirtualDisplay& display) {
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) {
    const float a = static_cast<float>(view + 1) / 15.0f;
    glClearColor(a, 1.0f - a, 0.5f * a + 0.25f, 1.0f);
    display.Bind(view);
    const VF::FBO* target = display.GetFrameBuffer(view);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, target->m_width / 2, target->m_height / 2);
    glClearColor(1.0f - a, 0.2f, a, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    display.UnBind();
  }
}

// What Draw sends for each panel it draws, in its order: the prompt, podium
// and tool list first (the stencil's first group), then the menu panels,
// the wrist menu and the controllers' curved tool menus.
void CollectQuads(Setup& s) {
  VirtualDisplay& d = *s.display;
  const VF::Camera* camera = s.core->GetCamera();
  const glm::mat4 viewProjection = camera->GetProjection() * camera->GetView();
  const float b = ConfigManager::GetFloatVariable("menuBrightness");
  const float fade = d.GetFadeAlpha();
  const float w = d.GetSize().x;
  const float k = k_angle;
  // The frames and half heights are what the pointing tests; each panel's
  // share of the display's angle is Draw's own, the wrist menu's size too.
  auto panel = [&](int view, float angle, float alpha) {
    const PanelRectangle r = d.GetPanelRectangle(view);
    const glm::vec2 size = view == 9 ? glm::vec2(0.08f, 0.02f) : glm::vec2(w, r.halfHeight);
    s.quads.push_back({view, 0, viewProjection * r.matrix, size, angle, 0, glm::vec4(b, b, b, alpha)});
  };
  panel(7, 0.65f * k, 1.0f);
  panel(6, 0.8f * k, 1.0f);
  panel(8, 0.52f * k, 1.0f);
  panel(0, k, fade);
  panel(1, 0.612f * k, fade);
  panel(4, 0.4f * k, fade);
  panel(2, 0.4f * k, fade);
  panel(5, 0.4f * k, fade);
  panel(3, 0.4f * k, fade);
  panel(9, 0.667f, 1.0f);
  for (int view : {10, 11}) {
    const bool firstController = view == 11;
    const float scale = d.GetScaleFactor(firstController);
    const glm::mat4 frame = d.GetRadialTransform(firstController) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(0.65f * scale)) * d.GetPanelOffset(11);
    s.quads.push_back({view, 0, viewProjection * frame, {0.8f, 0.08f}, 0.1f, 1, glm::vec4(1.0f)});
  }
  for (PanelQuad& quad : s.quads) quad.texture = d.GetFrameBuffer(quad.view)->m_colorTexture->GetName();
}

// Rays from about the eye toward points spread over and around the main
// panels, so that some hit each panel and some miss them all.
void MakeRays(Setup& s) {
  std::mt19937 random(72);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
  std::uniform_real_distribution<float> across(-1.4f, 1.4f);
  std::uniform_real_distribution<float> down(-1.1f, 0.6f);
  const glm::mat4 frame = s.display->GetDisplayTransform();
  const glm::vec3 eye = s.core->GetCamera()->GetEye();
  for (int i = 0; i < k_rays; ++i) {
    const glm::vec3 origin = eye + glm::vec3(jitter(random), jitter(random), jitter(random));
    const glm::vec3 aim(frame * glm::vec4(across(random), down(random), 0.0f, 1.0f));
    s.origins.push_back(origin);
    s.directions.push_back(glm::normalize(aim - origin));
  }
}

// The rays, the rectangles and the display's answers for the peer.
bool WritePointingFiles(Setup& s) {
  s.dir = std::make_unique<TestSupport::TempDir>();
  std::ofstream rays(*s.dir / "rays.f32", std::ios::binary);
  for (int i = 0; i < k_rays; ++i) {
    rays.write(reinterpret_cast<const char*>(&s.origins[i]), sizeof(glm::vec3));
    rays.write(reinterpret_cast<const char*>(&s.directions[i]), sizeof(glm::vec3));
  }
  std::ofstream answers(*s.dir / "answers.bin", std::ios::binary);
  for (const MenuViewIntersection& answer : s.answers) {
    const std::int32_t view = answer.view;
    answers.write(reinterpret_cast<const char*>(&answer.distance), sizeof(float));
    answers.write(reinterpret_cast<const char*>(&view), sizeof(view));
  }
  std::ofstream panels(*s.dir / "panels.json");
  panels << "{\"panels\": [";
  const char* separator = "";
  for (int view : k_pointedViews) {
    const PanelRectangle r = s.display->GetPanelRectangle(view);
    char text[64];
    panels << separator << "{\"view\": " << view;
    std::snprintf(text, sizeof text, ", \"halfWidth\": %.9g", r.halfWidth);
    panels << text;
    std::snprintf(text, sizeof text, ", \"halfHeight\": %.9g, \"matrix\": [", r.halfHeight);
    panels << text;
    const float* m = glm::value_ptr(r.matrix);
    for (int k = 0; k < 16; ++k) {
      std::snprintf(text, sizeof text, "%s%.9g", k ? ", " : "", m[k]);
      panels << text;
    }
    panels << "]}";
    separator = ", ";
  }
  panels << "]}";
  return rays.good() && answers.good() && panels.good();
}

bool Prepare(Setup& s) {
  if (!BenchSupport::MakeGlContext()) return false;
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
    s.error = std::string("cannot mount ") + VOXMIRA_DATA_VF;
    return false;
  }
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  s.core = std::make_unique<Core>(glm::ivec2(72, 72));
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  if (s.core->GetCamera() == nullptr || s.core->GetInstancedMeshRenderer() == nullptr) {
    s.error = "the Core has no camera or sphere renderer";
    return false;
  }

  s.display = std::make_unique<VirtualDisplay>();
  VirtualDisplay& d = *s.display;
  d.Init(s.core.get(), s.core->GetMaterialFactory(), 2, 2, k_size, k_angle, {72, 72});
  s.first = std::make_shared<DesktopController>("first", 0);
  s.second = std::make_shared<DesktopController>("second", 1);
  // The wrist menu on the first hand, facing the user; the tool menus in
  // front of the eye (their offset hangs them 1.56 m toward the user from
  // the controller's pose).
  s.first->SetPosition({0.25f, -0.95f, 1.35f});
  s.first->SetOrientation(glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f)));
  s.second->SetPosition({-0.25f, -0.95f, 1.35f});
  d.SetControllers(s.first, s.second);
  const glm::mat4 facing = glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
  d.SetRadialTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0.35f, 0.9f, 1.2f)) * facing, true);
  d.SetRadialTransform(glm::translate(glm::mat4(1.0f), glm::vec3(-0.35f, 0.9f, 1.2f)) * facing, false);
  d.SetActiveRadialSections(true, 0xFF);
  d.SetActiveRadialSections(false, 0xFF);
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) d.SetViewVisible(view, true);

  VF::Camera* camera = s.core->GetCamera();
  camera->SetFieldOfView(70.0f, static_cast<float>(k_width) / static_cast<float>(k_height));
  camera->SetClipPlanes(0.05f, 100.0f);
  camera->SetUp({0.0f, 0.0f, 1.0f});
  camera->SetEye({0.0f, -1.5f, 1.5f});
  camera->SetDirection({0.0f, 1.0f, 0.0f});
  camera->Update();
  d.ResetPosition(false, true);
  d.Update(0.0f);
  FillViews(d);

  s.target = std::make_unique<VF::FBO>();
  s.target->SetDepthStencil(true);
  if (s.target->Init(k_width, k_height, true, true, true, false) != 0) {
    s.error = "the 640x480 depth-stencil target is incomplete";
    return false;
  }
  s.target->Bind();
  glViewport(0, 0, k_width, k_height);

  s.panel = ShaderManager::GetInstance().GetShader("VirtualDisplay.fs", "VirtualDisplayCurved.vs", "");
  if (s.panel == nullptr || s.panel->GetProgram() == VF::Shader::k_noProgram || s.panel->m_aUv.location == -1) {
    s.error = "the panel program did not load";
    return false;
  }
  // The display's grid: the buffers Draw binds are the ones it leaves bound
  // while it draws; a 2 x 2 grid is the unit square of two triangles.
  const float vertices[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
  const std::uint32_t indices[] = {0, 1, 2, 1, 3, 2};
  glGenBuffers(1, &s.vertexBuffer);
  glGenBuffers(1, &s.indexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, s.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, s.indexBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  s.indexCount = 6;

  // The first Draw leaves the depth test on, as every later one finds it,
  // and hangs the wrist menu on its controller.
  DrawDisplay(s, false);
  CollectQuads(s);
  RenderStats& stats = RenderStats::GetInstance();
  stats.EndFrame(0.0f);
  DrawDisplay(s, false);
  stats.EndFrame(0.0f);
  s.drawCalls = stats.GetDrawCalls();
  const std::vector<std::uint8_t> drawn = ReadTarget();
  DrawBareQuads(s);
  const std::vector<std::uint8_t> bare = ReadTarget();
  if (glGetError() != GL_NO_ERROR) {
    s.error = "a GL error while drawing the first frames";
    return false;
  }
  if (s.drawCalls != static_cast<int>(s.quads.size())) {
    s.error = "Draw issued " + std::to_string(s.drawCalls) + " draw calls, the bare loop " +
              std::to_string(s.quads.size());
    return false;
  }
  int differences = 0;
  int lit = 0;
  ComparePictures(drawn, bare, differences, lit);
  if (lit < k_width * k_height / 10) {
    s.error = "Draw lit only " + std::to_string(lit) + " pixels: the panels are not in view";
    return false;
  }
  if (differences != 0) {
    s.error = "the bare loop's picture differs from Draw's at " + std::to_string(differences) + " pixels";
    return false;
  }

  // Pointing walks the whole order: no tool list to answer alone, and the
  // prompt keeps no focus.
  d.SetViewVisible(8, false);
  d.SetForcePromptFocus(false);
  MakeRays(s);
  for (int i = 0; i < k_rays; ++i) s.answers.push_back(d.GetIntersection(s.origins[i], s.directions[i], 0, true));
  if (!WritePointingFiles(s)) {
    s.error = "cannot write the rays for the numpy peer";
    return false;
  }
  s.ready = true;
  return true;
}

Setup& GetSetup() {
  static Setup setup;
  static const bool made = Prepare(setup);
  static_cast<void>(made);
  return setup;
}

void BM_DisplayDraw(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) DrawDisplay(s, /*stencil=*/true);
  state.counters["draw_calls"] = s.drawCalls;
  state.SetItemsProcessed(state.iterations() * s.drawCalls);
}

void BM_BarePanelQuads(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) DrawBareQuads(s);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.quads.size()));
}

void BM_GetIntersection(benchmark::State& state) {
  Setup& s = GetSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < k_rays; ++i) sum += s.display->GetIntersection(s.origins[i], s.directions[i], 0, true).distance;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * k_rays);
}

BENCHMARK(BM_BarePanelQuads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayDraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetIntersection)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Setup& s = GetSetup();
    const double bare = MedianTime(k_drawPeer);
    const double draw = MedianTime("BM_DisplayDraw");
    if (bare > 0.0 && draw > 0.0) {
      std::printf("\nmedian frame of %d panels (%dx%d): Draw %.3f ms, %s %.3f ms, ratio %.3g\n", s.drawCalls, k_width,
                  k_height, draw, k_drawPeer, bare, draw / bare);
    }
    const double pointing = MedianTime("BM_GetIntersection");
    if (pointing <= 0.0 || !s.ready) return;
    const double peer = BenchSupport::PeerMilliseconds(
        "virtualdisplay/scripts/panel_rays_peer.py",
        TestSupport::ShellQuote(s.dir->operator/("panels.json").string()) + " " +
            TestSupport::ShellQuote(s.dir->operator/("rays.f32").string()) + " " +
            TestSupport::ShellQuote(s.dir->operator/("answers.bin").string()));
    std::printf("%d rays: GetIntersection %.3f ms (%.3g rays/s)", k_rays, pointing, k_rays / (pointing / 1000.0));
    if (peer > 0.0) {
      std::printf(", numpy %.3f ms (%.3g rays/s), ratio %.3g\n", peer, k_rays / (peer / 1000.0), pointing / peer);
    } else {
      std::printf(", the numpy peer failed\n");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // The display and Core go while the context still lives.
  Setup& s = GetSetup();
  s.display.reset();
  s.core.reset();
  return result;
}
