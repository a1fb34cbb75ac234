/*
 * Turns a binary scene file into a tree of SceneNode. Load lets Tables::Read take the string,
 * effect, material and geometry tables, then parses the XML text stored behind them, from which
 * Builder creates the nodes. The tables join the two halves: a node's geometry url finds meshes,
 * and each mesh's symbol leads through the node's bindings to a material, an effect and a render
 * proxy. Problems travel as exceptions that Load catches and logs, and because it works on copies
 * of the member tables, those change only once the whole tree stands.
 */
#include "vfframework/vfscene/vfscenereader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfmaterials/imaterialfactory.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfrenderproxy.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfserialisation.h"

namespace VF {

namespace {

// What is wrong with a scene file; Load logs it with the file's name.
class SceneFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Real scenes nest a handful of levels; the bound keeps a hostile file from
// exhausting the stack here or in the tree's recursive destructor.
constexpr int k_maxNodeDepth = 512;

// Axes shorter than this leave the rotation out (glm would divide by the
// length to normalise).
constexpr float k_minAxisLength = 1.1920929e-7f;
// One 180th of pi: a rotation of 90 in the file becomes about 1.5708 for glm, which takes radians.
constexpr float k_degreesToRadians = 0.0055555557f * 3.1415927f;

std::int32_t ReadInt32(const FileHandle& file) {
  std::int32_t value = 0;
  VFSerialisation::ReadInt(file, value);
  return value;
}

// A negative count would make the callers' loops run zero times and pass for an empty table, so it
// is refused here; the label only serves the message.
std::int32_t ReadCount(const FileHandle& file, const char* what) {
  const std::int32_t count = ReadInt32(file);
  if (count < 0) throw SceneFileError("negative " + std::string(what) + " count " + std::to_string(count));
  return count;
}

std::string ReadText(const FileHandle& file) {
  std::string text;
  VFSerialisation::ReadString(file, text);
  return text;
}

void ReadExactly(const FileHandle& file, void* destination, std::size_t bytes, const char* what) {
  // An empty mesh asks for zero bytes; returning here means that neither the destination nor the
  // file is touched for it.
  if (bytes == 0) return;
  std::size_t got = 0;
  const bool ok = file.Read(static_cast<char*>(destination), bytes, &got);
  // Both answers count: a read that reports success but delivers fewer bytes would leave the tail
  // of the buffer unfilled.
  if (!ok || got != bytes) {
    throw SceneFileError("short read of " + std::string(what) + ": " + std::to_string(got) + " of " +
                         std::to_string(bytes) + " bytes");
  }
}

// In the file's order: alphabetical by property name, then the shading.
void ReadProperty(const FileHandle& file, EffectProperty& property) {
  VFSerialisation::ReadFloat(file, property.color.x);
  VFSerialisation::ReadFloat(file, property.color.y);
  VFSerialisation::ReadFloat(file, property.color.z);
  VFSerialisation::ReadFloat(file, property.color.w);
  VFSerialisation::ReadFloat(file, property.value);
  VFSerialisation::ReadString(file, property.texture);
  property.kind = ReadInt32(file);
}

EffectRecord ReadEffect(const FileHandle& file) {
  EffectRecord effect;
  // The file stores no property names, only values in this order. Moving one entry of the list
  // would shift the meaning of every value read after it.
  for (EffectProperty* property :
       {&effect.ambient, &effect.diffuse, &effect.emission, &effect.index_of_refraction, &effect.reflective,
        &effect.reflectivity, &effect.shininess, &effect.specular, &effect.transparency, &effect.transparent}) {
    ReadProperty(file, *property);
  }
  effect.shading = ReadInt32(file);
  return effect;
}

template <typename Index>
void CheckIndices(const Index* indices, std::int32_t indexCount, std::int32_t vertexCount) {
  for (std::int32_t i = 0; i < indexCount; ++i) {
    // Both sides are compared as signed 64-bit values, so a 32-bit index above 2147483647 stays
    // large and positive. The last valid index is vertexCount - 1, and a mesh with no vertices
    // accepts no index at all.
    if (static_cast<std::int64_t>(indices[i]) >= vertexCount) {
      throw SceneFileError("index " + std::to_string(i) + " is " + std::to_string(indices[i]) + " but the mesh has " +
                           std::to_string(vertexCount) + " vertices");
    }
  }
}

// The XML refers to an id as '#body' while the tables and id attributes hold 'body'; this makes
// the two comparable. Only leading hashes go, so 'a#b' is kept whole, and text made of hashes
// alone becomes empty.
std::string WithoutLeadingHashes(const char* text) {
  const std::string_view view(text);
  const std::size_t first = view.find_first_not_of('#');
  return first == std::string_view::npos ? std::string() : std::string(view.substr(first));
}

// One number of a transform's text: a decimal or scientific float, with at
// most one leading sign ('+' is accepted, which from_chars does not).
bool ParseNumber(std::string_view token, float& value) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    // Once the plus is gone, '+-2' would read as a valid -2, so a second sign is turned away here.
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) return false;
  }
  // Catches the lone '+', which is empty by now.
  if (token.empty()) return false;
  const char* end = token.data() + token.size();
  const std::from_chars_result result = std::from_chars(token.data(), end, value, std::chars_format::general);
  // The whole token has to be used up, so '1.5x' fails although 1.5 was read from it. from_chars
  // also understands 'inf' and 'nan', which isfinite rejects.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// The four characters that XML counts as white space, tested without regard to the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The process-wide table that FreeCache empties.
