// Experiments, project properties, render defaults and thresholds of the
// project's metadata, on a real metadata database. The stored bytes are
// checked by LevelDB's Python binding with encodings built there.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metatestimpl.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/project.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// The library's warning text without its level mark; tests put "W: " in front when they count
// warnings, so a change of wording in the library has to be repeated here.
const char* const k_unregistered = "Specified dbAccessor directory does not exist";
// Key prefix relative to the experiment, with the closing "::" included so that a uniform's name
// can follow directly. Two character pointers cannot be added, which is why literals are appended
// through std::string.
const char* const k_shader = "renders::MultipurposeShader::";

// Runs meta_oracle.py with the arguments pasted into the shell line as they are, so callers must
// quote paths themselves. Error output is merged into the captured text, which lets a failed
// expectation print the Python traceback.
int RunOracle(const std::string& arguments, std::string* output) {
  return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                     TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/meta_oracle.py") +
                                     " " + arguments + " 2>&1",
                                 output);
}

// Creates the parent folders first, so a test can name a nested file in one call; given a path
// directly under the meshes folder, it makes the entry itself a file.
void Touch(const fs::path& file, const std::string& content = "mesh") {
  fs::create_directories(file.parent_path());
  TestSupport::WriteFileBytes(file, content);
}

// ---------------------------------------------------------------------------
// Project properties

TEST_F(MetaFixture, MissingPropertiesAnswerTheirDefaults) {
  // Nothing has been stored yet, so each getter has to fall back on its own default. Several of
  // these are not zero: the density ratio is 1, the median filter size 23 and the current
  // experiment "default".
  ProjectIO::Project project(m_impl);
  EXPECT_EQ(project.GetCitation(), "");
  EXPECT_EQ(project.GetBlockHash(), "");
  EXPECT_EQ(project.GetAcquisitionCoordinate(), glm::vec3(0.0f));
  EXPECT_EQ(project.GetLiveAcquisitionDirectory(), "");
  EXPECT_EQ(project.GetLiveFilesPerImage(), 0);
  EXPECT_EQ(project.GetGrayLevelDensityRatio(), 1.0f);
  EXPECT_EQ(project.GetSampleWeight(), 0.0f);
  EXPECT_FALSE(project.GetUseDensityRatio());
  EXPECT_EQ(project.GetUnpaddedImageDimensions(), glm::ivec3(0));
  EXPECT_EQ(project.GetMedianFilterSize(), 23);
  EXPECT_EQ(project.GetTotalGrayLevelEstimate(0), 0u);
  EXPECT_EQ(project.GetCurrentExperiment(), "default");
  EXPECT_EQ(project.GetPathToMeshes(), Meshes());
}

