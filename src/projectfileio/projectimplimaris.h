#pragma once
// The Imaris back end: an ".ims" file presented as a read-only project.
// Nothing is converted; blocks are read on demand from the file's
// resolution levels through the HDF5 reader, an octree over them chosen
// from the image size and the level count (ChooseImarisGeometry). The
// metadata database lives in LocalAppData like a native project's (the
// same folder lookup and owner claim) and is zipped, stored, into
// "<name>.vxm" beside the file when the back end goes.
//
// A file the reader cannot use (size or level count 0) leaves the back end
// PS_INVALID: no geometry is chosen for it.
//
// Reads: GetBlock answers from the cache and queues at most one read per
// missing block on the single read worker; GetBlockSynchronous reads on
// the caller's thread. A block that cannot be read is marked failed, not
// cached: GetBlock does not queue it again, the synchronous road retries.
// Lock order: mask-file mutex -> cache mutex -> heap mutex; nothing holds a
// cache lock while it reads or reserves.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/swcmanager/swcgraph.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/readonlyblockcache.h"
#include "projectfileio/readonlybackend.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

class SerialTaskQueue;

namespace ProjectIO {

// The octree of an Imaris image: branching k (8, or 4 for a shallow stack
// whose blocks span its whole depth), the block size and the pyramid height
// (the root is read at level `height`, a block of depth d at level
// height - d).
struct ImarisGeometry {
  glm::ivec3 blockSize{0, 0, 0};
  int treeK = 8;
  int height = 0;
};

// Chooses the geometry for an image of `size` voxels with `levels`
// resolution levels of `bytesPerVoxel`: blocks of the coarsest level,
// doubled (giving up one coarse level each time) until k blocks hold at
// least `blockBytes`, or one level is left. False, with `problem`, for a
// size or level count of 0.
VOXMIRA_API bool ChooseImarisGeometry(glm::ivec3 size, int levels, std::uint64_t bytesPerVoxel,
                                      ImarisGeometry& geometry, std::string& problem,
                                      std::uint64_t blockBytes = std::uint64_t{64} << 20,
                                      std::uint64_t quadtreeBytes = std::uint64_t{256} << 20);

class VOXMIRA_API ProjectImplImaris : public ProjectImplInterface {
 public:
  static constexpr std::uint64_t k_defaultMaxCacheSize = std::uint64_t{1} << 40;

  ProjectImplImaris();
  // Archives the metadata database into "<name>.vxm" (stored entries) and
  // removes its folder once the archive reads back whole.
  ~ProjectImplImaris() override;

  // Binds "<folder>/<name>.ims", its archive and meshes paths and its
  // database folder, and opens the reader. Reports a file the reader
  // cannot use; CreateIndex then leaves the back end invalid.
  void Open(const VF::Path& folder, const std::string& name);
  // Chooses the geometry and sizes the caches; PS_VALID on success.
  void CreateIndex() override;
  // Before CreateIndex: the two sizes that the geometry is chosen by (see
  // ChooseImarisGeometry), and a reader in place of the file's.
  void SetGeometryLimits(std::uint64_t blockBytes, std::uint64_t quadtreeBytes);
  void UseReader(DataProvider reader);

