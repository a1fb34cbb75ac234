// A surface stored in its project: the import's record file and two keys,
// and the store write with its bake, against numpy models of the steps
// (scripts/surface_oracle.py) reading the closed store with plyvel and the
// file with struct and python3-lz4. Refusals store nothing and say why in
// one line; a file that cannot be written writes none of the keys.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "surfaceoracle.h"

namespace {

using SurfaceOracle::Append;
using SurfaceOracle::AppendName;

// Shared ground for the tests below: a temporary directory with the store at db and the record
// files under meshes. GoogleTest builds a new fixture for each test, so nothing carries over
// between tests. The store is not opened by the fixture itself; a test calls OpenStore first and
// may close and replace the accessor to start over within its own loop.
class SurfaceStoreTest : public ::testing::Test {
 protected:
  // The ASSERT leaves just this helper when opening fails, not the calling test, which goes on
  // with an accessor that is not open.
  void OpenStore() {
    m_database.SetPath(m_dir.Path() / "db");
    ASSERT_TRUE(m_database.Open(true, false));
  }
  std::filesystem::path Meshes() const { return m_dir.Path() / "meshes"; }
  // The experiment's keys.
  std::size_t KeyCount() const {
    // Walks the keys under the prefix and counts them whoever wrote them, so keys a test plants
    // itself are part of the number it has to expect.
    std::size_t count = 0;
    for (ProjectIO::DBIterator it(m_database, "default::"); it.IsValid(); it.Next()) ++count;
    return count;
  }
  // Declared before the accessor on purpose of lifetime: members are destroyed in reverse order,
  // so the accessor goes before the directory its store lies in.
  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

// One random mesh. The flags decide which of the optional arrays are filled, and the seed is fixed
// for each case so that a failing mesh can be made again.
struct ImportCase {
  const char* name;
  std::uint32_t vertices;
  std::uint32_t triangles;
  bool colours, materials, layers;
  unsigned seed;
};

TEST_F(SurfaceStoreTest, FinishImportOfRandomMeshesEqualsTheModel) {
  // Some vertices are left out of every triangle; 70,000 vertices take
  // 32-bit indices; no vertices store the start box and a meta of (0, 0).
  for (const ImportCase& c : {ImportCase{"plain.obj", 40, 30, false, false, false, 1},
                              ImportCase{"coloured", 60, 50, true, false, true, 2},
                              ImportCase{"textured.glb", 30, 40, false, true, true, 3},
                              ImportCase{"both", 50, 70, true, true, false, 4},
                              ImportCase{"wide", 70000, 60, false, false, false, 5},
                              ImportCase{"nothing", 0, 0, false, false, false, 6}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty directory. The previous pass closed the store before this
    // point, so no open database loses its files here; the fresh accessor then opens a new one.
    std::filesystem::remove_all(m_dir.Path());
    std::filesystem::create_directories(m_dir.Path());
    m_database = ProjectIO::DBAccessor();
    OpenStore();
    // Planted before the import: a meta value already under the mesh's name, which the import has
    // to deal with, and a key that does not belong to the mesh.
    m_database.PutRaw(std::string("default::meshMeta::") + c.name, "old");
    m_database.PutRaw("default::unrelated", "u");
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<float> positions(3 * c.vertices), uvs;
    std::vector<std::uint8_t> colours, layers;
    for (float& p : positions) p = coordinate(random);
    // The flag sits in the loop condition, so without colours the array stays empty. With them it
    // holds three bytes a vertex, against two floats for the uvs and one byte for the layers.
    for (std::uint32_t i = 0; c.colours && i < 3 * c.vertices; ++i) {
      colours.push_back(static_cast<std::uint8_t>(byte(random)));
    }
    for (std::uint32_t i = 0; c.materials && i < 2 * c.vertices; ++i) uvs.push_back(coordinate(random));
    for (std::uint32_t i = 0; c.layers && i < c.vertices; ++i) {
      layers.push_back(static_cast<std::uint8_t>(byte(random)));
    }
    // Indices over the first three quarters of the vertices only.
    std::uniform_int_distribution<std::uint32_t> vertex(0, c.vertices > 0 ? (3 * c.vertices) / 4 : 0);
    // The distribution includes its upper end: 40 vertices give indices 0 to 30, so 31 to 39
    // belong to no triangle. With no vertices the range is 0 to 0 and nothing is drawn, as there
    // are no triangles either.
    std::vector<std::uint32_t> indices(3 * c.triangles);
    for (auto& index : indices) index = vertex(random);

    SurfaceMesh surface(0, c.name, 0);
    EXPECT_EQ(surface.GetIdentifier(), "0000000000000000-0");
    surface.AllocateVertices(static_cast<std::int32_t>(c.vertices));
    surface.SetHasColours(c.colours);
    surface.SetHasMaterials(c.materials);
    // The width follows the vertex count, not the largest index used. The wide case draws indices
    // up to 52,500, which would fit 16 bits, yet its 70,000 vertices call for 32.
    if (c.vertices > 65535) {
      surface.SetIndices32(std::vector<std::uint32_t>(indices));
    } else {
      surface.SetIndices16(std::vector<std::uint16_t>(indices.begin(), indices.end()));
    }
    // The vertex count, the flags and the indices are set before this call, which gets the
    // remaining arrays as arguments and does the writing.
    ASSERT_TRUE(surface.FinishImport(m_database, Meshes(), positions, colours, uvs, layers));
    // Colours and uvs do not widen the vertex held in memory: all six cases end with three
    // position floats and one word for the packed normal.
    EXPECT_EQ(surface.GetStride(), 4);
    // LevelDB lets one process at a time hold a store, so it has to be closed before the Python
    // process can open it.
    m_database.Close();

    std::string input;
    AppendName(input, c.name);
    Append(input, c.vertices);
    // An index count, not a triangle count: 30 triangles are written as 90. The indices further
    // down go out as 32-bit numbers also where the surface took 16-bit ones, so the input has one
    // layout for all cases.
    Append(input, 3 * c.triangles);
    for (bool flag : {c.colours, c.materials, c.layers}) Append(input, static_cast<std::uint8_t>(flag));
    Append(input, positions.data(), positions.size());
    Append(input, colours.data(), colours.size());
    Append(input, uvs.data(), uvs.size());
    Append(input, layers.data(), layers.size());
    Append(input, indices.data(), indices.size());
    TestSupport::WriteFileBytes(m_dir.Path() / "input.bin", input);
    // The oracle gets just the directory and finds input, store and record file in it. On a
    // mismatch its answer is something other than ok and shows in the failure message.
    EXPECT_EQ(SurfaceOracle::Run("import " + TestSupport::ShellQuote(m_dir.Path().string())), "ok");
  }
}

TEST_F(SurfaceStoreTest, ImportFloorsNormalsAndStoresZeroForUnusedVertices) {
  OpenStore();
  // The face normal (0, 0.954, -0.3) / |.|: z packs floor(-38.1) = -39.
  const std::vector<float> positions = {0, 0, 0, 0, 0.3f, 0.953939f, 1, 0, 0, 7, 7, 7};
  // The first three vertices span edges (0, 0.3, 0.954) and (1, 0, 0), whose cross product is (0,
  // 0.954, -0.3). The fourth vertex is in no triangle and so has no face to take a normal from.
  SurfaceMesh surface(0, "tilted", 0);
  surface.AllocateVertices(4);
  surface.SetIndices16({0, 1, 2});
  ASSERT_TRUE(surface.FinishImport(m_database, Meshes(), positions, {}, {}, {}));
  std::int8_t bytes[4];
  // The normal is packed as signed bytes x, y, z in the fourth float of the vertex. Copying the
  // bytes avoids reading them as a float value, which their bit pattern is not meant to be.
  std::memcpy(bytes, surface.GetVertices() + 3, 4);
  // A positive component gives 121 whether floored or truncated (127 x 0.954 = 121.15). The
  // negative one below tells the two apart: -39 against -38.
  EXPECT_EQ(bytes[1], 121);  // floor(127 x 0.954)
  EXPECT_EQ(bytes[2], -39);
  // At a stride of 4, vertex 3 starts at float 12 and its normal is float 15.
  std::memcpy(bytes, surface.GetVertices() + 3 * 4 + 3, 4);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
}

TEST_F(SurfaceStoreTest, RefusedImportsStoreNothingAndSayWhyInOneLine) {
  OpenStore();
  m_database.PutRaw("default::unrelated", "u");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> positions;
    std::vector<std::uint16_t> indices;
    const char* reason;
  };
  // The prefix default::meshMeta:: has 19 characters, so this name makes a key of 256, one over
  // the limit, while 236 gives exactly 255. The string must outlive the cases, which keep just a
  // pointer to its characters.
  const std::string longName(237, 'n');
  // Each case has a single thing wrong with an otherwise good triangle of three vertices, so the
  // expected reason can come from that alone.
  for (const Case& c : {Case{"nan", {0, 0, 0, 1, nan, 0, 0, 1, 0}, {0, 1, 2}, "not a finite number"},
                        Case{"inf", {0, 0, 0, 1, 0, 0, 0, -inf, 0}, {0, 1, 2}, "not a finite number"},
                        Case{"past", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}, "past the last one"},
                        Case{"a:b", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, "holds ':'"},
                        Case{longName.c_str(), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, "would exceed 255"},
                        Case{"../out", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, "not one plain file name"}}) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the one line counted below cannot come from an earlier refusal.
    TestSupport::LogCapture log;
    SurfaceMesh surface(0, c.name, 0);
    surface.AllocateVertices(3);
    surface.SetIndices16(std::vector<std::uint16_t>(c.indices));
    EXPECT_FALSE(surface.FinishImport(m_database, Meshes(), c.positions, {}, {}, {}));
    EXPECT_EQ(TestSupport::NonEmptyLines(log.Text()).size(), 1u) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    EXPECT_TRUE(log.Has(c.name)) << log.Text();
    // The one key is the unrelated one planted above.
    EXPECT_EQ(KeyCount(), 1u);
    // Not even the folder may appear, so a refusal has to come before the first step that touches
    // the disk.
    EXPECT_FALSE(std::filesystem::exists(Meshes()));
  }
  // The longest name the keys take is still stored.
  SurfaceMesh longest(0, std::string(236, 'n'), 0);
  // No vertices and no indices is a valid import, which leaves the name as the one thing tested
  // here.
  longest.AllocateVertices(0);
  EXPECT_TRUE(longest.FinishImport(m_database, Meshes(), {}, {}, {}, {}));
}