// Checks the properties twice: through the getters, which would miss an error made alike in
// writing and reading, and then from another process that decodes the stored bytes on its own.
TEST_F(MetaFixture, PropertiesAreStoredUnderTheirKeysInTheirEncodings) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e1");
  project.SetCitation("Doe et al. (2024)");
  project.SetAcquisitionCoordinate(glm::vec3(1.5f, -2.0f, 3.25f));
  project.SetLiveAcquisitionDirectory("/scope/run 1");
  project.SetLiveFilesPerImage(12);
  project.SetGrayLevelDensityRatio(0.25f);
  project.SetSampleWeight(2.5f);
  project.SetUseDensityRatio(true);
  project.SetUnpaddedImageDimensions(glm::ivec3(1000, 2000, 3));
  project.SetMedianFilterSize(5);
  std::string hash;
  // 32 times two characters gives the 64 characters expected of GetBlockHash below.
  for (int i = 0; i < 32; ++i) hash += "ab";
  m_impl->SetBlockHash(hash);
  // The DVID fields belong to an experiment and are refused for an unregistered one, so e1 has to
  // be added before this call.
  EXPECT_TRUE(project.SetDVIDFields("e1", "http://dvid:8000", "a1b2", "grayscale"));

  EXPECT_EQ(project.GetCitation(), "Doe et al. (2024)");
  EXPECT_EQ(project.GetAcquisitionCoordinate(), glm::vec3(1.5f, -2.0f, 3.25f));
  EXPECT_EQ(project.GetLiveFilesPerImage(), 12);
  EXPECT_EQ(project.GetGrayLevelDensityRatio(), 0.25f);
  EXPECT_EQ(project.GetSampleWeight(), 2.5f);
  EXPECT_TRUE(project.GetUseDensityRatio());
  EXPECT_EQ(project.GetUnpaddedImageDimensions(), glm::ivec3(1000, 2000, 3));
  EXPECT_EQ(project.GetMedianFilterSize(), 5);
  EXPECT_EQ(project.GetBlockHash().size(), 64u);
  EXPECT_EQ(project.GetDVIDServer("e1"), "http://dvid:8000");
  EXPECT_EQ(project.GetDVIDUUID("e1"), "a1b2");
  EXPECT_EQ(project.GetDVIDDataTypeName("e1"), "grayscale");

  // LevelDB lets one process at a time hold a database open. Without this close the Python process
  // could not take the lock and the oracle would fail whatever was stored.
  Db().Close();
  std::string output;
  EXPECT_EQ(RunOracle("properties " + TestSupport::ShellQuote((m_temp.Path() / ".brain_meta").string()), &output), 0)
      << output;
}

TEST_F(MetaFixture, RecordsWrittenByOtherCodeAreReadFromTheirStart) {
  ProjectIO::Project project(m_impl);
  // The voxel project's estimate is stored per channel counted from 1.
  const std::uint64_t estimate = (1ull << 40) + 3;
  // The estimate is above 32 bits on purpose: a read that kept only the low four bytes would give
  // 3. The eight bytes are copied in the machine's own byte order.
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &estimate, 8);
  Db().PutRaw("estimatedGrayLevelCh1", bytes);
  EXPECT_EQ(project.GetTotalGrayLevelEstimate(0), estimate);
  // Channel 0 was answered from the record ending in "Ch1"; channel 1 would need "Ch2", which is
  // not there, so it answers 0 and does not borrow its neighbour's value.
  EXPECT_EQ(project.GetTotalGrayLevelEstimate(1), 0u);
  // A median filter size is the first two bytes of what is stored.
  Db().PutRaw("medianFilterSize", std::string("\x07\x00\xff\xff", 4));
  // The bytes 07 00 read as a little-endian 16-bit number give 7, and the trailing ff ff must not
  // matter. The explicit length 4 above is needed because the literal contains a zero byte.
  EXPECT_EQ(project.GetMedianFilterSize(), 7);
}

// ---------------------------------------------------------------------------
// Experiments

TEST_F(MetaFixture, AnUnregisteredExperimentIsReportedAndChangesNothing) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e1");
  // Selecting e1 first makes an unwanted switch visible: with "default" current, a fall back to
  // the default could not be told from no change.
  project.SetExperiment("e1");
  TestSupport::LogCapture log;

  EXPECT_EQ(project.GetDVIDServer("nope"), "");
  EXPECT_EQ(project.GetDVIDUUID("nope"), "");
  EXPECT_FALSE(project.SetDVIDFields("nope", "s", "u", "n"));
  // The answer for an unknown experiment is one (0, 0) range and not an empty list, so a caller
  // that indexes the first channel still finds an entry.
  EXPECT_EQ(project.GetThresholds("nope", 0), std::vector<glm::ivec2>(1, glm::ivec2(0, 0)));
  // Four calls, four warnings: two getters, the refused setter and the thresholds. A call that
  // warned twice or stayed quiet would change the count.
  EXPECT_EQ(log.Count(std::string("W: ") + k_unregistered), 4u) << log.Text();
  EXPECT_EQ(Db().GetExperimentName(), "e1");
  EXPECT_EQ(project.GetCurrentExperiment(), "e1");
  // The refused SetDVIDFields must not have left a record behind under the unknown name.
  EXPECT_EQ(Record("nope", "dvid_server"), "<missing>");

  // SetExperiment ignores the name silently.
  log.Clear();
  project.SetExperiment("nope");
  EXPECT_EQ(Db().GetExperimentName(), "e1");
  EXPECT_FALSE(log.Has(k_unregistered));
}

