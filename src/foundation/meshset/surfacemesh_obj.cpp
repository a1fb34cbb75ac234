// Wavefront OBJ surfaces with their material library, through
// tinyobjloader. Vertex colours follow this system's own dialect of the
// "v" line, read here from the file rather than from the loader.
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/meshset/surfacemesh_import.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

// Names written on Windows (".\wal67ar_small.jpg") name folders with a
// backslash.
std::string ForwardSlashes(std::string name) {
  // Where only "/" parts folders, a backslash is an ordinary character of a file name, so
  // ".\wal67ar_small.jpg" would not be found beside the OBJ; it becomes "./wal67ar_small.jpg".
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// The material libraries the OBJ names, looked up beside it.
class MaterialLibraries : public tinyobj::MaterialReader {
 public:
  explicit MaterialLibraries(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  // tinyobj::LoadObj calls this for a library name it meets. A missing library is reported as a
  // warning rather than an error, so the geometry is still read.
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* byName, std::string* warning, std::string* error) override {
    // An absolute name replaces the folder in this join; a relative one is looked up below it.
    const std::filesystem::path path = m_folder / ForwardSlashes(name);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
      if (warning != nullptr) *warning += "Material library " + path.string() + " not found.\n";
      return false;
    }
    tinyobj::LoadMtl(byName, materials, &stream, warning, error);
    return true;
  }

 private:
  std::filesystem::path m_folder;
};

struct VertexColour {
  // White is the default, so a separate flag is needed to tell a vertex written as white from one
  // with no colour.
  std::uint8_t rgb[3] = {255, 255, 255};
  bool present = false;
};

// The colours of the file's "v" lines, in their order: after x, y and z, a
// rest longer than five characters holds three more values, integers (low
// byte kept) when it has no full stop, else fractions of 255 (truncated).
std::vector<VertexColour> ReadVertexColours(const std::string& text) {
  std::vector<VertexColour> colours;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::size_t p = at;
    const std::size_t lineEnd = end;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    at = end + 1;
    while (p < lineEnd && (text[p] == ' ' || text[p] == '\t')) ++p;
    // Only "v" followed by a blank counts, which leaves out "vt" and "vn" lines.
    if (p + 1 >= lineEnd || text[p] != 'v' || (text[p + 1] != ' ' && text[p + 1] != '\t')) continue;
    ++p;
    for (int k = 0; k < 3; ++k) {
      while (p < lineEnd && (text[p] == ' ' || text[p] == '\t')) ++p;
      while (p < lineEnd && text[p] != ' ' && text[p] != '\t') ++p;
    }
    // An entry is added for a position without a colour too. The list must keep step with the
    // loader's positions, because ImportOBJ looks up both with the same index.
    VertexColour colour;
    const std::string rest = text.substr(p, lineEnd - p);
    // Three values with their blanks take at least six characters, as in " 0 0 0", while a lone
    // fourth coordinate such as " 1.0" has four and is not taken for a colour.
    if (rest.size() > 5) {
      colour.present = true;
      const bool fractions = rest.find('.') != std::string::npos;
      const char* cursor = rest.c_str();
      for (int k = 0; k < 3; ++k) {
        char* next = nullptr;
        if (fractions) {
          const double value = std::strtod(cursor, &next) * 255.0;
          // Clamping comes before the cast because a double outside the byte range has no defined
          // conversion, and neither has a NaN. A value of 0.5 gives 127.5 and is stored as 127.
          colour.rgb[k] = std::isfinite(value) ? static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)) : 0;
        } else {
          // Only the low byte survives: 300 becomes 44.
          colour.rgb[k] = static_cast<std::uint8_t>(std::strtoll(cursor, &next, 10) & 0xFF);
        }
        if (next == cursor) break;
        cursor = next;
      }
    }
    colours.push_back(colour);
  }
  return colours;
}

// One shape's vertices: each distinct pair of position and texture
// coordinate it names, in the order of first use.
struct ShapeVertices {
  // Parallel to texcoord: entry v of both describes local vertex v, as indices into the loader's
  // arrays. A texcoord entry is negative when the corner names none.
  std::vector<int> position;
  std::vector<int> texcoord;
  // Local vertex numbers, three per triangle; ImportOBJ adds the shape's base to make them indices
  // of the whole surface.
  std::vector<std::uint32_t> corners;
};

}  // namespace

