// The shader setting library at a large user's size:
// - BM_ReloadLibrary of 10,000 presets of 50 render entries each (a record
//   file written by the tests' struct writer), against
//   ordered_library_peer.py parsing the same file with struct in the same
//   run.
// - BM_AddShaderSetting over a project whose metadata holds 5,000
//   "renders::" keys: the capture and the durable save of its one-record
//   file, against the peer walking the same prefix of a copy of the same
//   database with plyvel. The preset is removed again between runs
//   (untimed). The engine's side includes the record file's fsync, which
//   the peer does not do: the ratio shows what a durable save costs over a
//   bare read.
//
// The home (VOXMIRA_HOME_ROOT) and the database lie in a temporary folder
// that goes with the program. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <leveldb/options.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/shadersettinglibrary.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimpltestdouble.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_presets = 10000;
constexpr int k_rendersPerPreset = 50;
constexpr int k_projectRenders = 5000;

std::string Serialised(const std::string& text) {
  std::string bytes(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes + text;
}

struct Setup {
  Setup() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    records = VF::FileSystem::GetAbsolutePath("shaderSettings/ShaderSettingRecords.bin", VF::Location::ProgramData);
    fs::create_directories(records.parent_path());
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + VOXMIRA_SOURCE_DIR +
                                "/tests/datalibraries/scripts/record_files.py seed-shader " +
                                TestSupport::ShellQuote(records.string()) + " " + std::to_string(k_presets) + " " +
                                std::to_string(k_rendersPerPreset);
    std::string output;
    if (TestSupport::RunCommand(command, &output) != 0) {
      problem = "the record file could not be written: " + output;
      return;
    }
    impl = std::make_shared<BareImpl>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Bind("bench", home.Path());
    database = home.Path() / ".bench_meta";
    impl->SetDatabaseFolder(database);
    leveldb::Options options;
    options.create_if_missing = true;
    if (!impl->InitDB(options)) {
      problem = "the metadata database could not be created";
      return;
    }
    project = std::make_unique<ProjectIO::Project>(impl);
    ProjectIO::DBAccessor accessor = project->GetDBAccessor();
    char key[128];
    for (int i = 0; i < k_projectRenders; ++i) {
      std::snprintf(key, sizeof key, "default::renders::render%02d::option%04d", i % 20, i);
      accessor.PutRaw(key, Serialised(std::to_string(i * 0.25)));
    }
    accessor.PutRaw("default::activeRenderer", Serialised("render00"));
  }

  TestSupport::TempDir home;
  fs::path records;
  fs::path database;
  std::shared_ptr<BareImpl> impl;
  std::unique_ptr<ProjectIO::Project> project;
  std::string problem;
};

Setup& Ready() {
  static Setup setup;
  return setup;
}

void BM_ReloadLibrary(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  ShaderSettingLibrary library;
  for (auto _ : state) {
    library.ReloadLibrary();
    if (library.GetRecords().size() != static_cast<std::size_t>(k_presets)) {
      state.SkipWithError("the presets did not load");
      break;
    }
  }
}

void BM_AddShaderSetting(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  // A library of its own folder state: the record file of the reload case
  // moves aside for the run.
  const fs::path aside = Ready().records.string() + ".aside";
  fs::rename(Ready().records, aside);
  ShaderSettingLibrary library;
  library.ReloadLibrary();
  for (auto _ : state) {
    library.AddShaderSetting("bench", *Ready().project);
    state.PauseTiming();
    if (library.GetRecords().size() != 1 ||
        library.GetRecords().front().m_renders.size() != static_cast<std::size_t>(k_projectRenders)) {
      state.SkipWithError("the capture is not whole");
      break;
    }
    library.RemoveShaderSetting("bench");
    state.ResumeTiming();
  }
  fs::remove(Ready().records);
  fs::rename(aside, Ready().records);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!Ready().problem.empty()) return;
    std::printf("\n%d presets of %d render entries; a project of %d render keys (ms, medians)\n", k_presets,
                k_rendersPerPreset, k_projectRenders);
    const double reload = MedianTime("BM_ReloadLibrary");
    if (reload > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/ordered_library_peer.py",
          "reload " + TestSupport::ShellQuote(Ready().records.string()) + " 7");
      if (peer > 0.0)
        std::printf("ReloadLibrary %.2f, python struct parse %.2f, ratio %.3g\n", reload, peer, reload / peer);
    }
    const double add = MedianTime("BM_AddShaderSetting");
    if (add > 0.0) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/ordered_library_peer.py",
          "prefix " + TestSupport::ShellQuote(Ready().database.string()) + " default::renders:: 15");
      if (peer > 0.0)
        std::printf("AddShaderSetting (capture + durable save) %.2f, plyvel prefix walk %.2f, ratio %.3g\n", add,
                    peer, add / peer);
    }
  }
};

BENCHMARK(BM_ReloadLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddShaderSetting)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Ready().project.reset();
  return result;
}
