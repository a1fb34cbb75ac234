// Ray queries against a mesh of one million triangles: 10,000 rays through
// the collider's tree (nearest hit, and nearest hit with the crossing count)
// against rays tested on every triangle in a plain loop, measured in the same
// run; and the time to build the tree. The loop takes the first 1,000 of the
// same rays (the full set would take minutes; the rays alternate between the
// two kinds below, so the first thousand mix them alike). After the runs the
// program prints each ray benchmark's time per ray as a ratio of the
// brute-force time per ray.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "vfframework/vfmeshcollider.h"
#include "benchratio.h"

namespace {

constexpr int k_around = 1000;
constexpr int k_tube = 500;  // 2 x 1000 x 500 = 1,000,000 triangles
constexpr int k_rayCount = 10000;
constexpr int k_bruteForceRayCount = 1000;
constexpr const char* k_peerName = "BM_BruteForceRays";

struct Mesh {
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
};

// A closed, lumpy torus: rays meet it zero to four times.
const Mesh& TorusMesh() {
  static const Mesh mesh = [] {
    Mesh made;
    const double pi = 3.14159265358979323846;
    made.vertices.reserve(std::size_t(k_around) * k_tube * 3);
    for (int i = 0; i < k_around; ++i) {
      const double theta = 2 * pi * i / k_around;
      for (int j = 0; j < k_tube; ++j) {
        const double phi = 2 * pi * j / k_tube;
        const double r = 0.4 * (1.0 + 0.15 * std::sin(3 * theta) * std::cos(2 * phi));
        made.vertices.push_back(float((1.0 + r * std::cos(phi)) * std::cos(theta)));
        made.vertices.push_back(float((1.0 + r * std::cos(phi)) * std::sin(theta)));
        made.vertices.push_back(float(r * std::sin(phi)));
      }
    }
    auto at = [](int i, int j) { return uint32_t((i % k_around) * k_tube + (j % k_tube)); };
    made.indices.reserve(std::size_t(k_around) * k_tube * 6);
    for (int i = 0; i < k_around; ++i) {
      for (int j = 0; j < k_tube; ++j) {
        made.indices.insert(made.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        made.indices.insert(made.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    return made;
  }();
  return mesh;
}

struct Ray {
  glm::vec3 origin, direction;
};

// Half the rays start around the torus and aim at it, half start anywhere
// near it in any direction (many of those miss).
const std::vector<Ray>& Rays() {
  static const std::vector<Ray> rays = [] {
    std::mt19937 rng(12345);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> box(-1.6f, 1.6f);
    auto unit = [&] {
      glm::vec3 v;
      do v = {normal(rng), normal(rng), normal(rng)};
      while (glm::length(v) < 1e-3f);
      return glm::normalize(v);
    };
    std::vector<Ray> made(k_rayCount);
    for (int i = 0; i < k_rayCount; ++i) {
      if (i % 2 == 0) {
        made[i].origin = unit() * 4.0f;
        made[i].direction = glm::normalize(glm::vec3(box(rng), box(rng), box(rng) * 0.3f) - made[i].origin);
      } else {
        made[i].origin = {box(rng), box(rng), box(rng) * 0.5f};
        made[i].direction = unit();
      }
    }
    return made;
  }();
  return rays;
}

const VF::MeshCollider& Collider() {
  static const VF::MeshCollider* collider = [] {
    Mesh copy = TorusMesh();
    auto* made = new VF::MeshCollider();
    made->SetTriangles(copy.vertices, copy.indices);
    return made;
  }();
  return *collider;
}

// The plain loop: Moller-Trumbore on every triangle, both faces, nearest
// hit at t >= 0.
bool BruteForceNearest(const Mesh& mesh, const Ray& ray, float& nearest) {
  bool hit = false;
  float best = std::numeric_limits<float>::infinity();
  const float* v = mesh.vertices.data();
  const glm::vec3 d = ray.direction;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const glm::vec3 a = glm::make_vec3(v + std::size_t(mesh.indices[i]) * 3);
    const glm::vec3 e1 = glm::make_vec3(v + std::size_t(mesh.indices[i + 1]) * 3) - a;
    const glm::vec3 e2 = glm::make_vec3(v + std::size_t(mesh.indices[i + 2]) * 3) - a;
    const glm::vec3 p = glm::cross(d, e2);
    const float det = glm::dot(e1, p);
    if (std::fabs(det) < 1e-12f) continue;
    const float inverse = 1.0f / det;
    const glm::vec3 s = ray.origin - a;
    const float u = glm::dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f) continue;
    const glm::vec3 q = glm::cross(s, e1);
    const float w = glm::dot(d, q) * inverse;
    if (w < 0.0f || u + w > 1.0f) continue;
    const float t = glm::dot(e2, q) * inverse;
    if (t >= 0.0f && t < best) {
      best = t;
      hit = true;
    }
  }
  if (hit) nearest = best;
  return hit;
}

// Cross-checks the tree against the loop on the first rays, so a wrong tree
// cannot post a fast figure.
bool TreeAgreesOnFirstRays(int count) {
  for (int i = 0; i < count; ++i) {
    float tree = -1.0f, brute = -1.0f;
    const bool treeHit = Collider().IntersectRay(Rays()[i].origin, Rays()[i].direction, tree);
    const bool bruteHit = BruteForceNearest(TorusMesh(), Rays()[i], brute);
    if (treeHit != bruteHit || std::fabs(tree - brute) > 1e-4f * std::max(1.0f, brute)) return false;
  }
  return true;
}

void BM_BruteForceRays(benchmark::State& state) {
  const Mesh& mesh = TorusMesh();
  const std::vector<Ray>& rays = Rays();
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (int i = 0; i < k_bruteForceRayCount; ++i) {
      float distance = 0.0f;
      hits += BruteForceNearest(mesh, rays[i], distance);
      benchmark::DoNotOptimize(distance);
    }
  }
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * k_bruteForceRayCount);
}

void BM_TreeRays(benchmark::State& state) {
  const VF::MeshCollider& collider = Collider();
  const std::vector<Ray>& rays = Rays();
  if (!TreeAgreesOnFirstRays(20)) state.SkipWithError("tree and brute force disagree");
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Ray& ray : rays) {
      float distance = 0.0f;
      hits += collider.IntersectRay(ray.origin, ray.direction, distance);
      benchmark::DoNotOptimize(distance);
    }
  }
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * k_rayCount);
}

