#pragma once
// The MouseLight back end: a block tree presented as a read-only project of
// one time point. The tree is a folder D holding a JSON description
// "<N>.<ext>" and one block file (the raster export format) per octree
// node: the root at D/<block file>, path p in the folders named by its
// digits (MouselightBlockFolder). Blocks load on a worker pool into the
// read-only block cache within a budget that follows free memory. The
// metadata database lives beside the tree in D/.<N>_meta and is zipped,
// deflated, into D/<N>.vxm when the back end goes.
//
// A block file that cannot be read, or whose type or size is not the root
// block's, counts as missing: DoesBlockExist answers false for it and it is
// not queued again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "projectfileio/projectimplinterface.h"
#include "projectfileio/readonlyblockcache.h"
#include "projectfileio/readonlybackend.h"
#include "misc/vfexport.h"

class TaskManager;

namespace ProjectIO {

// The folder of octree path p relative to the tree's root: its digits
// (child index + 1, the root's child first), each followed by "/"; "" for
// the root.
VOXMIRA_API std::string MouselightBlockFolder(std::int64_t path);

// What a dataset description holds.
struct MouselightDescription {
  glm::vec3 voxelSize{0.0f};
  glm::vec3 origin{0.0f};
  glm::vec3 swcOffset{0.0f};
  int levels = 0;
  std::string blockFileName;
};

// Parses a description; false with `problem` when it is not a JSON object,
// an array is not three numbers, "levels" is not a whole number from 0 to
// 9, or "block_filename" is not one plain file name.
VOXMIRA_API bool ParseMouselightDescription(const std::string& text, MouselightDescription& description,
                                            std::string& problem);

class ProjectImplMouselight;

// A back end over the tree that `descriptionFile` describes, opened with its
// database (projectimplmouselight_open.cpp); PS_INVALID, with one log line
// and nothing on disk touched, when the file is no such description or the
// root block cannot be read.
VOXMIRA_API std::shared_ptr<ProjectImplMouselight> OpenMouselightTree(const VF::Path& descriptionFile);

class VOXMIRA_API ProjectImplMouselight : public ProjectImplInterface {
 public:
  static constexpr std::uint64_t k_defaultMaxCacheSize = std::uint64_t{1} << 40;

  ProjectImplMouselight();
  // Packs the metadata database into D/<N>.vxm (deflated entries) and
  // removes its folder once the archive reads back whole.
  ~ProjectImplMouselight() override;

  // Binds the back end to the tree of `descriptionFile` described by
  // `description` and reads the root block; false (with `problem`) when the
  // root block cannot be read. Opens nothing else.
  bool Bind(const VF::Path& descriptionFile, const MouselightDescription& description, std::string& problem);

  void InitMemoryReservation() override;
  void Init(DataType, Channels, glm::ivec3, int, int) override {}
  void CreateIndex() override;
  void Terminate() override;
  void Wait() override;
  bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override;
  Raster GetBlockSynchronous(int, int, MemoryReservation, bool) override { return Raster(); }
  void FinalizeConversion() override {}
  void FreeBlock() override { m_cache.EvictOne(); }
  bool EvictBlock() { return m_cache.EvictOne(); }
  void UpdateCacheSize() override;
  void SetCacheSize(std::uint64_t bytes) override;
  ProjectStatus GetStatus() override { return m_status.load(); }
  MemoryReserver GetReserver() override;
  int GetFrameCount() override { return 1; }
  int GetPyramidHeight() override { return m_description.levels; }
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override { return m_blockSize; }
  Channels GetChannelCount() override { return m_channels; }
  DataType GetDataType() override { return m_dataType; }
  VF::Path GetPathToVxgFile() override { return VF::Path(); }
  std::uint64_t GetCacheSize() override;
  void SetMinCacheSize(std::uint64_t bytes) override { m_budget.minimum.store(bytes); }
  void SetMaxCacheSize(std::uint64_t bytes) override { m_budget.maximum.store(bytes); }
  std::uint64_t GetMaxCacheSize() override { return m_budget.maximum.load(); }
  glm::mat4 GetSWCTransform() override;
  glm::vec3 GetVoxelSize() override;
  bool DoesBlockExist(int path) override;
  std::string GetProjectName() override { return m_projectName; }
  bool IsSigned() const override { return false; }
  std::int64_t GetBlockStatus(int frame, int path) { return m_cache.StatusOf(frame, path); }

  VF::Path GetMetaArchivePath() const { return m_metaArchivePath; }
  // The database did not come from the archive on disk: closing leaves the
  // archive alone and drops the database folder.
  void KeepArchiveAsItIs(bool keep = true) { m_keepArchive = keep; }
  const MouselightDescription& GetDescription() const { return m_description; }
  VF::Path GetTreeFolder() const { return m_projectFolder; }

 private:
  void LoadJob(std::int64_t position, int path, const Predicate& stillNeeded, MemoryReserver reserver);
  void ArchiveMetadata();

  std::atomic<ProjectStatus> m_status{PS_INVALID};
  bool m_keepArchive = false;
  MouselightDescription m_description;
  glm::ivec3 m_blockSize{0, 0, 0};
  Raster::DataType m_rasterType = Raster::DataType(0);
  DataType m_dataType = UINT8;
  Channels m_channels = SingleChannel;
  ReadOnlyBlockCache m_cache;
  std::mutex m_missingMutex;
  std::set<int> m_missing;

  ReadOnlyBudget m_budget{70};

  // Declared last: destroyed first, so that no load outlives the state
  // above.
  std::unique_ptr<TaskManager> m_pool;
};

}  // namespace ProjectIO
