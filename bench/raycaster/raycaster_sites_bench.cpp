// The saved ray-caster sites: one frame's update of a caster with 100 saved
// sites and their labels against adding the same box edges, leader lines and
// billboards straight to a geometry renderer (CPU time, medians of 5, in the
// same run); and the CSV export of 10,000 sites against Python's csv module
// writing the same rows (raycaster_sites_peer.py, which writes the fields as
// the texts it read back, so the ratio includes our number formatting).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "raycaster/raycaster.h"
#include "support/baseprojectprobe.h"
#include "support/peerscript.h"
#include "support/raycasterprobe.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr int k_frameSites = 100;
constexpr int k_exportSites = 10000;

RayCaster::SavedSite MakeSite(int k) {
  RayCaster::SavedSite s;
  s.averageThickness = 21.75f + 0.01f * static_cast<float>(k);
  s.averageGrayLevel = 93.0f + static_cast<float>(k % 50);
  s.porosity = 0.4f + 0.0001f * static_cast<float>(k % 1000);
  s.siteGrayLevelSum = 1234567.0 + k;
  s.crossSectionalArea = 64.0f;
  s.bandVoxelCount = 2048.0 + k;
  s.solidGrayLevelSum = 345678.0 + 3.0 * k;
  s.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f * static_cast<float>(k % 10),
                                                          0.1f * static_cast<float>(k / 10 % 10), 0.0f)) *
                glm::scale(glm::mat4(1.0f), glm::vec3(0.04f));
  return s;
}

// A session with a current voxel project (no GL: its front renderer's lists
// are filled, never drawn) and a caster of `sites` saved sites with labels.
struct Room {
  TestSupport::SessionCore core;
  std::unique_ptr<VoxelProject> project = std::make_unique<VoxelProject>();
  std::shared_ptr<GeometryRenderer> front = std::make_shared<GeometryRenderer>(0);
  std::unique_ptr<RayCaster> caster;

  explicit Room(int sites, bool labels) {
    core.AddObjectScene();
    core.AddHUD();
    core.AddLibraryAndCaptures();
    core.AddGeometrySync(false);
    project->SetProjectName("bench");
    BaseProjectProbe::SetFrontRenderer(*project, front);
    core.SetCurrentProject(project.get());
    caster = std::make_unique<RayCaster>(&core);
    for (int k = 0; k < sites; ++k) {
      const RayCaster::SavedSite site = MakeSite(k);
      caster->GetSavedSite(k) = site;
      if (labels) {
        RayCasterProbe::SetResults(*caster, site, site.transform, false);
        caster->UpdateMeasurementLabels(site.transform);
      }
    }
    caster->Reset();
    caster->Update(0.016f);  // the launch step, once
  }
  ~Room() {
    caster.reset();
    core.SetCurrentProject(nullptr);
  }
};

void BM_CasterFrame(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Room room(k_frameSites, true);
  for (auto _ : state) {
    room.front->Clear(false);
    room.caster->Update(0.016f);
    benchmark::DoNotOptimize(room.front->GetVertices().data());
  }
  if (room.front->GetBillboards().size() != static_cast<std::size_t>(k_frameSites))
    state.SkipWithError("the labels were not drawn");
}

// The same geometry added directly: per site its box's six strips, its
// leader line and its billboard.
void BM_DirectFrame(benchmark::State& state) {
  std::vector<RayCaster::SavedSite> sites;
  for (int k = 0; k < k_frameSites; ++k) sites.push_back(MakeSite(k));
  GeometryRenderer renderer(0);
  const glm::ivec4 white(255);
  for (auto _ : state) {
    renderer.Clear(false);
    for (const RayCaster::SavedSite& site : sites) {
      UserGeometrySync unshared;
      const auto corner = [&](int x, int y, int z) {
        renderer.AddVertex(glm::vec3(site.transform * glm::vec4(x, y, z, 1.0f)), 0.003f,
                           glm::ivec4(x > 0 ? 255 : 0, y > 0 ? 255 : 0, z > 0 ? 255 : 0, 255));
      };
      for (const int z : {-1, 1}) {
        corner(-1, -1, z), corner(1, -1, z), corner(1, 1, z), corner(-1, 1, z), corner(-1, -1, z);
        unshared.EndLines();
        renderer.EndLines();
      }
      for (const glm::ivec2 xy : {glm::ivec2(-1, -1), glm::ivec2(1, -1), glm::ivec2(1, 1), glm::ivec2(-1, 1)}) {
        corner(xy.x, xy.y, -1), corner(xy.x, xy.y, 1);
        unshared.EndLines();
        renderer.EndLines();
      }
    }
    for (const RayCaster::SavedSite& site : sites) {
      const glm::vec3 point(site.transform * glm::vec4(1.3f, 1.0f, 1.3f, 1.0f));
      renderer.AddVertex(glm::vec3(site.transform * glm::vec4(1.0f)), 0.001f, white);
      renderer.AddVertex(point, 0.001f, glm::ivec4(55));
      renderer.EndLines();
      renderer.AddVertex(point, 0.001f, white);
      renderer.SetBillboardTexture(nullptr, glm::ivec2(0), glm::ivec2(0));
      renderer.EndBillboards();
    }
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
}

std::filesystem::path ExportFolder() {
  return VF::FileSystem::GetAbsolutePath(VF::Path("RayCaster"), VF::Location::Documents);
}

void BM_ExportCSV(benchmark::State& state) {
  BenchSupport::StdoutSilenced quiet;
  Room room(k_exportSites, false);
  for (auto _ : state) {
    room.caster->SetExportRequested(false);
    room.caster->SetExportRequested(true);
    room.caster->ExportCSV();
  }
  room.caster->SetExportRequested(false);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double frame = MedianCpuTime("BM_CasterFrame");
    const double direct = MedianCpuTime("BM_DirectFrame");
    std::printf("\n%d saved sites with labels, one frame (ms CPU, medians)\n", k_frameSites);
    if (frame > 0.0 && direct > 0.0)
      std::printf("RayCaster::Update %.4f, the same geometry straight to the renderer %.4f, ratio %.2f\n", frame,
                  direct, frame / direct);
    std::filesystem::path csv;
    std::error_code error;
    if (std::filesystem::is_directory(ExportFolder(), error))
      for (const auto& entry : std::filesystem::directory_iterator(ExportFolder()))
        if (entry.path().extension() == ".csv") csv = entry.path();
    const double exportTime = MedianTime("BM_ExportCSV");
    if (csv.empty() || exportTime <= 0.0) {
      std::printf("no export to compare\n");
      return;
    }
    TestSupport::TempDir temp;
    const double peer = BenchSupport::PeerMilliseconds(
        "raycaster/raycaster_sites_peer.py",
        TestSupport::ShellQuote(csv.string()) + " " + TestSupport::ShellQuote((temp / "peer.csv").string()));
    std::printf("\n%d saved sites exported (ms, medians)\n", k_exportSites);
    if (peer > 0.0)
      std::printf("ExportCSV %.2f, Python's csv writing the same rows %.2f, ratio %.2f\n", exportTime, peer,
                  exportTime / peer);
  }
};

BENCHMARK(BM_CasterFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DirectFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  // The exports go to a home of the bench's own, not the user's Documents.
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
}
