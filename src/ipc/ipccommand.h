#pragma once
// One command of another local process, from the message that asks for it
// to the last reply line. The listener thread calls Run; the command does
// its work there or hands it to the frame thread or a worker, queues its
// reply lines from whichever thread it is on and finally sets its finished
// flag. The listener relays the queued lines until IsFinished.
//
// Lock order: the reply mutex is a leaf; nothing is called while it is held.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class Core;

// The ids a command message starts with (little-endian, 4 bytes). Stored by
// clients: never renumber.
enum class IpcCommandId : std::uint32_t {
  OpenProject = 0,
  CreateProject = 1,
  ImportShaderSettings = 2,
  ExportShaderSettings = 3,
  RefreshLists = 4,
  PlayPresentation = 5,
  JoinServer = 6,
  ShootConfetti = 7,
  DisplayMessage = 8,
  Authenticate = 9,
  Shutdown = 10,
  CloseProjects = 11,
  RecordPresentation = 12,
  FindCells = 13,
  SetTVSlide = 14,
};
inline constexpr std::uint32_t k_ipcCommandCount = 15;

class VOXMIRA_API IpcCommand : public std::enable_shared_from_this<IpcCommand> {
 public:
  IpcCommand(Core* core, IpcCommandId id) : m_core(core), m_id(id) {}
  virtual ~IpcCommand() = default;
  IpcCommand(const IpcCommand&) = delete;
  IpcCommand& operator=(const IpcCommand&) = delete;

  // `data` points to the payload (null when `size` is 0); `size` counts its
  // terminating byte, which is never read. The command may still be running
  // when this returns.
  virtual void Run(const char* data, std::size_t size) = 0;

  // Any thread; never after Finish.
  void PushReplyLine(const std::string& line);
  bool HasReplyLines() const;
  // Only after HasReplyLines said true.
  std::string PopReplyLine();
  // The finished flag is set and every line has been taken.
  bool IsFinished() const;
  // Sets the finished flag, after the command's last line.
  void Finish() { m_finished.store(true, std::memory_order_release); }
  // The last line, then the flag.
  void FinishWith(const std::string& line) {
    PushReplyLine(line);
    Finish();
  }

  // Nobody waits for the command any more (the listener is going, and the
  // Core with it): hand-offs still queued do nothing when they run.
  void Abandon() { m_abandoned.store(true, std::memory_order_release); }
  bool IsAbandoned() const { return m_abandoned.load(std::memory_order_acquire); }

  Core* GetCore() const { return m_core; }
  IpcCommandId GetId() const { return m_id; }

  // The payload's fields: a run of separators counts as one, a separator at
  // the very start gives an empty first field and an empty text one empty
  // field.
  static std::vector<std::string> Split(const std::string& text, const char* separators);

  // The hand-off forms. Each job runs on the frame thread unless the command
  // was abandoned by then; the command stays alive until it has run.
  // A worker task whose only work is to install `job` as its completion.
  void CompleteOnFrameThread(std::function<void()> job);
  // A main-thread job, after the completions of the same frame.
  void RunOnFrameThread(std::function<void()> job);
  // A worker task of the shared task manager; it hands back to the frame
  // thread through the forms above.
  void RunOnWorkerThread(std::function<void()> work);
  // An exception out of a job answers the client and finishes the command.

  // "Command <id> failed: <what>", never with an empty reason.
  std::string FailureLine(const char* what) const;

 protected:
  // The payload's text: its bytes before the terminating one. False, with
  // the command answered and finished, when there is no payload or the text
  // holds a NUL byte (a text of the commands is never cut short silently).
  bool ReadText(const char* data, std::size_t size, std::string* text);


 private:
  void RunHandedOff(const std::function<void()>& job);

  Core* m_core;
  IpcCommandId m_id;
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_abandoned{false};
  std::deque<std::string> m_replyLines;
  mutable std::mutex m_replyMutex;
};

// The base of each command class: its id fixed by the class.
template <IpcCommandId Id>
class IpcCommandOf : public IpcCommand {
 public:
  explicit IpcCommandOf(Core* core) : IpcCommand(core, Id) {}
};
