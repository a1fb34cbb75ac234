// Narration files at a long tour's size:
// - BM_ReadNarration and BM_WriteNarration: a 50 MiB version-5 narration
//   (3,000 records, 200 seek entries, 600 thumbnails) read whole from disk
//   and written whole (durably), against BM_PeerReadNarration, the Python
//   narration oracle (tests/narration/scripts/narration_file.py) reading
//   the same file in the same run;
// - BM_GetNarrationProjects: the walk of a 20,000-record packet stream
//   (every item applied to a scratch world state) against
//   BM_PeerGetNarrationProjects, the oracle's walk of the same file.
// The files lie in a temporary folder that goes with the program; about
// 200 MiB must be free there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "narration/narrationfile.h"
#include "narration/narrationfilewriter.h"
#include "statesync/statebuffer.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_records = 3000;
constexpr int k_entries = 200;
constexpr int k_thumbnails = 600;
constexpr int k_walkRecords = 20000;
// The images make up nearly all of the large file: 3,000 * 16,384 bytes is about 47 MiB.
constexpr std::size_t k_imageBytes = 16 * 1024;
constexpr std::uintmax_t k_neededBytes = 200ull << 20;

// The explicit length of 4 keeps zero bytes, at which a plain C string would end.
std::string Int(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A 4-byte length and then the characters, with no terminator: "Heart" takes 4 + 5 = 9 bytes.
std::string Str(const std::string& s) { return Int(static_cast<std::int32_t>(s.size())) + s; }
// The time takes 8 bytes and the length 4. The length counts the packet alone, so the next record
// starts 12 + length bytes after this one, which is what the offsets kept in Files rely on.
std::string Record(double time, const std::string& packet) {
  const auto length = static_cast<std::uint32_t>(packet.size());
  return std::string(reinterpret_cast<const char*>(&time), 8) + std::string(reinterpret_cast<const char*>(&length), 4) +
         packet;
}
std::string UserColor(int slot) { return Int(218) + Int(slot) + Int(0x7f102030); }
// The data size is a 64-bit number, unlike the 32-bit prefix that Str puts before the name. With
// "slide0.png" and 16,384 bytes of data the item takes 4 + 14 + 8 + 16,384 = 16,410 bytes.
std::string Image(const std::string& name, std::size_t bytes) {
  const std::uint64_t size = bytes;
  return Int(700) + Str(name) + std::string(reinterpret_cast<const char*>(&size), 8) + std::string(bytes, '\x5a');
}

VF::FileHandle Stream(const std::string& bytes) {
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  stream.Write(bytes.data(), bytes.size());
  // Rewound so that a reader starts at the first record and not behind the last byte written.
  stream.Seek(0);
  return stream;
}

struct Files {
  TestSupport::TempDir dir;
  fs::path large;
  fs::path walk;
  fs::path written;
  bool ok = false;

  Files() {
    std::error_code error;
    // Leaving here keeps ok false, and the benchmarks then report an error instead of timing files
    // that were not made.
    if (fs::space(dir.Path(), error).available < k_neededBytes) return;
    NarrationFile narration;
    narration.header.formatVersion = 5;
    narration.projectNames = {"Heart"};
    std::string recording;
    std::uint64_t offsets[k_records] = {};
    for (int k = 0; k < k_records; ++k) {
      // Taken before the record is appended, so it is the byte at which record k begins.
      offsets[k] = recording.size();
      // Every tenth record also opens the project, so its packet holds three items and the others
      // two.
      std::string packet = k % 10 == 0 ? Int(500) + Str("Heart") : std::string();
      packet += UserColor(k % 4) + Image("slide" + std::to_string(k % 7) + ".png", k_imageBytes);
      recording += Record(0.1 * k, packet);
    }
    narration.narration.recording = Stream(recording);
    for (int e = 0; e < k_entries; ++e) {
      // Entry e belongs to the record of the same moment. Records are 0.1 s apart and 3000 / 200 =
      // 15 of them lie between entries, which gives 1.5 s: entry 2 has the key 3.0 and the offset
      // of record 30. A change to k_records, k_entries or either time step must keep this match.
      NarrationFile::NarrationIndexEntry& entry = narration.narrationIndex[1.5 * e];
      entry.fileOffset = offsets[e * (k_records / k_entries)];
      entry.state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("Heart"));
      // Three lists of 20 default nodes in each of the 200 entries, 12,000 nodes in all, give the
      // index some weight of its own.
      entry.drawingNodes.assign(3, std::vector<DrawingManager::DrawingNode>(20));
    }
    for (int t = 0; t < k_thumbnails; ++t) {
      // One picture per half second, 600 in all, spans the 300 s of records. Each holds 48 * 27 *
      // 3 = 3,888 bytes of pixels.
      narration.seekThumbnails[0.5 * t] = Raster::ConstructEmpty(Raster::RGB8, {48, 27, 1});
    }
    large = dir / "large.vxn";
    written = dir / "written.vxn";
    NarrationFileWriter::WriteFileWorkingDir(narration, large);

    NarrationFile walked;
    walked.header.formatVersion = 5;
    std::string stream;
    for (int k = 0; k < k_walkRecords; ++k) {
      // Project names repeat after 50 records, so the walk meets each name 400 times, while the
      // user slot changes with every record.
      stream += Record(0.05 * k, Int(500) + Str("Project " + std::to_string(k % 50)) + UserColor(k % 8));
    }
    walked.narration.recording = Stream(stream);
    walk = dir / "walk.vxn";
    NarrationFileWriter::WriteFileWorkingDir(walked, walk);
    ok = true;
  }
};

