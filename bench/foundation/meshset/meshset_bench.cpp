// The mesh set's frame over 500 surfaces against its parts done directly:
// MeshSet::Update against the surfaces' UpdateDistancesAndWorldBounds calls
// and a std::sort of the same keys; PickMesh against the surfaces'
// IntersectRay calls alone. And the mesh manager's loading of 500 stored
// surfaces (2M triangles in all) until its pending list is empty, against
// decoding the same records one after another on one thread with the
// record constructor; the frame thread's time per frame while they load
// against an idle frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchratio.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_hooks.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/metarecords.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// Both halves of the bench use this count: the scene in memory and the stored project. Offset lays
// out exactly this many places without repeating one, as 10 by 10 by 5.
constexpr int k_surfaces = 500;
// Picks per iteration: the times of the two ray benchmarks are for all 64 rays together, not for
// one.
constexpr int k_rays = 64;

// A bumpy grid of `side` x `side` vertices at `offset`: 2 (side - 1)^2
// triangles.
MeshGeometry Grid(int side, const glm::vec3& offset) {
  MeshGeometry geometry;
  // Four floats per vertex: the position and a fourth value that is 0 here. The insert below must
  // add exactly four, or every later vertex shifts.
  geometry.stride = 4;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // The height stays within 0.02 of offset.z, far less than the 0.4 between the layers of
      // Offset, so surfaces of different layers never touch.
      const float h = 0.02f * std::sin(0.7f * static_cast<float>(x)) * std::cos(0.3f * static_cast<float>(y));
      geometry.vertices.insert(geometry.vertices.end(), {offset.x + 0.01f * static_cast<float>(x),
                                                         offset.y + 0.01f * static_cast<float>(y), offset.z + h,
                                                         0.0f});
    }
  }
  // The loops stop one short of the last row and column because each cell also uses the vertices
  // at x + 1 and y + 1. A side of 11 gives 10 x 10 cells, so 200 triangles; a side below 2 gives
  // none.
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const auto a = static_cast<std::uint32_t>(y * side + x);
      const auto s = static_cast<std::uint32_t>(side);
      // Two triangles with the same winding that share the diagonal from a + 1 to a + s. With side
      // 11 the first cell gives (0, 1, 11) and (1, 12, 11).
      geometry.indices.insert(geometry.indices.end(), {a, a + 1, a + s, a + 1, a + s + 1, a + s});
    }
  }
  return geometry;
}

// Place of surface i in a lattice: the units digit picks x, the tens digit y, the hundreds z. For
// i = 237 that is (7 * 0.3 - 1.5, 3 * 0.3 - 1.5, 2 * 0.4) = (0.6, -0.6, 0.8).
glm::vec3 Offset(int i) {
  return {static_cast<float>(i % 10) * 0.3f - 1.5f, static_cast<float>((i / 10) % 10) * 0.3f - 1.5f,
          static_cast<float>(i / 100) * 0.4f};
}

// 500 surfaces of 200 triangles, every third one half transparent.
struct Scene {
  std::shared_ptr<MeshSet> set = std::make_shared<MeshSet>(nullptr, false);
  // The same objects the set holds, so the benchmarks of the parts work on the very surfaces that
  // the set's own calls go through.
  std::vector<std::shared_ptr<SurfaceMesh>> meshes;
  std::vector<std::pair<glm::vec3, glm::vec3>> rays;
  Scene() {
    SurfaceMesh::InstallGpuHooks(SurfaceMeshGpuHooks{});
    // Never set to true, so no construction below is asked to stop early.
    const std::atomic<bool> cancel{false};
    for (int i = 0; i < k_surfaces; ++i) {
      const MeshFileRecord record = EncodeMeshGeometry(Grid(11, Offset(i)));
      auto mesh = std::make_shared<SurfaceMesh>(record, "s" + std::to_string(i), &cancel);
      // Indices 0, 3, ... 498 are half transparent: 167 surfaces against 333 opaque ones. The
      // opaque value must be exactly 1.0f, since BM_DistancesAndSort tests it with ==.
      mesh->m_opacity = i % 3 == 0 ? 0.5f : 1.0f;
      set->AddMesh(mesh);
      meshes.push_back(mesh);
    }
    for (int r = 0; r < k_rays; ++r) {
      // Steps of 7 reach index 441 at the last ray, so the 64 targets are all different and spread
      // over the five layers. The added 0.05 aims at the middle of a grid 0.1 wide.
      const glm::vec3 target = Offset(r * 7 % k_surfaces) + glm::vec3(0.05f, 0.05f, 0.0f);
      // The origins lie at z = 5, above the top layer at 1.6, so every ray runs downwards and may
      // cross other layers before its target.
      const glm::vec3 origin(0.1f * static_cast<float>(r % 5), -0.2f, 5.0f);
      rays.emplace_back(origin, glm::normalize(target - origin));
    }
  }
};

