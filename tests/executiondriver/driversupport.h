#pragma once
// What the driver's run tests share: the X server and home folder of the
// test process, a log sink that any thread may write to, the answers to
// assertion boxes, and a view of the driver's window from a connection of
// the test's own (the driver's GLFW connection belongs to its frame
// thread).
//
// Under CTest each test is a process of its own on the fixture's Xvfb
// (support/xvfb_fixture.py), with HOME and the XDG folders in a folder of
// its own below the fixture's. Run by hand, a test uses DISPLAY as it is and
// a temporary home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>

#include "executiondriver/glfwcall.h"
#include "misc/logging.h"
#include "platform/messagebox.h"
#include "support/dataarchive.h"
#include "support/keepmesaloaded.h"
#include "configsettings/configmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace DriverTest {

namespace fs = std::filesystem;

// The X server and the home folder; false, with the reason, when there is
// no X server to use.
#if defined(__SANITIZE_ADDRESS__)
// Mesa's GLX client and driver stay mapped until the process ends, so that
// the leak checker can still name them in the allocations they keep (see
// tests/sanitizers/lsan-gl.supp) from the first frame of a fast unwind. The
// full unwind on every allocation that naming them would need otherwise
// deadlocks libgcc's unwinder when llvmpipe registers the frames of a shader
// it has just compiled.
inline void KeepMesaMapped() {
  static const bool kept = [] {
    TestSupport::KeepMesaLoaded(/*withGlxClient=*/true);
    return true;
  }();
  (void)kept;
}
#else
inline void KeepMesaMapped() {}
#endif

inline bool PrepareEnvironment(std::string* reason) {
  KeepMesaMapped();
  const char* fixture = std::getenv("VOXMIRA_XVFB_DIR");
  if (fixture != nullptr) {
    // DISPLAY is the fixture's server already: the test main set it.
    const char* home = std::getenv("HOME");
    // Each test starts from an empty home folder of its own, which lies
    // below the fixture's folder (never the user's).
    if (home != nullptr && std::string(home).rfind(fixture, 0) == 0) {
      fs::remove_all(home);
      fs::create_directories(home);
      // The run-time folder of its sockets, empty and private as the
      // session manager makes it.
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (runtime != nullptr && std::string(runtime).rfind("/tmp/vxrt-", 0) == 0) {
        fs::remove_all(runtime);
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
      }
    }
  } else {
    static const std::string home = [] {
      char pattern[] = "/tmp/voxmira-driver-test-XXXXXX";
      const char* made = mkdtemp(pattern);
      return std::string(made ? made : "/tmp");
    }();
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                             "XDG_DOCUMENTS_DIR"}) {
      unsetenv(name);
    }
  }
  unsetenv("VOXMIRA_HOME_ROOT");
  if (std::getenv("DISPLAY") == nullptr) {
    *reason = "no X server: run through ctest (its Xvfb fixture) or under xvfb-run";
    return false;
  }
  return true;
}

// The build's resources and the configuration, as the start-up's resource
// set-up provides them: the archive, the configuration, the loaders'
// folders. The start-up does the same again (the tests run in the build
// folder, where data.vf lies); done here beforehand so that a test can
// prepare the configuration.
inline bool MountResources() {
  if (!TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)) return false;
  ConfigManager::LoadConfig();
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  return true;
}

// The log of every thread, kept in order. A driver thread that loaded the
// sink before the log put the one before back may call it after the log has
// gone: the sink checks for a log under the lock that its removal takes.
class SharedLog {
 public:
  SharedLog() {
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      s_instance = this;
    }
    m_saved = LoggingFunc;
    LoggingFunc = &Sink;
  }
  ~SharedLog() {
    LoggingFunc = m_saved;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_instance = nullptr;
  }
  SharedLog(const SharedLog&) = delete;
  SharedLog& operator=(const SharedLog&) = delete;

  std::string Text() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    return m_text;
  }
  bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream stream(Text());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(s_mutex);
    m_text.clear();
  }

 private:
  static void Sink(const char* format, va_list arguments) {
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_instance == nullptr) return;
    s_instance->m_text += buffer;
  }

  // Guards s_instance and the text.
  static inline std::mutex s_mutex;
  std::string m_text;
  LogSinkFunc m_saved = nullptr;
  static inline SharedLog* s_instance = nullptr;
};

// Answers every assertion box with "Continue" (the last button) and keeps
// the texts of the boxes shown.
class AssertionBoxes {
 public:
  AssertionBoxes() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_texts.push_back(request.text);
      return request.buttons.empty() ? Platform::k_answerOk : request.buttons.back().id;
    });
  }
  ~AssertionBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  AssertionBoxes(const AssertionBoxes&) = delete;
  AssertionBoxes& operator=(const AssertionBoxes&) = delete;

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    texts.swap(m_texts);
    return texts;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_texts;
  Platform::MessageBoxHandler m_saved;
};

// Waits, without a time limit of the test's own, for a condition another
// thread brings about; gives up (false) after a generous minute, so that a
// driver that hangs fails the test instead of stopping the run.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Frames that reached the event poll.
inline std::uint64_t PolledFrames() { return GlfwCall::Count("glfwPollEvents"); }

// Runs a command, returning its exit status and standard output.
inline int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Script(const char* name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }

// The window as the X server sees it, from a connection of the test's own.
// kNone: no such window.
enum class WindowView { kNone, kHidden, kShown };
WindowView ViewWindow(unsigned long window);
// What a window manager sends when the user closes the window. Needs a run
// whose GLFW is initialised.
void SendCloseRequest(unsigned long window);

}  // namespace DriverTest