// The current experiment is state kept in the database and shared by all its users, so even a
// plain read has a side effect here. Code that needs another experiment current must select it
// again after such a call.
TEST_F(MetaFixture, ExperimentScopedGettersMakeTheirExperimentCurrent) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e");
  project.AddExperiment("f");
  // Registering does not select.
  EXPECT_EQ(project.GetCurrentExperiment(), "default");
  ASSERT_TRUE(project.SetDVIDFields("e", "server", "uuid", "name"));
  EXPECT_EQ(project.GetCurrentExperiment(), "e");
  // f has no UUID of its own; the empty answer shows that the read moved to f and did not return
  // the value just stored for e.
  EXPECT_EQ(project.GetDVIDUUID("f"), "");
  EXPECT_EQ(Db().GetExperimentName(), "f");
  EXPECT_EQ(project.GetCurrentExperiment(), "f");
  EXPECT_EQ(Record("e", "dvid_uuid"), "uuid");
}

TEST_F(MetaFixture, AddingAnExistingExperimentKeepsItsRecords) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("a");
  ASSERT_TRUE(project.SetDVIDFields("a", "server", "uuid", "name"));
  project.AddExperiment("a");
  EXPECT_EQ(project.GetDVIDServer("a"), "server");
  // The second AddExperiment leaves one entry for "a". "default" is listed although this test did
  // not add it.
  EXPECT_EQ(Db().GetDirectories(), (std::vector<std::string>{"a", "default"}));
}

// The names a, ab and abc are prefixes of one another, so a key range or folder match that forgot
// the "::" or the path separator would pull in or wipe a neighbour's data.
TEST_F(MetaFixture, CopyExperimentCopiesThatExperimentsRecordsAndMeshesOnly) {
  ProjectIO::Project project(m_impl);
  for (const char* name : {"a", "ab", "abc"}) project.AddExperiment(name);
  project.SetExperiment("abc");
  ProjectIO::DBAccessor db = Db();
  db.PutValue<std::string>("a::meshMeta::m1", "a1");
  db.PutValue<std::string>("a::renders::R::u", "a2");
  // A record that exists only in the target: the copy replaces the target's records and does not
  // merge with them, so this one has to be gone afterwards.
  db.PutValue<std::string>("ab::stale", "old");
  db.PutValue<std::string>("abc::meshMeta::m1", "abc1");
  Touch(Meshes() / "a" / "m1", "mesh one");
  Touch(Meshes() / "a" / "sub" / "m2.mtl", "material");
  Touch(Meshes() / "abc" / "m9", "other");

  EXPECT_TRUE(project.CopyExperiment("a", "ab"));
  EXPECT_EQ(Record("ab", "meshMeta::m1"), "a1");
  EXPECT_EQ(Record("ab", "renders::R::u"), "a2");
  EXPECT_EQ(Record("ab", "stale"), "<missing>");
  EXPECT_EQ(Record("abc", "meshMeta::m1"), "abc1");
  EXPECT_EQ(Record("a", "meshMeta::m1"), "a1");
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "ab" / "m1"), "mesh one");
  EXPECT_EQ(TestSupport::ReadFileBytes(Meshes() / "ab" / "sub" / "m2.mtl"), "material");
  EXPECT_FALSE(fs::exists(Meshes() / "ab" / "m9"));
  // The current experiment stays; the target is not registered by the copy.
  EXPECT_EQ(project.GetCurrentExperiment(), "abc");
  project.DeleteExperiment("ab");
  // The target "new" was not added before. The copy still succeeds and its records can be read by
  // key, yet it stays out of the directory list until someone registers it.
  EXPECT_TRUE(project.CopyExperiment("a", "new"));
  EXPECT_FALSE(Db().HasDirectory("new"));
  EXPECT_EQ(Record("new", "meshMeta::m1"), "a1");
}

