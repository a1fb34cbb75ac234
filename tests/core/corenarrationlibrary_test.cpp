// The narration library as a host meets it: a data-only Core on a home of
// the test's own, whose narration tree Python wrote without an index
// (scripts/narration_home.py), lists what its start-up rebuilt; a recording
// saved through that library gets the first free name and heads the top
// level; and a second engine process started on the same home
// (narrationlibrary_child) lists the new file first, as the index on disk,
// read by Python's json, says. The new file itself is read back by the
// narration tests' struct reader.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "datalibraries/narrationlibrary.h"
#include "narrationlisting.h"
#include "support/childprocess.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

// What a Python script of the tests printed; "exit <n>: ..." when it failed.
std::string RunScript(const fs::path& script, const std::string& arguments) {
  std::string output;
  const int status =
      TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Q(script) + " " + arguments + " 2>&1", &output);
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

std::string Home(const std::string& arguments) {
  return RunScript(fs::path(VOXMIRA_TEST_SCRIPTS_DIR) / "narration_home.py", arguments);
}

std::string NarrationDump(const fs::path& file) {
  return RunScript(fs::path(VOXMIRA_TEST_SCRIPTS_DIR) / "../../narration/scripts/narration_file.py", "read " + Q(file));
}

// The struct reader's form of bytes: lowercase hex, "-" when empty.
std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

VF::FileHandle MemoryOf(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path());
}

VF::FileHandle SerialisedRaster(const Raster& raster) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(stream, raster);
  stream.Seek(0);
  return stream;
}

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
  return variables;
}

// The library paths directly in "narration" of a listing, in display order
// (ascending index; the listing's own order among equal ones).
std::vector<std::string> TopLevelOrder(const std::string& listing) {
  std::vector<std::pair<int, std::string>> entries;
  std::istringstream lines(listing);
  std::string kind, path, index;
  while (std::getline(lines, kind, '\t') && std::getline(lines, path, '\t') && std::getline(lines, index)) {
    if (std::count(path.begin(), path.end(), '/') == 1) entries.emplace_back(std::stoi(index), path);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> order;
  for (const auto& entry : entries) order.push_back(entry.second);
  return order;
}

// The tree's variant (narration_home.py): ASCII names only, or with
// narrations whose names are not ASCII, whose bytes the index must keep.
class CoreNarrationLibraryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (const char* saved = std::getenv("VOXMIRA_HOME_ROOT")) m_savedHome = saved;
    setenv("VOXMIRA_HOME_ROOT", (m_dir / "home").c_str(), 1);
    m_base = VF::FileSystem::GetAbsolutePath(VF::Path("narration"), VF::Location::ProgramData).parent_path();
    ASSERT_EQ(m_base.string().rfind((m_dir / "home").string(), 0), 0u) << m_base;
  }
  void TearDown() override {
    if (m_savedHome.empty()) {
      unsetenv("VOXMIRA_HOME_ROOT");
    } else {
      setenv("VOXMIRA_HOME_ROOT", m_savedHome.c_str(), 1);
    }
  }

  TestSupport::TempDir m_dir;
  fs::path m_base;  // the program-data folder
  std::string m_savedHome;
};

TEST_P(CoreNarrationLibraryTest, ARebuiltTreeListsAndANewRecordingHeadsItInTheNextProcess) {
  const fs::path state = m_dir / "state.json";
  ASSERT_EQ(Home("tree " + Q(m_base) + " " + Q(state) + " " + GetParam()), "");
  ASSERT_FALSE(fs::exists(m_base / "narrationLibrary.json"));
  const std::string rebuilt = Home("listing " + Q(state));
  ASSERT_EQ(rebuilt.rfind("exit", 0), std::string::npos) << rebuilt;

  TestSupport::LogCapture log;
  Core core;
  NarrationLibrary* library = core.GetNarrationLibrary();
  ASSERT_NE(library, nullptr);
  // The start-up's rebuild: every folder and file numbered in its folder's
  // listing order, both lists in path order after the index was read back.
  const std::string listed = CoreTesting::NarrationListing(*library);
  EXPECT_EQ(listed, rebuilt) << log.Text();
  EXPECT_EQ(Home("index " + Q(m_base) + " " + Q(state)), "ok\n") << log.Text();

  const std::string recording = TestSupport::PseudoRandomBytes(5000, 11);
  const std::string audio = TestSupport::PseudoRandomBytes(777, 12);
  Raster preview = Raster::ConstructEmpty(Raster::RGB8, {5, 3, 1});
  const std::string pixels = TestSupport::PseudoRandomBytes(preview.GetDataSize(), 13);
  std::memcpy(preview.GetData(), pixels.data(), pixels.size());
  // Heart is registered at the top level and Heart2 in a sub-folder only.
  std::string name = "Heart";
  const VF::Path created =
      library->CreateNarrationFile(core.GetBuildNumber(), name, MemoryOf(recording), 42, {"Heart"}, {},
                                   SerialisedRaster(preview), MemoryOf(audio), {}, {});
  EXPECT_EQ(created, VF::Path("narration/Heart3.vxn")) << log.Text();
  EXPECT_EQ(name, "Heart3");
  ASSERT_TRUE(fs::is_regular_file(m_base / "narration/Heart3.vxn")) << log.Text();

  ASSERT_EQ(Home("created " + Q(m_base) + " " + Q(state) + " narration/Heart3.vxn"), "");
  const std::string after = Home("listing " + Q(state));
  EXPECT_EQ(Home("index " + Q(m_base) + " " + Q(state)), "ok\n") << log.Text();
  EXPECT_EQ(CoreTesting::NarrationListing(*library), after);

  // A new engine process on the same home, while this one still runs: what
  // it lists comes from the disk alone.
  const TestSupport::ChildRun child =
      TestSupport::RunChildProcess(VOXMIRA_NARRATION_CHILD, {}, Environment(), m_dir / "child.out",
                                   m_dir / "child.err", std::chrono::seconds(60));
  ASSERT_TRUE(child.spawned);
  ASSERT_FALSE(child.hung);
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.out << child.err;
  EXPECT_EQ(child.out, after) << child.err;
  // Shown in its folder's order: the new narration first, the entries that
  // were there before behind it in their earlier order.
  std::vector<std::string> expectedOrder = TopLevelOrder(listed);
  expectedOrder.insert(expectedOrder.begin(), "narration/Heart3.vxn");
  EXPECT_EQ(TopLevelOrder(child.out), expectedOrder);

  // The recording as the struct reader sees it: the current format, what
  // was passed, no seek index.
  const std::string dump = NarrationDump(m_base / "narration/Heart3.vxn");
  EXPECT_NE(dump.find("version 5\nbuild " + std::to_string(core.GetBuildNumber()) + "\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("\nduration 42\nrecording " + Hex(recording) + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\npreviewraster 6 5 3 1 " + Hex(pixels) + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\naudio " + Hex(audio) + "\nindex 0\n"), std::string::npos) << dump;
}

INSTANTIATE_TEST_SUITE_P(Trees, CoreNarrationLibraryTest, ::testing::Values("plain", "nonascii"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
