// Loading a scene file of about 80 MB (200 meshes of 10,000 vertices and
// 30,000 indices, 60 effects, 2,000 nodes with transforms) with the scene
// reader, against reading the same file's bytes through the same file
// system in one call, measured in the same run (warm page cache for both).
// After the runs the program prints each case's throughput and its time as
// a ratio of the plain read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"

namespace {

// The mesh arrays make up nearly all of the file: 200 * (30,000 * 2 + 10,000 * 32) = 76,000,000
// bytes. Indices are written as 16-bit values, so k_vertices must not go above 65,536.
constexpr int k_geometries = 200;
constexpr int k_vertices = 10000;
constexpr int k_indices = 30000;
constexpr int k_stride = 32;
constexpr int k_effects = 60;
constexpr int k_nodes = 2000;
constexpr const char* k_fileName = "bench_scene.bdae";
constexpr const char* k_peerName = "BM_ReadFileBytes";

// Numbers go out as their four raw bytes in the host's byte order.
void Int(std::string& out, std::int32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }
void Float(std::string& out, float value) { out.append(reinterpret_cast<const char*>(&value), 4); }
// A string is its byte count followed by its characters, with no terminator, so an empty string is
// just four zero bytes.
void Text(std::string& out, const std::string& text) {
  Int(out, static_cast<std::int32_t>(text.size()));
  out += text;
}

// The file's layout: strings, effects, materials, geometries, XML.
std::string MakeScene() {
  std::string out;
  Int(out, 1);
  Text(out, "generator");
  Text(out, "scenereader_bench");
  Int(out, k_effects);
  for (int e = 0; e < k_effects; ++e) {
    Text(out, "fx" + std::to_string(e));
    for (int p = 0; p < 10; ++p) {
      for (int c = 0; c < 5; ++c) Float(out, 0.1f * static_cast<float>(c + p));
      // Of an effect's ten parameters only the second carries a texture name, and its trailing
      // number is 2 where the others have 1.
      Text(out, p == 1 ? "diffuse" + std::to_string(e) + ".tga" : "");
      Int(out, p == 1 ? 2 : 1);
    }
    Int(out, 0);
  }
  Int(out, k_effects);
  for (int e = 0; e < k_effects; ++e) {
    Text(out, "m" + std::to_string(e));
    Text(out, "fx" + std::to_string(e));
  }
  Int(out, k_geometries);
  std::vector<char> vertices(static_cast<std::size_t>(k_vertices) * k_stride);
  // The cast keeps the low eight bits, so the filler repeats every 256 bytes: byte 37 is 259 - 256
  // = 3.
  for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = static_cast<char>(i * 7);
  std::vector<std::uint16_t> indices(k_indices);
  // The modulo keeps each index below k_vertices; over 30,000 indices every vertex is used three
  // times.
  for (int i = 0; i < k_indices; ++i) indices[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i % k_vertices);
  for (int g = 0; g < k_geometries; ++g) {
    Text(out, "g" + std::to_string(g));
    Int(out, 1);
    // The last three fields size the two arrays that follow, indices first and then vertices, so
    // they must agree with what is appended below.
    for (const std::int32_t field : {0, -1, -1, 12, 16, 24, k_vertices, k_indices, k_stride}) Int(out, field);
    out.append(reinterpret_cast<const char*>(indices.data()), indices.size() * 2);
    out.append(vertices.data(), vertices.size());
    // The same name is the symbol in each node's instance_material below.
    Text(out, "paint");
  }
  std::string xml = "<COLLADA><library_visual_scenes><visual_scene id=\"s\">";
  // References wrap round the smaller counts: node 250 uses geometry g50 and material m10. The ids
  // must match the names written in the binary part above.
  for (int n = 0; n < k_nodes; ++n) {
    xml += "<node name=\"n" + std::to_string(n) + "\"><translate>" + std::to_string(n) + " 1.5 -2.25</translate>" +
           "<rotate>0 0 1 " + std::to_string(n % 360) + "</rotate><scale>1 1 1</scale>" +
           "<instance_geometry url=\"#g" + std::to_string(n % k_geometries) + "\"><bind_material><technique_common>" +
           "<instance_material symbol=\"paint\" target=\"#m" + std::to_string(n % k_effects) + "\"/>" +
           "</technique_common></bind_material></instance_geometry></node>";
  }
  xml += "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
  Text(out, xml);
  return out;
}

struct SceneFile {
  TestSupport::TempDir dir;
  std::size_t size = 0;
  bool ready = false;
};

// Built on the first call and shared by both cases and the reporter. The cases call it before
// their timed loops, so making the file is not measured. A failed space check is remembered too:
// ready stays false and each case skips itself.
const SceneFile& File() {
  static SceneFile* file = [] {
    auto* made = new SceneFile();
    const std::string bytes = MakeScene();
    const std::filesystem::space_info space = std::filesystem::space(made->dir.Path());
    if (space.available < bytes.size() * 2) {
      std::fprintf(stderr, "not enough free disk space for the %zu-byte scene file\n", bytes.size());
      return made;
    }
    TestSupport::WriteFileBytes(made->dir / k_fileName, bytes);
    // Both cases open the file by its bare name, which is found through this search path.
    VF::FileSystem::AddResourcesSearchPath(made->dir.Path());
    made->size = bytes.size();
    made->ready = true;
    return made;
  }();
  return *file;
}

// The buffer is allocated once outside the loop, while opening the file is part of each timed
// pass.
void BM_ReadFileBytes(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("no scene file");
  std::vector<char> buffer(File().size);
  for (auto _ : state) {
    const VF::FileHandle handle = VF::FileSystem::OpenFile(k_fileName);
    std::size_t got = 0;
    handle.Read(buffer.data(), buffer.size(), &got);
    if (got != buffer.size()) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().size));
}

void BM_SceneReaderLoad(benchmark::State& state) {
  if (!File().ready) return state.SkipWithError("no scene file");
  for (auto _ : state) {
    VF::SceneReader reader;
    // The root is destroyed at the end of each pass, before the reader, so the measured time
    // covers freeing the scene as well as loading it.
    std::unique_ptr<VF::SceneNode> root(reader.Load(k_fileName, false));
    // Every node in the XML sits directly under the visual scene, so a full load gives the root
    // k_nodes children.
    if (root == nullptr || root->GetChildCount() != k_nodes) return state.SkipWithError("load failed");
    benchmark::DoNotOptimize(root.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(File().size));
}

// PrintRatios treats the times as milliseconds, so both cases must keep this unit.
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SceneReaderLoad)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double peer = MedianTime(k_peerName);
    // The peer's time is the divisor of each ratio, so without a positive one nothing is printed.
    if (peer <= 0.0) return;
    const double megabytes = static_cast<double>(File().size) / 1e6;
    std::printf("\nmedian time for the %.1f MB scene file, ratio against %s:\n", megabytes, k_peerName);
    for (const char* name : {k_peerName, "BM_SceneReaderLoad"}) {
      const double time = MedianTime(name);  // milliseconds
      if (time <= 0.0) continue;
      // For 80 MB, a 40 ms median against a 10 ms peer gives 80 / 0.04 = 2000 MB/s and a ratio of
      // 4; above 1 means slower than the plain read.
      std::printf("  %-20s %9.2f ms  %8.0f MB/s  ratio %.3g\n", name, time, megabytes / (time * 1e-3), time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
