// Throughput of the ZIP writer and reader on deflated entries, plus two
// modes for compare_zip.py, which times the same work against Python's
// zipfile on the same data:
//
//   zip_bench --write POOL ARCHIVE TOTAL ENTRY whole|parts
//       zips TOTAL bytes as entries of ENTRY bytes (method 8), entry i being
//       the ENTRY bytes of POOL at (i * 1 MiB) mod (pool size - ENTRY + 1),
//       with AddFile or AddFileInParts; prints "seconds S bytes B".
//   zip_bench --read ARCHIVE
//       opens every entry with OpenFileById; prints
//       "seconds S bytes B crc C" (C: CRC-32 of all entries in order).
//
// Only the zipping or unzipping is timed: the pool is read before the clock
// starts, and the archive is on disk (in the page cache unless evicted).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

constexpr std::size_t k_mib = 1u << 20;

using TestSupport::CompressibleBytes;

VF::FileHandle View(const char* data, std::size_t size) {
  return VF::FileHandle(new VF::MemoryFileNoCopy(data, size), "entry");
}

void BM_AddFileDeflate(benchmark::State& state) {
  const std::string data = CompressibleBytes(4 * k_mib, 1);
  for (auto _ : state) {
    VF::FileHandle out(new VF::MemoryFileAppenable(), "archive");
    VF::ZipWriter writer(out);
    if (state.range(0) == 0) writer.AddFile("entry", View(data.data(), data.size()), 8);
    else writer.AddFileInParts("entry", View(data.data(), data.size()), 8);
    benchmark::DoNotOptimize(writer.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
  state.SetLabel(state.range(0) == 0 ? "AddFile" : "AddFileInParts");
}
BENCHMARK(BM_AddFileDeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenFileByIdDeflate(benchmark::State& state) {
  const std::string data = CompressibleBytes(4 * k_mib, 2);
  VF::FileHandle archive(new VF::MemoryFileAppenable(), "archive");
  {
    VF::ZipWriter writer(archive);
    writer.AddFile("entry", View(data.data(), data.size()), 8);
  }
  VF::ZipReader reader(archive);
  for (auto _ : state) {
    VF::FileHandle entry = reader.OpenFileById(0);
    benchmark::DoNotOptimize(entry.GetPointerConst());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpenFileByIdDeflate)->Unit(benchmark::kMillisecond);

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int WriteArchive(const char* poolPath, const char* archivePath, std::size_t total, std::size_t entry, bool parts) {
  VF::FileHandle poolFile(new VF::NativeFile(poolPath, VF::IFile::FILE_READ), poolPath);
  if (!poolFile.Valid()) {
    std::fprintf(stderr, "cannot open %s\n", poolPath);
    return 1;
  }
  const std::string pool = poolFile.ReadAll();
  if (pool.size() < entry) {
    std::fprintf(stderr, "pool of %zu bytes is smaller than an entry\n", pool.size());
    return 1;
  }
  const std::size_t starts = pool.size() - entry + 1;

  const auto start = std::chrono::steady_clock::now();
  VF::FileHandle out(new VF::NativeFile(archivePath, VF::IFile::FILE_WRITE), archivePath);
  if (!out.Valid()) {
    std::fprintf(stderr, "cannot create %s\n", archivePath);
    return 1;
  }
  std::size_t written = 0;
  bool good = true;
  {
    VF::ZipWriter writer(out);
    for (std::size_t i = 0; written < total; ++i) {
      const std::size_t size = std::min(entry, total - written);
      const char* data = pool.data() + (i * k_mib) % starts;
      const std::string name = "entries/" + std::to_string(i) + ".bin";
      if (parts) writer.AddFileInParts(name.c_str(), View(data, size), 8);
      else writer.AddFile(name, View(data, size), 8);
      written += size;
    }
    good = writer.Finish();
  }
  out.Close();  // the last handle: the file is flushed and closed in the timing
  std::printf("seconds %.6f bytes %zu\n", Seconds(start), written);
  return good ? 0 : 1;
}

int ReadArchive(const char* archivePath) {
  const auto start = std::chrono::steady_clock::now();
  VF::FileHandle archive(new VF::NativeFile(archivePath, VF::IFile::FILE_READ), archivePath);
  VF::ZipReader reader(archive);
  if (!reader.IsValid()) {
    std::fprintf(stderr, "%s is not a valid archive\n", archivePath);
    return 1;
  }
  std::uint64_t bytes = 0;
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t id = 0; id < reader.GetEntryCount(); ++id) {
    const VF::FileHandle entry = reader.OpenFileById(static_cast<int>(id));
    if (!entry.Valid()) {
      std::fprintf(stderr, "entry %zu does not open\n", id);
      return 1;
    }
    bytes += entry.GetSize();
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(entry.GetPointerConst()), entry.GetSize());
  }
  std::printf("seconds %.6f bytes %llu crc %lu\n", Seconds(start), static_cast<unsigned long long>(bytes), crc);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--write") == 0) {
    return WriteArchive(argv[2], argv[3], std::stoull(argv[4]), std::stoull(argv[5]),
                        std::strcmp(argv[6], "parts") == 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return ReadArchive(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