Files& Shared() {
  static Files files;
  return files;
}

void BM_ReadNarration(benchmark::State& state) {
  // The first call of Shared writes both files. It stands before the loop, so that work is not
  // timed.
  if (!Shared().ok) return state.SkipWithError("no room for the files");
  for (auto _ : state) benchmark::DoNotOptimize(NarrationFileWriter::ReadFileWorkingDir(Shared().large));
}

void BM_WriteNarration(benchmark::State& state) {
  if (!Shared().ok) return state.SkipWithError("no room for the files");
  // Loaded before the loop, so only the write is timed. Each pass replaces the same file, and
  // large.vxn stays as the readers need it.
  const NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(Shared().large);
  for (auto _ : state) NarrationFileWriter::WriteFileWorkingDir(narration, Shared().written);
}

void BM_GetNarrationProjects(benchmark::State& state) {
  if (!Shared().ok) return state.SkipWithError("no room for the files");
  for (auto _ : state) {
    // The load is timed along with the walk, and each pass walks a newly read stream, so no read
    // position carries over from the pass before.
    const NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(Shared().walk);
    benchmark::DoNotOptimize(NarrationFileWriter::GetNarrationProjects(narration.narration.recording));
  }
}

// Shared body of the two peer benchmarks: the mode word picks the script's task, and the
// milliseconds that come back are set as the iteration's time. Zero or less counts as a failed
// run.
void Peer(benchmark::State& state, const char* mode, const fs::path& file) {
  if (!Shared().ok) return state.SkipWithError("no room for the files");
  for (auto _ : state) {
    const double ms = BenchSupport::PeerMilliseconds(
        "narration/narration_file_peer.py", std::string(mode) + " " + TestSupport::ShellQuote(file.string()) + " 1");
    if (ms <= 0.0) return state.SkipWithError("the peer failed");
    state.SetIterationTime(ms / 1000.0);
  }
}

void BM_PeerReadNarration(benchmark::State& state) { Peer(state, "read", Shared().large); }
void BM_PeerGetNarrationProjects(benchmark::State& state) { Peer(state, "projects", Shared().walk); }

BENCHMARK(BM_ReadNarration)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_PeerReadNarration)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseManualTime();
BENCHMARK(BM_WriteNarration)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_GetNarrationProjects)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);
BENCHMARK(BM_PeerGetNarrationProjects)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1)->UseManualTime();

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // Each pair names our benchmark first and its peer second, spelled as registered above.
    // Writing has no peer of its own, so its ratio is our write against the Python read.
    PrintPairRatios({{"BM_ReadNarration", "BM_PeerReadNarration"},
                     {"BM_WriteNarration", "BM_PeerReadNarration"},
                     {"BM_GetNarrationProjects", "BM_PeerGetNarrationProjects"}},
                    24, 28);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
