// The class dashboard's commands as the engine's IPC commands: the command
// of the id made as the listener makes it and run with the argument and its
// NUL, the way a message of another process runs it.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cloudxr/dashboardcommands.h"
#include "ipc/ipccommand.h"
#include "ipc/nnglistener.h"
#include "misc/frameactivity.h"

namespace {

class RunningIpcCommand final : public DashboardCommands::RunningCommand {
 public:
  RunningIpcCommand(std::shared_ptr<IpcCommand> command, const std::string& argument)
      : m_command(std::move(command)), m_payload(argument.begin(), argument.end()) {
    m_payload.push_back('\0');
  }
  // The payload stays with the command: it may read it after Run returned.
  void Run() {
    FrameActivity::Note();
    try {
      m_command->Run(m_payload.data(), m_payload.size());
    } catch (const std::exception& error) {
      m_command->FinishWith(m_command->FailureLine(error.what()));
    } catch (...) {
      m_command->FinishWith(m_command->FailureLine(nullptr));
    }
  }
  bool HasReplyLines() const override { return m_command->HasReplyLines(); }
  std::string PopReplyLine() override { return m_command->PopReplyLine(); }
  bool IsFinished() const override { return m_command->IsFinished(); }
  void Abandon() override { m_command->Abandon(); }

 private:
  std::shared_ptr<IpcCommand> m_command;
  std::vector<char> m_payload;
};

std::unique_ptr<DashboardCommands::RunningCommand> StartIpcCommand(std::uint32_t id, Core* core,
                                                                   const std::string& argument) {
  std::shared_ptr<IpcCommand> command = NNGListener::CreateCommand(id, core);
  if (!command) return nullptr;
  auto running = std::make_unique<RunningIpcCommand>(std::move(command), argument);
  running->Run();
  return running;
}

[[maybe_unused]] const bool g_startsDashboardCommands = (DashboardCommands::SetStarter(&StartIpcCommand), true);

}  // namespace
