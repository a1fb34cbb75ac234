// Scene files written by a Python script from the format's tables: the node
// tree and its world matrices against numpy, the effects and bindings handed
// to the material factory, the tables' replacement rules, the index width,
// and the refusal of bad files (negative and lying counts, short data, bad
// indices and layouts, unparsable XML and numbers, cuts at every offset)
// without a change to the reader's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bdaefixtures.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfmaterials/imaterialfactory.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfeffectrecord.h"
#include "vfframework/vfscene/vfmesh.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfscene/vfscenereader.h"

namespace {

// Records what the reader asks for and hands out instances of one material
// without a program (no GL needed).
class RecordingFactory : public VF::IMaterialFactory {
 public:
  // Both members are copies, so a recorded call keeps the effect as it was when the reader asked,
  // whatever happens to the reader's tables later.
  struct Call {
    VF::EffectRecord effect;
    std::string symbol;
  };
  // The request is recorded before the instance is made, and the list keeps the order of the
  // requests. Nothing is refused here, not even an empty record, so a proxy without material
  // points to a symbol the reader did not ask about.
  std::shared_ptr<VF::MaterialInstance> CreateMaterial(const VF::EffectRecord& effect,
                                                       const std::string& symbol) override {
    calls.push_back({effect, symbol});
    return m_material->CreateInstance(symbol);
  }
  std::vector<Call> calls;

 private:
  VF::MaterialPtr m_material = std::make_shared<VF::Material>("recorded", nullptr);
};

class SceneReaderTest : public ::testing::Test {
 protected:
  // The reader gets a plain pointer to the factory. m_factory is declared before m_reader and so
  // outlives it.
  void SetUp() override {
    ASSERT_EQ(BdaeFixtures::Get().status, 0) << "make_bdae.py failed";
    m_reader.SetMaterialFactory(&m_factory);
  }

  // Takes ownership of the raw pointer the reader returns. A refused file gives null, which
  // becomes an empty unique_ptr.
  std::unique_ptr<VF::SceneNode> Load(const char* name, bool instanced = false) {
    return std::unique_ptr<VF::SceneNode>(m_reader.Load(name, instanced));
  }

  static const Json::Value& Expected() { return BdaeFixtures::Get().expected; }

  // The five proxies of "root-2" in nodes.bdae (the loaded tree stays in
  // m_root); null, with a failure, when the file does not give them.
  const std::vector<VF::RenderProxy>* RootTwoProxies() {
    m_root = Load("nodes.bdae");
    VF::SceneNode* node = m_root != nullptr ? m_root->FindChild("root-2") : nullptr;
    if (node == nullptr || node->GetProxies().size() != 5u) {
      ADD_FAILURE() << "nodes.bdae gave no root-2 with five proxies";
      return nullptr;
    }
    return &node->GetProxies();
  }

  RecordingFactory m_factory;
  VF::SceneReader m_reader;
  std::unique_ptr<VF::SceneNode> m_root;
};

std::vector<std::string> ChildNames(VF::SceneNode* node) {
  std::vector<std::string> names;
  for (int i = 0; i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->GetName());
  return names;
}

TEST_F(SceneReaderTest, NodeTreeAndWorldMatricesMatchTheScript) {
  std::unique_ptr<VF::SceneNode> root = Load("nodes.bdae");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "root");
  EXPECT_EQ(root->FindChild("NotLoaded"), nullptr) << "a visual scene of another id was loaded";

  const Json::Value& nodes = Expected()["nodes"];
  for (const std::string& name : nodes.getMemberNames()) {
    SCOPED_TRACE("node '" + name + "'");
    const Json::Value& expected = nodes[name];
    // The root is taken directly and the other nodes are looked up by name. The parent and root
    // checks below are skipped for it, as there is no parent to compare.
    VF::SceneNode* node = name == "root" ? root.get() : root->FindChild(name);
    ASSERT_NE(node, nullptr);
    if (name != "root") {
      ASSERT_NE(node->GetParent(), nullptr);
      EXPECT_EQ(node->GetParent()->GetName(), expected["parent"].asString());
      EXPECT_EQ(node->GetRoot(), root.get());
    }
    std::vector<std::string> children;
    for (const Json::Value& child : expected["children"]) children.push_back(child.asString());
    // Compares whole lists, so an extra child, a lost one or a changed order fails as well as a
    // wrong name.
    EXPECT_EQ(ChildNames(node), children);
    EXPECT_EQ(static_cast<int>(node->GetProxies().size()), expected["proxies"].asInt());
    EXPECT_TRUE(BdaeFixtures::MatricesNear(node->GetWorldMatrix(), BdaeFixtures::Matrix(expected["world"])));
  }
}