TEST_F(SurfaceStoreTest, AFileThatCannotBeWrittenWritesNoKey) {
  OpenStore();
  m_database.PutRaw("default::unrelated", "u");
  // The meshes folder is a file: nothing can be created under it.
  TestSupport::WriteFileBytes(Meshes(), "not a folder");
  TestSupport::LogCapture log;
  SurfaceMesh imported(0, "cell", 0);
  imported.AllocateVertices(3);
  imported.SetIndices16({0, 1, 2});
  // The mesh itself is valid, so the failure comes from the file. No key may be written ahead of
  // it, or the store would name a record that does not exist.
  EXPECT_FALSE(imported.FinishImport(m_database, Meshes(), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}));
  EXPECT_TRUE(log.Has("cell")) << log.Text();
  EXPECT_EQ(KeyCount(), 1u);
  SurfaceMesh stored("cell");
  stored.SetVertices({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, 4);
  stored.SetIndices16({0, 1, 2});
  // A value under the older key for the same mesh. It has to survive a failed store, since it may
  // be the last copy of that mesh.
  m_database.PutRaw("default::meshes::cell", "legacy");
  EXPECT_FALSE(stored.Store(m_database, Meshes(), glm::vec3(1, 2, 3), glm::mat4(1.0f)));
  // The count alone would not notice the legacy key being swapped for a new one, so the key is
  // also read back by name.
  EXPECT_EQ(KeyCount(), 2u);
  std::string legacy;
  EXPECT_TRUE(m_database.GetRaw("default::meshes::cell", legacy));
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes()), "not a folder");
}

