// The structure manager without GL: structures written into a project store
// with plyvel and into cache files by scripts/structure_scene.py, what it
// draws against that script's numpy model of a frame (vertices, sphere and
// tube indices, the pick objects' placements), the chain colours of every
// two-byte identifier against numpy, the pick callbacks, the label, damaged
// records, re-injection, and callbacks on the frame thread while a rebuild
// runs on a worker.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/meshset/meshset.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "misc/roomhost.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomscenehost.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/pdbmanagerprobe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/structure_scene.py"; }

// The arguments reach the shell as they are, so callers quote their paths and may add a
// redirection. With "2>&1" the script's error text lands in the output and so in the failure
// message.
std::string RunScript(const std::string& arguments) {
  std::string output;
  const int status =
      TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(Script()) + " " + arguments, &output);
  EXPECT_EQ(status, 0) << arguments << "\n" << output;
  return output;
}

// Offers the manager an object scene and nothing else. The null services are what let these tests
// run without GL, and the reason labels are placed here without a text engine.
class SceneHost : public RoomSceneHost {
 public:
  explicit SceneHost(ObjectScene* objects) : m_objects(objects) {}
  GeometryRenderer* Geometry() const override { return nullptr; }
  LabelTextureFactory* LabelTextures() const override { return nullptr; }
  ObjectScene* Objects() const override { return m_objects; }
  VF::IMaterialFactory* Materials() const override { return nullptr; }
  AudioScene* Audio() const override { return nullptr; }
  VF::EventManager* Events() const override { return nullptr; }
  void ReloadFontStyles() override {}

 private:
  // Not owned: it points at the fixture's m_scene, which has to outlive the registered host.
  ObjectScene* m_objects;
};

Json::Value MatrixJson(const glm::mat4& m) {
  Json::Value out(Json::arrayValue);
  // Column by column, as glm stores it, so element m[c][r] lands at index 4 * c + r and a
  // translation's x, m[3][0], at index 12.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.append(static_cast<double>(m[c][r]));
  return out;
}

Json::Value Vec3Json(const glm::vec3& v) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < 3; ++i) out.append(static_cast<double>(v[i]));
  return out;
}

// The tolerance is absolute near zero and relative for large values: 2e-5 at b = 0, about 0.02 at
// b = 1000. The model's value goes in b, as the tolerance is scaled by it. A NaN on either side
// compares false and so fails.
bool Close(double a, double b) { return std::fabs(a - b) <= 2e-5 * (1.0 + std::fabs(b)); }

