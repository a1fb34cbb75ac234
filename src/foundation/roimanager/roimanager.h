#pragma once
// The project's region-of-interest manager. This holds only what the octree
// streaming and the mask file ask of it now: writing newly reserved mask
// records into the mask file on the manager's own task pool, first in,
// first out, each followed by the mask table.
//
// The mask file handed to SetMaskOctreeFile must outlive the manager: the
// destructor waits for every queued append before the pool goes.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "vfframework/vfexport.h"

class MaskOctreeFile;
class TaskManager;

class VOXMIRA_API ROIManager {
 public:
  ROIManager();
  ~ROIManager();
  ROIManager(const ROIManager&) = delete;
  ROIManager& operator=(const ROIManager&) = delete;

  void SetMaskOctreeFile(MaskOctreeFile* maskFile);

  // Queues the record of `block` of `frame` at `position` with a zero body
  // of `length` bytes; a job on the pool writes it, then the mask table.
  void AppendMaskBlock(std::int32_t frame, std::int32_t block, std::uint64_t position, std::uint64_t length);

  // True from an append's request until its record is in the file: a body
  // must not be written over a record that is still to come.
  bool HasPendingMaskAppends();
  // Blocks until every queued append has run.
  void WaitForMaskAppends();

 private:
  struct PendingMaskAppend {
    std::int32_t frame = 0;
    std::uint32_t block = 0;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
  };

  void RunOldestAppend();

  std::unique_ptr<TaskManager> m_taskManager;
  MaskOctreeFile* m_maskFile = nullptr;
  std::mutex m_saveMutex;
  std::deque<PendingMaskAppend> m_pendingMaskAppends;
  int m_appendsBeingWritten = 0;
  std::mutex m_maskFileMutex;
};
