// What the mask statistics plot costs, in a full Core with a four-channel
// project:
//
// - BM_UpdateMaskMVD: the statistics rows of 1,000 masks from histograms of
//   4 channels x 256 levels (the plot rebuilt once, after the last), against
//   BM_BareHistogramSums, a bare loop over the same histograms that sums
//   count x level per channel: the ratio is what the rows' statistics, their
//   text and the table cost on top of reading the histograms once.
// - BM_ColorMaskPoints: the mask statistics plot's colour callback on
//   65,535 points keyed "1" to "65535", against BM_BarePaletteLoop, the
//   palette look-up of the same ids alone: the ratio is the cost of reading
//   the points' row keys.
//
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/multivariatedata/multivariatefloatcolumn.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/settledvolumeview.h"
#include "projects/voxelprojecttestaccess.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

// Times two pieces of mask statistics work on an open project, each against a plain loop, and
// prints the two quotients. The first case that needs the scene builds it: project, empty
// statistics table and random histograms. Later cases reuse it, so what BM_UpdateMaskMVD leaves in
// the plot is still there when they run. Results are checked after the timed loops, outside the
// measured time. At the end the reporter looks up each case by its function name and divides the
// times.
constexpr int k_masks = 1000;
constexpr int k_levels = 256;
constexpr int k_points = 65535;

class MaskStatsScene {
 public:
  bool Make(std::string& error) {
    if (!BenchSupport::PrepareVolumeResources(error)) return false;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    // Has to be set before the Core is constructed, because the Core's volume library keeps its
    // index under this folder.
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), /*fullInit=*/true);
    m_core->GetWorldState()->Reset();
    m_file = VoxelProjectTesting::FramesProject(m_dir.Path(), 1, static_cast<ProjectIO::Channels>(4));
    m_project = std::make_unique<VoxelProject>(m_core.get());
    VoxelProjectTestAccess access(*m_project);
    access.OpenWithStandIns(m_file);
    access.InstallMaskStatisticsCallbacks();
    // What follows relies on four channels: the table gets five columns for each of them, and a
    // histogram level is a vec4 with one count per channel.
    if (m_project->GetChannelCount() != 4) {
      error = "the project does not have four channels";
      return false;
    }
    // The statistics table as opening makes it: 2 + 5 x 4 columns.
    std::vector<std::shared_ptr<MultivariateColumn>> columns;
    for (int i = 0; i < 22; ++i) columns.push_back(std::make_shared<MultivariateFloatColumn>());
    columns[0]->SetName("Mask ID");
    Plot().SetTable(MultivariateTable("Mask Statistics", columns));
    if (ROIManager* roi = m_project->GetROIManager()) roi->SetRoiBB(glm::vec3(0.0f), glm::vec3(0.5f), false);

    // The fixed seed repeats the same histograms on every run with the same standard library,
    // which keeps times comparable between runs.
    std::mt19937 random(76);
    // Counts are whole numbers from 0 to 40, which a float holds exactly. A channel's sum of count
    // x level is at most 40 x (0 + 1 + ... + 255) = 40 x 32,640 = 1,305,600.
    std::uniform_int_distribution<int> count(0, 40);
    m_histograms.assign(k_masks, std::vector<glm::vec4>(k_levels));
    for (std::vector<glm::vec4>& histogram : m_histograms)
      for (glm::vec4& level : histogram)
        level = glm::vec4(static_cast<float>(count(random)), static_cast<float>(count(random)),
                          static_cast<float>(count(random)), static_cast<float>(count(random)));
    return true;
  }
  // The project was built on a raw pointer to the Core, so it goes first. The file is closed here
  // in the body, before the members are destroyed and m_dir, declared first, goes last.
  ~MaskStatsScene() {
    m_project.reset();
    m_core.reset();
    m_file.Close();
  }
  VoxelProject& Project() { return *m_project; }
  // Refers to the project's own plot, not a copy, so SetTable in Make changes what the cases use.
  // at() throws if the project has no mask statistics entry.
  MVD::Visualization& Plot() { return *m_project->GetMultivariateDataMap().at(MVD::MaskStatistics); }
  const std::vector<std::vector<glm::vec4>>& Histograms() const { return m_histograms; }

 private:
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_file;
  std::unique_ptr<Core> m_core;
  std::unique_ptr<VoxelProject> m_project;
  std::vector<std::vector<glm::vec4>> m_histograms;
};

// Builds the scene on the first call and hands out the same one afterwards. A failed build leaves
// its reason in the static error, so later calls skip their case with that message instead of
// trying again. Callers must return on null.
MaskStatsScene* Scene(benchmark::State& state) {
  static std::unique_ptr<MaskStatsScene> scene;
  static std::string error;
  if (!scene && error.empty()) {
    scene = std::make_unique<MaskStatsScene>();
    if (!scene->Make(error)) scene.reset();
  }
  if (!scene) state.SkipWithError(error.c_str());
  return scene.get();
}

