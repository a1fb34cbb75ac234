// Surface files read into a project: GLB, OBJ and FBX fixtures written at
// test time by the Python writers (scripts/make_glb.py, make_fbx.py) and
// the real files of assimp-testmodels, each stored surface decoded by the
// Python reader (scripts/import_oracle.py: struct, lz4, PIL, numpy, and
// pyassimp for the real files), and the layered texture made from image
// files that PIL wrote. A file that stores nothing leaves no record file
// and no key, and says why in one line naming it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/meshes/meshrecordfiles.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

const fs::path k_models = "/usr/share/assimp/models";

std::string Script(const std::string& name, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_IMPORT_SCRIPTS) + "/" + name) + " " +
                                                 arguments + " 2>&1",
                                             &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

std::string Oracle(const std::string& arguments) { return Script("import_oracle.py", arguments); }

enum class Format { GLB, OBJ, FBX };

class SurfaceImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_database.SetPath(m_dir.Path() / "db");
    ASSERT_TRUE(m_database.Open(true, false));
  }
  fs::path Meshes() const { return m_dir.Path() / "meshes"; }
  fs::path Record(const std::string& name) const { return Meshes() / "default" / name; }
  fs::path Material(const std::string& name) const { return MeshMaterialFilePath(Record(name)); }
  fs::path Input(const std::string& name) const { return m_dir.Path() / "in" / name; }
  std::string Q(const fs::path& path) const { return ShellQuote(path.string()); }

  bool Import(Format format, const fs::path& file) {
    SurfaceMesh surface(0, file.filename().string(), 0);
    switch (format) {
      case Format::GLB: return surface.ImportGLB(file.string(), m_database, Meshes());
      case Format::OBJ: return surface.ImportOBJ(file.string(), m_database, Meshes());
      case Format::FBX: return surface.ImportFBX(file.string(), m_database, Meshes());
    }
    return false;
  }
  // Nothing of the surface `name` is in the project.
  void ExpectNothingStored(const std::string& name) {
    EXPECT_FALSE(fs::exists(Record(name))) << name;
    EXPECT_FALSE(fs::exists(Material(name))) << name;
    std::string value;
    EXPECT_FALSE(m_database.GetRaw("default::meshMeta::" + name, value)) << name;
    EXPECT_FALSE(m_database.GetRaw("default::meshBoundingBoxes::" + name, value)) << name;
  }
  void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    TestSupport::WriteFileBytes(path, text);
  }
  void WriteImage(const fs::path& path, int width, int height, const char* mode, int seed) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(Oracle("image " + Q(path) + " " + std::to_string(width) + " " + std::to_string(height) + " " + mode +
                     " " + std::to_string(seed)),
              "ok");
  }

  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

// ---------------------------------------------------------------------------
// GLB

TEST_F(SurfaceImportTest, GlbFixturesStoreWhatTheirWriterWrote) {
  // Index widths across meshes, a 32-bit accessor on 100 vertices,
  // coordinates without textures, two images stretched to 1000 x 600 x 2,
  // one untextured mesh, four-component and float colours (0.5 is 127,
  // above 1 full), byte colours with a stride, and one mesh of strided,
  // normalised, strip, fan and point primitives placed by its node.
  for (const char* name : {"wide", "int32", "untextured_uvs", "two_images", "one_untextured", "colour_vec4",
                           "colour_float", "colour_bytes", "primitives"}) {
    SCOPED_TRACE(name);
    const fs::path file = Input(std::string(name) + ".glb");
    fs::create_directories(file.parent_path());
    const fs::path expect = Input(std::string(name) + ".json");
    ASSERT_EQ(Script("make_glb.py", std::string(name) + " " + Q(file) + " " + Q(expect)), "ok");
    TestSupport::LogCapture log;
    EXPECT_TRUE(Import(Format::GLB, file)) << log.Text();
    EXPECT_EQ(Oracle("expect " + Q(Record(file.filename().string())) + " " + Q(expect) + " " +
                     Q(Material(file.filename().string()))),
              "ok");
    if (std::string(name) == "primitives") {
      EXPECT_EQ(log.Count("a primitive of points or lines (mode 0) is skipped"), 1u) << log.Text();
    }
  }
}

