// Library projects exported into one archive, unpacked and renamed. The
// archives are read by Python's zipfile and Debian's unzip, the trees and
// metadata records by Python (scripts/volumeexport_oracle.py, plyvel); the
// member files are written by Python beside a project converted by the
// built host.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "datalibraries/volumelibrary.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "volumeexportfixture.h"

namespace {

using namespace VolumeExportTesting;
using TestSupport::LogCapture;
using TestSupport::MessageBoxRecorder;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

// Builds the list text the oracle prints for the same names: {"a", "b"} gives ["a", "b"] with a
// comma and a space between. The size test picks the separator: after the opening bracket the text
// has length 1, so the first name gets no comma. Names are not escaped, so one with a quote or a
// backslash would not match.
std::string Json(std::initializer_list<std::string> names) {
  std::string text = "[";
  for (const std::string& name : names) text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
  return text + "]";
}

// Adds to the shared fixture a project with a full set of members, already imported, and the
// archive listing the export tests compare. The helpers return values, so they check with EXPECT,
// since gtest's ASSERT macros need a function returning void; a failed step marks the test and the
// helper goes on.
class ExportTest : public VolumeExportTest {
 protected:
  // The project "brain" with Python's mask, experiment mask, backup,
  // metadata folder and meshes in two experiment folders, in the library.
  fs::path ProjectWithMembers(VolumeLibrary& library, const std::string& name = "brain") {
    const fs::path vxg = CopyProject(name);
    const fs::path folder = vxg.parent_path();
    EXPECT_EQ(ExportOracle("members " + Q(folder) + " " + name), "ok");
    // A mask of several 1 MiB parts, so that its stage reports more than once.
    WriteFileBytes(folder / (name + ".vxk"), TestSupport::PseudoRandomBytes(3u << 20, 5));
    // The import comes after the members are in place, so the library sees the finished folder.
    // The entry takes the file's stem as its name, which is why the tests can ask for "brain".
    EXPECT_TRUE(library.ImportProject(vxg));
    return vxg;
  }

