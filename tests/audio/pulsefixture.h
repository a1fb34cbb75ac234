#pragma once
// A private PulseAudio daemon standing in for the sound cards and the
// microphone of the audio device tests: two null sinks described "VoxOutA"
// and "VoxOutB" and a pipe source "VoxMic" fed from its FIFO at real-time
// pace (10 ms chunks of a 1 kHz tone, so capture never overruns), in a
// temporary runtime and home folder and reached through one unix socket.
// Start() sets PULSE_SERVER and ALSOFT_DRIVERS=pulse for this process and
// its children (pactl, parec): OpenAL reads its drivers at first use, so a
// program starts the daemon before anything opens OpenAL. The daemon ends
// by its pid.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/testfiles.h"

namespace AudioTest {

class PulseFixture {
 public:
  static constexpr int k_micRate = 48000;

  PulseFixture() = default;
  ~PulseFixture() { Stop(); }
  PulseFixture(const PulseFixture&) = delete;
  PulseFixture& operator=(const PulseFixture&) = delete;

  // False, with the reason, when the daemon does not answer within 5 s.
  bool Start(std::string* reason) {
    namespace fs = std::filesystem;
    m_folder = std::make_unique<TestSupport::TempDir>();
    const fs::path runtime = m_folder->Path() / "runtime";
    const fs::path home = m_folder->Path() / "home";
    fs::create_directories(runtime);
    fs::create_directories(home);
    ::chmod(runtime.c_str(), 0700);
    m_socket = (runtime / "native").string();
    m_fifo = (m_folder->Path() / "voxmic.fifo").string();
    const fs::path script = m_folder->Path() / "daemon.pa";
    {
      std::ofstream out(script);
      out << "load-module module-native-protocol-unix socket=" << m_socket << " auth-anonymous=1\n"
          << "load-module module-null-sink sink_name=voxouta sink_properties=device.description=VoxOutA\n"
          << "load-module module-null-sink sink_name=voxoutb sink_properties=device.description=VoxOutB\n"
          << "load-module module-pipe-source source_name=voxmic file=" << m_fifo << " format=s16le rate="
          << k_micRate << " channels=1 source_properties=device.description=VoxMic\n"
          << "set-default-sink voxouta\n"
          << "set-default-source voxmic\n";
    }
    m_log = (m_folder->Path() / "daemon.log").string();
    const pid_t pid = ::fork();
    if (pid < 0) {
      *reason = "fork failed";
      return false;
    }
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
      ::setenv("PULSE_STATE_PATH", (home / "state").c_str(), 1);
      const int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "-F", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    m_pid = pid;
    ::setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "pulse", 1);
    // Clients of the tests find their runtime folder here too.
    ::setenv("PULSE_RUNTIME_PATH", runtime.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (TestSupport::RunCommand("pactl info >/dev/null 2>&1") == 0 && fs::exists(m_fifo)) {
        StartFeeder();
        return true;
      }
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        *reason = "pulseaudio ended at start: " + TestSupport::ReadFileBytes(m_log);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *reason = "pulseaudio did not answer pactl within 5 s: " + TestSupport::ReadFileBytes(m_log);
    Stop();
    return false;
  }

  void Stop() {
    m_feeding.store(false);
    if (m_feeder.joinable()) m_feeder.join();
    if (m_fifoFd >= 0) ::close(m_fifoFd);
    m_fifoFd = -1;
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 250 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (::waitpid(m_pid, &status, WNOHANG) == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
      }
      m_pid = -1;
    }
  }

  // What pactl prints for `arguments` (its exit status in *status).
  static std::string Pactl(const std::string& arguments, int* status = nullptr) {
    std::string output;
    const int code = TestSupport::RunCommand("pactl " + arguments + " 2>&1", &output);
    if (status != nullptr) *status = code;
    return output;
  }
  // The "Description:" values of `pactl list sinks|sources`, in its order.
  static std::vector<std::string> Descriptions(const std::string& kind) {
    std::vector<std::string> names;
    const std::string text = Pactl("list " + kind);
    std::size_t at = 0;
    const std::string key = "Description: ";
    while ((at = text.find(key, at)) != std::string::npos) {
      at += key.size();
      const std::size_t end = text.find('\n', at);
      names.push_back(text.substr(at, end - at));
      at = end;
    }
    return names;
  }
  // How many clients of the daemon are connected (pactl's own included).
  static int ClientCount() {
    const std::string text = Pactl("list short clients");
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
  }

