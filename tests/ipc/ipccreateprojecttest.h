#pragma once
// Project creation (id 1) asked over the command socket of a started
// application while the test thread draws the frames: the fixture, the
// series written by tifffile, and the project read back by Python alone
// (scripts/create_project.py): its volume file block by block against a
// numpy model of the series (the conversion tests' oracle), its library
// record with json and its metadata archive with zipfile and plyvel.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "cards/cardmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/volumelibrary.h"
#include "ipc/ipccommand.h"
#include "ipcappclient.h"
#include "ipcpeer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace IpcCreateTest {

namespace fs = std::filesystem;
using IpcAppTest::Lines;

constexpr std::uint32_t k_create = static_cast<std::uint32_t>(IpcCommandId::CreateProject);
// A small series converts in well under a second; a loaded machine may
// take much longer.
constexpr auto k_creationLimit = std::chrono::seconds(90);

const std::string k_found3 = "Found 3 file(s) from which to create the project.";
const std::string k_marked = "Marked for downsampling to 8-bit.";
const std::string k_finished = "Finished creating project.";
const std::string k_notApplied = "Voxel size was not applied; not enough comma-separated dimensions were found.";
const std::string k_unsupported = "The format of the specified files is not yet supported for project creation.";

// What the TIFF reader makes of the fixtures' resolution (4 x 2 pixels per
// unit, no unit): 1/4, 1/2 and the x size again for z.
const glm::vec3 k_readerSize(0.25f, 0.5f, 0.25f);

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
inline std::string Added(const std::string& name) { return "Added project " + Quoted(name) + " to library."; }
inline std::string Missing(std::size_t field, const std::string& what) {
  return "Project creation needs five tab-separated fields; field " + std::to_string(field) + " (" + what +
         ") is missing (adjacent tabs count as one, so only the last field may be empty).";
}

inline std::string Join(const std::vector<std::string>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
  return text;
}

// The host's tree reload, counted.
class CountingCallback final : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

// Runs scripts/create_project.py; what it printed (without the last line
// end), with a failure unless it exited 0.
inline std::string RunScript(const std::vector<std::string>& arguments) {
  std::string command = TestSupport::ShellQuote(VOXMIRA_PYTHON) + " " +
                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/create_project.py");
  for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
  std::string output;
  const int status = TestSupport::RunCommand(command + " 2>&1", &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

struct Series {
  std::string reference;
  std::vector<std::string> files;
};

// `count` uint16 slices of `width` x `height` written by tifffile.
inline Series WriteTiffs(const fs::path& folder, const std::string& prefix, int count, int width, int height,
                         int seed) {
  Series series;
  series.reference = RunScript({"tiffs", folder.string(), prefix, std::to_string(count), std::to_string(width),
                                std::to_string(height), std::to_string(seed)});
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d.tif", prefix.c_str(), i);
    series.files.push_back((folder / name).string());
  }
  return series;
}

// The answer without its progress lines must be `expected`; the progress
// lines must all stand just before "Finished creating project." (none
// without it), each "Creating project: N% complete..." with N below 100 and
// never smaller than the one before. Returns how many there were.
inline std::size_t ExpectReplies(const Lines& got, const Lines& expected) {
  static const std::regex progress(R"(Creating project: (\d+)% complete\.\.\.)");
  Lines others;
  std::vector<std::size_t> positions;
  int last = -1;
  for (const std::string& line : got) {
    std::smatch match;
    if (!std::regex_match(line, match, progress)) {
      if (line.rfind("Creating project", 0) == 0) ADD_FAILURE() << "a progress line out of form: " << line;
      others.push_back(line);
      continue;
    }
    const int percent = std::stoi(match[1].str());
    EXPECT_LT(percent, 100) << line;
    EXPECT_GE(percent, last) << "the progress went back: " << ::testing::PrintToString(got);
    last = percent;
    positions.push_back(others.size());
  }
  EXPECT_EQ(others, expected) << "the whole answer: " << ::testing::PrintToString(got);
  std::size_t finished = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == k_finished) finished = i;
  }
  for (const std::size_t position : positions) {
    EXPECT_EQ(position, finished) << "a progress line out of place: " << ::testing::PrintToString(got);
  }
  return positions.size();
}