  // The oracle's one-line account of an archive: names in archive order, a type for each, and
  // "bad". If the script fails, the result is an "exit <n>: ..." text, which then fails the
  // comparison with its output shown.
  std::string Listing(const fs::path& archive) { return ExportOracle("list " + Q(archive)); }
};

TEST_F(ExportTest, UnsignedProjectListsItsFileMembersAndMeshTreeInOrder) {
  VolumeLibrary library;
  library.ReloadLibrary();
  const fs::path vxg = ProjectWithMembers(library);
  // The sign state decides which mesh form is carried: an unsigned project brings its brain_meshes
  // tree, a signed one its .meshz. Without this check a wrong state would show up only as a
  // puzzling list of names.
  ASSERT_EQ(library.GetEntry("brain").isSigned, VolumeLibrary::LibraryEntry::NOT_SIGNED);
  const fs::path archive = m_dir.Path() / "out" / "brain.vxgz";
  fs::create_directories(archive.parent_path());

  // A true result means the export was accepted, not that it is done: the work goes on in tasks.
  // The archive may be read only after Settle has waited for them.
  ASSERT_TRUE(library.ExportProject("brain", archive));
  Settle();
  const std::string names = Json({"brain.vxg", "brain.vxm", "brain.vxk", "brain_meshes/", "brain_meshes/default/",
                                  "brain_meshes/default/a.obj", "brain_meshes/default/b.obj", "brain_meshes/exp2/",
                                  "brain_meshes/exp2/c.obj"});
  // The whole text is compared, so order counts as much as presence. The types run parallel to the
  // names: the 8 in third place belongs to brain.vxk, and the other files and the folder entries
  // have 0.
  EXPECT_EQ(Listing(archive),
            "{\"names\": " + names + ", \"types\": [0, 0, 8, 0, 0, 0, 0, 0, 0], \"bad\": null}");
  EXPECT_EQ(ExportOracle("same " + Q(archive) + " " + Q(vxg.parent_path())), "ok");
  // Debian's unzip lists the engine's container (it declines to test it:
  // the container declares version 6.2).
  std::string unzip;
  // The -Z1 switch makes unzip print bare names, one per line, so a second reader confirms the
  // same order and the trailing slash on folder entries.
  EXPECT_EQ(TestSupport::RunCommand("unzip -Z1 " + Q(archive) + " 2>&1", &unzip), 0) << unzip;
  EXPECT_EQ(unzip, "brain.vxg\nbrain.vxm\nbrain.vxk\nbrain_meshes/\nbrain_meshes/default/\nbrain_meshes/default/a.obj\n"
                   "brain_meshes/default/b.obj\nbrain_meshes/exp2/\nbrain_meshes/exp2/c.obj\n");
}

TEST_F(ExportTest, SignedProjectCarriesItsMeshArchiveAndNoMeshFolder) {
  // Both rounds share one temporary directory, so each uses its own project name; a second
  // "signed" would meet the files and the archive of the first round.
  for (const bool withMeshArchive : {true, false}) {
    SCOPED_TRACE(withMeshArchive ? "with .meshz" : "without .meshz");
    VolumeLibrary library;
    library.ReloadLibrary();
    const std::string name = withMeshArchive ? "signed" : "bare";
    const fs::path vxg = CopyProject(name);
    ASSERT_EQ(ExportOracle("members " + Q(vxg.parent_path()) + " " + name), "ok");
    // Signing comes before the import because the entry's isSigned is checked right after it.
    ASSERT_TRUE(ProjectIO::Sign(vxg.parent_path()));
    // A signed project may lack its mesh archive. The export must still succeed and simply carry
    // three members instead of four.
    if (!withMeshArchive) fs::remove(vxg.parent_path() / (name + ".meshz"));
    ASSERT_TRUE(library.ImportProject(vxg));
    ASSERT_EQ(library.GetEntry(name).isSigned, VolumeLibrary::LibraryEntry::SIGNED);

    const fs::path archive = m_dir.Path() / (name + ".vxgz");
    ASSERT_TRUE(library.ExportProject(name, archive));
    Settle();
    const std::string names = withMeshArchive
                                  ? Json({name + ".vxg", name + ".vxm", name + ".vxk", name + ".meshz"})
                                  : Json({name + ".vxg", name + ".vxm", name + ".vxk"});
    const std::string types = withMeshArchive ? "[0, 0, 8, 0]" : "[0, 0, 8]";
    EXPECT_EQ(Listing(archive), "{\"names\": " + names + ", \"types\": " + types + ", \"bad\": null}");
    EXPECT_EQ(ExportOracle("same " + Q(archive) + " " + Q(vxg.parent_path())), "ok");
  }
}

TEST_F(ExportTest, ProgressRunsThroughItsStagesOnTheFrameThread) {
  VolumeLibrary library;
  library.ReloadLibrary();
  const fs::path vxg = ProjectWithMembers(library);
  // A project file of several parts.
  ASSERT_EQ(ExportOracle("pad " + Q(vxg) + " " + std::to_string(3u << 20)), "ok");
  RecordingRoom room;
  const fs::path archive = m_dir.Path() / "brain.vxgz";
  LogCapture log;

  ASSERT_TRUE(library.ExportProject("brain", archive, room.Room()));
  {
    // Nothing has been pumped yet, so an "open" found here was made inside ExportProject itself on
    // the calling thread, not posted as a job. Calls() returns a copy, so this is a snapshot that
    // later calls do not change.
    const std::vector<BarCall> calls = room.Recorder().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, "open");
    EXPECT_EQ(calls.front().title, "Exporting Project: brain");
    EXPECT_EQ(calls.front().thread, std::this_thread::get_id());
  }
  // Later bar calls are queued for the frame thread, which this test plays: they run only while
  // PumpUntil processes callbacks. Settle then runs whatever is left, so a call arriving after
  // "close" would be seen by the check on the last entry.
  ASSERT_TRUE(PumpUntil([&] { return room.Recorder().Has("close"); }));
  Settle();

