// The host boundary as the host loads it (dlopen, its own copy of the
// engine behind the exports), driven the way the engine drives it: the
// director's operations called through the base class as managers call
// them, the log sinks swapped while workers log, and the library's loading
// under the sanitizers' checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "csharp/csharpcallback.h"
#include "generated/enginelibrary.h"
#include "support/testfiles.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(call);
}

std::vector<std::string> TakeCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::exchange(g_calls, {});
}

std::vector<std::string> g_strings;
char* MakeString(const char* text) {
  g_strings.emplace_back(text);
  return reinterpret_cast<char*>(static_cast<std::uintptr_t>(g_strings.size()));
}
void ArgumentNull(const char* message, const char* name) {
  Record(std::string("null:") + (message ? message : "(null)") + "/" + (name ? name : "(null)"));
}
void Ignore(const char*, const char*) {}

void Slot0() { Record("slot0"); }
void Slot1(const char* text) { Record("slot1:" + std::to_string(reinterpret_cast<std::uintptr_t>(text))); }
void Slot2(int value) { Record("slot2:" + std::to_string(value)); }
void Slot3(float value) { Record("slot3:" + std::to_string(value)); }
void Slot4() { Record("slot4"); }

using NewCallback = void* (*)();
using DeleteCallback = void (*)(void*);
using Connect = void (*)(void*, void (*)(), void (*)(const char*), void (*)(int), void (*)(float), void (*)());
using RegisterArguments = void (*)(void (*)(const char*, const char*), void (*)(const char*, const char*),
                                   void (*)(const char*, const char*));
using RegisterString = void (*)(char* (*)(const char*));

TEST(CSharpBoundary, TheDirectorAnswersTheEnginesVirtualCallsWithTheHostsDelegates) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  auto create = library.Entry<NewCallback>("CSharp_new_CSharpCallback");
  auto destroy = library.Entry<DeleteCallback>("CSharp_delete_CSharpCallback");
  auto connect = library.Entry<Connect>("CSharp_CSharpCallback_director_connect");
  auto registerArguments = library.Entry<RegisterArguments>("SWIGRegisterExceptionArgumentCallbacks_libVoxmira");
  auto registerString = library.Entry<RegisterString>("SWIGRegisterStringCallback_libVoxmira");
  ASSERT_TRUE(create && destroy && connect && registerArguments && registerString);
  registerArguments(&Ignore, &ArgumentNull, &Ignore);
  registerString(&MakeString);

  // What a manager keeps: a plain pointer to the base class.
  auto* callback = static_cast<CSharpCallback*>(create());
  ASSERT_NE(callback, nullptr);
  TakeCalls();
  callback->PerformVoidCallback();
  callback->PerformVoidCallbackStringArg("never connected");
  callback->PerformVoidCallbackIntArg(7);
  callback->PerformVoidCallbackFloatArg(0.5f);
  callback->CancelCallback();
  EXPECT_TRUE(TakeCalls().empty()) << "an unconnected director does nothing";

  connect(callback, &Slot0, &Slot1, &Slot2, &Slot3, &Slot4);
  g_strings.clear();
  callback->PerformVoidCallback();
  callback->PerformVoidCallbackStringArg(std::string("project\0tail", 12));
  const int progress = 42;
  callback->PerformVoidCallbackIntArg(progress);
  callback->PerformVoidCallbackFloatArg(99.5f);
  callback->CancelCallback();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"slot0", "slot1:1", "slot2:42", "slot3:99.500000", "slot4"}));
  // The host's string holds the text up to its first NUL.
  EXPECT_EQ(g_strings, (std::vector<std::string>{"project"}));

  connect(callback, nullptr, nullptr, &Slot2, nullptr, nullptr);
  callback->PerformVoidCallback();
  callback->PerformVoidCallbackIntArg(3);
  callback->CancelCallback();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"slot2:3"}));
  destroy(callback);
  EXPECT_TRUE(TakeCalls().empty()) << "destruction calls no delegate";
  destroy(nullptr);
}

