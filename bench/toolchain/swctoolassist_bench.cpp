// Assisted skeleton tracing's frame against its floor, in the same run:
// - BM_AssistedFrame: SWCToolLogic::Update of a right-hand skeleton tool in
//   Place with "assistedTracingCh.R" 1: the patch's three corners, the
//   512 x 512 slice rendered by the octree driver and blitted into the patch
//   buffer, its red channel read back and analysed, the snapped position,
//   the radius and the red sphere; the renderers and the slice list emptied
//   after each frame, as a frame does.
// - BM_RenderSliceAndRead: OctreeDriver::RenderSlice with the same slice
//   matrix and glReadPixels of the same channel of its target, nothing else.
// Both end each frame with glFinish. Before timing, the patch buffer read
// back after one frame must equal the floor's bytes and be lit. The pose
// holds the patch across a placed, turned 64^3 project (two 32^3 bricks a
// side, every leaf resident). Needs a GL context and the build's data.vf:
// run under xvfb-run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/settledvolumeview.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "support/benchsetup.h"
#include "support/gldepthtarget.h"
#include "support/sessioncore.h"
#include "support/swctoollogicprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/swctool/swctoollogic.h"
#include "toolchain/tool.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"

namespace {

constexpr int k_patch = 512;
constexpr float k_half = 32.0f;
constexpr float k_scale = 1.0f / 64.0f;
const glm::vec3 k_place(0.1f, 1.2f, -0.4f);
// The patch centre, 3 cm beside the project's centre: an empty skeleton
// answers a node at the data origin, which the frame would hover.
const glm::vec3 k_centre = k_place + glm::vec3(0.03f, 0.0f, 0.0f);
constexpr float k_window = 10.0f / 65535.0f;
constexpr float k_patchSize = 0.5f;
// The test controller's tip lies this far along its -z.
constexpr float k_tipOffset = 0.07f;

std::vector<std::uint8_t> ReadRed(VF::FBO& buffer) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_patch) * k_patch);
  buffer.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, k_patch, k_patch, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

struct AssistRig {
  AssistRig() {
    if (!BenchSupport::PrepareVolumeResources(error)) return;
    BenchSupport::StdoutSilenced quiet;
    core.AddGeometrySync(true);
    project = std::make_unique<VoxelProject>(&core);
    ITransformation& placement = *project->GetTransformation();
    placement.SetBoundingBox(glm::vec3(-k_half), glm::vec3(k_half));
    placement.SetPosition(k_place);
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    placement.SetScale(k_scale);
    VoxelProjectTestAccess(*project).OpenWithStandIns(OctreeTesting::WriteProject(dir.Path(), glm::ivec3(32), 1, 1));
    project->LoadFirstFrame();
    core.SetCurrentProject(project.get());
    RenderSchemes& schemes = *project->GetRenderSchemes();
    schemes.SetCurrentPalette(0);
    auto* window = schemes.GetCurrentRender() != nullptr ? schemes.GetCurrentRender()->GetVec2Uniform("Window") : nullptr;
    if (window == nullptr) {
      error = "the project's render has no Window";
      return;
    }
    window->value = glm::vec2(0.0f, k_window);
    if (!Settle()) return;
    ConfigManager::SetIntVariable("assistedTracingCh.R", 1);
    ConfigManager::SetFloatVariable("patchSizeR", k_patchSize);
    ConfigManager::SetBoolVariable("swcCutR", false);
    controller->SetRightHand(true);
    // Held level, pointing along -z of the room, the patch centre at
    // k_centre.
    const float h = k_patchSize / 2.0f;
    controller->SetOrientation(glm::mat4(1.0f));
    controller->SetPosition(k_centre + glm::vec3(0.0f, 0.0f, k_tipOffset + h / 2.0f));
    tool.rightHand = true;
    tool.SetController(controller);
    logic = tool.CreateComponent<SWCToolLogic>();
    logic->Configure(pugi::xml_node());

  }

  // The slice matrix from the frame's own controller axes and tip, made as
  // the frame makes it.
  glm::mat4 SliceMatrix() const {
    const glm::mat4 axes = SWCToolLogicProbe::ControllerFrame(*logic);
    const float h = SWCToolLogicProbe::PatchHalf(*logic);
    const glm::vec3 tip = logic->GetPointerTipInProject(controller);
    const glm::vec3 x(axes[0]), y(axes[1]), z(axes[2]);
    const glm::mat4 P = project->GetTransformation()->GetModelMatrix();
    const auto world = [&](const glm::vec3& d) { return glm::vec3(P * glm::vec4(d, 1.0f)); };
    const glm::vec3 o = world(tip - (h / 2.0f) * z);
    glm::mat4 frame(1.0f);
    frame[0] = glm::vec4(world(tip + (h / 2.0f) * x - (h / 2.0f) * z) - o, 0.0f);
    frame[1] = glm::vec4(world(tip - h * z) - o, 0.0f);
    frame[2] = glm::vec4(world(tip + 0.01f * h * y - (h / 2.0f) * z) - o, 0.0f);
    frame[3] = glm::vec4(o, 1.0f);
    return glm::inverse(frame);
  }

