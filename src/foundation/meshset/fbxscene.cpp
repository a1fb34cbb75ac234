// The FBX scene of the surface import over the Open Asset Import Library.
// The library splits a model into one mesh per material: the parts of one
// node are joined back, in order, into the model's mesh.
#include "foundation/meshset/fbxscene.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstring>
#include <functional>

namespace FbxScene {

namespace {

constexpr char k_binaryMagic[] = "Kaydara FBX Binary  ";
// The four version bytes at 23 to 26 come just before it, so 27 is also where the first node
// record starts.
constexpr std::size_t k_binaryHeader = 27;
constexpr int k_maxRecordDepth = 64;

// Copies instead of casting the pointer, because record words may sit at an address not aligned
// for their type. It checks no range: WalkRecords makes sure beforehand that a whole header fits.
std::uint64_t ReadWord(const std::uint8_t* at, bool wide) {
  if (wide) {
    std::uint64_t value;
    std::memcpy(&value, at, 8);
    return value;
  }
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// The records of one list between `at` and `limit`, ending at a null
// record or at the limit.
std::string WalkRecords(const std::uint8_t* bytes, std::uint64_t at, std::uint64_t limit, bool wide, int depth) {
  // Bounds the recursion, so that a deeply nested file cannot use up the stack. The top list has
  // depth 0, so lists down to depth 64 are walked and one at 65 is reported.
  if (depth > k_maxRecordDepth) return "its node records nest deeper than " + std::to_string(k_maxRecordDepth);
  const std::uint64_t word = wide ? 8 : 4;
  // Three words and one byte for the name's length: 13 bytes with narrow words, 25 with wide ones.
  const std::uint64_t header = 3 * word + 1;
  while (at + header <= limit) {
    const std::uint64_t end = ReadWord(bytes + at, wide);
    const std::uint64_t propertyBytes = ReadWord(bytes + at + 2 * word, wide);
    const std::uint64_t nameLength = bytes[at + 3 * word];
    // A null record has the end offset 0, which the range check below would report as an error, so
    // it has to be recognised first.
    if (end == 0) return std::string();
    // An end beyond `at` makes every pass move forward, so the loop cannot hang. An end within
    // `limit` keeps a child record inside its parent.
    if (end <= at || end > limit) {
      return "a node record at byte " + std::to_string(at) + " ends at " + std::to_string(end) +
             ", outside its list (" + std::to_string(limit) + ")";
    }
    // The first test keeps the sum in the second from wrapping round when a 64-bit property length
    // is huge. Example with narrow words: a record from 27 to 123 has 96 bytes; a name of 10 and
    // properties of 60 take 13 + 10 + 60 = 83, so its children start at 110 and have 13 bytes,
    // room for one null record.
    if (propertyBytes > end - at || header + nameLength + propertyBytes > end - at) {
      return "the properties of the node record at byte " + std::to_string(at) + " run past its end";
    }
    const std::uint64_t children = at + header + nameLength + propertyBytes;
    if (children < end) {
      std::string problem = WalkRecords(bytes, children, end, wide, depth + 1);
      if (!problem.empty()) return problem;
    }
    at = end;
  }
  return std::string();
}

glm::dmat4 ToMatrix(const aiMatrix4x4& m) {
  // aiMatrix4x4 is row-major; glm is column-major.
  glm::dmat4 result;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) result[c][r] = m[r][c];
  }
  return result;
}

// The name in the material serves as both file names unless the embedded image carries a name of
// its own. An image that is not embedded still returns its names, with `embedded` left empty.
Texture DiffuseTexture(const aiScene& scene, const aiString& name) {
  Texture texture;
  texture.relativeFileName = name.C_Str();
  texture.fileName = name.C_Str();
  const auto embedded = scene.GetEmbeddedTextureAndIndex(name.C_Str());
  const aiTexture* image = embedded.first;
  if (image != nullptr) {
    if (image->mFilename.length > 0) {
      texture.relativeFileName = image->mFilename.C_Str();
      texture.fileName = image->mFilename.C_Str();
    }
    // A compressed image (height 0) is the file's own bytes; decoded texels
    // are not an embedded file.
    if (image->mHeight == 0 && image->pcData != nullptr && image->mWidth > 0) {
      // For a compressed image the library gives the size in bytes as the width. A 1000-byte image
      // makes a vector of 1004 bytes, the length first.
      const std::uint32_t length = image->mWidth;
      texture.embedded.resize(4 + static_cast<std::size_t>(length));
      std::memcpy(texture.embedded.data(), &length, 4);
      std::memcpy(texture.embedded.data() + 4, image->pcData, length);
    }
  }
  return texture;
}

}  // namespace

std::string CheckBinaryRecords(const std::uint8_t* bytes, std::size_t size) {
  // Text FBX and input too short for a header pass without a complaint, so that Load hands them to
  // the library, which gives its own verdict.
  if (size < k_binaryHeader || std::memcmp(bytes, k_binaryMagic, sizeof k_binaryMagic - 1) != 0) {
    return std::string();
  }
  std::uint32_t version;
  std::memcpy(&version, bytes + 23, 4);
  // From version 7500 on, the words in a record's header are 64 bits wide instead of 32.
  return WalkRecords(bytes, k_binaryHeader, size, version >= 7500, 0);
}

