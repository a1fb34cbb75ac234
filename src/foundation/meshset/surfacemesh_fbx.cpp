// FBX surfaces, binary or text, through the FBX scene layer (fbxscene.h):
// every model's triangles placed by its node, with the diffuse textures
// the file embeds as layers.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>

#include "foundation/meshset/fbxscene.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "misc/logging.h"

namespace {

constexpr int k_maxMaterialsPerMesh = 4;
constexpr std::size_t k_maxTextureName = 1023;

// A folder made for one import's extracted textures, removed with all it
// holds when the import ends: the file's own texture names never choose
// where anything is written.
class PrivateFolder {
 public:
  PrivateFolder() {
    // A TMPDIR that names no folder gives an empty path, which would put
    // the folder at the root: /tmp serves then.
    std::error_code problem;
    std::filesystem::path base = std::filesystem::temp_directory_path(problem);
    if (problem || base.empty()) base = "/tmp";
    std::string pattern = (base / "voxmira-fbx-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The extension of a texture's name, read with either separator.
std::string NameExtension(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  std::string extension = file.substr(dot);
  // Only letters and digits: the extension becomes part of a file name.
  const bool plain = std::all_of(extension.begin() + 1, extension.end(),
                                 [](unsigned char c) { return std::isalnum(c) != 0; });
  return plain && extension.size() <= 8 ? extension : std::string();
}

// Whether the texture layers read an image of this file name: PNG or JPEG,
// told by the extension as the layers tell it.
bool IsLayerImageName(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

}  // namespace

bool SurfaceMesh::ImportFBX(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream stream(path, std::ios::binary);
    std::error_code problem;
    const std::uintmax_t size = std::filesystem::file_size(path, problem);
    if (!stream || problem || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) {
      Print(1, "Error reading FBX file: %s", m_name.c_str());
      SurfaceImport::Trailer(__LINE__);
      return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      Print(1, "Error reading FBX file: %s", m_name.c_str());
      SurfaceImport::Trailer(__LINE__);
      return false;
    }
  }
  FbxScene::Scene scene;
  std::string problem;
  if (!FbxScene::Load(bytes.data(), bytes.size(), scene, problem)) {
    SurfaceImport::Refuse(m_name, problem);
    return false;
  }
  std::vector<std::uint8_t>().swap(bytes);
  if (scene.meshes.empty()) {
    SurfaceImport::Refuse(m_name, "it holds no meshes");
    return false;
  }

  // First pass: totals, and every face index checked against its geometry.
  std::uint64_t vertexTotal = 0, indexTotal = 0, texcoordTotal = 0;
  for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
    const FbxScene::Geometry& geometry = scene.meshes[i].geometry;
    const std::uint64_t vertices = geometry.positions.size() / 3;
    for (const std::int32_t f : geometry.faceIndices) {
      const std::uint64_t v = f >= 0 ? static_cast<std::uint64_t>(f) : static_cast<std::uint64_t>(-(f + 1));
      if (v >= vertices) {
        SurfaceImport::Refuse(m_name, "a face of mesh " + std::to_string(i) + " names a vertex it lacks");
        return false;
      }
    }
    indexTotal += geometry.faceIndices.size();
    vertexTotal += vertices;
    if (geometry.uvs.size() == 2 * vertices) texcoordTotal += 2 * vertices;
  }
  if (vertexTotal == 0 || indexTotal == 0) {
    SurfaceImport::Refuse(m_name, "it holds no triangles");
    return false;
  }
  std::vector<std::uint8_t> layers;
  std::vector<float> uvs;
  if (texcoordTotal == 2 * vertexTotal) {
    m_hasMaterials = true;
    layers.assign(vertexTotal, 0);
    uvs.assign(2 * vertexTotal, 0.0f);
    Print(0, "Mesh materials found.");
  }
  if (!BeginImport(vertexTotal, indexTotal)) return false;
  std::vector<float> positions(3 * vertexTotal);
  std::uint8_t t = 0;
  std::vector<std::string> images;
  // Each extracted image's name in the file: the extracted copy's own name
  // means nothing to the user once its folder is gone.
  std::vector<std::string> names;
  PrivateFolder folder;

  std::size_t base = 0, at = 0;
  for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
    const FbxScene::Mesh& mesh = scene.meshes[i];
    const FbxScene::Geometry& geometry = mesh.geometry;
    const std::size_t vertices = geometry.positions.size() / 3;
    for (const std::int32_t f : geometry.faceIndices) {
      const std::size_t v = f >= 0 ? static_cast<std::size_t>(f) : static_cast<std::size_t>(-(f + 1));
      PutImportIndex(at++, static_cast<std::uint32_t>(base + v));
    }
    for (std::size_t v = 0; v < vertices; ++v) {
      const glm::dvec4 p(geometry.positions[3 * v], geometry.positions[3 * v + 1], geometry.positions[3 * v + 2],
                         1.0);
      const glm::dvec4 placed = mesh.placement * p;
      positions[3 * (base + v)] = static_cast<float>(placed.x);
      positions[3 * (base + v) + 1] = static_cast<float>(placed.y);
      positions[3 * (base + v) + 2] = static_cast<float>(placed.z);
    }
    if (m_hasMaterials) {
      for (std::size_t v = 0; v < vertices; ++v) {
        uvs[2 * (base + v)] = static_cast<float>(geometry.uvs[2 * v]);
        uvs[2 * (base + v) + 1] = static_cast<float>(geometry.uvs[2 * v + 1]);
      }
      const std::size_t count = std::min<std::size_t>(mesh.materials.size(), k_maxMaterialsPerMesh);
      for (std::size_t m = 0; m < count && m_hasMaterials; ++m) {
        std::fill(layers.begin() + static_cast<std::ptrdiff_t>(base),
                  layers.begin() + static_cast<std::ptrdiff_t>(base + vertices), t);
        ++t;
        const FbxScene::Material& material = mesh.materials[m];
        if (!material.hasDiffuseTexture) {
          Print(0, "Texture image not embedded; Importing without textures.");
          m_hasMaterials = false;
          break;
        }
        const FbxScene::Texture& texture = material.diffuse;
        if (texture.embedded.size() < 4) {
          Print(0, "Texture image corrupted (%d, %d); Importing without textures.", static_cast<int>(i),
                static_cast<int>(m));
          m_hasMaterials = false;
          break;
        }
        std::string name = texture.relativeFileName.empty() ? texture.fileName : texture.relativeFileName;
        if (name.size() > k_maxTextureName) name.resize(k_maxTextureName);
        // The file's own name only lends its extension: the image is
        // written under a name of ours in a folder of this import's own.
        const std::filesystem::path target =
            folder.Path().empty() ? std::filesystem::path()
                                  : folder.Path() / ("texture" + std::to_string(t) + NameExtension(name));
        std::ofstream out;
        if (!target.empty()) out.open(target, std::ios::binary);
        if (out) {
          out.write(reinterpret_cast<const char*>(texture.embedded.data() + 4),
                    static_cast<std::streamsize>(texture.embedded.size() - 4));
          out.close();
        }
        if (target.empty() || !out) {
          Print(0, "Failed to extract texture image %s : %d; Importing without textures.", name.c_str(),
                static_cast<int>(t));
          m_hasMaterials = false;
          break;
        }
        images.push_back(target.string());
        names.push_back(name);
        Print(0, "Texture image %d extracted to %s", static_cast<int>(t), target.string().c_str());
      }
    }
    base += vertices;
  }
  if (!m_hasMaterials) {
    uvs.clear();
  }
  if (!EndImport(database, meshesFolder, positions, {}, uvs, layers)) return false;
  if (images.size() == t) {
    // The layers take PNG and JPEG images only; any other texture keeps the
    // whole texture from being stored, which the user is told by its name.
    for (std::size_t k = 0; k < images.size(); ++k) {
      if (!IsLayerImageName(images[k])) {
        Print(1, "The material texture of the surface \"%s\" is not stored: its texture \"%s\" is not a PNG or JPEG "
                 "image.", m_name.c_str(), names[k].c_str());
        return true;
      }
    }
    CombineTextureImages(images, database, meshesFolder);
  }
  return true;
}
