// The presentation library at the sizes that matter:
// - BM_EncryptPresentationFile of a 256 MiB presentation (a large
//   supplementary file), read whole, scrambled from the header's end and
//   replaced durably (temporary file, fsync, rename), against BM_Cp, `cp`
//   of the same file in the same run: the I/O floor. The plain file is put
//   back between runs, untimed.
// - BM_ListThumbnails: GetEntries and GetThumbnailImage of each of 500
//   listed presentations with cached 128 x 128 thumbnails (Base64 PNGs in
//   the index), against presentation_library_peer.py decoding the same
//   Base64 PNGs with PIL in the same run.
//
// The home (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with the
// program; about 1.5 GiB must be free there. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/voxels/export/saveimage.h"
#include "misc/base64.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t k_presentationBytes = 256u << 20;
// 1536 MiB leaves room for four files of 256 MiB at once (the plain one, the library's copy, the
// temporary file of a replacement and the copy made by cp), 1024 MiB together, with the rest as
// headroom.
constexpr std::uintmax_t k_neededBytes = 1536ull << 20;
constexpr int k_listed = 500;
constexpr int k_thumbnailEdge = 128;
const char* const k_key = "bench key";

Raster Thumbnail() {
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, {k_thumbnailEdge, k_thumbnailEdge, 1});
  // A gradient with some noise: a picture, not incompressible bytes.
  const std::string noise = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 7);
  for (int y = 0; y < k_thumbnailEdge; ++y) {
    std::uint8_t* row = raster.GetScanLinePtr(y, 0);
    // x counts bytes, three to a pixel, so x / 3 gives the three channels of a pixel the same
    // gradient value. The noise adds 0 to 15 and is indexed by x alone, so the rows share one
    // pattern. The cast wraps: at x = 383, y = 127 with noise 15 the sum 127 + 127 + 15 = 269 is
    // stored as 13.
    for (int x = 0; x < 3 * k_thumbnailEdge; ++x) row[x] = static_cast<std::uint8_t>(x / 3 + y + (noise[x] & 15));
  }
  return raster;
}

std::string PresentationBytes() {
  PresentationFile presentation;
  presentation.header.formatVersion = PresentationLibrary::k_currentFormatVersion;
  presentation.header.title = "Large";
  presentation.header.author = "Bench";
  presentation.header.creationDateString = "2024-05-01T09:30:00Z";
  presentation.preview = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(presentation.preview, Thumbnail());
  presentation.files.resize(1);
  presentation.files[0].name = "lecture.mp4";
  presentation.files[0].format = PresentationFile::SupplementaryFileFormat::MP4;
  const std::string content = TestSupport::PseudoRandomBytes(k_presentationBytes, 1);
  presentation.files[0].file.Write(content.data(), content.size());
  VF::FileHandle stream(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  PresentationFile::Write(stream, presentation);
  // The explicit size matters: the bytes are binary, and a copy that stopped at the first zero
  // would cut the presentation short.
  return std::string(stream.GetPointerConst(), stream.GetSize());
}

// Builds the files, the index and the library once for all cases. A failure is kept as text in
// `problem` instead of being thrown, and a return before the library is made also leaves `library`
// null.
struct Setup {
  Setup() {
    if (fs::space(home.Path()).available < k_neededBytes) {
      problem = "less than 1.5 GiB free in " + home.Path().string();
      return;
    }
    // Must come before GetAbsolutePath and before the library is made, so that the program-data
    // folder resolves inside the temporary home.
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    folder = VF::FileSystem::GetAbsolutePath(VF::Path("presentation"), VF::Location::ProgramData);
    fs::create_directories(folder);
    plain = home.Path() / "plain.vxp";
    TestSupport::WriteFileBytes(plain, PresentationBytes());
    fs::copy_file(plain, folder / "Large.vxp");

    const std::vector<unsigned char> png = Raster2PNG(Thumbnail());
    thumbnail = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
    std::string index = "{\"Version\": \"2.0\", \"Folders\": [], \"Presentations\": [";
    // The empty thumbnail makes BM_ListThumbnails pass over this entry. As the first element it
    // has no leading comma; each entry added in the loop brings its own.
    index += "{\"FileName\": \"Large.vxp\", \"ParentPath\": \"\", \"Thumbnail\": \"\"}";
    char name[64];
    for (int i = 0; i < k_listed; ++i) {
      // Names run from "Talk 000.vxp" to "Talk 499.vxp". They exist only in the index, with no
      // file written for them, so their pictures can come only from the cached strings.
      std::snprintf(name, sizeof name, "Talk %03d.vxp", i);
      index += std::string(", {\"FileName\": \"") + name + "\", \"ParentPath\": \"\", \"Thumbnail\": \"" + thumbnail +
               "\"}";
    }
    indexPath = folder.parent_path() / "presentationLibrary.json";
    TestSupport::WriteFileBytes(indexPath, index + "]}");
    library = std::make_unique<PresentationLibrary>();
    library->ReloadLibrary();
    library->SetEncryptionKey(k_key);
    // 500 listed talks and the large presentation make 501. On a mismatch the library stays
    // allocated, which is why ReadyLibrary looks at `problem` as well as at the pointer.
    if (library->GetEntries().size() != k_listed + 1) problem = "the index did not load";
  }

  // Declared first and so destroyed last: the members that use paths inside the folder are gone
  // before it is.
  TestSupport::TempDir home;
  fs::path folder;  // the library folder
  fs::path plain;   // the plain presentation, outside the library
  fs::path indexPath;
  std::string thumbnail;
  std::unique_ptr<PresentationLibrary> library;
  std::string problem;
};

Setup& Ready() {
  static Setup setup;
  return setup;
}

// Returns a pointer still owned by Setup, or null once the case has been marked as skipped; a
// caller has to return at once on null.
PresentationLibrary* ReadyLibrary(benchmark::State& state) {
  if (Ready().library != nullptr && Ready().problem.empty()) return Ready().library.get();
  state.SkipWithError(Ready().problem.empty() ? "the library could not be built" : Ready().problem.c_str());
  return nullptr;
}

void BM_EncryptPresentationFile(benchmark::State& state) {
  PresentationLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  for (auto _ : state) {
    if (!library->EncryptPresentationFile("Large.vxp")) {
      state.SkipWithError("the presentation was not enciphered");
      break;
    }
    state.PauseTiming();
    // The file was enciphered in place, so without this copy the next pass would not start from
    // the plain presentation. The target exists by now, hence overwrite_existing.
    fs::copy_file(Ready().plain, Ready().folder / "Large.vxp", fs::copy_options::overwrite_existing);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_presentationBytes));
}