TEST_F(SurfaceImportTest, GlbFilesThatCannotBeReadStoreNothingAndSayWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"bad_outside", "outside its buffer"},
      {"bad_index", "an index names a vertex past"},
      {"bad_count", "2147483648 elements lie outside its buffer"},
      {"bad_intpos", "positions are not three floats"},
      {"bad_nosource", "its first texture names no image"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    const fs::path file = Input(std::string(name) + ".glb");
    fs::create_directories(file.parent_path());
    ASSERT_EQ(Script("make_glb.py", std::string(name) + " " + Q(file) + " " + Q(Input("x.json"))), "ok");
    TestSupport::LogCapture log;
    EXPECT_FALSE(Import(Format::GLB, file));
    EXPECT_EQ(log.Count(file.filename().string() + " was not imported: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    ExpectNothingStored(file.filename().string());
  }
}

TEST_F(SurfaceImportTest, GlbContainersAreCheckedBeforeTheLoaderSeesThem) {
  const fs::path good = Input("good.glb");
  fs::create_directories(good.parent_path());
  ASSERT_EQ(Script("make_glb.py", "int32 " + Q(good) + " " + Q(Input("x.json"))), "ok");
  const std::string bytes = TestSupport::ReadFileBytes(good);
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string copy = bytes;
    std::memcpy(copy.data() + at, &value, 4);
    return copy;
  };
  const std::pair<std::string, const char*> cases[] = {
      {"glTF" + bytes.substr(4, 8), "shorter than a GLB header"},
      {"GLTF" + bytes.substr(4), "does not begin with \"glTF\""},
      {patched(4, 1), "container version is 1, not 2"},
      {patched(8, static_cast<std::uint32_t>(bytes.size() + 1)), "a length past the end of the file"},
      {patched(16, 0x004E4942), "its first chunk is not the JSON chunk"},
      {patched(12, 0x7FFFFFF0), "a chunk runs past the end of the file"},
  };
  int k = 0;
  for (const auto& [content, reason] : cases) {
    SCOPED_TRACE(reason);
    const fs::path file = Input("c" + std::to_string(k++) + ".glb");
    TestSupport::WriteFileBytes(file, content);
    TestSupport::LogCapture log;
    EXPECT_FALSE(Import(Format::GLB, file));
    EXPECT_TRUE(log.Has("Failed reading GLB file: " + file.filename().string() + " ; ")) << log.Text();
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    ExpectNothingStored(file.filename().string());
  }
}

