#pragma once
// Turns a fatal fault of the process into two files, a report and the
// collected log, and then ends the process with exit status 255.
//
// Faults handled while any CrashDump exists: SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGABRT, and exceptions that nothing catches (std::terminate). For
// each crash one base name is made in the dump folder,
// "YYYY-MM-DD-(hh-mm-ss)-<build>-<revision>-<pid>" (local time, by the
// zone's offset when the handlers were installed or a setting last changed:
// the zone rules cannot be read in a handler), and two
// files are written under it:
//   <name>.dmp  a text report: the fault (signal, code and address, or the
//               uncaught exception's type and message), the faulting thread
//               (kernel id and name), the process, the build and a backtrace
//               with each address one byte into its call (function names
//               where the binary exports them, as executables linked with
//               -rdynamic do; else module and offset, for addr2line);
//   <name>.txt  the profiler overlay's in-memory log, scrambled with its log
//               key (ProfilerOverlay::DumpLog).
// The dump folder and its missing parents are created at the crash. A note
// naming the files goes to standard error; no dialog is shown, because a
// box would hold the faulting thread while the rest of the process runs on.
//
// The handlers run on the faulting thread while other threads go on; on the
// thread that first made a CrashDump (the start-up, later frame, thread) on
// a stack of their own, so that a stack overflow there is reported too. The
// signal handlers allocate nothing and take no lock they could wait on for
// ever (only the uncaught-exception handler, outside any signal, uses the
// heap to name the exception); a fault
// during the handling, or on a second thread meanwhile, does not start a
// second report: the thread that faulted inside the handler ends the process
// at once, any other one waits for the first report to end it. The handler
// never returns into the fault: after the files and the post-mortem action
// it calls _exit(255), so no static destructor or exit handler runs.
//
// Copies share one registration of the handlers, and so do separately made
// instances: the handlers stay installed while any instance lives, and when
// the last one goes the handlers that were installed before return. The
// folder, build, revision and post-mortem action are process-wide and stay
// set once set; they are set by the start-up thread before a fault can be
// expected, and are not locked.
#include <functional>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API CrashDump {
 public:
  CrashDump();
  ~CrashDump();
  CrashDump(const CrashDump&) = default;
  CrashDump(CrashDump&&) = default;
  CrashDump& operator=(const CrashDump&) = default;
  CrashDump& operator=(CrashDump&&) = default;

  // Replaces the action run after the files are written (one action; the
  // last call wins). It runs inside the fault handler, on the faulting
  // thread, with other threads still running: it may only make calls that
  // are safe in a signal handler. The process ends with status 255 after it,
  // whether it returns or not.
  void AddPostMortem(std::function<void()> action);
  // Build number and revision texts for the file names; each is cut at 127
  // bytes.
  void SetBuildNumber(const std::string& buildNumber, const std::string& revision);
  // The folder of the files, without a trailing separator. A folder too long
  // for a file name (the name is kept in a fixed buffer of 4,096 bytes) is
  // refused with a warning, and crashes then write no files.
  void SetPathForSavingCrashDumps(const std::string& folder);

  // Writes the collected log to "<name>.txt" under a name made now, as a
  // crash would. False when nothing could be written (no folder set, or the
  // file cannot be made).
  static bool DumpLog();

 private:
  struct Registration;
  std::shared_ptr<Registration> m_registration;
};
