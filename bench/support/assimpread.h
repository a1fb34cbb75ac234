#pragma once
// The Open Asset Import Library's read of a file, the peer of the benches
// that import or load models: Assimp::Importer::ReadFile with
// aiProcess_Triangulate, once per iteration.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <filesystem>

namespace BenchSupport {

inline void AssimpRead(benchmark::State& state, const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("no input file");
    return;
  }
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file.string(), aiProcess_Triangulate);
    if (scene == nullptr) state.SkipWithError("assimp refused the file");
    benchmark::DoNotOptimize(scene);
  }
}

}  // namespace BenchSupport