  void InitMemoryReservation() override;
  void Init(DataType, Channels, glm::ivec3, int, int) override {}
  void Terminate() override;
  void Wait() override;
  bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool compress) override;
  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override;
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) override;
  void FinalizeConversion() override {}
  void FreeBlock() override { m_cache.EvictOne(); }
  // FreeBlock with its answer: false when no block was cached.
  bool EvictBlock() { return m_cache.EvictOne(); }
  void UpdateCacheSize() override;
  void SetCacheSize(std::uint64_t bytes) override;
  ProjectStatus GetStatus() override { return m_status.load(); }
  MemoryReserver GetReserver() override;
  int GetFrameCount() override;
  int GetPyramidHeight() override { return m_geometry.height; }
  int GetTreeK() override { return m_geometry.treeK; }
  glm::ivec3 GetBlockSize() override { return m_geometry.blockSize; }
  std::string GetProjectHash() override { return std::string(); }
  Channels GetChannelCount() override;
  DataType GetDataType() override;
  VF::Path GetPathToVxgFile() override { return m_imagePath; }
  std::uint64_t GetCacheSize() override;
  void SetMinCacheSize(std::uint64_t bytes) override { m_budget.minimum.store(bytes); }
  void SetMaxCacheSize(std::uint64_t bytes) override { m_budget.maximum.store(bytes); }
  std::uint64_t GetMaxCacheSize() override { return m_budget.maximum.load(); }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  glm::vec3 GetVoxelSize() override;
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override;
  bool DoesBlockExist(int) override { return true; }
  std::string GetBlockReadFailure(int frame, int path) override { return m_cache.FailureOf(frame, path); }
  std::string GetProjectName() override { return m_projectName; }
  bool IsSigned() const override { return false; }
  // Ignores the name (the current experiment stays) and fills "voxelSize"
  // and "voxelUnit" from the file while the stored voxel size is zero.
  void SetExperiment(const std::string& name) override;

  // The full-resolution size of the file, before any padding.
  glm::ivec3 GetImageDimensions() const;
  // The spot sets that Open read, one list each.
  std::vector<std::vector<glm::vec3>> GetCounts() const { return m_counts; }
  // The filaments of the file, read again on each call.
  SWCP::Graph GetSWCGraph();
  DataProvider GetReader() const { return m_reader; }
  // The cache status of a block (a use stamp, or one of the cache's
  // constants), for inspection.
  std::int64_t GetBlockStatus(int frame, int path) { return m_cache.StatusOf(frame, path); }

  // Mask blocks from the experiment's mask file beside the image
  // (projectimplimaris_mask.cpp). A mask block is the block size rounded up
  // to a multiple of 4 on each axis, one uint16 per voxel.
  Raster GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                          Predicate stillNeeded) override;
  Raster GetMaskBlockRaster(int frame, int path) override;
  void RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request, Predicate stillNeeded) override;
  Raster GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                 bool addToCache) override;
  std::vector<std::uint16_t> GetAllMaskIDs(const std::string& suffix) override;
  std::string GetVxkFilePathStr(const std::string& experiment) override;
  void DeleteAllMaskBlocks() override;
  void DeleteMaskBlocks(const std::vector<int>& paths, int frame) override;
  VF::Path GetPathToVxkFile() override;
  void SetPathToVxkFile(const std::string& experiment) override;
  void CloseVxkFile() override;
  glm::ivec3 GetMaskBlockSize();
  // The mask status of a block, for inspection.
  std::int64_t GetMaskStatus(int frame, int path);

  VF::Path GetMetaArchivePath() const { return m_metaArchivePath; }
  // The open database did not come from the archive on disk: closing leaves
  // that archive alone and drops the database folder. False: there was no
  // archive to keep, and closing writes one.
  void KeepArchiveAsItIs(bool keep = true) { m_keepArchive = keep; }
  // The open database is what the archive on disk holds: closing without
  // a change leaves the archive (and its backup) untouched.
  void NoteArchiveRestored() { m_archiveRestored = true; }

 private:
  struct Place {
    glm::ivec3 voxel;
    int level;
  };
  // Where the block (frame, path) lies in which level; false (reported)
  // for a path or frame outside the tree.
  bool PlaceOf(int frame, int path, Place& place);
  void ReadJob(std::int64_t position, int frame, int path, Place place, const Predicate& stillNeeded,
               MemoryReserver reserver);
  Raster ReadBlock(std::int64_t position, int frame, int path, const Place& place, MemoryReservation& reservation);
  void ArchiveMetadata();
  // Reads the mask record at `offset` for (frame, path) under the mask-file
  // mutex: false (with `problem`) when it cannot be read, or when its header
  // names another block or a body that is not one mask block.
  bool ReadMaskRecord(std::uint64_t offset, int frame, int path, std::shared_ptr<char[]>& body, std::string& problem);
  Raster MaskRasterOf(const std::shared_ptr<char[]>& body, MemoryReservation reservation);
  void MaskReadJob(std::int64_t position, int frame, int path, std::uint64_t offset, const Predicate& stillNeeded,
                   MemoryReserver reserver);
  void CombinedReadJob(std::int64_t position, int frame, int path, Place place, std::uint64_t offset,
                       const Predicate& stillNeeded, MemoryReserver reserver);
  void SetMaskStatus(std::int64_t position, std::int64_t status);
  void StoreMask(std::int64_t position, const Raster& mask, std::int64_t status, bool push);

  VF::Path m_imagePath;
  // Guarded by m_maskFileMutex: the current mask file and its handle,
  // opened on first use; every seek and read on it.
  std::mutex m_maskFileMutex;
  VF::Path m_vxkPath;
  VF::FileHandle m_maskFile;
  std::atomic<ProjectStatus> m_status{PS_INVALID};
  bool m_keepArchive = false;
  bool m_archiveRestored = false;

  // The path map: block coordinates and depth of every path of a frame.
  std::vector<glm::ivec4> m_paths;
  ImarisGeometry m_geometry;
  std::uint64_t m_blockBytes = std::uint64_t{64} << 20;
  std::uint64_t m_quadtreeBytes = std::uint64_t{256} << 20;
  int m_frameCount = 0;
  ReadOnlyBlockCache m_cache;

  DataProvider m_reader;
  std::vector<std::vector<glm::vec3>> m_counts;

  ReadOnlyBudget m_budget{80};

  // Declared last: destroyed first, so that no read outlives the state
  // above.
  std::unique_ptr<SerialTaskQueue> m_queue;
};

}  // namespace ProjectIO
