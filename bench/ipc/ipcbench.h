#pragma once
// What the command server's benches share: a client of a pair socket on
// nng's C API alone, the application started once per run in a home of the
// run's own (so its socket is nobody else's), and the end of the run that
// frees the application before the process's statics go.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "benchratio.h"
#include "core/core.h"
#include "foundation/voxels/benchglcontext.h"
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/dataarchive.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

namespace IpcBench {

using Clock = std::chrono::steady_clock;

// A command's message: the id little-endian, the text, its NUL.
inline std::string Message(std::uint32_t id, const std::string& text) {
  return std::string{static_cast<char>(id), static_cast<char>(id >> 8), static_cast<char>(id >> 16),
                     static_cast<char>(id >> 24)} +
         text + '\0';
}

// A pair socket dialled to `url`, which it keeps trying for 5 s (a peer
// just started may not listen yet).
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
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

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
  // One reply without waiting, for reading between frames.
  int Poll(std::string* line) { return Receive(line, false); }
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

// The started application of a bench's harness. Its home is set before the
// engine starts: the socket lies below it. A harness derives from it, and
// starts the engine as
//   if (!LoadResources()) return;
//   BenchSupport::StdoutSilenced quiet;
//   if (!StartApplication()) return;
// keeping the engine's chatter out of the report for the rest of its start.
struct EngineHarness {
  TestSupport::TempDir home;
  vxApplication* app = nullptr;
  Core* core = nullptr;
  std::string engineUrl;
  std::string error;  // why the harness is not there; empty when it is

  EngineHarness() { setenv(Platform::k_homeRootVariable, home.Path().c_str(), 1); }
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // An OpenGL context and the build's data.vf.
  bool LoadResources() {
    if (!BenchSupport::MakeGlContext()) {
      error = "no OpenGL context";
      return false;
    }
    if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) {
      error = "data.vf did not mount";
      return false;
    }
    return true;
  }
  // The application as a host starts it, listening on its socket.
  bool StartApplication() {
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    app = new vxApplication();
    app->SetDPI(72, 72);
    app->SetHasGlfw(true);
    if (app->Init() != 0) {
      error = "the application did not start";
      return false;
    }
    core = app->GetCore();
    engineUrl = core->GetNNGListener() != nullptr ? core->GetNNGListener()->GetAddress() : std::string();
    if (engineUrl.empty()) {
      error = "the engine is not listening";
      return false;
    }
    return true;
  }

  // One frame: Update, no drawing.
  void Frame() const {
    app->Update(1.0f / 60.0f);
    app->EndFrameStep();
  }
  // Before the application is freed: nothing still running. A harness may
  // hide it with its own.
  void Settle() const { TaskManager::GetInstance()->WaitForAll(); }
};

// The harness of a bench program, made at the first bench that asks.
template <class Harness>
Harness*& Instance() {
  static Harness* harness = nullptr;
  return harness;
}
template <class Harness>
Harness& Shared() {
  Harness*& harness = Instance<Harness>();
  if (harness == nullptr) harness = new Harness();
  return *harness;
}
// False, with the bench skipped for the harness's reason, when it is not
// there.
template <class Harness>
bool Ready(benchmark::State& state) {
  const Harness& h = Shared<Harness>();
  if (h.error.empty()) return true;
  state.SkipWithError(h.error.c_str());
  return false;
}

// Runs the benches and prints the reporter's ratios; then the application
// goes before the process's statics, and the harness takes its children and
// folders with it.
template <class Reporter, class Harness>
int RunBenches(int argc, char** argv) {
  const int status = BenchSupport::RunAndPrintRatios<Reporter>(argc, argv);
  Harness*& harness = Instance<Harness>();
  if (harness != nullptr) {
    if (harness->app != nullptr) {
      BenchSupport::StdoutSilenced quiet;
      harness->Settle();
      harness->app->Free();
      delete harness->app;
    }
    delete harness;
    harness = nullptr;
  }
  return status;
}

}  // namespace IpcBench
