// A room server with no window and no Core, for the tests that put one in a
// private network beside Python clients:
//
//   roomhost --name NAME [--code CODE] [--seconds N] [--state PATH] [--log PATH]
//
// It prints the server's lines as they happen, one flushed line each (with
// --log into that file instead, so that a flood of warnings costs the
// server what writing a log file costs, not what a reader's pace allows), runs
// until its standard input closes or N seconds (default 30) have passed,
// then stops the server and prints
//   "ticks T gap-ms G refused R peak-kib K"
// (T ticks, G the longest time between two ticks as it saw them, R the
// refused datagrams and messages, K its peak resident size), and with
// --state writes the server's world state there in its stored form.
// Exit status 0, or 1 when the server could not start or the state could
// not be written.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "misc/logging.h"
#include "multiplayer/multiplayerserver.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

std::FILE* g_log = stdout;

void PrintLine(const char* format, va_list arguments) {
  char text[2048];
  va_list copy;
  va_copy(copy, arguments);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  // One line per call, whatever the line carried: a reader takes lines.
  std::string line(text);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::fprintf(g_log, "%s\n", line.c_str());
  if (g_log == stdout) std::fflush(stdout);
}

// Whether standard input has closed, waiting at most `ms`.
bool InputClosed(int ms) {
  pollfd input{0, POLLIN, 0};
  if (poll(&input, 1, ms) <= 0) return false;
  char scratch[256];
  return read(0, scratch, sizeof scratch) <= 0;
}

bool WriteState(StateSync::WorldState& state, const std::string& path) {
  VF::FileHandle form(new VF::MemoryFileAppenable(), VF::Path());
  state.Write(form);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(form.GetPointerConst(), static_cast<std::streamsize>(form.GetSize()));
  out.close();
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = "Room";
  std::string code;
  std::string statePath;
  int seconds = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--name") name = argv[i + 1];
    else if (option == "--code") code = argv[i + 1];
    else if (option == "--state") statePath = argv[i + 1];
    else if (option == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (option == "--log") {
      g_log = std::fopen(argv[i + 1], "w");
      if (g_log == nullptr) {
        std::fprintf(stderr, "roomhost: cannot write %s\n", argv[i + 1]);
        return 1;
      }
    }
    else {
      std::fprintf(stderr, "roomhost: unknown option %s\n", option.c_str());
      return 1;
    }
  }
  StateProcessorRegister();
  LoggingFunc.store(PrintLine);

  MultiplayerServer server;
  server.SetAccessCode(code);
  server.Run(name);
  if (!server.IsRunning()) {
    std::printf("not running\n");
    return 1;
  }
  std::printf("running\n");
  std::fflush(stdout);

  // The host's view of the ticks: the state number grows once per tick.
  const auto began = std::chrono::steady_clock::now();
  auto lastChange = began;
  std::int32_t lastNumber = server.GetStateNumber();
  double longestGapMs = 0.0;
  while (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds) && !InputClosed(2)) {
    const std::int32_t number = server.GetStateNumber();
    const auto now = std::chrono::steady_clock::now();
    if (number != lastNumber) {
      if (lastNumber != 0) {
        longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - lastChange).count());
      }
      lastNumber = number;
      lastChange = now;
    }
  }
  const std::int32_t ticks = server.GetStateNumber();
  server.Stop();
  LoggingFunc.store(nullptr);
  if (g_log != stdout) std::fclose(g_log);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("ticks %d gap-ms %.1f refused %llu peak-kib %ld\n", static_cast<int>(ticks), longestGapMs,
              static_cast<unsigned long long>(server.GetRefusedCount()), usage.ru_maxrss);
  if (!statePath.empty()) {
    if (!WriteState(server.GetWorldState(), statePath)) {
      std::printf("cannot write %s\n", statePath.c_str());
      return 1;
    }
    std::printf("stored %s\n", statePath.c_str());
  }
  std::fflush(stdout);
  return 0;
}
