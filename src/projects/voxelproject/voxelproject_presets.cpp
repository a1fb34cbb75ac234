// What a voxel project keeps of its look in its metadata database: the
// three numbered shader presets (render settings, channel colours and
// playback rate each), the cut planes and their colours, and the library
// thumbnail taken from the next capture; and the cut planes and the slab
// themselves, which the volume and the surfaces follow together.
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/callbackcapturereceiver.h"
#include "capture/capturemanager.h"
#include "datalibraries/librarieshost.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/base64.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "projectfileio/dbaccessor.h"
#include "foundation/meshset/meshset.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"

namespace {

// A component counts as set when it is less or greater than 0: a NaN one
// counts as 0.
bool IsUsedPlane(const glm::vec4& plane) {
  for (int i = 0; i < 4; ++i)
    if (plane[i] < 0.0f || plane[i] > 0.0f) return true;
  return false;
}

bool IsFinitePlane(const glm::vec4& plane) {
  return std::isfinite(plane.x) && std::isfinite(plane.y) && std::isfinite(plane.z) && std::isfinite(plane.w);
}

}  // namespace

bool VoxelProject::HasShaderPreset(int n) {
  const std::string key = n <= 0 ? std::string("activeRenderer") : "activeRenderer" + std::to_string(n);
  return m_projectFile.GetDBAccessor().GetValue<int>(key, INT_MAX) != INT_MAX;
}

void VoxelProject::SetShaderPreset(int n) {
  // The preset keys drop n characters of their key words: past 2 they
  // would be cut short or empty and mix presets up.
  VXASSERT(n >= 0 && n < k_shaderPresetCount, "Shader preset %d does not exist; presets are 0 to %d.", n,
           k_shaderPresetCount - 1);
  if (n < 0 || n >= k_shaderPresetCount) return;
  m_shaderPreset = n;
  if (!HasShaderPreset(n)) return;
  if (m_renderSchemes != nullptr) m_renderSchemes->LoadShaderSettings(m_projectFile, n);
  LoadPlaybackRate();
  LoadSavedColorMatrix(false);
  ShareShaderSettings();
}

void VoxelProject::SaveShaderSettings() {
  if (m_renderSchemes != nullptr) m_renderSchemes->SaveShaderSettings(m_projectFile, m_shaderPreset);
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  const std::string colorKey = PresetKey("colorSwitch::", m_shaderPreset);
  if (!colorKey.empty()) {
    const std::vector<std::int32_t> ids(m_channelColorIds.begin(), m_channelColorIds.end());
    database.PutValue(database.ComposeKey(colorKey), ids);
  }
  const std::string rateKey = PresetKey("playbackHz", m_shaderPreset);
  // The accessor's int form: 4 raw little-endian bytes under the composed key.
  if (!rateKey.empty()) database.PutValue<int>(rateKey, m_frameHzIndex);

  Core* core = GetCore();
  VolumeLibrary* library = core != nullptr ? LibrariesHost::Of(core)->Volumes() : nullptr;
  if (library == nullptr) return;
  const VolumeLibrary::LibraryEntry entry = library->GetEntry(m_pathToProjectFile.stem().string());
  if (entry.thumbnail.empty()) SetAutoThumbnail();
}

bool VoxelProject::SaveSettings(std::string* problem) {
  const ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  const std::uint64_t failedBefore = database.GetFailedWriteCount();
  SaveShaderSettings();
  SaveCutPlanes();
  SaveCutPlanesColorList();
  // The data plot's axes are kept only while the project's own data is
  // the plot shown.
  if (GetCurrentMultivariateDataSource() == MVD::Annotation) SaveAnnotationMVDAxisIndex();
  if (database.GetFailedWriteCount() == failedBefore) return true;
  const std::string why = database.GetLastWriteProblem();
  Print(1, "The visualization settings of project %s were not all saved: %s", GetProjectName().c_str(), why.c_str());
  if (problem != nullptr) *problem = why;
  return false;
}

void VoxelProject::SaveCutPlanes() {
  std::vector<glm::vec4> used;
  for (const glm::vec4& plane : m_octree.GetCutPlaneList())
    if (IsUsedPlane(plane)) used.push_back(plane);
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  database.PutValue(database.ComposeKey("cutPlaneList"), used);
}

