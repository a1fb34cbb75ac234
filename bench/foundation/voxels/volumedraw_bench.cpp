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
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchglcontext.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/itransformation.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_size = 512;
// Leaves hold 10 ... 73: the window maps them to 1/8 ... 0.91 (as the
// drawing test, so the caster's check applies unchanged).
constexpr float k_window = 80.0f;
const glm::vec3 k_eye{1.3f, 0.7f, 2.6f};

// The drawing test's setup at the benchmark's size.
class FixedView {
 public:
  bool Make(std::string& error) {
    if (!BenchSupport::MakeGlContext()) {
      error = "no OpenGL context";
      return false;
    }
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      error = "cannot mount " VOXMIRA_DATA_VF;
      return false;
    }
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    // The whole configuration in memory, as a host has it after loading.
    VF::FileSystem::AddResourcesSearchPath(VF::Path(std::string(VOXMIRA_SOURCE_DIR) + "/resources"));
    VariableConfigurations& v = ConfigManager::m_variables;
    v.Load(VF::FileSystem::OpenFile("DefaultVarConfig.xml", VF::IFile::FILE_READ, VF::Location::Resources));
    v.SetInt("fallbackVideoMemoryMB", 64);
    v.SetInt("maxLevel", 0);
    v.SetFloat("blockStop", 1.0f);
    v.SetBool("interpolateVoxels", false);
    if (!RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml")) {
      error = "the scheme file did not open";
      return false;
    }
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->ActivateRender(0);
    m_schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    auto* window = render != nullptr ? render->GetVec2Uniform("Window") : nullptr;
    if (window == nullptr) {
      error = "the first render has no Window";
      return false;
    }
    window->value = glm::vec2(0.0f, k_window / 65535.0f);
    m_renderer.Init(16, 16);

    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    m_camera.SetEye(k_eye);
    m_camera.LookAt(glm::vec3(0.0f));
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();

    glGenTextures(1, &m_colour);
    glBindTexture(GL_TEXTURE_2D, m_colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_size, k_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenTextures(1, &m_depth);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, k_size, k_size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error = "incomplete framebuffer";
      return false;
    }

    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, 1);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(k_eye);
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      Frame();
      m_driver->Update();
      quiet = m_driver->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Frame();
    if (quiet < 2 || m_driver->GetDrawList().size() != 64u) {
      error = "the view never settled to the 64 leaves";
      return false;
    }
    return true;
  }

  // Scene depth cleared to 1 over a black background, then the pass.
  void Clear() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, k_size, k_size);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void Draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, k_size, k_size);
    m_driver->Draw(m_depth, false, &m_camera);
  }
  void Frame() {
    Clear();
    Draw();
  }

  bool WriteCase(const std::filesystem::path& folder) {
    glFinish();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(k_size) * k_size * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, k_size, k_size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const glm::mat4 view = m_camera.GetView();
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

  ~FixedView() {
    m_driver.reset();
    m_schemes.reset();
    GetSchemeRenders().clear();
    if (m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
    if (m_colour != 0) glDeleteTextures(1, &m_colour);
    if (m_depth != 0) glDeleteTextures(1, &m_depth);
  }

 private:
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  ITransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  DenseVoxelRenderer m_renderer;
  std::unique_ptr<OctreeDriver> m_driver;
  VF::Camera m_camera;
  unsigned m_colour = 0;
  unsigned m_depth = 0;
  unsigned m_framebuffer = 0;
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