// The family is given as a key prefix with its "::". Within it the target's old entries are
// cleared before the source's arrive: point 7 goes and point 1 comes, while the target's labels
// stay and the source's tracking is not taken over.
TEST_F(MetaFixture, CopyAnnotationsReplacesOneFamilyOfTheTarget) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("s");
  project.AddExperiment("t");
  ProjectIO::DBAccessor db = Db();
  db.PutValue<std::string>("s::countingPoints::1", "p1");
  db.PutValue<std::string>("s::tracking::red", "trace");
  db.PutValue<std::string>("t::countingPoints::7", "old");
  db.PutValue<std::string>("t::labels::x", "kept");
  EXPECT_TRUE(project.CopyAnnotations("countingPoints::", "s", "t"));
  EXPECT_EQ(Record("t", "countingPoints::1"), "p1");
  EXPECT_EQ(Record("t", "countingPoints::7"), "<missing>");
  EXPECT_EQ(Record("t", "tracking::red"), "<missing>");
  EXPECT_EQ(Record("t", "labels::x"), "kept");
}

// The experiment deleted here is the current one, and "ab" shares its first letter to show that
// only exact names are matched, both in the keys and in the meshes folder.
TEST_F(MetaFixture, DeleteExperimentRemovesItsRecordsAndMeshesButNotTheCurrentName) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("a");
  project.AddExperiment("ab");
  project.SetExperiment("a");
  Db().PutValue<std::string>("a::meshMeta::m", "x");
  Db().PutValue<std::string>("ab::meshMeta::m", "y");
  Touch(Meshes() / "a" / "m", "mesh");
  Touch(Meshes() / "ab" / "m", "mesh");

  EXPECT_TRUE(m_impl->DeleteExperiment("a"));
  EXPECT_FALSE(Db().HasDirectory("a"));
  EXPECT_EQ(Record("a", "meshMeta::m"), "<missing>");
  EXPECT_EQ(Record("ab", "meshMeta::m"), "y");
  EXPECT_FALSE(fs::exists(Meshes() / "a"));
  EXPECT_TRUE(fs::exists(Meshes() / "ab" / "m"));
  // The current name now points at an experiment that is no longer registered. Callers that delete
  // the current experiment have to select another one themselves.
  EXPECT_EQ(Db().GetExperimentName(), "a");
  EXPECT_EQ(project.GetCurrentExperiment(), "a");
  // No longer registered: selecting it again is ignored.
  project.SetExperiment("default");
  project.SetExperiment("a");
  // Had the deleted name still been accepted, "a" would be current here. Moving to "default" first
  // is what makes the ignored call visible.
  EXPECT_EQ(Db().GetExperimentName(), "default");

  // An experiment's entry may be a single file too.
  project.AddExperiment("f");
  Touch(Meshes() / "f", "file entry");
  project.DeleteExperiment("f");
  EXPECT_FALSE(fs::exists(Meshes() / "f"));
  EXPECT_TRUE(fs::exists(Meshes()));
}