void VoxelProject::SaveCutPlanesColorList() {
  std::vector<glm::vec4> colors;
  const CutPlaneManager* manager = GetCutPlaneManager();
  for (int i = 0; i < CutPlaneManager::k_colorCount; ++i)
    colors.push_back(manager != nullptr ? manager->GetColor(i) : CutPlaneManager::k_defaultColors[static_cast<std::size_t>(i)]);
  ProjectIO::DBAccessor database = m_projectFile.GetDBAccessor();
  database.PutValue(database.ComposeKey("cutPlanesColorList"), colors);
}

void VoxelProject::SetAutoThumbnail() {
  Core* core = GetCore();
  CaptureManager* capture = core != nullptr ? RoomContentHost::Of(core)->Capture() : nullptr;
  if (capture == nullptr) return;
  const std::string name = m_pathToProjectFile.stem().string();
  // The library is used from the frame thread only: the worker makes the
  // picture's text, and the entry is read and written in the task's
  // completion, which the frame thread runs while this project lives.
  const std::weak_ptr<char> alive = m_alive;
  auto finished = [core, capture, name, alive](const Raster& frame) {
    capture->SetIsThumbnailCapture(false);
    TaskManager::GetInstance()->AddTaskFront(new Task([core, name, alive, frame](Task::Callback& done) {
      const glm::ivec3 size = frame.GetSize();
      if (size.x <= 0 || size.y <= 0 || !frame.Valid()) {
        Print(1, "The thumbnail capture of project %s is empty; its library entry keeps no thumbnail.", name.c_str());
        return;
      }
      const std::vector<unsigned char> png = Raster2PNG(Resize(frame, glm::ivec2(k_thumbnailSize, k_thumbnailSize)));
      if (png.empty()) {
        Print(1, "The thumbnail of project %s could not be encoded; its library entry keeps no thumbnail.",
              name.c_str());
        return;
      }
      std::string text = Base64Encode(png.data(), static_cast<unsigned int>(png.size()));
      done = [core, name, alive, text = std::move(text)]() {
        if (alive.expired()) return;
        VolumeLibrary* library = LibrariesHost::Of(core)->Volumes();
        if (library == nullptr || name.empty() || !library->HasEntry(name)) return;
        VolumeLibrary::LibraryEntry entry = library->GetEntry(name);
        entry.thumbnail = text;
        library->PutEntry(entry, "", true);
      };
    }));
  };
  capture->SetReciever(
      std::make_shared<CallbackCaptureReceiver>(glm::ivec2(k_thumbnailSize, k_thumbnailSize), false, finished));
  capture->SetIsThumbnailCapture(true);
}

void VoxelProject::SetCutPlaneObject(glm::vec4 plane, bool share) {
  if (m_isSlab) {
    m_octree.ResetCutplane(true);
    m_isSlab = false;
  }
  PlaceCutPlane(plane, share);
}

void VoxelProject::PlaceCutPlane(const glm::vec4& plane, bool share) {
  m_octree.SetCutPlaneObject(plane, share);
  // The driver keeps no plane that is not finite; the surfaces take none
  // either.
  if (IsFinitePlane(plane)) m_meshSet->SetCutPlane(plane, m_octree.GetCutplaneIndex());
}

void VoxelProject::SetSlab(glm::vec4 a, glm::vec4 b, bool share) {
  ResetCutPlaneObject();
  m_meshSet->SetCutPlaneCount(2);
  PlaceCutPlane(a, share);
  NextCutplaneObject();
  PlaceCutPlane(b, share);
  PreviousCutplaneObject();
  Core* core = GetCore();
  if (MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr)
    client->UpdateCutplanes(m_octree.GetCutPlaneList());
  m_isSlab = true;
}

void VoxelProject::ResetCutPlaneObject() {
  m_octree.ResetCutplane(true);
  m_isSlab = false;
  m_meshSet->SetCutPlaneCount(0);
}

void VoxelProject::NextCutplaneObject() { m_octree.NextCutplane(); }

void VoxelProject::PreviousCutplaneObject() { m_octree.PreviousCutplane(); }
