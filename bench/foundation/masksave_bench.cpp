// Saving painted mask blocks: 1,000 asynchronous ROIManager::SaveMaskBlock
// calls of 16^3 bodies into a mask file whose records exist, waited for on
// the manager's pool, against pwrite of the same bodies at the same offsets
// through one descriptor, the least the saves must do.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "foundation/voxels/raster/raster.h"
#include "support/testfiles.h"

namespace {

// Times storing the same mask bodies in one file, through the manager and by plain writes, and
// prints how the two compare. The scene is built on first use and shared: it appends a record per
// node, waits, then keeps offsets and bodies under the node's index. Both benchmarks write to
// those records and then read the first body back from the file. The scene must outlive the
// manager's pending work, so its destructor waits, and main drops it before returning.
constexpr int k_blocks = 1000;

class SaveScene {
 public:
  bool Make(std::string& error) {
    ConfigManager::SetBoolVariable("demoMode", false);
    m_path = (m_dir.Path() / "masks.vxk").string();
    // Five levels of eight children: 4,681 nodes a frame, the first 1,000 used.
    m_file.Init(VF::Path(m_path), MaskOctreeGeometry{glm::ivec3(16), 1, 5, 8});
    m_file.SetROIManager(&m_roi);
    m_roi.SetMaskOctreeFile(&m_file);
    if (!m_file.IsUsable()) {
      error = "the mask file is not usable";
      return false;
    }
    for (int node = 0; node < k_blocks; ++node) m_file.AppendMaskBlock(0, node);
    // The offsets are read after this wait, because appends may still be running until it returns.
    // An offset of 0 below counts as no record.
    m_roi.WaitForMaskAppends();
    for (int node = 0; node < k_blocks; ++node) {
      const std::uint64_t offset = m_file.GetOctreeBlockOffsetByPath(0, node);
      if (offset == 0) {
        error = "block " + std::to_string(node) + " has no record";
        return false;
      }
      m_offsets.push_back(offset);
      Raster body = Raster::ConstructEmpty(Raster::R16, glm::ivec3(16));
      // The fill byte runs from 1 to 251 and is never zero: node 0 gives 1, node 250 gives 251,
      // node 251 gives 1 again. A zeroed record therefore can't pass for a body.
      std::memset(body.GetData(), node % 251 + 1, body.GetDataSize());
      m_bodies.push_back(std::move(body));
    }
    return true;
  }
  ~SaveScene() {
    // Pending work may use the file, so it is finished first. Members then go in reverse order,
    // the file before the manager, which must no longer point at it.
    m_roi.WaitForMaskAppends();
    m_roi.SetMaskOctreeFile(nullptr);
  }
  ROIManager& Manager() { return m_roi; }
  const std::vector<Raster>& Bodies() const { return m_bodies; }
  const std::vector<std::uint64_t>& Offsets() const { return m_offsets; }
  const std::string& Path() const { return m_path; }

 private:
  // Declared first and so destroyed last, after the file and the manager that work inside the
  // directory.
  TestSupport::TempDir m_dir;
  std::string m_path;
  ROIManager m_roi;
  MaskOctreeFile m_file;
  std::vector<Raster> m_bodies;
  std::vector<std::uint64_t> m_offsets;
};

std::unique_ptr<SaveScene> scene;

SaveScene* Scene(benchmark::State& state) {
  static std::string error;
  // A failed Make leaves its text in error, so later calls skip with the same message instead of
  // building again. Callers must return on null.
  if (!scene && error.empty()) {
    scene = std::make_unique<SaveScene>();
    if (!scene->Make(error)) scene.reset();
  }
  if (!scene) state.SkipWithError(error.c_str());
  return scene.get();
}

// The first body's bytes are where the saves put them.
bool FirstBodyInPlace(const SaveScene& scene) {
  const int fd = open(scene.Path().c_str(), O_RDONLY);
  if (fd < 0) return false;
  const Raster& body = scene.Bodies().front();
  std::string held(body.GetDataSize(), '\0');
  const ssize_t got = pread(fd, held.data(), held.size(), static_cast<off_t>(scene.Offsets().front()));
  close(fd);
  // A short or failed read is ruled out before the bytes are compared.
  return got == static_cast<ssize_t>(held.size()) && std::memcmp(held.data(), body.GetData(), held.size()) == 0;
}

void BM_AsyncSaveMaskBlock(benchmark::State& state) {
  SaveScene* s = Scene(state);
  if (s == nullptr) return;
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    for (int node = 0; node < k_blocks; ++node)
      s->Manager().SaveMaskBlock(s->Bodies()[static_cast<std::size_t>(node)], static_cast<std::uint32_t>(node), 0,
                                 true);
    // Inside the timed loop, so the time includes finishing the saves and not just queueing them.
    s->Manager().WaitForMaskAppends();
  }
  if (!FirstBodyInPlace(*s)) state.SkipWithError("the first body is not in the file");
  state.SetItemsProcessed(state.iterations() * k_blocks);
}

void BM_Pwrite(benchmark::State& state) {
  SaveScene* s = Scene(state);
  if (s == nullptr) return;
  // Opened without creating or truncating, since the offsets refer to records already in the file.
  const int fd = open(s->Path().c_str(), O_WRONLY);
  if (fd < 0) {
    state.SkipWithError("the mask file does not open");
    return;
  }
  for (auto _ : state) {
    for (int node = 0; node < k_blocks; ++node) {
      const Raster& body = s->Bodies()[static_cast<std::size_t>(node)];
      if (pwrite(fd, body.GetData(), body.GetDataSize(),
                 static_cast<off_t>(s->Offsets()[static_cast<std::size_t>(node)])) !=
          static_cast<ssize_t>(body.GetDataSize()))
        state.SkipWithError("a write fell short");
    }
  }
  close(fd);
  if (!FirstBodyInPlace(*s)) state.SkipWithError("the first body is not in the file");
  state.SetItemsProcessed(state.iterations() * k_blocks);
}

BENCHMARK(BM_AsyncSaveMaskBlock)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Pwrite)->Unit(benchmark::kMillisecond)->Repetitions(5);

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const { PrintPairRatios({{"BM_AsyncSaveMaskBlock", "BM_Pwrite"}}, 22, 10); }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  scene.reset();
  return status;
}
