#pragma once
// The command classes, one per id. Each overrides Run only; what it does is
// described where it is defined.
#include "ipc/ipccommand.h"

#define VOXMIRA_IPC_COMMAND(Name, Id)                     \
  class Name final : public IpcCommandOf<IpcCommandId::Id> { \
   public:                                                 \
    using IpcCommandOf::IpcCommandOf;                      \
    void Run(const char* data, std::size_t size) override; \
  }

// ipcprojectcommands.cpp
VOXMIRA_IPC_COMMAND(OpenProjectCommand, OpenProject);
// What closing the projects for another process always means: no project,
// and the menus back at the root. Frame thread.
void CloseProjectsAndResetMenus(Core* core);
VOXMIRA_IPC_COMMAND(RefreshListsCommand, RefreshLists);
VOXMIRA_IPC_COMMAND(CloseProjectsCommand, CloseProjects);
// ipcshadersettingscommands.cpp
VOXMIRA_IPC_COMMAND(ImportShaderSettingsCommand, ImportShaderSettings);
VOXMIRA_IPC_COMMAND(ExportShaderSettingsCommand, ExportShaderSettings);
// ipcroomcommands.cpp
VOXMIRA_IPC_COMMAND(ShootConfettiCommand, ShootConfetti);
VOXMIRA_IPC_COMMAND(DisplayMessageCommand, DisplayMessage);
// ipccreateprojectcommand.cpp
VOXMIRA_IPC_COMMAND(CreateProjectCommand, CreateProject);
// ipcpresentationcommands.cpp
VOXMIRA_IPC_COMMAND(PlayPresentationCommand, PlayPresentation);
VOXMIRA_IPC_COMMAND(RecordPresentationCommand, RecordPresentation);
// ipcsessioncommands.cpp
VOXMIRA_IPC_COMMAND(JoinServerCommand, JoinServer);
VOXMIRA_IPC_COMMAND(AuthenticateCommand, Authenticate);
VOXMIRA_IPC_COMMAND(ShutdownCommand, Shutdown);
// ipccellsearchcommand.cpp
VOXMIRA_IPC_COMMAND(FindCellsCommand, FindCells);
// ipctvslidecommand.cpp
VOXMIRA_IPC_COMMAND(SetTVSlideCommand, SetTVSlide);

#undef VOXMIRA_IPC_COMMAND
