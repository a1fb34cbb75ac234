// The resource archive: the build's data.vf, the packer, the key setting and
// the mount's search order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "misc/logging.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/archiveentrytext.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace fs = std::filesystem;
using TestSupport::TempDir;

namespace {

// Writes an archive holding buildInfo.txt with `text`, keyed like data.vf.
void WriteArchive(const fs::path& path, const std::string& text) {
  // The handle and the writer are both local to this helper, so the archive file is done with
  // before a caller mounts or reads it.
  VF::FileHandle out(new VF::NativeFile(path, VF::IFile::FILE_WRITE), path);
  // ASSERT_TRUE returns only from the function it stands in. A failed open therefore ends this
  // helper, while the calling test carries on.
  ASSERT_TRUE(out.Valid());
  // The key is kept in a named string so that the pointer passed to the writer stays valid until
  // the function returns.
  const std::string key = VF::GetResourceArchiveKey();
  VF::ZipWriter writer(out, key.c_str());
  // The entry's bytes stay in text, which outlives the Finish call below. size() leaves out the
  // terminating zero, so the entry reads back equal to the string.
  writer.AddFile("buildInfo.txt", VF::FileHandle(new VF::MemoryFile(text.data(), text.size()), ""), 8, true);
  ASSERT_TRUE(writer.Finish());
}

using TestSupport::WorkingDirectory;

}  // namespace

TEST(ResourceArchive, KeyIsABuildSettingThatTheEnvironmentOverrides) {
  // The shell that starts the tests may have set the variable, so it is removed before the
  // built-in key is read. The environment belongs to the whole process, and the other tests read
  // the key too, which is why the test also ends with unsetenv.
  unsetenv("VOXMIRA_RESOURCE_ARCHIVE_KEY");
  const std::string builtIn = VF::GetResourceArchiveKey();
  EXPECT_EQ(builtIn.size(), 22u);
  // std::isalpha is undefined for negative values, and a plain char can be negative, hence the
  // cast.
  for (char c : builtIn) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << builtIn;
  setenv("VOXMIRA_RESOURCE_ARCHIVE_KEY", "SomeOtherKeyOfLetters", 1);
  EXPECT_EQ(VF::GetResourceArchiveKey(), "SomeOtherKeyOfLetters");
  // The last argument of 1 makes setenv replace the existing value. With 0 the key set above would
  // stay in force.
  setenv("VOXMIRA_RESOURCE_ARCHIVE_KEY", "", 1);
  EXPECT_EQ(VF::GetResourceArchiveKey(), builtIn) << "an empty override is no override";
  unsetenv("VOXMIRA_RESOURCE_ARCHIVE_KEY");
}

TEST(ResourceArchive, BuiltDataVfIsScrambledWithTheArchiveKeyAndHoldsTheBuildInfo) {
  const fs::path dataVf = VOXMIRA_DATA_VF;
  ASSERT_TRUE(fs::exists(dataVf));
  const std::string raw = TestSupport::ReadFileBytes(dataVf);
  // An ordinary zip stores entry names as plain bytes, so searching the whole file would find this
  // one.
  EXPECT_EQ(raw.find("buildInfo.txt"), std::string::npos) << "names are scrambled";

  const std::string key = VF::GetResourceArchiveKey();
  VF::ZipReader archive(VF::FileHandle(new VF::NativeFile(dataVf, VF::IFile::FILE_READ), dataVf), key.c_str());
  ASSERT_TRUE(archive.IsValid());
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // text begins with the prefix.
  EXPECT_EQ(TestSupport::ArchiveEntryText(archive, "buildInfo.txt").rfind("Voxmira ", 0), 0u);

  // The wrong key also has 22 characters, so it differs from the right one in its letters and not
  // in its length. The check is on looking up the entry, not on IsValid.
  VF::ZipReader wrongKey(VF::FileHandle(new VF::NativeFile(dataVf, VF::IFile::FILE_READ), dataVf), "WrongKeyWrongKeyWrongK");
  EXPECT_FALSE(wrongKey.FileExists("buildInfo.txt"));
}