  const std::vector<BarCall> calls = room.Recorder().Calls();
  EXPECT_EQ(calls.back().kind, "close");
  // The recorder stamps the thread inside the callback, so this proves where each call ran,
  // whoever asked for it.
  for (const BarCall& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.kind;
  // A third of the bar per stage from 0, 0.33 and 0.66: the project file
  // and the mask per MiB, the meshes per file ((file / files + folder) /
  // folders); the metadata archive reports nothing.
  std::vector<float> expected;
  // In numbers, the project file gives 11.11, 22.22 and 33.33, and the mask 44.11, 55.22 and
  // 66.33. The meshes are two files in the first folder and one in the second: (1/2 + 0) / 2 =
  // 0.25, (2/2 + 0) / 2 = 0.5 and (1/1 + 1) / 2 = 1, which give 74.33, 82.67 and 99.33. The last
  // update therefore stays just below 100.
  for (const float f : {1.0f / 3, 2.0f / 3, 1.0f}) expected.push_back(f * 0.33333334f * 100.0f);
  for (const float f : {1.0f / 3, 2.0f / 3, 1.0f}) expected.push_back((f * 0.33333334f + 0.33f) * 100.0f);
  for (const float f : {0.25f, 0.5f, 1.0f}) expected.push_back((f * 0.33333334f + 0.66f) * 100.0f);
  const std::vector<float> updates = room.Recorder().Updates();
  // A fatal check, because the loop below indexes both vectors with one counter.
  ASSERT_EQ(updates.size(), expected.size());
  for (std::size_t i = 0; i < updates.size(); ++i) EXPECT_NEAR(updates[i], expected[i], 1e-3) << i;
  EXPECT_TRUE(log.Has("Zipping VXM File")) << log.Text();
}

TEST_F(ExportTest, WithoutARoomNoBarIsTouched) {
  VolumeLibrary library;
  library.ReloadLibrary();
  ProjectWithMembers(library);
  // Built but deliberately not passed on: its recorder stays empty unless the export reaches a
  // room by some other way than its argument.
  RecordingRoom room;
  ASSERT_TRUE(library.ExportProject("brain", m_dir.Path() / "brain.vxgz"));
  Settle();
  EXPECT_TRUE(room.Recorder().Calls().empty());
  EXPECT_TRUE(fs::is_regular_file(m_dir.Path() / "brain.vxgz"));
}

// Whether the cancel lands inside the project file depends on how soon this
// thread runs after the first part; a round whose export ran past it is
// tried again, and a cancel that never stops the entry fails every round.
TEST_F(ExportTest, CancelDuringTheProjectFileLeavesAnEmptyArchive) {
  VolumeLibrary library;
  library.ReloadLibrary();
  const fs::path vxg = ProjectWithMembers(library);
  // At one report per MiB, 64 MiB leave many parts to go after the first report, which gives the
  // cancel time to land inside this entry.
  ASSERT_EQ(ExportOracle("pad " + Q(vxg) + " " + std::to_string(64u << 20)), "ok");
  bool cancelledInside = false;
  for (int round = 0; round < 5 && !cancelledInside; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RecordingRoom room;
    LogCapture log;
    const fs::path archive = m_dir.Path() / ("cancelled" + std::to_string(round) + ".vxgz");
    ASSERT_TRUE(library.ExportProject("brain", archive, room.Room()));
    // Waiting for "close" as well keeps a round whose export has already ended from pumping until
    // the time limit.
    ASSERT_TRUE(PumpUntil([&] { return room.Recorder().Has("update") || room.Recorder().Has("close"); }));
    library.CancelProjectExport();
    ASSERT_TRUE(PumpUntil([&] { return room.Recorder().Has("close"); }));
    Settle();
    const std::string listing = Listing(archive);
    // A listed brain.vxg means the entry was finished before the cancel took hold. Such a round
    // proves nothing either way, so the next one starts with a new archive name.
    if (listing.find("brain.vxg") != std::string::npos) continue;
    cancelledInside = true;
    // A cancelled export leaves a readable archive without entries, whereas a failed write removes
    // the file. The two missing log lines show that the later stages were not started either.
    EXPECT_EQ(listing, "{\"names\": [], \"types\": [], \"bad\": null}");
    EXPECT_FALSE(log.Has("Zipping VXM File")) << log.Text();
    EXPECT_FALSE(log.Has("Zipping VXK File")) << log.Text();
    EXPECT_EQ(room.Recorder().Calls().back().kind, "close");
  }
  EXPECT_TRUE(cancelledInside) << "no round stopped inside the project file";
}

TEST_F(ExportTest, RefusalsNotifyAndLeaveNothing) {
  VolumeLibrary library;
  library.ReloadLibrary();
  ProjectWithMembers(library);
  // An entry whose path names no project.
  const fs::path text = m_dir.Path() / "notes.txt";
  WriteFileBytes(text, "not a project");
  // The entry is put into the library directly, without ImportProject, so that it can point to
  // something that is no project.
  TestSupport::PutLibraryEntry(library, "text", text.string());
  // A project file that cannot be read: the volume path is a folder beside
  // the Imaris file that makes it a project.
  const fs::path odd = Projects() / "odd";
  fs::create_directories(odd / "odd.vxg");
  WriteFileBytes(odd / "odd.ims", "imaris");
  TestSupport::PutLibraryEntry(library, "odd", (odd / "odd.vxg").string());
  const fs::path regular = m_dir.Path() / "regular";
  WriteFileBytes(regular, "a file");

  // Each case gets past the checks of the cases before it. The third destination lies below a
  // regular file, so its folder cannot exist; the fourth is the project's own mask, which an
  // export would otherwise overwrite.
  const struct {
    const char* entry;
    fs::path destination;
    const char* message;
  } cases[] = {
      {"missing", m_dir.Path() / "a.vxgz", "Cannot export because file entry does not exist"},
      {"text", m_dir.Path() / "b.vxgz", "Cannot export because entry does not contain a project file"},
      {"brain", regular / "c.vxgz", "Cannot export because destination file is invalid"},
      {"brain", Projects() / "brain" / "brain.vxk", "Cannot export because destination file is invalid"},
      {"odd", m_dir.Path() / "d.vxgz", "Cannot export because project file is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message + std::string(" ") + c.destination.string());
    // For the destination below a regular file, fs::exists answers false instead of throwing.
    // Where the file does exist, its bytes are kept so that an overwrite is noticed as well as a
    // removal.
    const bool existed = fs::exists(c.destination);
    const std::string before = existed ? ReadFileBytes(c.destination) : std::string();
    RecordingRoom room;
    MessageBoxRecorder boxes;
    EXPECT_FALSE(library.ExportProject(c.entry, c.destination, room.Room()));
    // The box shows the message as one line.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message + std::string("\n")});
    Settle();
    // Checked after Settle, so that an "open" posted as a job would be caught too: a refusal must
    // come before the bar is shown.
    EXPECT_TRUE(room.Recorder().Calls().empty());
    EXPECT_EQ(fs::exists(c.destination), existed);
    if (existed) {
      EXPECT_EQ(ReadFileBytes(c.destination), before);
    }
  }
}

// Path of the running test program, used to start it again as a child. readlink adds no
// terminating zero, so the string is built from the returned length; a failure (-1) or an empty
// result gives an empty path.
fs::path SelfPath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return length <= 0 ? fs::path() : fs::path(std::string(buffer, static_cast<std::size_t>(length)));
}

// The child's half: an export whose writes stop at 1 MiB.
TEST(VolumeExportChild, ExportPastTheFileSizeLimit) {
  const char* project = std::getenv("VOXMIRA_EXPORT_CHILD_PROJECT");
  const char* destination = std::getenv("VOXMIRA_EXPORT_CHILD_DESTINATION");
  // In a normal run of the whole program neither variable is set and the test skips itself; only
  // the parent test, which sets both, makes it do its work.
  if (project == nullptr || destination == nullptr) GTEST_SKIP() << "child-process half: run by ExportTest only";
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(fs::path(project)));
  // By default SIGXFSZ ends a process that writes past its file size limit. Ignored, the write
  // fails with EFBIG instead, whose text "File too large" the parent looks for.
  std::signal(SIGXFSZ, SIG_IGN);
  // Both the soft and the hard limit become 1 MiB. An unprivileged process cannot raise a hard
  // limit again, so this belongs in a child rather than in the program running the other tests. It
  // is set after the import, which therefore still writes without the limit.
  const rlimit limit{1u << 20, 1u << 20};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  LogCapture log;
  ASSERT_TRUE(library.ExportProject(fs::path(project).stem().string(), destination));
  // The export fails in a task, so the log is complete only once all tasks have ended.
  TaskManager::GetInstance()->WaitForAll();
  std::printf("child log:\n%s\nchild done\n", log.Text().c_str());
}

