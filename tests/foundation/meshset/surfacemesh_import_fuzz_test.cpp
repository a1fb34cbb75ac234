// Damaged surface files: our GLB, OBJ (with its MTL) and binary FBX
// fixtures cut at 1,000 evenly spaced points and with 500 seeded byte
// flips, and real files of assimp-testmodels cut at 200 points. Each
// import, in a child bounded in time and memory (under AddressSanitizer in
// the sanitizer build), stores one whole surface (its record file decodes
// to the vertex and triangle counts its keys give) or nothing (no file,
// no key), and then says so in one line naming the file.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Feeds damaged surface files to the three importers and checks that what they leave in the
// project agrees with what they returned. RunDamaged makes the copies and spreads them over child
// processes; inside a child, CheckOne imports one copy, inspects record file, keys and log, and
// returns an empty string or a description of the fault. The tally it fills has two slots, refused
// at 0 and stored at 1, which later prove that both outcomes occurred. Fixtures come from Python
// scripts started through Script, which answers \"ok\" or the exit status with the output. The MTL
// checks call CheckOne directly, without a child.
std::string Script(const std::string& name, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_IMPORT_SCRIPTS) + "/" + name) + " " +
                                                 arguments + " 2>&1",
                                             &output);
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
}

enum class Format { GLB, OBJ, FBX };

// What is wrong with the import of `bytes` as the file `name` (empty when
// it stored one whole surface or nothing and said so).
std::string CheckOne(Format format, const fs::path& folder, const std::string& name, const std::string& bytes,
                     ProjectIO::DBAccessor& database, std::vector<int>& tally) {
  const fs::path file = folder / name;
  TestSupport::WriteFileBytes(file, bytes);
  const fs::path meshes = folder / "meshes";
  TestSupport::LogCapture log;
  // The surface takes the file's name, so the record path, both keys and the expected log line
  // below all follow from `name`.
  SurfaceMesh surface(0, name, 0);
  bool stored = false;
  switch (format) {
    case Format::GLB: stored = surface.ImportGLB(file.string(), database, meshes); break;
    case Format::OBJ: stored = surface.ImportOBJ(file.string(), database, meshes); break;
    case Format::FBX: stored = surface.ImportFBX(file.string(), database, meshes); break;
  }
  // Removed once the import has returned, so inputs do not pile up in the batch folder.
  fs::remove(file);
  const fs::path record = meshes / "default" / name;
  std::string meta, box;
  const bool hasMeta = database.GetRaw("default::meshMeta::" + name, meta);
  const bool hasBox = database.GetRaw("default::meshBoundingBoxes::" + name, box);
  if (!stored) {
    ++tally[0];
    // A refusal must leave none of the four traces: record file, material file, vertex and
    // triangle counts, bounding box. One left behind means the import wrote before it was sure of
    // the whole surface.
    if (fs::exists(record) || hasMeta || hasBox || fs::exists(MeshMaterialFilePath(record))) {
      return "refused, yet something of it is stored";
    }
    std::size_t lines = 0;
    // The importers word their refusals differently, so the hits of the known phrasings are added
    // up. The sum must be exactly 1: 0 is a silent refusal, 2 is one reported twice.
    for (const char* why : {" was not imported: ", "Failed reading GLB file: ", "Error reading FBX file: ",
                            "refused: "}) {
      lines += log.Count(why);
    }
    if (lines != 1 || !log.Has(name)) return "refused with " + std::to_string(lines) + " lines:\n" + log.Text();
    return std::string();
  }
  ++tally[1];
  if (!hasMeta || !hasBox || !fs::exists(record)) return "stored without its file or keys";
  const std::string recordBytes = TestSupport::ReadFileBytes(record);
  MeshFileRecord decoded;
  MeshGeometry geometry;
  std::string problem;
  // A record that throws while being read becomes a described failure of this input instead of
  // ending the whole batch.
  try {
    // The memory file is built over the bytes of `recordBytes`, which is declared outside the try
    // block and so outlives the stream.
    const VF::FileHandle stream(new VF::MemoryFileNoCopy(recordBytes.data(), recordBytes.size()), VF::Path());
    VFSerialisation::Read(stream, decoded);
  } catch (const std::exception& error) {
    return std::string("the record file does not read: ") + error.what();
  }
  if (!DecodeMeshGeometry(decoded, geometry, problem)) return "the record does not decode: " + problem;
  // The default of -1 can match no real count, so a value that does not read as a pair ends in the
  // mismatch message.
  const glm::ivec2 counts = database.GetValue<glm::ivec2>("default::meshMeta::" + name, glm::ivec2(-1));
  // Three indices make a triangle: 36 indices must go with a stored count of 12. Zero triangles
  // fail even when both sides agree, because an empty surface should have been refused.
  if (counts.x != static_cast<int>(geometry.VertexCount()) ||
      counts.y != static_cast<int>(geometry.indices.size() / 3) || counts.y == 0) {
    return "the keys give " + std::to_string(counts.x) + " vertices and " + std::to_string(counts.y) +
           " triangles, the record " + std::to_string(geometry.VertexCount()) + " and " +
           std::to_string(geometry.indices.size() / 3);
  }
  return std::string();
}

