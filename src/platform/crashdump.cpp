#include "platform/crashdump.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "misc/logging.h"
#include "platform/crashdumptext.h"
#include "profileroverlay.h"

namespace {

constexpr int k_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int k_signalCount = sizeof(k_signals) / sizeof(k_signals[0]);
constexpr std::size_t k_nameSize = 4096;
// What a base name may hold besides the folder: the date and time, two
// labels, the process id and the longest extension.
constexpr std::size_t k_folderSize = k_nameSize - 2 * 128 - 64;
constexpr std::size_t k_labelSize = 128;
constexpr int k_maxFrames = 128;

// The process-wide settings. Plain buffers, so that the handlers read them
// without touching the heap.
char g_folder[k_folderSize];
char g_build[k_labelSize];
char g_revision[k_labelSize];
// The zone's offset east of UTC, taken when the handlers are installed and
// when a setting changes: the zone rules cannot be read in a handler.
std::atomic<long> g_utcOffsetSeconds{0};
// The kernel id of the thread that is writing a report; 0 while none is.
std::atomic<long> g_reportingThread{0};

// The stack the handlers run on in the thread that first installed them
// (the start-up thread, which goes on as the frame thread): a stack
// overflow leaves no room on the thread's own stack. Set once per process;
// the buffer lives as long as the process, so no later step must undo it.
alignas(16) char g_handlerStack[256 * 1024];
bool g_handlerStackSet = false;  // guarded by g_installMutex

std::mutex g_installMutex;
int g_installCount = 0;                   // guarded by g_installMutex
struct sigaction g_previous[k_signalCount];  // guarded by g_installMutex
std::terminate_handler g_previousTerminate = nullptr;

// Never destroyed: a fault may come while static destructors run.
std::function<void()>& PostMortem() {
  static auto* action = new std::function<void()>();
  return *action;
}

long ThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

void CopyLabel(char* out, std::size_t size, const std::string& text) {
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
}

void RefreshUtcOffset() {
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr) g_utcOffsetSeconds.store(local.tm_gmtoff);
}

// The base name of a report made now into `out`; false when no folder is
// set or the name does not fit.
bool FormatFileName(char* out) {
  out[0] = '\0';
  if (g_folder[0] == '\0') return false;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const Platform::CrashTime time = Platform::CrashTimeFromEpoch(now.tv_sec, g_utcOffsetSeconds.load());
  if (!Platform::FormatCrashName(out, k_nameSize - 8, g_folder, time, g_build, g_revision,
                                 static_cast<long>(getpid()))) {
    return false;
  }
  return true;
}

