#pragma once
// The class dashboard's commands are carried out by the engine's commands
// for other processes (ipc/), which belong to the shell above the room. The
// shell says once, as the engine loads, how one of them is started; a room
// built without the shell (a test of the menus) carries out none.
#include <cstdint>
#include <memory>
#include <string>


class Core;

namespace DashboardCommands {

// One started command, polled by the concierge's command thread until it
// has finished. Any thread.
class RunningCommand {
 public:
  virtual ~RunningCommand() = default;
  virtual bool HasReplyLines() const = 0;
  // Only after HasReplyLines said true.
  virtual std::string PopReplyLine() = 0;
  // Finished, and every reply line taken.
  virtual bool IsFinished() const = 0;
  // Nobody waits for it any more: what it handed on does nothing.
  virtual void Abandon() = 0;
};

// Starts the command of `id` with `argument` (sent with one NUL byte after
// it); null when there is no command of that id.
using Starter = std::unique_ptr<RunningCommand> (*)(std::uint32_t id, Core* core, const std::string& argument);

// Set as the engine loads, before any room exists.
void SetStarter(Starter starter);
// Null when no starter was set or the id has no command.
std::unique_ptr<RunningCommand> Start(std::uint32_t id, Core* core, const std::string& argument);

}  // namespace DashboardCommands