TEST_F(ExportTest, AWriteFailureLogsOneLineAndRemovesTheArchive) {
  VolumeLibrary library;
  library.ReloadLibrary();
  // The 3 MiB pseudo-random mask hardly shrinks when packed, so the archive is bound to pass the
  // child's limit of 1 MiB.
  const fs::path vxg = ProjectWithMembers(library);
  const fs::path archive = m_dir.Path() / "limited.vxgz";
  std::string output;
  // The variables are set for this one command only, and the filter runs just the child test.
  // Standard error is merged so that a failure shows everything the child printed.
  const std::string command = "VOXMIRA_EXPORT_CHILD_PROJECT=" + Q(vxg) + " VOXMIRA_EXPORT_CHILD_DESTINATION=" +
                              Q(archive) + " " + Q(SelfPath()) +
                              " --gtest_filter=VolumeExportChild.ExportPastTheFileSizeLimit 2>&1";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // The exit status alone is not enough: a child that skipped its test, or matched none by the
  // filter, could also end with 0. The closing words show that the export was really tried.
  ASSERT_NE(output.find("child done"), std::string::npos) << output;
  const std::string line =
      "The project brain could not be exported to " + archive.string() +
      " (File too large); the incomplete archive was removed.";
  EXPECT_NE(output.find(line), std::string::npos) << output;
  // Equal first and last positions mean that the line occurs exactly once.
  EXPECT_EQ(output.find(line), output.rfind(line)) << output;
  EXPECT_FALSE(fs::exists(archive));
}

