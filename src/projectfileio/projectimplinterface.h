#pragma once
// The abstract implementation behind every project handle: the metadata
// operations of ProjectMeta, then the volume operations (headers, blocks,
// mask blocks, cache, status, geometry, file paths). The native, Imaris and
// MouseLight back ends derive from it. A back end is always owned through
// ProjectImplInterfacePtr and deleted by its last owner; queued work keeps
// it alive through handles made with Lock.
//
// Block operations take the time point first and the octree path second.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/memorymanagement/memoryreservation.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectiotypes.h"
#include "projectfileio/projectmeta.h"
#include "projectfileio/projecttypes.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace leveldb {
struct Options;
}  // namespace leveldb

namespace ProjectIO {

class ProjectImplInterface;
using ProjectImplInterfacePtr = std::shared_ptr<ProjectImplInterface>;

class VOXMIRA_API ProjectImplInterface : public ProjectMeta {
 public:
  // Tells a queued read whether its block is still wanted.
  using Predicate = std::function<bool()>;

  ProjectImplInterface() = default;
  ProjectImplInterface(const ProjectImplInterface&) = delete;
  ProjectImplInterface& operator=(const ProjectImplInterface&) = delete;
  virtual ~ProjectImplInterface();

  virtual void InitMemoryReservation() = 0;
  virtual void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames, int levels) = 0;
  virtual void Terminate() = 0;
  virtual void Wait() = 0;
  virtual bool AddBlock(Raster raster, int frame, int path, MemoryReservation reservation, bool compress) = 0;
  virtual Raster GetBlock(int frame, int path, bool request);
  virtual Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) = 0;
  virtual Raster GetBlockWithMask(int frame, int path, std::uint64_t maskOffset, bool request,
                                  Predicate stillNeeded);
  virtual Raster GetMaskBlockRaster(int frame, int path);
  virtual void RequestMaskBlock(int frame, int path, std::uint64_t maskOffset, bool request, Predicate stillNeeded);
  virtual Raster GetMaskBlockSynchronous(int path, std::uint64_t maskOffset, MemoryReservation reservation,
                                         bool addToCache);
  virtual std::vector<std::uint16_t> GetAllMaskIDs(const std::string& experiment);
  virtual std::string GetVxkFilePathStr(const std::string& experiment);
  virtual void DeleteAllMaskBlocks();
  virtual void DeleteMaskBlocks(const std::vector<int>& paths, int frame);
  virtual Raster GetBlockSynchronous(int frame, int path, MemoryReservation reservation, bool addToCache) = 0;
  virtual void FinalizeConversion() = 0;
  virtual void FreeBlock() = 0;
  virtual void UpdateCacheSize() = 0;
  virtual void SetCacheSize(std::uint64_t bytes) = 0;
  virtual ProjectStatus GetStatus() = 0;
  virtual MemoryReserver GetReserver() = 0;
  virtual int GetFrameCount() = 0;
  virtual int GetPyramidHeight() = 0;
  virtual int GetTreeK() = 0;
  virtual glm::ivec3 GetBlockSize() = 0;
  virtual std::string GetProjectHash();
  virtual Channels GetChannelCount() = 0;
  virtual DataType GetDataType() = 0;
  virtual VF::Path GetPathToVxgFile() = 0;
  virtual VF::Path GetPathToVxkFile();
  virtual void SetPathToVxkFile(const std::string& experiment);
  virtual void CloseVxkFile();
  virtual std::uint64_t GetCacheSize() = 0;
  virtual void SetMinCacheSize(std::uint64_t bytes) = 0;
  virtual void SetMaxCacheSize(std::uint64_t bytes) = 0;
  virtual std::uint64_t GetMaxCacheSize() = 0;
  virtual glm::mat4 GetSWCTransform() = 0;
  virtual glm::vec3 GetVoxelSize() = 0;
  virtual void CreateIndex() = 0;
  // The extent of the padded volume that the root block covers, in the
  // units of voxelSize.
  virtual glm::vec3 GetProjectDimensions(glm::vec3 voxelSize);
  virtual bool DoesBlockExist(int path);
  // Tells a back end in conversion that the caller gave the run up: no
  // block index may then be written that would present the incomplete
  // volume as whole. Nothing to do for back ends that write no volume.
  virtual void AbandonConversion();
  // Why writing the volume stopped, in the system's words (for a full disk
  // "No space left on device"); empty while every write succeeded.
  virtual std::string GetWriteFailure();
  // Why the block (frame, path) could not be read: the file, the frame, the
  // block path and the reason, on one line; empty unless a read of it
  // failed (a block still loading or never asked for has none).
  virtual std::string GetBlockReadFailure(int frame, int path);
  // Makes frame `frame` a copy of frame `frame` - 1 (its entries name the
  // same records) and the frame count `frame` + 1, in one step. False, with
  // a line naming the project, where the back end cannot: it writes no
  // volume of its own here.
  virtual bool AddDummyTimepoint(int frame);
  // A volume fresh from its conversion serves no blocks until it is opened
  // again; this opens it again in place, through the handle that wrote it,
  // so that the holders of this back end read it at once. False, with a
  // line naming the project, where there is nothing to open so.
  virtual bool OpenConvertedVolume();

  // Opens the metadata database in the accessor's folder with the caller's
  // options and registers the experiment "default"; false, with the library's
  // reason logged, when it cannot.
  bool InitDB(const leveldb::Options& options);
  // Called once, right after the back end is put under shared ownership.
  void SetPointer(const ProjectImplInterfacePtr& self);
  // Empty once the last owner is gone.
  ProjectImplInterfacePtr Lock() const;
  DBAccessor GetDBAccessor() const { return m_dbAccessor; }

 protected:
  std::string m_projectName;
  VF::Path m_projectFolder;
  // "<folder>/<name>.vxm", or the extracted copy of an embedded archive.
  VF::Path m_metaArchivePath;

 private:
  std::weak_ptr<ProjectImplInterface> m_self;
};

}  // namespace ProjectIO