TEST_F(SceneReaderTest, RowMajorMatrixGivesItsTranslation) {
  std::unique_ptr<VF::SceneNode> root = Load("nodes.bdae");
  ASSERT_NE(root, nullptr);
  VF::SceneNode* a = root->FindChild("A");
  ASSERT_NE(a, nullptr);
  // glm stores columns, so local[3] is the fourth column, where the translation belongs. The file
  // writes rows, with 5, 6 and 7 at the ends of the first three. Copied without transposing, they
  // would land in local[0][3], local[1][3] and local[2][3], and local[3] would hold zeros.
  const glm::mat4& local = a->GetLocalMatrix();
  EXPECT_EQ(local[3][0], 5.0f);
  EXPECT_EQ(local[3][1], 6.0f);
  EXPECT_EQ(local[3][2], 7.0f);
  EXPECT_EQ(local[3][3], 1.0f);
  VF::SceneNode* b = root->FindChild("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetLocalMatrix()[3][0], 150.0f);
  EXPECT_EQ(b->GetLocalMatrix()[3][1], -2.0f);
  EXPECT_EQ(b->GetLocalMatrix()[3][2], 3.0f);
  // Numbers beyond what a nine-digit fast parser holds.
  VF::SceneNode* numbers = root->FindChild("Numbers");
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->GetLocalMatrix()[3][0], 0.5f);
  // The comparison is exact. A float cannot hold 1234567890, and the nearest one is 1234567936;
  // the literal rounds to it too, so the reader has to round correctly and not merely come close.
  EXPECT_EQ(numbers->GetLocalMatrix()[3][1], 1234567890.0f);
  EXPECT_EQ(numbers->GetLocalMatrix()[3][2], 1e-25f);
  EXPECT_EQ(numbers->GetLocalMatrix()[0][0], -0.25f);
  EXPECT_EQ(numbers->GetLocalMatrix()[1][1], 2.0f);
  EXPECT_EQ(numbers->GetLocalMatrix()[2][2], 10.0f);
}

TEST_F(SceneReaderTest, InstancedFlagReachesEveryNodeAndEffect) {
  for (const bool instanced : {false, true}) {
    SCOPED_TRACE(instanced ? "instanced" : "not instanced");
    // Both rounds share one factory, so the calls of the first are dropped. Otherwise the second
    // would also check records made with the other flag.
    m_factory.calls.clear();
    std::unique_ptr<VF::SceneNode> root = Load("nodes.bdae", instanced);
    ASSERT_NE(root, nullptr);
    for (const char* name : {"root", "Box", "Box-2", "Inner", "Second"}) {
      VF::SceneNode* node = std::string(name) == "root" ? root.get() : root->FindChild(name);
      ASSERT_NE(node, nullptr) << name;
      EXPECT_EQ(node->IsInstanced(), instanced) << name;
    }
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(m_factory.calls.empty());
    for (const RecordingFactory::Call& call : m_factory.calls) EXPECT_EQ(call.effect.instanced, instanced ? 1 : 0);
  }
}

