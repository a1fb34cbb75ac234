// The onion tracking series, 1,000 series of 100 points loaded from a store,
// each use against a peer measured in the same run:
//
//   BM_UpdateWorldState      OnionTrackingManager::UpdateWorldState: the
//                            series encoded and hashed (SHA-256), then the
//                            hash and the series handed to an idle session's
//                            client, which keeps both in the world state
//                            (the section is a second encoding).
//   BM_HashOfSeries          the encoding and its hash alone.
//   BM_EncodeSeries          the encoding alone (what of the hash's time is
//                            the SHA-256).
//     The peer: onion_peer.py hash, Python's struct packing the same bytes
//     and hashlib.sha256 of them; its hash is checked against the engine's.
//
//   BM_Update                OnionTrackingManager::Update on a placed voxel
//                            project at its frame (-1: no data, between each
//                            series' 50th and 51st point), numbers and trails
//                            on: per series a stroke from the previous point,
//                            the dimmed point and its number board (textures
//                            made by the first frame, before timing), then
//                            each series' trail of 50 points.
//   BM_StraightToRenderer    the peer: the same vertices, closes and
//                            billboards, worked out before timing, added
//                            straight to the geometry renderer.
//     Both clear the renderer's lists with Clear(false) each iteration and
//     must leave the same lists; nothing is drawn, so CPU time.
//
//   BM_ExportCSV             DumpCSV of the 100,000 points (corner origin,
//                            physical units).
//   BM_ImportCSV             IngestCSV of that file: read and checked whole,
//                            then the experiment's series replaced in one
//                            write of the store.
//     The peers: onion_peer.py write and read, Python's csv module writing
//     the same rows with "%f" and reading them back into series by id (no
//     store).
//
// Medians of repetitions; the ratios are printed after the runs. The frame
// needs an X display (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and
// the build's data.vf; the other cases run without.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/vfserialisationoniontracking.h"
#include "foundation/voxels/benchglresources.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/knownfolders.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/benchsetup.h"
#include "support/peerscript.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

constexpr int k_series = 1000;
constexpr int k_points = 100;
const glm::ivec3 k_palette[7] = {{240, 0, 15}, {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                                 {0, 255, 255}, {0, 0, 255}, {139, 0, 139}};
// What the display draws with "radiusMultiplier" 1.
constexpr float k_strokeWidth = 0.0006f;
constexpr float k_numberAndTrailSize = 0.00025f;
constexpr float k_numberOffset = 0.015f;
const glm::ivec2 k_numberSize(50, 35);
const glm::ivec4 k_white(255, 255, 255, 255);

// The series of onion_peer.py's bench_series: every value exact in float32.
OnionTrackingManager::SeriesMap BenchSeries() {
  OnionTrackingManager::SeriesMap series;
  for (int i = 0; i < k_series; ++i) {
    OnionTrackingManager::OnionPointSeries& s = series[i + 1];
    s.m_color = k_palette[i % 7];
    for (int k = 0; k < k_points; ++k)
      s.m_framePositions[3 * k - 150] =
          glm::vec3(static_cast<float>(i) * 0.5f - 250.0f, static_cast<float>(k) * 0.25f - 12.5f,
                    static_cast<float>(i % 10) * 0.125f - static_cast<float>(k) * 0.0625f);
  }
  return series;
}

// A store of the series (no "voxelSize": stored voxels are the positions in
// memory), its CSV export, and a session core of an idle client; made once.
struct Fixture {
  TestSupport::TempDir temp;
  ProjectIO::DBAccessor db;
  TestSupport::SessionCore core;
  std::unique_ptr<OnionTrackingManager> shared;
  ProjectIO::CoordinateFrame frame{glm::vec3(1.0f), glm::vec3(1024.0f, 1024.0f, 256.0f)};
  std::filesystem::path csv = temp / "series.csv";
  std::string hash;
  std::size_t encodedBytes = 0;
  std::string error;

  Fixture() {
    BenchSupport::StdoutSilenced quiet;
    frame.SetOrigin(ProjectIO::CoordinateFrame::BottomLeft);
    db.SetPath(temp / "meta");
    db.Open(true, true);
    for (const auto& [id, series] : BenchSeries())
      AnnotationRecords::WriteRecord(db, AnnotationRecords::NumberedKey("multiTracking", id), series);
    shared = std::make_unique<OnionTrackingManager>();
    shared->InjectCore(&core);
    shared->InjectDB(db);
    if (shared->GetSeries().size() != static_cast<std::size_t>(k_series)) {
      error = "the series did not load";
      return;
    }
    hash = OnionTrackingManager::HashOfSeries(shared->GetSeries());
    encodedBytes = OnionTrackingManager::EncodeSeries(shared->GetSeries()).size();
    OnionTrackingManager exporter;
    exporter.InjectDB(db);
    if (!exporter.DumpCSV(csv, frame)) error = "the export failed";
  }
};

Fixture& Shared() { return BenchSupport::MadeOnce<Fixture>(); }

void BM_UpdateWorldState(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  for (auto _ : state) f.shared->UpdateWorldState();
  if (f.shared->GetLastSharedHash() != f.hash || f.core.GetWorldState()->GetMultiTrackingHash() != f.hash)
    state.SkipWithError("the world state holds another hash");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.encodedBytes));
}