// Names that would reach outside the experiment's own entry of the meshes
// folder: the meshes folder itself, its parent, or any absolute path.
TEST_F(MetaFixture, ExperimentNamesThatAreNotPlainNamesDeleteAndCopyNothing) {
  ProjectIO::Project project(m_impl);
  // Stands for data that does not belong to the project. Joining an absolute path to a folder with
  // operator/ drops the folder, so the absolute name in the list would lead straight here.
  const fs::path victim = m_temp.Path() / "victim";
  Touch(victim / "precious.txt", "keep me");
  Touch(Meshes() / "a" / "m", "mesh");
  project.AddExperiment("a");
  // The last name is built with an explicit length of 5, since a plain literal would end at its
  // zero byte and turn into the harmless "a". The empty name and "." would both mean the meshes
  // folder itself.
  const std::vector<std::string> names = {
      "", ".", "..", "../victim", "a/../../victim", (m_temp.Path() / "victim").string(), "sub/dir", "a\\b",
      std::string("a\0/..", 5),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(ProjectIO::IsPlainFolderEntryName(name));
    // The name is registered and given a record directly in the database, so that the refusals
    // below can only come from the form of the name and not from a missing experiment.
    Db().AddDirectory(name);
    Db().PutValue<std::string>(name + "::key", "value");
    TestSupport::LogCapture log;
    EXPECT_FALSE(m_impl->DeleteExperiment(name));
    EXPECT_FALSE(m_impl->CopyExperiment("a", name));
    // The name is tried as target and as source, because a bad source could copy foreign files in
    // just as a bad target could overwrite them.
    EXPECT_FALSE(m_impl->CopyExperiment(name, "a2"));
    EXPECT_TRUE(log.Has("is not a plain experiment name")) << log.Text();
    EXPECT_TRUE(Db().HasDirectory(name));
    EXPECT_EQ(Record(name, "key"), "value");
    EXPECT_EQ(TestSupport::ReadFileBytes(victim / "precious.txt"), "keep me");
    EXPECT_TRUE(fs::exists(Meshes() / "a" / "m"));
    EXPECT_FALSE(fs::exists(Meshes() / "a2"));
    EXPECT_FALSE(Db().HasDirectory("a2"));
  }
  // The rule must not be too strict either: blanks, a leading dot, two dots inside a name and
  // non-ASCII letters are all accepted.
  for (const char* plain : {"a", "exp 1", "x..y", ".hidden", "μ"}) {
    EXPECT_TRUE(ProjectIO::IsPlainFolderEntryName(plain)) << plain;
  }
}

// A back end bound to no folder has no meshes folder: the experiment's name
// must not be looked up in the working folder.
TEST(ProjectMetaUnbound, DeleteExperimentLeavesTheWorkingFolderAlone) {
  TestSupport::TempDir temp;
  auto impl = std::make_shared<MetaImpl>();
  impl->SetPointer(impl);
  // Only the database folder is set, not a project folder. An empty meshes path joined with "exp"
  // would be the relative path "exp", which the system resolves against the working folder.
  impl->SetDatabaseFolder(temp.Path() / "db");
  leveldb::Options options;
  options.create_if_missing = true;
  ASSERT_TRUE(impl->InitDB(options));
  impl->AddExperiment("exp");
  const fs::path work = temp.Path() / "work";
  Touch(work / "exp" / "file", "not a mesh");
  const fs::path saved = fs::current_path();
  // The working folder belongs to the whole process, so it is put back before the checks. The
  // calls in between use EXPECT and not ASSERT, since an early return would leave later tests
  // running in this folder.
  fs::current_path(work);
  EXPECT_TRUE(impl->DeleteExperiment("exp"));
  EXPECT_TRUE(impl->CopyExperiment("default", "exp"));
  fs::current_path(saved);
  EXPECT_TRUE(fs::exists(work / "exp" / "file"));
  // The copy from "default" to "exp" must not create or touch folders here either; both calls
  // still succeed for the records alone.
  EXPECT_FALSE(fs::exists(work / "default"));
  EXPECT_FALSE(impl->GetDBAccessor().HasDirectory("exp"));
}

// ---------------------------------------------------------------------------
// Render defaults

