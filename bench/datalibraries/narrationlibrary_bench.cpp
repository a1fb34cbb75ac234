// The narration library at a large user's size, 2,000 entries (1,000
// narrations at the top level and 10 folders of 99):
// - BM_CreateNarrationFile: one new recording of 50 MiB (the file written,
//   the top level renumbered, the index saved, read back and saved again),
//   against narration_library_peer.py in the same run writing the same
//   narration and rewriting the same index with json once. Both sides
//   replace their files durably (temporary file, fsync, rename, folder
//   fsync), so the 50 MiB reaching the disk bounds both; the ratio is what
//   the record's copies and the index's second save and reload add. The new
//   file is removed again between runs (untimed), so every run starts from
//   the same 2,000 entries.
// - BM_GetThumbnailImage of a 200 MiB narration, which reads the whole file
//   into a record before taking its preview, against the peer reading the
//   header and seeking straight to the preview.
//
// The home (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with the
// program; about 1 GiB must be free there. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/narrationlibrary.h"
#include "narration/narrationfile.h"
#include "narration/narrationfilewriter.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_topLevelNarrations = 1000;
constexpr int k_folders = 10;
constexpr int k_narrationsPerFolder = 99;
constexpr std::size_t k_entries = k_topLevelNarrations + k_folders * (1 + k_narrationsPerFolder);
constexpr std::size_t k_recordingBytes = 50u << 20;
constexpr std::size_t k_largeRecordingBytes = 200u << 20;
constexpr std::uintmax_t k_neededBytes = 1ull << 30;
// The preview and audio of every narration here; the peer writes the same.
constexpr int k_previewEdge = 128;
constexpr std::size_t k_audioBytes = 1u << 20;
// Where the thumbnail case's narration lies: in a sub-folder, so that the
// top level the creation case counts stays as it was.
const char* const k_largeNarration = "narration/Folder 00/Large.vxn";

VF::FileHandle MemoryOf(const std::string& bytes) {
  return VF::FileHandle(std::make_shared<VF::MemoryFile>(bytes.data(), bytes.size()), VF::Path());
}

VF::FileHandle Preview() {
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, {k_previewEdge, k_previewEdge, 1});
  const std::string pixels = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 3);
  std::memcpy(raster.GetData(), pixels.data(), pixels.size());
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(stream, raster);
  stream.Seek(0);
  return stream;
}

// A small format-5 narration, the content of every entry of the library.
std::string SmallNarration() {
  NarrationFile narration;
  narration.header.formatVersion = NarrationLibrary::k_currentFormatVersion;
  narration.projectNames = {"Heart"};
  narration.narration.narrationDurationSeconds = 30;
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  narration.Write(stream);
  return std::string(stream.GetPointerConst(), stream.GetSize());
}

struct LargeLibrary {
  LargeLibrary() {
    if (fs::space(home.Path()).available < k_neededBytes) {
      problem = "less than 1 GiB free in " + home.Path().string();
      return;
    }
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    base = VF::FileSystem::GetAbsolutePath(VF::Path("narration"), VF::Location::ProgramData).parent_path();
    const std::string small = SmallNarration();
    char name[64];
    for (int i = 0; i < k_topLevelNarrations; ++i) {
      std::snprintf(name, sizeof name, "narration/Scene %04d.vxn", i);
      Write(name, small);
    }
    for (int folder = 0; folder < k_folders; ++folder) {
      for (int i = 0; i < k_narrationsPerFolder; ++i) {
        std::snprintf(name, sizeof name, "narration/Folder %02d/Scene %02d.vxn", folder, i);
        Write(name, small);
      }
    }
    library = std::make_unique<NarrationLibrary>();
    library->ReloadLibrary();
    if (library->GetFiles().size() + library->GetFolders().size() != k_entries) problem = "the rebuild lost entries";
  }

  void Write(const char* libraryPath, const std::string& bytes) const {
    fs::create_directories((base / libraryPath).parent_path());
    TestSupport::WriteFileBytes(base / libraryPath, bytes);
  }

  TestSupport::TempDir home;
  fs::path base;  // the program-data folder
  std::unique_ptr<NarrationLibrary> library;
  std::string problem;
};

LargeLibrary& Library() {
  static LargeLibrary library;
  return library;
}

