// The registration's own work against the elastix program's, on the same
// two 48^3 volumes (tests' scripts/registration_shift_fixtures.py):
//   BM_LayerWork      a whole two-image run (reading both series, the
//                     MetaImage and parameter files in a private folder,
//                     starting the program, reading its result back,
//                     rescale, cast, writing both outputs) with a program
//                     that only copies the moving image as its result;
//   BM_ElastixProgram the elastix program alone, started the same way on
//                     the same MetaImage and parameter files.
// The ratio is what the layer adds to a registration.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/imageprocessing/registration/elastixregistration.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Volumes {
  TestSupport::TempDir dir;
  bool ready = false;
  Volumes() {
    const std::string script =
        std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/registration_shift_fixtures.py";
    ready = TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(script) + " " +
                                    TestSupport::ShellQuote(dir.Path().string())) == 0;
  }
  std::string Fixed() const { return (dir / "fixed.tif").string(); }
  std::string Moving() const { return (dir / "moving.tif").string(); }
};

const Volumes& Inputs() {
  static Volumes volumes;
  return volumes;
}

// A program taking elastix's arguments that writes the moving image as its
// result (the MetaImage header with its data file beside it).
std::string CopyingProgram(const fs::path& folder) {
  const fs::path path = folder / "copy-elastix";
  std::ofstream out(path);
  out << "#!/bin/sh\n"
         "while [ $# -gt 0 ]; do case $1 in -m) m=$2;; -out) o=$2;; esac; shift 2; done\n"
         "d=$(dirname \"$m\")\n"
         "cp \"$d/moving.raw\" \"$o/result.2.raw\"\n"
         "sed 's/^ElementDataFile.*/ElementDataFile = result.2.raw/' \"$m\" > \"$o/result.2.mhd\"\n";
  out.close();
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

void RunRegistration(benchmark::State& state, const std::string& program) {
  if (!Inputs().ready) {
    state.SkipWithError("fixture script failed");
    return;
  }
  ItkImaging::ElastixImageFilter::SetProgramPath(program);
  TestSupport::TempDir out;
  TaskManager tasks(1);
  for (auto _ : state) {
    ElastixRegistration registration(&tasks);
    registration.AddImageSeries({Inputs().Fixed()});
    registration.AddImageSeries({Inputs().Moving()});
    registration.WriteRegisteredFiles({(out / "fixed.tif").string(), (out / "moving.tif").string()});
    tasks.WaitForAll();
    if (registration.GetProgress() < 1.0f) state.SkipWithError("the registration failed");
  }
  ItkImaging::ElastixImageFilter::SetProgramPath("");
}

void BM_LayerWork(benchmark::State& state) {
  TestSupport::TempDir folder;
  RunRegistration(state, CopyingProgram(folder.Path()));
}
BENCHMARK(BM_LayerWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_ElastixProgram(benchmark::State& state) {
  if (!Inputs().ready) {
    state.SkipWithError("fixture script failed");
    return;
  }
  // The files the layer hands the program, written once by the layer itself.
  TestSupport::TempDir folder;
  ItkImaging::ImageSeriesReader reader;
  ItkImaging::ImageFileWriter writer;
  for (const char* role : {"fixed", "moving"}) {
    reader.SetFileNames({role == std::string("fixed") ? Inputs().Fixed() : Inputs().Moving()});
    writer.SetFileName((folder / (std::string(role) + ".mhd")).string());
    writer.Execute(reader.Execute());
  }
  std::vector<std::string> words{ItkImaging::ElastixImageFilter::k_defaultProgram,
                                 "-f", (folder / "fixed.mhd").string(), "-m", (folder / "moving.mhd").string(),
                                 "-out", (folder / "out").string()};
  int index = 0;
  for (const char* name : {"translation", "affine", "bspline"}) {
    ItkImaging::ParameterMap map = ItkImaging::ElastixImageFilter::GetDefaultParameterMap(name);
    map["ResultImageFormat"] = {"mhd"};
    map["ResultImagePixelType"] = {"float"};
    const fs::path file = folder / ("parameters." + std::to_string(index++) + ".txt");
    std::ofstream(file) << ItkImaging::ElastixImageFilter::FormatParameterFile(map);
    words.push_back("-p");
    words.push_back(file.string());
  }
  fs::create_directory(folder / "out");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("elastix failed");
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_ElastixProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_LayerWork", "BM_ElastixProgram"}}, 14, 19); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
