#pragma once
// The part of an FBX scene the surface import reads, over the Open Asset
// Import Library (whose headers stay in fbxscene.cpp): one mesh per FBX
// model in file order, triangulated, every triangle corner a vertex of its
// own, positions as stored (no transform applied), with the model's
// materials and their diffuse textures.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>

namespace FbxScene {

struct Texture {
  // The embedded image: four length bytes, then its bytes; empty when the
  // file embeds none.
  std::vector<std::uint8_t> embedded;
  std::string relativeFileName;
  std::string fileName;
};

struct Material {
  bool hasDiffuseTexture = false;
  Texture diffuse;
};

struct Geometry {
  // x, y, z per vertex.
  std::vector<double> positions;
  // Per triangle three vertex numbers, the last one stored as its bitwise
  // complement (0, 1, -3, 3, 4, -6, ...).
  std::vector<std::int32_t> faceIndices;
  // u, v per vertex of the first coordinate set; empty when it has none.
  std::vector<double> uvs;
};

struct Mesh {
  Geometry geometry;
  std::vector<Material> materials;
  // Where the model's node places it in the scene (the product of its
  // node's and its parents' transforms).
  glm::dmat4 placement{1.0};
};

struct Scene {
  std::vector<Mesh> meshes;
};

// False, with the reason, when the bytes are not an FBX scene the library
// reads. A binary file's node records are walked first, each end offset
// checked against the file's size.
bool Load(const std::uint8_t* bytes, std::size_t size, Scene& scene, std::string& problem);

// Why a binary FBX file's node records do not fit in the file; empty when
// they do, or when the bytes are not binary FBX.
std::string CheckBinaryRecords(const std::uint8_t* bytes, std::size_t size);

}  // namespace FbxScene
