// The classroom sync's two heavy steps against peers measured in the same
// run: verifying 20 local files of 100 MiB (the sync's checksums on its own
// verification threads) against Python's zlib.crc32 over the same files in
// 1 MiB pieces; and downloading 20 files of 50 MiB from the loopback
// storage (tests/classroomsync/scripts/classroom_servers.py) through a
// whole sync against `curl -Z` fetching the same addresses. Each figure is
// the median of three runs; the ratio is the peer's time over ours (above 1:
// we are faster). Needs about 3.2 GB in the temp folder, checked first.
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "benchratio.h"
#include "classroomsync/classroomfilesync.h"
#include "classroomsync/filechecksum.h"
#include "configsettings/configmanager.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Times two jobs, each done three times by the application's code and three times by an outside
// program in turn, and prints the medians to stderr. main writes the files to verify, measures and
// deletes them; then it writes the files to serve, starts the loopback server, points the web
// service and the configuration at it, and measures the downloads. The measuring functions return
// seconds; a failure they detect is reported on stderr, but its time still enters the median.
constexpr int k_files = 20;
constexpr std::size_t k_verifySize = 100u << 20;
constexpr std::size_t k_downloadSize = 50u << 20;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string SourceFile(const std::string& relative) { return std::string(VOXMIRA_SOURCE_DIR) + "/" + relative; }

void WriteFiles(const fs::path& folder, std::size_t size, std::vector<fs::path>& files) {
  fs::create_directories(folder);
  const std::string block = TestSupport::PseudoRandomBytes(1u << 20, 5);
  for (int i = 0; i < k_files; ++i) {
    files.push_back(folder / ("file" + std::to_string(i) + ".bin"));
    std::FILE* out = std::fopen(files.back().c_str(), "wb");
    for (std::size_t done = 0; done < size; done += block.size()) {
      std::string piece = block;
      // File index and block index go into the first two bytes, so no two blocks written by one
      // call are alike. Both fit a byte: i stays below 20 and done >> 20 below 100.
      piece[0] = static_cast<char>(i);
      piece[1] = static_cast<char>(done >> 20);
      std::fwrite(piece.data(), 1, std::min(piece.size(), size - done), out);
    }
    std::fclose(out);
  }
}

// Threads claim the next index from a shared atomic counter until it passes the end, so each file
// is checked once and a slow file holds up one thread, not a fixed share of the list. Starting and
// joining the threads is part of the measured time.
double OurVerification(const std::vector<fs::path>& files) {
  const Clock::time_point start = Clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      const VF::FileHandle file(new VF::NativeFile(files[i], VF::IFile::FILE_READ), files[i]);
      if (!ClassroomChecksum::OfFile(file)) ++failed;
    }
  };
  std::vector<std::thread> pool;
  // Capped at the number of files, since a 21st thread would find no index left to claim.
  const int threads = std::min(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()), k_files);
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& thread : pool) thread.join();
  if (failed != 0) std::fprintf(stderr, "%d checksums failed\n", failed.load());
  return Seconds(start);
}

// The shell receives the script in single quotes, so the script itself must contain none; that is
// why rb stands in double quotes. The paths follow as arguments, and the interpreter's start
// counts in the time.
double PythonVerification(const std::vector<fs::path>& files) {
  std::string command = std::string(VOXMIRA_PYTHON) +
                        " -c 'import sys, zlib\nfor n in sys.argv[1:]:\n c = 0\n f = open(n, \"rb\")\n"
                        " while True:\n  b = f.read(1 << 20)\n  if not b: break\n  c = zlib.crc32(b, c)\n'";
  for (const fs::path& file : files) command += " " + TestSupport::ShellQuote(file.string());
  const Clock::time_point start = Clock::now();
  if (TestSupport::RunCommand(command) != 0) std::fprintf(stderr, "the Python peer failed\n");
  return Seconds(start);
}

double OurDownload(const fs::path& serverFolder, const std::string& origin) {
  std::error_code ignored;
  // Done before the clock starts, so that files left by the previous run cannot spare the sync a
  // download. On the first run the folder may be missing, which is not an error here.
  fs::remove_all(VF::FileSystem::GetAbsolutePath("mandatory", VF::Location::ProgramData), ignored);
  TaskManager pool(1);
  TaskManager owner(0);
  ClassroomFileSync::Links links;
  links.libraries.owner = &owner;
  links.runPool = &pool;
  // Declared after the two task managers it is given pointers to, so it is destroyed before them.
  ClassroomFileSync sync(links);
  (void)serverFolder;
  (void)origin;
  const Clock::time_point start = Clock::now();
  sync.SyncEducationFiles();
  // The owner's callbacks run here on the calling thread, so this loop has to keep serving them
  // until the sync ends. The sleep avoids a busy wait and can add about 1 ms to the result.
  while (sync.IsRunning()) {
    owner.ProcessCallbacks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = Seconds(start);
  if (sync.GetDownloadPercentage() != 100.0f) std::fprintf(stderr, "the sync did not finish\n");
  return seconds;
}

double CurlDownload(const fs::path& serverFolder, const std::string& origin, const fs::path& target) {
  fs::remove_all(target);
  fs::create_directories(target);
  // --fail turns an HTTP error into a non-zero exit status; without it curl would save the error
  // page as the file and the run would pass for a success.
  std::string command = "curl -sS --no-progress-meter -Z --fail --cacert " + TestSupport::ShellQuote((serverFolder / "cert.pem").string());
  for (int i = 0; i < k_files; ++i) {
    const std::string name = "file" + std::to_string(i) + ".bin";
    // curl matches outputs to addresses in order, so each -o is added together with its address.
    // The quotes keep the shell from treating the ? as a pattern.
    command += " -o " + TestSupport::ShellQuote((target / name).string()) + " " +
               TestSupport::ShellQuote(origin + "/files/" + name + "?X-Signature=bench");
  }
  const Clock::time_point start = Clock::now();
  if (TestSupport::RunCommand(command) != 0) std::fprintf(stderr, "curl failed\n");
  return Seconds(start);
}

}  // namespace

