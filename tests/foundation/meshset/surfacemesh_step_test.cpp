// STEP and ngmesh files read into a project. STEP fixtures are written at
// test time by OpenCASCADE's DRAWEXE and checked against its own mesher's
// triangle count, area and distance queries (scripts/step_oracle.py); the
// real files are occt-misc's. ngmesh files are written with struct and the
// stored records decoded with struct and lz4. A file that stores nothing
// leaves no record file and no key, and says why in one line.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshset/surfacemesh.h"
#include "projectfileio/dbaccessor.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// This path is absolute and belongs to the machine, not to the project. The one test that uses it
// asserts that each file exists, so a machine without them fails that test instead of skipping it.
const fs::path k_realFiles = "/usr/share/opencascade/data/step";

// Returns "ok" for exit status 0, otherwise the status and everything the script printed, so a
// plain EXPECT_EQ against "ok" shows the script's own explanation when it fails. The arguments
// reach a shell unquoted: callers must pass every path through Q.
std::string Oracle(const std::string& arguments, std::string* output = nullptr) {
  std::string text;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_IMPORT_SCRIPTS) + "/step_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &text);
  // Filled on failure too, and because of 2>&1 it holds the error stream as well as the normal
  // output.
  if (output != nullptr) *output = text;
  return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + text;
}

class StepNgMeshImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_database.SetPath(m_dir.Path() / "db");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a database
    // that did not open.
    ASSERT_TRUE(m_database.Open(true, false));
    // Only the input directory is made here; the one Meshes() names is left to the import.
    fs::create_directories(m_dir.Path() / "in");
  }
  fs::path Meshes() const { return m_dir.Path() / "meshes"; }
  // The name keeps its extension, as in "box.step". The same string names the surface in the
  // import helpers and ends the database keys in ExpectNothingStored, so all three must stay in
  // step.
  fs::path Record(const std::string& name) const { return Meshes() / "default" / name; }
  fs::path Input(const std::string& name) const { return m_dir.Path() / "in" / name; }
  std::string Q(const fs::path& path) const { return ShellQuote(path.string()); }

  // Each call builds a new SurfaceMesh, so successive imports in one test share only the database
  // and the directory.
  bool ImportStep(const fs::path& file) {
    SurfaceMesh surface(0, file.filename().string(), 0);
    return surface.ImportSTEP(file.string(), m_database, Meshes());
  }
  bool ImportNg(const fs::path& file) {
    SurfaceMesh surface(0, file.filename().string(), 0);
    return surface.ImportNgMesh(file.string(), m_database, Meshes());
  }
  // A function that returns a value cannot use ASSERT, so a failed "make" is recorded and the path
  // is returned anyway; the checks that follow in the test may then fail as well.
  fs::path MakeStep(const std::string& kind) {
    const fs::path file = Input(kind + ".step");
    EXPECT_EQ(Oracle("make " + kind + " " + Q(file)), "ok");
    return file;
  }
  // stoi reads the leading number and ignores what follows it, but throws if the output does not
  // begin with one. The script must therefore print the count before anything else.
  int DrawTriangles(const fs::path& file) {
    std::string output;
    EXPECT_EQ(Oracle("triangles " + Q(file), &output), "ok");
    return std::stoi(output);
  }
  // Checks the record file and both keys. The directory and database last for the whole test, so a
  // name must not have been imported successfully earlier in the same test.
  void ExpectNothingStored(const std::string& name) {
    EXPECT_FALSE(fs::exists(Record(name))) << name;
    std::string value;
    EXPECT_FALSE(m_database.GetRaw("default::meshMeta::" + name, value)) << name;
    EXPECT_FALSE(m_database.GetRaw("default::meshBoundingBoxes::" + name, value)) << name;
  }

  // Members are destroyed in reverse order, so declaring the directory first means the database
  // inside it is gone before the directory object is.
  TestSupport::TempDir m_dir;
  ProjectIO::DBAccessor m_database;
};

// ---------------------------------------------------------------------------
// STEP

TEST_F(StepNgMeshImportTest, BoxStoresItsAreaAndOutwardVolume) {
  // Half of a box's faces are reversed: only with their corners swapped do
  // the triangles enclose +6000.
  for (const auto& [kind, xmin] : {std::pair<const char*, const char*>{"box", "0"}, {"moved", "10"}}) {
    SCOPED_TRACE(kind);
    const fs::path file = MakeStep(kind);
    // Created after the fixture is written and anew on each pass, so the captured text belongs to
    // this one import.
    TestSupport::LogCapture log;
    ASSERT_TRUE(ImportStep(file)) << log.Text();
    EXPECT_EQ(Oracle(std::string("box ") + Q(Record(file.filename().string())) + " " + xmin), "ok");
    // Six faces of two triangles each make 12.
    EXPECT_EQ(Oracle("unindexed " + Q(Record(file.filename().string())) + " 12"), "ok");
  }
}

