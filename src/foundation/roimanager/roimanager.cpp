#include "foundation/roimanager/roimanager.h"

#include <exception>
#include <vector>

#include "foundation/voxels/maskoctreefile.h"
#include "misc/logging.h"
#include "projectfileio/record.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

ROIManager::ROIManager() : m_taskManager(std::make_unique<TaskManager>()) {}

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