// Builds source folders for hand-packed archives and compares folder trees before and after
// unpacking, so these tests do not depend on the export.
class UnzipTest : public VolumeExportTest {
 protected:
  // A project folder of members, as an export would carry it.
  fs::path Source() {
    const fs::path vxg = CopyProject("brain");
    EXPECT_EQ(ExportOracle("meshes " + Q(vxg.parent_path()) + " brain"), "ok");
    WriteFileBytes(vxg.parent_path() / "brain.vxk", TestSupport::PseudoRandomBytes(100000, 3));
    return vxg.parent_path();
  }
  std::string Tree(const fs::path& folder) { return ExportOracle("tree " + Q(folder)); }
};

TEST_F(UnzipTest, SlashAndBackslashNamesUnpackToTheSameTreeAndTheProjectImports) {
  const fs::path source = Source();
  const std::string tree = Tree(source);
  ASSERT_NE(tree.find("brain_meshes/exp2/c.obj"), std::string::npos) << tree;
  for (const char* separator : {"/", "\\"}) {
    SCOPED_TRACE(separator);
    // Each separator gets its own work folder, as both archives are named brain.vxgz and would
    // unpack into the same "brain" folder.
    const fs::path work = m_dir.Path() / (separator[0] == '/' ? "slash" : "back");
    fs::create_directories(work);
    const fs::path archive = work / "brain.vxgz";
    ASSERT_EQ(ExportOracle("pack " + Q(archive) + " " + Q(source) + " " + ShellQuote(separator)), "ok");
    VolumeLibrary library;
    library.ReloadLibrary();
    RecordingRoom room;
    LogCapture log;
    // An empty folder unpacks beside the archive under its name.
    const VF::Path result = library.UnzipVXGZ(archive, VF::Path(), room.Room());
    EXPECT_EQ(result, work / "brain" / "brain.vxg");
    EXPECT_EQ(Tree(work / "brain"), tree);
    // Counts every error line, so an entry that was skipped or repaired with a complaint fails the
    // round even if the tree matches.
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    EXPECT_TRUE(library.ImportProject(result));
    EXPECT_EQ(library.GetEntry("brain").path, result.string());

    // UnzipVXGZ returns its result directly, but its bar calls may still be queued for the frame
    // thread, so they are pumped before they are examined.
    ASSERT_TRUE(PumpUntil([&] { return room.Recorder().Has("close"); }));
    const std::vector<BarCall> calls = room.Recorder().Calls();
    EXPECT_EQ(calls.front().kind, "open");
    EXPECT_EQ(calls.front().title, "Importing brain.vxgz");
    EXPECT_EQ(calls.back().kind, "close");
    EXPECT_FALSE(room.Recorder().Updates().empty());
    for (const BarCall& call : calls) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.kind;
  }
}

