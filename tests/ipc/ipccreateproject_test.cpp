// Project creation (id 1) through the command socket: the replies, the
// project as Python reads it back, and the host's project tree reloaded
// exactly once by every answer.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipccreateprojecttest.h"
#include "support/skipreasons.h"

namespace {

using namespace IpcCreateTest;

// The whole road through each independent peer: the replies, the project's
// samples, its library record and the voxel size that the reader found; the
// project is made and closed again, never loaded into the scene.
TEST_F(IpcCreate, Peers) {
  struct Peer {
    const char* label;
    std::string program;
    std::vector<std::string> before;
  };
  const Peer peers[] = {
      {"C peer", VOXMIRA_IPC_C_PEER, {}},
      {"Python peer", VOXMIRA_PYTHON, {std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/ipc_peer.py"}},
  };
  const std::string url = m_core->GetNNGListener()->GetAddress();
  // The socket takes one peer at a time.
  m_client.reset();
  int index = 0;
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.label);
    const std::string name = "peer" + std::to_string(index++);
    std::vector<std::string> arguments = peer.before;
    arguments.insert(arguments.end(), {url, "-w", "5000", "-t", "90000", "1:" + Payload(m_series, name, "16", "")});
    m_refreshes.calls = 0;
    IpcTest::PeerProcess process(peer.program, arguments);
    ASSERT_TRUE(process.Spawned());
    const auto giveUp = std::chrono::steady_clock::now() + k_creationLimit;
    while (!process.Exited() && std::chrono::steady_clock::now() < giveUp) Frame();
    ASSERT_TRUE(process.Exited()) << process.Output();
    Settle();
    EXPECT_EQ(process.ExitCode(), 0) << process.Output();
    const std::vector<IpcTest::Answer> answers = process.Answers();
    ASSERT_EQ(answers.size(), 1u) << process.Output();
    EXPECT_TRUE(answers[0].ended);
    EXPECT_TRUE(answers[0].faults.empty()) << process.Output();
    ExpectReplies(answers[0].lines, {k_found3, k_finished, Added(name)});
    EXPECT_EQ(m_refreshes.calls, 1);
    EXPECT_EQ(m_core->GetProject(), nullptr);
    ExpectProject(name, m_series, 16, k_readerSize);
  }
}

// Only "8" exactly downsamples; the voxel size field gives the size, or the
// not-applied line with the reader's size kept.
TEST_F(IpcCreate, DepthAndSize) {
  struct Case {
    const char* name;
    const char* depth;
    const char* size;
    int storedDepth;
    glm::vec3 stored;
    Lines replies;
  };
  const Case cases[] = {
      {"eight", "8", "1,,2,,3", 8, {1, 2, 3},
       {k_found3, k_marked, k_finished, Added("eight"), "Voxel size set to (1, 2, 3)."}},
      {"zeroeight", "08", "1,2", 16, k_readerSize, {k_found3, k_finished, Added("zeroeight"), k_notApplied}},
      {"eightblank", "8 ", "a,b,c", 16, k_readerSize, {k_found3, k_finished, Added("eightblank"), k_notApplied}},
      {"sixteen", "16", "0.5,4,1.25,9", 16, {0.5f, 4, 1.25f},
       {k_found3, k_finished, Added("sixteen"), "Voxel size set to (0.5, 4, 1.25)."}},
      {"partword", "8", "1,2,3x", 8, k_readerSize, {k_found3, k_marked, k_finished, Added("partword"), k_notApplied}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": depth \"" + c.depth + "\", size \"" + c.size + "\"");
    ExpectReplies(CreateLines(Payload(m_series, c.name, c.depth, c.size)), c.replies);
    EXPECT_EQ(m_refreshes.calls, 1);
    ExpectProject(c.name, m_series, c.storedDepth, c.stored);
  }
}

// An existing project folder of the name is replaced: nothing of the old
// one is left, and the project holds the new series.
TEST_F(IpcCreate, Replaces) {
  ExpectReplies(CreateLines(Payload(m_series, "same", "16", "")), {k_found3, k_finished, Added("same")});
  TestSupport::WriteFileBytes(m_out / "same" / "stale.txt", "left by the old project");
  const Series other = WriteTiffs(m_dir / "other", "slice", 3, 20, 44, 2);
  ExpectReplies(CreateLines(Payload(other, "same", "16", "")), {k_found3, k_finished, Added("same")});
  EXPECT_EQ(m_refreshes.calls, 1);
  EXPECT_FALSE(fs::exists(m_out / "same" / "stale.txt"));
  // Nothing of the replacement is left beside it.
  std::vector<std::string> names;
  for (const auto &item : fs::directory_iterator(m_out))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"same"});
  ExpectProject("same", other, 16, k_readerSize);
}