// Built on the first call. Each benchmark calls this before its timing loop, so the construction
// is not timed.
Scene& SharedScene() {
  static Scene scene;
  return scene;
}

// One fixed viewer for both sides of the comparison, so they compute the same distances and leave
// the shared surfaces in step with each other.
const glm::vec3 k_viewer(0.3f, 1.2f, 4.0f);

void BM_MeshSetUpdate(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) scene.set->Update(nullptr, k_viewer, 1.0f / 60.0f);
}

// The same distances and boxes, then the same keys sorted by the same
// order (opaque first, far to near), each surface's world matrix composed
// as the set composes it.
void BM_DistancesAndSort(benchmark::State& state) {
  Scene& scene = SharedScene();
  struct Key {
    bool opaque;
    float distance;
    std::size_t index;
  };
  std::vector<Key> keys(scene.meshes.size());
  const glm::mat4 setMatrix = scene.set->GetMeshSetMatrix();
  for (auto _ : state) {
    for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
      SurfaceMesh& mesh = *scene.meshes[i];
      mesh.UpdateDistancesAndWorldBounds(k_viewer, setMatrix * mesh.GetTransform());
      // Keys are rewritten in index order before each sort, so no iteration starts from the sorted
      // result of the one before. Squared distances give the same order as distances.
      keys[i] = {mesh.m_opacity == 1.0f, mesh.GetCentreDistanceSquared(), i};
    }
    // An opaque surface at squared distance 2 comes before a transparent one at 9; within one
    // group 9 comes before 2. Equal keys compare false both ways, as std::sort requires, and their
    // order among themselves is unspecified.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.opaque != b.opaque) return a.opaque;
      return a.distance > b.distance;
    });
    benchmark::DoNotOptimize(keys.data());
  }
}

void BM_PickMesh(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) {
    for (const auto& [origin, direction] : scene.rays) benchmark::DoNotOptimize(scene.set->PickMesh(origin, direction));
  }
}

void BM_IntersectRayAlone(benchmark::State& state) {
  Scene& scene = SharedScene();
  for (auto _ : state) {
    for (const auto& [origin, direction] : scene.rays) {
      // A start beyond any distance in the scene. Each iteration makes 64 x 500 = 32,000
      // IntersectRay calls, with no choice of surface kept, only the smallest value.
      float best = 1e30f;
      for (const auto& mesh : scene.meshes) best = std::min(best, mesh->IntersectRay(origin, direction));
      benchmark::DoNotOptimize(best);
    }
  }
}

// ---------------------------------------------------------------------------
// Loading: a project of 500 record files of 4,050 triangles each.

constexpr int k_storedSide = 46;  // 2 x 45^2 = 4,050 triangles

struct StoredProject {
  // Declared before the database, so it is destroyed after it: the store is gone before its folder
  // is.
  TestSupport::TempDir dir;
  ProjectIO::DBAccessor database;
  StoredProject() {
    SurfaceMesh::InstallGpuHooks(SurfaceMeshGpuHooks{});
    database.SetPath(dir.Path() / "db");
    if (!database.Open(true, true)) return;
    // BM_DecodeOneAfterAnother builds the same folder and the names m0 to m499 by itself, so a
    // change here must be made there too.
    const fs::path folder = dir.Path() / "brain_meshes" / "default";
    fs::create_directories(folder);
    for (int i = 0; i < k_surfaces; ++i) {
      const std::string name = "m" + std::to_string(i);
      const MeshGeometry geometry = Grid(k_storedSide, Offset(i));
      const MeshFileRecord record = EncodeMeshGeometry(geometry);
      // A failed write ends the set-up with fewer records; the count check in
      // BM_LoadStoredSurfaces then reports it.
      if (!WriteMeshRecordFile(folder / name, record)) return;
      const glm::vec3 low = Offset(i);
      // The box and the counts are stored under the name of the record file. The grid's 45 steps
      // of 0.01 make the 0.45 in x and y.
      ProjectIO::StoreRecord(database, "default::meshBoundingBoxes::" + name,
                             std::make_pair(low, low + glm::vec3(0.45f, 0.45f, 0.05f)));
      ProjectIO::StoreRecord(database, "default::meshMeta::" + name,
                             glm::ivec2(static_cast<int>(geometry.VertexCount()),
                                        static_cast<int>(geometry.TriangleCount())));
    }
  }
};

