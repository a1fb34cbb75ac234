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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "roommanager/roommanager.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int k_width = 4000;
constexpr int k_height = 3000;
const std::string k_set = "Set TV slide.";

std::string Scripts() { return VOXMIRA_SLIDE_SCRIPTS; }

std::string Message(std::uint32_t id, const std::string& text) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)} +
         text + '\0';
}

// A pair socket dialled to the engine; reads without blocking between the
// frames.
class Client {
 public:
  explicit Client(const std::string& url) {
    if (nng_pair0_open(&m_socket) != 0) return;
    m_open = true;
    m_dialled = nng_dial(m_socket, url.c_str(), nullptr, 0) == 0;
  }
  ~Client() {
    if (m_open) nng_close(m_socket);
  }
  bool Dialled() const { return m_dialled; }
  bool Send(const std::string& bytes) {
    return nng_send(m_socket, const_cast<char*>(bytes.data()), bytes.size(), 0) == 0;
  }
  // 1 a line (into `line`), 0 the end marker, -1 nothing yet.
  int Poll(std::string* line) {
    char* reply = nullptr;
    std::size_t size = 0;
    if (nng_recv(m_socket, &reply, &size, NNG_FLAG_ALLOC | NNG_FLAG_NONBLOCK) != 0) return -1;
    const bool marker = size == 2 && reply[0] == '\t' && reply[1] == '\0';
    if (!marker) line->assign(reply, size > 0 ? size - 1 : 0);
    nng_free(reply, size);
    return marker ? 0 : 1;
  }

 private:
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  bool m_open = false;
  bool m_dialled = false;
};

// The application, the slide and the slide service; made once for the run.
struct Harness {
  TestSupport::TempDir home;
  TestSupport::TempDir dir;
  fs::path png;
  vxApplication* app = nullptr;
  Core* core = nullptr;
  std::string engineUrl;
  pid_t server = 0;
  int serverInput = -1;
  std::string error;

  Harness() {
    setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1);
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
    core->GetRoom()->SetRoomVisibleState(false);
    const int port = StartServer();
    if (port <= 0) {
      error = "the slide service did not start";
      return;
    }
    ConfigManager::SetStringVariable("cloudSiteAddress", "http://127.0.0.1:" + std::to_string(port));
    TestSupport::WriteFileBytes(dir / "plan.json", "{\"slide\": {\"file\": " + TestSupport::JsonString(png.string()) +
                                                       ", \"fileName\": \"bench.png\"}}");
  }

  // The server's port, 0 when it did not say.
  int StartServer() {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return 0;
    std::vector<std::string> words = {VOXMIRA_PYTHON,           Scripts() + "/slide_server.py",
                                      "--plan",                 (dir / "plan.json").string(),
                                      "--log",                  (dir / "requests.log").string(),
                                      "--limit",                "3600"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const bool spawned = posix_spawn(&server, VOXMIRA_PYTHON, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    serverInput = input[1];
    std::string line;
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (spawned && line.find('\n') == std::string::npos && Clock::now() < giveUp) {
      pollfd ready{output[0], POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[64];
      const ssize_t got = read(output[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<std::size_t>(got));
    }
    close(output[0]);
    if (!spawned) server = 0;
    return std::atoi(line.c_str());
  }

  ~Harness() {
    if (serverInput >= 0) close(serverInput);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }

  void Frame() const {
    app->Update(1.0f / 60.0f);
    app->EndFrameStep();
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
    if (g_harness != nullptr && g_harness->error.empty()) {
      std::error_code error;
      const auto bytes = fs::file_size(g_harness->png, error);
      std::printf("  (a %d x %d RGB PNG of %.1f MiB)\n", k_width, k_height,
                  error ? 0.0 : static_cast<double>(bytes) / (1 << 20));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<SlideRatioReporter>(argc, argv);
  // The application before the process's statics; the harness takes the
  // server, the home and the slide with it.
  if (g_harness != nullptr) {
    if (g_harness->app != nullptr) {
      BenchSupport::StdoutSilenced quiet;
      TaskManager::GetInstance()->WaitForAll();
      g_harness->app->Free();
      delete g_harness->app;
    }
    delete g_harness;
  }
  return status;
}
