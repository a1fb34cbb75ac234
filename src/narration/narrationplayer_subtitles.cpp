// The subtitles of a playing presentation: the transcription's lines shown
// on the HUD on the presentation's clock (not the narration's), so that a
// line spoken across the cut between two narrations stays up.
#include <json/json.h>

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "narration/narrationsubtitles.h"
#include "presentations/presentationmanager.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/viewerhost.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfvr/vrdevice.h"

namespace {

constexpr const char* k_enableSetting = "enableSubtitles";

PresentationManager* PresentationsOf(const Core* core) {
  const RoomContentHost* content = RoomContentHost::Of(core);
  return content != nullptr ? content->Presentations() : nullptr;
}

// Desktop modes (device types 0 and 1) keep the line clear of the podium
// at the screen's foot; a head set shows it nearer the middle of the view.
glm::vec2 SubtitlePosition(const Core* core) {
  const ViewerHost* viewer = ViewerHost::Of(core);
  VF::VR::IDevice* device = viewer != nullptr ? viewer->Device() : nullptr;
  const int type = device != nullptr ? device->GetDeviceType() : 0;
  return type == 0 || type == 1 ? glm::vec2(-0.15f, -0.45f) : glm::vec2(0.0f, -0.35f);
}

}  // namespace

void NarrationPlayer::LoadSubtitles() {
  const PresentationManager* presentations = PresentationsOf(m_core);
  const std::string presentationPath =
      presentations != nullptr ? presentations->GetCurrentPresentationFilePath().string() : std::string();
  const VF::Path relative(NarrationSubtitles::TranscriptionRelativePath(presentationPath));
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(relative, VF::Location::ProgramData);
  Json::Value document;
  const NarrationSubtitles::ReadResult read = NarrationSubtitles::ReadTranscription(absolute.string(), document);
  // A missing file keeps the last lines without using them; a refused one
  // must not show lines of another presentation either.
  m_hasSubtitles = read == NarrationSubtitles::ReadResult::Read;
  if (m_hasSubtitles) m_members->subtitles = std::move(document);
  m_subtitleEndTime = 0.0f;
  m_nextSubtitleIndex = 0;
}

void NarrationPlayer::AdvanceSubtitles(float t) {
  const Json::Value& lines = m_members->subtitles;
  while (t > m_subtitleEndTime) {
    if (!NarrationSubtitles::HasLine(lines, m_nextSubtitleIndex)) {
      m_subtitleEndTime = NarrationSubtitles::k_endOfSubtitles;
      return;
    }
    m_subtitleEndTime = NarrationSubtitles::LineEnd(lines, m_nextSubtitleIndex);
    ++m_nextSubtitleIndex;
  }
}

void NarrationPlayer::RewindSubtitles() {
  if (!m_hasSubtitles || !ConfigManager::GetBoolVariable(k_enableSetting)) return;
  const PresentationManager* presentations = PresentationsOf(m_core);
  if (presentations == nullptr) return;
  m_subtitleEndTime = 0.0f;
  m_nextSubtitleIndex = 0;
  AdvanceSubtitles(presentations->GetElapsedSeconds());
}

void NarrationPlayer::UpdateSubtitles() {
  if (!m_hasSubtitles || !ConfigManager::GetBoolVariable(k_enableSetting)) return;
  const PresentationManager* presentations = PresentationsOf(m_core);
  if (presentations == nullptr) return;
  const float t = presentations->GetElapsedSeconds();
  const RoomContentHost* content = RoomContentHost::Of(m_core);
  HUD* hud = content != nullptr ? content->Hud() : nullptr;
  const bool advanced = t > m_subtitleEndTime;
  if (advanced) AdvanceSubtitles(t);
  if (!advanced && hud != nullptr && hud->IsMessageVisible()) return;
  // Past the last line, and before the first, there is nothing to show.
  if (m_subtitleEndTime == NarrationSubtitles::k_endOfSubtitles || m_nextSubtitleIndex < 1 || hud == nullptr) return;
  const std::int32_t line = m_nextSubtitleIndex - 1;
  const std::string text =
      hud->WrapForTextPanel(NarrationSubtitles::LineText(m_members->subtitles, line), NarrationSubtitles::k_wrapWidth);
  const double milliseconds = (static_cast<double>(m_subtitleEndTime) - t + 1.0) * 1000.0;
  // A line whose end lies far behind the clock (a bad transcription) gets
  // no negative or overflowing duration.
  const int shown = std::isfinite(milliseconds) && milliseconds > 0.0
                        ? static_cast<int>(std::min(milliseconds, 2147483647.0))
                        : 0;
  hud->DisplayText(text, shown, SubtitlePosition(m_core), 1);
}