void BM_UpdateMaskMVD(benchmark::State& state) {
  MaskStatsScene* scene = Scene(state);
  if (scene == nullptr) return;
  VoxelProject& project = scene->Project();
  VoxelProjectTestAccess access(project);
  const auto& histograms = scene->Histograms();
  for (auto _ : state) {
    // The queue empties with the last mask: one rebuild per run.
    access.SetMaskQueue({1});
    // Mask ids start at 1 and histograms at 0: id 1 reads histograms[0], id 1000 reads
    // histograms[999]. The queue must be emptied before the last UpdateMaskMVD call, not after it,
    // for that call to find it empty.
    for (int id = 1; id <= k_masks; ++id) {
      if (id == k_masks) access.SetMaskQueue({});
      project.UpdateMaskMVD(static_cast<std::uint16_t>(id), histograms[static_cast<std::size_t>(id - 1)]);
    }
  }
  // Every pass sends the same 1,000 ids, so the plot must hold 1,000 points however many passes
  // ran. A larger number would mean that repeated ids add points instead of replacing them.
  if (scene->Plot().GetPoints().size() != static_cast<std::size_t>(k_masks))
    state.SkipWithError("the plot does not hold a point per mask");
}

void BM_BareHistogramSums(benchmark::State& state) {
  MaskStatsScene* scene = Scene(state);
  if (scene == nullptr) return;
  const auto& histograms = scene->Histograms();
  for (auto _ : state) {
    for (const std::vector<glm::vec4>& histogram : histograms) {
      // Starts from zero for each histogram, so the loop yields four sums per mask, as a row of
      // statistics needs.
      double sums[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t i = 0; i < histogram.size(); ++i)
        for (int c = 0; c < 4; ++c) sums[c] += static_cast<double>(histogram[i][c]) * static_cast<double>(i);
      // Nothing else reads the sums; without this the compiler could drop the loops above.
      benchmark::DoNotOptimize(sums);
    }
  }
}

// Point i gets the key i + 1 as decimal text, so that the colour callback has to turn text back
// into a number. Points are built once, before the timing starts.
std::vector<MVD::VisualizationPoint> MaskPoints() {
  std::vector<MVD::VisualizationPoint> points(k_points);
  for (int i = 0; i < k_points; ++i) points[static_cast<std::size_t>(i)].m_key = std::to_string(i + 1);
  return points;
}

void BM_ColorMaskPoints(benchmark::State& state) {
  MaskStatsScene* scene = Scene(state);
  if (scene == nullptr) return;
  std::vector<MVD::VisualizationPoint> points = MaskPoints();
  VoxelProjectTestAccess access(scene->Project());
  for (auto _ : state) benchmark::DoNotOptimize(access.ColorMaskPoints("Mask ID", points));
  // Checks the last point, whose key is 65535: its index 65,534 leaves 14 when divided by 16, so
  // it must have palette colour 15. The colours repeat every 16 ids, with key 16 taking colour 16
  // and key 17 colour 1 again.
  if (points.back().m_color != glm::ivec4(GetiVec3Color((k_points - 1) % 16 + 1), 0))
    state.SkipWithError("the points were not coloured");
}

void BM_BarePaletteLoop(benchmark::State& state) {
  // Allocated once outside the loop, so that only the look-ups and the writes are timed.
  std::vector<glm::vec4> colors(k_points);
  for (auto _ : state) {
    for (int i = 0; i < k_points; ++i) colors[static_cast<std::size_t>(i)] = glm::vec4(GetVec3Color(i % 16 + 1), 0.0f);
    benchmark::DoNotOptimize(colors.data());
  }
}

BENCHMARK(BM_UpdateMaskMVD)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BareHistogramSums)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ColorMaskPoints)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_BarePaletteLoop)->Unit(benchmark::kMillisecond)->Repetitions(5);

class MaskStatsReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // These names must match the functions passed to BENCHMARK, which registers a case under its
    // function's name.
    const double update = MedianTime("BM_UpdateMaskMVD");
    const double sums = MedianTime("BM_BareHistogramSums");
    const double color = MedianTime("BM_ColorMaskPoints");
    const double palette = MedianTime("BM_BarePaletteLoop");
    // Each ratio is printed only if both its times are above zero, which also rules out a division
    // by zero.
    if (update > 0 && sums > 0)
      std::printf("ratio UpdateMaskMVD (1,000 masks x 4 channels x 256 levels) / bare histogram sums: %.2f\n",
                  update / sums);
    if (color > 0 && palette > 0)
      std::printf("ratio colouring 65,535 mask points / bare palette look-up: %.2f\n", color / palette);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<MaskStatsReporter>(argc, argv); }