// Each test calls Store to have the script write structures, injects the result into a manager,
// and compares what the manager draws with Model, which sends the same structures and placement
// back to the script. Both Model and Pick read m_shown, so they describe the latest Store only.
class PDBManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    // The file name is a dummy; only its folder is wanted. The home variable has to be set first,
    // since the path is resolved from it.
    m_cache = VF::FileSystem::GetAbsolutePath("x.bin", VF::Location::ProgramData).parent_path();
    fs::create_directories(m_cache);
    // Registered under the same key that the tests pass to PDBManager, which is how the manager's
    // pick objects end up in m_scene.
    RoomSceneHost::Register(Key(), std::make_unique<SceneHost>(&m_scene));
    m_settings.SetBool("enablePDBInteraction", true);
    m_settings.SetBool("pdbChainColoring", false);
    m_project = std::make_unique<VoxelProject>();
    ITransformation* t = m_project->GetTransformation();
    // Scale, position and the mesh rotation are all away from their neutral values, so a factor
    // that is dropped or applied in the wrong order moves the vertices and shows up against the
    // model.
    t->SetScale(2.5f);
    t->SetPosition(glm::vec3(0.1f, -0.2f, 0.3f));
    // Each glm call multiplies on the right, so a point is scaled by 0.02 first, then turned by
    // 0.4 radians about y, then moved.
    glm::mat4 meshes = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, -3.0f));
    meshes = glm::rotate(meshes, 0.4f, glm::vec3(0.0f, 1.0f, 0.0f));
    meshes = glm::scale(meshes, glm::vec3(0.02f));
    m_project->GetMeshSetPtr()->SetTransform(meshes);
  }
  void TearDown() override {
    m_project.reset();
    // The managers are locals of the test bodies and are gone by now, so no manager still needs
    // the host. Removing it here drops its pointer to m_scene before that member is destroyed.
    RoomHostTable::RemoveAll(Key());
  }
  // Only the address matters, as a key that is unique to this fixture. There is no Core behind it,
  // so nothing may dereference it.
  Core* Key() { return reinterpret_cast<Core*>(&m_keyByte); }

  // Writes the structures of `structures` (the script's spec entries) into
  // a fresh store and the cache folder; returns the accessor, open.
  ProjectIO::DBAccessor Store(const Json::Value& structures) {
    // Numbered so that a second call in one test gets a store of its own. The spec and result
    // files, by contrast, are overwritten by each call.
    const fs::path db = m_dir / ("db" + std::to_string(m_stores++));
    Json::Value spec;
    spec["db"] = db.string();
    spec["cache"] = m_cache.string();
    spec["structures"] = structures;
    const fs::path specFile = m_dir / "spec.json";
    const fs::path out = m_dir / "shown.json";
    TestSupport::WriteFileBytes(specFile, TestSupport::CompactJson(spec));
    RunScript("store " + ShellQuote(specFile.string()) + " " + ShellQuote(out.string()) + " 2>&1");
    // Replaces what an earlier call left, so references into the old value must not be kept across
    // a second Store.
    m_shown = TestSupport::ParseJson(TestSupport::ReadFileBytes(out));
    ProjectIO::DBAccessor accessor;
    accessor.SetPath(db.wstring());
    EXPECT_TRUE(accessor.Open(false, false));
    return accessor;
  }

  // The counts multiply: residues are per chain and atoms per residue, so 2, 3, 4 makes 24 atoms.
  // `where` picks the places that get the data: the store, the cache folder, both, or neither, as
  // with "transform-only".
  static Json::Value Entry(const std::string& name, int seed, int chains, int residues, int atoms,
                           const std::string& where) {
    Json::Value e;
    e["name"] = name;
    e["seed"] = seed;
    e["chains"] = chains;
    e["residues"] = residues;
    e["atoms"] = atoms;
    e["where"] = where;
    return e;
  }

  // The model's frame for the structures shown (in `order` of m_shown),
  // with this fixture's placement.
  Json::Value Model(const PDBManager& manager, const glm::mat4& transform, bool chainColoring, bool interaction,
                    bool large, const Json::Value& focus = Json::Value(Json::objectValue),
                    const std::vector<int>& order = {}) {
    Json::Value input;
    // The placement is read from the project at the time of the call, so the project must not
    // change between the manager's update and this one.
    input["M"] = MatrixJson(m_project->GetMeshSetPtr()->GetTransform());
    input["transform"] = MatrixJson(transform);
    input["projectMatrix"] = MatrixJson(m_project->GetTransformation()->GetMatrix());
    input["projectScale"] = static_cast<double>(m_project->GetTransformation()->GetScale());
    // The viewer's position for the far-bond rule is the room's origin taken into voxel space.
    input["head"] = Vec3Json(m_project->GetTransformation()->RoomToVoxel(glm::vec3(0.0f)));
    input["chainColoring"] = chainColoring;
    input["interaction"] = interaction;
    input["large"] = large;
    input["focus"] = focus;
    Json::Value structures(Json::arrayValue);
    // Without an explicit order, the structures with no data anywhere are dropped, as the manager
    // does not hold them either. The rest keep the order of the Store call.
    if (order.empty()) {
      for (const Json::Value& s : m_shown)
        if (s["where"].asString() != "none" && s["where"].asString() != "transform-only") structures.append(s);
    } else {
      for (int i : order) structures.append(m_shown[i]);
    }
    input["structures"] = structures;
    (void)manager;
    const fs::path file = m_dir / "model.json";
    TestSupport::WriteFileBytes(file, TestSupport::CompactJson(input));
    return TestSupport::ParseJson(RunScript("model " + ShellQuote(file.string()) + " 2>&1"));
  }

  static void ExpectFrame(const GeometryRenderer& renderer, const Json::Value& model) {
    const auto& vertices = renderer.GetVertices();
    // Settled first, since the loop below indexes the renderer's vertices by the model's count. A
    // failed assertion in here leaves only this helper; the calling test goes on.
    ASSERT_EQ(vertices.size(), model["vertices"].size());
    for (Json::ArrayIndex i = 0; i < model["vertices"].size(); ++i) {
      const Json::Value& v = model["vertices"][i];
      for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(Close(vertices[i].position[k], v["p"][k].asDouble()))
            << "vertex " << i << " component " << k << ": " << vertices[i].position[k] << " vs " << v["p"][k];
      ASSERT_TRUE(Close(vertices[i].size, v["size"].asDouble())) << "vertex " << i << " size";
      // Colours are whole numbers and have to match exactly, unlike positions and sizes, which go
      // through Close.
      for (int k = 0; k < 4; ++k) ASSERT_EQ(vertices[i].colour[k], v["c"][k].asInt()) << "vertex " << i;
    }
    std::vector<std::uint32_t> spheres, tubes;
    for (const Json::Value& i : model["spheres"]) spheres.push_back(i.asUInt());
    for (const Json::Value& i : model["tubes"]) tubes.push_back(i.asUInt());
    // Compared as sequences, so the order of the indices counts too: a tube drawn from the other
    // end fails although it covers the same bond.
    EXPECT_EQ(renderer.GetSphereIndices(), spheres);
    EXPECT_EQ(renderer.GetTubeIndices(), tubes);
  }

  static void ExpectPlacements(const std::vector<std::shared_ptr<InteractiveObject>>& objects,
                               const Json::Value& placements, std::size_t first) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // The model lists the placements of all structures in one row. `first` is the number of pick
      // objects in the structures before this one, so in a frame of 24 and 18 objects the second
      // structure starts at 24.
      const Json::Value& p = placements[static_cast<Json::ArrayIndex>(first + i)];
      const InteractiveObject& o = *objects[i];
      ASSERT_TRUE(Close(o.GetRadius(), p["scale"].asDouble())) << "pick object " << i;
      for (int k = 0; k < 3; ++k) ASSERT_TRUE(Close(o.GetPosition()[k], p["position"][k].asDouble())) << i;
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
          ASSERT_TRUE(Close(o.GetRotation()[c][r], p["rotation"][c * 3 + r].asDouble())) << i << " " << c << r;
    }
  }

  // The pick object of chain c, residue r, atom a of structure s.
  std::shared_ptr<InteractiveObject> Pick(const PDBManager& manager, std::size_t s, int c, int r, int a) {
    const Json::Value& chains = m_shown[static_cast<Json::ArrayIndex>(s)]["structure"]["chains"];
    // Pick objects lie in one flat list: chain by chain, residue by residue, atom by atom. With 2
    // chains of 3 residues of 3 atoms, c = 1, r = 2, a = 1 gives 9 + 6 + 1 = 16.
    std::size_t index = 0;
    for (int cc = 0; cc < c; ++cc)
      for (const Json::Value& res : chains[cc]["residues"]) index += res["atoms"].size();
    for (int rr = 0; rr < r; ++rr) index += chains[c]["residues"][rr]["atoms"].size();
    // `s` counts both the script's entries and the manager's structures, so the two agree only if
    // every entry before it was loaded. A wrong index throws from at() instead of reading past the
    // end.
    return manager.GetPickObjects(s).at(index + static_cast<std::size_t>(a));
  }

  char m_keyByte = 0;
  TestSupport::TempDir m_dir;
  fs::path m_cache;
  int m_stores = 0;
  // Holds the pick objects' layer that the tests count. SceneHost keeps a bare pointer to it.
  ObjectScene m_scene;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<VoxelProject> m_project;
  // The script's account of the last Store, one entry per structure in the order asked for, with
  // its atoms and the size of its record.
  Json::Value m_shown;
};