std::atomic<int> g_sinkCalls{0};
std::atomic<int> g_otherCalls{0};
template <std::atomic<int>* calls>
void CountingSink(const char* format, va_list arguments) {
  char buffer[128];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  calls->fetch_add(1, std::memory_order_relaxed);
}

using SetSink = void (*)(void*);
using GetSink = void* (*)();
using PrintEntry = void (*)(int, const char*);

// The host may install its sink while the engine's workers log: every call
// reaches one sink or the other, whole, and nothing races.
TEST(CSharpBoundary, TheSinkIsSwappedWhileThreeWorkersLog) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  auto set = library.Entry<SetSink>("CSharp_LoggingFunc_set");
  auto get = library.Entry<GetSink>("CSharp_LoggingFunc_get");
  auto print = library.Entry<PrintEntry>("CSharp_Print");
  ASSERT_TRUE(set && get && print);
  void* before = get();
  set(reinterpret_cast<void*>(&CountingSink<&g_sinkCalls>));
  g_sinkCalls = 0;
  g_otherCalls = 0;
  constexpr int kLines = 2000;
  {
    TaskManager workers(3);
    for (int worker = 0; worker < 3; ++worker) {
      workers.AddTask(new Task([print] {
        for (int line = 0; line < kLines; ++line) print(line % 4, "a line of the worker");
      }));
    }
    for (int swap = 0; swap < 500; ++swap) {
      set(reinterpret_cast<void*>(swap % 2 == 0 ? &CountingSink<&g_otherCalls> : &CountingSink<&g_sinkCalls>));
      EXPECT_NE(get(), nullptr);
    }
    workers.WaitForAll();
  }
  set(before);
  EXPECT_EQ(g_sinkCalls + g_otherCalls, 3 * kLines * 3) << "each line is three calls to one sink or the other";
}

// A variable argument list from the host, formatted by the engine's sink
// call; null is refused without a call.
void ForwardList(void (*entry)(const char*, void*), const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  entry(format, &arguments);
  va_end(arguments);
}

std::string g_text;
void TextSink(const char* format, va_list arguments) {
  char buffer[256];
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  g_text += buffer;
}

TEST(CSharpBoundary, TheArgumentListFormsFormatTheHostsList) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  auto set = library.Entry<SetSink>("CSharp_LoggingFunc_set");
  auto get = library.Entry<GetSink>("CSharp_LoggingFunc_get");
  auto func = library.Entry<void (*)(const char*, void*)>("CSharp_PrintFunc__SWIG_1");
  auto console = library.Entry<void (*)(const char*, void*)>("CSharp_PrintFuncConsole__SWIG_0");
  ASSERT_TRUE(set && get && func && console);
  void* before = get();
  set(reinterpret_cast<void*>(&TextSink));
  g_text.clear();
  ForwardList(func, "%d bricks of %s", 12, "volume");
  EXPECT_EQ(g_text, "12 bricks of volume");
  g_text.clear();
  ForwardList(console, "[%03d]", 7);
  EXPECT_EQ(g_text, "[007]");
  set(before);
}

#if defined(__SANITIZE_ADDRESS__)
// Loading runs every file's static initialisers; none may read another
// file's constant before it is made. ASan checks the order only when told
// at process start, so a child loads the library with the strict checks.
TEST(CSharpBoundary, LoadingTheLibraryRunsNoInitialiserOutOfOrder) {
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string command = "ASAN_OPTIONS=" +
                              TestSupport::ShellQuote(std::string(options ? options : "") +
                                                      ":check_initialization_order=1:strict_init_order=1") +
                              " " + TestSupport::ShellQuote("/proc/" + std::to_string(getpid()) + "/exe") +
                              " --gtest_filter=CSharpBoundary.LoadOnly 2>&1";
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  EXPECT_EQ(output.find("initialization-order-fiasco"), std::string::npos) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
#endif

// The child of the test above; on its own it only loads the library.
TEST(CSharpBoundary, LoadOnly) {
  EngineLibrary library(VOXMIRA_ENGINE_LIBRARY);
  ASSERT_TRUE(library.Loaded()) << dlerror();
  auto get = library.Entry<int (*)()>("CSharp_MAX_KEY_get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get(), 1024);
}

}  // namespace
