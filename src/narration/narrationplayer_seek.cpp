// Seeking: the nearest snapshot of the seek index not after the target is
// put back, and only the records between it and the target are replayed.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include "audio/audioplayer.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "narration/narrationplayer_members.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace {

constexpr const char* k_source = "narration/narrationplayer";

#define SEEK_ERROR(...)                                  \
  do {                                                   \
    Print(2, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", k_source, __LINE__); \
  } while (false)

// The drawing and its mask raster of the current project, for narrations
// that record drawings (format 5 on).
void RestoreDrawing(Core* core, const DrawingManager::Drawing& drawing) {
  const ProjectsHost* projects = ProjectsHost::Of(core);
  VoxelProject* project = projects != nullptr ? projects->CurrentProject() : nullptr;
  if (project == nullptr) return;
  if (DrawingManager* manager = project->GetDrawingManager()) manager->SetCurrentUserDrawing(drawing);
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock()) renderer->UploadMaskRaster(false);
}

}  // namespace

bool NarrationPlayer::Seek(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "Seek(%g)", seconds);
  m_calls.Add(text);
  if (GetState() != Playing && GetState() != Paused) {
    SEEK_ERROR("Narration is not in correct state for seeking.");
    return false;
  }
  // Not a number is the start; an infinite time is past every end.
  double target = std::isnan(seconds) || seconds < 0.0 ? 0.0 : seconds;
  if (target >= static_cast<double>(m_playingNarrationDuration)) {
    StopPlaying();
    Print(0, "Seeking to end of narration. Stopping narration.");
    return true;
  }
  const NarrationFile& playing = m_members->playingNarration;
  const int version = playing.header.formatVersion;
  if (version <= 2) {
    SEEK_ERROR("Narration file with version %d does not support seeking.", version);
    return false;
  }

  // Entries inside a record were dropped when the narration loaded, so the
  // stream is only ever put at a record's start.
  const NarrationFile::NarrationIndex& index = playing.narrationIndex;
  const auto after = index.upper_bound(target);
  if (after != index.begin()) {
    const NarrationFile::NarrationIndexEntry& entry = std::prev(after)->second;
    if (StateSync::WorldState* world = SessionHost::WorldOf(m_core)) {
      // A world state's assignment shares its buffers: the replay after the
      // seek would write into the snapshot and the next seek to it would
      // find the later state. The entry's copy owns buffers of its own.
      NarrationFile::NarrationIndexEntry copy(entry);
      *world = copy.state;
      world->SetReceivedUpdate(true);
    }
    if (version > 4) RestoreDrawing(m_core, entry.drawingNodes);
    if (m_recordStream.Valid()) m_recordStream.Seek(static_cast<std::size_t>(entry.fileOffset));
  } else {
    if (version > 4) RestoreDrawing(m_core, DrawingManager::Drawing());
    if (m_recordStream.Valid()) m_recordStream.Seek(0);
  }
  m_elapsedSeconds.store(static_cast<float>(target));
  ApplyDuePackets();
  if (m_audioPlayer != nullptr) m_audioPlayer->Seek(target);
  RewindSubtitles();
  return true;
}