TEST_F(PDBManagerTest, NothingIsHeldWithoutAStoredStructureOrACacheFile) {
  PDBManager manager(Key());
  EXPECT_FALSE(manager.HasPDBs());
  Json::Value structures(Json::arrayValue);
  // These entries leave a name in the store but no atoms there or in the cache, so the manager has
  // to ignore them without adding pick objects.
  structures.append(Entry("1AAA", 1, 1, 1, 2, "transform-only"));
  structures.append(Entry("1AAB", 2, 1, 1, 2, "transform-only"));
  manager.InjectDB(Store(structures));
  EXPECT_FALSE(manager.HasPDBs());
  EXPECT_TRUE(m_scene.GetLayerObjects(PDBManager::k_layer).empty());
}

// A stored structure wins over its cache file (whose coordinates the script
// shifts), a cache file serves where nothing is stored, and the frame is
// the model's: sizes, colours, one tube per bond drawn second atom first,
// chains batched, and the pick objects' scale and poses.
TEST_F(PDBManagerTest, UpdateDrawsWhatTheModelDrawsWithTheStoredCopyPreferred) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("1BBB", 11, 2, 3, 4, "both"));
  structures.append(Entry("2CCC", 12, 3, 2, 3, "cache"));
  structures.append(Entry("3DDD", 13, 1, 2, 2, "transform-only"));
  PDBManager manager(Key());
  // Uneven on purpose of the comparison: with a different factor on each axis, mixing up axes or
  // skipping the manager's own transform cannot go unnoticed.
  const glm::mat4 own = glm::scale(glm::mat4(1.0f), glm::vec3(1.5f, 0.5f, 2.0f));
  manager.SetTransform(own);
  manager.InjectDB(Store(structures));
  // Two of the three: 3DDD has neither a stored record nor a cache file. The pick objects are then
  // 2 * 3 * 4 = 24 and 3 * 2 * 3 = 18, 42 in all.
  ASSERT_EQ(manager.GetStructureCount(), 2u);
  EXPECT_TRUE(manager.HasPDBs());
  EXPECT_EQ(m_scene.GetLayerObjects(PDBManager::k_layer).size(), 2u * 3 * 4 + 3u * 2 * 3);

  for (bool chains : {false, true}) {
    SCOPED_TRACE(chains ? "chain colouring" : "element colours");
    // The setting is changed under a living manager, which picks it up at the next Update without
    // a new injection.
    m_settings.SetBool("pdbChainColoring", chains);
    GeometryRenderer renderer(0);
    EXPECT_TRUE(manager.Update(&renderer, m_project.get()));
    const Json::Value model = Model(manager, own, chains, true, false);
    ExpectFrame(renderer, model);
    // The pick objects' poses are checked only after this call. It takes a null renderer, in which
    // case there is simply no label to draw.
    manager.UpdateSynchronous(nullptr, m_project.get());
    ExpectPlacements(manager.GetPickObjects(0), model["placements"], 0);
    ExpectPlacements(manager.GetPickObjects(1), model["placements"], manager.GetPickObjects(0).size());
  }
}