class IpcCreate : public IpcAppGlTest {
 protected:
  void SetUp() override {
    IpcAppGlTest::SetUp();
    if (HasFatalFailure()) return;
    m_core->GetCardManager()->SetRefreshProjectTreeViewCallback(&m_refreshes);
    m_out = m_dir / "out";
    fs::create_directories(m_out);
    m_series = WriteTiffs(m_dir / "series", "z", 3, 52, 36, 1);
  }
  void TearDown() override {
    if (m_core != nullptr) {
      if (CardManager* cards = m_core->GetCardManager()) cards->SetRefreshProjectTreeViewCallback(nullptr);
    }
    IpcAppGlTest::TearDown();
  }

  // A few frames more, with the pool's work done between them: a hand-off
  // queued after the answer would run here.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      TaskManager::GetInstance()->WaitForAll();
      Frame();
    }
  }

  // Command 1 with `text`; frames until the answer has ended, then Settle.
  // The refresh count is this command's.
  IpcAppTest::Answer Create(const std::string& text) {
    m_refreshes.calls = 0;
    m_client->Ask(IpcAppTest::Message(k_create, text));
    const auto giveUp = std::chrono::steady_clock::now() + k_creationLimit;
    while (!m_client->Ended() && std::chrono::steady_clock::now() < giveUp) Frame();
    const IpcAppTest::Answer answer = m_client->Stop();
    EXPECT_TRUE(answer.ended) << "no whole answer; lines so far: " << ::testing::PrintToString(answer.lines) << " "
                              << answer.fault;
    Settle();
    return answer;
  }
  Lines CreateLines(const std::string& text) { return Create(text).lines; }

  std::string Payload(const Series& series, const std::string& name, const std::string& depth,
                      const std::string& size) const {
    return Join({series.reference, m_out.string(), name, depth, size});
  }
  fs::path Volume(const std::string& name) const { return m_out / name / (name + ".vxg"); }
  std::string Index() const { return m_core->GetVolumeLibrary()->GetFilePath(); }

  // The project `name` as Python reads it: its samples (the 8-bit model
  // when `depth` is 8), its library record and its stored voxel size.
  void ExpectProject(const std::string& name, const Series& series, int depth, glm::vec3 size) {
    SCOPED_TRACE("project " + name);
    std::vector<std::string> voxels = {"voxels", Volume(name).string(), std::to_string(depth)};
    voxels.insert(voxels.end(), series.files.begin(), series.files.end());
    EXPECT_EQ(RunScript(voxels).rfind("ok ", 0), 0u);
    // The source's depth, also when the project holds 8 bits.
    EXPECT_EQ(RunScript({"library", Index(), name, Volume(name).string(), "16-Bit"}), "OK");
    EXPECT_EQ(RunScript({"meta", (m_out / name / (name + ".vxm")).string(), std::to_string(size.x),
                         std::to_string(size.y), std::to_string(size.z)}),
              "OK");
  }
  void ExpectNoLibraryEntry(const std::string& name) { EXPECT_EQ(RunScript({"nolibrary", Index(), name}), "OK"); }

  // A folder that passes for an old project of `name`: its volume file and
  // something else.
  fs::path OldProjectFolder(const std::string& name) {
    const fs::path folder = m_out / name;
    fs::create_directories(folder / "sub");
    TestSupport::WriteFileBytes(folder / (name + ".vxg"), "an old volume");
    TestSupport::WriteFileBytes(folder / "sub" / "notes.txt", "old notes");
    return folder;
  }

  CountingCallback m_refreshes;
  TestSupport::TempDir m_dir;
  fs::path m_out;
  Series m_series;
};

}  // namespace IpcCreateTest
