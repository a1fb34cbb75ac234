// The engine's side of compare_conversion.py: converts one TIFF stack into a
// fresh project with ConversionDriver::Start, as `voxmira convert` does,
// and prints one line of figures for the script:
//   seconds <s> maxrss_kib <k> ram_limit <bytes> height <h> block <x>x<y>x<z>
//   root_sum <sum> root_weighted <sum of value x (index % 7 + 1)> bytes <file size>
//   peak_anon_kib <k>
// The root block's sums let the script check that both sides built the
// same pyramid. maxrss is the process's peak resident set (getrusage); it
// counts the pages of the stack that libtiff maps to read it, clean file
// pages the kernel can drop at any time. peak_anon is the largest
// anonymous resident memory (RssAnon, sampled every 10 ms): the memory the
// conversion itself holds, which its budget is meant to bound.
//
// Usage: conversion_bench <stack.tif> <parent folder> [--ram-limit MiB]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/readers/readeropening.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"

namespace {

// Keeps the engine's warnings and errors visible without its info lines.
void ErrorsToStandardError(const char* format, va_list arguments) {
  thread_local bool quiet = false;
  if (std::strcmp(format, "I: ") == 0) {
    quiet = true;
    return;
  }
  if (std::strcmp(format, "\n") == 0) {
    if (!quiet) std::fputc('\n', stderr);
    quiet = false;
    return;
  }
  if (!quiet) std::vfprintf(stderr, format, arguments);
}

std::uint64_t AnonymousResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

// Samples the anonymous resident memory until stopped; keeps the largest.
class AnonymousPeak {
 public:
  AnonymousPeak()
      : m_thread([this] {
          while (!m_stop.load()) {
            const std::uint64_t now = AnonymousResidentKib();
            if (now > m_peak.load()) m_peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  std::uint64_t Stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
    return m_peak.load();
  }
  ~AnonymousPeak() { Stop(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_peak{0};
  std::thread m_thread;
};

struct RootSums {
  std::uint64_t sum = 0;
  std::uint64_t weighted = 0;
};

// Sums the 16-bit samples of the root block, row padding excluded, read
// back from the project opened again (a finalised conversion serves no
// blocks until then).
RootSums SumRoot(const std::filesystem::path& volumeFile) {
  RootSums sums;
  ProjectIO::Project project = ProjectIO::OpenProject(volumeFile);
  const glm::ivec3 block = project.GetBlockSize();
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(block.x) * 2 + 3) & ~std::uint64_t{3};
  const std::uint64_t bytes = rowBytes * block.y * block.z;
  const Raster root = project.GetBlockSynchronous(0, 0, project.GetReserver().MakeReservation(3 * bytes), false);
  if (!root.Valid()) return sums;
  const auto* data = static_cast<const std::uint8_t*>(root.GetData());
  std::uint64_t index = 0;
  for (int z = 0; z < block.z; ++z) {
    for (int y = 0; y < block.y; ++y) {
      const auto* row = reinterpret_cast<const std::uint16_t*>(data + (static_cast<std::uint64_t>(z) * block.y + y) * rowBytes);
      for (int x = 0; x < block.x; ++x, ++index) {
        sums.sum += row[x];
        sums.weighted += static_cast<std::uint64_t>(row[x]) * (index % 7 + 1);
      }
    }
  }
  project.Close();
  return sums;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--ram-limit") == 0)) {
    std::fprintf(stderr, "usage: conversion_bench <stack.tif> <parent folder> [--ram-limit MiB]\n");
    return 2;
  }
  LoggingFunc = &ErrorsToStandardError;
  const std::string stack = argv[1];
  const std::filesystem::path parent = argv[2];
  const std::uint64_t ramLimit = argc == 5 ? std::strtoull(argv[4], nullptr, 10) * 1024 * 1024 : 0;

  AnonymousPeak anonymousPeak;
  const auto start = std::chrono::steady_clock::now();
  DataProvider input = OpenTIFF(stack);
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "bench");
  const std::filesystem::path volumeFile = project.GetPathToVxgFile();
  std::uint64_t budget = 0;
  {
    ConversionDriver driver;
    driver.SetInput(input);
    driver.SetOutput(project);
    if (ramLimit != 0) driver.SetRAMLimit(ramLimit);
    driver.Start();
    budget = driver.GetRAMLimit();
    if (driver.GetState() != ConversionDriver::Done) {
      std::fprintf(stderr, "conversion failed: %s\n", driver.GetErrorMessage().c_str());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const std::uint64_t peakAnonymousKib = anonymousPeak.Stop();

  const glm::ivec3 block = project.GetBlockSize();
  const int height = project.GetPyramidHeight();
  project.Close();
  const RootSums sums = SumRoot(volumeFile);
  std::error_code error;
  const auto fileBytes = std::filesystem::file_size(volumeFile, error);
  std::printf("seconds %.6f maxrss_kib %ld ram_limit %llu height %d block %dx%dx%d root_sum %llu root_weighted %llu bytes %llu peak_anon_kib %llu\n",
              seconds, usage.ru_maxrss, static_cast<unsigned long long>(budget), height, block.x, block.y, block.z,
              static_cast<unsigned long long>(sums.sum), static_cast<unsigned long long>(sums.weighted),
              static_cast<unsigned long long>(error ? 0 : fileBytes), static_cast<unsigned long long>(peakAnonymousKib));
  return 0;
}