TEST_F(PDBManagerTest, ChainColoursOfEveryTwoByteIdentifierAreNumpys) {
  std::istringstream lines(RunScript("chains 2>&1"));
  // Read as numbers: extracting into a char would take a single digit of the text. The cast below
  // then turns each number into the identifier's byte.
  int a, b;
  unsigned red, green, blue;
  int rows = 0;
  while (lines >> a >> b >> red >> green >> blue) {
    const glm::uvec3 colour = PDBManager::ChainColor({static_cast<char>(a), static_cast<char>(b)});
    ASSERT_EQ(colour, glm::uvec3(red, green, blue)) << "chain bytes " << a << " " << b;
    ++rows;
  }
  // The loop stops at the first line that does not parse, so the full count of 65536 rows is what
  // proves that no identifier was left out.
  EXPECT_EQ(rows, 256 * 256);
  // Two fixed values beside the script's table, so that an error shared by the script and the
  // manager would still show.
  EXPECT_EQ(PDBManager::ChainColor({'A', ' '}), glm::uvec3(220, 2, 213));
  EXPECT_EQ(PDBManager::ChainColor({'B', ' '}), glm::uvec3(9, 183, 132));
  // Whatever the element, under chain colouring.
  PDBManager manager(Key());
  Atom atom;
  atom.chainId = {'A', ' '};
  atom.red = 255;
  m_settings.SetBool("pdbChainColoring", true);
  GeometryRenderer renderer(0);
  // The manager holds no structure here; the update is needed only because GetAtomColor follows
  // the colouring setting as of the last Update.
  manager.Update(&renderer, m_project.get());
  EXPECT_EQ(manager.GetAtomColor(atom), glm::uvec3(220, 2, 213));
  m_settings.SetBool("pdbChainColoring", false);
  manager.Update(&renderer, m_project.get());
  EXPECT_EQ(manager.GetAtomColor(atom), glm::uvec3(255, 0, 0));
}