TEST_F(UnzipTest, NamesThatLeaveTheFolderAreSkippedWithALineEach) {
  const fs::path archive = m_dir.Path() / "work" / "evil.zip";
  fs::create_directories(archive.parent_path());
  ASSERT_EQ(ExportOracle("evil " + Q(archive)), "ok");
  VolumeLibrary library;
  library.ReloadLibrary();
  LogCapture log;
  const fs::path folder = m_dir.Path() / "work" / "out";
  // A refused name skips that entry and not the archive: p.vxg is still unpacked and returned.
  EXPECT_EQ(library.UnzipVXGZ(archive, folder), folder / "p.vxg");
  // Four ways out of the folder: a parent step with a slash, an absolute path, a drive prefix, and
  // a parent step with a backslash. Each must be logged exactly once.
  for (const char* name : {"../x", "/abs", "C:x", "..\\y"}) {
    EXPECT_EQ(log.Count(std::string("E: Zip entry ") + name + " would be written outside"), 1u) << name << log.Text();
  }
  // The tree is taken one level above the target folder, so a file written through "../x" would
  // appear in it. Inside "out" just p.vxg may exist, which also rules out a file literally named
  // "C:x" or "..\y".
  EXPECT_EQ(Tree(m_dir.Path() / "work"), "{\"evil.zip\": " + std::to_string(fs::file_size(archive)) +
                                             ", \"out/\": -1, \"out/p.vxg\": 11}");
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(UnzipTest, TheResultIsTheOneProjectFileAtTheTop) {
  // The rule behind the cases: a single .vxg at the top wins, otherwise a single .ims at the top,
  // otherwise the result is empty. With a.vxg, b.vxg and x.ims the two project files cancel each
  // other out and x.ims is returned. Files in subfolders do not count, and a.VXG does not match
  // because case matters.
  const struct {
    std::vector<std::string> files;
    const char* expected;
  } cases[] = {
      {{"a.vxg", "x.ims", "sub/b.vxg"}, "a.vxg"},
      {{"a.vxg", "b.vxg", "x.ims"}, "x.ims"},
      {{"a.vxg", "b.vxg"}, ""},
      {{"x.ims", "sub/a.vxg"}, "x.ims"},
      {{"x.ims", "y.ims"}, ""},
      {{"a.VXG", "notes.txt"}, ""},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const fs::path source = m_dir.Path() / ("source" + std::to_string(number));
    for (const std::string& file : c.files) {
      fs::create_directories((source / file).parent_path());
      WriteFileBytes(source / file, file);
    }
    // The counter moves on here, after its last use in the round, so sourceN and caseN.zip share
    // one number.
    const fs::path archive = m_dir.Path() / ("case" + std::to_string(number++) + ".zip");
    ASSERT_EQ(ExportOracle("pack " + Q(archive) + " " + Q(source) + " /"), "ok");
    VolumeLibrary library;
    const fs::path folder = archive.parent_path() / archive.stem();
    // Called without a folder, so the archive's stem beside it is the target: case0.zip unpacks
    // into case0.
    const VF::Path result = library.UnzipVXGZ(archive);
    EXPECT_EQ(result, *c.expected == '\0' ? fs::path() : folder / c.expected);
    // All files are unpacked even when no single project file can be named, so an empty result
    // does not mean an empty folder.
    EXPECT_EQ(Tree(folder), Tree(source));
  }
}

TEST_F(UnzipTest, WhatIsNoArchiveGivesAnEmptyPath) {
  VolumeLibrary library;
  LogCapture log;
  const fs::path folder = m_dir.Path() / "folder.vxgz";
  fs::create_directories(folder);
  WriteFileBytes(m_dir.Path() / "junk.vxgz", "no archive at all");
  // Three different failures: a folder with an archive's name, a path that does not exist, and a
  // file that is no archive. The log is cleared for each, so that a line from one cannot satisfy
  // the next.
  for (const fs::path& archive : {folder, m_dir.Path() / "missing.vxgz", m_dir.Path() / "junk.vxgz"}) {
    SCOPED_TRACE(archive);
    log.Clear();
    EXPECT_EQ(library.UnzipVXGZ(archive, m_dir.Path() / "out"), VF::Path());
    EXPECT_TRUE(log.Has(archive.string())) << log.Text();
  }
  // The target folder may be created only once the archive has been opened; a failed call leaves
  // no empty folder behind.
  EXPECT_FALSE(fs::exists(m_dir.Path() / "out"));
}

// As for the export: a round whose extraction ran past the cancel is tried
// again.
TEST_F(UnzipTest, CancelDuringExtractionLeavesNoPartialFileAndNoResult) {
  const fs::path source = m_dir.Path() / "big";
  fs::create_directories(source);
  WriteFileBytes(source / "big.vxg", "");
  ASSERT_EQ(ExportOracle("pad " + Q(source / "big.vxg") + " " + std::to_string(64u << 20)), "ok");
  const fs::path archive = m_dir.Path() / "big.vxgz";
  ASSERT_EQ(ExportOracle("pack " + Q(archive) + " " + Q(source) + " /"), "ok");
  bool cancelledInside = false;
  for (int round = 0; round < 5 && !cancelledInside; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    VolumeLibrary library;
    RecordingRoom room;
    const fs::path folder = m_dir.Path() / ("out" + std::to_string(round));
    // Starts with a value the call cannot return here, so the empty path expected below must have
    // been assigned by UnzipVXGZ.
    VF::Path result("unset");
    // The host's thread waits in the call; this one is the frame thread.
    std::thread host([&] { result = library.UnzipVXGZ(archive, folder, room.Room()); });
    const bool updated = PumpUntil([&] { return room.Recorder().Has("update") || room.Recorder().Has("close"); });
    // Cancelled even if the wait timed out, so that the join below can end. The join comes before
    // the first ASSERT, because a return with a joinable thread would terminate the program.
    library.CancelProjectExport();
    host.join();
    ASSERT_TRUE(updated);
    ASSERT_TRUE(PumpUntil([&] { return room.Recorder().Has("close"); }));
    // Only a file of the full 64 MiB counts as having outrun the cancel. A shorter one falls
    // through and fails the tree check, which wants the folder empty.
    if (fs::exists(folder / "big.vxg") && fs::file_size(folder / "big.vxg") == (64u << 20)) continue;
    cancelledInside = true;
    EXPECT_EQ(result, VF::Path());
    EXPECT_EQ(Tree(folder), "{}");
  }
  EXPECT_TRUE(cancelledInside) << "no round stopped inside the entry";
}

class RenameTest : public VolumeExportTest {
 protected:
  // The top-level names, one per line. They are sorted because directory_iterator gives no fixed
  // order, and the line break after each name lets a test look for "brain.vxk\n" without matching
  // a longer name.
  std::string Listed(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }
  // Replaces every occurrence. The search resumes behind the inserted text; otherwise a
  // replacement that contains the searched text, such as "a" by "aa", would be found again without
  // end.
  static std::string Renamed(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  }
  std::string Records(const fs::path& vxm) { return ExportOracle("db " + Q(vxm)); }
};

TEST_F(RenameTest, EveryMemberMovesAndTheProjectOpensUnderTheNewName) {
  const fs::path vxg = CopyProject("brain");
  const fs::path folder = vxg.parent_path();
  {
    ProjectIO::Project project = ProjectIO::OpenProject(vxg);
    ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
    // Makes exp2 an experiment of the project, which is what turns brain_exp2.vxk and
    // brain_exp2.mib into members that must move. The project is closed again before the rename,
    // since an open one is refused.
    project.GetDBAccessor().AddDirectory("exp2");
    project.Close();
  }
  ASSERT_EQ(ExportOracle("members " + Q(folder) + " brain"), "ok");
  VolumeLibrary library;
  library.ReloadLibrary();
  VolumeLibrary::LibraryEntry entry;
  entry.name = "brain";
  entry.path = vxg.string();
  entry.notes = "kept";
  entry.mandatory = true;
  entry.isSigned = VolumeLibrary::LibraryEntry::NOT_SIGNED;
  library.PutEntry(entry, "c0ffee");
  const std::string before = Listed(folder);
  const std::string records = Records(folder / "brain.vxm");
  // A failing oracle returns an "exit ..." text, and two equal failures would pass the comparisons
  // of records below.
  ASSERT_EQ(records.find("exit"), std::string::npos) << records;
  // Makes sure that each kind of member is there beforehand; the comparison after the rename would
  // say nothing about a file that was missing from the start.
  for (const char* member : {"brain.bak", "brain.meshz", "brain_meshes", "brain.vxk", "brain.mib", "brain_exp2.vxk",
                             "brain_exp2.mib", "brain_meta", "brain.vxm"}) {
    ASSERT_NE(before.find(std::string(member) + "\n"), std::string::npos) << member << before;
  }

  EXPECT_EQ(library.RenameEntry("cortex", vxg.string()), (folder / "cortex.vxg").string());
  // Since the expected list is the old one with the name replaced, a member left behind, lost or
  // added fails alike. The order still fits because the replaced text is the prefix the members
  // share.
  EXPECT_EQ(Listed(folder), Renamed(before, "brain", "cortex"));
  EXPECT_EQ(Records(folder / "cortex.vxm"), records);

  // A second library reads the index from disk, so this checks what the rename saved and not just
  // what the first object holds in memory.
  VolumeLibrary reloaded;
  reloaded.ReloadLibrary();
  EXPECT_FALSE(reloaded.HasEntry("brain"));
  const VolumeLibrary::LibraryEntry renamed = reloaded.GetEntry("cortex");
  EXPECT_EQ(renamed.path, (folder / "cortex.vxg").string());
  EXPECT_EQ(renamed.notes, "kept");
  // The entry was put in as mandatory, yet the flag is gone after the rename, while the notes and
  // the hash are carried over.
  EXPECT_FALSE(renamed.mandatory);
  EXPECT_EQ(reloaded.GetHashByProject("cortex"), "c0ffee");
  EXPECT_EQ(reloaded.GetProjectByHash("c0ffee").name, "cortex");

  ProjectIO::Project project = ProjectIO::OpenProject(folder / "cortex.vxg");
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  std::vector<std::string> experiments = project.GetDBAccessor().GetDirectories();
  EXPECT_NE(std::find(experiments.begin(), experiments.end(), "exp2"), experiments.end());
  project.Close();
  // Opening and closing the project under its new name must not alter its records either.
  EXPECT_EQ(Records(folder / "cortex.vxm"), records);
}

TEST_F(RenameTest, RefusalsMoveNothing) {
  const fs::path vxg = CopyProject("brain");
  const fs::path folder = vxg.parent_path();
  ASSERT_EQ(ExportOracle("members " + Q(folder) + " brain"), "ok");
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(vxg));
  // No file stands behind this entry: a name is refused because the library already has it,
  // whether or not anything lies in the project's folder.
  TestSupport::PutLibraryEntry(library, "taken", (m_dir.Path() / "elsewhere" / "taken.vxg").string(), "", true);

  // An empty reason means that just the general refusal line is checked. A trailing slash in
  // inTheWay asks for a folder instead of a file.
  const struct {
    std::string newName;
    std::string inTheWay;  // made beside the project first
    const char* reason;
  } cases[] = {
      {"other", "other.vxg", "other.vxg is there already"},
      {"other", "other_meshes/", "other_meshes is there already"},
      {"other", "other_exp2.mib", ""},  // not a member: exp2 is no experiment of the project
      {"../up", "", "one plain file name"},
      {"a/b", "", ""},
      {"..", "", ""},
      {"", "", ""},
      {"taken", "", "another project of the library has that name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.newName + "\" beside " + c.inTheWay);
    if (!c.inTheWay.empty()) {
      if (c.inTheWay.back() == '/') {
        fs::create_directories(folder / c.inTheWay);
      } else {
        WriteFileBytes(folder / c.inTheWay, "in the way");
      }
    }
    // Taken after the obstacle is made, so the obstacle is part of the listing and must also stay
    // untouched.
    const std::string before = Listed(folder);
    LogCapture log;
    const std::string result = library.RenameEntry(c.newName, vxg.string());
    if (c.newName == "other" && c.inTheWay == "other_exp2.mib") {
      // Nothing of the project's is in the way: the rename goes ahead.
      EXPECT_EQ(result, (folder / "other.vxg").string());
      // Renamed back at once, because the following cases expect "brain" at its first path. This
      // works with other_exp2.mib still in place, which also shows that the file was not taken
      // along as a member.
      EXPECT_EQ(library.RenameEntry("brain", result), vxg.string());
      fs::remove(folder / c.inTheWay);
      continue;
    }
    EXPECT_EQ(result, "");
    EXPECT_EQ(Listed(folder), before);
    EXPECT_TRUE(library.HasEntry("brain"));
    EXPECT_EQ(library.GetEntry("brain").path, vxg.string());
    EXPECT_TRUE(library.HasEntry("taken"));
    EXPECT_TRUE(log.Has("cannot be renamed to \"" + c.newName + "\"")) << log.Text();
    if (*c.reason != '\0') {
      EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    }
    if (!c.inTheWay.empty()) fs::remove_all(folder / c.inTheWay);
  }
}

