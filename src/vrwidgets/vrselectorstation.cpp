// The VR selector's station mode: binding the OpenVR head set unattended,
// stopping the runtime's monitor once, and the reports to the class
// dashboard and the command pulls through the concierge.
#include <functional>
#include <string>

#include "cards/cardmanager.h"
#include "cards/cardrecord.h"
#include "cloudxr/cloudxrconcierge.h"
#include "core/core.h"
#include "datalibraries/volumelibrary.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "narration/presentationfile.h"
#include "online/userauthenticator.h"
#include "platform/processstop.h"
#include "presentations/presentationmanager.h"
#include "projects/baseproject.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vrwidgets/vrselector.h"

namespace {

// The station reports carry no identifier of their own: the concierge then
// uses the machine's.
const std::string k_stationIdentifier;

}  // namespace

void VRSelector::SetAutoBindSteamVRLocal(bool autoBind) {
  m_autoBindSteamVRLocal = autoBind;
  if (!autoBind || m_core == nullptr || m_core->GetVolumeLibrary() == nullptr || m_core->GetCardManager() == nullptr)
    return;
  for (const VolumeLibrary::LibraryEntry& entry : m_core->GetVolumeLibrary()->GetLibraryEntries()) {
    // A native project is a folder; imported ones are single files.
    if (!VF::FileSystem::IsFile(entry.path, VF::Location::WorkingDir) &&
        !VF::FileSystem::IsDirectory(entry.path, VF::Location::WorkingDir))
      continue;
    CardRecord card;
    card.m_projectName = entry.name;
    // The card code's marker for a card without a second project.
    card.m_projectName_2.assign(1, '\n');
    m_core->GetCardManager()->RestoreState(card, true, false);
    return;
  }
}

void VRSelector::SetReportToDashboard(bool report) {
  m_reportToDashboard = report;
  if (m_core != nullptr && m_core->GetCloudXRConcierge() != nullptr)
    m_core->GetCloudXRConcierge()->SetReportToDashboard(report);
}

std::int32_t VRSelector::StationStatusCode() const {
  if (m_idleTime >= k_idleSeconds) return 3;
  return m_state == 3 ? 2 : 1;
}

void VRSelector::UpdateStation(float dt) {
  if ((m_autoBindSteamVR || m_autoBindSteamVRLocal) && m_state != 3) {
    m_bindTimer += dt;
    if (m_bindTimer >= (m_autoBindSteamVRLocal ? k_localBindRetrySeconds : k_bindRetrySeconds)) TryBind();
  }
  if (m_autoBindSteamVR) {
    ReportStation(dt);
  } else if (m_reportToDashboard) {
    ReportToDashboard(dt);
  }
}

void VRSelector::TryBind() {
  std::string error;
  TrySetState(3, error);
  m_bindTimer = 0.0f;
  if (m_autoBindSteamVRLocal && m_core != nullptr) {
    auto* job = new std::function<void()>([this]() {
      if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) keyFrames->ResetCameraTransformation();
      if (!m_fullscreenForced) {
        SetFullscreen(true);
        m_fullscreenForced = true;
      }
    });
    TaskManager::GetInstance()->AddMainThreadJob(job);
  }
  if (m_core != nullptr && m_core->GetCloudXRConcierge() != nullptr) m_core->GetCloudXRConcierge()->SetErrorMessage(error);
}

void VRSelector::ReportStation(float dt) {
  CloudXRConcierge* concierge = m_core != nullptr ? m_core->GetCloudXRConcierge() : nullptr;
  m_presentationReportTimer += dt;
  m_serverStatusTimer += dt;
  if (m_monitorStopped) m_pullTimer += dt;
  if (m_serverStatusTimer >= k_serverStatusSeconds) {
    if (!m_monitorStopped) {
      m_monitorStopped = true;
      // The result is not looked at: a monitor that is not running is fine.
      Platform::StopProcessesByImageName(k_monitorProgram);
      Print(0, "%s", k_monitorStoppedText);
      if (concierge != nullptr) {
        concierge->SetErrorMessage(k_monitorStoppedText);
        concierge->ReportFingerprint();
      }
    } else if (concierge != nullptr) {
      concierge->ReportServerStatus(StationStatusCode());
    }
    m_serverStatusTimer = 0.0f;
  }
  if (m_presentationReportTimer >= k_presentationStatusSeconds) {
    UserAuthenticator* user = m_core != nullptr ? m_core->GetUserAuthenticator() : nullptr;
    SendPresentationStatus(k_stationIdentifier, user != nullptr ? user->GetAdminID() : std::string(), false);
    m_presentationReportTimer = 0.0f;
  }
  if (m_pullTimer >= k_pullSeconds) {
    if (concierge != nullptr) concierge->PullCommands(k_stationIdentifier);
    m_pullTimer = 0.0f;
  }
  if (m_state == 3 && m_device) {
    if (m_device->GetHeadsetModeFlag()) return;
    if (m_device->GetPreviousHeadsetModeFlag()) {
      m_idleTime = 0.0f;
      if (concierge != nullptr) concierge->SetKey(std::string());
    }
  }
  m_idleTime += dt;
}

void VRSelector::ReportToDashboard(float dt) {
  CloudXRConcierge* concierge = m_core != nullptr ? m_core->GetCloudXRConcierge() : nullptr;
  m_presentationReportTimer += dt;
  m_pullTimer += dt;
  if (m_presentationReportTimer >= k_presentationStatusSeconds) {
    SendPresentationStatus(std::string(), std::string(), ShouldUseVirtualDisplay());
    m_presentationReportTimer = 0.0f;
  }
  if (m_pullTimer >= k_pullSeconds) {
    if (concierge != nullptr) concierge->PullCommands(std::string());
    m_pullTimer = 0.0f;
  }
}

void VRSelector::SendPresentationStatus(const std::string& identifier, const std::string& classCode, bool connected) {
  CloudXRConcierge* concierge = m_core != nullptr ? m_core->GetCloudXRConcierge() : nullptr;
  if (concierge == nullptr) return;
  PresentationManager* presentations = m_core->GetPresentationManager();
  BaseProject* project = m_core->GetProject();
  concierge->ReportPresentationStatus(
      identifier, classCode, concierge->GetLastPresentationStatus(),
      presentations != nullptr ? presentations->GetCurrentPresentation().header.title : std::string(),
      presentations != nullptr ? presentations->GetElapsedSeconds() : 0.0f,
      presentations != nullptr ? presentations->GetCurrentPlayingPresentationDuration() : 0.0f,
      project != nullptr ? project->GetProjectName() : std::string(), connected ? 1 : 0);
}
