// The BossDB reader's blocks per second from the loopback stand-in service
// (tests/foundation/voxels/scripts/bossdb_standin.py): 256 x 256 x 16 UINT16
// cutouts on 1 and 8 threads against a bare libcurl easy loop fetching the
// same bodies with the same headers (one handle per thread); and Blosc
// decompression of those bodies against python3-blosc decompressing them in
// the same run. Prints each ratio (ours / peer, of time per block or per
// body: below 1 is faster).
//
//   bossdbread_bench [Google Benchmark options]
#include <curl/curl.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/voxels/readers/bloscbuffer.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace {

// Measures block reads and Blosc decompression against a local service that main starts as a child
// process. Main writes the scenario, starts the service, opens the reader and fetches each cutout
// once, keeping the URLs and compressed bodies in a World. The cases reach that World through a
// global pointer, so it must be filled before they run and outlive them. The reader and curl cases
// then request the same cutouts over the network, while decompression works on the stored bodies
// in memory. The Python peer is timed last, from the reporter.
constexpr const char* k_token = "benchk";
const glm::ivec3 k_block(256, 256, 16);
// Eight blocks of 16 slices make the 128 slices of the scenario, so a change here or in k_block
// must be carried into Scenario() and the OpenExperiment bounds.
constexpr int k_blocks = 8;

// The token is spliced in from the constant that the reader and the curl client also send, so the
// three agree. The shape lists z first: 128, 256, 256.
std::string Scenario() {
  // One experiment "c/e" of one channel "a": 256 x 256 x 128 UINT16.
  return std::string(R"({"base": "/v1", "token": ")") + k_token + R"(", "max_requests": 1000000, "json": {)"
         R"("/collection/c/experiment/e/": {"body": {"channels": ["a"], "coord_frame": "f"}},)"
         R"("/collection/c/experiment/e/channel/": {"body": {"channels": ["a"]}},)"
         R"("/collection/c/experiment/e/channel/a": {"body": {"datatype": "uint16", "base_resolution": 0}},)"
         R"("/coord/f/": {"body": {"voxel_unit": "nanometers", "x_start": 0, "x_stop": 256, "y_start": 0,)"
         R"("y_stop": 256, "z_start": 0, "z_stop": 128, "x_voxel_size": 4, "y_voxel_size": 4, "z_voxel_size": 40}}},)"
         R"("volumes": {"c/e/a": {"shape": [128, 256, 256], "dtype": "uint16", "seed": 3}}})";
}

// Members are destroyed in reverse order: the reader goes before the server it talks to, and the
// folder with the scenario goes last.
struct World {
  TestSupport::TempDir folder;
  std::unique_ptr<TestSupport::PortServer> server;
  std::string base;
  std::unique_ptr<BossDBReader> reader;
  std::vector<std::string> urls;
  std::vector<std::string> bodies;
};

// Points to a local of main. Benchmark threads use its reader, URLs and bodies at the same time
// and do not change the lists.
World* g_world = nullptr;

// Write callback for libcurl, which may deliver a body in several pieces, so each is appended.
// Returning less than size * count would make libcurl abort the transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One handle, reused, as a bare client would.
struct Easy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body;
  // libcurl keeps the pointers to the header list and to body rather than copies, so both must
  // live as long as the handle, and an Easy must not be copied or moved.
  Easy() {
    headers = curl_slist_append(headers, (std::string("Authorization: Token ") + k_token).c_str());
    headers = curl_slist_append(headers, "Accept: application/blosc");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  }
  ~Easy() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
  }
  // Clears body first, since Append adds to whatever is there. The status is checked too, because
  // curl_easy_perform also succeeds when the server answers with an error page.
  bool Fetch(const std::string& url) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    long status = 0;
    return curl_easy_perform(handle) == CURLE_OK &&
           curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
};

// Threads share one reader but start at their own index, so eight threads begin on eight different
// blocks. Thread 3 reads z = 48, 64, 80, 96, 112, then 0.
void ReaderBlocks(benchmark::State& state) {
  int index = state.thread_index();
  for (auto _ : state) {
    const Raster block = g_world->reader->ReadBlock(glm::ivec3(0, 0, 16 * (index++ % k_blocks)), k_block, 0);
    if (!block.Valid()) state.SkipWithError("a block was not read");
    benchmark::DoNotOptimize(block.GetData());
  }
  state.SetItemsProcessed(state.iterations());
}