// A project of the name that this engine has open is closed, then
// replaced; the answer is that of any creation.
TEST_F(IpcCreate, OpenIsReplaced) {
  ExpectReplies(CreateLines(Payload(m_series, "opened", "16", "")), {k_found3, k_finished, Added("opened")});
  ASSERT_NE(OpenAndSettle(Volume("opened").string(), [](VoxelProject&) { return true; }), nullptr);
  const Series other = WriteTiffs(m_dir / "other", "slice", 3, 30, 18, 3);
  ExpectReplies(CreateLines(Payload(other, "opened", "8", "2,2,2")),
                {k_found3, k_marked, k_finished, Added("opened"), "Voxel size set to (2, 2, 2)."});
  EXPECT_EQ(m_refreshes.calls, 1);
  EXPECT_EQ(m_core->GetProject(), nullptr);
  ExpectProject("opened", other, 8, {2, 2, 2});
}

// A reference file that is missing or cannot be read is told in one line
// with its path as given, and nothing is touched: an old project of the
// name stays byte for byte.
TEST_F(IpcCreate, MissingOrUnreadableFile) {
  const fs::path old = OldProjectFolder("kept");
  fs::create_directories(m_dir / "folder.tif");
  fs::create_directories(m_dir / "broken");
  TestSupport::WriteFileBytes(m_dir / "broken" / "z000.tif", "no TIFF at all");
  struct Case {
    std::string reference;
    std::string line; // the whole line, or its start when `whole` is false
    bool whole;
  };
  const std::string missing = (m_dir / "series" / "nothing.tif").string();
  const std::string folder = (m_dir / "folder.tif").string();
  const std::string broken = (m_dir / "broken" / "z000.tif").string();
  const Case cases[] = {
      {missing, "The file at " + Quoted(missing) + " could not be found.",
       true},
      {folder, "The file at " + Quoted(folder) + " could not be found.", true},
      {broken, "Could not read " + Quoted(broken) + ": ", false},
  };
  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_out);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reference);
    const Lines lines =
        CreateLines(Join({c.reference, m_out.string(), "kept", "8", "1,2,3"}));
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    if (c.whole) {
      EXPECT_EQ(lines[0], c.line);
    } else {
      EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    }
    EXPECT_EQ(m_refreshes.calls, 1);
    EXPECT_TRUE(TestSupport::ReadFolderState(m_out) == before)
        << "the output folder changed";
    ExpectNoLibraryEntry("kept");
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(old / "kept.vxg"), "an old volume");
}

// A slice the user may not read, as a user who is not root.
TEST_F(IpcCreate, FileWithoutReadPermission) {
  if (geteuid() == 0)
    GTEST_SKIP() << TestSupport::k_skipNeedsNonRoot
                 << ": root reads a file of mode 000";
  OldProjectFolder("kept");
  const fs::path locked = m_dir / "locked" / "z000.tif";
  fs::create_directories(locked.parent_path());
  fs::copy_file(m_series.files[0], locked);
  fs::permissions(locked, fs::perms::none);
  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_out);
  const Lines lines =
      CreateLines(Join({locked.string(), m_out.string(), "kept", "16", ""}));
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(Quoted(locked.string())), std::string::npos)
      << lines[0];
  EXPECT_TRUE(TestSupport::ReadFolderState(m_out) == before)
      << "the output folder changed";
}

// What a creation killed between its two moves left (the old project aside
// with nothing in its place, an unfinished new one beside it) is put right
// by the next creation of the name, even one that is then refused; the one
// after replaces the project and leaves nothing beside it.
TEST_F(IpcCreate, LeftoversOfAKilledRun) {
  ExpectReplies(CreateLines(Payload(m_series, "left", "16", "")),
                {k_found3, k_finished, Added("left")});
  const TestSupport::FolderState project =
      TestSupport::ReadFolderState(m_out / "left");
  fs::rename(m_out / "left", m_out / ".left.vxold");
  fs::create_directories(m_out / ".left.vxnew" / "left");
  TestSupport::WriteFileBytes(m_out / ".left.vxnew" / "left" / "left.vxg",
                              "half a volume");

  const std::string missing = (m_dir / "nothing.tif").string();
  EXPECT_EQ(CreateLines(Join({missing, m_out.string(), "left", "16", ""})),
            Lines{"The file at " + Quoted(missing) + " could not be found."});
  EXPECT_TRUE(TestSupport::ReadFolderState(m_out / "left") == project);
  EXPECT_FALSE(fs::exists(m_out / ".left.vxold"));
  EXPECT_FALSE(fs::exists(m_out / ".left.vxnew"));
  ExpectProject("left", m_series, 16, k_readerSize);

  const Series other = WriteTiffs(m_dir / "other", "slice", 3, 20, 44, 2);
  ExpectReplies(CreateLines(Payload(other, "left", "16", "")),
                {k_found3, k_finished, Added("left")});
  std::vector<std::string> names;
  for (const auto &item : fs::directory_iterator(m_out))
    names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"left"});
  ExpectProject("left", other, 16, k_readerSize);
}

