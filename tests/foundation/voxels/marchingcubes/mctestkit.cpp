/*
 * Carries volumes and meshes between the marching-cubes tests and a Python script run as a
 * separate process. Arrays travel as pairs of files, packed bytes in .raw and shape and dtype in
 * .json. A volume is loaded, turned into a raster and marched, and the mesh is then saved for the
 * script or reduced to sorted triangles for comparison in memory. The functions share no state,
 * but a volume's files must be in the folder before it is loaded.
 */
#include "mctestkit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <regex>

#include "support/testfiles.h"

namespace McTestKit {

std::string RunOracle(const std::string& arguments) {
  std::string output;
  // Error output is folded into the result, so a failed comparison with "ok" shows the script's
  // own message. The arguments go to the command unquoted, so callers quote their paths.
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_MC_ORACLE) + " " + arguments + " 2>&1",
      &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

Volume LoadVolume(const std::filesystem::path& folder, const std::string& name) {
  Volume volume;
  const std::string meta = TestSupport::ReadFileBytes(folder / (name + ".json"));
  std::smatch match;
  // The shape is stored slowest axis first: [4, 5, 6] becomes size (6, 5, 4). If nothing matches,
  // the size stays 0.
  if (std::regex_search(meta, match, std::regex(R"re("shape": \[(\d+), (\d+), (\d+)\])re"))) {
    volume.size = {std::stoi(match[3]), std::stoi(match[2]), std::stoi(match[1])};
  }
  if (std::regex_search(meta, match, std::regex(R"re("dtype": "([^"]+)")re"))) volume.dtype = match[1];
  volume.bytes = TestSupport::ReadFileBytes(folder / (name + ".raw"));
  return volume;
}

Raster ToRaster(const Volume& volume) {
  const bool wide = volume.dtype == "<u2";
  Raster raster = Raster::ConstructEmpty(wide ? Raster::R16 : Raster::R8, volume.size);
  const std::size_t rowBytes = static_cast<std::size_t>(volume.size.x) * (wide ? 2 : 1);
  for (int z = 0; z < volume.size.z; ++z)
    for (int y = 0; y < volume.size.y; ++y) {
      // The file is packed while raster rows may be padded, hence one copy per row. With 3 x 4
      // voxels of two bytes in a slice, row y = 1 of z = 1 starts at (1 * 4 + 1) * 6 = 30.
      const std::size_t i = (static_cast<std::size_t>(z) * volume.size.y + y) * rowBytes;
      std::memcpy(raster.GetScanLinePtr(y, z), volume.bytes.data() + i, rowBytes);
    }
  return raster;
}

void SaveArray(const std::filesystem::path& folder, const std::string& name, const void* data, std::size_t bytes,
               const std::vector<std::size_t>& shape, const std::string& dtype) {
  TestSupport::WriteFileBytes(folder / (name + ".raw"), std::string(static_cast<const char*>(data), bytes));
  std::string meta = "{\"shape\": [";
  for (std::size_t i = 0; i < shape.size(); ++i) meta += (i ? ", " : "") + std::to_string(shape[i]);
  meta += "], \"dtype\": \"" + dtype + "\"}";
  TestSupport::WriteFileBytes(folder / (name + ".json"), meta);
}

void SaveMesh(const std::filesystem::path& folder, const std::string& name, const MeshData& mesh, bool fourWords) {
  std::vector<float> positions;
  for (std::uint64_t i = 0; i < mesh.vertexCount; ++i) {
    const glm::vec4& v = mesh.vertices[i];
    positions.insert(positions.end(), {v.x, v.y, v.z});
    if (fourWords) positions.push_back(v.w);
  }
  const std::size_t width = fourWords ? 4 : 3;
  SaveArray(folder, name + "_vertices", positions.data(), positions.size() * sizeof(float),
            {static_cast<std::size_t>(mesh.vertexCount), width}, "<f4");
  std::vector<std::int64_t> triangles(mesh.indices.get(), mesh.indices.get() + 3 * mesh.triangleCount);
  SaveArray(folder, name + "_triangles", triangles.data(), triangles.size() * sizeof(std::int64_t),
            {static_cast<std::size_t>(mesh.triangleCount), 3}, "<i8");
}

std::shared_ptr<MeshData> MarchWhole(const Raster& raster, bool components) {
  RasterResults results;
  const MarchRange range{glm::ivec3(0), raster.GetSize() - 1};
  if (!MarchClassifiedRaster(raster, range, glm::ivec3(0), raster.GetSize(), results, 0)) return nullptr;
  // Results built without per-label slots hold a single slot, which is read as label 1.
  return MergeRasterResults(results, components, 1);
}

std::vector<std::vector<float>> TriangleMultiset(const MeshData& mesh) {
  std::vector<std::vector<float>> triangles;
  for (std::uint64_t t = 0; t < mesh.triangleCount; ++t) {
    std::vector<float> corners;
    for (int c = 0; c < 3; ++c) {
      const glm::vec4& v = mesh.vertices[mesh.indices[3 * t + static_cast<std::uint64_t>(c)]];
      corners.insert(corners.end(), {v.x, v.y, v.z});
    }
    triangles.push_back(corners);
  }
  // Only the order of triangles and the numbering of vertices are ignored. Corners keep their
  // order, so a triangle that starts at another corner counts as different, and floats must match
  // exactly.
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

}  // namespace McTestKit
