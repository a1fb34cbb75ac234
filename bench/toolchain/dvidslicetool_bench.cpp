// The DVID slice tool with its Trigger held against the loopback stand-in
// service (tests/foundation/dvidgrabber/scripts/dvid_standin.py), against
// Python's urllib fetching the same slices from it one after the other, in
// the same run:
//
// - BM_HeldTrigger: 5 s of 90 Hz frames (each paced to its tick, as a head
//   set paces them) with the Trigger held: the tool asks for the 512 x 512
//   slice at the controller every frame (the grabber keeps one fetch
//   running and the last one asked for), the project's update shows what
//   arrived. Reports the slices shown per second.
// - dvidslicetool_peer.py: the cube requests one of those slices made (the
//   stand-in's record), fetched with urllib one after the other; its slices
//   per second.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24"; needs the build's
// data.vf.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blankproject.h"
#include "configsettings/configmanager.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/octree/itransformation.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/peerscript.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"

namespace {

constexpr int k_slice = 512;
constexpr double k_seconds = 5.0;
constexpr float k_frame = 1.0f / 90.0f;

// Never destroyed: its GL objects would outlive the context.
struct SliceRig {
  SliceRig() {
    if (!BenchSupport::StartRoomResources()) {
      error = "no OpenGL context or data archive";
      return;
    }
    BenchSupport::StdoutSilenced quiet;
    // A volume the slice at the controller lies in: 512 along x and z, 64
    // along y (the slice's normal), served as random bytes.
    TestSupport::WriteFileBytes(dir / "scenario.json",
                                R"({"uuid": "u", "name": "grey", "volume": {"shape": [512, 64, 512], )"
                                R"("origin": [0, 0, 0], "seed": 3, "kind": "random"}})");
    server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{"/usr/bin/python3",
                                 std::string(VOXMIRA_SOURCE_DIR) +
                                     "/tests/foundation/dvidgrabber/scripts/dvid_standin.py",
                                 (dir / "scenario.json").string(), dir.Path().string(), "3600"},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(2), .endSignal = SIGKILL});
    if (server->Port() == 0) {
      error = "the stand-in service did not start";
      return;
    }
    // As many connections as the application's service has.
    WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
    core.AddProjectManagers();
    ProjectIO::Project file = ProjectIO::CreateProject(dir.Path(), "slice");
    file.SetUnpaddedImageDimensions(glm::ivec3(16));
    file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(16));
    MemoryReservation reservation = file.GetReserver().MakeReservation(raster.GetDataSize());
    if (!file.AddBlock(std::move(raster), 0, 0, std::move(reservation), true) ||
        !file.SetDVIDFields("default", server->Address(), "u", "grey")) {
      error = "the project was not written";
      return;
    }
    file.FinilizeConversion();
    file.SetVoxelSize(glm::vec3(1.0f));
    file.SetProjectCreationTime();
    file.Close();
    project = std::make_unique<VoxelProject>(&core);
    project->Init();
    if (!project->OpenProjectFile((dir / "slice").string().c_str(), false)) {
      error = "the project did not open";
      return;
    }
    // The project's frame is the room's: the slice's centre is the
    // controller's position, its plane the volume's x-z plane at y = 32.
    ITransformation* placement = project->GetTransformation();
    placement->SetRoomOffset(glm::vec3(0.0f));
    placement->SetRoomRotation(glm::mat4(1.0f));
    placement->SetPosition(glm::vec3(0.0f));
    placement->SetRotation(glm::mat4(1.0f));
    placement->SetScale(1.0f);
    core.SetCurrentProject(project.get());
    project->SetIsCurrent(true);
    grabber = project->GetDVIDGrabber();
    if (grabber == nullptr || !grabber->IsConfigured()) {
      error = "the grabber has no DVID source";
      return;
    }
    ConfigManager::SetIntVariable("sliceSizeR", k_slice);
    ConfigManager::SetIntVariable("sliceDistR", 5);
    controller->SetRightHand(true);
    controller->SetPosition(glm::vec3(256.0f, 32.0f, 256.0f));
    tool.rightHand = true;
    tool.SetController(controller);
    logic = dynamic_cast<DVIDSliceToolLogic*>(ToolClassRegistry::Create(&tool, "DVIDSliceToolLogic"));
    if (logic == nullptr) error = "no DVID slice tool";
  }

  std::string error;
  TestSupport::TempDir dir;
  std::unique_ptr<TestSupport::PortServer> server;
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project;
  DVIDGrabber* grabber = nullptr;
  Tool tool{&core, "DVIDSliceTool"};
  std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  DVIDSliceToolLogic* logic = nullptr;
  // Slices shown per second in each run.
  std::vector<double> rates;
};

SliceRig& Rig() {
  static SliceRig* rig = new SliceRig();
  return *rig;
}

void BM_HeldTrigger(benchmark::State& state) {
  SliceRig& rig = Rig();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    const int shownBefore = rig.grabber->GetShownCount();
    const int failedBefore = rig.grabber->GetFailedCount();
    rig.controller->SetButton(VF::VR::IController::Trigger, VF::VR::IController::k_pressed);
    rig.logic->OnPress(rig.controller, nullptr, VF::VR::IController::Trigger);
    const auto start = std::chrono::steady_clock::now();
    auto tick = start;
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < k_seconds) {
      rig.logic->Update(k_frame);
      rig.project->Update(k_frame);
      tick += std::chrono::microseconds(11111);
      std::this_thread::sleep_until(tick);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rig.controller->SetButton(VF::VR::IController::Trigger, 0);
    rig.logic->OnUnpress(rig.controller, nullptr, VF::VR::IController::Trigger);
    // The release's fetch and the one still running are not counted.
    const int shown = rig.grabber->GetShownCount() - shownBefore;
    if (rig.grabber->GetFailedCount() != failedBefore) {
      state.SkipWithError("a fetch failed");
      return;
    }
    rig.rates.push_back(shown / seconds);
    state.counters["slices_per_s"] = shown / seconds;
    // Let the release's fetch arrive before the next run.
    for (int i = 0; i < 200; ++i) {
      rig.project->Update(k_frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}
BENCHMARK(BM_HeldTrigger)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    SliceRig& rig = Rig();
    if (!rig.error.empty() || rig.rates.empty()) return;
    const double ours = BenchSupport::Median(rig.rates);
    const double peerMs = BenchSupport::PeerMilliseconds(
        "toolchain/dvidslicetool_peer.py",
        TestSupport::ShellQuote((rig.dir / "record.jsonl").string()) + " " + rig.server->Address());
    std::printf("\n%d x %d slices shown per second over %.0f s of a held Trigger at 90 Hz (medians)\n", k_slice,
                k_slice, k_seconds);
    if (ours > 0.0 && peerMs > 0.0)
      std::printf("the tool %.1f, urllib fetching the same cubes one after the other %.1f, ratio %.2f\n", ours,
                  1000.0 / peerMs, ours / (1000.0 / peerMs));
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