TEST_F(SceneReaderTest, BindingsChooseEffectsAndUnboundSymbolsGetNoMaterial) {
  const std::vector<VF::RenderProxy>* found = RootTwoProxies();
  ASSERT_NE(found, nullptr);
  const std::vector<VF::RenderProxy>& proxies = *found;
  // The mesh does not depend on the binding: symC's proxy has its geometry although it gets no
  // material.
  for (const VF::RenderProxy& proxy : proxies) EXPECT_NE(proxy.GetMesh(), nullptr);
  EXPECT_NE(proxies[0].GetMaterial(), nullptr);
  EXPECT_NE(proxies[1].GetMaterial(), nullptr);
  EXPECT_EQ(proxies[2].GetMaterial(), nullptr) << "symC is bound to nothing";
  EXPECT_NE(proxies[3].GetMaterial(), nullptr);
  EXPECT_NE(proxies[4].GetMaterial(), nullptr);

  // Five proxies but four calls, because the reader does not ask for symC. From there on the
  // indices shift: proxies 3 and 4 belong to calls 2 and 3.
  ASSERT_EQ(m_factory.calls.size(), 4u);
  // symA: mat-glass, rebound in the file to fx-glass, the later of two.
  EXPECT_EQ(m_factory.calls[0].symbol, "symA");
  EXPECT_EQ(m_factory.calls[0].effect.shading, 7);
  EXPECT_FLOAT_EQ(m_factory.calls[0].effect.transparency.value, 0.9f);
  // symB: the later instance_material of that symbol (mat-room).
  EXPECT_EQ(m_factory.calls[1].symbol, "symB");
  EXPECT_EQ(m_factory.calls[1].effect.shading, 5);
  // symD names an unknown effect, symE an unknown material: empty records.
  for (const std::size_t i : {2u, 3u}) {
    const VF::EffectRecord& effect = m_factory.calls[i].effect;
    EXPECT_EQ(effect.shading, 0);
    EXPECT_EQ(effect.diffuse.kind, 0);
    EXPECT_TRUE(effect.diffuse.texture.empty());
    EXPECT_EQ(effect.transparency.value, 0.0f);
  }
  EXPECT_EQ(m_factory.calls[2].symbol, "symD");
  EXPECT_EQ(m_factory.calls[3].symbol, "symE");
}

// A flat diffuse colour (kind 1) is what the surface shows: the proxy carries
// it as its instance colour (linear, alpha kept). An unbound symbol and the
// empty records of unknown ids keep the white default.
TEST_F(SceneReaderTest, FlatDiffuseColourBecomesTheProxysColour) {
  const std::vector<VF::RenderProxy>* found = RootTwoProxies();
  ASSERT_NE(found, nullptr);
  const std::vector<VF::RenderProxy>& proxies = *found;
  // The script's numbered effects give the diffuse colour (1.1, 1.2, 1.3, 1.4).
  const glm::vec4 authored(std::pow(1.1f, 2.2f), std::pow(1.2f, 2.2f), std::pow(1.3f, 2.2f), 1.4f);
  const struct {
    const char* symbol;
    glm::vec4 colour;
  } cases[] = {{"symA", authored}, {"symB", authored}, {"symC", glm::vec4(1.0f)},
               {"symD", glm::vec4(1.0f)}, {"symE", glm::vec4(1.0f)}};
  // Cases are matched to proxies by position. RootTwoProxies has already made sure of five, so the
  // index stays inside the table.
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    SCOPED_TRACE(cases[i].symbol);
    ASSERT_EQ(proxies[i].GetColors().size(), 1u);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(proxies[i].GetColor()[c], cases[i].colour[c], 1e-5f);
  }
}