// The tree has a nested folder, a file at the root, a hidden file, and a hidden folder whose file
// has an ordinary name.
TEST(ResourceArchive, PackerPutsFoldersBeforeTheirFilesAndSkipsHiddenFiles) {
  TempDir dir;
  const fs::path root = dir / "res";
  fs::create_directories(root / "shaders" / "include");
  fs::create_directories(root / ".git");
  TestSupport::WriteFileBytes(root / "shaders" / "include" / "common.glsl", "#define ONE 1\n");
  TestSupport::WriteFileBytes(root / "shaders" / "volume.fs", "void main() {}\n");
  TestSupport::WriteFileBytes(root / "Materials.xml", "<materials/>");
  TestSupport::WriteFileBytes(root / ".git" / "HEAD", "ref");
  TestSupport::WriteFileBytes(root / ".hidden.txt", "no");
  const fs::path output = dir / "data.vf";
  // The packer takes the output path first and then one or more roots. An exit status of 0 means
  // success.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PACKER) + " " + output.string() + " " + root.string() +
                                    " >/dev/null"),
            0);
  const std::string key = VF::GetResourceArchiveKey();
  VF::ZipReader archive(VF::FileHandle(new VF::NativeFile(output, VF::IFile::FILE_READ), output), key.c_str());
  ASSERT_TRUE(archive.IsValid());
  EXPECT_EQ(TestSupport::ArchiveEntryText(archive, "shaders/include/common.glsl"), "#define ONE 1\n");
  EXPECT_EQ(TestSupport::ArchiveEntryText(archive, "shaders/volume.fs"), "void main() {}\n");
  EXPECT_EQ(TestSupport::ArchiveEntryText(archive, "Materials.xml"), "<materials/>");
  EXPECT_TRUE(archive.DirExists("shaders/include"));
  EXPECT_FALSE(archive.FileExists(".hidden.txt"));
  EXPECT_FALSE(archive.DirExists(".git"));
  // A finished run leaves no partial file beside the archive.
  EXPECT_FALSE(fs::exists(dir / "data.vf.partial"));

  // A second root merges; the same file in two roots is refused and the old
  // archive stays as it was.
  const fs::path extra = dir / "extra";
  fs::create_directories(extra);
  TestSupport::WriteFileBytes(extra / "Materials.xml", "<other/>");
  // The second run names the same output path, so the old bytes must be read before it starts.
  const std::string before = TestSupport::ReadFileBytes(output);
  EXPECT_NE(TestSupport::RunCommand(std::string(VOXMIRA_PACKER) + " " + output.string() + " " + root.string() + " " +
                                    extra.string() + " 2>/dev/null"),
            0);
  EXPECT_EQ(TestSupport::ReadFileBytes(output), before);
}

// Four archives with different texts lie in the four places, so the text read back tells which one
// was mounted.
TEST(ResourceArchive, MountSearchesParentThenWorkingDirectoryThenBesideTheExecutablesFolderThenItsShare) {
  TempDir dir;
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "install" / "bin");
  fs::create_directories(dir / "install" / "share" / "voxmira");
  WriteArchive(dir / "data.vf", "parent");
  WriteArchive(dir / "work" / "data.vf", "working");
  WriteArchive(dir / "install" / "data.vf", "install");
  WriteArchive(dir / "install" / "share" / "voxmira" / "data.vf", "installed prefix");
  WorkingDirectory inWork(dir / "work");
  const fs::path executableFolder = dir / "install" / "bin";

  struct Step {
    const char* remove;
    const char* expected;
  };
  // Each round removes the archive that won the round before, so the next place in the order has
  // to win. The first round removes nothing.
  for (const Step& step : {Step{nullptr, "parent"}, Step{"data.vf", "working"}, Step{"work/data.vf", "install"},
                           Step{"install/data.vf", "installed prefix"}}) {
    SCOPED_TRACE(step.expected);
    if (step.remove != nullptr) fs::remove(dir / step.remove);
    ASSERT_TRUE(VF::MountResourceArchive(executableFolder));
    // back() is the archive mounted last, whatever earlier rounds or tests have left in the list.
    VF::ZipReader& mounted = *VF::FileSystem::GetState().archives.back();
    EXPECT_EQ(TestSupport::ArchiveEntryText(mounted, "buildInfo.txt"), step.expected);
  }
}

TEST(ResourceArchive, MissingArchiveReportsTheBuildHint) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  // This file lies in the parent of both the working directory and the executable's folder, so the
  // search does come across a data.vf. One that is no archive ends in the same message as one that
  // is absent.
  TestSupport::WriteFileBytes(dir / "a" / "data.vf", "not an archive");
  WorkingDirectory inB(dir / "a" / "b");
  // Other tests in the process may have mounted archives, so the count is compared with its
  // earlier value and not with zero.
  const std::size_t mounted = VF::FileSystem::GetState().archives.size();
  TestSupport::LogCapture log;
  EXPECT_FALSE(VF::MountResourceArchive(dir / "a" / "b"));
  EXPECT_EQ(VF::FileSystem::GetState().archives.size(), mounted);
  EXPECT_TRUE(log.Has("E: Missing data.vf. Did you run 'buildDataWithArchive'?\n")) << log.Text();
}