void BM_HashOfSeries(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  for (auto _ : state) benchmark::DoNotOptimize(OnionTrackingManager::HashOfSeries(f.shared->GetSeries()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.encodedBytes));
}

void BM_EncodeSeries(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  for (auto _ : state) benchmark::DoNotOptimize(OnionTrackingManager::EncodeSeries(f.shared->GetSeries()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.encodedBytes));
}

void BM_ExportCSV(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  OnionTrackingManager manager;
  manager.InjectDB(f.db);
  const std::filesystem::path out = f.temp / "export.csv";
  for (auto _ : state) {
    if (!manager.DumpCSV(out, f.frame)) state.SkipWithError("the export failed");
  }
  if (TestSupport::ReadFileBytes(out) != TestSupport::ReadFileBytes(f.csv)) state.SkipWithError("another export");
}

void BM_ImportCSV(benchmark::State& state) {
  Fixture& f = Shared();
  if (!BenchSupport::Ready(state, f.error)) return;
  OnionTrackingManager manager;
  manager.InjectDB(f.db);
  for (auto _ : state) {
    if (!manager.IngestCSV(f.csv, f.frame)) state.SkipWithError("the import failed");
  }
  manager.LoadFromDB();
  if (OnionTrackingManager::HashOfSeries(manager.GetSeries()) != f.hash) state.SkipWithError("another import");
}

// ---------------------------------------------------------------------------
// The frame

// One close the display makes, with its vertices.
struct Op {
  enum Kind { Lines, Points, Billboard } kind;
  struct Vertex {
    glm::vec3 position;
    float size;
    glm::ivec4 colour;
  };
  std::vector<Vertex> vertices;
  VF::TexturePtr texture;
};

struct Scene {
  std::string error;  // empty when everything below is ready
  std::unique_ptr<TestSupport::SessionCore> core;
  std::unique_ptr<VoxelProject> project;
  LabelTextureFactory factory;
  ProjectIO::DBAccessor db;
  std::unique_ptr<OnionTrackingManager> manager;
  GeometryRenderer renderer{0};
  GeometryRenderer reference{0};
  // The series' closes, then (from `trailsFrom`) the trails'.
  std::vector<Op> ops;
  std::size_t trailsFrom = 0;

