#include "foundation/roimanager/roimanager.h"

#include <chrono>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include <glm/common.hpp>

#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "vfframework/vfopengl.h"

#include "foundation/voxels/masks/maskoctreefile.h"
#include "misc/logging.h"
#include "projectfileio/record.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

ROIManager::ROIManager() : m_taskManager(std::make_unique<TaskManager>()) {}

ROIManager::ROIManager(Core* core, bool attached) : ROIManager() {
  m_core = core;
  m_isAttached = attached;
}

void ROIManager::InjectDB(const ProjectIO::DBAccessor& /*database*/) {
  ShellTrace::Add("ROIManager::InjectDB");
  if (VoxelHost* host = VoxelHost::Of(m_core)) host->ResetCountProofreading(m_isAttached);
}

void ROIManager::SetRoiBB(glm::vec3 minimum, glm::vec3 maximum, bool share) {
  m_roiMin = minimum;
  m_roiMax = maximum;
  m_roiShared = share;
  if (VoxelHost* host = VoxelHost::Of(m_core)) host->ResetCountProofreading(m_isAttached);
}

ROIManager::~ROIManager() {
  // Every queued record already has its place in the table: dropping one
  // would leave an entry pointing at bytes nobody writes.
  m_taskManager->WaitForAll();
  m_taskManager->Stop();
}

void ROIManager::SetMaskOctreeFile(MaskOctreeFile* maskFile) { m_maskFile = maskFile; }

bool ROIManager::HasPendingMaskAppends() {
  std::lock_guard<std::mutex> lock(m_saveMutex);
  return !m_pendingMaskAppends.empty() || m_appendsBeingWritten != 0;
}

void ROIManager::WaitForMaskAppends() { m_taskManager->WaitForAll(); }

void ROIManager::AppendMaskBlock(std::int32_t frame, std::int32_t block, std::uint64_t position,
                                 std::uint64_t length) {
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    m_pendingMaskAppends.push_back(PendingMaskAppend{frame, static_cast<std::uint32_t>(block), position, length});
  }
  m_taskManager->AddTask(new Task([this]() { RunOldestAppend(); }));
}

void ROIManager::RunOldestAppend() {
  // The job takes the whole oldest request, not only its place: with
  // several workers a job need not run the request it was queued for.
  PendingMaskAppend append;
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_pendingMaskAppends.empty()) return;
    append = m_pendingMaskAppends.front();
    m_pendingMaskAppends.pop_front();
    ++m_appendsBeingWritten;
  }
  bool written = false;
  if (m_maskFile != nullptr && append.length >= 1 &&
      append.length <= static_cast<std::uint64_t>(ProjectIO::k_maxRecordBodySize)) {
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    VF::FileHandle file =
        VF::FileSystem::OpenFile(m_maskFile->GetMaskOctreePath(), VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
    if (file.Valid()) {
      const std::vector<char> zeros(static_cast<std::size_t>(append.length), 0);
      ProjectIO::RecordHeader header;
      header.size = static_cast<std::int32_t>(append.length);
      header.timepoint = append.frame;
      header.pyramidPath = static_cast<std::int32_t>(append.block);
      header.kind = ProjectIO::k_maskBlockKind;
      file.Seek(static_cast<std::size_t>(append.position));
      written = ProjectIO::WriteRecord(file, header, zeros.data());
    }
  }
  VXASSERT(written, "Failed to append to mask file");
  Print(0, "Block %d of Frame %d is appended to the .vxk file", static_cast<int>(append.block), append.frame);
  Print(0, "Appending mask index to end of the file, after block %d of Frame %d.", static_cast<int>(append.block),
        append.frame);
  if (m_maskFile != nullptr) {
    try {
      m_maskFile->AppendMaskOctreeIndex(false);
    } catch (const std::exception& error) {
      Print(2, "Mask table not written after block %d of frame %d: %s", static_cast<int>(append.block), append.frame,
            error.what());
    }
  }
  std::lock_guard<std::mutex> lock(m_saveMutex);
  --m_appendsBeingWritten;
}

void ROIManager::Update(GeometryRenderer*, BaseProject*) {
  m_taskManager->ProcessCallbacks();
  const VoxelHost* host = VoxelHost::Of(m_core);
  if (host == nullptr) return;
  const bool following = host->IsSessionUser() || host->IsNarrationPlayingOrPaused();
  if (!following || m_sharedMaskStrokes.empty()) return;
  if (m_octreeDriver != nullptr && m_renderer != nullptr) {
    if (!m_octreeDriver->GetIgnoreMaskOctree()) m_renderer->UploadMaskRaster(false);
    m_octreeDriver->SetIgnoreMaskOctree(true);
  }
  if (m_renderer != nullptr)
    for (const MaskStroke& stroke : m_sharedMaskStrokes) m_renderer->QueueMaskStroke(stroke);
  // Each shared stroke is applied once.
  m_sharedMaskStrokes.clear();
}

