// A cast of the ray caster tool from the Trigger's release to the panel's
// texts, against scipy sampling the same rays in the same run:
//
// - BM_ReleaseToTexts: a 128^3 UINT16 project of a slab 12 voxels thick
//   turned 20 degrees about z (voxel size 0.5 um, as the cast test's
//   phantom), settled in a session Core's volume pass; the tool's box
//   released over it so that the pass casts a 128 x 128 grid of rays; then
//   frames (update and render pass) until the caster holds the result, one
//   more update for its detection, and the panel's update that writes
//   "ThicknessText" and "VolumeText".
// - raycastcast_peer.py: scipy.ndimage.map_coordinates sampling the same
//   rays (the caster's transform after the cast, the same grid, 512 steps)
//   through the same volume, trilinear.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24"; needs the build's
// data.vf.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "blankproject.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "raycaster/raycaster.h"
#include "support/gldepthtarget.h"
#include "support/peerscript.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr int k_edge = 128;
constexpr float k_voxel = 0.5f;
constexpr int k_frame = 64;
// The box's half sides in um: along x and z the pass widens the grid by 24
// rays, so 104 rays of the box and 24 beside give the 128-ray grid.
const glm::vec3 k_half(32.5f, 25.0f, 32.5f);

// The slab of sheet_fixture.py (top 58, 12 voxels, turned 20 degrees about
// z through the volume's centre), 51400 inside, 0 elsewhere; z, y, x.
std::vector<std::uint16_t> Slab() {
  std::vector<std::uint16_t> volume(static_cast<std::size_t>(k_edge) * k_edge * k_edge, 0);
  const double tilt = 20.0 * M_PI / 180.0, centre = 58.0 + 6.0;
  for (int z = 0; z < k_edge; ++z)
    for (int y = 0; y < k_edge; ++y)
      for (int x = 0; x < k_edge; ++x) {
        const double distance = (y + 0.5 - centre) * std::cos(tilt) - (x + 0.5 - k_edge / 2.0) * std::sin(tilt);
        if (std::abs(distance) < 6.0) volume[(static_cast<std::size_t>(z) * k_edge + y) * k_edge + x] = 51400;
      }
  return volume;
}

