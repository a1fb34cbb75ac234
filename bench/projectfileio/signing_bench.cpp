// Signing a large native volume against copying it: SelfSign's MB/s against
// `cp` of the same file, with its check pass and the full-hash SHA-256
// timed apart (the latter against `sha256sum`); opening a signed copy
// against an unsigned one (CreateIndex, the metadata and the first 100
// blocks, read cold); UnSign against `cp`. Each figure is the median of
// three runs measured in the same run as its peer.
//
//   signing_bench [GIB]   the volume's size in GiB (default 2); smaller
//                         when the temp folder has less than 4.5 times that
//                         free, which is said in the output.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/sha256.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectiotypes.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_edge = 64;
constexpr std::uint64_t k_blockBytes = std::uint64_t{k_edge} * k_edge * k_edge * 2;
constexpr int k_levels = 3;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianOf(const std::function<void()>& before, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    before();
    times.push_back(Seconds(work));
  }
  return BenchSupport::Median(times);
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Drops the file's pages from the cache, so the next read comes from disk.
void Cold(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void ColdFolder(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) Cold(entry.path());
  }
}

std::uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// A project of `frames` frames of 585 incompressible 64^3 UINT16 blocks.
void WriteProject(const fs::path& parent, const std::string& name, int frames) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, name);
  project.SetUnpaddedImageDimensions(glm::ivec3(k_edge << k_levels));
  project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, glm::ivec3(k_edge), frames, k_levels);
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
  const std::string noise = TestSupport::PseudoRandomBytes(k_blockBytes + 4096, 11);
  for (int frame = 0; frame < frames; ++frame) {
    for (int path = 0; path < perFrame; ++path) {
      Raster raster = Raster::ConstructEmpty(
          ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel), glm::ivec3(k_edge));
      std::memcpy(raster.GetData(), noise.data() + ((frame * perFrame + path) * 8) % 4096, k_blockBytes);
      project.AddBlock(raster, frame, path, project.GetReserver().MakeReservation(3 * k_blockBytes), false);
    }
    project.Wait();
  }
  project.FinilizeConversion();
}

double OpenAndRead(const fs::path& folder) {
  ColdFolder(folder);
  return Seconds([&] {
    ProjectIO::Project project = ProjectIO::OpenProject(folder);
    if (project.GetStatus() != ProjectIO::PS_VALID) {
      std::fprintf(stderr, "%s did not open\n", folder.c_str());
      std::exit(1);
    }
    for (int path = 0; path < 100; ++path) {
      const Raster raster =
          project.GetBlockSynchronous(0, path, project.GetReserver().MakeReservation(3 * k_blockBytes), false);
      if (!raster.Valid()) std::exit(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  double gib = argc > 1 ? std::atof(argv[1]) : 2.0;
  const fs::path temp = fs::temp_directory_path();
  const double freeGib = static_cast<double>(FreeBytes(temp)) / (1u << 30);
  if (freeGib < 4.5 * gib) {
    const double smaller = freeGib / 4.5;
    std::printf("only %.1f GiB free in %s: the volume is %.2f GiB instead of %.2f\n", freeGib, temp.c_str(), smaller, gib);
    gib = smaller;
  }
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_levels));
  const int frames = std::max(1, static_cast<int>(gib * (1u << 30) / (k_blockBytes * perFrame) + 0.5));
  std::string pattern = (temp / "voxmira-signing-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root(pattern);
  setenv("VOXMIRA_HOME_ROOT", (root / "home").c_str(), 1);
  const fs::path projects = root / "projects";
  fs::create_directories(projects);
  WriteProject(projects, "vol", frames);
  const fs::path folder = projects / "vol";
  const fs::path volume = folder / "vol.vxg";
  const fs::path pristine = root / "pristine";
  fs::copy(folder, pristine, fs::copy_options::recursive);
  const double megabytes = static_cast<double>(fs::file_size(volume)) / 1e6;
  std::printf("volume %.1f MB (%d frames of %d blocks)\n", megabytes, frames, perFrame);
  auto restore = [&] {
    fs::remove_all(folder);
    fs::copy(pristine, folder, fs::copy_options::recursive);
    Cold(volume);
  };
  const fs::path copy = root / "copy.vxg";
  auto copyVolume = [&] {
    fs::remove(copy);
    Shell("cp " + TestSupport::ShellQuote(volume.string()) + " " + TestSupport::ShellQuote(copy.string()) +
          " && sync " + TestSupport::ShellQuote(copy.string()));
  };

  const double cpSeconds = MedianOf([&] { restore(); }, copyVolume);
  const double signSeconds = MedianOf([&] { restore(); }, [&] {
    if (!ProjectIO::Sign(folder)) std::exit(1);
  });
  const double checkSeconds = MedianOf([&] { restore(); }, [&] {
    ProjectIO::ProjectImplStandard impl;
    impl.SetPaths(folder, "vol");
    impl.OpenVolumeFile(VF::IFile::FILE_READ);
    impl.CreateIndex();
    std::string problem;
    if (!impl.CheckRewritable(problem)) std::exit(1);
  });
  std::printf("SelfSign %.0f MB/s, cp %.0f MB/s: ratio %.2f (cp time / SelfSign time)\n", megabytes / signSeconds,
              megabytes / cpSeconds, cpSeconds / signSeconds);
  std::printf("  check pass alone %.3f s of %.3f s\n", checkSeconds, signSeconds);

  // The signed file as it is now, hashed as the full-hash area is.
  restore();
  if (!ProjectIO::Sign(folder)) return 1;
  const fs::path signedCopy = root / "signed";
  fs::copy(folder, signedCopy, fs::copy_options::recursive);
  const std::uint64_t signedSize = fs::file_size(volume);
  const double shaSeconds = MedianOf([&] { Cold(volume); }, [&] {
    const VF::FileHandle file = VF::FileSystem::OpenFile(volume, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    sha256(file, static_cast<std::size_t>(signedSize - 256));
  });
  const double sumSeconds = MedianOf([&] { Cold(volume); }, [&] {
    Shell("sha256sum " + TestSupport::ShellQuote(volume.string()) + " > /dev/null");
  });
  std::printf("full-hash SHA-256 %.0f MB/s, sha256sum %.0f MB/s: ratio %.2f\n", megabytes / shaSeconds,
              megabytes / sumSeconds, sumSeconds / shaSeconds);

  std::vector<double> signedOpen, plainOpen;
  for (int run = 0; run < 3; ++run) {
    plainOpen.push_back(OpenAndRead(pristine));
    signedOpen.push_back(OpenAndRead(signedCopy));
  }
  const double plain = BenchSupport::Median(plainOpen);
  const double signedTime = BenchSupport::Median(signedOpen);
  std::printf("opening + 100 blocks cold: signed %.3f s, unsigned %.3f s: ratio %.2f (signed / unsigned)\n",
              signedTime, plain, signedTime / plain);

  auto restoreSigned = [&] {
    fs::remove_all(folder);
    fs::copy(signedCopy, folder, fs::copy_options::recursive);
    Cold(volume);
  };
  const double cpSigned = MedianOf(restoreSigned, copyVolume);
  const double unsignSeconds = MedianOf(restoreSigned, [&] {
    if (!ProjectIO::UnSign(folder)) std::exit(1);
  });
  std::printf("UnSign %.0f MB/s, cp %.0f MB/s: ratio %.2f (cp time / UnSign time)\n", megabytes / unsignSeconds,
              megabytes / cpSigned, cpSigned / unsignSeconds);
  fs::remove_all(root);
  return 0;
}