  explicit Scene(const TestSupport::TempDir& home) {
    BenchSupport::StdoutSilenced quiet;
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    if (!BenchSupport::PrepareGlResources(error)) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    ConfigManager::LoadConfig();
    ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
    ConfigManager::SetBoolVariable("showOnionSeriesNumbers", true);
    ConfigManager::SetBoolVariable("showOnionTrails", true);
    core = std::make_unique<TestSupport::SessionCore>();
    core->LoadFontStyles();
    TextEngine& engine = TextEngine::GetInstance();
    if (!engine.IsInitialised()) {
      error = "the text engine did not start from fonts/fonts.xml";
      return;
    }
    engine.SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    factory.Init();

    project = std::make_unique<VoxelProject>();
    core->SetCurrentProject(project.get());
    ITransformation& placement = *project->GetTransformation();
    placement.SetPosition(glm::vec3(0.1f, 0.25f, 1.4f));
    placement.SetRotation(glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
    placement.SetScale(0.35f);

    db.SetPath(home.Path() / "meta");
    db.Open(true, true);
    for (const auto& [id, series] : BenchSeries())
      AnnotationRecords::WriteRecord(db, AnnotationRecords::NumberedKey("multiTracking", id), series);
    manager = std::make_unique<OnionTrackingManager>();
    manager->InjectCore(core.get());
    manager->InjectDB(db);
    // The first frame makes the number textures and places the handles.
    manager->Update(project.get(), &renderer, &factory);
    glFinish();
    const std::vector<BillboardRecord>& boards = renderer.GetBillboards();
    if (boards.size() != static_cast<std::size_t>(k_series) || boards.front().texture == nullptr) {
      error = "the first frame did not draw every series' number with a texture";
      return;
    }
    // The frame worked out from the series, the textures taken from the
    // first frame's boards in series order.
    const int current = project->GetCurrentFrameId();
    const float pointRadius = GetOnionPointRadius();
    const glm::vec3 offset = k_numberOffset * glm::vec3(placement.GetMatrix()[2]);
    std::size_t board = 0;
    for (const auto& [id, series] : manager->GetSeries()) {
      const auto& points = series.m_framePositions;
      const auto after = points.lower_bound(current);
      const auto upTo = points.upper_bound(current);
      const bool atCurrent = after != points.end() && after->first == current;
      const glm::vec3 shown = upTo == points.begin() ? points.begin()->second : std::prev(upTo)->second;
      const glm::ivec3 c = series.m_color;
      if (after != points.begin())
        ops.push_back({Op::Lines,
                       {{std::prev(after)->second, k_strokeWidth, glm::ivec4(c, 0)},
                        {shown, k_strokeWidth, glm::ivec4(c, 40)}},
                       nullptr});
      ops.push_back({Op::Points, {{shown, pointRadius, glm::ivec4(atCurrent ? c : c / 5, 255)}}, nullptr});
      ops.push_back({Op::Billboard, {{shown + offset, k_numberAndTrailSize, k_white}}, boards[board++].texture});
    }
    trailsFrom = ops.size();
    for (const auto& [id, series] : manager->GetSeries()) {
      const auto end = series.m_framePositions.lower_bound(current);
      if (end == series.m_framePositions.begin()) continue;
      Op trail{Op::Lines, {}, nullptr};
      for (auto it = std::make_reverse_iterator(end); it != series.m_framePositions.rend(); ++it)
        trail.vertices.push_back({it->second, k_numberAndTrailSize, glm::ivec4(series.m_color, 100)});
      ops.push_back(std::move(trail));
    }
  }

  // The peer's frame into `r`: each close of the series with its vertices,
  // one more close of points after them, then the trails.
  void AddStraight(GeometryRenderer& r) const {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (i == trailsFrom) r.EndPoints();
      const Op& op = ops[i];
      for (const Op::Vertex& v : op.vertices) r.AddVertex(v.position, v.size, v.colour);
      switch (op.kind) {
        case Op::Lines:
          r.EndLines();
          break;
        case Op::Points:
          r.EndPoints();
          break;
        case Op::Billboard:
          r.SetBillboardTexture(op.texture, k_numberSize, k_numberSize / 2);
          r.EndBillboards();
          break;
      }
    }
    if (trailsFrom == ops.size()) r.EndPoints();
  }
};

// Made on first use, after the benchmark library's start; never destroyed
// (its GL objects would outlive the context at exit).
Scene& GetScene() {
  static TestSupport::TempDir home;
  static Scene* scene = new Scene(home);
  return *scene;
}