SceneReader::GeometryTable& ProcessGeometryTable() {
  static SceneReader::GeometryTable table;
  return table;
}

}  // namespace

// The reader's tables as one load sees them: a copy of what earlier loads
// left, with this file's entries over it. Committed only when the load
// succeeds.
struct SceneReader::Tables {
  std::map<std::string, std::string> strings;
  std::map<std::string, EffectRecord> effects;
  // Material id to effect id, the middle step between a node's material binding and its
  // EffectRecord.
  std::map<std::string, std::string> materialEffects;
  GeometryTable geometries;

  // The four tables follow each other without tags, each behind its own count, so the loops must
  // stay in this order. A repeated key replaces the earlier entry, whether that came from this
  // file or from an earlier load.
  void Read(const FileHandle& file) {
    for (std::int32_t i = 0, count = ReadCount(file, "string table"); i < count; ++i) {
      // The key is read in a statement of its own because C++ does not fix the order in which
      // arguments are evaluated; two reads inside one call could swap key and value.
      std::string key = ReadText(file);
      strings.insert_or_assign(std::move(key), ReadText(file));
    }
    for (std::int32_t i = 0, count = ReadCount(file, "effect"); i < count; ++i) {
      std::string id = ReadText(file);
      effects.insert_or_assign(std::move(id), ReadEffect(file));
    }
    for (std::int32_t i = 0, count = ReadCount(file, "material"); i < count; ++i) {
      std::string id = ReadText(file);
      materialEffects.insert_or_assign(std::move(id), ReadText(file));
    }
    for (std::int32_t i = 0, count = ReadCount(file, "geometry"); i < count; ++i) {
      std::string id = ReadText(file);
      std::vector<GeometryEntry> entries;
      for (std::int32_t e = 0, entryCount = ReadCount(file, "geometry entry"); e < entryCount; ++e) {
        GeometryEntry entry;
        try {
          entry.mesh = ReadMesh(file);
        } catch (const std::exception& error) {
          // Adds the place to the reason, giving for example: geometry 'body' mesh 0: index 5 is 9
          // but the mesh has 8 vertices. The id is still intact here, as it is moved away only
          // after the loop.
          throw SceneFileError("geometry '" + id + "' mesh " + std::to_string(e) + ": " + error.what());
        }
        entry.materialSymbol = ReadText(file);
        entries.push_back(std::move(entry));
      }
      geometries.insert_or_assign(std::move(id), std::move(entries));
    }
  }
};

// Turns the document's visual scene into nodes under the root.
class SceneReader::Builder {
 public:
  Builder(Tables& tables, IMaterialFactory* factory) : m_tables(tables), m_factory(factory) {}

  // Picks the scene that the document names as its active one and hangs its top-level nodes under
  // the root. pugixml answers a missing element with a null node instead of failing, so a document
  // without a matching scene leaves the root with no children.
  void VisualScenes(const pugi::xml_node& documentRoot, SceneNode* root) {
    const std::string id =
        WithoutLeadingHashes(documentRoot.child("scene").child("instance_visual_scene").attribute("url").value());
    for (const pugi::xml_node& scene : documentRoot.child("library_visual_scenes").children("visual_scene")) {
      if (id != scene.attribute("id").value()) continue;
      for (const pugi::xml_node& node : scene.children("node")) Node(node, root, root, 1);
    }
  }