void BM_Cp(benchmark::State& state) {
  // Only the check is wanted here, since the plain file exists only if the setup got that far.
  if (ReadyLibrary(state) == nullptr) return;
  const fs::path target = Ready().home.Path() / "copy.vxp";
  const std::string command =
      "cp " + TestSupport::ShellQuote(Ready().plain.string()) + " " + TestSupport::ShellQuote(target.string());
  for (auto _ : state) {
    // The measured time includes starting the shell and cp, small beside copying 256 MiB.
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    // With the target removed, each pass creates a new file instead of overwriting the last one.
    fs::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_presentationBytes));
}

void BM_ListThumbnails(benchmark::State& state) {
  PresentationLibrary* library = ReadyLibrary(state);
  if (library == nullptr) return;
  for (auto _ : state) {
    int shown = 0;
    for (const PresentationLibrary::PresentationEntry& entry : library->GetEntries()) {
      if (entry.thumbnailString.empty()) continue;
      const Raster raster = library->GetThumbnailImage(library->GetPathFromFilename(entry.fileName));
      if (raster.GetSize().x == k_thumbnailEdge) ++shown;
    }
    // Counting only pictures of the expected width means that one missing or wrongly sized
    // thumbnail ends the case with an error, so a partial listing is never reported as a time.
    if (shown != k_listed) {
      state.SkipWithError("a thumbnail did not come back");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_listed));
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double encrypt = MedianTime("BM_EncryptPresentationFile");
    const double cp = MedianTime("BM_Cp");
    const double list = MedianTime("BM_ListThumbnails");
    std::printf("\na %zu MiB presentation, %d cached %d x %d thumbnails (ms, medians)\n", k_presentationBytes >> 20,
                k_listed, k_thumbnailEdge, k_thumbnailEdge);
    // Both medians must be present, as a filtered run may leave one case out; this also keeps the
    // division from a zero divisor. With 300 ms against 150 ms the ratio prints as 2.00.
    if (encrypt > 0.0 && cp > 0.0)
      std::printf("EncryptPresentationFile %.1f, cp %.1f, ratio %.2f\n", encrypt, cp, encrypt / cp);
    // The peer reads the index written by Setup, so it is started only if the setup succeeded and
    // the listing was timed.
    if (list > 0.0 && Ready().problem.empty()) {
      const double peer = BenchSupport::PeerMilliseconds(
          "datalibraries/presentation_library_peer.py",
          "thumbnails " + TestSupport::ShellQuote(Ready().indexPath.string()) + " 15");
      if (peer > 0.0)
        std::printf("GetEntries + GetThumbnailImage x %d %.2f, PIL decoding the same PNGs %.2f, ratio %.2f\n",
                    k_listed, list, peer, list / peer);
    }
  }
};

BENCHMARK(BM_EncryptPresentationFile)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is essential here: cp works in a child process, whose processor time would not
// count towards this one, and waiting for the disk uses hardly any.
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  // Releases the library while main is still running rather than during static destruction. It has
  // to follow the run, because the cases borrow this pointer.
  Ready().library.reset();
  return result;
}