// Never destroyed: its GL objects would outlive the context.
struct CastRig {
  CastRig() {
    if (!BenchSupport::StartRoomResources()) {
      error = "no OpenGL context or data archive";
      return;
    }
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    BenchSupport::StdoutSilenced quiet;
    core.AddProjectManagers();
    const std::vector<std::uint16_t> volume = Slab();
    std::ofstream(dir / "volume.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.data()), static_cast<std::streamsize>(volume.size() * 2));
    ProjectIO::Project file = ProjectIO::CreateProject(dir.Path(), "slab");
    file.SetUnpaddedImageDimensions(glm::ivec3(k_edge));
    file.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_edge), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(k_edge));
    std::memcpy(raster.GetData(), volume.data(), volume.size() * 2);
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    if (!file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true)) {
      error = "the slab was not written";
      return;
    }
    file.FinilizeConversion();
    file.SetVoxelSize(glm::vec3(k_voxel));
    file.SetVoxelUnit("um");
    file.SetProjectCreationTime();
    file.Close();
    project = std::make_unique<VoxelProject>(&core);
    project->Init();
    if (!project->OpenProjectFile((dir / "slab").string().c_str(), false)) {
      error = "the slab did not open";
      return;
    }
    ITransformation* placement = project->GetTransformation();
    placement->SetPosition(glm::vec3(0.0f));
    placement->SetRotation(glm::mat4(1.0f));
    placement->SetScale(0.01f);
    core.SetCurrentProject(project.get());
    project->SetIsCurrent(true);
    project->LoadFirstFrame();
    camera.SetFieldOfView(60.0f, 1.0f);
    camera.SetClipPlanes(0.01f, 10.0f);
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetEye(glm::vec3(0.0f, 0.3f, 2.0f));
    camera.LookAt(glm::vec3(0.0f));
    camera.Update();
    target = std::make_unique<TestSupport::GlDepthTarget>(k_frame);
    if (!target->Complete()) {
      error = "incomplete framebuffer";
      return;
    }
    for (int i = 0; i < 200; ++i) {
      Frame();
      if (i > 5 && !project->IsBusy()) break;
    }
    tool.rightHand = true;
    tool.SetController(controller);
    logic = dynamic_cast<RayCasterToolLogic*>(ToolClassRegistry::Create(&tool, "RayCasterToolLogic"));
    menu = dynamic_cast<RayCasterToolMenuHandler*>(ToolClassRegistry::Create(&tool, "RayCasterToolMenuHandler"));
    if (logic == nullptr || menu == nullptr) {
      error = "no ray caster tool";
      return;
    }
    panel = menu->BuildMenu();
    thickness = panel ? dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(panel.get(), "ThicknessText")) : nullptr;
    if (thickness == nullptr) error = "the panel has no thickness text";
  }

  void Frame() {
    project->Update(1.0f / 60.0f);
    target->BindCleared();
    project->OnNonUIRender(static_cast<int>(target->DepthTexture()), false, &camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // The release through the slab, frames until the result, its detection
  // and the panel's texts; false when no result came in 60 frames.
  bool Cast() {
    RayCaster* caster = project->GetRayCaster();
    logic->m_boxTransform = glm::scale(glm::mat4(1.0f), k_half);
    caster->SetSkipPreview(false);
    controller->SetButton(VF::VR::IController::Trigger, 0);
    logic->OnUnpress(controller, nullptr, VF::VR::IController::Trigger);
    for (int frame = 0; frame < 60 && !caster->IsResultsReady(); ++frame) Frame();
    if (!caster->IsResultsReady()) return false;
    project->Update(1.0f / 60.0f);
    caster->SetMenuDirtyFlags({1, 1});
    menu->Update(1.0f / 60.0f);
    return true;
  }

  std::string error;
  TestSupport::TempDir dir;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  VF::Camera camera;
  std::unique_ptr<TestSupport::GlDepthTarget> target;
  Tool tool{&core, "RayCasterTool"};
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  RayCasterToolLogic* logic = nullptr;
  RayCasterToolMenuHandler* menu = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;
  VF::GUI::Label* thickness = nullptr;
  // What the last cast cast through and measured.
  glm::mat4 cast{1.0f};
  int grid = 0;
  int rays = 0;
  int steps = 0;
  std::string text;
};

CastRig& Rig() {
  static CastRig* rig = new CastRig();
  return *rig;
}

void BM_ReleaseToTexts(benchmark::State& state) {
  CastRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  RayCaster* caster = rig.project->GetRayCaster();
  for (auto _ : state) {
    state.PauseTiming();
    caster->Reset();
    rig.thickness->SetText("", false);
    state.ResumeTiming();
    if (!rig.Cast()) {
      state.SkipWithError("no cast within 60 frames");
      return;
    }
  }
  // The grid the pass cast and the box it cast through: the box widened
  // along x and z by the 24 rays it crops off again afterwards.
  rig.grid = static_cast<int>(caster->GetGridSize().x);
  const float widened = static_cast<float>(rig.grid) / static_cast<float>(rig.grid - 24);
  rig.cast = caster->GetTransform() * glm::scale(glm::mat4(1.0f), glm::vec3(widened, 1.0f, widened));
  rig.rays = static_cast<int>(caster->GetRayProfiles().size());
  rig.steps = rig.rays > 0 ? static_cast<int>(caster->GetRayProfiles().front().size()) : 0;
  if (rig.grid != 128) state.SkipWithError("the pass did not cast a 128-ray grid");
  rig.text = rig.thickness->GetText();
  if (rig.text.empty()) state.SkipWithError("the panel wrote no thickness");
}
BENCHMARK(BM_ReleaseToTexts)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const CastRig& rig = Rig();
    if (!rig.error.empty() || rig.rays == 0) return;
    const int grid = rig.grid;
    const int kept = static_cast<int>(std::lround(std::sqrt(static_cast<double>(rig.rays))));
    std::string transform;
    for (int i = 0; i < 16; ++i) transform += (i > 0 ? "," : "") + std::to_string(glm::value_ptr(rig.cast)[i]);
    const double engine = MedianTime("BM_ReleaseToTexts");
    const double peer = BenchSupport::PeerMilliseconds(
        "toolchain/raycastcast_peer.py", TestSupport::ShellQuote((rig.dir / "volume.raw").string()) + " " +
                                             std::to_string(k_edge) + " " + std::to_string(k_voxel) + " " +
                                             transform + " " + std::to_string(grid) + " 512");
    std::printf("\n%d x %d rays cast (%d x %d kept; the pass's %d steps, the peer's 512) through a %d^3 uint16 "
                "slab, \"%s\" (ms, medians)\n",
                grid, grid, kept, kept, rig.steps, k_edge, rig.text.c_str());
    if (engine > 0.0 && peer > 0.0)
      std::printf("release to texts %.1f, scipy.ndimage.map_coordinates over the same rays %.1f, ratio %.2f\n",
                  engine, peer, engine / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