TEST_F(SceneReaderTest, EffectPropertiesComeInTheFilesAlphabeticalOrder) {
  std::unique_ptr<VF::SceneNode> root = Load("nodes.bdae");
  ASSERT_NE(root, nullptr);
  ASSERT_FALSE(m_factory.calls.empty());
  const VF::EffectRecord& effect = m_factory.calls[1].effect;  // fx-room, all defaults of the script
  struct Case {
    const char* name;
    const VF::EffectProperty* property;
    int indexInFile;
  };
  // Each property's values are derived from its place in the file, so reading two in the wrong
  // order shows in every field. Place 3, index_of_refraction, has the texture
  // index_of_refraction.tga, kind 3 % 3 = 0, colour (3.1, 3.2, 3.3, 3.4) and value 3.5.
  const Case cases[] = {
      {"ambient", &effect.ambient, 0},           {"diffuse", &effect.diffuse, 1},
      {"emission", &effect.emission, 2},         {"index_of_refraction", &effect.index_of_refraction, 3},
      {"reflective", &effect.reflective, 4},     {"reflectivity", &effect.reflectivity, 5},
      {"shininess", &effect.shininess, 6},       {"specular", &effect.specular, 7},
      {"transparency", &effect.transparency, 8}, {"transparent", &effect.transparent, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float i = static_cast<float>(c.indexInFile);
    EXPECT_EQ(c.property->texture, std::string(c.name) + ".tga");
    EXPECT_EQ(c.property->kind, c.indexInFile % 3);
    EXPECT_FLOAT_EQ(c.property->color.x, i + 0.1f);
    EXPECT_FLOAT_EQ(c.property->color.y, i + 0.2f);
    EXPECT_FLOAT_EQ(c.property->color.z, i + 0.3f);
    EXPECT_FLOAT_EQ(c.property->color.w, i + 0.4f);
    // Transparency's value does not have to follow the numbering. The bindings test checks one
    // such value, 0.9 for fx-glass.
    if (c.indexInFile != 8) {
      EXPECT_FLOAT_EQ(c.property->value, i + 0.5f);
    }
  }
  EXPECT_EQ(effect.shading, 5);
}

TEST_F(SceneReaderTest, TablesKeepTheLaterEntryAndWhatLookupsEntered) {
  std::unique_ptr<VF::SceneNode> root = Load("nodes.bdae");
  ASSERT_NE(root, nullptr);
  // at() throws on an absent key, which fails the test, so these lines check presence and content
  // together.
  EXPECT_EQ(m_reader.GetStrings().at("tool"), "writer");
  EXPECT_EQ(m_reader.GetStrings().at("unit"), "metre");
  EXPECT_EQ(m_reader.GetMaterialEffects().at("mat-glass"), "fx-glass");
  EXPECT_EQ(m_reader.GetEffects().at("fx-glass").shading, 7);
  // Looked up with insertion: an unknown material names the empty effect,
  // an unknown effect gets a zero record.
  EXPECT_EQ(m_reader.GetMaterialEffects().at("mat-unknown"), "");
  EXPECT_EQ(m_reader.GetEffects().count("fx-none"), 1u);
  EXPECT_EQ(m_reader.GetEffects().count(""), 1u);
  // The entries keep the order of the file, and the proxies of root-2 follow them: entry 4 is
  // symE, as is the fifth proxy.
  ASSERT_EQ(m_reader.GetGeometries().at("pair").size(), 5u);
  EXPECT_EQ(m_reader.GetGeometries().at("pair")[4].materialSymbol, "symE");

  // A second file adds to the tables.
  std::unique_ptr<VF::SceneNode> room = Load("room.bdae");
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(m_reader.GetGeometries().count("cube"), 1u);
  EXPECT_EQ(m_reader.GetGeometries().count("pair"), 1u);
}

TEST_F(SceneReaderTest, WithoutSceneElementScenesWithoutIdAreLoaded) {
  std::unique_ptr<VF::SceneNode> root = Load("noscene.bdae");
  ASSERT_NE(root, nullptr);
  // The list has to match exactly, so loading another scene besides these two, or in another
  // order, fails too.
  EXPECT_EQ(ChildNames(root.get()), (std::vector<std::string>{"NoId", "EmptyId"}));
}

TEST_F(SceneReaderTest, IndexWidthFollowsTheIndexCount) {
  std::unique_ptr<VF::SceneNode> root = Load("indices.bdae");
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* node;
    int count;
    bool shortIndices;
  };
  // Both meshes have three vertices, so the index values would fit 16 bits in either. The number
  // of indices alone makes the difference: 65535 is still stored short, 70000 is not.
  for (const Case& c : {Case{"Short", 65535, true}, Case{"Long", 70000, false}}) {
    SCOPED_TRACE(c.node);
    VF::SceneNode* node = root->FindChild(c.node);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetProxies().size(), 1u);
    const VF::Mesh& mesh = *node->GetProxies()[0].GetMesh();
    EXPECT_EQ(mesh.GetIndexCount(), c.count);
    EXPECT_EQ(mesh.GetVertexCount(), 3);
    EXPECT_EQ(mesh.GetStride(), 16);
    // Exactly one of the two index pointers is set, and the other is null. The loop below picks
    // its array by the same flag.
    ASSERT_EQ(mesh.GetRawShortIndices() != nullptr, c.shortIndices);
    ASSERT_EQ(mesh.GetRawIntIndices() != nullptr, !c.shortIndices);
    // The indices repeat 0, 1, 2. The last one shows that the whole array was read: 65534 % 3 = 2
    // for the short mesh and 69999 % 3 = 0 for the long one.
    for (const int i : {0, 1, 2, c.count - 1}) {
      const std::uint32_t index = c.shortIndices ? mesh.GetRawShortIndices()[i] : mesh.GetRawIntIndices()[i];
      EXPECT_EQ(index, static_cast<std::uint32_t>(i % 3)) << "index " << i;
    }
    EXPECT_EQ(mesh.GetAttributeOffset(VF::Mesh::Attribute::Position), 0);
    EXPECT_EQ(mesh.GetAttributeOffset(VF::Mesh::Attribute::Normal), 12);
    // An attribute the mesh lacks is marked by -1, since 0 is a valid offset, used here by the
    // position.
    EXPECT_EQ(mesh.GetAttributeOffset(VF::Mesh::Attribute::Uv), -1);
    // The second vertex is (1, 0, 0) with the normal (0, 0, 100).
    const std::uint8_t* vertex = mesh.GetRawVertices() + 16;
    float position[3];
    // Copied out because the vertices are raw bytes, and memcpy reads floats from them without
    // assumptions about type or alignment. The normal begins at byte 12, so its z is byte 14, read
    // as signed.
    std::memcpy(position, vertex, sizeof(position));
    EXPECT_EQ(position[0], 1.0f);
    EXPECT_EQ(position[1], 0.0f);
    EXPECT_EQ(static_cast<std::int8_t>(vertex[14]), 100);
  }
}

