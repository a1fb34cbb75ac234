// The MouseLight back end against block trees of scripts/mouselight_tree.py
// (raw and LZ4 raster files, JSON descriptions): folder digits, blocks
// against numpy, missing and unlike blocks, the translation of skeletons,
// the budget, the database beside the tree through its four states, the
// deflated archive read by zipfile, and descriptions that are refused
// without touching the disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../foundation/voxels/packedrows.h"
#include "../foundation/voxels/scriptfixturefolder.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplmouselight.h"
#include "projectfileio/projectio.h"
#include "projectfileio/readonlyblockcache.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::ReadOnlyBlockCache;

struct TreeScript {
  static constexpr const char* name = "mouselight_tree.py";
};

class MouselightTest : public ScriptFixtureSuite<TreeScript> {
 protected:
  // A copy of the tree `name` of the test's own; its description's path.
  fs::path Tree(const std::string& name) {
    const Json::Value& tree = Manifest()["trees"][name];
    const fs::path target = m_dir.Path() / name;
    fs::copy(tree["folder"].asString(), target, fs::copy_options::recursive);
    return target / fs::path(tree["description"].asString()).filename();
  }
  static std::string Note(ProjectIO::Project& project) {
    std::string value;
    return project.GetDBAccessor().GetRaw("note", value) ? value : "missing";
  }
  // "method8 <entries>" as zipfile sees the archive.
  static std::string ZipView(const fs::path& archive) {
    std::string out;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                " -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                                "print(('method8' if all(i.compress_type == 8 for i in z.infolist()) else 'other'), "
                                "z.testzip() is None, len(z.infolist()))\" " +
                                TestSupport::ShellQuote(archive.string()),
                            &out);
    return out;
  }
  TestSupport::TempDir m_dir;
};

TEST_F(MouselightTest, FolderDigitsNameTheChildIndexPlusOne) {
  for (const std::string& path : Manifest()["folders"].getMemberNames()) {
    EXPECT_EQ(ProjectIO::MouselightBlockFolder(std::stoll(path)), Manifest()["folders"][path].asString()) << path;
  }
}

TEST_F(MouselightTest, BlocksAreTheFilesOfTheirFolders) {
  const fs::path description = Tree("brain");
  ProjectIO::Project project = ProjectIO::OpenProject(description);  // handed over
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(project.GetBlockSize(), glm::ivec3(12, 10, 6));
  EXPECT_EQ(project.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(project.GetFrameCount(), 1);
  EXPECT_EQ(project.GetTreeK(), 8);
  EXPECT_EQ(project.GetPyramidHeight(), 2);
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.5f, 0.25f, 2.0f));
  EXPECT_TRUE(fs::is_directory(description.parent_path() / ".brain_meta"));

  const Json::Value& tree = Manifest()["trees"]["brain"];
  std::vector<int> refused;
  for (const Json::Value& p : tree["missing"]) refused.push_back(p.asInt());
  for (const Json::Value& p : tree["odd"]) refused.push_back(p.asInt());
  for (int path = 0; path < 73; ++path) EXPECT_FALSE(project.GetBlock(0, path, true).Valid());
  project.Wait();
  for (const Json::Value& block : tree["blocks"]) {
    const int path = block["path"].asInt();
    if (std::find(refused.begin(), refused.end(), path) != refused.end()) continue;
    SCOPED_TRACE(path);
    const Raster raster = project.GetBlock(0, path, false);
    ASSERT_TRUE(raster.Valid());
    EXPECT_TRUE(PackedRows(raster) == TestSupport::ReadFileBytes(block["expected"].asString()));
    EXPECT_TRUE(project.DoesBlockExist(0, path));
  }
  // Missing files and blocks unlike the root: empty, not there, never
  // queued again.
  for (const int path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(project.GetBlock(0, path, true).Valid());
    EXPECT_FALSE(project.DoesBlockExist(0, path));
  }
  project.Wait();
  for (const int path : refused) EXPECT_FALSE(project.GetBlock(0, path, false).Valid());
}

TEST_F(MouselightTest, SkeletonsAreTranslatedByTheTreeAndTheDescription) {
  const std::shared_ptr<ProjectIO::ProjectImplMouselight> impl = ProjectIO::OpenMouselightTree(Tree("example"));
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  const glm::mat4 transform = impl->GetSWCTransform();
  EXPECT_EQ(transform[3], glm::vec4(-602.0f, -692.0f, -526.0f, 1.0f));
  EXPECT_EQ(glm::mat3(transform), glm::mat3(1.0f));
}

TEST(MouselightCacheSize, SeventyPercentOfHeldAndFreeWithinTheLimits) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  const struct {
    std::uint64_t minimum, maximum, expected;
  } cases[] = {
      {0, std::uint64_t{1} << 40, 7516192768u},
      {0, 4 * GiB, 4 * GiB},
      {8 * GiB, 4 * GiB, 8 * GiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadOnlyBlockCache::ClampedCacheSize(1 * GiB, 9 * GiB, c.minimum, c.maximum, 70), c.expected);
  }
}