  // How many recording streams the daemon has (the scene's microphone and
  // parec's among them), and a wait of up to 5 s for `count` of them.
  static int SourceOutputCount() {
    const std::string text = Pactl("list short source-outputs");
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
  }
  static bool WaitForSourceOutputs(int count) {
    for (int i = 0; i < 250 && SourceOutputCount() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return SourceOutputCount() == count;
  }
  // The root mean square, on a 0-1 scale, of one channel of a raw file of
  // interleaved 16-bit samples (as StartRecording writes).
  static double RawRms(const std::filesystem::path& path, int channels = 1, int channel = 0) {
    const std::string bytes = TestSupport::ReadFileBytes(path);
    const std::size_t frames = bytes.size() / (2u * static_cast<std::size_t>(channels));
    if (frames == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
      std::int16_t s = 0;
      std::memcpy(&s, bytes.data() + 2 * (f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)), 2);
      sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(frames)) / 32768.0;
  }

  // parec recording `source` (a sink's monitor: "voxouta.monitor") into
  // `file` as raw signed 16-bit samples at 48 kHz, mono or (with 2
  // `channels`) interleaved left and right, until StopRecording.
  static pid_t StartRecording(const std::string& source, const std::string& file, int channels = 1) {
    // Made before the fork: the child of a threaded program only execs.
    const std::string channelsArgument = "--channels=" + std::to_string(channels);
    const std::string logPath = file + ".log";
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) ::_exit(126);
    ::dup2(out, 1);
    // What parec says goes beside the recording (<file>.log).
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) ::dup2(log, 2);
    ::execlp("parec", "parec", "--raw", "--latency-msec=20", "--format=s16le", "--rate=48000", channelsArgument.c_str(), "-d",
             source.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  static void StopRecording(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // The microphone says `samples` (16-bit mono at k_micRate) from the next
  // chunk on, at the same pace, and is silent after them. True once every
  // sample is in the pipe.
  void Speak(std::vector<std::int16_t> samples) {
    std::lock_guard<std::mutex> hold(m_voiceLock);
    m_voice = std::move(samples);
    m_voiceAt = 0;
    m_spoken = true;
  }
  bool VoiceDone() {
    std::lock_guard<std::mutex> hold(m_voiceLock);
    return m_spoken && m_voiceAt >= m_voice.size();
  }

  pid_t Pid() const { return m_pid; }
  const std::filesystem::path& Folder() const { return m_folder->Path(); }

 private:
  // 10 ms of a 1 kHz tone at a time, at the pace of the clock: the pipe
  // source reads what it is given, no faster.
  void StartFeeder() {
    m_fifoFd = ::open(m_fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (m_fifoFd < 0) return;
    m_feeding.store(true);
    m_feeder = std::thread([this] {
      constexpr int k_chunk = k_micRate / 100;
      std::vector<std::int16_t> chunk(k_chunk);
      std::int64_t sample = 0;
      // 100 ms ahead of the clock: the pipe source reads at its own pace
      // and puts silence where the pipe is empty, so a feeder woken late on
      // a loaded machine would leave gaps in the voice; the lead covers the
      // lateness and stays far below what the pipe holds.
      auto next = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
      while (m_feeding.load()) {
        {
          std::lock_guard<std::mutex> hold(m_voiceLock);
          for (int i = 0; i < k_chunk; ++i, ++sample) {
            std::int16_t value = 0;
            if (!m_spoken)
              value = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(sample) / k_micRate));
            else if (m_voiceAt < m_voice.size())
              value = m_voice[m_voiceAt++];
            chunk[static_cast<std::size_t>(i)] = value;
          }
        }
        // A full pipe drops the chunk rather than stalling the clock.
        [[maybe_unused]] const ssize_t written = ::write(m_fifoFd, chunk.data(), chunk.size() * 2);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    });
  }

  std::unique_ptr<TestSupport::TempDir> m_folder;
  std::string m_socket;
  std::string m_fifo;
  std::string m_log;
  pid_t m_pid = -1;
  int m_fifoFd = -1;
  std::atomic<bool> m_feeding{false};
  std::mutex m_voiceLock;
  std::vector<std::int16_t> m_voice;
  std::size_t m_voiceAt = 0;
  bool m_spoken = false;
  std::thread m_feeder;
};

// Tests of one suite share one daemon: started before the suite's first
// test (a failure with the reason when it does not answer) and stopped
// after its last.
class PulseSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pulse = std::make_unique<PulseFixture>();
    std::string reason;
    if (!s_pulse->Start(&reason)) FAIL() << reason;
  }
  static void TearDownTestSuite() { s_pulse.reset(); }
  static PulseFixture& Pulse() { return *s_pulse; }

 private:
  static inline std::unique_ptr<PulseFixture> s_pulse;
};

}  // namespace AudioTest
