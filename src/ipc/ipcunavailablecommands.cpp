// The commands whose work this build does not carry yet: each answers one
// line, so a client learns it at once instead of waiting.
#include "ipc/ipccommands.h"

namespace {
constexpr const char* k_unavailable = "This command is not available in this build.";
}

void CreateProjectCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void PlayPresentationCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void JoinServerCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void AuthenticateCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void ShutdownCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void RecordPresentationCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void FindCellsCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
void SetTVSlideCommand::Run(const char*, std::size_t) { FinishWith(k_unavailable); }
