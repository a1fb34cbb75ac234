// A project's meshes folder added to an open archive: the entries that
// Debian's unzip lists, the folder entry on request, progress
// and cancelling, and a project without a meshes folder. Python's zipfile
// reads the file entries back.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datalibraries/volumelibrary.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// Every test starts from the same tree: experiments default (a, b.mtl) and e2 (c, d) plus one file
// lying beside them. Zip archives it and hands back unzip's listing, so a test compares the
// complete set of names and an extra entry fails just as a missing one does.
class MeshZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* experiment : {"default", "e2"}) fs::create_directories(Meshes() / experiment);
    TestSupport::WriteFileBytes(Meshes() / "default" / "a", TestSupport::PseudoRandomBytes(3000, 1));
    TestSupport::WriteFileBytes(Meshes() / "default" / "b.mtl", "materials");
    TestSupport::WriteFileBytes(Meshes() / "e2" / "c", TestSupport::PseudoRandomBytes(5, 2));
    // An empty file still needs an entry of its own and still counts as a step of the progress.
    TestSupport::WriteFileBytes(Meshes() / "e2" / "d", "");
    // This file lies outside the experiment folders, and no expected listing names it.
    TestSupport::WriteFileBytes(Meshes() / "loose.txt", "not an experiment");
  }
  // The folder's name is the volume's with .vxg replaced by _meshes. The dot in p.1 checks that
  // just the last extension is cut; cutting at the first dot would look for p_meshes and find
  // nothing.
  fs::path Meshes() const { return m_dir.Path() / "p.1_meshes"; }
  fs::path Volume() const { return m_dir.Path() / "p.1.vxg"; }
  fs::path Archive() const { return m_dir.Path() / "out.zip"; }

  // Zips with the given options; the names unzip lists, in byte order.
  std::string Zip(bool withFolderEntry, std::vector<float>* progress = nullptr,
                  const std::atomic<bool>* cancel = nullptr) {
    {
      // The block ends the writer and the file handle before unzip opens the archive.
      VF::FileHandle file = VF::FileSystem::OpenFile(Archive(), VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
      EXPECT_TRUE(file.Valid());
      VF::ZipWriter writer(file, "");
      std::function<void(float)> report;
      if (progress != nullptr) report = [progress](float value) { progress->push_back(value); };
      VolumeLibrary::AddMeshesToZipFile(writer, Volume(), withFolderEntry, report, cancel);
      EXPECT_TRUE(writer.Finish());
      file.Flush();
    }
    std::string listing;
    EXPECT_EQ(TestSupport::RunCommand("unzip -Z1 " + ShellQuote(Archive().string()) + " | LC_ALL=C sort", &listing),
              0);
    return listing;
  }

  TestSupport::TempDir m_dir;
};

TEST_F(MeshZipTest, ExperimentFoldersAndTheirFilesBecomeEntries) {
  TestSupport::LogCapture log;
  std::vector<float> progress;
  EXPECT_EQ(Zip(false, &progress), "default/\ndefault/a\ndefault/b.mtl\ne2/\ne2/c\ne2/d\n");
  EXPECT_TRUE(log.Has("Zipping Meshes")) << log.Text();
  EXPECT_TRUE(log.Has("Zipping Meshes from experiment: default")) << log.Text();
  EXPECT_TRUE(log.Has("Zipping Meshes from experiment: e2")) << log.Text();
  // ((files done in the folder / its files) + folders done) / folders.
  EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));

  // Python's zipfile reads every file entry back (its CRC checked) equal
  // to the folder's file.
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + ShellQuote(VOXMIRA_MESH_ORACLE) + " zip " +
                                        ShellQuote(Archive().string()) + " " + ShellQuote(Meshes().string()) + " 2>&1",
                                    &output),
            0)
      << output;
}

TEST_F(MeshZipTest, TheFolderEntryPutsEveryNameUnderTheFoldersName) {
  EXPECT_EQ(Zip(true), "p.1_meshes/\np.1_meshes/default/\np.1_meshes/default/a\np.1_meshes/default/b.mtl\n"
                       "p.1_meshes/e2/\np.1_meshes/e2/c\np.1_meshes/e2/d\n");
}

TEST_F(MeshZipTest, ASetCancelFlagStopsAfterTheCurrentFile) {
  // The flag is set before the call, yet default/ and a are written: it takes effect after a file,
  // not before the first. Zip also expects Finish to succeed, so a cancelled archive is still
  // closed properly.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(Zip(false, nullptr, &cancel), "default/\ndefault/a\n");
}

TEST_F(MeshZipTest, WithoutAMeshesFolderNothingIsAdded) {
  fs::remove_all(Meshes());
  {
    VF::FileHandle file = VF::FileSystem::OpenFile(Archive(), VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
    VF::ZipWriter writer(file, "");
    TestSupport::LogCapture log;
    // The folder entry is requested here, and even that must not be written when there is no
    // folder.
    VolumeLibrary::AddMeshesToZipFile(writer, Volume(), true, {}, nullptr);
    EXPECT_FALSE(log.Has("Zipping Meshes"));
    EXPECT_TRUE(writer.Finish());
  }
  std::string listing;
  // The exit status is left unchecked; what counts is that the folder's name is absent from
  // unzip's output and messages.
  TestSupport::RunCommand("unzip -Z1 " + ShellQuote(Archive().string()) + " 2>&1", &listing);
  EXPECT_EQ(listing.find("p.1_meshes"), std::string::npos) << listing;
}

}  // namespace