  bool Settle() {
    VF::Camera camera;
    const glm::vec3 eye = k_place + glm::vec3(0.65f, 0.35f, 1.3f);
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 100.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(eye);
    camera.LookAt(k_place);
    camera.SetPixelsPerRadian(2000.0f);
    camera.Update();
    TestSupport::GlDepthTarget target(k_patch);
    if (!target.Complete()) {
      error = "incomplete framebuffer";
      return false;
    }
    OctreeDriver& driver = *project->GetOctree();
    driver.SetUseFakeHeadPosition(true);
    driver.SetFakeHeadPosition(eye);
    int quiet = 0;
    for (int i = 0; i < 1000 && quiet < 2; ++i) {
      target.BindCleared();
      driver.Draw(target.DepthTexture(), false, &camera);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      driver.Update();
      quiet = driver.GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (quiet < 2) {
      error = "the project never settled";
      return false;
    }
    return true;
  }

  void EndFrame() {
    project->GetDataSliceRenderer()->ResetSlices();
    core.GetGeometryRenderer()->Clear(false);
  }

  std::string Check() {
    BenchSupport::StdoutSilenced quiet;
    logic->Update(0.011f);
    EndFrame();
    slice = SliceMatrix();
    if (logic->GetMode() != SWCToolLogic::Place)
      return "the tool left Place for mode " + std::to_string(static_cast<int>(logic->GetMode()));
    const std::vector<std::uint8_t> patch = ReadRed(SWCToolLogicProbe::PatchBuffer(*logic));
    const std::vector<std::uint8_t> floor = ReadRed(project->GetOctree()->RenderSlice(slice, glm::mat4(1.0f), true));
    if (patch != floor) return "the patch buffer is not the floor's slice";
    std::size_t lit = 0;
    for (const std::uint8_t v : patch) lit += v > 0;
    litShare = static_cast<double>(lit) / static_cast<double>(patch.size());
    if (lit < patch.size() / 10) return "the patch shows little of the project";
    return std::string();
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  Tool tool{&core, "SWCTool"};
  SWCToolLogic* logic = nullptr;
  glm::mat4 slice{1.0f};
  double litShare = 0.0;
  bool checked = false;
  std::string checkError;
};

std::unique_ptr<AssistRig> g_rig;

const std::string& Ready() {
  if (g_rig == nullptr) g_rig = std::make_unique<AssistRig>();
  if (!g_rig->error.empty()) return g_rig->error;
  if (!g_rig->checked) {
    g_rig->checked = true;
    g_rig->checkError = g_rig->Check();
  }
  return g_rig->checkError;
}

void BM_AssistedFrame(benchmark::State& state) {
  if (!BenchSupport::Ready(state, Ready())) return;
  AssistRig& rig = *g_rig;
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    rig.logic->Update(0.011f);
    rig.EndFrame();
    glFinish();
  }
  state.counters["patch lit %"] = 100.0 * rig.litShare;
}

void BM_RenderSliceAndRead(benchmark::State& state) {
  if (!BenchSupport::Ready(state, Ready())) return;
  AssistRig& rig = *g_rig;
  OctreeDriver& driver = *rig.project->GetOctree();
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_patch) * k_patch);
  for (auto _ : state) {
    VF::FBO& target = driver.RenderSlice(rig.slice, glm::mat4(1.0f), true);
    target.BindRead();
    glReadPixels(0, 0, k_patch, k_patch, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glFinish();
    benchmark::DoNotOptimize(pixels.data());
  }
}

BENCHMARK(BM_RenderSliceAndRead)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_AssistedFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double frame = MedianTime("BM_AssistedFrame");
    const double floor = MedianTime("BM_RenderSliceAndRead");
    if (frame > 0.0 && floor > 0.0)
      std::printf("\nassisted frame (SWCToolLogic::Update) %9.2f us  RenderSlice + glReadPixels alone %9.2f us  "
                  "ratio %.3g\n",
                  frame, floor, frame / floor);
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  g_rig.reset();
  return status;
}
