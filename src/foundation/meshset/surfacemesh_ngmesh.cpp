// The plain binary ngmesh triangle file: a signed 32-bit vertex count N, N
// positions of three floats (stored at eight times their size), then 32-bit
// vertex indices up to the end of the file, three per triangle.
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr float k_positionScale = 0.125f;

}  // namespace

bool SurfaceMesh::ImportNgMesh(const std::string& path, ProjectIO::DBAccessor& database,
                               const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!file.Valid()) {
    Print(1, "Error reading ngmesh file: %s", m_name.c_str());
    SurfaceImport::Trailer(__LINE__);
    return false;
  }
  const std::uint64_t size = file.GetSize();
  std::int32_t vertexCount = 0;
  if (size < 4 || !file.ReadInt(vertexCount)) {
    SurfaceImport::Refuse(m_name, "it is " + std::to_string(size) + " bytes long, too short for its vertex count");
    return false;
  }
  // The index count comes from what is left after the positions, so a count
  // the file cannot hold would make it negative: nothing is allocated then.
  const std::uint64_t positionBytes = 12 * static_cast<std::uint64_t>(vertexCount < 0 ? 0 : vertexCount);
  if (vertexCount < 0 || positionBytes > size - 4) {
    SurfaceImport::Refuse(m_name, "it names " + std::to_string(vertexCount) + " vertices but holds " +
                                      std::to_string(size) + " bytes, fewer than 4 + 12 per vertex");
    return false;
  }
  std::uint64_t indexCount = (size - 4 - positionBytes) / 4;
  if (indexCount % 3 != 0) {
    Print(1, "The ngmesh file %s ends in a partial triangle of %u indices; it is left out.", m_name.c_str(),
          static_cast<unsigned>(indexCount % 3));
    indexCount -= indexCount % 3;
  }
  if (indexCount == 0) {
    SurfaceImport::Refuse(m_name, "it holds no triangles");
    return false;
  }
  if (!BeginImport(static_cast<std::uint64_t>(vertexCount), indexCount)) return false;

  std::vector<float> positions(3 * static_cast<std::size_t>(vertexCount));
  for (float& value : positions) {
    if (!file.ReadFloat(value)) {
      SurfaceImport::Refuse(m_name, "its positions could not be read");
      m_indices16.reset();
      m_indices32.reset();
      return false;
    }
    value *= k_positionScale;
  }
  for (std::uint64_t i = 0; i < indexCount; ++i) {
    std::uint32_t index = 0;
    if (!file.ReadUInt(index)) {
      SurfaceImport::Refuse(m_name, "its indices could not be read");
      m_indices16.reset();
      m_indices32.reset();
      return false;
    }
    // Indices past the last vertex are refused with the whole file when it
    // is stored, before any position is looked up through them.
    PutImportIndex(static_cast<std::size_t>(i), index);
  }
  m_hasMaterials = false;
  return EndImport(database, meshesFolder, positions, {}, {}, {});
}
