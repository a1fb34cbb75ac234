#pragma once
// Shared by the export, unpacking and renaming tests: a project converted
// once per test program by the built host and copied into each test's own
// projects folder, the oracle script (scripts/volumeexport_oracle.py), a
// room whose host progress callbacks record each call with its thread, and
// a bounded pump of the frame-thread jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csharp/csharpcallback.h"
#include "volumelibraryfixture.h"
#include "menustates/convertedfixture.h"
#include "roommanager/roommanager.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace VolumeExportTesting {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

// The oracle's output without its last line break, or "exit <n>: <output>".
inline std::string ExportOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                            "/volumeexport_oracle.py") +
                                                 " " + arguments + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  if (status != 0) return "exit " + std::to_string(status) + ": " + output;
  return output;
}

inline std::string Q(const fs::path& path) { return ShellQuote(path.string()); }

// One call of the room's bar as the host saw it.
struct BarCall {
  std::string kind;  // "open", "update", "close"
  std::string title;
  float percent = 0.0f;
  std::thread::id thread;
};

class BarRecorder {
 public:
  void Add(BarCall call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  std::vector<BarCall> Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  bool Has(const std::string& kind) const {
    for (const BarCall& call : Calls())
      if (call.kind == kind) return true;
    return false;
  }
  std::vector<float> Updates() const {
    std::vector<float> values;
    for (const BarCall& call : Calls())
      if (call.kind == "update") values.push_back(call.percent);
    return values;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<BarCall> m_calls;
};

class BarCallback : public CSharpCallback {
 public:
  explicit BarCallback(BarRecorder& recorder) : m_recorder(recorder) {}
  void PerformVoidCallback() override { m_recorder.Add({"close", "", 0.0f, {}}); }
  void PerformVoidCallbackStringArg(const std::string& title) override { m_recorder.Add({"open", title, 0.0f, {}}); }
  void PerformVoidCallbackFloatArg(float percent) override { m_recorder.Add({"update", "", percent, {}}); }

 private:
  BarRecorder& m_recorder;
};

// A room without a Core whose three progress callbacks record.
class RecordingRoom {
 public:
  RecordingRoom() : m_callback(m_recorder) {
    m_room.SetProgressBarCallback(&m_callback);
    m_room.SetUpdateProgressBarCallback(&m_callback);
    m_room.SetCloseProgressBarCallback(&m_callback);
  }
  RoomManager* Room() { return &m_room; }
  BarRecorder& Recorder() { return m_recorder; }

 private:
  BarRecorder m_recorder;
  BarCallback m_callback;
  RoomManager m_room;
};

// Runs the frame-thread jobs on this thread until `done` holds; false when
// it never did within a minute and a half (a hang, not a time limit).
template <typename Done>
bool PumpUntil(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < end) {
    TaskManager::GetInstance()->ProcessCallbacks();
    if (done()) return true;
    std::this_thread::yield();
  }
  return false;
}

// Every task finished and every job posted by them run.
inline void Settle() {
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
}

class VolumeExportTest : public VolumeLibraryTesting::VolumeLibraryTest {
 protected:
  static void SetUpTestSuite() {
    s_template = new TestSupport::TempDir();
    s_converted = MenuTest::ConvertFixture(s_template->Path(), "corner", 1, 1, "brain");
  }
  static void TearDownTestSuite() {
    delete s_template;
    s_template = nullptr;
  }

  void SetUp() override {
    VolumeLibraryTest::SetUp();
    ASSERT_FALSE(s_converted.empty()) << "the conversion failed";
  }

  // A copy of the converted project as "<projects>/<name>/<name>.vxg".
  fs::path CopyProject(const std::string& name) {
    const fs::path source = fs::path(s_converted).parent_path();
    const fs::path folder = Projects() / name;
    fs::create_directories(folder);
    for (const auto& item : fs::directory_iterator(source)) {
      std::string file = item.path().filename().string();
      if (file.rfind("brain", 0) == 0) file = name + file.substr(5);
      fs::copy(item.path(), folder / file, fs::copy_options::recursive);
    }
    return folder / (name + ".vxg");
  }

  static inline TestSupport::TempDir* s_template = nullptr;
  static inline std::string s_converted;
};

}  // namespace VolumeExportTesting
