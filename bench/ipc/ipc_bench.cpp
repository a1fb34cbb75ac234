// The command server against peers measured in the same run, on one started
// application (its own home, so its socket is nobody else's):
//
//   BM_EngineInlineRoundTrip   one exchange with the engine over its IPC
//                              socket: id 7 with a count that is not one
//                              ("x"), answered on the listener's thread with
//                              "Invalid argument for shooting confetti." and
//                              the end marker.
//   BM_EchoRoundTrip           the peer: ipc_echo_peer, a C program on nng
//                              alone listening on the same transport, that
//                              answers every message with the same two
//                              messages. The same client for both.
//   BM_EngineFrameThreadRoundTrip
//                              id 7 with "1": the pool's task installs the
//                              completion, the frame thread (this thread,
//                              running the frame's callbacks) answers, the
//                              listener finds the answer at its next 10 ms
//                              poll. For the share of the poll.
//
//   BM_OpenThroughCommand      command 0 naming a library project (the
//                              frame bench's 128^3 project): from the send to
//                              the end marker, while this thread runs frames
//                              (Update, no drawing) and reads between them.
//   BM_RestoreCardDirectly     the peer: the same card restored through
//                              CardManager::RestoreState in the same frame
//                              loop, until the project is current and idle
//                              (the command's own test).
//     Each opening starts from a closed project; only the opening is timed.
//
// Medians of repetitions; the ratios are printed after the runs. Needs an X
// display (xvfb-run -a -s "-screen 0 1280x1024x24 -noreset") and the build's
// data.vf.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchratio.h"
#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "core/core.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "ipc/ipcbench.h"
#include "ipc/nnglistener.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "vxapplication/vxapplication.h"

namespace {

using IpcBench::Client;
using IpcBench::Clock;
using IpcBench::Message;

constexpr const char* k_refused = "Invalid argument for shooting confetti.";
constexpr const char* k_shooting = "Shooting confetti.";
const std::string k_projectName = "octree";

// The application, the project in its library, and the echo peer; made
// once for the run.
struct Harness : IpcBench::EngineHarness {
  TestSupport::TempDir dir;
  std::string echoUrl;
  std::unique_ptr<TestSupport::ChildProgram> echo;

  Harness() {
    if (!LoadResources()) return;
    BenchSupport::StdoutSilenced quiet;
    if (!StartApplication()) return;
    TestSupport::EmptyVolumeLibrary(*core->GetVolumeLibrary());
    OctreeTesting::WriteProject(dir.Path(), glm::ivec3(32), 2, 1).Close();
    TestSupport::PutLibraryEntry(*core->GetVolumeLibrary(), k_projectName,
                                 (dir / k_projectName / (k_projectName + ".vxg")).string());
    StartEcho();
  }

  void StartEcho() {
    echoUrl = "ipc://" + (dir / "echo").string();
    echo = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{VOXMIRA_IPC_ECHO_PEER, echoUrl, k_refused});
    const bool said = echo->Started() && echo->ReadLine(std::chrono::seconds(20)) == "ready";
    // It prints nothing more.
    echo->CloseOutput();
    if (!said) error = "the echo peer did not start";
  }

  ~Harness() {
    if (echo) echo->KillAndWait(SIGTERM);
  }

  bool ProjectReady() const {
    const VoxelProject* current = core->GetCurrentProject();
    return current != nullptr && current->GetProjectName() == k_projectName && !current->IsBusy();
  }
  // Back to an empty room, nothing of the last opening still running.
  void Close() const {
    app->CloseOpenedProject();
    for (int frame = 0; frame < 3; ++frame) {
      TaskManager::GetInstance()->WaitForAll();
      Frame();
    }
  }
  // Before the application is freed.
  void Settle() const { Close(); }
};

Harness& Shared() { return IpcBench::Shared<Harness>(); }
bool Ready(benchmark::State& state) { return IpcBench::Ready<Harness>(state); }

void InlineRoundTrip(benchmark::State& state, const std::string& url) {
  Client client(url);
  if (!client.Dialled()) {
    state.SkipWithError("the client did not connect");
    return;
  }
  const std::string message = Message(7, "x");
  for (auto _ : state) {
    if (client.RoundTrip(message) != k_refused) {
      state.SkipWithError("another answer");
      return;
    }
  }
}

