// Binary glTF 2.0 surfaces through tinygltf: every triangle primitive of
// every mesh a node places, carried by the node's transform, with its base
// colour texture as a layer.
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "misc/logging.h"

namespace {

// The words are compared as loaded into memory, so the match relies on a little-endian host, the
// byte order GLB files use.
constexpr std::uint32_t k_glbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t k_jsonChunk = 0x4E4F534A;
// Roots are depth 0 and a node at depth 256 is still visited; anything deeper is left out without
// a message. The limit also ends the recursion if the children form a cycle.
constexpr int k_maxNodeDepth = 256;

// The container's frame, checked before tinygltf sees the bytes: its header,
// the total length and every chunk within the file, the JSON chunk first.
std::string CheckContainer(const std::vector<unsigned char>& bytes) {
  // Copies the four bytes out instead of casting the pointer, so any offset may be read; the
  // caller must keep at + 4 within the bytes.
  const auto word = [&](std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  // 12 bytes of header and 8 of the first chunk's length and type: the words read below, up to
  // offset 16, need all 20.
  if (bytes.size() < 20) return "the file is shorter than a GLB header";
  if (word(0) != k_glbMagic) return "the file does not begin with \"glTF\"";
  if (word(4) != 2) return "its container version is " + std::to_string(word(4)) + ", not 2";
  if (word(8) > bytes.size()) return "its header gives a length past the end of the file";
  if (word(16) != k_jsonChunk) return "its first chunk is not the JSON chunk";
  std::size_t at = 12;
  const std::size_t total = word(8);
  // The loop condition keeps total - at - 8 from wrapping below zero. With a JSON chunk of 100
  // bytes and a second chunk of 40, at goes 12, 120, 168, and 168 must be the header's length.
  while (at + 8 <= total) {
    const std::size_t length = word(at);
    if (length > total - at - 8) return "a chunk runs past the end of the file";
    at += 8 + length;
  }
  // Catches one to seven stray bytes too short for a chunk header, and a header length below 12,
  // for which the loop never runs.
  if (at != total) return "its chunks do not fill the length its header gives";
  return std::string();
}

// One primitive at one place in the scene; a mesh used by two nodes gives two entries with
// different transforms. The pointer leads into the model, so the model's meshes must stay
// unchanged while these are in use.
struct Placed {
  const tinygltf::Primitive* primitive;
  glm::dmat4 transform;
};

// Builds the node's local transform. A full matrix wins over the separate parts; otherwise the
// result is translation * rotation * scale, so a point is scaled first and moved last: scale 2 and
// translation (5, 0, 0) take (1, 0, 0) to (7, 0, 0). A part that is absent counts as identity.
glm::dmat4 NodeMatrix(const tinygltf::Node& node) {
  // Both glTF and glm store matrices column by column, so the 16 values need no transposing.
  if (node.matrix.size() == 16) return glm::make_mat4(node.matrix.data());
  glm::dmat4 result(1.0);
  if (node.translation.size() == 3) {
    result[3] = glm::dvec4(node.translation[0], node.translation[1], node.translation[2], 1.0);
  }
  if (node.rotation.size() == 4) {
    // glTF stores a quaternion as x, y, z, w, while this constructor takes w first.
    const glm::dquat q(node.rotation[3], node.rotation[0], node.rotation[1], node.rotation[2]);
    result = result * glm::mat4_cast(q);
  }
  if (node.scale.size() == 3) {
    result = result * glm::scale(glm::dmat4(1.0), glm::dvec3(node.scale[0], node.scale[1], node.scale[2]));
  }
  return result;
}

// A view of one accessor's elements, checked to lie within its buffer.
struct Elements {
  // Borrowed from the model's buffer: valid only while the model lives and its buffers are not
  // resized.
  const unsigned char* data = nullptr;
  // Bytes from the start of one element to the start of the next; View never lets it be less than
  // the element's own size.
  std::size_t stride = 0;
  std::size_t count = 0;
  int componentType = 0;
  int components = 0;
  bool normalized = false;
};

// Zero stands for a type that cannot be read, which View turns into a refusal; doubles end there
// too.
std::size_t ComponentBytes(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Empty problem and the view, or why the accessor cannot be read.
std::string View(const tinygltf::Model& model, int index, Elements& out) {
  // The tests run from accessor to buffer view to buffer, each index checked before it is used.
  // The output is written only when everything has passed, so a failed call leaves it as it was.
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return "an accessor is missing";
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  if (accessor.sparse.isSparse) return "a sparse accessor is not read";
  if (accessor.bufferView < 0 || static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
    return "an accessor has no buffer view";
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    return "a buffer view has no buffer";
  }
  const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
  const std::size_t bytes = ComponentBytes(accessor.componentType);
  if (components <= 0 || bytes == 0) return "an accessor has an unknown type";
  const std::size_t element = bytes * static_cast<std::size_t>(components);
  // A stride of zero means the elements are packed tightly: three floats then step by 12 bytes,
  // while an interleaved view may step by 32.
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
  if (stride < element) return "a buffer view's stride is shorter than its elements";
  // Written as a subtraction after the first test, so a huge offset and length cannot overflow a
  // sum and pass.
  if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
    return "a buffer view lies outside its buffer";
  }
  if (accessor.count > 0) {
    if (accessor.byteOffset > view.byteLength) return "an accessor lies outside its buffer";
    const std::size_t room = view.byteLength - accessor.byteOffset;
    // The last element needs only its own bytes, not a whole stride. With 96 bytes of room,
    // 12-byte elements and a stride of 32, (96 - 12) / 32 is 2, so up to 3 elements fit, the last
    // at bytes 64 to 75. Dividing avoids the overflow that count * stride could have.
    if (room < element || (accessor.count - 1) > (room - element) / stride) {
      return "an accessor's " + std::to_string(accessor.count) + " elements lie outside its buffer";
    }
  }
  out.data = buffer.data() + view.byteOffset + accessor.byteOffset;
  out.stride = stride;
  out.count = accessor.count;
  out.componentType = accessor.componentType;
  out.components = components;
  out.normalized = accessor.normalized;
  return std::string();
}

// Component k of element i as a float, normalised integers scaled as
// glTF 2.0 says.
float ReadFloat(const Elements& e, std::size_t i, int k) {
  // Neither i nor k is checked here; callers stay below the count and component number that View
  // stored.
  const unsigned char* at = e.data + i * e.stride;
  switch (e.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float value;
      std::memcpy(&value, at + 4 * k, 4);
      return value;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return static_cast<float>(at[k]) / 255.0f;
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const float value = static_cast<float>(static_cast<std::int8_t>(at[k])) / 127.0f;
      // A signed byte reaches -128, and -128 / 127 is just under -1, so the lowest value is held
      // at -1.
      return std::max(value, -1.0f);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t value;
      std::memcpy(&value, at + 2 * k, 2);
      return static_cast<float>(value) / 65535.0f;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t value;
      std::memcpy(&value, at + 2 * k, 2);
      return std::max(static_cast<float>(value) / 32767.0f, -1.0f);
    }
    default: return 0.0f;
  }
}

// Gives an index of any permitted width as 32 bits. The default branch reads four bytes, which is
// right only because ImportGLB has already refused index types other than unsigned byte, short and
// int.
std::uint32_t ReadIndex(const Elements& e, std::size_t i) {
  const unsigned char* at = e.data + i * e.stride;
  switch (e.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return at[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    }
    default: {
      std::uint32_t value;
      std::memcpy(&value, at, 4);
      return value;
    }
  }
}

// One primitive as read in the first pass.
struct Part {
  // Colours and uvs may be filled even when they were rejected for their count or type, so
  // hasColours and hasUvs decide whether to read them, not the views themselves.
  Elements positions, colours, uvs, indices;
  bool hasColours = false, hasUvs = false, indexed = false, textured = false;
  // An index into the model's textures, or -1 when the material names none.
  int texture = -1;
  int mode = TINYGLTF_MODE_TRIANGLES;
  glm::dmat4 transform{1.0};
  std::size_t triangles = 0;
};

// Triangle t of a list, strip or fan as positions within the primitive's
// index sequence.
void Corners(int mode, std::size_t t, std::size_t c[3]) {
  if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
    // Each odd triangle of a strip swaps its first two corners so that all face the same way:
    // triangle 0 is 0, 1, 2, triangle 1 is 2, 1, 3 and triangle 2 is 2, 3, 4.
    const bool odd = (t % 2) == 1;
    c[0] = odd ? t + 1 : t;
    c[1] = odd ? t : t + 1;
    c[2] = t + 2;
  } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
    // All triangles of a fan share the first vertex: triangle 2 is 0, 3, 4.
    c[0] = 0;
    c[1] = t + 1;
    c[2] = t + 2;
  } else {
    c[0] = 3 * t;
    c[1] = 3 * t + 1;
    c[2] = 3 * t + 2;
  }
}