// The built library, or null with the case skipped.
NarrationLibrary* ReadyLibrary(benchmark::State& state) {
  if (Library().library != nullptr && Library().problem.empty()) return Library().library.get();
  state.SkipWithError(Library().problem.empty() ? "the library could not be built" : Library().problem.c_str());
  return nullptr;
}

void BM_CreateNarrationFile(benchmark::State& state) {
  NarrationLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  const std::string recording = TestSupport::PseudoRandomBytes(k_recordingBytes, 1);
  const VF::FileHandle recordingStream = MemoryOf(recording);
  const VF::FileHandle preview = Preview();
  const VF::FileHandle audio = MemoryOf(TestSupport::PseudoRandomBytes(k_audioBytes, 2));
  for (auto _ : state) {
    std::string name = "Take";
    const VF::Path created =
        library->CreateNarrationFile(7, name, recordingStream, 300, {"Heart"}, {}, preview, audio, {}, {});
    state.PauseTiming();
    if (created != VF::Path("narration/Take.vxn") || library->GetIndexByPath(created) != 0) {
      state.SkipWithError("the new narration is not at the head of the top level");
      break;
    }
    if (!library->RemoveFile(created) || library->GetFiles().size() + library->GetFolders().size() != k_entries) {
      state.SkipWithError("the new narration could not be removed again");
      break;
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_recordingBytes));
}

// The 200 MiB narration of the thumbnail case, written once.
bool LargeNarrationReady() {
  static const bool written = [] {
    NarrationFile narration;
    narration.header.formatVersion = NarrationLibrary::k_currentFormatVersion;
    narration.projectNames = {"Heart"};
    narration.narration.recording = MemoryOf(TestSupport::PseudoRandomBytes(k_largeRecordingBytes, 4));
    narration.preview = Preview();
    narration.audioTrack = MemoryOf(TestSupport::PseudoRandomBytes(k_audioBytes, 5));
    try {
      NarrationFileWriter::WriteFile(std::move(narration), k_largeNarration);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return false;
    }
    return true;
  }();
  return written;
}

void BM_GetThumbnailImage(benchmark::State& state) {
  NarrationLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  if (!LargeNarrationReady()) {
    state.SkipWithError("the large narration could not be written");
    return;
  }
  const VF::Path path(k_largeNarration);
  for (auto _ : state) {
    const Raster thumbnail = library->GetThumbnailImage(path);
    if (thumbnail.GetSize().x != k_previewEdge) {
      state.SkipWithError("the thumbnail did not come back");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_largeRecordingBytes));
}

// The peer's median milliseconds of a run in `mode`, in this run.
double PeerMilliseconds(const std::string& arguments) {
  if (Library().library == nullptr || !Library().problem.empty()) return 0.0;
  return BenchSupport::PeerMilliseconds("datalibraries/narration_library_peer.py", arguments);
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const LargeLibrary& large = Library();
    const double create = MedianTime("BM_CreateNarrationFile");
    const double thumbnail = MedianTime("BM_GetThumbnailImage");
    std::printf("\n%zu entries, a %zu MiB recording, a %zu MiB narration's thumbnail (ms, medians)\n", k_entries,
                k_recordingBytes >> 20, k_largeRecordingBytes >> 20);
    if (create > 0.0) {
      const double peer = PeerMilliseconds(
          "create " + TestSupport::ShellQuote((large.base / "narrationLibrary.json").string()) + " " +
          TestSupport::ShellQuote((large.home.Path() / "peer").string()) + " " +
          std::to_string(k_recordingBytes >> 20) + " 9");
      if (peer > 0.0)
        std::printf("CreateNarrationFile %.2f, python write + index rewrite %.2f, ratio %.2f\n", create, peer,
                    create / peer);
    }
    if (thumbnail > 0.0) {
      const double peer =
          PeerMilliseconds("thumbnail " + TestSupport::ShellQuote((large.base / k_largeNarration).string()) + " 15");
      if (peer > 0.0)
        std::printf("GetThumbnailImage %.2f, python seek to the preview %.3f, ratio %.1f\n", thumbnail, peer,
                    thumbnail / peer);
    }
  }
};

BENCHMARK(BM_CreateNarrationFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetThumbnailImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Library().library.reset();
  return result;
}