// Each thread builds its own Easy before the loop, so curl setup is not timed, though the first
// request is. The body is kept as received, without decompressing it.
void CurlBlocks(benchmark::State& state) {
  Easy easy;
  int index = state.thread_index();
  for (auto _ : state) {
    if (!easy.Fetch(g_world->urls[index++ % k_blocks])) state.SkipWithError("a body was not fetched");
    benchmark::DoNotOptimize(easy.body.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// One iteration decompresses the eight bodies into the same buffer, 2,097,152 bytes each and
// 16,777,216 together.
void Decompress(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(k_block.x) * k_block.y * k_block.z * 2;
  std::vector<char> out(bytes);
  for (auto _ : state) {
    for (const std::string& body : g_world->bodies) {
      if (BloscBuffer::Decompress(body.data(), body.size(), out.data(), bytes).outcome !=
          BloscBuffer::Outcome::Valid) {
        state.SkipWithError("a body did not decompress");
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * g_world->bodies.size()));
}

// python3-blosc's median time in ms to decompress every body once.
double PythonDecompressMs() {
  std::string list;
  for (std::size_t i = 0; i < g_world->bodies.size(); ++i) {
    const std::string path = (g_world->folder.Path() / ("body" + std::to_string(i))).string();
    TestSupport::WriteFileBytes(path, g_world->bodies[i]);
    // The path becomes a Python string in single quotes, so it must not contain a quote or a
    // backslash.
    list += "'" + path + "',";
  }
  // Files are read before the clock starts. Each of the 30 samples covers the whole set of bodies,
  // as one iteration of Decompress does, and the result is scaled from seconds to ms.
  const std::string script = "import blosc, statistics, time\n"
                             "bodies = [open(p, 'rb').read() for p in [" + list + "]]\n"
                             "times = []\n"
                             "for _ in range(30):\n"
                             "    start = time.perf_counter()\n"
                             "    for b in bodies: blosc.decompress(b)\n"
                             "    times.append(time.perf_counter() - start)\n"
                             "print(statistics.median(times) * 1000.0)\n";
  const std::string file = (g_world->folder.Path() / "peer.py").string();
  TestSupport::WriteFileBytes(file, script);
  std::string output;
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(file), &output) != 0) return 0.0;
  return std::atof(output.c_str());
}

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() {
    PrintPairRatios({{"reader/1", "curl/1"}, {"reader/8", "curl/8"}}, 18, 16);
    // Already in ms, since the case is registered with that unit, so it can be divided by the
    // peer's figure: 6 ms against 8 ms gives 0.75.
    const double ours = MedianTime("decompress");
    const double peer = PythonDecompressMs();
    if (ours > 0.0 && peer > 0.0) {
      std::printf("  %-18s %9.2f ms  %-16s %9.2f ms  ratio %.3g\n", "decompress", ours, "python3-blosc", peer,
                  ours / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  World world;
  g_world = &world;
  // Must be on disk before the service starts, which gets the file's path as an argument.
  TestSupport::WriteFileBytes(world.folder.Path() / "scenario.json", Scenario());
  world.server = std::make_unique<TestSupport::PortServer>(
      std::vector<std::string>{"/usr/bin/python3",
                               std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/voxels/scripts/bossdb_standin.py",
                               (world.folder.Path() / "scenario.json").string(), world.folder.Path().string(), "3600"},
      TestSupport::PortServer::Ending{.grace = std::chrono::seconds(2), .endSignal = SIGKILL});
  // Port 0 means the service never came up, so there is nothing to measure.
  if (world.server->Port() == 0) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return 1;
  }
  world.base = world.server->Address() + "/v1";
  WebUtils::Service::GetInstance().Init(8, WebUtils::ConnectionSettings(5, 20));
  BossDBSettings settings;
  settings.apiBase = world.base;
  settings.token = k_token;
  // Without retries a failed request shows up as an error instead of hiding in a slower time.
  settings.retries = 0;
  {
    // Silences stdout while the reader opens; the scope ends before the report is printed.
    BenchSupport::StdoutSilenced quiet;
    world.reader = std::make_unique<BossDBReader>(settings);
    world.reader->OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(256, 256, 128));
  }
  Easy easy;
  // Fetching in advance proves that each URL is served, and supplies the bodies for the
  // decompression case.
  for (int i = 0; i < k_blocks; ++i) {
    // The third range is the z slab: i = 3 gives 48:64, the same slices ReadBlock asks for at
    // index 3.
    world.urls.push_back(world.base + "/cutout/c/e/a/0/0:256/0:256/" + std::to_string(16 * i) + ":" +
                         std::to_string(16 * i + 16) + "/0:1/");
    if (!easy.Fetch(world.urls.back())) {
      std::fprintf(stderr, "the stand-in did not serve %s\n", world.urls.back().c_str());
      return 1;
    }
    world.bodies.push_back(easy.body);
  }
  // PrintRatios looks the cases up by these names, so "reader/8" and its kin must change in both
  // places. Real time is used because a thread waiting for the network uses hardly any CPU time.
  for (const int threads : {1, 8}) {
    benchmark::RegisterBenchmark(("reader/" + std::to_string(threads)).c_str(), ReaderBlocks)
        ->Threads(threads)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("curl/" + std::to_string(threads)).c_str(), CurlBlocks)
        ->Threads(threads)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("decompress", Decompress)->Unit(benchmark::kMillisecond);
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