void BM_TreeRayCounts(benchmark::State& state) {
  const VF::MeshCollider& collider = Collider();
  const std::vector<Ray>& rays = Rays();
  int hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const Ray& ray : rays) {
      float distance = 0.0f;
      int count = 0;
      hits += collider.IntersectRayCount(ray.origin, ray.direction, distance, count);
      benchmark::DoNotOptimize(count);
    }
  }
  state.counters["hits"] = hits;
  state.SetItemsProcessed(state.iterations() * k_rayCount);
}

void BM_TreeBuild(benchmark::State& state) {
  const Mesh& mesh = TorusMesh();
  for (auto _ : state) {
    state.PauseTiming();
    Mesh copy = mesh;
    auto collider = std::make_unique<VF::MeshCollider>();
    state.ResumeTiming();
    collider->SetTriangles(copy.vertices, copy.indices);
    benchmark::ClobberMemory();
    state.PauseTiming();
    collider.reset();  // freeing the tree and the arrays is not building
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(mesh.indices.size() / 3);
}

// The brute force runs once: 10^9 triangle tests already take seconds.
BENCHMARK(BM_BruteForceRays)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TreeRays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRayCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuild)->Unit(benchmark::kMillisecond);

// The console report, plus the time per ray of each ray benchmark for the
// ratio lines: with repetitions, the median of each benchmark's runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end() || rate->second.value <= 0) continue;
      const double secondsPerRay = 1.0 / rate->second.value;
      // The name without "/iterations:1" and the like.
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) m_secondsPerRay[name].push_back(secondsPerRay);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") m_secondsPerRay[name] = {secondsPerRay};
    }
  }

  void PrintRatios() const {
    auto peer = m_secondsPerRay.find(k_peerName);
    if (peer == m_secondsPerRay.end()) return;
    const double peerTime = BenchSupport::Median(peer->second);
    std::printf("\nmedian time per ray, ratio against %s (every one of the %zu triangles tested):\n", k_peerName,
                TorusMesh().indices.size() / 3);
    for (const auto& [name, times] : m_secondsPerRay)
      std::printf("  %-20s %12.3f us/ray  ratio %.3g\n", name.c_str(), BenchSupport::Median(times) * 1e6, BenchSupport::Median(times) / peerTime);
  }

 private:
  std::map<std::string, std::vector<double>> m_secondsPerRay;
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