int CreateFile(const char* baseName, const char* extension) {
  char path[k_nameSize];
  Platform::CrashText text(path, sizeof(path));
  text.Add(baseName).Add(extension);
  if (text.Overflowed()) return -1;
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

bool WriteLogFile(const char* baseName) {
  const int fd = CreateFile(baseName, ".txt");
  if (fd < 0) return false;
  const bool written = ProfilerOverlay::Instance().DumpLog(fd);
  fsync(fd);
  close(fd);
  return written;
}

struct Fault {
  int signal = 0;  // 0: std::terminate
  int code = 0;
  const void* address = nullptr;
  const char* description = nullptr;  // the uncaught exception
};

void WriteReport(const char* baseName, const Fault& fault) {
  const int fd = CreateFile(baseName, ".dmp");
  if (fd < 0) return;
  char buffer[2048];
  Platform::CrashText text(buffer, sizeof(buffer));
  text.Add("Voxmira crash report\n");
  if (fault.signal != 0) {
    text.Add("signal: ").AddDecimal(fault.signal).Add(" ").Add(Platform::SignalName(fault.signal)).Add("\n");
    text.Add("code: ").AddDecimal(fault.code).Add("\n");
    // A signal that a call sent (abort, kill) has no faulting address.
    if (fault.code > 0) {
      text.Add("address: ").AddAddress(reinterpret_cast<std::uintptr_t>(fault.address)).Add("\n");
    } else {
      text.Add("address: none (sent, not a fault)\n");
    }
  } else {
    text.Add("signal: none (std::terminate)\n");
    text.Add("address: none\n");
  }
  Platform::WriteAll(fd, text.Text(), text.Length());
  // The exception's message is the one piece of unbounded length: it goes
  // out on its own, not through the fixed buffer.
  if (fault.description != nullptr) {
    Platform::WriteAll(fd, "exception: ", 11);
    Platform::WriteAll(fd, fault.description, std::strlen(fault.description));
    Platform::WriteAll(fd, "\n", 1);
  }

  Platform::CrashText details(buffer, sizeof(buffer));
  char threadName[17] = {};
  prctl(PR_GET_NAME, threadName, 0, 0, 0);
  details.Add("thread: ").AddDecimal(ThreadId()).Add(" ").Add(threadName).Add("\n");
  details.Add("process: ").AddDecimal(getpid()).Add("\n");
  details.Add("build: ").Add(g_build).Add("\n");
  details.Add("revision: ").Add(g_revision).Add("\n");
  details.Add("backtrace (each address one byte into its call):\n");
  Platform::WriteAll(fd, details.Text(), details.Length());

  void* frames[k_maxFrames];
  const int count = backtrace(frames, k_maxFrames);
  // A frame's return address lies after its call, which for a call that
  // never returns (abort, a throw) is already the next function: one byte
  // back stays inside the call and names the caller and its line.
  for (int i = 0; i < count; ++i) frames[i] = static_cast<char*>(frames[i]) - 1;
  backtrace_symbols_fd(frames, count, fd);
  fsync(fd);
  close(fd);
}

void WriteNote(const char* baseName) {
  static const char k_saved[] =
      "Voxmira encountered an error and is about to close.\n\n"
      "We have saved debugging information for this crash into a file:\n\n";
  static const char k_unsaved[] =
      "Voxmira encountered an error and is about to close.\n\n"
      "No crash dump folder could be used, so no debugging information was saved.\n";
  static const char k_request[] =
      "\n\nPlease send us that file, along with a detailed description of what you did before the crash "
      "occurred.\n\nHaving this information will help us make Voxmira better. Thanks!\n";
  if (baseName == nullptr) {
    Platform::WriteAll(STDERR_FILENO, k_unsaved, sizeof(k_unsaved) - 1);
    return;
  }
  Platform::WriteAll(STDERR_FILENO, k_saved, sizeof(k_saved) - 1);
  Platform::WriteAll(STDERR_FILENO, baseName, std::strlen(baseName));
  Platform::WriteAll(STDERR_FILENO, k_request, sizeof(k_request) - 1);
}

// Lets one thread write a report. A thread that faults again inside its own
// report ends the process at once; any other thread waits for the report
// in progress to end the process.
void EnterReport() {
  const long self = ThreadId();
  long expected = 0;
  if (g_reportingThread.compare_exchange_strong(expected, self)) return;
  if (expected == self) _exit(255);
  for (;;) pause();
}

[[noreturn]] void HandleCrash(const Fault& fault) {
  EnterReport();
  char baseName[k_nameSize];
  const bool saved = FormatFileName(baseName) && Platform::MakeFolders(g_folder);
  if (saved) {
    WriteReport(baseName, fault);
    WriteLogFile(baseName);
  }
  WriteNote(saved ? baseName : nullptr);
  if (PostMortem()) PostMortem()();
  _exit(255);
}

void OnFatalSignal(int signal, siginfo_t* info, void* /*context*/) {
  Fault fault;
  fault.signal = signal;
  fault.code = info != nullptr ? info->si_code : 0;
  fault.address = info != nullptr ? info->si_addr : nullptr;
  HandleCrash(fault);
}

// Not a signal handler: the heap may be used here to name the exception.
void OnTerminate() {
  char description[1024];
  Platform::CrashText text(description, sizeof(description));
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    text.Add("std::terminate called without an active exception");
  } else {
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text.Add("uncaught ").Add(status == 0 && readable != nullptr ? readable : type->name());
    std::free(readable);
    try {
      throw;
    } catch (const std::exception& error) {
      // A message too long for the buffer is cut rather than dropped.
      const std::size_t room = sizeof(description) - text.Length() - 3;
      const std::size_t length = std::strlen(error.what());
      text.Add(": ").Add(error.what(), length < room ? length : room);
    } catch (...) {
    }
  }
  Fault fault;
  fault.description = description;
  HandleCrash(fault);
}

void Install() {
  // backtrace() loads the unwinder on its first call, which allocates: make
  // that call now, not in a handler.
  void* frame = nullptr;
  backtrace(&frame, 1);
  // The log's holder is made on first use: make it now too.
  ProfilerOverlay::Instance();
  PostMortem();
  RefreshUtcOffset();
  stack_t current {};
  if (!g_handlerStackSet && sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = g_handlerStack;
    own.ss_size = sizeof(g_handlerStack);
    g_handlerStackSet = sigaltstack(&own, nullptr) == 0;
  }
  for (int i = 0; i < k_signalCount; ++i) {
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a fault inside the handler enters it again and ends the
    // process with the report's status, instead of being fatal by default.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigaction(k_signals[i], &action, &g_previous[i]);
  }
  g_previousTerminate = std::set_terminate(&OnTerminate);
}

void Restore() {
  for (int i = 0; i < k_signalCount; ++i) sigaction(k_signals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previousTerminate);
}

}  // namespace

// One per constructed CrashDump, shared by its copies; the first one alive
// installs the handlers and the last one removes them.
struct CrashDump::Registration {
  Registration() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (g_installCount++ == 0) Install();
  }
  ~Registration() {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (--g_installCount == 0) Restore();
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
};

CrashDump::CrashDump() : m_registration(std::make_shared<Registration>()) {}

CrashDump::~CrashDump() = default;

void CrashDump::AddPostMortem(std::function<void()> action) { PostMortem() = std::move(action); }

void CrashDump::SetBuildNumber(const std::string& buildNumber, const std::string& revision) {
  CopyLabel(g_build, sizeof(g_build), buildNumber);
  CopyLabel(g_revision, sizeof(g_revision), revision);
  RefreshUtcOffset();
}

void CrashDump::SetPathForSavingCrashDumps(const std::string& folder) {
  RefreshUtcOffset();
  if (folder.size() >= sizeof(g_folder)) {
    g_folder[0] = '\0';
    Print(1, "The crash dump folder %s is too long for a file name: crashes will not be saved", folder.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  CopyLabel(g_folder, sizeof(g_folder), folder);
}

bool CrashDump::DumpLog() {
  char baseName[k_nameSize];
  return FormatFileName(baseName) && Platform::MakeFolders(g_folder) && WriteLogFile(baseName);
}