// The bake is passed to Store and applied to the vertices, while the transform is set on the
// surface beforehand. Keeping them apart lets the cases mix the two.
struct StoreCase {
  const char* name;
  int stride;
  glm::mat4 bake;
  glm::mat4 transform;
};

TEST_F(SurfaceStoreTest, StoreBakesAsTheModelAndWritesItsKeys) {
  const glm::mat4 identity(1.0f);
  const glm::mat4 shift = glm::translate(identity, glm::vec3(1, 2, 3));
  const glm::mat4 quarter = glm::rotate(identity, glm::radians(90.0f), glm::vec3(0, 0, 1));
  // The four cases run through strides 4 to 7. In quarter * shift the shift acts first: the origin
  // goes to (1, 2, 3) and then to (-2, 1, 3), whereas the other order would leave it at (1, 2, 3).
  for (const StoreCase& c : {StoreCase{"same", 4, identity, identity}, StoreCase{"moved", 5, shift, identity},
                             StoreCase{"turned", 6, quarter, shift}, StoreCase{"both", 7, quarter * shift, quarter}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(m_dir.Path());
    std::filesystem::create_directories(m_dir.Path());
    m_database = ProjectIO::DBAccessor();
    OpenStore();
    m_database.PutRaw("default::unrelated", "u");
    m_database.PutRaw(std::string("default::meshes::") + c.name, "legacy");
    m_database.PutRaw(std::string("default::meshTransform::") + c.name, "older");
    std::mt19937 random(static_cast<unsigned>(c.stride));
    std::uniform_real_distribution<float> coordinate(-5.0f, 5.0f);
    std::uniform_int_distribution<int> byte(-127, 127);
    const std::uint32_t vertexCount = 40;
    std::vector<float> vertices(vertexCount * static_cast<std::uint32_t>(c.stride));
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
      float* vertex = vertices.data() + v * static_cast<std::uint32_t>(c.stride);
      // Fills the whole vertex, including float 3, which the packed normal then overwrites. Floats
      // from 4 on keep their random values as the extra words of the wider strides.
      for (int k = 0; k < c.stride; ++k) vertex[k] = coordinate(random);
      // Components stay within -127 to 127. The fourth byte carries the vertex number, 0 to 39, so
      // a byte that is lost or moved to another vertex can be seen.
      std::int8_t normal[4] = {static_cast<std::int8_t>(byte(random)), static_cast<std::int8_t>(byte(random)),
                               static_cast<std::int8_t>(byte(random)), static_cast<std::int8_t>(v)};
      // Scaling this normal to unit length would divide by zero, so the bake needs a case of its
      // own for it.
      if (v == 0) normal[0] = normal[1] = normal[2] = 0;  // a zero normal stays zero
      std::memcpy(vertex + 3, normal, 4);
    }
    std::vector<std::uint32_t> indices;
    // Overlapping triples (0, 1, 2), (1, 2, 3) up to (37, 38, 39): 38 triangles and 114 indices
    // that use every vertex.
    for (std::uint32_t t = 0; t + 2 < vertexCount; ++t) indices.insert(indices.end(), {t, t + 1, t + 2});
    // The oracle applies the bake itself, so it needs the values from before the store.
    const std::vector<float> before = vertices;
    SurfaceMesh surface(c.name);
    surface.SetVertices(std::vector<float>(vertices), c.stride);
    surface.SetIndices16(std::vector<std::uint16_t>(indices.begin(), indices.end()));
    // Set by hand and wider in y and z than the vertices, which stay within 5, so a box computed
    // from the vertices would differ.
    surface.SetBoundingBox(glm::vec3(-5, -6, -7), glm::vec3(5, 6, 7));
    surface.SetTransform(c.transform);
    const glm::vec3 colour(10, 200, 255);
    ASSERT_TRUE(surface.Store(m_database, Meshes(), colour, c.bake));
    // The box in memory keeps its values even in the moved case, where the vertices are shifted by
    // (1, 2, 3).
    EXPECT_EQ(surface.GetBoundingBox().first, glm::vec3(-5, -6, -7));
    EXPECT_EQ(surface.GetBoundingBox().second, glm::vec3(5, 6, 7));
    m_database.Close();

    std::string input;
    AppendName(input, c.name);
    Append(input, vertexCount);
    Append(input, static_cast<std::uint32_t>(indices.size()));
    Append(input, static_cast<std::uint32_t>(c.stride));
    Append(input, before.data(), before.size());
    Append(input, indices.data(), indices.size());
    // Sixteen floats column by column, the way glm lays out a matrix in memory.
    Append(input, &c.bake[0][0], 16);
    const float box[6] = {-5, -6, -7, 5, 6, 7};
    Append(input, box, 6);
    Append(input, &colour.x, 3);
    Append(input, &c.transform[0][0], 16);
    TestSupport::WriteFileBytes(m_dir.Path() / "input.bin", input);
    EXPECT_EQ(SurfaceOracle::Run("store " + TestSupport::ShellQuote(m_dir.Path().string())), "ok");
  }
}