// Gives -1 both for a primitive without a material and for a material without a base colour
// texture.
int BaseColourTexture(const tinygltf::Model& model, int material) {
  if (material < 0 || static_cast<std::size_t>(material) >= model.materials.size()) return -1;
  return model.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture.index;
}

// A decoded image of the model as a raster of its own type; empty when its
// pixels are not what its size says.
Raster ImageRaster(const tinygltf::Image& image) {
  // The clamp only keeps the arithmetic below in range; an image with another channel count or bit
  // depth is still turned away by the next test.
  const int channels = std::clamp(image.component, 1, 4);
  const int sampleBytes = image.bits == 8 ? 1 : 2;
  if (image.width <= 0 || image.height <= 0 || (image.bits != 8 && image.bits != 16) ||
      image.component < 1 || image.component > 4) {
    return Raster();
  }
  const std::size_t row = static_cast<std::size_t>(image.width) * channels * sampleBytes;
  // The row copies below read exactly row * height bytes, so a buffer of any other size is
  // rejected first. An image 100 pixels wide with three 8-bit channels has rows of 300 bytes.
  if (image.image.size() != row * static_cast<std::size_t>(image.height)) return Raster();
  Raster raster = Raster::ConstructEmpty(SurfaceImport::IntegerType(channels, sampleBytes),
                                         glm::ivec3(image.width, image.height, 1));
  if (!raster.Valid()) return Raster();
  for (int y = 0; y < image.height; ++y) {
    // Asks the raster for the address of each row, so the copy assumes nothing about how its rows
    // are spaced.
    std::memcpy(raster.GetScanLinePtr(y, 0), image.image.data() + static_cast<std::size_t>(y) * row, row);
  }
  return raster;
}

}  // namespace