// Works in two passes over the shapes: the first checks indices, merges equal corners and counts,
// so that BeginImport can allocate once for the totals; the second fills the arrays. The mesh is
// stored by EndImport before any texture is looked at.
bool SurfaceMesh::ImportOBJ(const std::string& path, ProjectIO::DBAccessor& database, const VF::Path& meshesFolder) {
  m_vertexCount = 0;
  m_indexCount = 0;
  const std::filesystem::path file(path);
  std::string text;
  {
    // The file is held in memory because it is parsed twice, by the loader and by
    // ReadVertexColours.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      SurfaceImport::Refuse(m_name, "it cannot be opened");
      return false;
    }
    std::ostringstream whole;
    whole << stream.rdbuf();
    text = whole.str();
  }
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, error;
  MaterialLibraries libraries(file.parent_path());
  {
    std::istringstream stream(text);
    // The last argument has the loader split polygons into triangles. The corner arithmetic below
    // and the one material id per triangle depend on it.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, &stream, &libraries, true)) {
      Print(1, "Error reading OBJ file: %s ; %s", m_name.c_str(), error.c_str());
      SurfaceImport::Trailer(__LINE__);
    }
  }
  const std::vector<VertexColour> fileColours = ReadVertexColours(text);
  std::string().swap(text);
  const std::size_t positionCount = attrib.vertices.size() / 3;
  const std::size_t texcoordCount = attrib.texcoords.size() / 2;

  // First pass: every shape's vertices and corners, checked against the
  // arrays they index, and the totals.
  std::vector<ShapeVertices> parts(shapes.size());
  // Counted in 64 bits so that BeginImport can compare the totals with its limit before they are
  // narrowed.
  std::uint64_t vertexTotal = 0, indexTotal = 0, texcoordTotal = 0;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const tinyobj::mesh_t& mesh = shapes[s].mesh;
    ShapeVertices& part = parts[s];
    // Starts empty for each shape, so a vertex used by two shapes is stored twice, and each shape
    // owns a contiguous run of vertices.
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    part.corners.reserve(mesh.indices.size());
    for (const tinyobj::index_t& index : mesh.indices) {
      // The second pass reads the loader's arrays with these indices unchecked, so a bad one has
      // to stop the import here. A negative texture coordinate only means that the corner has
      // none.
      if (index.vertex_index < 0 || static_cast<std::size_t>(index.vertex_index) >= positionCount ||
          (index.texcoord_index >= 0 && static_cast<std::size_t>(index.texcoord_index) >= texcoordCount)) {
        SurfaceImport::Refuse(m_name, "a face of shape \"" + shapes[s].name + "\" names a vertex the file lacks");
        return false;
      }
      // Position in the high half, texture coordinate in the low half; a missing coordinate of -1
      // becomes 0xFFFFFFFF there. Position 4 with coordinates 7 and 8 thus makes two vertices,
      // while a repeated 4 and 7 shares one.
      const std::uint64_t key = (static_cast<std::uint64_t>(index.vertex_index) << 32) |
                                static_cast<std::uint32_t>(index.texcoord_index);
      // The number offered is the next free one; if the pair is already known, emplace keeps the
      // earlier number and the corner reuses it.
      const auto found = seen.emplace(key, static_cast<std::uint32_t>(part.position.size()));
      if (found.second) {
        part.position.push_back(index.vertex_index);
        part.texcoord.push_back(index.texcoord_index);
        if (index.texcoord_index >= 0) texcoordTotal += 2;
      }
      part.corners.push_back(found.first->second);
    }
    // Corners that do not fill a triangle are dropped: 8 count as 6. The second pass rounds the
    // same way, so it writes exactly as many indices as were allocated.
    indexTotal += part.corners.size() / 3 * 3;
    vertexTotal += part.position.size();
  }
  if (indexTotal == 0) {
    SurfaceImport::Refuse(m_name, shapes.empty() ? "it holds no shapes" : "it holds no triangles");
    return false;
  }
  // Each vertex with a coordinate added 2, so the equality holds only when not a single vertex
  // lacks one.
  if (vertexTotal > 0 && texcoordTotal / 2 == vertexTotal) {
    m_hasMaterials = true;
    Print(0, "Texture mapping found.");
  }
  if (!BeginImport(vertexTotal, indexTotal)) return false;
  std::vector<float> positions(3 * vertexTotal);
  Print(0, "Has %d materials.", static_cast<int>(materials.size()));
  // Left empty for zero or one material, where there is no layer to choose between.
  std::vector<std::uint8_t> layers(materials.size() > 1 ? vertexTotal : 0, 0);
  std::vector<std::uint8_t> colours(3 * vertexTotal, 255);
  std::vector<float> uvs(m_hasMaterials ? 2 * vertexTotal : 0);

  // Second pass, shape by shape from a running vertex base.
  std::size_t base = 0, at = 0;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const ShapeVertices& part = parts[s];
    const std::vector<int>& materialIds = shapes[s].mesh.material_ids;
    const std::size_t corners = part.corners.size() / 3 * 3;
    for (std::size_t c = 0; c < corners; ++c) {
      const std::uint32_t local = part.corners[c];
      // If the shapes before hold 24 vertices, local vertex 5 becomes 29. The index position runs
      // on across shapes.
      PutImportIndex(at++, static_cast<std::uint32_t>(base + local));
      if (!layers.empty()) {
        const std::size_t triangle = c / 3;
        // Corner 7 belongs to triangle 2. A triangle without a material has id -1, which is stored
        // as 255.
        const int id = triangle < materialIds.size() ? materialIds[triangle] : -1;
        layers[base + local] = static_cast<std::uint8_t>(id & 0xFF);
      }
    }
    // Colours are taken for a whole shape or not at all: one vertex without a colour leaves the
    // shape white. An empty shape does not turn colours on.
    bool allColoured = !part.position.empty();
    for (std::size_t v = 0; v < part.position.size(); ++v) {
      const std::size_t p = static_cast<std::size_t>(part.position[v]);
      for (int k = 0; k < 3; ++k) positions[3 * (base + v) + k] = static_cast<float>(attrib.vertices[3 * p + k]);
      if (p >= fileColours.size() || !fileColours[p].present) allColoured = false;
    }
    if (allColoured) {
      m_hasColours = true;
      for (std::size_t v = 0; v < part.position.size(); ++v) {
        const VertexColour& colour = fileColours[static_cast<std::size_t>(part.position[v])];
        std::memcpy(&colours[3 * (base + v)], colour.rgb, 3);
      }
    }
    if (m_hasMaterials) {
      for (std::size_t v = 0; v < part.position.size(); ++v) {
        const int t = part.texcoord[v];
        if (t < 0) continue;
        uvs[2 * (base + v)] = static_cast<float>(attrib.texcoords[2 * static_cast<std::size_t>(t)]);
        uvs[2 * (base + v) + 1] = static_cast<float>(attrib.texcoords[2 * static_cast<std::size_t>(t) + 1]);
      }
    }
    base += part.position.size();
  }
  // Frees the working copy before EndImport, which no longer needs it.
  std::vector<ShapeVertices>().swap(parts);
  if (!EndImport(database, meshesFolder, positions, colours, uvs, layers)) return false;
  if (materials.empty()) return true;

  // One texture layer per material that names a file found beside the OBJ.
  std::vector<std::string> images;
  for (const tinyobj::material_t& material : materials) {
    std::string name = material.diffuse_texname;
    const std::size_t blank = name.find_last_of(' ');
    if (blank != std::string::npos && blank + 1 < name.size()) name = name.substr(blank + 1);
    if (name.empty()) {
      // A material without an image still takes a layer; CombineTextureImages passes over the
      // empty entry.
      images.emplace_back();
      const float sum = material.diffuse[0] + material.diffuse[1] + material.diffuse[2];
      // A black diffuse colour is not stored. Others are scaled without rounding, so 0.5 becomes
      // 127.5.
      if (sum > 0.0f) {
        const glm::vec3 colour(material.diffuse[0] * 255.0f, material.diffuse[1] * 255.0f,
                               material.diffuse[2] * 255.0f);
        database.PutValue<glm::vec3>(database.LoadCurrentExperiment() + "::meshColors::" + m_name, colour);
      }
      continue;
    }
    const std::filesystem::path image = file.parent_path() / ForwardSlashes(name);
    std::error_code ignored;
    // The error_code form returns false for a path that cannot be examined, where the other form
    // would throw.
    if (std::filesystem::exists(image, ignored)) {
      images.push_back(image.string());
      Print(0, "Image file %s found", name.c_str());
    }
  }
  // The mesh is already stored, so the result of the texture step does not change that of the
  // import.
  CombineTextureImages(images, database, meshesFolder);
  return true;
}
