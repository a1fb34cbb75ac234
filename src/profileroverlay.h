#pragma once
// The profiler overlay: a process-wide registry that the engine feeds
// whether or not the overlay window is open (the in-memory log, which is
// the default log sink, the worker threads' states, the thread pools and
// the memory figures), and the overlay window, a desktop window of its own
// drawn with Dear ImGui on a thread of its own (Alt+P shows and hides it).
//
// The window's GLFW side lives on the frame thread, as all of GLFW must:
// Open, Update and Close create, watch and destroy the window there, and
// the window's input callbacks (run by the frame thread's event polling)
// hand their events to the overlay thread through a locked queue. The
// overlay thread only makes the window's context current, draws and swaps
// buffers, which GLFW allows from any thread.
//
// Lock order: the window's input lock, then the thread-state lock, then the
// log's lock; none of them is held while another is taken except in that
// order, and none while calling out of this class.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API ProfilerOverlay {
 public:
  // Made on first use (thread-safe) and kept for the life of the process.
  static ProfilerOverlay& Instance();

  // The most the in-memory log holds: past it the oldest whole lines go, so
  // that a host that logs for hours keeps the newest half of this.
  static constexpr std::size_t k_maxLogBytes = std::size_t{1} << 20;
  // The most thread states kept: a host that starts threads for hours
  // drops the oldest states first, never those of registered pools.
  static constexpr std::size_t k_maxThreadStates = 4096;

  // The log sink signature: formats and appends to the in-memory log,
  // recording the offset of every line feed.
  static void AddLog(const char* format, va_list arguments);

  void ClearLog();
  // A copy of the log text, taken under the log's lock.
  std::string GetLogText() const;
  std::vector<std::int32_t> GetLogLineEnds() const;

  // The key of the log dumps (64 printable ASCII characters): the build's
  // VOXMIRA_LOG_DUMP_KEY unless the environment variable of that name holds
  // another valid key when the registry is made. Every reader of a dump
  // uses the same text.
  static const char* GetLogKey();
  // Writes the log text to the descriptor, scrambled as one stream with the
  // log key (ScrambleBuffer's keystream over the whole text). Made for a
  // fault handler: it allocates nothing, and waits about a second at most
  // for a thread that holds the log before reading it as it stands (the
  // faulting thread itself may hold it). False when a write fails.
  bool DumpLog(int fd) const;

  // The memory reserver's figures, "RAM reserved, MB" and "Cache size
  // reserved, MB". Any thread may report; the last value stored wins.
  void SetReservedMemory(std::uint64_t bytes);
  void SetCacheSize(std::uint64_t bytes);
  std::uint64_t GetReservedMemory() const;
  std::uint64_t GetCacheSize() const;

  // Worker threads report their state by kernel thread id: 0 Waiting,
  // 1 Working, 2 Throttled. Any thread may report.
  void SetThreadState(std::uint32_t threadId, std::uint8_t state);
  // 0 for a thread that never reported.
  std::uint8_t GetThreadState(std::uint32_t threadId) const;
  // Lists worker threads under a display name, replacing an earlier list of
  // that name; every listed thread starts out Waiting.
  void RegisterThreadPool(const std::string& name, const std::vector<std::uint32_t>& threadIds);
  // Empty for a name never registered.
  std::vector<std::uint32_t> GetThreadPool(const std::string& name) const;
  // Every pool, by name in ascending order.
  std::map<std::string, std::vector<std::uint32_t>> GetThreadPools() const;
  std::size_t GetThreadStateCount() const;

  // The overlay window (frame thread only). Open closes a window that is
  // open and opens a fresh one: a window of its own and the thread that
  // draws it. False, with the reason logged, when no window can be made.
  bool Open();
  // Asks the window to close, waits for its thread and destroys it. Never
  // called by the overlay thread: its close button ends its loop, and the
  // frame thread's Update finishes the closing.
  void Close();
  // Once per frame: finishes the closing of a window whose thread ended.
  void Update();
  bool IsOpen() const;

  // Test hook: called on the overlay thread twice in each frame, with the
  // overlay's GUI context current: once the GUI frame has begun, before
  // the overlay's windows are submitted, and once they are, before the
  // frame is rendered. Empty for none.
  enum class FramePhase { Begin, End };
  void SetFrameHook(std::function<void(FramePhase)> hook);

  ProfilerOverlay(const ProfilerOverlay&) = delete;
  ProfilerOverlay& operator=(const ProfilerOverlay&) = delete;

  // What the frame thread and the overlay thread share for one window
  // (defined with the window's code).
  struct Window;

 private:
  ProfilerOverlay();
  ~ProfilerOverlay();
  struct Log;
  // REQUIRES: the log's mutex held.
  static void DropOldestLines(Log& log);
  // Calls `read` with the log's text, its line ends and its scroll flag,
  // under the log's lock (the drawing reads the text in place: a copy per
  // frame would be a MiB).
  using LogReader = std::function<void(const std::string& text, const std::vector<std::int32_t>& lineEnds,
                                       bool& scrollToBottom)>;
  void ReadLog(const LogReader& read);
  // REQUIRES: m_threadStatesMutex held.
  void DropOldestThreadStates();

  // The overlay thread's whole life, and the parts of one of its frames.
  void Run(Window& window);
  void CallFrameHook(FramePhase phase);
  void DrawFrame(Window& window);
  void DrawStats(Window& window);
  void DrawGraphs(Window& window);
  void DrawThreadPools();
  void DrawLog(const char* title);
  static void ApplyTheme();

  std::unique_ptr<Log> m_log;
  mutable std::mutex m_threadStatesMutex;
  std::map<std::uint32_t, std::uint8_t> m_threadStates;
  // Thread ids in the order their states were first stored.
  std::deque<std::uint32_t> m_threadStateOrder;
  std::map<std::string, std::vector<std::uint32_t>> m_threadPools;
  std::atomic<std::uint64_t> m_reservedMemory{0};
  std::atomic<std::uint64_t> m_cacheSize{0};

  // The open window and its thread (frame thread only); the window keeps
  // what its thread shares with the frame thread.
  std::shared_ptr<Window> m_window;
  std::mutex m_hookMutex;
  std::function<void(FramePhase)> m_frameHook;
};
