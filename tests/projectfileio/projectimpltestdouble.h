/*
 * Lets a test drive the inherited operations of ProjectImplInterface against fixed, harmless
 * answers, with no real volume data behind them. Bind fills the inherited name and path fields,
 * which GetProjectName and GetPathToVxgFile then read back. The public members work in both
 * directions: a test sets pyramidHeight and blockSize to shape the answers, and reads
 * terminateCalls and reads to see what was called.
 */
#pragma once
// A back end that supplies only what the implementation interface leaves
// pure, so every other operation shows the interface's own answer. It
// records the four-argument block reads and tells when it is destroyed.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "projectfileio/projectimplinterface.h"

class BareImpl : public ProjectIO::ProjectImplInterface {
 public:
  struct BlockRead {
    int frame;
    int path;
    bool request;
    bool predicateAnswer;
  };

  // The counter is borrowed, so it must outlive this object; null turns the counting off.
  explicit BareImpl(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~BareImpl() override {
    if (m_destroyed) ++*m_destroyed;
  }

  // The fields that binding a project sets.
  void Bind(const std::string& name, const std::filesystem::path& folder) {
    m_projectName = name;
    m_projectFolder = folder;
    // Bind("a", "/p") gives /p/a.vxm here and /p/a.vxg from GetPathToVxgFile. The database folder
    // is left alone and has its own setter.
    m_metaArchivePath = folder / (name + ".vxm");
  }
  void SetDatabaseFolder(const std::filesystem::path& folder) { m_dbAccessor.SetPath(folder.wstring()); }

  void InitMemoryReservation() override {}
  void Init(ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int) override {}
  void Terminate() override { ++terminateCalls; }
  void Wait() override {}
  bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override {
    // An empty predicate is recorded as false, the same as one that answered false; the check
    // before the call keeps an empty one from being invoked. The answer is only recorded, so a
    // raster comes back even when it is false.
    reads.push_back({frame, path, request, stillNeeded && stillNeeded()});
    return Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 2));
  }
  using ProjectIO::ProjectImplInterface::GetBlock;
  Raster GetBlockSynchronous(int, int, MemoryReservation, bool) override { return Raster(); }
  void FinalizeConversion() override {}
  void FreeBlock() override {}
  void UpdateCacheSize() override {}
  void SetCacheSize(std::uint64_t) override {}
  ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_INVALID; }
  MemoryReserver GetReserver() override { return MemoryReserver(); }
  int GetFrameCount() override { return 1; }
  int GetPyramidHeight() override { return pyramidHeight; }
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override { return blockSize; }
  ProjectIO::Channels GetChannelCount() override { return ProjectIO::SingleChannel; }
  ProjectIO::DataType GetDataType() override { return ProjectIO::UINT8; }
  VF::Path GetPathToVxgFile() override { return m_projectFolder / (m_projectName + ".vxg"); }
  std::uint64_t GetCacheSize() override { return 0; }
  void SetMinCacheSize(std::uint64_t) override {}
  void SetMaxCacheSize(std::uint64_t) override {}
  std::uint64_t GetMaxCacheSize() override { return 0; }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  glm::vec3 GetVoxelSize() override { return glm::vec3(1.0f); }
  void CreateIndex() override {}
  std::string GetProjectName() override { return m_projectName; }

  // Kept in call order with no lock, so concurrent GetBlock calls would race on it.
  std::vector<BlockRead> reads;
  int terminateCalls = 0;
  int pyramidHeight = 0;
  glm::ivec3 blockSize{64, 64, 64};

 private:
  std::atomic<int>* m_destroyed;
};
