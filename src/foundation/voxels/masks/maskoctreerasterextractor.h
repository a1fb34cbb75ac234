#pragma once
// Box-shaped access to a project's mask (16-bit mask ids, 0 = none, kept
// block-wise in the mask file of the current experiment): reading any box
// at any octree level, writing a box back into the blocks it overlaps, the
// mask inside the region of interest as a reader, copying the mask file in
// the background, and the TIFF export of mask and image.
//
// Positions and sizes of the box operations are full-resolution voxels. A
// level L of pyramid height H covers scale(L) = (2^(H-L), 2^(H-L),
// (K/4)^(H-L)) full-resolution voxels per voxel.
//
// Threads: the box operations run on the caller's thread; replacing the
// mask reader (InitAsReader, an export with mask) while one runs is not
// allowed. Background tasks run on the shared task pool and reach the room's
// progress bar only through main-thread jobs. The destructor cancels a
// running task and waits for it, so hosts may drop an extractor at any time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/readers/dataprovider.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"
#include "misc/vfexport.h"

class Core;
class VoxelHost;
struct MaskBlock;
class MaskOctreeReader;
class VoxelProject;

class VOXMIRA_API MaskOctreeRasterExtractor : public IReader {
 public:
  // With a core, progress goes to its room's progress bar and the reader
  // face answers about its current project; the voxel size is taken now.
  explicit MaskOctreeRasterExtractor(Core* core);
  ~MaskOctreeRasterExtractor() override;
  MaskOctreeRasterExtractor(const MaskOctreeRasterExtractor&) = delete;
  MaskOctreeRasterExtractor& operator=(const MaskOctreeRasterExtractor&) = delete;

  Core* GetCore() const { return m_core; }

  // A new mask reader over the core's current project; whether its mask
  // file holds any block.
  bool InitAsReader();

  // The R16 mask of [position, position + size) of `frame` read at `level`,
  // of size trunc(size / scale(level)); what no block covers is 0. A block
  // answered by a coarser ancestor is repeated over the finer voxels. A
  // negative or non-finite box gives an empty raster (reported).
  Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                        const glm::vec3& size);
  // Writes `raster` (R16, one voxel per voxel of `level`) at `position` into
  // the stored blocks of `frame` it overlaps, saves each into that frame's
  // record and adds its index to `changedBlocks`. Regions without a stored
  // block, and blocks a coarser ancestor answers for, are left unchanged.
  bool PutCustomBlock(VoxelProject* project, int frame, int level, const glm::vec3& position, const Raster& raster,
                      std::set<std::uint64_t>& changedBlocks);

  // Copies the mask file `source` to `destination` in the background when
  // source is a file and destination does not exist. A cancelled or failed
  // copy leaves no destination.
  void DuplicateVxkFile(const std::string& source, const std::string& destination);

  // Writes the mask (folder "Mask", "<project>_C-0_Z-%05d.tiff") and the
  // listed image channels (folder "Image", "<project>_C-1_Z-%05d.tiff") of
  // the box in the background: a file per plane of the box for a project
  // of one frame, else a file per frame holding every plane. A zero size
  // means the whole image from the origin. In stereology mode the masks
  // that touch a lower face of the box (in frame 0) are written as 0.
  // Channels the project lacks, or a negative size, are refused before
  // anything starts. Cancelling stops before the next file.
  void ExportTiffFile(ProjectIO::Project project, const std::string& folder, std::vector<int> channels,
                      bool mask = true, const glm::ivec3& position = glm::ivec3(0),
                      const glm::ivec3& size = glm::ivec3(0));

  void SetShouldCancel(bool cancel) { m_shouldCancel.store(cancel); }
  void SetIsStereology(bool stereology) { m_isStereology.store(stereology); }
  bool GetIsStereology() const { return m_isStereology.load(); }

  // Whether a background task of this extractor is queued or running.
  bool IsTaskRunning();
  // Waits until no background task of this extractor runs.
  void WaitForTask();

  // The reader face: the mask inside the current region of interest of the
  // core's current project, full resolution.
  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  glm::ivec3 GetSize() const override;
  int GetFrameCount() const override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
  ProjectIO::Channels GetChannelsCount() const override { return ProjectIO::SingleChannel; }
  bool HasSupportOfArbitraryReads() const override { return true; }
  std::size_t GetBytesPerVoxel() const override { return 2; }

 protected:
  // The walk over the stored mask blocks of a box; the visitor gets the
  // block, its part inside the box, how many levels coarser the block is,
  // the part's start and end inside the block, and the first corner of the
  // node of the requested level that the block answers for.
  using MaskVisitor = std::function<bool(MaskBlock& block, const Raster& crop, int levelDiff, const glm::vec3& start,
                                         const glm::vec3& end, const glm::vec3& nodeOrigin)>;
  bool ForEachMaskBlockInBox(ProjectIO::Project project, int frame, int level, const glm::vec3& position,
                             const glm::vec3& size, const MaskVisitor& visitor);
  glm::vec3 Scale(ProjectIO::Project& project, int level) const;
  // The reader the box operations use; built on `project` when there is
  // none and no core. Null when there is none to use.
  MaskOctreeReader* ReaderFor(ProjectIO::Project& project);
  void InitReaderOn(ProjectIO::Project project);

  // Background task bookkeeping: Begin before queueing, End as the task's
  // last step.
  void BeginTask();
  void EndTask();
  // Runs `job` on the main thread through the task pool.
  void OnMainThread(std::function<void()> job);
  void CloseProgressBarLater();
  void CopyFile(const std::string& source, const std::string& destination);
  struct ExportJob {
    ProjectIO::Project project;
    glm::ivec3 size{0, 0, 0};
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    bool mask = false;
    bool image = false;
    bool both = false;
    std::string maskFolder;
    std::string imageFolder;
    std::vector<int> channels;
  };
  void RunExport(ExportJob job);
  // Before each file: true when the export was cancelled (and ended).
  bool ExportCancelled();
  void SetProgressLater(float fraction);

  Core* m_core;
  // The room's host (registered by `m_core`); null without a room.
  VoxelHost* m_host;
  // The host that answers for a project: the room's, else the installed one.
  VoxelHost* ProjectHost() const;
  std::unique_ptr<MaskOctreeReader> m_maskReader;
  std::atomic<bool> m_shouldCancel{false};
  std::atomic<bool> m_isStereology{false};
  glm::vec3 m_voxelSize{1.0f, 1.0f, 1.0f};

  std::mutex m_taskMutex;
  std::condition_variable m_taskDone;
  int m_tasks = 0;
};

// A reader over the core's mask, or an empty provider when its mask file
// holds no block.
VOXMIRA_API DataProvider GetMaskOctreeDataProvider(Core* core);
