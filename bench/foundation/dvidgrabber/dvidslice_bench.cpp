// A 512 x 512 DVID slice from the loopback stand-in service
// (tests/foundation/dvidgrabber/scripts/dvid_standin.py): the plane reader's
// 64 cube requests and its sampling, against one bare libcurl GET of the
// same 16 MiB of voxels as a single raw box, and against numpy sampling the
// same plane by the same rule out of the volume in memory
// (tests/foundation/dvidgrabber/scripts/dvid_plane_model.py), in the same
// run. Prints each ratio (ours / peer, of time per slice: below 1 is
// faster).
//
//   dvidslice_bench [Google Benchmark options]
#include <curl/curl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "foundation/dvidgrabber/dvidplanereader.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace {

// The volume is 512 x 512 x 64 voxels of one byte, 16,777,216 bytes or 16 MiB. The same extents
// are spelled out by hand in the scenario's shape, in the box URL and in the numpy script, so a
// change here has to be repeated in all three.
constexpr int k_side = 512;
constexpr int k_depth = 64;

// State shared by main, the two benchmarks and the reporter. Members are destroyed in reverse
// order, so the reader goes before the server it reads from, and the server before the folder it
// was given.
struct World {
  TestSupport::TempDir folder;
  std::unique_ptr<TestSupport::PortServer> server;
  std::unique_ptr<DVIDPlaneReader> reader;
  std::string boxUrl;
  std::vector<std::uint8_t> buffer;
};

// Points at main's local World, which lives until the benchmarks have run and the ratios are
// printed.
World* g_world = nullptr;

// The write callback of libcurl, called once for each piece of the body that arrives. Any return
// value other than the number of bytes offered makes libcurl abort the transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One handle serves every fetch, so libcurl can keep its connection open between iterations. The
// handle holds the address of body, so an Easy has to stay where it was constructed.
struct Easy {
  CURL* handle = curl_easy_init();
  std::string body;
  Easy() {
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  }
  ~Easy() { curl_easy_cleanup(handle); }
  // An HTTP error status still counts as a successful transfer for curl_easy_perform, hence the
  // separate test for 200.
  bool Fetch(const std::string& url) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    long status = 0;
    return curl_easy_perform(handle) == CURLE_OK &&
           curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
};

void Slice(benchmark::State& state) {
  std::string problem;
  for (auto _ : state) {
    // The centre is (256, 256, 32) and the axes are x and y, so the plane is a flat cut through
    // the middle of the depth.
    if (!g_world->reader->GetArbitraryPlane(k_side, k_side, glm::ivec3(k_side / 2, k_side / 2, k_depth / 2),
                                            glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 0), g_world->buffer.data(),
                                            problem)) {
      state.SkipWithError(problem.c_str());
    }
    benchmark::DoNotOptimize(g_world->buffer.data());
  }
  // Credits the 16 MiB of voxels behind the slice, not the 262,144 bytes written to the buffer, so
  // that the throughput compares directly with that of Curl.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_side * k_side * k_depth);
}

void Curl(benchmark::State& state) {
  Easy easy;
  for (auto _ : state) {
    // The size test keeps a short answer from passing as a fast one.
    if (!easy.Fetch(g_world->boxUrl) || easy.body.size() != static_cast<std::size_t>(k_side) * k_side * k_depth)
      state.SkipWithError("the box was not fetched");
    benchmark::DoNotOptimize(easy.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_side * k_side * k_depth);
}

// numpy's median time in ms to sample the plane out of the volume in memory
// by the model's rule.
double NumpySampleMs() {
  const std::string scripts = std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/dvidgrabber/scripts";
  const std::string volume = (g_world->folder.Path() / "volume.raw").string();
  const std::string script =
      "import statistics, sys, time\n"
      "sys.path.insert(0, '" + scripts + "')\n"
      "import dvid_plane_model\n"
      "case = {'volume': '" + volume + "', 'shape': [64, 512, 512], 'origin': [0, 0, 0], 'width': 512,\n"
      "        'height': 512, 'center': [256, 256, 32], 'axisU': [1, 0, 0], 'axisV': [0, 1, 0]}\n"
      "times = []\n"
      "for _ in range(15):\n"
      "    start = time.perf_counter()\n"
      "    dvid_plane_model.plane(case)\n"
      "    times.append(time.perf_counter() - start)\n"
      "print(statistics.median(times) * 1000.0)\n";
  const std::string file = (g_world->folder.Path() / "peer.py").string();
  TestSupport::WriteFileBytes(file, script);
  std::string output;
  // Zero stands for no result, and atof also gives 0 for output that isn't a number. PrintRatios
  // leaves the numpy line out in both cases.
  if (TestSupport::RunCommand("/usr/bin/python3 " + TestSupport::ShellQuote(file), &output) != 0) return 0.0;
  return std::atof(output.c_str());
}

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  // The curl pair comes from the benchmark runs, but numpy is timed in a process of its own, so
  // its line is put together here. With 20 ms for the slice and 40 ms for numpy the ratio is 0.5.
  void PrintRatios() {
    PrintPairRatios({{"slice", "curl"}}, 18, 16);
    const double ours = MedianTime("slice");
    const double peer = NumpySampleMs();
    if (ours > 0.0 && peer > 0.0) {
      std::printf("  %-18s %9.2f ms  %-16s %9.2f ms  ratio %.3g\n", "slice", ours, "numpy sampling", peer,
                  ours / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  World world;
  g_world = &world;
  // Written before the server starts, because its path is one of the server's arguments. The shape
  // is ordered z, y, x, the reverse of the 512_512_64 in the box URL.
  TestSupport::WriteFileBytes(world.folder.Path() / "scenario.json",
                              R"({"uuid": "u", "name": "grey", "volume": {"shape": [64, 512, 512], )"
                              R"("origin": [0, 0, 0], "seed": 3, "kind": "random"}})");
  world.server = std::make_unique<TestSupport::PortServer>(
      std::vector<std::string>{
          "/usr/bin/python3",
          std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/dvidgrabber/scripts/dvid_standin.py",
          (world.folder.Path() / "scenario.json").string(), world.folder.Path().string(), "3600"},
      TestSupport::PortServer::Ending{.grace = std::chrono::seconds(2), .endSignal = SIGKILL});
  if (world.server->Port() == 0) {
    std::fprintf(stderr, "the stand-in service did not start\n");
    return 1;
  }
  // As many connections as the application's service has.
  WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
  DVIDSource source;
  source.server = world.server->Address();
  source.uuid = "u";
  source.dataName = "grey";
  world.reader = std::make_unique<DVIDPlaneReader>(source);
  world.buffer.resize(static_cast<std::size_t>(k_side) * k_side);
  // The node and data names, u and grey, must match the scenario and the source given to the
  // reader, or the two benchmarks would not read the same voxels.
  world.boxUrl = world.server->Address() + "/api/node/u/grey/raw/0_1_2/512_512_64/0_0_0?u=anonymous";
  // The names are the keys by which PrintRatios looks up the times. Real time is used because much
  // of the work is waiting for another process.
  benchmark::RegisterBenchmark("slice", Slice)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("curl", Curl)->UseRealTime()->Unit(benchmark::kMillisecond);
  return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
}
