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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "benchratio.h"
#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* k_refused = "Invalid argument for shooting confetti.";
constexpr const char* k_shooting = "Shooting confetti.";
const std::string k_projectName = "octree";

std::string Message(std::uint32_t id, const std::string& text) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)} +
         text + '\0';
}

// A pair socket dialled to `url`; the bench's client of both servers.
class Client {
 public:
  explicit Client(const std::string& url) {
    if (nng_pair0_open(&m_socket) != 0) return;
    m_open = true;
    const auto giveUp = Clock::now() + std::chrono::seconds(5);
    while (nng_dial(m_socket, url.c_str(), nullptr, 0) != 0) {
      if (Clock::now() > giveUp) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, 2000);
    m_dialled = true;
  }
  ~Client() {
    if (m_open) nng_close(m_socket);
  }
  bool Dialled() const { return m_dialled; }

  bool Send(const std::string& bytes) {
    return nng_send(m_socket, const_cast<char*>(bytes.data()), bytes.size(), 0) == 0;
  }
  // One reply: 1 a line (into `line`), 0 the end marker, -1 none (in time,
  // or at once when `wait` is false).
  int Receive(std::string* line, bool wait) {
    char* reply = nullptr;
    std::size_t size = 0;
    if (nng_recv(m_socket, &reply, &size, NNG_FLAG_ALLOC | (wait ? 0 : NNG_FLAG_NONBLOCK)) != 0) return -1;
    const bool marker = size == 2 && reply[0] == '\t' && reply[1] == '\0';
    if (!marker && line != nullptr) line->assign(reply, size > 0 ? size - 1 : 0);
    nng_free(reply, size);
    return marker ? 0 : 1;
  }
  // Sends and reads to the marker; the last line, or "" for no answer.
  std::string RoundTrip(const std::string& bytes) {
    if (!Send(bytes)) return {};
    std::string line;
    for (;;) {
      const int got = Receive(&line, true);
      if (got == 0) return line;
      if (got < 0) return {};
    }
  }

 private:
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  bool m_open = false;
  bool m_dialled = false;
};

// The application, the project in its library, and the echo peer; made
// once for the run.
struct Harness {
  TestSupport::TempDir home;
  TestSupport::TempDir dir;
  vxApplication* app = nullptr;
  Core* core = nullptr;
  std::string engineUrl;
  std::string echoUrl;
  pid_t echo = 0;
  std::string error;

  Harness() {
    // Its own home before the engine starts: the socket lies below it.
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
    if (!BenchSupport::MakeGlContext()) {
      error = "no OpenGL context";
      return;
    }
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      error = "data.vf did not mount";
      return;
    }
    BenchSupport::StdoutSilenced quiet;
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    app = new vxApplication();
    app->SetDPI(72, 72);
    app->SetHasGlfw(true);
    if (app->Init() != 0) {
      error = "the application did not start";
      return;
    }
    core = app->GetCore();
    engineUrl = core->GetNNGListener() != nullptr ? core->GetNNGListener()->GetAddress() : std::string();
    if (engineUrl.empty()) {
      error = "the engine is not listening";
      return;
    }
    TestSupport::EmptyVolumeLibrary(*core->GetVolumeLibrary());
    OctreeTesting::WriteProject(dir.Path(), glm::ivec3(32), 2, 1).Close();
    TestSupport::PutLibraryEntry(*core->GetVolumeLibrary(), k_projectName,
                                 (dir / k_projectName / (k_projectName + ".vxg")).string());
    StartEcho();
  }

  void StartEcho() {
    echoUrl = "ipc://" + (dir / "echo").string();
    int fds[2];
    if (pipe(fds) != 0) {
      error = "no pipe for the echo peer";
      return;
    }
    std::vector<std::string> words = {VOXMIRA_IPC_ECHO_PEER, echoUrl, k_refused};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const bool spawned = posix_spawn(&echo, VOXMIRA_IPC_ECHO_PEER, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char ready[6] = {};
    const bool said = spawned && read(fds[0], ready, 5) == 5 && std::string(ready) == "ready";
    close(fds[0]);
    if (!said) error = "the echo peer did not start";
  }

  ~Harness() {
    if (echo > 0) {
      kill(echo, SIGTERM);
      waitpid(echo, nullptr, 0);
    }
  }

  void Frame() const {
    app->Update(1.0f / 60.0f);
    app->EndFrameStep();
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
};

Harness* g_harness = nullptr;

Harness& Shared() {
  if (g_harness == nullptr) g_harness = new Harness();
  return *g_harness;
}

bool Ready(benchmark::State& state) {
  const Harness& h = Shared();
  if (h.error.empty()) return true;
  state.SkipWithError(h.error.c_str());
  return false;
}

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
  const int status = BenchSupport::RunAndPrintRatios<IpcRatioReporter>(argc, argv);
  // The application before the process's statics; the harness takes the
  // echo peer, the home and the project's folder with it.
  if (g_harness != nullptr) {
    if (g_harness->app != nullptr) {
      BenchSupport::StdoutSilenced quiet;
      g_harness->Close();
      g_harness->app->Free();
      delete g_harness->app;
    }
    delete g_harness;
  }
  return status;
}
