// The read-only back ends, in the modes that compare_readonlybackends.py
// times against its peers on the same files in the same run:
//   readonlybackends_bench --blocks IMS
//       print "<level> <x> <y> <z> <sx> <sy> <sz>" for every block of the
//       Imaris back end's octree over IMS (frame 0)
//   readonlybackends_bench --queue IMS
//       request every block through GetBlock and the read queue, wait, and
//       print "<blocks> <bytes> <seconds> <sum>"
//   readonlybackends_bench --sync IMS PATH ROUNDS
//       read block PATH with GetBlockSynchronous ROUNDS times (not cached)
//       and print the median seconds of one read
//   readonlybackends_bench --hits IMS ROUNDS | --native-hits ROUNDS
//       a cached GetBlock hit of the Imaris back end, or of the native back
//       end (a one-block project it writes), ROUNDS times: median ns
//   readonlybackends_bench --mouselight DESC | --import DESC
//       every block of a MouseLight tree through GetBlock on the pool (all
//       cores), or through Raster::Import on one thread: "<blocks> <seconds>"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplimaris.h"
#include "projectfileio/projectimplmouselight.h"
#include "projectfileio/projectio.h"
#include "support/blocksum.h"
#include "support/testfiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::shared_ptr<ProjectIO::ProjectImplImaris> OpenImaris(const std::string& path) {
  auto impl = std::make_shared<ProjectIO::ProjectImplImaris>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  const VF::Path file(path);
  impl->Open(file.parent_path(), file.stem().string());
  impl->CreateIndex();
  return impl->GetStatus() == ProjectIO::PS_VALID ? impl : nullptr;
}

int PerFrame(ProjectIO::ProjectImplImaris& impl) {
  const int k = impl.GetTreeK();
  std::int64_t count = 0, level = 1;
  for (int d = 0; d <= impl.GetPyramidHeight(); ++d, level *= k) count += level;
  return static_cast<int>(count);
}

int Blocks(const std::string& path) {
  const auto impl = OpenImaris(path);
  if (!impl) return 1;
  // The same walk as the back end's path map.
  const int k = impl->GetTreeK();
  const int perFrame = PerFrame(*impl);
  std::vector<glm::ivec4> paths(static_cast<std::size_t>(perFrame), glm::ivec4(0));
  for (int p = 0; k * p + 1 < perFrame; ++p) {
    for (int i = 0; i < k; ++i) {
      const glm::ivec4 parent = paths[static_cast<std::size_t>(p)];
      paths[static_cast<std::size_t>(k * p + i + 1)] =
          glm::ivec4(2 * parent.x + (i & 1), 2 * parent.y + ((i >> 1) & 1), 2 * parent.z + ((i >> 2) & 1), parent.w + 1);
    }
  }
  const glm::ivec3 block = impl->GetBlockSize();
  for (const glm::ivec4& p : paths) {
    std::printf("%d %d %d %d %d %d %d\n", impl->GetPyramidHeight() - p.w, p.x * block.x, p.y * block.y, p.z * block.z,
                block.x, block.y, block.z);
  }
  return 0;
}

int Queue(const std::string& path) {
  const auto impl = OpenImaris(path);
  if (!impl) return 1;
  const int perFrame = PerFrame(*impl);
  const auto start = Clock::now();
  for (int p = 0; p < perFrame; ++p) impl->GetBlock(0, p, true);
  impl->Wait();
  const double seconds = Since(start);
  std::uint64_t bytes = 0, sum = 0;
  for (int p = 0; p < perFrame; ++p) {
    const Raster raster = impl->GetBlock(0, p, false);
    if (!raster.Valid()) return 1;
    const glm::ivec3 size = raster.GetSize();
    bytes += static_cast<std::uint64_t>(size.x) * size.y * size.z * raster.GetBytesPerVoxel();
    sum += SumBlockSamples(raster);
  }
  std::printf("%d %llu %.6f %llu\n", perFrame, static_cast<unsigned long long>(bytes), seconds,
              static_cast<unsigned long long>(sum));
  return 0;
}

