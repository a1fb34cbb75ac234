// The mesh manager's per-surface records: transforms as the closed store
// holds them (read with plyvel), tags, the refusal of keys longer than a
// key may be, and the copy of stored materials to new surface names.
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "../meshset/surfaceoracle.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshnames.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// Gives the bytes that VFSerialisation::Write makes for a value, used both to store a legacy
// record and as the expected content of a material file.
template <typename T>
std::string Encode(const T& value) {
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle stream(memory, VF::Path());
  VFSerialisation::Write(stream, value);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

class MeshManagerStoreTest : public ::testing::Test {
 protected:
  // The database belongs to the fixture and is opened before a manager gets it; a failed open ends
  // the test before its body runs.
  void SetUp() override {
    m_database.SetPath(m_dir.Path() / "db");
    ASSERT_TRUE(m_database.Open(true, true));
  }
  fs::path Meshes() const { return m_dir.Path() / "brain_meshes"; }
  fs::path Material(const std::string& name) const { return MeshMaterialFilePath(Meshes() / "default" / name); }
  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

TEST_F(MeshManagerStoreTest, TransformsAreStoredAsSixteenFloatsColumnByColumn) {
  MeshManager manager;
  manager.InjectDB(m_database, Meshes(), false);
  glm::mat4 matrix = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  // glm indexes by column first, so this lands in the second stored float; a row-by-row store
  // would put it fifth.
  matrix[0][1] = 0.5f;  // column 0, row 1
  EXPECT_TRUE(manager.StoreMeshTransform(matrix, "cell_3.obj"));
  EXPECT_TRUE(manager.StoreMeshSetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4))));
  // LevelDB allows one process at a time on a database, so it must be closed before the oracle
  // opens it.
  m_database.Close();
  EXPECT_EQ(SurfaceOracle::Run("floats " + TestSupport::ShellQuote((m_dir.Path() / "db").string()) +
                               " default::meshTransform::cell_3.obj 1 0.5 0 0 0 1 0 0 0 0 1 0 1 2 3 1"),
            "ok");
  // The transform of the whole set has a key without a surface name. Its scale factors 2, 3 and 4
  // are the floats 1, 6 and 11 of the sixteen.
  EXPECT_EQ(SurfaceOracle::Run("floats " + TestSupport::ShellQuote((m_dir.Path() / "db").string()) +
                               " default::meshTransform 2 0 0 0 0 3 0 0 0 0 4 0 0 0 0 1"),
            "ok");
}

TEST_F(MeshManagerStoreTest, TagsOfASurfaceAndAbsentTags) {
  m_database.PutValue("default::meshSpecificTags::a.b", std::vector<std::string>{"cortex", "left"});
  MeshManager manager;
  manager.InjectDB(m_database, Meshes(), false);
  EXPECT_EQ(manager.GetMeshSpecificTags("a.b"), (std::vector<std::string>{"cortex", "left"}));
  // The lookup takes the whole name: a is the start of a.b, yet gets none of its tags.
  EXPECT_TRUE(manager.GetMeshSpecificTags("a").empty());
  // The material path replaces the ending of the name, while the mesh path keeps the name as it
  // is.
  EXPECT_EQ(manager.MaterialFilePath("a.b").filename().string(), "a.mtl");
  EXPECT_EQ(manager.MeshFilePath("a.b").filename().string(), "a.b");
}

// A family read from the store names its surfaces by the piece of each key
// after the last ':', so a name an older version stored with ':' inside it
// comes back as its last part.
TEST_F(MeshManagerStoreTest, AFamilysKeysNameTheirSurfacesByTheirLastPart) {
  for (const char* name : {"cell_3", "a.b", "old:part", "x::y"})
    m_database.PutValue(std::string("default::meshColors::") + name, std::string("colour"));
  std::vector<std::pair<std::string, std::string>> family;
  ASSERT_TRUE(m_database.GetAllWithPrefix("default::meshColors::", family));
  std::vector<std::string> names;
  for (const auto& entry : family) names.push_back(MeshNameFromKey(entry.first));
  // LevelDB lists the keys in byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"a.b", "cell_3", "part", "y"}));
  // Without a ':' the whole key is the name; a key that ends in ':' gives an empty one.
  EXPECT_EQ(MeshNameFromKey("plain"), "plain");
  EXPECT_EQ(MeshNameFromKey("default::meshColors::"), "");
}