void BM_EngineInlineRoundTrip(benchmark::State& state) {
  if (Ready(state)) InlineRoundTrip(state, Shared().engineUrl);
}

void BM_EchoRoundTrip(benchmark::State& state) {
  if (Ready(state)) InlineRoundTrip(state, Shared().echoUrl);
}

void BM_EngineFrameThreadRoundTrip(benchmark::State& state) {
  if (!Ready(state)) return;
  Client client(Shared().engineUrl);
  if (!client.Dialled()) {
    state.SkipWithError("the client did not connect");
    return;
  }
  const std::string message = Message(7, "1");
  for (auto _ : state) {
    if (!client.Send(message)) {
      state.SkipWithError("the send failed");
      return;
    }
    std::string line;
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    int got = -1;
    while (got != 0 && Clock::now() < giveUp) {
      TaskManager::GetInstance()->ProcessCallbacks();
      while ((got = client.Receive(&line, false)) == 1) {
      }
    }
    if (got != 0 || line != k_shooting) {
      state.SkipWithError("no answer, or another");
      return;
    }
  }
}

void BM_OpenThroughCommand(benchmark::State& state) {
  if (!Ready(state)) return;
  Harness& h = Shared();
  Client client(h.engineUrl);
  if (!client.Dialled()) {
    state.SkipWithError("the client did not connect");
    return;
  }
  const std::string message = Message(0, k_projectName);
  const std::string expected = "Opened project " + k_projectName + ".";
  for (auto _ : state) {
    h.Close();
    const auto start = Clock::now();
    if (!client.Send(message)) {
      state.SkipWithError("the send failed");
      return;
    }
    std::string line;
    int got = -1;
    for (int frame = 0; frame < 5000 && got != 0; ++frame) {
      h.Frame();
      while ((got = client.Receive(&line, false)) == 1) {
      }
    }
    const auto end = Clock::now();
    if (got != 0 || line != expected || !h.ProjectReady()) {
      state.SkipWithError(("the opening answered \"" + line + "\"").c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_RestoreCardDirectly(benchmark::State& state) {
  if (!Ready(state)) return;
  Harness& h = Shared();
  for (auto _ : state) {
    h.Close();
    const auto start = Clock::now();
    CardRecord card;
    card.m_projectName = k_projectName;
    h.core->GetCardManager()->RestoreState(card, std::string());
    bool ready = false;
    for (int frame = 0; frame < 5000 && !ready; ++frame) {
      h.Frame();
      ready = h.ProjectReady();
    }
    const auto end = Clock::now();
    if (!ready) {
      state.SkipWithError("the project did not open");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

BENCHMARK(BM_EngineInlineRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_EngineFrameThreadRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50)->Repetitions(5);
BENCHMARK(BM_OpenThroughCommand)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5);
BENCHMARK(BM_RestoreCardDirectly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(5);

class IpcRatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const double engine = MedianTime("BM_EngineInlineRoundTrip");
    const double echo = MedianTime("BM_EchoRoundTrip");
    const double frameThread = MedianTime("BM_EngineFrameThreadRoundTrip");
    const double command = MedianTime("BM_OpenThroughCommand");
    const double direct = MedianTime("BM_RestoreCardDirectly");
    std::printf("\nmedians, ratio against the peer of the same run:\n");
    if (engine > 0.0 && echo > 0.0) {
      std::printf("  inline command round trip %.1f us, C nng echo of the same two messages %.1f us, ratio %.2f\n",
                  engine, echo, engine / echo);
    }
    if (frameThread > 0.0) {
      std::printf("  a command answered on the frame thread %.2f ms (the listener's poll step is %d ms)\n",
                  frameThread, NNGListener::k_pollMs);
    }
    if (command > 0.0 && direct > 0.0) {
      std::printf("  opening through command 0 %.2f ms, CardManager::RestoreState of the same card %.2f ms, "
                  "ratio %.2f (difference %.2f ms)\n",
                  command, direct, command / direct, command - direct);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The harness's Settle closes the last opening before the application
  // goes.
  return IpcBench::RunBenches<IpcRatioReporter, Harness>(argc, argv);
}