TEST_F(MetaFixture, AbsorptionAndMaximumProjectionModelsWriteTheOptionsOfDefault) {
  ProjectIO::Project project(m_impl);
  project.AddExperiment("other");
  // With "other" current, the test can tell a write to the current experiment from a write to
  // "default". The call also leaves "default" selected.
  project.SetExperiment("other");
  project.ApplyAbsorptionModel();
  // The option list is stored with a blank after each name, and the comparison is exact, so the
  // trailing blank is part of the value.
  EXPECT_EQ(Record("default", std::string(k_shader) + "enabledOptions"), "EMISSION ");
  EXPECT_EQ(Record("default", std::string(k_shader) + "u_opacity"), "0.693147");
  EXPECT_EQ(project.GetCurrentExperiment(), "default");
  EXPECT_EQ(Record("other", std::string(k_shader) + "enabledOptions"), "<missing>");

  project.ApplyMIPModel();
  EXPECT_EQ(Record("default", std::string(k_shader) + "enabledOptions"), "MAXPROJECTION ");
  // The second model replaces the option list but does not clear the opacity left by the first, so
  // the stored result depends on which models were applied before.
  EXPECT_EQ(Record("default", std::string(k_shader) + "u_opacity"), "0.693147");
}

// A text without a blank goes to u_contrast as it is, even when empty. One with a blank is split
// at each single blank, filled up with "1.0" or cut to four slots, and goes to u_channelContrasts
// instead.
TEST_F(MetaFixture, ContrastDefaultsFillFourChannelSlots) {
  struct Case {
    std::string text;
    std::string contrast;  // u_contrast, or "<missing>"
    std::string channels;  // u_channelContrasts, or "<missing>"
  };
  // Traced for "2 ": the split gives "2" and an empty slot, two times "1.0" fill the rest, and
  // joining with blanks yields "2  1.0 1.0" with two blanks after the 2.
  const std::vector<Case> cases = {
      {"1.5", "1.5", "<missing>"},
      {"", "", "<missing>"},
      {"1.5 2.5", "<missing>", "1.5 2.5 1.0 1.0"},
      {"1 2 3 4 5", "<missing>", "1 2 3 4"},
      // Adjacent blanks give an empty slot of their own.
      {"1.5  2.5", "<missing>", "1.5  2.5 1.0"},
      {"2 ", "<missing>", "2  1.0 1.0"},
  };
  ProjectIO::Project project(m_impl);
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // Clears what the previous case wrote; otherwise its record would still be there where this
    // case expects "<missing>".
    Db().DeleteRange("default::renders");
    project.ApplyContrastDefaults(c.text);
    EXPECT_EQ(Record("default", std::string(k_shader) + "u_contrast"), c.contrast);
    EXPECT_EQ(Record("default", std::string(k_shader) + "u_channelContrasts"), c.channels);
  }
}

// One or two numbers set the common threshold and selection; from three on they are read as low
// and high pairs, one pair per channel. The low bounds are stored twice, as window and as
// threshold.
TEST_F(MetaFixture, WindowDefaultsWriteOneThresholdOrFourChannelWindows) {
  struct Case {
    std::string text;
    std::map<std::string, std::string> records;  // uniform -> value
  };
  // With two numbers the second reaches only u_select, while the threshold's upper end stays
  // "0.0". Of three numbers the unpaired -2 is dropped and channel 1 gets -4.0 for both bounds. Of
  // ten, the fifth pair is dropped.
  const std::vector<Case> cases = {
      {"-2.5", {{"u_threshold", "-2.5 0.0"}, {"u_select", "-2.5"}}},
      {"-3 -1", {{"u_threshold", "-3 0.0"}, {"u_select", "-3 -1"}}},
      {"-3 -1 -2 0",
       {{"u_channelWindowsLow", "-3 -2 -4.0 -4.0"},
        {"u_channelWindowsHigh", "-1 0 -4.0 -4.0"},
        {"u_channelThresholdsLow", "-3 -2 -4.0 -4.0"}}},
      // A channel without both bounds keeps the bottom of the scale.
      {"-3 -1 -2",
       {{"u_channelWindowsLow", "-3 -4.0 -4.0 -4.0"},
        {"u_channelWindowsHigh", "-1 -4.0 -4.0 -4.0"},
        {"u_channelThresholdsLow", "-3 -4.0 -4.0 -4.0"}}},
      {"-1 -2 -3 -4 -5 -6 -7 -8 -9 -10",
       {{"u_channelWindowsLow", "-1 -3 -5 -7"},
        {"u_channelWindowsHigh", "-2 -4 -6 -8"},
        {"u_channelThresholdsLow", "-1 -3 -5 -7"}}},
  };
  const std::vector<std::string> uniforms = {"u_threshold", "u_select", "u_channelWindowsLow", "u_channelWindowsHigh",
                                             "u_channelThresholdsLow"};
  ProjectIO::Project project(m_impl);
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    Db().DeleteRange("default::renders");
    project.ApplyWindowDefaults(c.text);
    for (const std::string& uniform : uniforms) {
      const auto found = c.records.find(uniform);
      // A uniform not named in the case must be absent, so the test also catches a single
      // threshold that writes channel windows or the other way round.
      EXPECT_EQ(Record("default", k_shader + uniform), found == c.records.end() ? "<missing>" : found->second)
          << uniform;
    }
  }
}

