// Opening, closing and refreshing projects for another process. Everything
// that reads or changes projects, menus or the library runs on the frame
// thread, which owns them; the listener only parses and waits.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "ipc/ipccommands.h"
#include "menustates/menustatemachine.h"
#include "menustates/menustates.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

namespace {

// A project that has not arrived by then is not coming.
constexpr std::chrono::seconds k_openingLimit(120);

struct OpenRequest {
  std::string first;
  std::string second;
  bool twoNames = false;
  int failuresBefore = 0;
  std::chrono::steady_clock::time_point deadline;
};

std::string OpenedLine(const OpenRequest& request) {
  std::string line = "Opened project " + request.first;
  if (request.twoNames) line += "and project " + request.second;
  return line + ".";
}

// Once per frame until the named project is current and idle, the opening
// failed, or the limit passed.
void WaitForOpening(IpcCommand& command, const OpenRequest& request) {
  Core* core = command.GetCore();
  const VoxelProject* current = core->GetCurrentProject();
  if (current != nullptr && current->GetProjectName() == request.first && !current->IsBusy()) {
    // The restore opens the second project in the same job as the first;
    // one that did not open is not reported as opened.
    const VoxelProject* attached = core->GetAttachedProject();
    if (request.twoNames && (attached == nullptr || attached->GetProjectName() != request.second)) {
      command.PushReplyLine("Opened project " + request.first + ".");
      command.FinishWith("Could not open project " + request.second + ".");
      return;
    }
    command.FinishWith(OpenedLine(request));
    return;
  }
  const CardManager* cards = core->GetCardManager();
  const bool failed = cards != nullptr && cards->GetFailedRestoreCount() != request.failuresBefore;
  const bool late = std::chrono::steady_clock::now() >= request.deadline;
  if (failed || late) {
    if (late && !failed) {
      Print(2, "IPC: project \"%s\" had not opened after %lld s; the open command gives up", request.first.c_str(),
            static_cast<long long>(k_openingLimit.count()));
    }
    command.FinishWith("Could not open project " + request.first + ".");
    return;
  }
  command.RunOnFrameThread([&command, request] { WaitForOpening(command, request); });
}

void StartOpening(IpcCommand& command, OpenRequest request) {
  Core* core = command.GetCore();
  const VolumeLibrary* library = core->GetVolumeLibrary();
  for (const std::string* name : {&request.first, request.twoNames ? &request.second : nullptr}) {
    if (name != nullptr && (library == nullptr || !library->HasEntry(*name))) {
      command.FinishWith("No project named " + *name + " was found.");
      return;
    }
  }
  const BaseProject* main = core->GetProject();
  const VoxelProject* attached = core->GetAttachedProject();
  if ((main != nullptr && main->GetProjectName() == request.first) ||
      (request.twoNames && attached != nullptr && attached->GetProjectName() == request.second)) {
    command.FinishWith("Project is already open.");
    return;
  }
  CardManager* cards = core->GetCardManager();
  if (cards == nullptr) {
    command.FinishWith("Could not open project " + request.first + ".");
    return;
  }
  CardRecord card;
  card.m_projectName = request.first;
  request.failuresBefore = cards->GetFailedRestoreCount();
  request.deadline = std::chrono::steady_clock::now() + k_openingLimit;
  cards->RestoreState(card, request.twoNames ? request.second : std::string());
  // The restore runs as a job of this same frame's queue or the next; the
  // first look comes after it.
  command.RunOnFrameThread([&command, request] { WaitForOpening(command, request); });
}

}  // namespace

void OpenProjectCommand::Run(const char* data, std::size_t size) {
  std::string text;
  if (!ReadText(data, size, &text)) return;
  const std::vector<std::string> fields = Split(text, "\t");
  OpenRequest request;
  request.first = fields[0];
  // "P\t" names one project: its empty second field is no name.
  request.twoNames = fields.size() > 1 && !fields[1].empty();
  if (request.twoNames) request.second = fields[1];
  RunOnFrameThread([this, request] { StartOpening(*this, request); });
}

void CloseProjectsAndResetMenus(Core* core) {
  core->CloseProjects();
  if (MenuStateMachine* menus = core->GetMenuStateMachine()) {
    menus->Reset();
    menus->PushState<RootMenuState>();
  }
}

void CloseProjectsCommand::Run(const char*, std::size_t) {
  CompleteOnFrameThread([this] {
    CloseProjectsAndResetMenus(GetCore());
    FinishWith("Closed opened projects.");
  });
}

void RefreshListsCommand::Run(const char*, std::size_t) {
  CompleteOnFrameThread([this] {
    Core* core = GetCore();
    if (CardManager* cards = core->GetCardManager()) {
      cards->RefreshProjectTreeView();
      cards->RefreshPresentationTreeView();
    }
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (menus != nullptr && menus->IsGivenState(IState::Main)) {
      VF::BasicEvents::GUIAction refresh;
      refresh.action = "mm_refresh_scroll_items";
      if (VF::EventManager* events = menus->GetEventManager()) events->Emit(refresh, VF::EventManager::k_allChannels);
    }
    FinishWith("Refreshed project and presentation list.");
  });
}