TEST_F(MouselightTest, TheDatabaseBesideTheTreeThroughItsStates) {
  const fs::path description = Tree("small");
  const fs::path folder = description.parent_path();
  const fs::path database = folder / ".small_meta";
  const fs::path archive = folder / "small.vxm";
  const fs::path backup = folder / "small.bak";
  // Nothing yet: an empty database; closing packs it, deflated.
  {
    ProjectIO::Project project = ProjectIO::OpenMouselight(description);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(Note(project), "missing");
    // A description without a voxel size stores (0, 0, 0).
    EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.0f));
    project.GetDBAccessor().PutRaw("note", "first");
  }
  EXPECT_FALSE(fs::exists(database));
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_EQ(ZipView(archive).substr(0, 12), "method8 True") << ZipView(archive);

  // Only the archive: unpacked, then deleted while open.
  {
    ProjectIO::Project project = ProjectIO::OpenMouselight(description);
    EXPECT_EQ(Note(project), "first");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(backup));
    fs::copy(database, m_dir.Path() / "saved_meta", fs::copy_options::recursive);
    project.GetDBAccessor().PutRaw("note", "second");
  }
  // A folder left by a session and an archive: the folder is used, the
  // archive becomes the backup.
  fs::copy(m_dir.Path() / "saved_meta", database, fs::copy_options::recursive);
  {
    ProjectIO::Project project = ProjectIO::OpenMouselight(description);
    EXPECT_EQ(Note(project), "first");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(fs::exists(backup));
    project.GetDBAccessor().PutRaw("note", "third");
  }
  // Only the backup: it becomes the archive, is unpacked and deleted.
  fs::remove(archive);
  fs::remove_all(database);
  {
    ProjectIO::Project project = ProjectIO::OpenMouselight(description);
    EXPECT_EQ(Note(project), "second");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(backup));
  }
  ASSERT_TRUE(fs::exists(archive));
  // An archive that does not restore stays as it was, and is reported.
  TestSupport::WriteFileBytes(archive, "PK\x03\x04 not a whole archive");
  {
    TestSupport::LogCapture log;
    ProjectIO::Project project = ProjectIO::OpenMouselight(description);
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    EXPECT_TRUE(log.Has("does not restore")) << log.Text();
    project.GetDBAccessor().PutRaw("note", "stand-in");
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(archive), "PK\x03\x04 not a whole archive");
  EXPECT_FALSE(fs::exists(database));
}

// A tree opened again while it is open, under any spelling of its
// description (relative, through a linked folder, with "." or a doubled
// separator), is handed the open back end: a second one would open the live
// database beside the tree a second time and, closing, pack it and delete
// it under the first. Closing them all keeps every write.
TEST_F(MouselightTest, ATreeOpenedAgainUnderAnotherSpellingIsTheOpenOne) {
  const fs::path description = Tree("small");
  const fs::path folder = description.parent_path();
  fs::create_directory_symlink(folder, m_dir.Path() / "linked");
  const std::string file = description.filename().string();
  const std::vector<std::string> spellings = {
      (folder / "." / file).string(),
      folder.string() + "//" + file,
      (m_dir.Path() / "linked" / file).string(),
      "small/" + file,
      "./linked/" + file,
  };
  struct WorkingFolder {
    fs::path saved = fs::current_path();
    ~WorkingFolder() { fs::current_path(saved); }
  } working;
  fs::current_path(m_dir.Path());
  ProjectIO::Project first = ProjectIO::OpenProject(description);
  ASSERT_EQ(first.GetStatus(), ProjectIO::PS_VALID);
  ASSERT_TRUE(first.GetDBAccessor().PutRaw("note", "first"));
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    for (const bool direct : {false, true}) {
      {
        ProjectIO::Project second = direct ? ProjectIO::OpenMouselight(spelling) : ProjectIO::OpenProject(spelling);
        ASSERT_EQ(second.GetStatus(), ProjectIO::PS_VALID);
        EXPECT_TRUE(second.GetDBAccessor().PutRaw("note", "through " + spelling));
        EXPECT_EQ(Note(first), "through " + spelling);
      }
      EXPECT_TRUE(fs::exists(folder / ".small_meta" / "CURRENT"));
      EXPECT_TRUE(first.GetDBAccessor().PutRaw("note", "after " + spelling));
    }
  }
  first.Close();
  EXPECT_FALSE(fs::exists(folder / ".small_meta"));
  ProjectIO::Project again = ProjectIO::OpenProject(m_dir.Path() / "linked" / file);
  ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(Note(again), "after ./linked/" + file);
}