TEST_F(SurfaceImportTest, RealGlbFilesStoreTheTrianglesPyassimpReads) {
  const fs::path glTF2 = k_models / "glTF2";
  for (const fs::path& file : {glTF2 / "BoxTextured-glTF-Binary" / "BoxTextured.glb",
                               glTF2 / "2CylinderEngine-glTF-Binary" / "2CylinderEngine.glb",
                               glTF2 / "BoxBadNormals-glTF-Binary" / "BoxBadNormals.glb"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    TestSupport::LogCapture log;
    EXPECT_TRUE(Import(Format::GLB, file)) << log.Text();
    const std::string name = file.filename().string();
    const std::string material = fs::exists(Material(name)) ? " " + Q(Material(name)) : "";
    if (name == "BoxTextured.glb") EXPECT_FALSE(material.empty());
    EXPECT_EQ(Oracle("real " + Q(Record(name)) + " " + Q(file) + material), "ok");
  }
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(Import(Format::GLB, glTF2 / "BoxWithInfinites-glTF-Binary" / "BoxWithInfinites.glb"));
    EXPECT_EQ(log.Count("BoxWithInfinites.glb"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("a position is not a finite number")) << log.Text();
    ExpectNothingStored("BoxWithInfinites.glb");
  }
}

TEST_F(SurfaceImportTest, AVersionOneGlbSaysWhyWithTheSourceTrailer) {
  // The copy keeps the real file's name, so that the line names it as a
  // user sees it; a surface of the same name must not appear.
  const fs::path file = k_models / "glTF" / "BoxTextured-glTF-Binary" / "BoxTextured.glb";
  ASSERT_TRUE(fs::exists(file));
  TestSupport::LogCapture log;
  EXPECT_FALSE(Import(Format::GLB, file));
  EXPECT_TRUE(log.Has("Failed reading GLB file: BoxTextured.glb ; its container version is 1, not 2")) << log.Text();
  EXPECT_TRUE(log.Has("File:foundation/meshset/surfacemesh")) << log.Text();
  ExpectNothingStored("BoxTextured.glb");
}

// ---------------------------------------------------------------------------
// OBJ

struct ObjCase {
  const char* name;
  const char* obj;
  const char* mtl;       // nullptr: none
  const char* expect;    // corners as make_glb.py's EXPECT writes them
  const char* textures;  // oracle texture files (names under in/), "" none
};

// Three corners of one triangle at (0,0,0), (1,0,0), (0,1,0) and another
// at (0,0,1), (1,0,1), (0,1,1): the corner lists below name them so.
TEST_F(SurfaceImportTest, ObjCasesStoreTheirColoursLayersAndTextures) {
  WriteImage(Input("wood.png"), 30, 20, "RGB", 1);
  WriteImage(Input("b.png"), 12, 40, "RGB", 2);
  WriteImage(Input("c.png"), 7, 9, "RGB", 3);
  const ObjCase cases[] = {
      {"bytes.obj", "v 0 0 0 255 128 0\nv 1 0 0 255 128 0\nv 0 1 0 255 128 0\nf 1 2 3\n", nullptr,
       R"({"vertices": 3, "colours": true, "materials": false, "layers": false, "corners": [
           [0,0,0,255,128,0,null,null,0], [1,0,0,255,128,0,null,null,0], [0,1,0,255,128,0,null,null,0]]})",
       ""},
      {"fractions.obj", "v 0 0 0 1.0 0.5 0.0\nv 1 0 0 1.0 0.5 0.0\nv 0 1 0 1.0 0.5 0.0\nf 1 2 3\n", nullptr,
       R"({"vertices": 3, "colours": true, "materials": false, "layers": false, "corners": [
           [0,0,0,255,127,0,null,null,0], [1,0,0,255,127,0,null,null,0], [0,1,0,255,127,0,null,null,0]]})",
       ""},
      {"ones.obj", "v 0 0 0 1 1 1\nv 1 0 0 1 1 1\nv 0 1 0 1 1 1\nf 1 2 3\n", nullptr,
       R"({"vertices": 3, "colours": true, "materials": false, "layers": false, "corners": [
           [0,0,0,1,1,1,null,null,0], [1,0,0,1,1,1,null,null,0], [0,1,0,1,1,1,null,null,0]]})",
       ""},
      {"plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0 1.0\nf 1 2 3\n", nullptr,
       R"({"vertices": 3, "colours": false, "materials": false, "layers": false, "corners": [
           [0,0,0,null,null,null,null,null,0], [1,0,0,null,null,null,null,null,0],
           [0,1,0,null,null,null,null,null,0]]})",
       ""},
      // One material with its texture (the option before the name dropped):
      // one layer, no layer bytes; coordinates unchanged.
      {"one.obj", "mtllib one.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.1\nvt 1 0\nvt 0 1\nusemtl a\nf 1/1 2/2 3/3\n",
       "newmtl a\nKd 0.5 0.5 0.5\nmap_Kd -s 1 1 1 wood.png\n",
       R"({"vertices": 3, "colours": false, "materials": true, "layers": false, "corners": [
           [0,0,0,null,null,null,0.25,0.1,0], [1,0,0,null,null,null,1,0,0], [0,1,0,null,null,null,0,1,0]]})",
       "wood.png"},
      // Three materials, the second's texture missing: two layers, the
      // third's triangle still names layer 2; a triangle of no material
      // names 255. A Windows name finds its file.
      {"three.obj",
       "mtllib three.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 5 5 5\nv 6 5 5\nv 5 6 5\n"
       "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\nvt 0.2 0.2\nvt 0.2 0.2\nvt 0.2 0.2\n"
       "f 7/7 8/8 9/9\nusemtl a\nf 1/1 2/2 3/3\nusemtl c\nf 4/4 5/5 6/6\n",
       "newmtl a\nmap_Kd .\\wood.png\nnewmtl b\nmap_Kd gone.png\nnewmtl c\nmap_Kd c.png\n",
       R"({"vertices": 9, "colours": false, "materials": true, "layers": true, "corners": [
           [5,5,5,null,null,null,0.2,0.2,255], [6,5,5,null,null,null,0.2,0.2,255],
           [5,6,5,null,null,null,0.2,0.2,255],
           [0,0,0,null,null,null,0,0,0], [1,0,0,null,null,null,1,0,0], [0,1,0,null,null,null,0,1,0],
           [0,0,1,null,null,null,0.5,0.5,2], [1,0,1,null,null,null,0.5,0.5,2], [0,1,1,null,null,null,0.5,0.5,2]]})",
       "wood.png c.png"},
      // Two materials: a triangle of material 1 uses layer 1.
      {"two.obj",
       "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\n"
       "vt 0 0\nvt 1 0\nvt 0 1\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl a\nf 1/1 2/2 3/3\nusemtl b\nf 4/4 5/5 6/6\n",
       "newmtl a\nmap_Kd wood.png\nnewmtl b\nmap_Kd b.png\n",
       R"({"vertices": 6, "colours": false, "materials": true, "layers": true, "corners": [
           [0,0,0,null,null,null,0,0,0], [1,0,0,null,null,null,1,0,0], [0,1,0,null,null,null,0,1,0],
           [0,0,1,null,null,null,0,0,1], [1,0,1,null,null,null,1,0,1], [0,1,1,null,null,null,0,1,1]]})",
       "wood.png b.png"},
  };
  for (const ObjCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Input(c.name);
    WriteText(file, c.obj);
    if (c.mtl != nullptr) WriteText(file.parent_path() / (fs::path(c.name).stem().string() + ".mtl"), c.mtl);
    const fs::path expect = Input(std::string(c.name) + ".json");
    WriteText(expect, c.expect);
    TestSupport::LogCapture log;
    EXPECT_TRUE(Import(Format::OBJ, file)) << log.Text();
    EXPECT_EQ(Oracle("expect " + Q(Record(c.name)) + " " + Q(expect)), "ok");
    if (std::string(c.textures).empty()) {
      EXPECT_FALSE(fs::exists(Material(c.name)));
    } else {
      std::string files;
      std::string names = c.textures;
      for (std::size_t at = 0; at < names.size();) {
        const std::size_t end = std::min(names.find(' ', at), names.size());
        files += " " + Q(Input(names.substr(at, end - at)));
        at = end + 1;
      }
      EXPECT_EQ(Oracle("texture " + Q(Material(c.name)) + files), "ok");
    }
  }
}

