// The transformation tool's surface touch test over 200 surfaces of 10,000
// triangles each (a sphere apiece, placed apart in one surface set), a
// pointer tip per round, against the same two collider questions asked
// directly with the tips already in each surface's coordinates
// (IntersectRayCountDistinct along +x, then IntersectSphere of 0.05): the
// ratio is what the set's matrices and their inverses add.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "benchratio.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "toolchain/components/transformationtool/surfacetouch.h"
#include "vfframework/vfmeshcollider.h"

namespace {

constexpr int k_surfaces = 200;
constexpr int k_rings = 50;
constexpr int k_segments = 100;  // 2 · 50 · 100 = 10,000 triangles
constexpr int k_tips = 64;

std::shared_ptr<SurfaceMesh> Sphere(int index) {
  auto mesh = std::make_shared<SurfaceMesh>("sphere" + std::to_string(index));
  std::vector<float> vertices;
  for (int r = 0; r <= k_rings; ++r) {
    const float theta = 3.14159265f * static_cast<float>(r) / k_rings;
    for (int s = 0; s < k_segments; ++s) {
      const float phi = 6.2831853f * static_cast<float>(s) / k_segments;
      vertices.insert(vertices.end(), {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                       std::cos(theta), 0.0f});
    }
  }
  std::vector<std::uint32_t> indices;
  for (int r = 0; r < k_rings; ++r) {
    for (int s = 0; s < k_segments; ++s) {
      const auto a = static_cast<std::uint32_t>(r * k_segments + s);
      const auto b = static_cast<std::uint32_t>(r * k_segments + (s + 1) % k_segments);
      const auto c = a + k_segments;
      const auto d = b + k_segments;
      indices.insert(indices.end(), {a, c, b, b, c, d});
    }
  }
  mesh->SetVertices(std::move(vertices), 4);
  mesh->SetIndices32(std::move(indices));
  mesh->SetBoundingBox(glm::vec3(-1.0f), glm::vec3(1.0f));
  mesh->BuildCollider(false);
  mesh->SetTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f * (index % 20), 3.0f * (index / 20), 0.0f)));
  return mesh;
}

struct Scene {
  Scene() : meshes(std::make_shared<MeshSet>(nullptr, false)) {
    const glm::mat4 placement = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 0.9f, 1.1f)) *
                                glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(0.3f, -0.5f, 0.8f))) *
                                glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    meshes->SetStandaloneProject(nullptr, placement, 0.01f);
    for (int i = 0; i < k_surfaces; ++i) meshes->AddMesh(Sphere(i));
    meshes->Update(nullptr, glm::vec3(0.0f), 0.0f);
    surfaces = meshes->GetMeshes();
    std::mt19937 random(231);
    std::uniform_real_distribution<float> coordinate(-1.0f, 60.0f);
    for (int t = 0; t < k_tips; ++t) {
      const glm::vec3 setPoint(coordinate(random), coordinate(random) * 0.2f, coordinate(random) * 0.03f);
      tips.push_back(glm::vec3(placement * glm::vec4(setPoint, 1.0f)));
    }
    for (const auto& surface : surfaces) {
      const glm::mat4 inverse = glm::inverse(meshes->GetMeshWorldMatrix(surface));
      std::vector<glm::vec3> local;
      for (const glm::vec3& tip : tips) local.push_back(glm::vec3(inverse * glm::vec4(tip, 1.0f)));
      localTips.push_back(std::move(local));
    }
  }
  std::shared_ptr<MeshSet> meshes;
  std::vector<std::shared_ptr<SurfaceMesh>> surfaces;
  std::vector<glm::vec3> tips;
  std::vector<std::vector<glm::vec3>> localTips;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_TouchTestOver200Surfaces(benchmark::State& state) {
  Scene& scene = TheScene();
  int round = 0;
  for (auto _ : state) {
    const glm::vec3& tip = scene.tips[static_cast<std::size_t>(round++ % k_tips)];
    int touched = 0;
    for (const auto& surface : scene.surfaces) touched += SurfaceTouch::Touches(*scene.meshes, surface, tip) ? 1 : 0;
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_TouchTestOver200Surfaces)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_ColliderCallsDirect(benchmark::State& state) {
  Scene& scene = TheScene();
  int round = 0;
  for (auto _ : state) {
    const auto t = static_cast<std::size_t>(round++ % k_tips);
    int touched = 0;
    for (std::size_t s = 0; s < scene.surfaces.size(); ++s) {
      const VF::MeshCollider* collider = scene.surfaces[s]->GetCollider();
      const glm::vec3& local = scene.localTips[s][t];
      float distance = MeshSet::k_noHit;
      int crossings = 0;
      const bool inside = collider->IntersectRayCountDistinct(local, glm::vec3(1.0f, 0.0f, 0.0f), 1e-5f, distance,
                                                              crossings) &&
                          crossings % 2 == 1;
      touched += inside || collider->IntersectSphere(local, SurfaceTouch::k_radius) ? 1 : 0;
    }
    benchmark::DoNotOptimize(touched);
  }
}
BENCHMARK(BM_ColliderCallsDirect)->Unit(benchmark::kMillisecond)->Repetitions(5);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_TouchTestOver200Surfaces", "BM_ColliderCallsDirect"}}, 28, 24);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