TEST_F(StepNgMeshImportTest, TrianglesAreStoredUnindexedAtTheWidthTheirCountTakes) {
  // One planar face (16-bit) and one large sphere face of more than 30000
  // triangles (32-bit), each of DRAWEXE's triangle count with the same
  // mesher parameters.
  for (const char* kind : {"disc", "sphere"}) {
    SCOPED_TRACE(kind);
    const fs::path file = MakeStep(kind);
    const int triangles = DrawTriangles(file);
    // Keeps the sphere a real test of the wide case: 30000 triangles stored unindexed have 90000
    // corners, more than the 65536 that 16 bits can number.
    if (std::string(kind) == "sphere") {
      EXPECT_GE(triangles, 30000);
    }
    TestSupport::LogCapture log;
    ASSERT_TRUE(ImportStep(file)) << log.Text();
    EXPECT_EQ(Oracle("unindexed " + Q(Record(file.filename().string())) + " " + std::to_string(triangles)), "ok");
  }
}

TEST_F(StepNgMeshImportTest, RealFilesLieOnTheirSolids) {
  for (const char* name : {"screw.step", "linkrods.step"}) {
    SCOPED_TRACE(name);
    const fs::path file = k_realFiles / name;
    ASSERT_TRUE(fs::exists(file)) << "occt-misc is not installed";
    TestSupport::LogCapture log;
    ASSERT_TRUE(ImportStep(file)) << log.Text();
    EXPECT_EQ(Oracle("real " + Q(Record(name)) + " " + Q(file)), "ok");
  }
}

TEST_F(StepNgMeshImportTest, StepFilesWithoutTrianglesStoreNothing) {
  {
    const fs::path file = MakeStep("edge");
    TestSupport::LogCapture log;
    EXPECT_FALSE(ImportStep(file));
    EXPECT_EQ(log.Count("No triangulation on the shape"), 1u) << log.Text();
    ExpectNothingStored("edge.step");
  }
  {
    const fs::path file = Input("x.step");
    TestSupport::WriteFileBytes(file, "this is not a STEP file\n");
    TestSupport::LogCapture log;
    EXPECT_FALSE(ImportStep(file));
    EXPECT_EQ(log.Count("Failed loading the stp file."), 1u) << log.Text();
    ExpectNothingStored("x.step");
  }
}