// A PNG series, and a SlideBook file while no SlideBook library is set, are
// refused with their lines; no project is made, and an old one of the name
// stays byte for byte.
TEST_F(IpcCreate, Formats) {
  const std::string png = RunScript({"pngs", (m_dir / "pngs").string(), "3"});
  OldProjectFolder("pictures");
  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_out);
  EXPECT_EQ(CreateLines(Join({png, m_out.string(), "pictures", "16", ""})), Lines{k_unsupported});
  EXPECT_EQ(m_refreshes.calls, 1);
  EXPECT_TRUE(TestSupport::ReadFolderState(m_out) == before)
      << "the output folder changed";
  ExpectNoLibraryEntry("pictures");

  const std::string slide = (m_dir / "scan.sld").string();
  TestSupport::WriteFileBytes(slide, "not read without the vendor's library");
  unsetenv("VOXMIRA_SLIDEBOOK_LIBRARY");
  EXPECT_EQ(CreateLines(Join({slide, m_out.string(), "slide", "16", ""})),
            Lines{"Could not read " + Quoted(slide) + ": SlideBook file " + slide +
                  ": the SlideBook library cannot be used: no runtime library is configured "
                  "(VOXMIRA_SLIDEBOOK_LIBRARY is not set)."});
  EXPECT_EQ(m_refreshes.calls, 1);
  EXPECT_FALSE(fs::exists(m_out / "slide"));
  ExpectNoLibraryEntry("slide");
}

// A SlideBook file through the fake library set by the setting: capture 0
// becomes the project, its planes as numpy computes them from the fake's
// formula (written as TIFF slices for the project reader of the script).
TEST_F(IpcCreate, SlideBookThroughTheLibrary) {
  const fs::path folder = m_dir / "slide";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(
                TestSupport::ShellQuote(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(VOXMIRA_VENDOR_FIXTURES) +
                    " slidebook " + TestSupport::ShellQuote(folder.string()) + " " +
                    TestSupport::ShellQuote(R"({"name":"scan.sld","captures":[{"width":20,"height":12,"planes":3,)"
                                            R"("channels":1,"indices":2,"voxel":[0.5,0.25,2],"display":[[1000,65535]],)"
                                            R"("factors":[1.5]},)"
                                            R"({"width":4}]})"),
                &output),
            0);
  Series series;
  series.reference = (folder / "scan.sld").string();
  for (int z = 0; z < 3; ++z) {
    series.files.push_back((folder / "planes" / ("plane_00" + std::to_string(z) + ".tif")).string());
  }
  setenv("VOXMIRA_SLIDEBOOK_LIBRARY", FAKE_SLIDEBOOK_LIBRARY, 1);
  const Lines lines = CreateLines(Payload(series, "slide", "16", ""));
  unsetenv("VOXMIRA_SLIDEBOOK_LIBRARY");
  ExpectReplies(lines, {"Found 1 file(s) from which to create the project.", k_finished, Added("slide")});
  std::vector<std::string> voxels = {"voxels", Volume("slide").string(), "16"};
  voxels.insert(voxels.end(), series.files.begin(), series.files.end());
  EXPECT_EQ(RunScript(voxels).rfind("ok ", 0), 0u);
  EXPECT_EQ(RunScript({"library", Index(), "slide", Volume("slide").string(), "16-Bit"}), "OK");
  // The reader's maximum intensity projection, capture 0's window string
  // (its display pair mapped) and display factor become the project's
  // defaults.
  EXPECT_EQ(RunScript({"meta", (m_out / "slide" / "slide.vxm").string(), "0.5", "0.25", "2",
                       "renders::MultipurposeShader::enabledOptions~MAXPROJECTION",
                       "renders::MultipurposeShader::u_contrast~1.500000",
                       "renders::MultipurposeShader::u_select~-3.402343 0.000000",
                       "renders::MultipurposeShader::u_threshold~-3.402343 0.0"}),
            "OK");
}