TEST_F(SurfaceImportTest, AnObjMaterialWithoutTextureStoresItsDiffuseColour) {
  const fs::path file = Input("kd.obj");
  WriteText(file, "mtllib kd.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  WriteText(Input("kd.mtl"), "newmtl red\nKd 1 0.5 0.25\n");
  TestSupport::LogCapture log;
  EXPECT_TRUE(Import(Format::OBJ, file));
  EXPECT_EQ(m_database.GetValue<glm::vec3>("default::meshColors::kd.obj", glm::vec3(-1.0f)),
            glm::vec3(255.0f, 127.5f, 63.75f));
  EXPECT_TRUE(log.Has("Image files not found, aborting")) << log.Text();
  EXPECT_FALSE(fs::exists(Material("kd.obj")));
}

TEST_F(SurfaceImportTest, RealObjFilesStoreTheTrianglesPyassimpReads) {
  const fs::path obj = k_models / "OBJ";
  for (const char* name : {"spider.obj", "box.obj", "WusonOBJ.obj", "box_without_lineending.obj",
                           "cube_with_vertexcolors.obj"}) {
    SCOPED_TRACE(name);
    TestSupport::LogCapture log;
    EXPECT_TRUE(Import(Format::OBJ, obj / name)) << log.Text();
    // spider.obj: its five JPEG layers as PIL decodes and stretches them.
    const std::string material = std::string(name) == "spider.obj" ? " " + Q(Material(name)) : "";
    EXPECT_EQ(Oracle("real " + Q(Record(name)) + " " + Q(obj / name) + material), "ok");
  }
  EXPECT_EQ(Oracle("objcolours " + Q(Record("cube_with_vertexcolors.obj")) + " " +
                   Q(obj / "cube_with_vertexcolors.obj")),
            "ok");
  for (const char* name : {"point_cloud.obj", "testline.obj"}) {
    SCOPED_TRACE(name);
    TestSupport::LogCapture log;
    EXPECT_FALSE(Import(Format::OBJ, obj / name));
    EXPECT_EQ(log.Count(std::string(name) + " was not imported"), 1u) << log.Text();
    ExpectNothingStored(name);
  }
}

// ---------------------------------------------------------------------------
// FBX

// Every path under `folder` (none for an empty path).
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> paths;
  if (folder.empty() || !fs::is_directory(folder)) return paths;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    paths.insert(it->path().string());
  }
  return paths;
}