// Another description of the same name beside an open tree names the same
// database folder: it is refused with one line naming it, and the open
// tree keeps its database and every write.
TEST_F(MouselightTest, AnotherDescriptionOfTheOpenTreesNameIsRefused) {
  const fs::path description = Tree("small");
  const fs::path folder = description.parent_path();
  const fs::path other = folder / "small.description";
  fs::copy_file(description, other);
  {
    ProjectIO::Project first = ProjectIO::OpenProject(description);
    ASSERT_EQ(first.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(first.GetDBAccessor().PutRaw("note", "first"));
    {
      TestSupport::LogCapture log;
      ProjectIO::Project second = ProjectIO::OpenProject(other);
      EXPECT_EQ(second.GetStatus(), ProjectIO::PS_INVALID);
      EXPECT_FALSE(second.GetDBAccessor().IsOpen());
      std::vector<std::string> errors;
      for (const std::string& line : TestSupport::NonEmptyLines(log.Text()))
        if (line.rfind("E: ", 0) == 0) errors.push_back(line);
      ASSERT_EQ(errors.size(), 1u) << log.Text();
      EXPECT_NE(errors[0].find(other.string() + " cannot be opened: its metadata database"), std::string::npos)
          << errors[0];
    }
    EXPECT_TRUE(fs::exists(folder / ".small_meta" / "CURRENT"));
    EXPECT_TRUE(first.GetDBAccessor().PutRaw("note", "after"));
  }
  ProjectIO::Project again = ProjectIO::OpenProject(other);
  ASSERT_EQ(again.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(Note(again), "after");
}

TEST_F(MouselightTest, WhatIsNoDescriptionIsRefusedWithoutTouchingTheDisk) {
  const fs::path description = Tree("small");
  const fs::path folder = description.parent_path();
  const struct {
    const char* label;
    std::string text;
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"levels\": ", "not valid JSON"},
      {"top level not an object", "[1, 2, 3]", "not an object"},
      {"two numbers", R"({"levels": 1, "block_filename": "default.0.tif", "origin_um": [1, 2]})", "origin_um"},
      {"strings", R"({"levels": 1, "block_filename": "default.0.tif", "voxelsize_used_um": ["a", "b", "c"]})",
       "voxelsize_used_um"},
      {"levels -1", R"({"levels": -1, "block_filename": "default.0.tif"})", "levels"},
      {"levels 40", R"({"levels": 40, "block_filename": "default.0.tif"})", "2^30"},
      {"levels 1.5", R"({"levels": 1.5, "block_filename": "default.0.tif"})", "levels"},
      {"climbing out", R"({"levels": 1, "block_filename": "../x"})", "plain file name"},
      {"no block file name", R"({"levels": 1})", "plain file name"},
      {"no root block", R"({"levels": 1, "block_filename": "absent.raw"})", "root block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestSupport::WriteFileBytes(description, c.text);
    TestSupport::LogCapture log;
    ProjectIO::Project project;
    EXPECT_NO_THROW(project = ProjectIO::OpenProject(description));
    EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    project = ProjectIO::Project();
    EXPECT_FALSE(fs::exists(folder / ".small_meta"));
    EXPECT_FALSE(fs::exists(folder / "small.vxm"));
  }
  // A native project's archive handed over is left as it is.
  const fs::path native = m_dir.Path() / "native";
  fs::create_directories(native);
  TestSupport::WriteFileBytes(native / "scan.vxm", "PK\x05\x06" + std::string(18, '\0'));
  ProjectIO::Project project = ProjectIO::OpenProject(native / "scan.vxm");
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_INVALID);
  project = ProjectIO::Project();
  EXPECT_TRUE(fs::exists(native / "scan.vxm"));
  EXPECT_FALSE(fs::exists(native / ".scan_meta"));
  // A missing description.
  TestSupport::LogCapture log;
  EXPECT_EQ(ProjectIO::OpenMouselight(folder / "absent.json").GetStatus(), ProjectIO::PS_INVALID);
  EXPECT_TRUE(log.Has("Missing file")) << log.Text();
}

TEST_F(MouselightTest, BlockFilesCutShortCountAsMissing) {
  const fs::path description = Tree("brain");
  const fs::path file = description.parent_path() / "1" / "block.raw";
  const std::string whole = TestSupport::ReadFileBytes(file);
  std::shared_ptr<ProjectIO::ProjectImplMouselight> current = ProjectIO::OpenMouselightTree(description);
  ASSERT_EQ(current->GetStatus(), ProjectIO::PS_VALID);
  // Every cut lands on a path of its own (paths 1 to 72, then again on a
  // fresh back end), at most 1,000 evenly spaced cuts.
  const std::size_t cuts = std::min<std::size_t>(whole.size(), 1000);
  int path = 1;
  for (std::size_t i = 0; i < cuts; ++i) {
    if (path == 73) {
      current.reset();  // its database is closed before the tree opens again
      current = ProjectIO::OpenMouselightTree(description);
      ASSERT_EQ(current->GetStatus(), ProjectIO::PS_VALID);
      path = 1;
    }
    const std::size_t cut = i * whole.size() / cuts;
    TestSupport::WriteFileBytes(description.parent_path() / ProjectIO::MouselightBlockFolder(path) / "block.raw",
                                whole.substr(0, cut));
    EXPECT_FALSE(current->GetBlock(0, path, true).Valid());
    current->Wait();
    EXPECT_FALSE(current->DoesBlockExist(path)) << cut;
    ++path;
  }
}

}  // namespace