// The calls share one database, and the last model overwrites the option list of the one before,
// so their order decides which bytes the oracle finds.
TEST_F(MetaFixture, RenderDefaultsAreStoredAsStringsUnderTheRenderKeys) {
  ProjectIO::Project project(m_impl);
  project.ApplyWindowDefaults("-3 -1 -2 0");
  project.ApplyContrastDefaults("1.5 2.5");
  project.ApplyAbsorptionModel();
  project.ApplyMIPModel();
  Db().Close();
  std::string output;
  EXPECT_EQ(RunOracle("render " + TestSupport::ShellQuote((m_temp.Path() / ".brain_meta").string()), &output), 0)
      << output;
}

// ---------------------------------------------------------------------------
// Thresholds

struct ThresholdCase {
  const char* name;
  ProjectIO::DataType dataType;
  ProjectIO::Channels channels;
  // Picks the render slot: 0 uses the keys "activeRenderer" and "renders::", while 2 uses
  // "activeRenderer2" and "renders2::".
  int renderIndex;
  std::map<std::string, std::string> records;  // experiment-relative key -> value
  // One (low, high) pair of sample values per channel, so its length follows from the channel
  // count.
  std::vector<glm::ivec2> expected;
};

std::vector<glm::ivec2> Repeat(int count, glm::ivec2 range) { return std::vector<glm::ivec2>(count, range); }