int main() {
  TestSupport::TempDir dir;
  const fs::space_info space = fs::space(dir.Path());
  // Comes to 20 * (100 + 2 * 50) + 200 = 4200 MiB.
  const std::uintmax_t needed = (k_files * (k_verifySize + 2 * k_downloadSize)) + (200u << 20);
  if (space.available < needed) {
    std::fprintf(stderr, "needs %ju MiB free in %s, has %ju MiB\n", needed >> 20, dir.Path().c_str(),
                 space.available >> 20);
    return 1;
  }
  // Has to come before the first path lookup in OurDownload, which deletes the folder it finds.
  setenv("VOXMIRA_HOME_ROOT", (dir.Path() / "home").c_str(), 1);

  std::vector<fs::path> local;
  WriteFiles(dir.Path() / "local", k_verifySize, local);
  std::vector<double> ours, peer;
  for (int run = 0; run < 3; ++run) {
    ours.push_back(OurVerification(local));
    peer.push_back(PythonVerification(local));
  }
  // Gives back 2000 MiB before the 1000 MiB of files to serve are written.
  fs::remove_all(dir.Path() / "local");
  const double ourVerify = BenchSupport::Median(ours), peerVerify = BenchSupport::Median(peer);

  const fs::path serverFolder = dir.Path() / "server";
  fs::create_directories(serverFolder);
  std::vector<fs::path> served;
  WriteFiles(serverFolder / "files", k_downloadSize, served);
  Json::Value listing(Json::objectValue);
  // The keys are bare names, file0.bin to file19.bin, the same names that CurlDownload builds for
  // its addresses.
  for (const fs::path& file : served) listing[file.filename().string()] = "AAAAAA==";
  TestSupport::WriteFileBytes(serverFolder / "listing.json", Json::writeString(Json::StreamWriterBuilder(), listing));
  // Written before the server process starts, as is the listing. The text must equal the
  // cloudClientSecret set below.
  TestSupport::WriteFileBytes(serverFolder / "secret", "bench-secret");
  // Constructed after dir and therefore destroyed before it, so the server object goes before the
  // folder it serves from.
  TestSupport::PortServer server({VOXMIRA_PYTHON, SourceFile("tests/classroomsync/scripts/classroom_servers.py"),
                                  serverFolder.string()},
                                 TestSupport::PortServer::Ending{});
  if (server.Port() == 0) {
    std::fprintf(stderr, "the loopback server did not start\n");
    return 1;
  }
  const std::string origin = "https://127.0.0.1:" + std::to_string(server.Port());
  WebUtils::ConnectionSettings settings;
  // The same certificate file is given to curl, so both sides check the server's identity in the
  // same way.
  settings.m_caFile = (serverFolder / "cert.pem").string();
  WebUtils::Service::GetInstance().Init(3, settings);
  ConfigManager::m_variables.SetString("backendAddress", origin);
  ConfigManager::m_variables.SetString("cloudClientSecret", "bench-secret");
  ours.clear();
  peer.clear();
  for (int run = 0; run < 3; ++run) {
    // Silences stdout for this run alone; the failure messages and the results go to stderr and
    // stay visible.
    BenchSupport::StdoutSilenced quiet;
    ours.push_back(OurDownload(serverFolder, origin));
    peer.push_back(CurlDownload(serverFolder, origin, dir.Path() / "curl"));
  }
  const double ourDownload = BenchSupport::Median(ours), peerDownload = BenchSupport::Median(peer);

  // With 3.0 s for the peer and 1.5 s for ours the ratio prints as 2.00. The counts and sizes in
  // both messages are plain text and do not follow the constants.
  std::fprintf(stderr, "verify 20 x 100 MiB: ours %.3f s, Python zlib.crc32 in 1 MiB pieces %.3f s, ratio %.2f\n",
               ourVerify, peerVerify, peerVerify / ourVerify);
  std::fprintf(stderr, "download 20 x 50 MiB: ours %.3f s, curl -Z %.3f s, ratio %.2f\n", ourDownload, peerDownload,
               peerDownload / ourDownload);
  return 0;
}
