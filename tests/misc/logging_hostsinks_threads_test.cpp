// A host installs its sinks through its entry points while an engine thread
// logs: each sink must see what the host prepared for it before installing
// it (TSan checks the installation and the calls against each other).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "misc/logging.h"
#include "support/stdoutcapture.h"

extern "C" {
void CSharp_LoggingFunc_set(void* sink);
void CSharp_PythonLoggingFunc_set(void* sink);
}

namespace {

constexpr int k_slots = 6;
// Written once each, by the installing thread, just before the sinks that
// read them are installed.
std::string g_prepared[k_slots];
std::atomic<int> g_unprepared{0};
std::atomic<int> g_mainCalls[k_slots];
std::atomic<int> g_scriptCalls[k_slots];

bool IsPrepared(int slot) { return g_prepared[slot] == "slot " + std::to_string(slot); }

template <int Slot>
void MainSlotSink(const char*, va_list) {
  if (!IsPrepared(Slot)) g_unprepared.fetch_add(1, std::memory_order_relaxed);
  g_mainCalls[Slot].fetch_add(1, std::memory_order_relaxed);
}
template <int Slot>
void ScriptSlotSink(const char*, va_list) {
  if (!IsPrepared(Slot)) g_unprepared.fetch_add(1, std::memory_order_relaxed);
  g_scriptCalls[Slot].fetch_add(1, std::memory_order_relaxed);
}

void Install(int slot, LogSinkFunc main, LogSinkFunc script) {
  g_prepared[slot] = "slot " + std::to_string(slot);
  CSharp_LoggingFunc_set(reinterpret_cast<void*>(main));
  CSharp_PythonLoggingFunc_set(reinterpret_cast<void*>(script));
  // Relaxed: the wait must not order the sinks' reads after the
  // preparation; only the installation may.
  while (g_mainCalls[slot].load(std::memory_order_relaxed) == 0 ||
         g_scriptCalls[slot].load(std::memory_order_relaxed) == 0) {
    std::this_thread::yield();
  }
}

template <int... Slots>
void InstallEach(std::integer_sequence<int, Slots...>) {
  (Install(Slots, &MainSlotSink<Slots>, &ScriptSlotSink<Slots>), ...);
}

}  // namespace

TEST(LogHostSinks, ASinkInstalledWhileAnotherThreadLogsSeesWhatWasPreparedForIt) {
  const LogSinkFunc savedMain = LoggingFunc;
  const LogSinkFunc savedScript = PythonLoggingFunc;
  TestSupport::StdoutCapture stdoutText;
  std::atomic<bool> stop{false};
  // Console text reaches stdout and both sinks.
  std::thread logger([&stop] {
    while (!stop.load(std::memory_order_relaxed)) PrintFuncConsole("-");
  });
  InstallEach(std::make_integer_sequence<int, k_slots>());
  stop = true;
  logger.join();
  LoggingFunc = savedMain;
  PythonLoggingFunc = savedScript;
  EXPECT_NE(stdoutText.Text().find('-'), std::string::npos);
  EXPECT_EQ(g_unprepared.load(), 0);
}
