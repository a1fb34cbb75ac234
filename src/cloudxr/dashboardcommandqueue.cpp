/*
 * Post appends commands under the mutex and wakes the single worker thread, which takes them from
 * the front and runs each until it finishes, runs out of time or the queue stops. Stopping is
 * final, as nothing clears m_stop. Stop itself only signals; the destructor is what waits for the
 * thread.
 */
#include "cloudxr/dashboardcommandqueue.h"

#include <chrono>
#include <memory>
#include <utility>

#include "cloudxr/dashboardcommands.h"
#include "configsettings/configmanager.h"
#include "misc/logging.h"

DashboardCommandQueue::DashboardCommandQueue(Core* core) : m_core(core) {}

DashboardCommandQueue::~DashboardCommandQueue() {
  Stop();
  if (m_thread.joinable()) m_thread.join();
}

void DashboardCommandQueue::Post(std::vector<Command> commands) {
  if (commands.empty()) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stop) return;
  for (Command& command : commands) m_waiting.push_back(std::move(command));
  // The thread stays joinable until the destructor joins it, so later posts start no second one.
  if (!m_thread.joinable()) m_thread = std::thread([this] { Work(); });
  m_wake.notify_one();
}

void DashboardCommandQueue::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = true;
  m_waiting.clear();
  m_wake.notify_all();
}

bool DashboardCommandQueue::IsIdle() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.empty() && !m_running;
}

bool DashboardCommandQueue::IsStopping() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stop;
}

void DashboardCommandQueue::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
    if (m_stop) break;
    Command command = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Set before the lock is released, so IsIdle never finds an empty queue while its last command
    // is about to run.
    m_running = true;
    // RunOne must run unlocked: it calls IsStopping, which takes this mutex, and Post and Stop
    // must not wait for a command.
    lock.unlock();
    RunOne(command);
    lock.lock();
    m_running = false;
  }
  m_running = false;
}

void DashboardCommandQueue::RunOne(const Command& command) {
  // Commands from the network open projects and join rooms: each is named
  // in the log, never with its argument (it may carry a room's access code).
  Print(0, "Dashboard command %s received", command.name.c_str());
  std::unique_ptr<DashboardCommands::RunningCommand> running =
      DashboardCommands::Start(command.id, m_core, command.argument);
  if (!running) {
    Print(1, "Dashboard command %s was not carried out: this engine runs no commands of other processes",
          command.name.c_str());
    return;
  }
  const int boundSeconds = ConfigManager::GetIntVariable(k_waitSetting);
  // With a setting of 0 or less the deadline is now: the command is still started and polled once
  // before it is abandoned.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds > 0 ? boundSeconds : 0);
  for (;;) {
    // Drained before the finish test, so replies already waiting are logged even when the command
    // has ended.
    while (running->HasReplyLines()) {
      const std::string line = running->PopReplyLine();
      Print(0, "Dashboard command executed: %s", line.c_str());
    }
    if (running->IsFinished()) return;
    if (IsStopping()) {
      running->Abandon();
      return;
    }
    if (std::chrono::steady_clock::now() >= until) {
      running->Abandon();
      Print(2, "Dashboard command %s did not finish within %d s (the setting \"%s\"); the next command goes on",
            command.name.c_str(), boundSeconds, k_waitSetting);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(k_pollMilliseconds));
  }
}