int Sync(const std::string& path, int blockPath, int rounds) {
  const auto impl = OpenImaris(path);
  if (!impl) return 1;
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    MemoryReservation reservation = impl->GetReserver().MakeReservation(bytes);
    const auto start = Clock::now();
    const Raster raster = impl->GetBlockSynchronous(0, blockPath, std::move(reservation), false);
    times.push_back(Since(start));
    if (!raster.Valid()) return 1;
  }
  std::printf("%.9f\n", BenchSupport::Median(times));
  return 0;
}

template <typename GetHit>
int Hits(int rounds, GetHit hit) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      if (!hit().Valid()) return 1;
    }
    times.push_back(Since(start) / 1000);
  }
  std::printf("%.3f\n", BenchSupport::Median(times) * 1e9);
  return 0;
}

int ImarisHits(const std::string& path, int rounds) {
  const auto impl = OpenImaris(path);
  if (!impl) return 1;
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  if (!impl->GetBlockSynchronous(0, 0, impl->GetReserver().MakeReservation(bytes), true).Valid()) return 1;
  return Hits(rounds, [&] { return impl->GetBlock(0, 0, false); });
}

int NativeHits(int rounds) {
  TestSupport::TempDir dir;
  setenv("VOXMIRA_HOME_ROOT", (dir.Path() / "home").c_str(), 1);
  const glm::ivec3 block(64, 64, 64);
  const std::size_t bytes = 64 * 64 * 64 * 2;
  {
    ProjectIO::Project written = ProjectIO::CreateProject(dir.Path(), "bench");
    written.SetUnpaddedImageDimensions(block);
    written.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, block, 1, 0);
    Raster raster = Raster::ConstructEmpty(Raster::R16, block);
    if (!written.AddBlock(raster, 0, 0, written.GetReserver().MakeReservation(bytes), false)) return 1;
    written.Wait();
    written.FinilizeConversion();
  }
  ProjectIO::Project project = ProjectIO::OpenProject(dir.Path() / "bench");
  if (!project.GetBlockSynchronous(0, 0, project.GetReserver().MakeReservation(3 * bytes), true).Valid()) return 1;
  return Hits(rounds, [&] { return project.GetBlock(0, 0, false); });
}

int Mouselight(const std::string& description) {
  ProjectIO::Project project = ProjectIO::OpenMouselight(description);
  if (project.GetStatus() != ProjectIO::PS_VALID) return 1;
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(project.GetPyramidHeight()));
  const auto start = Clock::now();
  for (int p = 0; p < perFrame; ++p) project.GetBlock(0, p, true);
  project.Wait();
  const double seconds = Since(start);
  for (int p = 0; p < perFrame; ++p) {
    if (!project.GetBlock(0, p, false).Valid()) return 1;
  }
  std::printf("%d %.6f\n", perFrame, seconds);
  return 0;
}

int Import(const std::string& description, int levels, const std::string& blockFile) {
  const VF::Path folder = VF::Path(description).parent_path();
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(levels));
  const auto start = Clock::now();
  for (int p = 0; p < perFrame; ++p) {
    Raster raster;
    if (!raster.Import((folder / (ProjectIO::MouselightBlockFolder(p) + blockFile)).string())) return 1;
  }
  std::printf("%d %.6f\n", perFrame, Since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--blocks" && argc == 3) return Blocks(argv[2]);
  if (mode == "--queue" && argc == 3) return Queue(argv[2]);
  if (mode == "--sync" && argc == 5) return Sync(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "--hits" && argc == 4) return ImarisHits(argv[2], std::atoi(argv[3]));
  if (mode == "--native-hits" && argc == 3) return NativeHits(std::atoi(argv[2]));
  if (mode == "--mouselight" && argc == 3) return Mouselight(argv[2]);
  if (mode == "--import" && argc == 5) return Import(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: see the head of readonlybackends_bench.cpp\n");
  return 2;
}