TEST_F(SurfaceStoreTest, ABakeTruncatesWhereTheImportFloors) {
  OpenStore();
  // A normal of (0, 0.954, -0.3) x 127 baked by a translation: trunc(-38.1) = -38.
  std::int8_t normal[4] = {0, 121, -38, 5};
  float vertex[4] = {1, 1, 1, 0};
  const float length = std::sqrt(121.0f * 121.0f + 38.0f * 38.0f);
  // The length is about 126.8, so 127 x 121 / 126.8 = 121.2 rounds to 121. The normal is thus
  // already close to length 127 and the bake's scaling hardly moves it.
  normal[1] = static_cast<std::int8_t>(std::round(127.0f * 121.0f / length));
  std::memcpy(vertex + 3, normal, 4);
  SurfaceMesh surface("baked");
  surface.SetVertices(std::vector<float>(vertex, vertex + 4), 4);
  // One vertex is enough: a triangle that names it three times is still accepted by Store.
  surface.SetIndices16({0, 0, 0});
  ASSERT_TRUE(surface.Store(m_database, Meshes(), glm::vec3(0), glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3))));
  std::int8_t baked[4];
  std::memcpy(baked, surface.GetVertices() + 3, 4);
  // The same scaling in floats: -38 / 126.8 = -0.2996, times 127 is -38.05. Truncated this is -38,
  // floored it would be -39.
  const float z = -38.0f / std::sqrt(static_cast<float>(normal[1]) * normal[1] + 38.0f * 38.0f);
  EXPECT_EQ(baked[2], static_cast<std::int8_t>(std::trunc(127.0f * z)));
  // The fourth byte is no part of the normal and passes through the bake unchanged.
  EXPECT_EQ(baked[3], 5);
  EXPECT_EQ(surface.GetVertices()[0], 2.0f);
}

