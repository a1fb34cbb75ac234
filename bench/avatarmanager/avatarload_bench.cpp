// Loading and uploading an avatar model of about 5 MB (a head of 30,000
// vertices with seven morph targets and a 512 x 512 texture, written by
// tests/avatarmanager/scripts/make_glb.py --large): the avatar manager's
// load on its pool, its checks and its GL upload of every buffer view and
// texture, against Assimp::Importer::ReadFile of the same file (which reads
// and triangulates it but uploads nothing).
#include <filesystem>
#include <string>

#include "avatarmanager/avatarmanager.h"
#include "benchratio.h"
#include "support/avatarlargemodel.h"
#include "support/assimpread.h"
#include "support/avatarmanagerprobe.h"
#include "support/benchgltarget.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

const fs::path& LargeModel() { return BenchSupport::LargeAvatarModel(VOXMIRA_SOURCE_DIR, VOXMIRA_PYTHON); }

void BM_AvatarLoadAndUpload(benchmark::State& state) {
  const fs::path& file = LargeModel();
  if (!fs::exists(file)) {
    state.SkipWithError("no input file");
    return;
  }
  if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) == 0) {
    state.SkipWithError("no GL context");
    return;
  }
  BenchSupport::StdoutSilenced silenced;
  TestSupport::SessionCore core;
  AvatarManager manager(&core);
  for (auto _ : state) {
    manager.AddModel(1, "large.glb");
    AvatarManagerProbe::Settle(manager);
    if (!manager.HasUserAvatar(1)) state.SkipWithError("the model was refused");
    glFinish();
  }
}

void BM_AssimpReadFile(benchmark::State& state) { BenchSupport::AssimpRead(state, LargeModel()); }

BENCHMARK(BM_AvatarLoadAndUpload)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AssimpReadFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseRealTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_AvatarLoadAndUpload", "BM_AssimpReadFile"}}, 22, 24); }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