TEST_F(PDBManagerTest, TheLabelReadsItsFiveLines) {
  Atom atom;
  // The padding is part of the name and stays in the label: "Atom: " followed by " CA " gives two
  // spaces before the C and one after the A. The chain's second byte is kept in the same way.
  atom.name = {' ', 'C', 'A', ' '};
  atom.residueName = {'A', 'L', 'A'};
  atom.serial = 12;
  atom.residueSequence = 5;
  atom.chainId = {'A', ' '};
  EXPECT_EQ(PDBManager::AtomLabel(atom), "Atom:  CA \nSerial: 12\nResidue: ALA \nSequence: 5\nChain: A ");
}

// Hover, release and deselection as the pick callbacks give them, the
// focus mode they draw and the label billboard over the focus atom.
TEST_F(PDBManagerTest, PickCallbacksSetTheFocusThatUpdateDraws) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("4EEE", 21, 2, 3, 3, "embedded"));
  structures.append(Entry("5FFF", 22, 1, 2, 2, "embedded"));
  PDBManager manager(Key());
  manager.InjectDB(Store(structures));
  ASSERT_EQ(manager.GetStructureCount(), 2u);
  const Json::Value& chains = m_shown[0]["structure"]["chains"];
  // `chains` refers into m_shown, so this test must not call Store again while these helpers are
  // in use.
  const auto atomOf = [&](int c, int r, int a) { return chains[c]["residues"][r]["atoms"][a]; };
  // Puts the label together from the script's values and not through AtomLabel, so that the
  // manager's text is compared with an independent one.
  const auto labelOf = [&](const Json::Value& a) {
    return "Atom: " + a["name"].asString() + "\nSerial: " + std::to_string(a["serial"].asInt()) +
           "\nResidue: " + a["res"].asString() + " \nSequence: " + std::to_string(a["seq"].asInt()) +
           "\nChain: " + a["chain"].asString();
  };

  const auto hovered = Pick(manager, 0, 1, 2, 1);
  hovered->GetHoverEnterCallback()(true);
  PDBManager::Focus focus = manager.GetFocus(0);
  EXPECT_TRUE(focus.hovered);
  EXPECT_FALSE(focus.selected);
  EXPECT_EQ(focus.atom.serial, atomOf(1, 2, 1)["serial"].asInt());
  // Sequence numbers start at 1 in these structures, while Pick and the model count residues from
  // 0: residue index 2 has sequence 3.
  EXPECT_EQ(focus.residue.sequence, 3);
  EXPECT_EQ(focus.label, labelOf(atomOf(1, 2, 1)));
  // Focus is kept per structure, so hovering an atom of the first one leaves the second alone.
  EXPECT_FALSE(manager.GetFocus(1).hovered);

  // The focus mode: the focus residue large, every atom small and grey.
  GeometryRenderer renderer(0);
  manager.Update(&renderer, m_project.get());
  Json::Value focusJson;
  // Zero-based places of the focus residue, under the structure's own index as a string key.
  focusJson["0"]["chain"] = 1;
  focusJson["0"]["residue"] = 2;
  ExpectFrame(renderer, Model(manager, glm::mat4(1.0f), false, true, false, focusJson));

  // One billboard at the focus atom (raised by 0.05 of the label's height,
  // none without a text engine) for the one structure in focus.
  GeometryRenderer front(0);
  // A fresh renderer gets only what UpdateSynchronous adds, apart from the frame that Update drew,
  // so the one billboard can be counted by itself.
  manager.UpdateSynchronous(&front, m_project.get());
  ASSERT_EQ(front.GetBillboards().size(), 1u);
  const GeometryVertex& v = front.GetVertices()[static_cast<std::size_t>(front.GetBillboards()[0].vertex)];
  const glm::vec4 expected =
      m_project->GetMeshSetPtr()->GetTransform() * glm::vec4(atomOf(1, 2, 1)["x"].asFloat(),
                                                             atomOf(1, 2, 1)["y"].asFloat(),
                                                             atomOf(1, 2, 1)["z"].asFloat(), 1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.position[k], expected[k], 1e-4f);
  EXPECT_FLOAT_EQ(v.size, 0.0005f);

  // Release selects and replaces the focus; hovering another atom of a
  // selected structure changes nothing.
  const auto released = Pick(manager, 0, 0, 1, 0);
  // Goes to an atom of another chain than the hovered one, so that a focus left over from the
  // hover would be noticed.
  released->GetReleaseCallback()();
  focus = manager.GetFocus(0);
  EXPECT_TRUE(focus.selected);
  EXPECT_EQ(focus.atom.serial, atomOf(0, 1, 0)["serial"].asInt());
  Pick(manager, 0, 0, 0, 2)->GetHoverEnterCallback()(false);
  EXPECT_EQ(manager.GetFocus(0).atom.serial, atomOf(0, 1, 0)["serial"].asInt());
  EXPECT_EQ(manager.GetFocus(0).label, labelOf(atomOf(0, 1, 0)));

  // Deselection leaves hovered; hover end clears it; the focus fields stay
  // but nothing draws them.
  released->GetThirdCallback()();
  // Selected and hovered are separate flags: the release set the first without clearing the
  // second, so the structure is still hovered once it is deselected.
  focus = manager.GetFocus(0);
  EXPECT_FALSE(focus.selected);
  EXPECT_TRUE(focus.hovered);
  hovered->GetHoverExitCallback()(true);
  focus = manager.GetFocus(0);
  EXPECT_FALSE(focus.hovered);
  EXPECT_EQ(focus.atom.serial, atomOf(0, 1, 0)["serial"].asInt());
  GeometryRenderer after(0);
  // With both flags down no label is made, even though GetFocus still returns the old atom. The
  // flags decide what is drawn, not the focus fields.
  manager.UpdateSynchronous(&after, m_project.get());
  EXPECT_TRUE(after.GetBillboards().empty());
  GeometryRenderer normal(0);
  manager.Update(&normal, m_project.get());
  ExpectFrame(normal, Model(manager, glm::mat4(1.0f), false, true, false));
}