bool Load(const std::uint8_t* bytes, std::size_t size, Scene& scene, std::string& problem) {
  // Cleared before anything can fail, so a failed load never leaves the meshes of an earlier one
  // behind.
  scene.meshes.clear();
  problem = CheckBinaryRecords(bytes, size);
  if (!problem.empty()) return false;
  // The importer owns the loaded scene and frees it on return, so whatever outlives this call has
  // to be copied into `scene`.
  Assimp::Importer importer;
  const aiScene* loaded = importer.ReadFileFromMemory(bytes, size, aiProcess_Triangulate, "fbx");
  if (loaded == nullptr || loaded->mRootNode == nullptr) {
    problem = importer.GetErrorString();
    if (problem.empty()) problem = "the file is not an FBX scene";
    return false;
  }
  // Visits a node before its children, which puts a parent's mesh ahead of theirs in
  // `scene.meshes`. It is a std::function because a plain lambda cannot call itself by name.
  const std::function<void(const aiNode&, const glm::dmat4&, int)> visit = [&](const aiNode& node,
                                                                              const glm::dmat4& parent, int depth) {
    const glm::dmat4 placement = parent * ToMatrix(node.mTransformation);
    if (node.mNumMeshes > 0) {
      Mesh mesh;
      mesh.placement = placement;
      // Coordinates are kept for the whole mesh or not at all: with one part lacking them, `uvs`
      // would fall out of step with `positions`. That is why all parts are looked at before any
      // vertex is written.
      bool allUvs = true;
      std::vector<unsigned> materialIndices;
      for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        if (node.mMeshes[m] >= loaded->mNumMeshes) continue;
        const aiMesh& part = *loaded->mMeshes[node.mMeshes[m]];
        if (part.mTextureCoords[0] == nullptr) allUvs = false;
        bool seen = false;
        for (unsigned known : materialIndices) seen = seen || known == part.mMaterialIndex;
        // Each material is listed once, in order of first use: parts with materials 2, 0, 2 give
        // 2, 0.
        if (!seen) materialIndices.push_back(part.mMaterialIndex);
      }
      Geometry& geometry = mesh.geometry;
      for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        if (node.mMeshes[m] >= loaded->mNumMeshes) continue;
        const aiMesh& part = *loaded->mMeshes[node.mMeshes[m]];
        // Every triangle corner becomes a vertex of its own, as the FBX
        // reader's contract has it (0, 1, -3, 3, 4, -6, ...).
        for (unsigned f = 0; f < part.mNumFaces; ++f) {
          const aiFace& face = part.mFaces[f];
          // Triangulation leaves points and lines as they are, with one or two indices, and these
          // are dropped here.
          if (face.mNumIndices != 3) continue;
          bool inside = true;
          // All three indices are checked before the first is used, so a bad face adds no partial
          // triangle.
          for (unsigned k = 0; k < 3; ++k) inside = inside && face.mIndices[k] < part.mNumVertices;
          if (!inside) continue;
          for (unsigned k = 0; k < 3; ++k) {
            const unsigned v = face.mIndices[k];
            // Must be read before the pushes below. For the last corner of the second triangle 15
            // values are stored, so the corner is 5 and ~5 stores -6.
            const std::int32_t corner = static_cast<std::int32_t>(geometry.positions.size() / 3);
            geometry.faceIndices.push_back(k == 2 ? ~corner : corner);
            geometry.positions.push_back(part.mVertices[v].x);
            geometry.positions.push_back(part.mVertices[v].y);
            geometry.positions.push_back(part.mVertices[v].z);
            if (allUvs) {
              geometry.uvs.push_back(part.mTextureCoords[0][v].x);
              geometry.uvs.push_back(part.mTextureCoords[0][v].y);
            }
          }
        }
      }
      for (unsigned index : materialIndices) {
        Material material;
        if (index < loaded->mNumMaterials) {
          aiString name;
          if (loaded->mMaterials[index]->GetTexture(aiTextureType_DIFFUSE, 0, &name) == AI_SUCCESS) {
            material.hasDiffuseTexture = true;
            material.diffuse = DiffuseTexture(*loaded, name);
          }
        }
        // Added even without a diffuse texture, so that the materials keep the order and number of
        // `materialIndices`.
        mesh.materials.push_back(std::move(material));
      }
      if (!geometry.positions.empty()) scene.meshes.push_back(std::move(mesh));
    }
    // Nodes at depth 1024 are still read but their children are not, which bounds this recursion
    // as well.
    if (depth >= k_maxRecordDepth * 16) return;
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
      if (node.mChildren[c] != nullptr) visit(*node.mChildren[c], placement, depth + 1);
    }
  };
  visit(*loaded->mRootNode, glm::dmat4(1.0), 0);
  return true;
}

}  // namespace FbxScene