TEST_F(MeshManagerStoreTest, AKeyLongerThanAKeyMayBeIsRefusedNotCut) {
  // With the 27 characters of default::meshSpecificTags:: the key comes to 1127, over the limit of
  // 1023.
  const std::string name(1100, 'x');
  const std::string full = "default::meshSpecificTags::" + name;
  // What the cut key names: a record another name owns.
  m_database.PutValue(full.substr(0, 1023), std::vector<std::string>{"someone else's"});
  MeshManager manager;
  manager.InjectDB(m_database, Meshes(), false);
  TestSupport::LogCapture log;
  EXPECT_TRUE(manager.Key("meshSpecificTags::" + name).empty());
  // Cut to 1023 characters, the key would find the record stored above, so an empty list shows
  // that the lookup was refused.
  EXPECT_TRUE(manager.GetMeshSpecificTags(name).empty());
  // The refusal reaches the caller as false; this key would have 24 + 1100 = 1124 characters.
  EXPECT_FALSE(manager.StoreMeshTransform(glm::mat4(2.0f), name));
  EXPECT_TRUE(log.Has("longer than the 1023")) << log.Text();
  EXPECT_EQ(manager.Key("meshMeta::x"), "default::meshMeta::x");
}

// A surface's materials come from its file or from a legacy record in the store, and are copied to
// a file per target. A file is copied even when its texture is empty, a legacy record with an
// empty texture is not, and a signed store or a closing manager writes no target.
TEST_F(MeshManagerStoreTest, StoredMaterialsAreCopiedToTheTargets) {
  MeshMaterialList textured;
  textured.textureType = 9;
  textured.textureSize[0] = 2;
  textured.textureSize[1] = 2;
  textured.textureSize[2] = 1;
  textured.textureData = {0xff, 0xff, 0xff, 0xff, 16, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  textured.colours = {glm::vec3(1, 2, 3)};
  MeshMaterialList empty;
  struct Case {
    const char* what;
    bool file, legacy, emptyTexture, isSigned, closing;
    bool written;
  };
  for (const Case& c : {Case{"file", true, false, false, false, false, true},
                        Case{"legacy key", false, true, false, false, false, true},
                        Case{"neither", false, false, false, false, false, false},
                        Case{"empty-texture file", true, false, true, false, false, true},
                        Case{"empty legacy key", false, true, true, false, false, false},
                        Case{"signed", true, false, false, true, false, false},
                        Case{"closing", true, false, false, false, true, false}}) {
    SCOPED_TRACE(c.what);
    // Target files written by an earlier row would otherwise still exist and pass for this row's
    // result.
    fs::remove_all(Meshes());
    m_database.DeleteAllWithPrefix("meshMaterials::");
    const MeshMaterialList& source = c.emptyTexture ? empty : textured;
    if (c.file) ASSERT_TRUE(WriteMeshMaterialFile(Material("cell_3.obj"), source));
    if (c.legacy) m_database.PutRaw("default::meshMaterials::cell_3.obj", Encode(source));
    MeshManager manager;
    manager.InjectDB(m_database, Meshes(), c.isSigned);
    manager.SetClosing(c.closing);
    manager.StoreMeshMaterials("cell_3.obj", {"part_1.obj", "part_2"});
    for (const char* target : {"part_1.obj", "part_2"}) {
      EXPECT_EQ(fs::exists(Material(target)), c.written) << target;
      // The target must match the serialised source byte for byte, whether that came from the file
      // or from the legacy record.
      if (c.written) EXPECT_EQ(TestSupport::ReadFileBytes(Material(target)), Encode(source));
    }
  }
}

}  // namespace