// "enablePDBInteraction" off clears the layer at the next update, draws no
// focus and no label; on again puts the pick objects back and clears the
// selections.
TEST_F(PDBManagerTest, InteractionSwitchedOffAndOnFollowsTheSetting) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("6GGG", 31, 1, 2, 3, "embedded"));
  PDBManager manager(Key());
  manager.InjectDB(Store(structures));
  const std::size_t objects = manager.GetPickObjects(0).size();
  ASSERT_EQ(m_scene.GetLayerObjects(PDBManager::k_layer).size(), objects);
  // Selected before the switch, so that the checks below can tell a selection that is merely
  // hidden from one that is cleared.
  Pick(manager, 0, 0, 1, 1)->GetReleaseCallback()();
  ASSERT_TRUE(manager.GetFocus(0).selected);

  m_settings.SetBool("enablePDBInteraction", false);
  GeometryRenderer off(0);
  // The return value reports whether interaction is on, as of this update.
  EXPECT_FALSE(manager.Update(&off, m_project.get()));
  EXPECT_TRUE(m_scene.GetLayerObjects(PDBManager::k_layer).empty());
  ExpectFrame(off, Model(manager, glm::mat4(1.0f), false, false, false));
  GeometryRenderer front(0);
  manager.UpdateSynchronous(&front, m_project.get());
  EXPECT_TRUE(front.GetBillboards().empty());
  // Not even the label's anchor vertex may be added while interaction is off.
  EXPECT_TRUE(front.GetVertices().empty());

  m_settings.SetBool("enablePDBInteraction", true);
  GeometryRenderer on(0);
  // One update is enough to restore the layer with the same number of pick objects; no new
  // injection is needed.
  EXPECT_TRUE(manager.Update(&on, m_project.get()));
  EXPECT_EQ(m_scene.GetLayerObjects(PDBManager::k_layer).size(), objects);
  EXPECT_FALSE(manager.GetFocus(0).selected);
  ExpectFrame(on, Model(manager, glm::mat4(1.0f), false, true, false));
}