StoredProject& SharedProject() {
  static StoredProject project;
  return project;
}

void BM_LoadStoredSurfaces(benchmark::State& state) {
  StoredProject& project = SharedProject();
  for (auto _ : state) {
    // A new manager and set in each iteration, so nothing loaded earlier is reused. Making and
    // destroying them is part of the measured time.
    MeshManager manager;
    manager.InjectDB(project.database, project.dir.Path() / "brain_meshes", false);
    auto set = std::make_shared<MeshSet>(nullptr, false);
    manager.LoadMeshTransforms(set.get());
    manager.LoadMeshes(set.get());
    // Update is called without pacing until no name is pending; the yield offers the core to other
    // threads between calls.
    while (!set->GetPendingMeshNames().empty()) {
      manager.Update();
      std::this_thread::yield();
    }
    if (set->GetMeshes().size() != static_cast<std::size_t>(k_surfaces)) state.SkipWithError("not all loaded");
  }
}

void BM_DecodeOneAfterAnother(benchmark::State& state) {
  StoredProject& project = SharedProject();
  const std::atomic<bool> cancel{false};
  const fs::path folder = project.dir.Path() / "brain_meshes" / "default";
  for (auto _ : state) {
    for (int i = 0; i < k_surfaces; ++i) {
      // The file read is timed along with the decoding. The stream gets a pointer into this
      // string, which therefore has to outlive it and stay unchanged.
      const std::string bytes = TestSupport::ReadFileBytes(folder / ("m" + std::to_string(i)));
      const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
      MeshFileRecord record;
      VFSerialisation::Read(stream, record);
      SurfaceMesh mesh(record, "m" + std::to_string(i), &cancel);
      benchmark::DoNotOptimize(mesh.GetVertices());
    }
  }
}

// The frame thread's own time per frame (the manager's Update) while the
// 500 surfaces load, the frames paced at 1 ms.
void BM_FrameWhileLoading(benchmark::State& state) {
  StoredProject& project = SharedProject();
  for (auto _ : state) {
    MeshManager manager;
    manager.InjectDB(project.database, project.dir.Path() / "brain_meshes", false);
    auto set = std::make_shared<MeshSet>(nullptr, false);
    manager.LoadMeshTransforms(set.get());
    manager.LoadMeshes(set.get());
    double spent = 0.0;
    int frames = 0;
    while (!set->GetPendingMeshNames().empty()) {
      const auto start = std::chrono::steady_clock::now();
      manager.Update();
      // Only Update lies between the two clock readings; the pending check, the sleep and the
      // set-up are left out.
      spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The mean per frame: 0.02 s spent over 40 frames reports 0.5 ms. If nothing was pending at
    // the start there are no frames, and the test avoids dividing by zero.
    state.SetIterationTime(frames > 0 ? spent / frames : 0.0);
  }
}

void BM_IdleFrame(benchmark::State& state) {
  StoredProject& project = SharedProject();
  // No load is requested from this manager, so its Update shows the cost of a frame without
  // loading, with the same clock and pacing as BM_FrameWhileLoading.
  MeshManager manager;
  manager.InjectDB(project.database, project.dir.Path() / "brain_meshes", false);
  for (auto _ : state) {
    double spent = 0.0;
    constexpr int k_frames = 200;
    for (int frame = 0; frame < k_frames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      manager.Update();
      spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(spent / k_frames);
  }
}

BENCHMARK(BM_MeshSetUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DistancesAndSort)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_PickMesh)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_IntersectRayAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
// Wall time, because loading may run on threads whose CPU time the benchmark's own thread does not
// show. One iteration is one full load of the project.
BENCHMARK(BM_LoadStoredSurfaces)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DecodeOneAfterAnother)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseRealTime();
// Manual time takes the value given to SetIterationTime; the fixed count of one keeps the library
// from repeating the load to fill its minimum time.
BENCHMARK(BM_FrameWhileLoading)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseManualTime();
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond)->Repetitions(3)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // Each pair names a measured use and then its peer. The strings must match the registered
    // functions, so renaming a benchmark means changing them here.
    PrintPairRatios({{"BM_MeshSetUpdate", "BM_DistancesAndSort"},
                     {"BM_PickMesh", "BM_IntersectRayAlone"},
                     {"BM_LoadStoredSurfaces", "BM_DecodeOneAfterAnother"},
                     {"BM_FrameWhileLoading", "BM_IdleFrame"}},
                    22, 24);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
