// Structures shown in an experiment and embedded from their cache files.
// The cache files are written by Python from the record tables
// (tests/foundation/pdbmanager/scripts/structure_writer.py) into the program
// data folder of the test's home root; the closed project's "<N>.vxm" is read
// by scripts/store_records_oracle.py (zipfile, LevelDB's Python binding,
// struct).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <gtest/gtest.h>

#include "databasegrowthlimit.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "metatestimpl.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;
using Strings = std::vector<std::string>;

const char* const k_unregistered = "Specified dbAccessor directory does not exist";

glm::mat4 Transform(float base) {
  glm::mat4 m(0.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c][r] = base + static_cast<float>(4 * c + r);
  return m;
}

// The matrix column by column, as the oracle's "floats" type reads it.
std::string Floats(float base) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += (i ? "," : "") + std::to_string(base + static_cast<float>(i));
  return text;
}

// Writes a structure record with the Python writer; returns its bytes.
std::string WriteStructureFile(const std::string& kind, const fs::path& out) {
  std::string arguments = kind + " " + ShellQuote(out.string());
  if (kind == "sample") arguments += " " + ShellQuote(out.string() + ".txt");
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_STRUCTURE_WRITER) + " " +
                                        arguments + " 2>&1",
                                    &output),
            0)
      << output;
  return TestSupport::ReadFileBytes(out);
}

class StructureArchiveTest : public ProjectFolderTesting::ProjectFolderTest {
 protected:
  void SetUp() override {
    ProjectFolderTest::SetUp();
    m_cache = VF::FileSystem::GetAbsolutePath("x.bin", VF::Location::ProgramData).parent_path();
    // The program data folder of the test's own home root.
    ASSERT_EQ(m_cache, m_dir.Path() / "home" / ".local" / "state" / "Voxmira");
    fs::create_directories(m_cache);
  }
  Project OpenFresh() {
    WriteClosedProject("structures");
    return ProjectIO::OpenProject(ProjectPath());
  }
  std::string Cache(const std::string& name, const std::string& kind) {
    return WriteStructureFile(kind, m_cache / (name + ".bin"));
  }
  std::string Records(const std::string& expect) {
    const fs::path file = m_dir.Path() / "expect.txt";
    TestSupport::WriteFileBytes(file, expect);
    std::string output;
    const int status = TestSupport::RunCommand(
        std::string(VOXMIRA_PYTHON) + " " +
            ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/store_records_oracle.py") + " records " +
            ShellQuote(Archive().string()) + " " + ShellQuote(file.string()) + " 2>&1",
        &output);
    return status == 0 ? std::string("ok") : output;
  }
  std::string CacheFile(const std::string& name) const { return (m_cache / (name + ".bin")).string(); }

  fs::path m_cache;
};

TEST_F(StructureArchiveTest, TransformsAreListedInKeyOrderAndEmbeddedValuesEqualTheCacheFiles) {
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    project.AddExperiment("f");
    EXPECT_TRUE(project.SetPDB("e", "1ABC", Transform(100.0f)));
    EXPECT_TRUE(project.SetPDB("e", "0XYZ", Transform(1.0f)));
    EXPECT_TRUE(project.SetPDB("e", "0XYZ", Transform(-0.5f)));
    EXPECT_TRUE(project.SetPDB("e", "2DEF", Transform(7.0f)));
    EXPECT_TRUE(project.SetPDB("f", "9OTH", Transform(3.0f)));
    EXPECT_EQ(project.GetPDBs("e"), (Strings{"0XYZ", "1ABC", "2DEF"}));
    EXPECT_TRUE(project.DeletePDB("e", "NEVER"));
    EXPECT_EQ(project.GetPDBs("e"), (Strings{"0XYZ", "1ABC", "2DEF"}));

    Cache("1ABC", "sample");
    Cache("0XYZ", "empty");
    Cache("9OTH", "blankbond");
    // 2DEF has no cache file: nothing is embedded for it.
    LogCapture log;
    project.EmbedPDBs("e");
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();

    // The structure stays embedded when it is no longer listed.
    EXPECT_TRUE(project.DeletePDB("e", "1ABC"));
    EXPECT_EQ(project.GetPDBs("e"), (Strings{"0XYZ", "2DEF"}));
    EXPECT_TRUE(project.GetPDBs("nope").empty());
  }
  EXPECT_EQ(Records("e::pdb::0XYZ\tfloats\t" + Floats(-0.5f) + "\n" +
                    "e::pdb::2DEF\tfloats\t" + Floats(7.0f) + "\n" +
                    "e::pdb::1ABC\tmissing\n" +
                    "e::embeddedPDBs::1ABC\tfile\t" + CacheFile("1ABC") + "\n" +
                    "e::embeddedPDBs::0XYZ\tfile\t" + CacheFile("0XYZ") + "\n" +
                    "e::embeddedPDBs::2DEF\tmissing\n" +
                    // Only the experiment asked for.
                    "f::embeddedPDBs::9OTH\tmissing\n" +
                    "f::pdb::9OTH\tfloats\t" + Floats(3.0f) + "\n"),
            "ok");
}