void ROIManager::SaveMaskBlock(std::uint32_t block, bool async) {
  Print(0, async ? "saving mask block %d, Async" : "saving mask block %d, Sync", static_cast<int>(block));
  if (m_octreeDriver == nullptr) {
    Print(2, "No octree driver to read mask block %d from\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    return;
  }
  const BrickTexture brick = m_octreeDriver->GetMaskOctreeVoxelGrid(static_cast<int>(block));
  Raster data = Raster::ConstructEmpty(Raster::R16, (brick.GetSize() + 3) / 4 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTextureImage(brick.GetTextureID(), 0, GL_RED, GL_UNSIGNED_SHORT, static_cast<GLsizei>(data.GetDataSize()),
                    data.GetData());
  SaveMaskBlock(std::move(data), block, async);
}

void ROIManager::SaveMaskBlock(Raster data, std::uint32_t block, bool async) {
  if (m_octreeDriver == nullptr || m_maskFile == nullptr) {
    Print(2, "No mask file to save mask block %d into\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    return;
  }
  SaveMaskBody(std::move(data), block, m_octreeDriver->GetMaskBlockBodyOffset(static_cast<int>(block)), async);
}

void ROIManager::SaveMaskBlock(Raster data, std::uint32_t block, std::int32_t frame, bool async) {
  if (m_maskFile == nullptr) {
    Print(2, "No mask file to save mask block %d of frame %d into\n", static_cast<int>(block), frame);
    return;
  }
  SaveMaskBody(std::move(data), block, m_maskFile->GetOctreeBlockOffsetByPath(frame, static_cast<int>(block)), async);
}

void ROIManager::SaveMaskBody(Raster data, std::uint32_t block, std::uint64_t position, bool async) {
  // Offset 0 names no record: writing there would overwrite the header.
  if (position < MaskOctreeFile::k_recordBodyOffset + 1) {
    Print(2, "Mask block %d has no record; not saved\nFile:%s\nline:%d\n", static_cast<int>(block), __FILE__,
          __LINE__);
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
    return;
  }
  const std::uint64_t bodySize = m_maskFile->GetRecordBodySize();
  if (!data.Valid() || static_cast<std::uint64_t>(data.GetDataSize()) != bodySize) {
    Print(2, "Mask block %d body holds %zu bytes, the record %llu; not saved\nFile:%s\nline:%d\n",
          static_cast<int>(block), data.Valid() ? data.GetDataSize() : std::size_t{0},
          static_cast<unsigned long long>(bodySize), __FILE__, __LINE__);
    std::lock_guard<std::mutex> lock(m_saveMutex);
    if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_saveMutex);
    ++m_pendingMaskBlockSaves;
  }
  const VF::Path path = m_maskFile->GetMaskOctreePath();
  auto body = std::make_shared<Raster>(std::move(data));
  auto job = [this, body, path, position, block]() {
    // A body must never land before its record exists.
    while (HasPendingMaskAppends()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ_UPDATE, VF::Location::WorkingDir);
      bool written = false;
      if (file.Valid()) {
        file.Seek(static_cast<std::size_t>(position));
        written = file.Write(reinterpret_cast<const char*>(body->GetData()), body->GetDataSize());
      }
      if (!written) Print(0, "Failed saving mask block %d", static_cast<int>(block));
    }
    std::lock_guard<std::mutex> lock(m_saveMutex);
    --m_pendingMaskBlockSaves;
  };
  if (async) {
    m_taskManager->AddTask(new Task([job, this, block](Task::Callback& done) {
      job();
      done = [this, block]() { FinishMaskBlockSave(block); };
    }));
  } else {
    job();
    FinishMaskBlockSave(block);
  }
}

void ROIManager::FinishMaskBlockSave(std::uint32_t block) {
  Print(0, "Mask raster %d saved.", static_cast<int>(block));
  std::lock_guard<std::mutex> lock(m_saveMutex);
  if (m_octreeDriver != nullptr) m_octreeDriver->SetIsSavingMaskBlock(m_pendingMaskBlockSaves != 0);
}

ROIManager::aabbf ROIManager::GetNormalizedRoiForMarchingCubes() const {
  const aabbf whole(glm::vec3(0.0f), glm::vec3(1.0f));
  const VoxelHost* host = m_showRoi ? VoxelHost::Of(m_core) : nullptr;
  if (host == nullptr) return whole;
  const ITransformation* transformation =
      m_isAttached ? host->TransformationOf(host->OwnVoxelProject(true)) : host->MainTransformation();
  if (transformation == nullptr) return whole;
  const auto [lo, hi] = transformation->GetBoundingBox();
  const glm::vec3 lower = glm::min(m_roiMin, m_roiMax);
  const glm::vec3 upper = glm::max(m_roiMin, m_roiMax);
  return aabbf((lower - lo) / (hi - lo), (upper - lo) / (hi - lo));
}