// Works in two passes: the first checks and counts everything the scene places, the second writes
// it. BeginImport comes between them, since it needs the totals, and a fault found in the first
// pass then returns before any index is put.
bool SurfaceMesh::ImportGLB(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  std::vector<unsigned char> bytes;
  {
    std::ifstream stream(path, std::ios::binary);
    std::error_code problem;
    const std::uintmax_t size = std::filesystem::file_size(path, problem);
    // A GLB header holds its length in 32 bits, so no larger file can be valid. The limit also
    // keeps the cast of the size to unsigned, in the loader call below, from losing bits.
    if (!stream || problem || size > static_cast<std::uintmax_t>(std::numeric_limits<std::uint32_t>::max())) {
      Print(1, "Failed reading GLB file: %s ; %s", m_name.c_str(),
            problem ? "it cannot be read" : (stream ? "it is larger than a GLB file can be" : "it cannot be opened"));
      SurfaceImport::Trailer(__LINE__);
      return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      Print(1, "Failed reading GLB file: %s ; %s", m_name.c_str(), "it could not be read whole");
      SurfaceImport::Trailer(__LINE__);
      return false;
    }
  }
  tinygltf::Model model;
  {
    // A container problem fills error at once, and the loader is then never called.
    std::string error = CheckContainer(bytes);
    std::string warning;
    tinygltf::TinyGLTF loader;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (error.empty() &&
        !loader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), static_cast<unsigned>(bytes.size()),
                                     folder, tinygltf::REQUIRE_VERSION)) {
      // The message is what marks failure further down; without this text a silent failure of the
      // loader would go on with an unusable model.
      if (error.empty()) error = "the loader gave no reason";
    } else if (error.empty()) {
      if (!warning.empty()) Print(0, "Warn: %s\n", warning.c_str());
    }
    if (!error.empty()) {
      while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
      Print(1, "Failed reading GLB file: %s ; %s", m_name.c_str(), error.c_str());
      SurfaceImport::Trailer(__LINE__);
      return false;
    }
  }
  // Swapping with an empty vector gives the memory back, which clear() would not; the model holds
  // its own copy of the buffers.
  std::vector<unsigned char>().swap(bytes);

  // The primitives as the scene's nodes place them; a file without scenes
  // gives every mesh once, as stored.
  std::vector<Placed> placed;
  // Goes depth first, passing each node's world transform to its children. It is a std::function
  // because the lambda has to call itself by name.
  const std::function<void(int, const glm::dmat4&, int)> visit = [&](int index, const glm::dmat4& parent, int depth) {
    if (index < 0 || static_cast<std::size_t>(index) >= model.nodes.size() || depth > k_maxNodeDepth) return;
    const tinygltf::Node& node = model.nodes[static_cast<std::size_t>(index)];
    // The parent stands on the left, so a point is carried by the node's own transform first and
    // then by those of its ancestors.
    const glm::dmat4 world = parent * NodeMatrix(node);
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < model.meshes.size()) {
      for (const tinygltf::Primitive& primitive : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
        placed.push_back({&primitive, world});
      }
    }
    for (int child : node.children) visit(child, world, depth + 1);
  };
  if (!model.scenes.empty()) {
    // A default scene that is unset (negative) or out of range falls back to scene 0.
    const std::size_t scene = model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) <
                                                             model.scenes.size()
                                  ? static_cast<std::size_t>(model.defaultScene)
                                  : 0;
    for (int root : model.scenes[scene].nodes) visit(root, glm::dmat4(1.0), 0);
  } else {
    for (const tinygltf::Mesh& mesh : model.meshes) {
      for (const tinygltf::Primitive& primitive : mesh.primitives) placed.push_back({&primitive, glm::dmat4(1.0)});
    }
  }

  // First pass: every primitive checked and counted.
  std::vector<Part> parts;
  // 64-bit sums, so that many primitives cannot wrap them before BeginImport sees the totals.
  std::uint64_t vertexTotal = 0, indexTotal = 0, colourTotal = 0;
  bool allTextured = true;
  for (const Placed& p : placed) {
    const tinygltf::Primitive& primitive = *p.primitive;
    Part part;
    // A negative mode means the file gave none, and glTF's default is triangles.
    part.mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    part.transform = p.transform;
    if (part.mode != TINYGLTF_MODE_TRIANGLES && part.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        part.mode != TINYGLTF_MODE_TRIANGLE_FAN) {
      // Primitives that cannot form triangles, or have no positions, are skipped and the import
      // goes on; a broken positions or indices accessor refuses the whole file instead.
      Print(1, "The GLB file %s: a primitive of points or lines (mode %d) is skipped.", m_name.c_str(), part.mode);
      continue;
    }
    const auto position = primitive.attributes.find("POSITION");
    if (position == primitive.attributes.end()) {
      Print(1, "The GLB file %s: a primitive without positions is skipped.", m_name.c_str());
      continue;
    }
    std::string problem = View(model, position->second, part.positions);
    if (problem.empty() && (part.positions.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT ||
                            part.positions.components != 3)) {
      problem = "its positions are not three floats per vertex";
    }
    if (problem.empty() && primitive.indices >= 0) {
      problem = View(model, primitive.indices, part.indices);
      if (problem.empty() && (part.indices.components != 1 ||
                              (part.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                               part.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                               part.indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))) {
        problem = "its indices are not unsigned integers";
      }
      part.indexed = true;
    }
    if (!problem.empty()) {
      SurfaceImport::Refuse(m_name, problem);
      return false;
    }
    const std::size_t vertices = part.positions.count;
    // Without indices the vertices themselves, in stored order, are the sequence that Corners
    // walks.
    const std::size_t sequence = part.indexed ? part.indices.count : vertices;
    if (part.indexed) {
      for (std::size_t i = 0; i < sequence; ++i) {
        // Checking every index here lets the second pass add base to it without testing again.
        if (ReadIndex(part.indices, i) >= vertices) {
          SurfaceImport::Refuse(m_name, "an index names a vertex past the primitive's " + std::to_string(vertices));
          return false;
        }
      }
    }
    // A list of 7 entries gives 2 triangles and drops the last entry; a strip or fan of 5 gives 3.
    // The test for at least 3 keeps the unsigned subtraction from wrapping.
    part.triangles = part.mode == TINYGLTF_MODE_TRIANGLES ? sequence / 3 : (sequence >= 3 ? sequence - 2 : 0);
    // Colours and texture coordinates of another count than the positions
    // are left out, so nothing is written past the primitive's vertices.
    const auto colour = primitive.attributes.find("COLOR_0");
    // View must run before the tests of components and count, because it fills them. Its problem
    // text is dropped: an unreadable colour accessor costs the colours, not the import.
    if (colour != primitive.attributes.end() && View(model, colour->second, part.colours).empty() &&
        part.colours.components == 3 && part.colours.count == vertices) {
      part.hasColours = true;
      colourTotal += vertices;
    }
    const auto uv = primitive.attributes.find("TEXCOORD_0");
    // Unsigned 32-bit coordinates are left out because ReadFloat has no case for them.
    if (uv != primitive.attributes.end() && View(model, uv->second, part.uvs).empty() &&
        part.uvs.components == 2 && part.uvs.count == vertices &&
        part.uvs.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
      part.hasUvs = true;
    }
    part.texture = BaseColourTexture(model, primitive.material);
    part.textured = part.texture >= 0;
    // A single part without a texture turns this off for the whole surface, which then gets no
    // layer numbers.
    allTextured = allTextured && part.textured;
    vertexTotal += vertices;
    indexTotal += 3 * static_cast<std::uint64_t>(part.triangles);
    // The copy still points into the model's buffers, so the model must outlive the parts.
    parts.push_back(part);
  }
  if (parts.empty() || vertexTotal == 0 || indexTotal == 0) {
    SurfaceImport::Refuse(m_name, "it holds no triangles");
    return false;
  }
  // Colours are kept for all vertices or for none: with parts of 100 and 50 vertices and only the
  // first coloured, 100 is not 150 and the colours are dropped.
  m_hasColours = colourTotal == vertexTotal;
  m_hasMaterials = !model.textures.empty();
  // The texture is checked before anything is stored: a surface is stored
  // whole or not at all.
  Raster texture;
  if (m_hasMaterials) {
    const int source = model.textures[0].source;
    if (source < 0 || static_cast<std::size_t>(source) >= model.images.size()) {
      SurfaceImport::Refuse(m_name, "its first texture names no image");
      return false;
    }
    // This image sets the pixel type that the other layers are converted to, and is itself the
    // whole texture when some part has none.
    const Raster reference = ImageRaster(model.images[static_cast<std::size_t>(source)]);
    if (!reference.Valid()) {
      SurfaceImport::Refuse(m_name, "the image of its first texture holds no pixels of its size");
      return false;
    }
    if (allTextured) {
      int width = 0, height = 0;
      for (const tinygltf::Image& image : model.images) {
        width = std::max(width, image.width);
        height = std::max(height, image.height);
      }
      // Rounds the width up to a multiple of 4: 1021 becomes 1024, and 1024 stays.
      const int width4 = (width + 3) / 4 * 4;
      const std::uint64_t texels = static_cast<std::uint64_t>(width4) * static_cast<std::uint64_t>(height) *
                                   model.images.size() * reference.GetBytesPerVoxel();
      // At 4 bytes per texel, 31 images of 4096 by 4096 pass, while 32 make 2147483648 bytes, one
      // more than the limit.
      if (texels > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        SurfaceImport::Refuse(m_name, "its texture layers are too large");
        return false;
      }
      texture = Raster::ConstructEmpty(reference.GetDataType(),
                                       glm::ivec3(width4, height, static_cast<int>(model.images.size())));
      for (std::size_t j = 0; j < model.images.size(); ++j) {
        const Raster layer = SurfaceImport::ConvertPixels(ImageRaster(model.images[j]), reference.GetDataType());
        // An image that cannot be used leaves its slice as it was constructed; the slice is not
        // removed, so later images keep their numbers.
        if (!layer.Valid()) continue;
        // Each image is resized to the full slice, so texture coordinates given as fractions of
        // the image still fit when the images differ in size.
        texture.PlaceResized(layer, glm::ivec3(0, 0, static_cast<int>(j)), glm::ivec3(width4, height, 1));
      }
      Print(0, "material texture images combined");
    } else {
      texture = reference;
    }
  }

  if (!BeginImport(vertexTotal, indexTotal)) return false;
  std::vector<float> positions(3 * vertexTotal);
  // Starts at zero, and the colours below at 255; the layers are sized only when every part has a
  // texture, and an empty vector means there are none.
  std::vector<float> uvs(m_hasMaterials ? 2 * vertexTotal : 0);
  std::vector<std::uint8_t> colours(m_hasColours ? 3 * vertexTotal : 0, 255);
  std::vector<std::uint8_t> layers(allTextured ? vertexTotal : 0, 0);
  // base counts the vertices of the parts already written, at the indices put so far.
  std::size_t base = 0, at = 0;
  for (const Part& part : parts) {
    const std::size_t vertices = part.positions.count;
    for (std::size_t t = 0; t < part.triangles; ++t) {
      std::size_t c[3];
      Corners(part.mode, t, c);
      for (std::size_t k : c) {
        const std::uint32_t local = part.indexed ? ReadIndex(part.indices, k) : static_cast<std::uint32_t>(k);
        // Indices are local to their primitive: after a first part of 100 vertices, index 7 of the
        // second becomes 107.
        PutImportIndex(at++, static_cast<std::uint32_t>(base + local));
      }
    }
    for (std::size_t v = 0; v < vertices; ++v) {
      const glm::dvec4 p(ReadFloat(part.positions, v, 0), ReadFloat(part.positions, v, 1),
                         ReadFloat(part.positions, v, 2), 1.0);
      // The transform is applied in double precision, and only the result is narrowed to float.
      const glm::dvec4 moved = part.transform * p;
      for (int k = 0; k < 3; ++k) positions[3 * (base + v) + k] = static_cast<float>(moved[k]);
      if (m_hasMaterials && part.hasUvs) {
        uvs[2 * (base + v)] = ReadFloat(part.uvs, v, 0);
        // glTF measures the second coordinate from the top of the image, so it is turned over
        // here: 0.25 becomes 0.75.
        uvs[2 * (base + v) + 1] = 1.0f - ReadFloat(part.uvs, v, 1);
      } else if (m_hasMaterials) {
        // A vertex without coordinates gets (0, 1), the same as a stored (0, 0) after the flip
        // above.
        uvs[2 * (base + v) + 1] = 1.0f;
      }
      if (m_hasColours) {
        // Fractions above 1 are full, not wrapped.
        for (int k = 0; k < 3; ++k) {
          std::uint8_t value = 255;
          if (part.colours.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            value = part.colours.data[v * part.colours.stride + static_cast<std::size_t>(k)];
          } else if (part.colours.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            const float f = ReadFloat(part.colours, v, k) * 255.0f;
            // The finite test comes first because converting NaN to an integer is undefined; NaN
            // and infinity give 0. Other values are cut, not rounded: 0.5 * 255 is 127.5 and gives
            // 127.
            value = std::isfinite(f) ? static_cast<std::uint8_t>(std::clamp(f, 0.0f, 255.0f)) : 0;
          }
          colours[3 * (base + v) + static_cast<std::size_t>(k)] = value;
        }
      }
      if (!layers.empty()) layers[base + v] = static_cast<std::uint8_t>(part.texture & 0xFF);
    }
    // Advances only after the part's triangles and vertices are written, as both use base as their
    // offset.
    base += vertices;
  }
  if (!EndImport(database, meshesFolder, positions, colours, uvs, layers)) return false;
  // Runs only after EndImport has succeeded, so a failed import saves no texture.
  if (m_hasMaterials) SaveMaterialTexture(texture, database, meshesFolder);
  return true;
}