 private:
  // Creates one node and then its descendants, parents first. The depth starts at 1 for top-level
  // nodes and is checked before anything is allocated; a throw from any level unwinds to Load,
  // whose root deletes all that was attached so far.
  void Node(const pugi::xml_node& element, SceneNode* parent, SceneNode* root, int depth) {
    if (depth > k_maxNodeDepth) {
      throw SceneFileError("nodes nest deeper than " + std::to_string(k_maxNodeDepth) + " levels");
    }
    const pugi::xml_attribute nameAttribute = element.attribute("name");
    // An unnamed node is numbered by the siblings already present: the third child of 'arm'
    // becomes 'arm-2'. The count is taken before AddChild, so the node does not count itself.
    const std::string name = nameAttribute ? std::string(nameAttribute.value())
                                           : parent->GetName() + "-" + std::to_string(parent->GetChildCount());
    // Read before the node joins the tree, so that a bad transform leaves
    // nothing half made.
    const glm::mat4 local = LocalMatrix(element, name);

    auto* node = new SceneNode(name, root);
    // Has to precede AddProxies, which copies the flag into the effect, and the recursion, where
    // the children inherit it from this node.
    node->SetInstanced(parent->IsInstanced());
    parent->AddChild(node);
    AddProxies(element, node);
    node->SetLocalMatrix(local);

    for (const pugi::xml_node& child : element.children("node")) Node(child, node, root, depth + 1);
  }

  // Gives the node one proxy for each mesh of the geometry it refers to. The tables began as
  // copies of the reader's own, so the url may also name a geometry from an earlier load; an id
  // found in neither leaves the node without proxies.
  void AddProxies(const pugi::xml_node& element, SceneNode* node) {
    const pugi::xml_node instance = element.child("instance_geometry");
    if (!instance) return;
    const auto geometry = m_tables.geometries.find(WithoutLeadingHashes(instance.attribute("url").value()));
    if (geometry == m_tables.geometries.end()) return;

    // Material symbol, as stored with each mesh, to the id of the material this node binds to it.
    // The same geometry can thus look different on two nodes; if a symbol is bound twice, the
    // later binding wins.
    std::map<std::string, std::string> targets;
    for (const pugi::xml_node& bind : instance.children("bind_material")) {
      for (const pugi::xml_node& technique : bind.children("technique_common")) {
        for (const pugi::xml_node& material : technique.children("instance_material")) {
          targets.insert_or_assign(material.attribute("symbol").value(),
                                   WithoutLeadingHashes(material.attribute("target").value()));
        }
      }
    }

    for (const GeometryEntry& entry : geometry->second) {
      RenderProxy proxy;
      proxy.SetMesh(entry.mesh);
      // A mesh whose symbol the node does not bind still gets its proxy, but neither a material
      // nor a colour is set on it.
      const auto target = targets.find(entry.materialSymbol);
      if (target != targets.end()) {
        // Unknown ids are entered as the scene asks for them: an unknown
        // material names the empty effect, an unknown effect is a zero record.
        const std::string& effectId = m_tables.materialEffects[target->second];
        // Taken as a copy, because the instanced flag written next belongs to this node alone; the
        // table's record may serve other nodes and later loads.
        EffectRecord effect = m_tables.effects[effectId];
        effect.instanced = node->IsInstanced() ? 1 : 0;
        if (m_factory != nullptr) proxy.SetMaterial(m_factory->CreateMaterial(effect, entry.materialSymbol));
        // A flat-coloured surface is drawn with the proxy's instance colour;
        // without this its authored diffuse colour was lost and it showed
        // white under the room's light, whatever the model said.
        if (effect.diffuse.kind == EffectProperty::k_kindValue) proxy.SetColor(effect.diffuse.color);
      }
      node->AddProxy(proxy);
    }
  }