TEST_F(RenameTest, AnOpenProjectIsNotRenamed) {
  const fs::path vxg = CopyProject("brain");
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(vxg));
  const std::string before = Listed(vxg.parent_path());
  ProjectIO::Project project = ProjectIO::OpenProject(vxg);
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  LogCapture log;
  EXPECT_EQ(library.RenameEntry("cortex", vxg.string()), "");
  // The refusal must name the open project as its cause; with the name "cortex" free, no other
  // reason applies here.
  EXPECT_TRUE(log.Has("the project is open")) << log.Text();
  EXPECT_EQ(Listed(vxg.parent_path()), before);
  EXPECT_TRUE(library.HasEntry("brain"));
  project.Close();
}

TEST_F(RenameTest, AnImarisEntryKeepsItsFileAndAnUnknownPathChangesNothing) {
  const fs::path ims = m_dir.Path() / "scans" / "scan.ims";
  fs::create_directories(ims.parent_path());
  std::string output;
  // Python writes a real Imaris file with one small 8 x 8 x 8 volume of ones, as the import has to
  // accept it as a project.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " +
                                        ShellQuote("import sys; sys.path.insert(0, " +
                                                   std::string("'") + VOXMIRA_IMS_WRITER_DIR + "'" +
                                                   "); import numpy, ims_writer; ims_writer.write(" + "'" +
                                                   ims.string() + "', [numpy.ones((8, 8, 8), numpy.uint8)])") +
                                        " 2>&1",
                                    &output),
            0)
      << output;
  const std::string bytes = ReadFileBytes(ims);
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(ims));
  ASSERT_TRUE(library.HasEntry("scan"));
  const std::string index = ReadFileBytes(library.GetFilePath());

  // The entry is found by its path, not by its name: "scan" exists, but no entry has this path, so
  // the result is empty and the index keeps its bytes.
  EXPECT_EQ(library.RenameEntry("scan", (m_dir.Path() / "nothing.vxg").string()), "");
  EXPECT_EQ(ReadFileBytes(library.GetFilePath()), index);

  // For an Imaris entry just the name in the library changes. The returned path is the old one,
  // and neither the file's name nor its bytes may differ afterwards.
  EXPECT_EQ(library.RenameEntry("renamed", ims.string()), ims.string());
  EXPECT_EQ(ReadFileBytes(ims), bytes);
  EXPECT_EQ(Listed(ims.parent_path()), "scan.ims\n");
  EXPECT_FALSE(library.HasEntry("scan"));
  EXPECT_EQ(library.GetEntry("renamed").path, ims.string());
}

}  // namespace