TEST_F(StructureArchiveTest, ADamagedCacheFileIsReportedAndLeavesItsStructureAsItWas) {
  const std::string earlier = WriteStructureFile("blankatom", m_dir.Path() / "earlier.bin");
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    for (const char* name : {"3BAD", "4EMPTY", "5GOOD"}) ASSERT_TRUE(project.SetPDB("e", name, Transform(0.0f)));
    ASSERT_TRUE(project.GetDBAccessor().PutRaw("e::embeddedPDBs::3BAD", earlier));
    const std::string sample = Cache("3BAD", "sample");
    TestSupport::WriteFileBytes(CacheFile("3BAD"), sample.substr(0, sample.size() / 2));
    TestSupport::WriteFileBytes(CacheFile("4EMPTY"), "");
    Cache("5GOOD", "sample");
    LogCapture log;
    EXPECT_NO_THROW(project.EmbedPDBs("e"));
    EXPECT_EQ(log.Count("E: The structure cache file " + CacheFile("3BAD") + " cannot be read (IO Error. Failed on "),
              1u)
        << log.Text();
    EXPECT_EQ(log.Count("E: The structure cache file " + CacheFile("4EMPTY") + " cannot be read"), 1u) << log.Text();
  }
  EXPECT_EQ(Records("e::embeddedPDBs::3BAD\tfile\t" + (m_dir.Path() / "earlier.bin").string() + "\n" +
                    "e::embeddedPDBs::4EMPTY\tmissing\n" +
                    "e::embeddedPDBs::5GOOD\tfile\t" + CacheFile("5GOOD") + "\n" +
                    "e::pdb::3BAD\tfloats\t" + Floats(0.0f) + "\n"),
            "ok");
}

// Names come from the database, which may come from anywhere: only a plain
// file name reaches the cache folder.
TEST_F(StructureArchiveTest, NamesThatAreNotPlainFileNamesReadNoFileAndKeepTheirRecords) {
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    const Strings unsafe = {"../../x", "..", "sub/1ABC", "a\\b"};
    for (const std::string& name : unsafe) ASSERT_TRUE(project.SetPDB("e", name, Transform(2.0f)));
    // Files where each name would lead.
    WriteStructureFile("sample", m_cache / ".." / ".." / "x.bin");
    WriteStructureFile("sample", m_cache / "...bin");
    fs::create_directories(m_cache / "sub");
    WriteStructureFile("sample", m_cache / "sub" / "1ABC.bin");
    WriteStructureFile("sample", m_cache / "a\\b.bin");
    LogCapture log;
    project.EmbedPDBs("e");
    for (const std::string& name : unsafe) {
      EXPECT_EQ(log.Count("E: EmbedPDBs: \"" + name + "\" is not a plain structure name"), 1u) << log.Text();
    }
    EXPECT_EQ(project.GetPDBs("e"), (Strings{"..", "../../x", "a\\b", "sub/1ABC"}));
  }
  EXPECT_EQ(Records("e::embeddedPDBs::../../x\tmissing\n"
                    "e::embeddedPDBs::..\tmissing\n"
                    "e::embeddedPDBs::sub/1ABC\tmissing\n"
                    "e::embeddedPDBs::a\\b\tmissing\n"
                    "e::pdb::../../x\tfloats\t" + Floats(2.0f) + "\n"),
            "ok");
}

TEST_F(MetaFixture, StructureOperationsOnAnUnregisteredExperimentAnswerNothing) {
  Project project(m_impl);
  LogCapture log;
  EXPECT_FALSE(project.SetPDB("nope", "1ABC", glm::mat4(1.0f)));
  EXPECT_TRUE(project.GetPDBs("nope").empty());
  EXPECT_FALSE(project.DeletePDB("nope", "1ABC"));
  project.EmbedPDBs("nope");
  EXPECT_EQ(log.Count(std::string("W: ") + k_unregistered), 4u) << log.Text();
  std::string value;
  EXPECT_FALSE(Db().GetRaw("nope::pdb::1ABC", value));
}