// OpenCASCADE follows references recursively: a cycle would overflow its
// stack, so the file is refused before it reads it.
TEST_F(StepNgMeshImportTest, AStepFileWhoseReferencesRunInACycleStoresNothing) {
  const fs::path file = MakeStep("cycle");
  TestSupport::LogCapture log;
  EXPECT_FALSE(ImportStep(file));
  // The expected text stops at "#" so that the test does not depend on which entity of the cycle
  // is reported.
  EXPECT_EQ(log.Count("The surface file cycle.step was not imported: its entity #"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("refers back to itself")) << log.Text();
  ExpectNothingStored("cycle.step");
}

// A STEP file cut at 100 points: nothing is stored, and one line says why (the
// reader's own failure, or OpenCASCADE's message naming the file).
TEST_F(StepNgMeshImportTest, StepFilesCutShortStoreNothing) {
  const fs::path whole = MakeStep("box");
  const std::string bytes = TestSupport::ReadFileBytes(whole);
  for (int k = 0; k < 100; ++k) {
    // Multiplying before dividing matters, since k / 100 alone would be 0 for every k. For 16000
    // bytes, k = 50 cuts at 8000. The first cut is an empty file and the last keeps 99 percent, so
    // the whole file is never among them.
    const std::size_t cut = bytes.size() * static_cast<std::size_t>(k) / 100;
    SCOPED_TRACE(cut);
    // A separate name for each cut keeps one pass from seeing what another stored.
    const std::string name = "cut" + std::to_string(k) + ".step";
    TestSupport::WriteFileBytes(Input(name), bytes.substr(0, cut));
    TestSupport::LogCapture log;
    EXPECT_FALSE(ImportStep(Input(name)));
    // Which message appears depends on where the cut falls, so the three counts are added. A sum
    // of 1 rules out both silence and a failure reported twice.
    EXPECT_EQ(log.Count("Failed loading the stp file.") + log.Count("No triangulation on the shape") +
                  log.Count("The STEP file " + Input(name).string() + " was not imported"),
              1u)
        << log.Text();
    ExpectNothingStored(name);
  }
}

// ---------------------------------------------------------------------------
// ngmesh

TEST_F(StepNgMeshImportTest, NgMeshFilesStoreTheirScaledPositionsAndIndices) {
  for (const char* kind : {"three", "wide", "narrow"}) {
    SCOPED_TRACE(kind);
    const fs::path file = Input(std::string(kind) + ".ng");
    ASSERT_EQ(Oracle(std::string("ngmesh ") + Q(file) + " " + kind), "ok");
    TestSupport::LogCapture log;
    ASSERT_TRUE(ImportNg(file)) << log.Text();
    // The same kind goes to the writer and to the checker, which is how the script knows what the
    // record should hold.
    EXPECT_EQ(Oracle(std::string("ngcheck ") + Q(Record(file.filename().string())) + " " + kind), "ok");
  }
}

TEST_F(StepNgMeshImportTest, NgMeshPartialTriangleIsDroppedWithAWarning) {
  const fs::path file = Input("partial.ng");
  ASSERT_EQ(Oracle("ngmesh " + Q(file) + " partial"), "ok");
  TestSupport::LogCapture log;
  ASSERT_TRUE(ImportNg(file)) << log.Text();
  // The import still succeeds: whole triangles are kept and only the remainder goes, as 4 indices
  // would give one triangle and leave 1 over.
  EXPECT_EQ(log.Count("ends in a partial triangle of 1 indices"), 1u) << log.Text();
  EXPECT_EQ(Oracle("ngcheck " + Q(Record("partial.ng")) + " partial"), "ok");
}

TEST_F(StepNgMeshImportTest, NgMeshFilesThatCannotHoldTheirCountsStoreNothing) {
  // The first three cases fail on the vertex count, the last on an index. 2147483647 is the
  // largest signed 32-bit value, so tripling it for three coordinates already overflows 32 bits.
  const std::pair<const char*, const char*> cases[] = {
      {"short", "names 3 vertices but holds 24 bytes"},
      {"negative", "names -1 vertices"},
      {"huge", "names 2147483647 vertices"},
      {"pastend", "an index names a vertex past the last one"},
  };
  for (const auto& [kind, reason] : cases) {
    SCOPED_TRACE(kind);
    const fs::path file = Input(std::string(kind) + ".ng");
    ASSERT_EQ(Oracle(std::string("ngmesh ") + Q(file) + " " + kind), "ok");
    TestSupport::LogCapture log;
    EXPECT_FALSE(ImportNg(file));
    EXPECT_TRUE(log.Has(reason)) << log.Text();
    EXPECT_TRUE(log.Has(file.filename().string())) << log.Text();
    ExpectNothingStored(file.filename().string());
  }
  {
    // No vertex for its six indices to name.
    const fs::path file = Input("zero.ng");
    ASSERT_EQ(Oracle("ngmesh " + Q(file) + " zero"), "ok");
    TestSupport::LogCapture log;
    EXPECT_FALSE(ImportNg(file));
    EXPECT_EQ(log.Count("zero.ng"), 1u) << log.Text();
    ExpectNothingStored("zero.ng");
  }
  {
    TestSupport::LogCapture log;
    // This file is never written, so the import fails on opening it, not on its contents.
    EXPECT_FALSE(ImportNg(Input("absent.ng")));
    EXPECT_EQ(log.Count("Error reading ngmesh file: absent.ng"), 1u) << log.Text();
    EXPECT_TRUE(log.Has("File:foundation/meshset/surfacemesh")) << log.Text();
  }
}

TEST_F(StepNgMeshImportTest, NgMeshCutAtEveryByteNeverReadsPastTheFile) {
  const fs::path whole = Input("three.ng");
  ASSERT_EQ(Oracle("ngmesh " + Q(whole) + " three"), "ok");
  const std::string bytes = TestSupport::ReadFileBytes(whole);
  // Starts with an empty file and stops one byte short of the whole one, which would import
  // successfully.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string name = "cut" + std::to_string(cut) + ".ng";
    TestSupport::WriteFileBytes(Input(name), bytes.substr(0, cut));
    TestSupport::LogCapture log;
    // Every cut loses the one triangle: nothing is left to store.
    EXPECT_FALSE(ImportNg(Input(name)));
    EXPECT_EQ(log.Count(name + " was not imported"), 1u) << log.Text();
    ExpectNothingStored(name);
  }
}

}  // namespace