// TMPDIR for the extracted textures of one import, checked empty after it.
class TempFolderScope {
 public:
  explicit TempFolderScope(const fs::path& folder) : m_folder(folder) {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) m_old = old;
    m_had = old != nullptr;
    fs::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TempFolderScope() {
    if (m_had) {
      setenv("TMPDIR", m_old.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  bool Empty() const { return fs::is_empty(m_folder); }

 private:
  fs::path m_folder;
  std::string m_old;
  bool m_had = false;
};

TEST_F(SurfaceImportTest, FbxFixturesStoreWhatTheirWriterWrote) {
  // Binary and ASCII files of two triangles and a quad (-3 ends a face),
  // one placed by its model's translation; a material without texture, a
  // texture naming a file it does not embed, embedded PNG and JPEG images
  // (two textured materials: layer 1 everywhere, two layers), and an
  // embedded image named "..\..\config.png", which must not choose where
  // it is written. Nothing extracted is left.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"binary", {"Image files not found, aborting"}},
      {"ascii", {"Image files not found, aborting"}},
      {"translated", {"Image files not found, aborting"}},
      {"untextured_material", {"Texture image not embedded; Importing without textures."}},
      {"external", {"Texture image corrupted (0, 0); Importing without textures."}},
      {"embedded", {"Mesh materials found.", "Texture image 1 extracted to "}},
      {"config_name", {"Texture image 1 extracted to "}},
      {"two_textured",
       {"Texture image 1 extracted to ", "Texture image 2 extracted to ", "material texture images combined"}},
  };
  // The engine's per-user folders (the local application data among them)
  // are under the test's own home root when CTest runs it.
  const char* homeVariable = std::getenv("VOXMIRA_HOME_ROOT");
  const fs::path home = homeVariable != nullptr ? fs::absolute(homeVariable) : fs::path();
  for (const auto& [name, lines] : cases) {
    SCOPED_TRACE(name);
    const fs::path file = Input(std::string(name) + ".fbx");
    fs::create_directories(file.parent_path());
    const fs::path expect = Input(std::string(name) + ".json");
    ASSERT_EQ(Script("make_fbx.py", std::string(name) + " " + Q(file) + " " + Q(expect)), "ok");
    const fs::path temp = m_dir.Path() / ("tmp_" + std::string(name));
    const std::set<std::string> inputs = Listing(file.parent_path());
    const std::set<std::string> homeBefore = Listing(home);
    TestSupport::LogCapture log;
    {
      TempFolderScope scope(temp);
      EXPECT_TRUE(Import(Format::FBX, file)) << log.Text();
      EXPECT_TRUE(scope.Empty()) << "extracted files were left in " << temp;
    }
    for (const std::string& line : lines) EXPECT_EQ(log.Count(line), 1u) << line << "\n" << log.Text();
    EXPECT_EQ(Oracle("expect " + Q(Record(file.filename().string())) + " " + Q(expect) + " " +
                     Q(Material(file.filename().string()))),
              "ok");
    // Nothing new beside the input, in the working folder or under the
    // user's folders.
    EXPECT_EQ(Listing(file.parent_path()), inputs);
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
      EXPECT_EQ(entry.path().filename().string().find("config.png"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(Listing(home), homeBefore);
  }
}

TEST_F(SurfaceImportTest, AnFbxTextureThatCannotBeExtractedImportsWithoutTextures) {
  // A temporary folder where nothing can be made (even by root): the image
  // is not extracted, and the surface is stored without its coordinates.
  const fs::path file = Input("embedded.fbx");
  fs::create_directories(file.parent_path());
  const fs::path expect = Input("embedded.json");
  ASSERT_EQ(Script("make_fbx.py", "embedded " + Q(file) + " " + Q(expect)), "ok");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", "/proc", 1);
  TestSupport::LogCapture log;
  const bool stored = Import(Format::FBX, file);
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(stored) << log.Text();
  EXPECT_EQ(log.Count("Failed to extract texture image .\\wood.png : 1; Importing without textures."), 1u)
      << log.Text();
  EXPECT_FALSE(fs::exists(Material("embedded.fbx")));
  std::string meta;
  EXPECT_TRUE(m_database.GetRaw("default::meshMeta::embedded.fbx", meta));
}

TEST_F(SurfaceImportTest, RealFbxFilesStoreTheTrianglesAndTexturesPyassimpReads) {
  const fs::path fbx = k_models / "FBX";
  for (const fs::path& file : {fbx / "box.fbx", fbx / "spider.fbx", fbx / "phong_cube.fbx",
                               fbx / "cubes_with_names.fbx", fbx / "embedded_ascii" / "box.FBX",
                               fbx / "box_orphant_embedded_texture.fbx", fbx / "boxWithCompressedCTypeArray.FBX"}) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    m_database.SetExperiment("default");
    const std::string name = file.filename().string();
    // Two of the files share a name: each is read into a store of its own.
    fs::remove_all(Meshes());
    TestSupport::LogCapture log;
    EXPECT_TRUE(Import(Format::FBX, file)) << log.Text();
    const std::string material = fs::exists(Material(name)) ? " " + Q(Material(name)) : "";
    // The text file embeds its PNG; the orphaned texture is a TGA, which no
    // layer reader takes.
    if (file.parent_path().filename() == "embedded_ascii") EXPECT_FALSE(material.empty());
    EXPECT_EQ(Oracle("real " + Q(Record(name)) + " " + Q(file) + material), "ok");
  }
}

// The layers take PNG and JPEG only: an embedded TGA is not stored, and the
// user is told once, by the surface's and the texture's own names (not the
// extracted copy's, whose folder is gone), while the triangles are stored.
TEST_F(SurfaceImportTest, AnEmbeddedTextureThatIsNotPngOrJpegIsNamedOnceAndNotStored) {
  const fs::path file = k_models / "FBX" / "box_orphant_embedded_texture.fbx";
  ASSERT_TRUE(fs::exists(file));
  TestSupport::LogCapture log;
  EXPECT_TRUE(Import(Format::FBX, file)) << log.Text();
  EXPECT_EQ(log.Count("The material texture of the surface \"box_orphant_embedded_texture.fbx\" is not stored: its "
                      "texture \"..\\Primitives\\GridGrey.tga\" is not a PNG or JPEG image."),
            1u)
      << log.Text();
  EXPECT_EQ(log.Count("is not stored"), 1u) << log.Text();
  EXPECT_FALSE(fs::exists(Material("box_orphant_embedded_texture.fbx")));
  EXPECT_EQ(Oracle("real " + Q(Record("box_orphant_embedded_texture.fbx")) + " " + Q(file)), "ok");
}

TEST_F(SurfaceImportTest, FbxFilesThatCannotBeReadStoreNothingAndSayWhy) {
  {
    TestSupport::LogCapture log;
    EXPECT_FALSE(Import(Format::FBX, Input("missing.fbx")));
    EXPECT_TRUE(log.Has("Error reading FBX file: missing.fbx")) << log.Text();
    EXPECT_TRUE(log.Has("File:foundation/meshset/surfacemesh")) << log.Text();
  }
  const fs::path file = Input("cut.fbx");
  fs::create_directories(file.parent_path());
  ASSERT_EQ(Script("make_fbx.py", "binary " + Q(file) + " " + Q(Input("x.json"))), "ok");
  const std::string bytes = TestSupport::ReadFileBytes(file);
  // A node record whose end lies past the file: the walk refuses it before
  // the library reads a byte.
  std::string damaged = bytes;
  const std::uint32_t far = static_cast<std::uint32_t>(bytes.size() + 100);
  std::memcpy(damaged.data() + 27, &far, 4);
  TestSupport::WriteFileBytes(file, damaged);
  TestSupport::LogCapture log;
  EXPECT_FALSE(Import(Format::FBX, file));
  EXPECT_EQ(log.Count("cut.fbx was not imported: a node record at byte 27 ends at"), 1u) << log.Text();
  ExpectNothingStored("cut.fbx");
}

// ---------------------------------------------------------------------------
// Texture layers from image files

TEST_F(SurfaceImportTest, ImageListsMakeTheLayersPilAndNumpyModel) {
  WriteImage(Input("a300.png"), 300, 200, "RGB", 11);
  WriteImage(Input("b130.png"), 130, 500, "RGB", 12);
  WriteImage(Input("w301.png"), 301, 20, "RGB", 13);
  WriteImage(Input("photo.JPG"), 40, 30, "RGB", 14);
  WriteImage(Input("alpha.png"), 17, 11, "RGBA", 15);
  WriteImage(Input("grey.png"), 9, 5, "L", 16);
  struct Case {
    const char* name;
    std::vector<std::string> files;  // "" an empty layer
  };
  const Case cases[] = {
      {"single", {"a300.png"}},                  // 300 x 200 x 1, unpadded
      {"two", {"a300.png", "b130.png"}},         // 300 x 500 x 2
      {"wide", {"w301.png", "a300.png"}},        // 304 wide
      {"empty_first", {"", "photo.JPG"}},        // layer 0 zero, the JPEG's type
      {"jpeg_then_rgba", {"photo.JPG", "alpha.png", "grey.png"}},  // RGBA converted to RGB
      {"rgba_then_jpeg", {"alpha.png", "photo.JPG"}},              // RGB given opaque alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    std::string arguments;
    for (const std::string& f : c.files) {
      paths.push_back(f.empty() ? std::string() : Input(f).string());
      arguments += " " + (f.empty() ? std::string("-") : Q(Input(f)));
    }
    SurfaceMesh surface(0, c.name, 0);
    TestSupport::LogCapture log;
    EXPECT_TRUE(surface.CombineTextureImages(paths, m_database, Meshes())) << log.Text();
    EXPECT_EQ(Oracle("texture " + Q(Material(c.name)) + arguments), "ok");
    if (c.files.size() > 1) EXPECT_TRUE(log.Has("material texture images combined")) << log.Text();
  }
  // Nothing usable, or a file of another kind anywhere: no texture.
  WriteImage(Input("other.bmp"), 4, 4, "RGB", 17);
  const std::pair<const char*, std::vector<std::string>> refused[] = {
      {"none", {}},
      {"only_empty", {"", ""}},
      {"bmp", {Input("a300.png").string(), Input("other.bmp").string()}},
  };
  for (const auto& [name, files] : refused) {
    SCOPED_TRACE(name);
    SurfaceMesh surface(0, name, 0);
    TestSupport::LogCapture log;
    EXPECT_FALSE(surface.CombineTextureImages(files, m_database, Meshes()));
    EXPECT_FALSE(fs::exists(Material(name)));
    EXPECT_TRUE(log.Has(std::string(name) == "bmp" ? "is not a PNG or JPEG file" : "Image files not found, aborting"))
        << log.Text();
  }
}

}  // namespace
