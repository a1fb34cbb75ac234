// Throughput of sha256 on memory buffers, plus a file mode for
// compare_sha256.py: `sha256_bench --hash-file PATH` prints the digest of the
// whole file, read through VF::NativeFile, so the script can time it against
// sha256sum on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "misc/sha256.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

std::string PseudoRandomBuffer(std::size_t size) {
  std::mt19937_64 generator(42);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t value = generator();
    std::memcpy(&bytes[i], &value, 8);
  }
  return bytes;
}

void BM_Sha256Buffer(benchmark::State& state) {
  const std::string bytes = PseudoRandomBuffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string digest = sha256(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256Buffer)->Arg(64)->Arg(4096)->Arg(65535)->Arg(1 << 20)->Arg(64 << 20);

int HashFile(const char* path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  VF::FileHandle file(new VF::NativeFile(path, VF::IFile::FILE_READ), path);
  if (error || !file.Valid()) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::printf("%s\n", sha256(file, static_cast<std::size_t>(size)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hash-file") == 0) return HashFile(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
