/*
 * Carries a command's replies and moves its work between threads. Reply lines pass through a
 * mutex-guarded queue from the running job to the reader, and the atomic finished flag tells that
 * no more will come. Hand-offs capture a shared pointer to the command and go through
 * RunHandedOff, which checks for abandonment and turns exceptions into a final reply.
 */
#include "ipc/ipccommand.h"

#include <cstring>
#include <exception>
#include <utility>

#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"

void IpcCommand::PushReplyLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  m_replyLines.push_back(line);
}

bool IpcCommand::HasReplyLines() const {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  return !m_replyLines.empty();
}

std::string IpcCommand::PopReplyLine() {
  std::lock_guard<std::mutex> lock(m_replyMutex);
  // An empty queue gives an empty string, which looks the same as an empty line, so callers need
  // HasReplyLines to tell them apart.
  if (m_replyLines.empty()) return {};
  std::string line = std::move(m_replyLines.front());
  m_replyLines.pop_front();
  return line;
}

bool IpcCommand::IsFinished() const {
  // The flag before the queue: a line queued before the flag was set is
  // then seen in the queue.
  if (!m_finished.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(m_replyMutex);
  return m_replyLines.empty();
}

// A trailing separator leaves an empty last field: split at spaces, "a  b " gives "a", "b" and "".
std::vector<std::string> IpcCommand::Split(const std::string& text, const char* separators) {
  std::vector<std::string> fields(1);
  bool afterSeparator = false;
  for (const char c : text) {
    // strchr also finds the terminator of the separators, so without the second test a NUL in the
    // text would split it.
    if (std::strchr(separators, c) != nullptr && c != '\0') {
      if (!afterSeparator) fields.emplace_back();
      afterSeparator = true;
    } else {
      fields.back() += c;
      afterSeparator = false;
    }
  }
  return fields;
}

bool IpcCommand::ReadText(const char* data, std::size_t size, std::string* text) {
  const unsigned id = static_cast<unsigned>(m_id);
  if (data == nullptr || size == 0) {
    FinishWith("Command " + std::to_string(id) + " needs a text ended by a NUL byte; its message has none.");
    return false;
  }
  // Size 1 is a valid empty text. For the bytes a, b, NUL, c, NUL the length is 4 and the reported
  // position is 2.
  const std::size_t length = size - 1;
  if (const void* nul = std::memchr(data, '\0', length)) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
    FinishWith("The text of command " + std::to_string(id) + " holds a NUL byte at position " + std::to_string(at) +
               "; only its last byte may be NUL.");
    return false;
  }
  text->assign(data, length);
  return true;
}

std::string IpcCommand::FailureLine(const char* what) const {
  const std::string reason = what != nullptr && what[0] != '\0' ? what : "an error without a description";
  return "Command " + std::to_string(static_cast<unsigned>(m_id)) + " failed: " + reason;
}

void IpcCommand::RunHandedOff(const std::function<void()>& job) {
  if (IsAbandoned()) return;
  // A failure on the frame thread (or a worker) answers the client; it must
  // not end the frame.
  try {
    job();
  } catch (const std::exception& error) {
    // A job that finished before throwing has already given its last line, and another must not
    // follow it.
    if (!m_finished.load(std::memory_order_acquire)) FinishWith(FailureLine(error.what()));
  } catch (...) {
    if (!m_finished.load(std::memory_order_acquire)) FinishWith(FailureLine(nullptr));
  }
}

void IpcCommand::CompleteOnFrameThread(std::function<void()> job) {
  // Throws when no shared_ptr owns the command, so a constructor cannot hand off work.
  std::shared_ptr<IpcCommand> self = shared_from_this();
  TaskManager::GetInstance()->AddTask(new Task([self, job = std::move(job)](Task::Callback& completion) {
    completion = [self, job] { self->RunHandedOff(job); };
  }));
}

void IpcCommand::RunOnFrameThread(std::function<void()> job) {
  std::shared_ptr<IpcCommand> self = shared_from_this();
  TaskManager::GetInstance()->AddMainThreadJob(
      new std::function<void()>([self, job = std::move(job)] { self->RunHandedOff(job); }));
}

void IpcCommand::RunOnWorkerThread(std::function<void()> work) {
  std::shared_ptr<IpcCommand> self = shared_from_this();
  TaskManager::GetInstance()->AddTask(new Task([self, work = std::move(work)](Task::Callback&) {
    self->RunHandedOff(work);
  }));
}