// What the reader holds, to show that a failed load changed none of it.
struct TableSnapshot {
  // The string tables are copied whole, effects are reduced to their shading number and geometries
  // to the addresses of their meshes. A geometry reloaded with equal content thus still counts as
  // changed, because its mesh is another object.
  explicit TableSnapshot(const VF::SceneReader& reader)
      : strings(reader.GetStrings()), materialEffects(reader.GetMaterialEffects()), effectShadings(), geometryMeshes() {
    for (const auto& [id, effect] : reader.GetEffects()) effectShadings[id] = effect.shading;
    for (const auto& [id, entries] : reader.GetGeometries()) {
      for (const VF::SceneReader::GeometryEntry& entry : entries) geometryMeshes[id].push_back(entry.mesh.get());
    }
  }
  bool operator==(const TableSnapshot& other) const = default;

  std::map<std::string, std::string> strings;
  std::map<std::string, std::string> materialEffects;
  std::map<std::string, int> effectShadings;
  std::map<std::string, std::vector<const VF::Mesh*>> geometryMeshes;
};

TEST_F(SceneReaderTest, BadFilesAreRefusedWithTheirReasonAndLeaveTheTables) {
  struct Case {
    const char* file;
    const char* reason;
  };
  // Reasons are parts of the log line, some cut short before the details. For huge_indices,
  // 2147483647 indices of 4 bytes plus 3 vertices of 16 make 8589934636 bytes, a sum that needs 64
  // bits. In bad_index, 3 vertices allow indices 0 to 2. In bad_offset, a normal of 3 bytes at
  // byte 14 would end at 17, past the 16 of the vertex.
  const Case cases[] = {
      {"negative_strings.bdae", "negative string table count -1"},
      {"negative_effects.bdae", "negative effect count -1"},
      {"negative_materials.bdae", "negative material count -1"},
      {"negative_geometries.bdae", "negative geometry count -1"},
      {"negative_entries.bdae", "negative geometry entry count -1"},
      {"negative_vertices.bdae", "negative vertex count -3"},
      {"negative_indices.bdae", "negative index count -3"},
      {"negative_stride.bdae", "negative vertex stride -3"},
      {"huge_indices.bdae", "2147483647 indices and 3 vertices of 16 bytes need 8589934636 bytes"},
      {"huge_vertices.bdae", "3 indices and 2147483647 vertices of 16 bytes need"},
      {"huge_string.bdae", "IO Error. Failed on "},
      {"bad_index.bdae", "index 2 is 3 but the mesh has 3 vertices"},
      {"bad_offset.bdae", "normal attribute at byte 14 does not fit a vertex of 16 bytes"},
      {"bad_offset_negative.bdae", "position attribute at byte -2 does not fit"},
      {"bad_xml.bdae", "the scene XML does not parse: "},
      {"bad_number_0.bdae", "node 'T' <translate> \"1.5x 2 3\": '1.5x' is no number"},
      {"bad_number_1.bdae", "'1e' is no number"},
      {"bad_number_2.bdae", "'++3' is no number"},
      {"bad_number_3.bdae", "'+-3' is no number"},
      {"bad_number_4.bdae", "'nan' is no number"},
      {"bad_number_5.bdae", "'1e50' is no number"},
      {"bad_number_6.bdae", "2 numbers where 3 belong"},
      {"bad_number_7.bdae", "more than 3 numbers"},
      {"bad_number_8.bdae", "'0x10' is no number"},
      {"bad_number_9.bdae", "'1,5' is no number"},
      {"bad_number_matrix.bdae", "<matrix>"},
      {"bad_rotate_under_matrix.bdae", "<rotate> \"0 0 1 x\""},
      {"deep.bdae", "nodes nest deeper than 512 levels"},
  };
  // Every bad file the script wrote has a case here.
  for (const Json::Value& name : Expected()["bad"]) {
    EXPECT_TRUE(
        std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return name.asString() == c.file; }))
        << name.asString() << " has no case";
  }

  // A good file fills the tables first, so that leaving them unchanged means something. With empty
  // tables, a failed load that wiped them would go unnoticed.
  std::unique_ptr<VF::SceneNode> first = Load("nodes.bdae");
  ASSERT_NE(first, nullptr);
  const TableSnapshot before(m_reader);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new capture for each file, so the count of one below covers this load only: the refusal
    // has to be logged, and not twice.
    TestSupport::LogCapture log;
    std::unique_ptr<VF::SceneNode> root = Load(c.file);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(log.Count("E: Scene file " + std::string(c.file) + " cannot be loaded: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    // Compared after every file and not once at the end, so the trace names the file that did the
    // damage.
    EXPECT_TRUE(TableSnapshot(m_reader) == before) << "a failed load changed the reader's tables";
  }
  // The reader still works after the failures.
  std::unique_ptr<VF::SceneNode> again = Load("nodes.bdae");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->FindChild("Box-2"), nullptr);
}