  // T x R x S, or the matrix when there is one. Every transform element
  // that is present must parse, even one that the matrix overrides.
  glm::mat4 LocalMatrix(const pugi::xml_node& element, const std::string& nodeName) {
    // The starting values are neutral, so an element that is absent changes nothing in the product
    // below.
    float translate[3] = {0.0f, 0.0f, 0.0f};
    float rotate[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    // Left uninitialised: it is read only when hasMatrix is true, and Numbers returns true only
    // after filling all 16 places.
    float matrix[16];
    const bool hasMatrix = Numbers(element.child("matrix"), nodeName, matrix, 16);
    Numbers(element.child("translate"), nodeName, translate, 3);
    const bool hasRotate = Numbers(element.child("rotate"), nodeName, rotate, 4);
    Numbers(element.child("scale"), nodeName, scale, 3);

    glm::mat4 local(1.0f);
    if (hasMatrix) {
      // The text is row by row, glm is column-major.
      for (int k = 0; k < 16; ++k) local[k % 4][k / 4] = matrix[k];
      // The fourth number of the first row, matrix[3], has gone to local[3][0], which puts the x
      // translation into glm's last column.
      return local;
    }
    // Each glm call multiplies on the right, so a vertex is scaled first, then rotated and finally
    // moved. Reordering the calls would, for instance, scale the translation too.
    local = glm::translate(local, glm::vec3(translate[0], translate[1], translate[2]));
    const glm::vec3 axis(rotate[0], rotate[1], rotate[2]);
    if (hasRotate && glm::length(axis) > k_minAxisLength) {
      local = glm::rotate(local, rotate[3] * k_degreesToRadians, axis);
    }
    return glm::scale(local, glm::vec3(scale[0], scale[1], scale[2]));
  }

  // False when the element is absent; otherwise exactly `count` numbers.
  bool Numbers(const pugi::xml_node& transform, const std::string& nodeName, float* out, int count) {
    if (!transform) return false;
    const std::string_view text = transform.child_value();
    int found = 0;
    std::size_t at = 0;
    while (true) {
      while (at < text.size() && IsSpace(text[at])) ++at;
      // Tested after the white space is skipped, so that trailing blanks or line breaks do not
      // produce an empty token. An element without text ends here at once and fails the count
      // below.
      if (at == text.size()) break;
      std::size_t end = at;
      while (end < text.size() && !IsSpace(text[end])) ++end;
      const std::string_view token = text.substr(at, end - at);
      // Must come before the write to out[found]. With '1 2 3 4' in a translate, found is 3 at the
      // last token, one past the caller's array.
      if (found == count) Malformed(transform, nodeName, "more than " + std::to_string(count) + " numbers");
      if (!ParseNumber(token, out[found])) Malformed(transform, nodeName, "'" + std::string(token) + "' is no number");
      ++found;
      at = end;
    }
    if (found < count) {
      Malformed(transform, nodeName, std::to_string(found) + " numbers where " + std::to_string(count) + " belong");
    }
    return true;
  }

  // Never returns, so callers need no error path of their own. A scale of '1 2' on node 'arm'
  // reports: node 'arm' <scale> "1 2": 2 numbers where 3 belong.
  [[noreturn]] static void Malformed(const pugi::xml_node& transform, const std::string& nodeName,
                                     const std::string& what) {
    throw SceneFileError("node '" + nodeName + "' <" + transform.name() + "> \"" + transform.child_value() +
                         "\": " + what);
  }

  // Not const, since AddProxies enters ids it does not find.
  Tables& m_tables;
  IMaterialFactory* m_factory;
};

SceneReader::SceneReader() = default;

SceneReader::~SceneReader() = default;

SceneNode* SceneReader::Load(const char* path, bool instanced) {
  // A std::string must not be built from a null pointer, so a null path becomes an empty name.
  const std::string name = path != nullptr ? path : "";
  const FileHandle file = FileSystem::OpenFile(name, IFile::FILE_READ, Location::Resources);
  if (!file.Valid()) {
    Print(2, "Scene file %s cannot be opened", name.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
  try {
    // Copies of the members: whatever throws from here on, the reader keeps the tables it had.
    Tables tables{m_strings, m_effects, m_materialEffects, m_geometries};
    tables.Read(file);
    const std::string xml = ReadText(file);

    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
      throw SceneFileError("the scene XML does not parse: " + std::string(parsed.description()) + " at byte " +
                           std::to_string(parsed.offset));
    }

    // Held by a unique_ptr while nodes are added, so an exception from Builder deletes the partial
    // tree.
    auto root = std::make_unique<SceneNode>("root", instanced);
    root->SetInstanced(instanced);
    Builder(tables, m_materialFactory).VisualScenes(document.document_element(), root.get());

    // The commit comes after the last step that can reject the file. It includes the ids that
    // AddProxies entered while the nodes were built.
    m_strings = std::move(tables.strings);
    m_effects = std::move(tables.effects);
    m_materialEffects = std::move(tables.materialEffects);
    m_geometries = std::move(tables.geometries);
    return root.release();
  } catch (const std::exception& error) {
    Print(2, "Scene file %s cannot be loaded: %s", name.c_str(), error.what());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return nullptr;
  }
}

// Reads nine 32-bit integers, then the indices, then the vertices. Everything the header claims is
// checked before the mesh is allocated, and the offsets are handed to the mesh only after its data
// has passed.
std::shared_ptr<Mesh> SceneReader::ReadMesh(const FileHandle& file) {
  // The record's order: position, alpha, colour, normal, uv, uv2 offsets,
  // then vertex count, index count and stride.
  struct OffsetField {
    Mesh::Attribute attribute;
    const char* name;
    std::int64_t bytes;  // what the attribute reads from a vertex
  };
  static constexpr OffsetField k_fields[] = {
      {Mesh::Attribute::Position, "position", 12}, {Mesh::Attribute::Alpha, "alpha", 4},
      {Mesh::Attribute::Color, "colour", 12},      {Mesh::Attribute::Normal, "normal", 3},
      {Mesh::Attribute::Uv, "uv", 8},              {Mesh::Attribute::Uv2, "uv2", 8},
  };
  std::int32_t offsets[6];
  for (std::int32_t& offset : offsets) offset = ReadInt32(file);
  const std::int32_t vertexCount = ReadInt32(file);
  const std::int32_t indexCount = ReadInt32(file);
  const std::int32_t stride = ReadInt32(file);

  if (vertexCount < 0) throw SceneFileError("negative vertex count " + std::to_string(vertexCount));
  if (indexCount < 0) throw SceneFileError("negative index count " + std::to_string(indexCount));
  if (stride < 0) throw SceneFileError("negative vertex stride " + std::to_string(stride));
  for (int i = 0; i < 6; ++i) {
    const std::int64_t offset = offsets[i];
    // An offset of -1 skips the range check and is passed on to the mesh unchanged.
    if (offset == -1) continue;
    // In a vertex of 24 bytes a uv at byte 16 just fits, as 16 + 8 is 24, while one at byte 20
    // would end at 28 and is refused. The 64-bit sum cannot wrap for offsets near the 32-bit
    // limit.
    if (offset < 0 || offset + k_fields[i].bytes > stride) {
      throw SceneFileError(std::string(k_fields[i].name) + " attribute at byte " + std::to_string(offset) +
                           " does not fit a vertex of " + std::to_string(stride) + " bytes");
    }
  }

  const bool shortIndices = Mesh::UsesShortIndices(indexCount);
  // The casts to unsigned rely on the sign checks above, since a negative count would turn into a
  // huge size. With 36 short indices and 24 vertices of 32 bytes the need is 72 + 768 = 840 bytes.
  // Even the largest 32-bit inputs stay below the 64-bit limit.
  const std::uint64_t indexBytes = static_cast<std::uint64_t>(indexCount) * (shortIndices ? 2u : 4u);
  const std::uint64_t vertexBytes = static_cast<std::uint64_t>(vertexCount) * static_cast<std::uint64_t>(stride);
  const std::uint64_t remaining = file.BytesRemaining();
  if (indexBytes + vertexBytes > remaining) {
    throw SceneFileError(std::to_string(indexCount) + " indices and " + std::to_string(vertexCount) +
                         " vertices of " + std::to_string(stride) + " bytes need " +
                         std::to_string(indexBytes + vertexBytes) + " bytes; the file holds " +
                         std::to_string(remaining) + " more");
  }

  auto mesh = std::make_shared<Mesh>();
  if (shortIndices) {
    std::uint16_t* indices = mesh->AllocateShortIndices(indexCount);
    ReadExactly(file, indices, indexBytes, "indices");
    CheckIndices(indices, indexCount, vertexCount);
  } else {
    std::uint32_t* indices = mesh->AllocateIntIndices(indexCount);
    ReadExactly(file, indices, indexBytes, "indices");
    CheckIndices(indices, indexCount, vertexCount);
  }
  ReadExactly(file, mesh->AllocateVertices(vertexCount, stride), vertexBytes, "vertices");
  for (int i = 0; i < 6; ++i) mesh->SetAttributeOffset(k_fields[i].attribute, offsets[i]);
  return mesh;
}

void SceneReader::FreeCache() { ProcessGeometryTable().clear(); }

}  // namespace VF