// A transform record that is empty is not a structure; one too short to
// place it is reported and not listed.
TEST_F(MetaFixture, TransformRecordsThatCannotPlaceAStructureAreNotListed) {
  Project project(m_impl);
  project.AddExperiment("e");
  ASSERT_TRUE(project.SetPDB("e", "1ABC", glm::mat4(1.0f)));
  ASSERT_TRUE(Db().PutRaw("e::pdb::0EMPTY", ""));
  ASSERT_TRUE(Db().PutRaw("e::pdb::0SHORT", std::string(60, '\0')));
  LogCapture log;
  EXPECT_EQ(project.GetPDBs("e"), (Strings{"1ABC"}));
  EXPECT_EQ(log.Count("W: The structure record \"e::pdb::0SHORT\" holds 60 of the 64 bytes"), 1u) << log.Text();
}

// What the structure code reads back of an embedded structure: the record
// when present, a copy of the default when missing; a damaged one throws
// for the caller to report.
TEST_F(MetaFixture, AnEmbeddedStructureReadsBackThroughTheTypedRead) {
  const std::string sample = WriteStructureFile("sample", m_temp.Path() / "sample.bin");
  ASSERT_TRUE(Db().PutRaw("default::embeddedPDBs::1ABC", sample));
  PDBStructure fallback;
  fallback.name = "fallback";
  const PDBStructure read = Db().GetValue<PDBStructure>("default::embeddedPDBs::1ABC", fallback);
  EXPECT_EQ(read.name, "1ABC");
  EXPECT_EQ(read.chains.size(), 2u);
  EXPECT_EQ(Db().GetValue<PDBStructure>("default::embeddedPDBs::NONE", fallback).name, "fallback");
  ASSERT_TRUE(Db().PutRaw("default::embeddedPDBs::CUT", sample.substr(0, 100)));
  EXPECT_THROW(Db().GetValue<PDBStructure>("default::embeddedPDBs::CUT", fallback), std::runtime_error);
}

// Cut anywhere, a cache file leaves the embedded structure as it was, and
// nothing reaches the caller.
TEST_F(StructureArchiveTest, CacheFilesCutAtManyOffsetsLeaveTheEmbeddedValue) {
  Project project = OpenFresh();
  project.AddExperiment("e");
  ASSERT_TRUE(project.SetPDB("e", "1ABC", Transform(0.0f)));
  const std::string sample = Cache("1ABC", "sample");
  project.EmbedPDBs("e");
  std::string embedded;
  ASSERT_TRUE(project.GetDBAccessor().GetRaw("e::embeddedPDBs::1ABC", embedded));
  ASSERT_EQ(embedded, sample);
  LogCapture log;
  int cuts = 0;
  for (std::size_t cut = 0; cut < sample.size(); cut += 7, ++cuts) {
    TestSupport::WriteFileBytes(CacheFile("1ABC"), sample.substr(0, cut));
    EXPECT_NO_THROW(project.EmbedPDBs("e")) << cut;
    std::string after;
    ASSERT_TRUE(project.GetDBAccessor().GetRaw("e::embeddedPDBs::1ABC", after));
    ASSERT_EQ(after, sample) << "cut at " << cut;
  }
  EXPECT_EQ(log.Count("E: The structure cache file"), static_cast<std::size_t>(cuts));
}

// The earlier embedded copy stays whole when the write of the new one
// fails: it is replaced in one write, not deleted first.
TEST_F(StructureArchiveTest, AnEmbeddedStructureWhoseWriteFailsKeepsItsEarlierCopy) {
  Project project = OpenFresh();
  project.AddExperiment("e");
  ASSERT_TRUE(project.SetPDB("e", "1ABC", glm::mat4(1.0f)));
  const std::string earlier = Cache("1ABC", "blankatom");
  project.EmbedPDBs("e");
  Cache("1ABC", "sample");
  LogCapture log;
  {
    const DatabaseGrowthLimit limit(fs::path(project.GetDBAccessor().GetPath()), 300);
    project.EmbedPDBs("e");
  }
  EXPECT_TRUE(log.Has("E: The metadata record \"e::embeddedPDBs::1ABC\" could not be written")) << log.Text();
  std::string value;
  ASSERT_TRUE(project.GetDBAccessor().GetRaw("e::embeddedPDBs::1ABC", value));
  EXPECT_EQ(value, earlier);
}

}  // namespace