TEST_F(SceneReaderTest, FileCutAtAnyOffsetIsRefused) {
  const std::string whole = TestSupport::ReadFileBytes(BdaeFixtures::Get().dir / "small.bdae");
  ASSERT_GT(whole.size(), 100u);
  // The whole file has to load first. That shows the refusals below come from the cut and not from
  // the file, and it fills the tables the snapshot is taken of.
  std::unique_ptr<VF::SceneNode> complete = Load("small.bdae");
  ASSERT_NE(complete, nullptr);
  const TableSnapshot before(m_reader);

  const std::size_t cuts = std::min<std::size_t>(whole.size(), 1000);
  for (std::size_t k = 0; k < cuts; ++k) {
    // Spreads at most 1000 cuts evenly. Up to 1000 bytes every length is tried; with 2500 bytes
    // the lengths are 0, 2, 5 and so on to 2497. The first is an empty file, and the full length
    // is not reached, since k stays below cuts.
    const std::size_t length = k * whole.size() / cuts;
    const std::string name = "cut_" + std::to_string(length) + ".bdae";
    // The cut file goes into the fixtures' directory, where the reader finds it by its bare name.
    // The checks below do not leave the loop on failure, so the file is removed either way.
    TestSupport::WriteFileBytes(BdaeFixtures::Get().dir / name, whole.substr(0, length));
    TestSupport::LogCapture log;
    std::unique_ptr<VF::SceneNode> root = Load(name.c_str());
    EXPECT_EQ(root, nullptr) << "cut at " << length;
    EXPECT_TRUE(log.Has("Scene file " + name + " cannot be loaded: ")) << "cut at " << length << ": " << log.Text();
    std::filesystem::remove(BdaeFixtures::Get().dir / name);
  }
  EXPECT_TRUE(TableSnapshot(m_reader) == before);
}

TEST_F(SceneReaderTest, MissingFileIsLogged) {
  TestSupport::LogCapture log;
  EXPECT_EQ(Load("no/such/scene.bdae"), nullptr);
  // A file that is not there is told apart from a bad one: the message says opened, while refused
  // content is logged as cannot be loaded.
  EXPECT_TRUE(log.Has("E: Scene file no/such/scene.bdae cannot be opened")) << log.Text();
}

TEST_F(SceneReaderTest, ReaderWithoutFactoryLoadsProxiesWithoutMaterial) {
  // Uses its own reader because SetUp has already given m_reader a factory. The symbols are bound
  // as before, yet with nobody to ask the proxies come without material, and the load still
  // succeeds.
  VF::SceneReader reader;
  std::unique_ptr<VF::SceneNode> root(reader.Load("nodes.bdae", false));
  ASSERT_NE(root, nullptr);
  VF::SceneNode* node = root->FindChild("root-2");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetProxies().size(), 5u);
  for (const VF::RenderProxy& proxy : node->GetProxies()) EXPECT_EQ(proxy.GetMaterial(), nullptr);
}

}  // namespace