// `beside` holds companion files, such as an MTL and its image, that the input refers to by name;
// they are written undamaged. With `flips` at 0 the inputs are cuts alone.
void RunDamaged(Format format, const std::string& extension, const std::string& original, int cuts, int flips,
                const std::vector<std::pair<std::string, std::string>>& beside = {}) {
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, cuts, flips, 175);
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = static_cast<std::size_t>(cuts);
  // At 250 inputs a child, 1000 cuts and 500 flips make six batches.
  plan.batch = 250;
  // Must equal the number of tally slots CheckOne writes, and the 2 handed to CheckBatch below.
  plan.kinds = 2;
  plan.failedBatchLimit = 3;
  TestSupport::TempDir dir;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                        std::size_t count) {
    // Named after its first input (batch0, batch250), so batches share neither files nor a
    // database.
    const fs::path folder = dir.Path() / ("batch" + std::to_string(first));
    fs::create_directories(folder);
    for (const auto& [name, bytes] : beside) TestSupport::WriteFileBytes(folder / name, bytes);
    // Opened inside the child, so no open database is carried across the process boundary. A
    // failure to open returns 1 and fails the batch.
    ProjectIO::DBAccessor database;
    database.SetPath(folder / "db");
    if (!database.Open(true, false)) return 1;
    return TestSupport::CheckBatch(first, count, 2, [&](std::size_t i, std::vector<int>& tally) {
      // The index runs over the whole input list, so names stay unique within a database and the
      // keys of an earlier input cannot pass for those of this one.
      return CheckOne(format, folder, "in" + std::to_string(i) + extension, inputs[i], database, tally);
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Both roads are walked: a cut copy stores nothing, and some flipped
  // ones (a changed coordinate) still store a surface.
  if (outcome.failures == 0) {
    EXPECT_GT(outcome.tally[0], 0);
    // Asked only of runs with flips, since a file that is merely cut short may well never store a
    // surface.
    if (flips > 0) EXPECT_GT(outcome.tally[1], 0);
  }
}

class SurfaceImportFuzzTest : public ::testing::Test {
 protected:
  std::string Fixture(const std::string& script, const std::string& name, const std::string& extension) {
    const fs::path out = m_dir.Path() / (name + extension);
    // An expectation, because a gtest assertion cannot be used in a function that returns a value.
    // The JSON the writer also produces is not read here.
    EXPECT_EQ(Script(script, name + " " + ShellQuote(out.string()) + " " +
                                 ShellQuote((m_dir.Path() / (name + ".json")).string())),
              "ok");
    return TestSupport::ReadFileBytes(out);
  }
  TestSupport::TempDir m_dir;
};

TEST_F(SurfaceImportFuzzTest, DamagedGlbFixturesStoreAWholeSurfaceOrNothing) {
  RunDamaged(Format::GLB, ".glb", Fixture("make_glb.py", "primitives", ".glb"), 1000, 500);
}

TEST_F(SurfaceImportFuzzTest, DamagedObjFixturesStoreAWholeSurfaceOrNothing) {
  // Three materials, one texture beside it; the MTL is damaged in its turn.
  const std::string obj =
      "mtllib three.mtl\nv 0 0 0 255 128 0\nv 1 0 0 255 128 0\nv 0 1 0 255 128 0\nv 0 0 1 1.0 0.5 0.25\n"
      "v 1 0 1 1.0 0.5 0.25\nv 0 1 1 1.0 0.5 0.25\nvt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
      "usemtl a\nf 1/1 2/2 3/3\nusemtl c\nf 4/4 5/2 6/3 1/4\ng second\nusemtl b\nf 2/1 3/2 4/3\n";
  // Three kinds of texture name: one with an option before it, one whose file does not exist, and
  // one written with a backslash that leads to the same wood.png.
  const std::string mtl = "newmtl a\nKd 1 0 0\nmap_Kd -s 1 1 1 wood.png\nnewmtl b\nKd 0 1 0\nmap_Kd gone.png\n"
                          "newmtl c\nmap_Kd .\\wood.png\n";
  ASSERT_EQ(Script("import_oracle.py", "image " + ShellQuote((m_dir.Path() / "wood.png").string()) + " 6 5 RGB 3"),
            "ok");
  const std::string png = TestSupport::ReadFileBytes(m_dir.Path() / "wood.png");
  // 1000 cuts and 500 flips of the OBJ, with the MTL and its image whole beside it.
  RunDamaged(Format::OBJ, ".obj", obj, 1000, 500, {{"three.mtl", mtl}, {"wood.png", png}});
  // The OBJ whole, its MTL damaged.
  const std::vector<std::string> mtls = TestSupport::CutAndFlippedCopies(mtl, 100, 100, 176);
  TestSupport::TempDir dir;
  std::vector<int> tally(2, 0);
  ProjectIO::DBAccessor database;
  database.SetPath(dir.Path() / "db");
  ASSERT_TRUE(database.Open(true, false));
  TestSupport::WriteFileBytes(dir.Path() / "wood.png", png);
  for (std::size_t i = 0; i < mtls.size(); ++i) {
    // Overwrites the one MTL the OBJ names, while the surface gets a new name each round, so the
    // shared database keeps the results apart.
    TestSupport::WriteFileBytes(dir.Path() / "three.mtl", mtls[i]);
    EXPECT_EQ(CheckOne(Format::OBJ, dir.Path(), "m" + std::to_string(i) + ".obj", obj, database, tally), "")
        << "MTL input " << i;
  }
  // Stricter than the runs above: the geometry is whole, so a damaged MTL may cost the surface its
  // materials but not its triangles, and no input may be refused.
  EXPECT_EQ(tally[1], static_cast<int>(mtls.size()));
}

TEST_F(SurfaceImportFuzzTest, DamagedFbxFixturesStoreAWholeSurfaceOrNothing) {
  RunDamaged(Format::FBX, ".fbx", Fixture("make_fbx.py", "two_textured", ".fbx"), 1000, 500);
}

TEST_F(SurfaceImportFuzzTest, CutRealFilesStoreAWholeSurfaceOrNothing) {
  const fs::path models = "/usr/share/assimp/models";
  // Real files are cut but not flipped, so these runs require refusals and no stored surface. Each
  // call has a temporary folder of its own, which keeps the two FBX files named box apart.
  RunDamaged(Format::GLB, ".glb",
             TestSupport::ReadFileBytes(models / "glTF2" / "BoxTextured-glTF-Binary" / "BoxTextured.glb"), 200, 0);
  RunDamaged(Format::OBJ, ".obj", TestSupport::ReadFileBytes(models / "OBJ" / "box.obj"), 200, 0);
  RunDamaged(Format::FBX, ".fbx", TestSupport::ReadFileBytes(models / "FBX" / "box.fbx"), 200, 0);
  RunDamaged(Format::FBX, ".fbx", TestSupport::ReadFileBytes(models / "FBX" / "embedded_ascii" / "box.FBX"), 200, 0);
}

TEST_F(SurfaceImportFuzzTest, AnMtlOfTenThousandMaterialsIsRead) {
  std::string obj = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
  std::string mtl;
  for (int k = 0; k < 10000; ++k) mtl += "newmtl m" + std::to_string(k) + "\nKd 0.1 0.2 0.3\n";
  // Two of the 10000 materials are used, the last one first. Both numbers, 9999 and 300, are
  // beyond what a single byte holds.
  obj += "usemtl m9999\nf 1 2 3\nusemtl m300\nf 1 3 4\n";
  // Has to exist before CheckOne runs, because the import looks for the MTL beside the OBJ.
  TestSupport::WriteFileBytes(m_dir.Path() / "many.mtl", mtl);
  ProjectIO::DBAccessor database;
  database.SetPath(m_dir.Path() / "db");
  ASSERT_TRUE(database.Open(true, false));
  std::vector<int> tally(2, 0);
  EXPECT_EQ(CheckOne(Format::OBJ, m_dir.Path(), "many.obj", obj, database, tally), "");
  // CheckOne also accepts a clean refusal, so the tally is what proves that the surface was
  // stored.
  EXPECT_EQ(tally[1], 1);
}

}  // namespace