TEST_F(SurfaceStoreTest, IdentifiersOfTheConstructors) {
  // The last argument comes first, as 16 hex digits with leading zeros, then the first argument in
  // hex without padding. Different values for the two show their order.
  EXPECT_EQ(SurfaceMesh(255, "x", 1).GetIdentifier(), "0000000000000001-ff");
  EXPECT_EQ(SurfaceMesh(0, "x", 0).GetIdentifier(), "0000000000000000-0");
  SurfaceMesh named("cortex");
  EXPECT_EQ(named.GetIdentifier(), "cortex");
  EXPECT_TRUE(named.m_unsaved);
  EXPECT_TRUE(named.IsVisible());
  EXPECT_EQ(named.GetStride(), 4);
  // The box starts inside out, its minimum far above its maximum, so it holds no point until real
  // bounds are set.
  EXPECT_EQ(named.GetWorldBoundingBox().first, glm::vec3(1e12f));
  EXPECT_EQ(named.GetWorldBoundingBox().second, glm::vec3(-1e24f));
  EXPECT_FALSE(SurfaceMesh(0, "x", 0).m_unsaved);
}

}  // namespace

namespace {

// Copies the bytes into an array the raster can share. The array deleter is needed because memory
// from new[] must go back through delete[]. ConstructFromData is given no byte count, so the bytes
// have to match type and size, row padding included.
Raster MakeRaster(Raster::DataType type, glm::ivec3 size, const std::string& bytes) {
  auto data = std::shared_ptr<std::uint8_t>(new std::uint8_t[bytes.size()], std::default_delete<std::uint8_t[]>());
  std::memcpy(data.get(), bytes.data(), bytes.size());
  return Raster::ConstructFromData(type, size, data);
}

TEST_F(SurfaceStoreTest, MaterialFilesDecodeInPythonToTheRaster) {
  OpenStore();
  // Built by a lambda called on the spot so the result can be const. It uses EXPECT because ASSERT
  // cannot return from a function that yields a value; the size is asserted after it.
  const std::string equalBlock = [&] {
    const auto path = m_dir.Path() / "equal.bin";
    EXPECT_EQ(SurfaceOracle::Run("equalblock " + TestSupport::ShellQuote(path.string())), "ok");
    return TestSupport::ReadFileBytes(path);
  }();
  ASSERT_EQ(equalBlock.size(), 32u);
  struct Case {
    const char* surface;
    // The surface's name with its extension replaced by .mtl, or with .mtl added where there is
    // none.
    const char* file;
    Raster::DataType type;
    glm::ivec3 size;
    std::string bytes;
    const char* form;
    const char* line;
  };
  // RGB8 rows of 3 x 5 = 15 bytes are padded to 16.
  for (const Case& c : {Case{"cell_3.obj", "cell_3.mtl", Raster::RGB8, {5, 4, 3},
                             TestSupport::PseudoRandomBytes(192, 3), "raw", "Compression not required"},
                        Case{"flat", "flat.mtl", Raster::RGBA16, {16, 8, 2}, std::string(2048, '\x7f'), "compressed",
                             "Material texture compressed"},
                        Case{"equal.glb", "equal.mtl", Raster::RGBA8, {8, 1, 1}, equalBlock, "raw",
                             "Compression not required"}}) {
    SCOPED_TRACE(c.surface);
    TestSupport::LogCapture log;
    SurfaceMesh surface(0, c.surface, 0);
    const Raster raster = MakeRaster(c.type, c.size, c.bytes);
    // Guards the hand-made sizes: 16 x 4 x 3 = 192 for the padded RGB8 rows, 16 x 8 x 2 x 8 =
    // 2,048 for RGBA16 and 8 x 4 = 32 for RGBA8.
    ASSERT_EQ(raster.GetDataSize(), c.bytes.size());
    EXPECT_TRUE(surface.SaveMaterialTexture(raster, m_database, Meshes()));
    EXPECT_TRUE(log.Has(c.line)) << log.Text();
    EXPECT_TRUE(log.Has("All materials saved in project data.")) << log.Text();
    const auto rasterPath = m_dir.Path() / "raster.bin";
    TestSupport::WriteFileBytes(rasterPath, c.bytes);
    // The pixel type travels as the number of its enum value, so renumbering Raster::DataType
    // would also break the Python side.
    EXPECT_EQ(SurfaceOracle::Run("material " + TestSupport::ShellQuote((Meshes() / "default" / c.file).string()) + " " +
                                 TestSupport::ShellQuote(rasterPath.string()) + " " +
                                 std::to_string(static_cast<int>(c.type)) + " " + std::to_string(c.size.x) + " " +
                                 std::to_string(c.size.y) + " " + std::to_string(c.size.z) + " " + c.form),
              "ok");
  }
  // a.obj and a.stl share a.mtl.
  SurfaceMesh first(0, "a.obj", 0), second(0, "a.stl", 0);
  EXPECT_TRUE(first.SaveMaterialTexture(MakeRaster(Raster::RGBA8, {1, 1, 1}, "abcd"), m_database, Meshes()));
  EXPECT_TRUE(second.SaveMaterialTexture(MakeRaster(Raster::RGBA8, {1, 1, 1}, "wxyz"), m_database, Meshes()));
  // The later save has replaced the file. Searching for the text works because the four bytes lie
  // uncompressed in it.
  EXPECT_NE(TestSupport::ReadFileBytes(Meshes() / "default" / "a.mtl").find("wxyz"), std::string::npos);
}

TEST_F(SurfaceStoreTest, AMaterialFileThatCannotBeWrittenIsNotReportedSaved) {
  OpenStore();
  TestSupport::WriteFileBytes(Meshes(), "not a folder");
  TestSupport::LogCapture log;
  SurfaceMesh surface(0, "cell_3.obj", 0);
  EXPECT_FALSE(surface.SaveMaterialTexture(MakeRaster(Raster::RGBA8, {1, 1, 1}, "abcd"), m_database, Meshes()));
  // The success line may be logged just after the write has worked; here the failure line with the
  // file's name stands in its place.
  EXPECT_FALSE(log.Has("All materials saved in project data.")) << log.Text();
  EXPECT_TRUE(log.Has("cell_3.mtl could not be written")) << log.Text();
}

TEST_F(SurfaceStoreTest, SharingMaterialsTakesTheSourcesTextureLayersAndFlags) {
  auto source = std::make_shared<SurfaceMesh>("textured");
  source->SetHasColours(true);
  source->SetHasMaterials(true);
  SurfaceMesh part("part");
  part.ShareMaterialsFrom(source);
  EXPECT_TRUE(part.HasColours());
  EXPECT_TRUE(part.HasMaterials());
  // Compared with the source's own values instead of constants, so the check does not depend on
  // what a new surface starts with.
  EXPECT_EQ(part.GetMaterialTexture(), source->GetMaterialTexture());
  EXPECT_EQ(part.GetMaterialLayerCount(), source->GetMaterialLayerCount());
}

}  // namespace