// Whatever stands at the target and is not a project folder of that name,
// and every name that is not one plain name, is refused with a line that
// names it, and nothing anywhere is removed or written; so is a payload
// short of a field, before anything is looked at.
TEST_F(IpcCreate, Refusals) {
  OldProjectFolder("old");
  TestSupport::WriteFileBytes(m_out / "plain", "a file of the user's");
  fs::create_directories(m_out / "notproject" / "deeper");
  TestSupport::WriteFileBytes(m_out / "notproject" / "deeper" / "data.bin", "the user's data");
  const fs::path real = m_dir / "elsewhere" / "linked";
  fs::create_directories(real);
  TestSupport::WriteFileBytes(real / "linked.vxg", "a project's volume");
  TestSupport::WriteFileBytes(real / "keep.txt", "kept");
  fs::create_directory_symlink(real, m_out / "linked");
  // A folder of its own at the top of the file system stands for "/etc":
  // were the refusal to fail, only this folder could go.
  const std::string rootName = "vxcreate-" + std::to_string(getpid());
  const fs::path rootFolder = fs::path("/") / rootName;
  struct Removed {
    fs::path folder;
    ~Removed() {
      std::error_code ignored;
      if (!folder.empty()) fs::remove_all(folder, ignored);
    }
  };
  std::error_code error;
  const bool rootWritable = fs::create_directories(rootFolder / "inner", error) && !error;
  const Removed removed{rootWritable ? rootFolder : fs::path()};
  if (rootWritable) TestSupport::WriteFileBytes(rootFolder / "inner" / "conf", "settings");

  const std::string reference = m_series.reference;
  const std::string out = m_out.string();
  struct Case {
    std::string text;
    std::string prefix;  // the whole line when `names` is empty
    std::string names;
  };
  auto refusal = [&](const std::string& name, const std::string& folder) {
    return "Could not create project " + Quoted(name) + " in " + Quoted(folder) + ": ";
  };
  std::vector<Case> cases = {
      {Join({reference, out, "..", "16", ""}), refusal("..", out), "\"..\""},
      {Join({reference, out, ".", "16", ""}), refusal(".", out), "\".\""},
      {Join({reference, out, "a/b", "16", ""}), refusal("a/b", out), "\"a/b\""},
      {Join({reference, out, "../out", "16", ""}), refusal("../out", out), "\"../out\""},
      {Join({reference, out, "plain", "16", ""}), refusal("plain", out), (m_out / "plain").string()},
      {Join({reference, out, "notproject", "16", ""}), refusal("notproject", out), (m_out / "notproject").string()},
      {Join({reference, out, "linked", "16", ""}), refusal("linked", out), (m_out / "linked").string()},
      {"", Missing(1, "output folder"), ""},
      {reference, Missing(1, "output folder"), ""},
      {Join({reference, out}), Missing(2, "project name"), ""},
      {Join({reference, out, "old"}), Missing(3, "bit depth"), ""},
      {Join({reference, out, "old", "8"}), Missing(4, "voxel size"), ""},
      // Adjacent tabs are one separator: an empty name leaves a field short.
      {reference + "\t" + out + "\t\t8\t", Missing(4, "voxel size"), ""},
  };
  if (rootWritable) {
    cases.push_back({Join({reference, "/", rootName, "16", ""}), refusal(rootName, "/"), rootFolder.string()});
  }

  const TestSupport::FolderState before = TestSupport::ReadFolderState(m_dir.Path());
  const std::optional<TestSupport::FolderState> rootBefore =
      rootWritable ? std::optional(TestSupport::ReadFolderState(rootFolder)) : std::nullopt;
  for (const Case& c : cases) {
    SCOPED_TRACE("payload " + ::testing::PrintToString(c.text));
    const Lines lines = CreateLines(c.text);
    EXPECT_TRUE(TestSupport::ReadFolderState(m_dir.Path()) == before) << "something under the test's folder changed";
    if (rootBefore) {
      EXPECT_TRUE(TestSupport::ReadFolderState(rootFolder) == *rootBefore) << rootFolder;
    }
    EXPECT_EQ(m_refreshes.calls, 1);
    EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    if (lines.empty()) continue;
    if (c.names.empty()) {
      EXPECT_EQ(lines[0], c.prefix);
    } else {
      EXPECT_EQ(lines[0].rfind(c.prefix, 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.names, c.prefix.size()), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].back(), '.') << lines[0];
    }
  }
  EXPECT_TRUE(fs::exists(real / "linked.vxg"));
}

}  // namespace