// In large-structures mode bonds whose first atom lies D = 180 s or farther
// from the viewer are left out; the mesh set's scale makes D small enough
// here for some bonds to go.
TEST_F(PDBManagerTest, LargeStructuresLeaveOutFarBonds) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("7HHH", 41, 2, 4, 4, "embedded"));
  PDBManager manager(Key());
  manager.InjectDB(Store(structures));
  // Sets the mode directly: the structure has only 2 * 4 * 4 = 32 atoms, far too few to switch it
  // on by number.
  PDBManagerProbe::SetLargeStructures(manager, true);
  GeometryRenderer renderer(0);
  manager.Update(&renderer, m_project.get());
  const Json::Value culled = Model(manager, glm::mat4(1.0f), false, true, true);
  const Json::Value whole = Model(manager, glm::mat4(1.0f), false, true, false);
  // The comparison means something only if the rule removes some bonds and keeps others, so both
  // ends are checked on the model before the manager's frame is.
  ASSERT_LT(culled["tubes"].size(), whole["tubes"].size()) << "the fixture culls no bond";
  ASSERT_GT(culled["tubes"].size(), 0u) << "the fixture culls every bond";
  ExpectFrame(renderer, culled);
}

// A second injection (an experiment switch) holds each structure once.
TEST_F(PDBManagerTest, ReinjectionHoldsEachStructureOnce) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("8III", 51, 1, 2, 2, "embedded"));
  structures.append(Entry("8IIJ", 52, 1, 1, 3, "cache"));
  PDBManager manager(Key());
  // The accessor is kept, so that the same store can be injected twice.
  ProjectIO::DBAccessor db = Store(structures);
  manager.InjectDB(db);
  const std::size_t objects = m_scene.GetLayerObjects(PDBManager::k_layer).size();
  manager.InjectDB(db);
  EXPECT_EQ(manager.GetStructureCount(), 2u);
  // Still 4 + 3 = 7 objects: the second injection has to take the first one's out of the layer
  // before it adds its own.
  EXPECT_EQ(m_scene.GetLayerObjects(PDBManager::k_layer).size(), objects);
  GeometryRenderer renderer(0);
  manager.Update(&renderer, m_project.get());
  // The frame is checked as well as the counts, since a structure held twice would add its
  // vertices and indices a second time.
  ExpectFrame(renderer, Model(manager, glm::mat4(1.0f), false, true, false));
}

