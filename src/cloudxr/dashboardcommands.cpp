/*
 * Keeps one process-wide starter function that SetStarter replaces and Start calls; while none is
 * set, Start returns null.
 */
#include "cloudxr/dashboardcommands.h"

#include <atomic>

namespace DashboardCommands {

namespace {

std::atomic<Starter>& TheStarter() {
  static std::atomic<Starter> starter{nullptr};
  return starter;
}

}  // namespace

void SetStarter(Starter starter) { TheStarter().store(starter); }

std::unique_ptr<RunningCommand> Start(std::uint32_t id, Core* core, const std::string& argument) {
  // Loaded once, so the pointer tested is the pointer called.
  const Starter starter = TheStarter().load();
  return starter != nullptr ? starter(id, core, argument) : nullptr;
}

}  // namespace DashboardCommands