// The expected numbers fit (exp(v) - exp(-4)) / (1 - exp(-4)) times the top sample. For v = -1
// that is (0.36788 - 0.01832) / 0.98168 = 0.35609, and times 65535 gives 23336; -4 maps to 0 and 0
// to the top.
TEST_F(MetaFixture, ThresholdsMapTheLogarithmicScaleOntoTheSampleRange) {
  const std::string t = "renders::MultipurposeShader::";
  const std::string active = "activeRenderer";
  // Where common and channel bounds both exist, the larger low and the smaller high win: channel 0
  // gets low 23336 from -1 and keeps the common high 32156. A damaged number still takes up its
  // place, so in "abc -1" the -1 counts as the high bound.
  const std::vector<ThresholdCase> cases = {
      {"no render settings", ProjectIO::UINT16, ProjectIO::TwoChannels, 0, {}, Repeat(2, {0, 65535})},
      {"full range", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 0"}}, Repeat(2, {0, 65535})},
      {"half", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 -0.6931472"}}, Repeat(2, {0, 32156})},
      {"minus one", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 -1"}}, Repeat(2, {0, 23336})},
      {"8-bit half", ProjectIO::UINT8, ProjectIO::SingleChannel, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 -0.6931472"}}, Repeat(1, {0, 125})},
      {"32-bit top", ProjectIO::UINT32, ProjectIO::SingleChannel, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 0"}}, Repeat(1, {0, 16777215})},
      {"above the top is clamped", ProjectIO::UINT16, ProjectIO::SingleChannel, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 3"}}, Repeat(1, {0, 65535})},
      {"channel bounds narrow the common bounds", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"},
        {t + "u_threshold", "-4 -0.6931472"},
        {t + "u_channelThresholdsLow", "-1 -4 -4 -4"},
        {t + "u_channelThresholdsHigh", "0 -1 0 0"}},
       {{23336, 32156}, {0, 23336}}},
      // Below the bottom gives negative samples: a low bound stays 0, a
      // high bound goes below it.
      {"below the bottom", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"}, {t + "u_channelThresholdsHigh", "-5 0 0 0"}, {t + "u_threshold", "-6 0"}},
       {{0, -773}, {0, 65535}}},
      {"another active render", ProjectIO::UINT16, ProjectIO::SingleChannel, 0,
       {{active, "Other"}, {t + "u_threshold", "-4 -1"}, {"renders::Other::u_threshold", "-1 0"}},
       Repeat(1, {23336, 65535})},
      {"render slot 2", ProjectIO::UINT16, ProjectIO::SingleChannel, 2,
       {{active, "MultipurposeShader"},
        {"activeRenderer2", "R2"},
        {t + "u_threshold", "-4 -1"},
        {"renders::R2::u_threshold", "-4 -0.6931472"},
        {"renders2::R2::u_threshold", "-1 0"}},
       Repeat(1, {23336, 65535})},
      {"other uniforms are ignored", ProjectIO::UINT8, ProjectIO::SingleChannel, 0,
       {{active, "MultipurposeShader"}, {t + "u_select", "-1 -1"}, {t + "u_channelWindowsLow", "0 0 0 0"}},
       Repeat(1, {0, 255})},
      {"short records bound what they hold", ProjectIO::UINT16, ProjectIO::ThreeChannels, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-1"}, {t + "u_channelThresholdsHigh", "-1"}},
       {{23336, 23336}, {23336, 65535}, {23336, 65535}}},
      {"damaged numbers are left out", ProjectIO::UINT16, ProjectIO::TwoChannels, 0,
       {{active, "MultipurposeShader"},
        {t + "u_threshold", "abc -1"},
        {t + "u_channelThresholdsLow", "1e50  nan -1"}},
       Repeat(2, {0, 23336})},
      {"floating-point data tops at the largest int", ProjectIO::FLOAT, ProjectIO::SingleChannel, 0,
       {{active, "MultipurposeShader"}, {t + "u_threshold", "-4 2"}}, Repeat(1, {0, INT_MAX})},
      {"half floats too", ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, 0, {}, Repeat(2, {0, INT_MAX})},
  };
  ProjectIO::Project project(m_impl);
  project.AddExperiment("e");
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without records; a threshold or active renderer left from the one before
    // would narrow the ranges of this one.
    Db().DeleteRange("e::");
    for (const auto& [key, value] : c.records) Db().PutValue<std::string>("e::" + key, value);
    m_impl->dataType = c.dataType;
    m_impl->channels = c.channels;
    // Goes back to "default" so that the check after the call shows GetThresholds itself making
    // "e" current in every case.
    project.SetExperiment("default");
    // The handle supplies the project's data type and channel count.
    EXPECT_EQ(project.GetThresholds("e", c.renderIndex), c.expected);
    EXPECT_EQ(project.GetCurrentExperiment(), "e");
  }
}

// Both words of the record are damaged, so neither bound applies and the full 8-bit range 0 to 255
// remains. Each word gets its own message with the record's key, and no exception reaches the
// caller.
TEST_F(MetaFixture, DamagedThresholdValuesAreReportedNotThrown) {
  ProjectIO::Project project(m_impl);
  Db().PutValue<std::string>("default::activeRenderer", "R");
  Db().PutValue<std::string>("default::renders::R::u_threshold", "low high");
  m_impl->dataType = ProjectIO::UINT8;
  TestSupport::LogCapture log;
  EXPECT_EQ(project.GetThresholds("default", 0), Repeat(1, {0, 255}));
  EXPECT_TRUE(log.Has("default::renders::R::u_threshold holds \"low\"")) << log.Text();
  EXPECT_TRUE(log.Has("holds \"high\"")) << log.Text();
}

}  // namespace
