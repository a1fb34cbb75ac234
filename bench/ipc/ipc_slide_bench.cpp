// Setting a large TV slide through the command server against PIL and
// numpy doing the picture work of it, in the same run, on one started
// application (its own home, so its socket and slides folder are nobody
// else's):
//
//   BM_SlideThroughCommand     command 14 naming a 4,000 x 3,000 RGB PNG,
//                              served by tests/ipc/scripts/slide_server.py on
//                              127.0.0.1 as the cloud site's slide service:
//                              from the send to the end marker, while this
//                              thread runs frames (Update, no drawing) and
//                              reads between them. The command's whole road:
//                              the HTTP exchange, the JSON and Base64 of the
//                              reply, the stored file, the PNG decoding, the
//                              flip and letterbox on a worker, and the upload
//                              to the room's display on the frame thread.
//   BM_PilDecodeAndLetterbox   the peer: PIL's decoding of the same file and
//                              numpy's flip and letterbox into the same 3:2
//                              frame (tests/ipc/scripts/slide_images.py),
//                              timed inside the Python process, so the
//                              interpreter's start is not counted.
//
// Medians of repetitions; the ratio is printed after the runs. Needs an X
// display (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and the
// build's data.vf.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "ipc/ipcbench.h"
#include "roommanager/roommanager.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

using IpcBench::Client;
using IpcBench::Clock;
using IpcBench::Message;
namespace fs = std::filesystem;

constexpr int k_width = 4000;
constexpr int k_height = 3000;
const std::string k_set = "Set TV slide.";

std::string Scripts() { return VOXMIRA_SLIDE_SCRIPTS; }

// The application, the slide and the slide service; made once for the run.
struct Harness : IpcBench::EngineHarness {
  TestSupport::TempDir dir;
  fs::path png;
  std::unique_ptr<TestSupport::PortServer> server;

  Harness() {
    png = dir / "slide.png";
    std::string output;
    if (TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                    TestSupport::ShellQuote(Scripts() + "/slide_images.py") + " big " +
                                    TestSupport::ShellQuote(png.string()) + " " + std::to_string(k_width) + " " +
                                    std::to_string(k_height) + " 2>&1",
                                &output) != 0) {
      error = "the slide was not written: " + output;
      return;
    }
    if (!LoadResources()) return;
    BenchSupport::StdoutSilenced quiet;
    if (!StartApplication()) return;
    core->GetRoom()->SetRoomVisibleState(false);
    // Its input closes with the harness; SIGTERM ends it at once.
    server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, Scripts() + "/slide_server.py", "--plan", (dir / "plan.json").string(),
                                 "--log", (dir / "requests.log").string(), "--limit", "3600"},
        TestSupport::PortServer::Ending{.grace = std::chrono::milliseconds(0), .endSignal = SIGTERM});
    if (server->Port() <= 0) {
      error = "the slide service did not start";
      return;
    }
    ConfigManager::SetStringVariable("cloudSiteAddress", server->Address());
    TestSupport::WriteFileBytes(dir / "plan.json", "{\"slide\": {\"file\": " + TestSupport::JsonString(png.string()) +
                                                       ", \"fileName\": \"bench.png\"}}");
  }
};

Harness& Shared() { return IpcBench::Shared<Harness>(); }
bool Ready(benchmark::State& state) { return IpcBench::Ready<Harness>(state); }

void BM_SlideThroughCommand(benchmark::State& state) {
  if (!Ready(state)) return;
  Harness& h = Shared();
  Client client(h.engineUrl);
  if (!client.Dialled()) {
    state.SkipWithError("the client did not connect");
    return;
  }
  const std::string message = Message(14, "bench/bench.png");
  for (auto _ : state) {
    // Nothing of the last round still running.
    TaskManager::GetInstance()->WaitForAll();
    h.Frame();
    const auto start = Clock::now();
    if (!client.Send(message)) {
      state.SkipWithError("the send failed");
      return;
    }
    std::string line;
    int got = -1;
    const auto giveUp = start + std::chrono::seconds(60);
    while (got != 0 && Clock::now() < giveUp) {
      h.Frame();
      while ((got = client.Poll(&line)) == 1) {
      }
    }
    const auto end = Clock::now();
    const glm::ivec3 size = h.core->GetRoom()->GetSlideRaster().GetSize();
    // 4:3 in a 3:2 frame: as high as the picture, half as wide again.
    if (got != 0 || line != k_set || size != glm::ivec3(k_height * 3 / 2, k_height, 1)) {
      state.SkipWithError(("the command answered \"" + line + "\"").c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_PilDecodeAndLetterbox(benchmark::State& state) {
  if (!Ready(state)) return;
  const Harness& h = Shared();
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(Scripts() + "/slide_images.py") + " letterbox " +
                              TestSupport::ShellQuote(h.png.string()) + " 1";
  for (auto _ : state) {
    std::string output;
    if (TestSupport::RunCommand(command, &output) != 0) {
      state.SkipWithError(("the peer failed: " + output).c_str());
      return;
    }
    state.SetIterationTime(std::atof(output.c_str()));
  }
}

BENCHMARK(BM_SlideThroughCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_PilDecodeAndLetterbox)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5);

class SlideRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    PrintPairRatios({{"BM_SlideThroughCommand", "BM_PilDecodeAndLetterbox"}}, 24, 26);
    const Harness* harness = IpcBench::Instance<Harness>();
    if (harness != nullptr && harness->error.empty()) {
      std::error_code error;
      const auto bytes = fs::file_size(harness->png, error);
      std::printf("  (a %d x %d RGB PNG of %.1f MiB)\n", k_width, k_height,
                  error ? 0.0 : static_cast<double>(bytes) / (1 << 20));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The harness takes the server, the home and the slide with it.
  return IpcBench::RunBenches<SlideRatioReporter, Harness>(argc, argv);
}