// A stored record or a cache file cut at every byte is skipped with one
// line naming it; the structures beside it still load.
TEST_F(PDBManagerTest, CutRecordsAndCacheFilesAreSkippedWithALine) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("9JJJ", 61, 1, 1, 2, "embedded"));
  structures.append(Entry("9JJK", 62, 1, 1, 2, "embedded"));
  PDBManager manager(Key());
  ProjectIO::DBAccessor db = Store(structures);
  // PutRaw and GetRaw are given the whole key with its "default::" prefix, while Delete further
  // down gets the key without it.
  const std::string key = "default::embeddedPDBs::9JJJ";
  std::string whole;
  ASSERT_TRUE(db.GetRaw(key, whole));
  ASSERT_EQ(whole.size(), m_shown[0]["size"].asUInt());
  // From one byte up to one short of the whole, so each possible cut is tried; an empty record is
  // not among them.
  for (std::size_t n = 1; n < whole.size(); ++n) {
    SCOPED_TRACE("stored record cut to " + std::to_string(n) + " bytes");
    db.PutRaw(key, whole.substr(0, n));
    // Made anew in each round, so the count below covers a single injection and has to be exactly
    // one.
    TestSupport::LogCapture log;
    manager.InjectDB(db);
    ASSERT_EQ(manager.GetStructureCount(), 1u);
    ASSERT_EQ(log.Count("The stored structure \"" + key + "\" does not read ("), 1u) << log.Text();
  }
  // A stored record is preferred to the cache file, so the cut one left by the loop has to go
  // before the cache file is looked at.
  db.Delete("embeddedPDBs::9JJJ");
  const fs::path cache = m_cache / "9JJJ.bin";
  for (std::size_t n = 1; n < whole.size(); ++n) {
    SCOPED_TRACE("cache file cut to " + std::to_string(n) + " bytes");
    // The stored record's bytes serve as the cache file too, as both places hold the same format.
    TestSupport::WriteFileBytes(cache, whole.substr(0, n));
    TestSupport::LogCapture log;
    manager.InjectDB(db);
    ASSERT_EQ(manager.GetStructureCount(), 1u);
    ASSERT_EQ(log.Count("The structure cache file " + cache.string() + " does not read ("), 1u) << log.Text();
  }
  // The same file uncut loads again, which shows that the cuts alone caused the skips and that a
  // skipped structure can come back at a later injection.
  TestSupport::WriteFileBytes(cache, whole);
  manager.InjectDB(db);
  EXPECT_EQ(manager.GetStructureCount(), 2u);
}

// The pick callbacks on this (the frame) thread while rebuilds run on
// another, as the project runs them.
TEST_F(PDBManagerTest, PickCallbacksDuringARebuildOnAnotherThread) {
  Json::Value structures(Json::arrayValue);
  structures.append(Entry("1KKK", 71, 2, 3, 3, "embedded"));
  PDBManager manager(Key());
  manager.InjectDB(Store(structures));
  // A copy of the list, taken before the other thread starts. Its shared pointers keep the objects
  // alive whatever the rebuilds do.
  const std::vector<std::shared_ptr<InteractiveObject>> objects = manager.GetPickObjects(0);
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread rebuild([&] {
    // Runs until told to stop and in any case for 20 rebuilds, so a frame loop that finishes early
    // does not leave the test with hardly any.
    while (!stop.load() || rebuilds.load() < 20) {
      // Each thread fills a renderer of its own; the manager and the project are what they share,
      // and the project is not changed while both run.
      GeometryRenderer renderer(0);
      manager.Update(&renderer, m_project.get());
      ++rebuilds;
    }
  });
  // The structure has 2 * 3 * 3 = 18 pick objects, so 200 rounds go over all of them eleven times
  // and over the first two once more.
  for (int round = 0; round < 200; ++round) {
    const auto& object = objects[static_cast<std::size_t>(round) % objects.size()];
    object->GetHoverEnterCallback()(true);
    object->GetReleaseCallback()();
    GeometryRenderer front(0);
    manager.UpdateSynchronous(&front, m_project.get());
    // Undoes the release and then the hover, so each round ends without a focus. The two checks
    // after the join rely on this.
    object->GetThirdCallback()();
    object->GetHoverExitCallback()(true);
  }
  stop.store(true);
  // Joined before the focus is read, so that no rebuild is still at work, and before the thread
  // object is destroyed, which would end the program if it were still joinable.
  rebuild.join();
  EXPECT_FALSE(manager.GetFocus(0).hovered);
  EXPECT_FALSE(manager.GetFocus(0).selected);
}

}  // namespace