bool SameLists(const GeometryRenderer& a, const GeometryRenderer& b) {
  const auto& va = a.GetVertices();
  const auto& vb = b.GetVertices();
  if (va.size() != vb.size() || std::memcmp(va.data(), vb.data(), va.size() * sizeof(GeometryVertex)) != 0)
    return false;
  if (a.GetPointIndices() != b.GetPointIndices() || a.GetLineIndices() != b.GetLineIndices()) return false;
  const auto& ba = a.GetBillboards();
  const auto& bb = b.GetBillboards();
  if (ba.size() != bb.size()) return false;
  for (std::size_t i = 0; i < ba.size(); ++i)
    if (ba[i].texture != bb[i].texture || ba[i].vertex != bb[i].vertex || ba[i].rectangle != bb[i].rectangle)
      return false;
  return true;
}

// Both arms must leave the same lists.
void CheckFrame(benchmark::State& state, Scene& scene) {
  scene.reference.Clear(false);
  scene.manager->Update(scene.project.get(), &scene.reference, &scene.factory);
  GeometryRenderer straight(0);
  scene.AddStraight(straight);
  if (!SameLists(scene.reference, straight)) state.SkipWithError("the straight frame differs from the manager's");
  if (!SameLists(scene.reference, scene.renderer)) state.SkipWithError("a frame of other lists");
}

void BM_Update(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!BenchSupport::Ready(state, scene.error)) return;
  for (auto _ : state) {
    scene.renderer.Clear(false);
    scene.manager->Update(scene.project.get(), &scene.renderer, &scene.factory);
  }
  CheckFrame(state, scene);
  state.SetItemsProcessed(state.iterations() * k_series);
}

void BM_StraightToRenderer(benchmark::State& state) {
  Scene& scene = GetScene();
  if (!BenchSupport::Ready(state, scene.error)) return;
  for (auto _ : state) {
    scene.renderer.Clear(false);
    scene.AddStraight(scene.renderer);
  }
  CheckFrame(state, scene);
  state.SetItemsProcessed(state.iterations() * k_series);
}

BENCHMARK(BM_UpdateWorldState)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_HashOfSeries)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_EncodeSeries)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StraightToRenderer)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_ImportCSV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);

class OnionRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    Fixture& f = Shared();
    if (!f.error.empty()) return;
    const std::string csv = TestSupport::ShellQuote(f.csv.string());
    const double peerHash = BenchSupport::PeerMilliseconds(
        "foundation/onion_peer.py", "hash " + std::to_string(k_series) + " " + std::to_string(k_points) + " " +
                                        f.hash + " " + std::to_string(f.encodedBytes));
    const double peerWrite = BenchSupport::PeerMilliseconds(
        "foundation/onion_peer.py", "write " + csv + " " + TestSupport::ShellQuote((f.temp / "peer.csv").string()));
    const double peerRead = BenchSupport::PeerMilliseconds("foundation/onion_peer.py", "read " + csv);

    std::printf("\n%d series of %d points, %zu bytes encoded (ms, medians)\n", k_series, k_points, f.encodedBytes);
    std::printf("Python struct packing and hashlib.sha256 of the same bytes: %.2f\n", peerHash);
    Ratio("UpdateWorldState (encoding, hash, world state)", MedianTime("BM_UpdateWorldState"), peerHash);
    Ratio("HashOfSeries (encoding and hash)", MedianTime("BM_HashOfSeries"), peerHash);
    const double encoding = MedianTime("BM_EncodeSeries");
    if (encoding > 0.0) std::printf("of which the encoding alone %.2f\n", encoding);

    const double frame = MedianCpuTime("BM_Update");
    const double straight = MedianCpuTime("BM_StraightToRenderer");
    if (frame > 0.0 && straight > 0.0)
      std::printf("Update of the frame %.1f us, the same vertices added straight %.1f us, ratio %.2f\n", frame,
                  straight, frame / straight);

    std::printf("CSV of %d lines: Python csv writing the rows with %%f %.2f, reading them into series %.2f\n",
                k_series * k_points, peerWrite, peerRead);
    Ratio("DumpCSV", MedianTime("BM_ExportCSV"), peerWrite);
    Ratio("IngestCSV (store write included)", MedianTime("BM_ImportCSV"), peerRead);
  }

 private:
  static void Ratio(const char* name, double time, double peer) {
    if (time > 0.0 && peer > 0.0) std::printf("%s %.2f, ratio to Python %.2f\n", name, time, time / peer);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<OnionRatioReporter>(argc, argv); }
