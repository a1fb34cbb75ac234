#pragma once
// What the streaming tests need of OctreeDriver's inside: the draw pass's
// view bookkeeping (done here without GL until the drawing pass exists), the
// requests, the per-node flags and stamps, the cache heap and the cut
// planes; plus a small project written through the project store.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "foundation/voxels/octree/itransformation.h"

class OctreeDriverTestAccess {
 public:
  explicit OctreeDriverTestAccess(OctreeDriver& driver) : m_driver(driver) {}

  // As the drawing pass leaves it for the next update: the camera copied,
  // the pixels per radian and the eye in local coordinates.
  void TakeView(const VF::Camera& camera, const glm::vec3& eyeWorld) {
    m_driver.m_lodCamera = camera;
    m_driver.m_pixelsPerRadian = camera.GetPixelsPerRadian();
    m_driver.m_eyePositionLocal =
        glm::vec3(m_driver.m_transformation->GetInverseMatrix() * glm::vec4(eyeWorld, 1.0f));
  }
  glm::mat4 ClipMatrix() const {
    return m_driver.m_lodCamera.GetProjection() * m_driver.m_lodCamera.GetView() *
           m_driver.m_transformation->GetMatrix();
  }
  // The volume render's bricks drawn one by one reading the target (the
  // reference road) instead of blended.
  void SetBricksReadTarget(bool read) { m_driver.m_bricksReadTarget = read; }
  bool BricksReadTarget() const { return m_driver.m_bricksReadTarget; }
  glm::vec3 HeadLocal() const { return m_driver.m_headPositionLocal; }
  glm::vec3 EyeLocal() const { return m_driver.m_eyePositionLocal; }
  float PixelsPerRadian() const { return m_driver.m_pixelsPerRadian; }

  const std::vector<OctreeDriver::BlockRequest>& Requests() const { return m_driver.m_requests; }
  int NodeCount() const { return m_driver.m_blockCountPerFrame; }
  bool Leaf(int node) const { return m_driver.m_leafBlocks[node]; }
  bool Empty(int node) const { return m_driver.m_emptyBlocks[node]; }
  bool Loaded(int node) const { return m_driver.m_bricks[node].loaded; }
  BrickTexture& Brick(int node) { return m_driver.m_bricks[node].texture; }
  int BrickFrame(int node) const { return m_driver.m_bricks[node].frame; }
  std::int64_t Stamp(int node) const { return m_driver.m_lastUse[node]; }
  std::uint64_t LoadedCount() const { return m_driver.m_loadedBlockCount.load(); }
  int MissingCount() const { return m_driver.m_missingBlockCount; }
  // What an update leaves behind, for code that reacts to it.
  void SetMissingCount(int count) { m_driver.m_missingBlockCount = count; }
  void SetMaskBlockWaiting(bool waiting) {
    if (waiting)
      m_driver.m_maskBlocksToSave.insert(0);
    else
      m_driver.m_maskBlocksToSave.clear();
  }
  std::uint64_t MemoryBudget() const { return m_driver.m_memoryBudget; }
  std::uint64_t VRamBudget() const { return m_driver.m_vramBudget; }
  std::int32_t FreeKB() const { return m_driver.m_freeVRamKB[0]; }
  std::int64_t BlockBytes() const { return m_driver.m_blockBytes; }
  std::size_t HeapSize() {
    std::lock_guard<std::mutex> lock(m_driver.m_cacheHeapMutex);
    return m_driver.m_cacheHeap.Size();
  }
  // The heap's ids in eviction order, leaving the heap as it was.
  std::vector<std::uint64_t> HeapOrder() {
    std::lock_guard<std::mutex> lock(m_driver.m_cacheHeapMutex);
    MinHeap copy = m_driver.m_cacheHeap;
    copy.Rebuild(INT64_MAX);
    std::vector<std::uint64_t> order;
    while (!copy.Empty()) order.push_back(copy.PopTop());
    return order;
  }
  void SetCutPlanes(const std::vector<glm::vec4>& planes, int count) {
    std::lock_guard<std::mutex> lock(m_driver.m_cutPlaneMutex);
    m_driver.m_cutPlanes.assign(OctreeDriver::k_maxCutPlanes, glm::vec4(0.0f));
    for (std::size_t i = 0; i < planes.size() && i < m_driver.m_cutPlanes.size(); ++i) m_driver.m_cutPlanes[i] = planes[i];
    m_driver.m_cutPlaneCount = count;
  }
  // The counts key-frame capture weighs against the budget.
  void SetLoadState(std::uint64_t loaded, std::uint64_t memoryBudget) {
    m_driver.m_loadedBlockCount = loaded;
    m_driver.m_memoryBudget = memoryBudget;
  }
  void SetResolutionMode(int mode) { m_driver.m_resolutionMode = mode; }
  void SetPatchSize(float size) { m_driver.m_patchSize = size; }
  float PatchSize() const { return m_driver.m_patchSize; }
  int MaxCachedBlockCount() const { return m_driver.m_maxCachedBlockCount; }
  int CutPlaneCountUnlocked() const { return m_driver.m_cutPlaneCount; }
  void SetMaxCachedWithMasks(int count) { m_driver.m_maxCachedBlockCountWithMasks = count; }
  std::uint64_t SavedProjectCacheSize() const { return m_driver.m_savedProjectCacheSize; }
  void SetFinishedBlocks(std::set<int> nodes) { m_driver.m_finishedBlocks = std::move(nodes); }
  // What the histogram and colocalisation passes leave for the project.
  void SetHistogramResults(std::vector<float> histogram, glm::vec4 averages, float porosity) {
    m_driver.m_histogram = std::move(histogram);
    m_driver.m_averageIntensities = averages;
    m_driver.m_porosity = porosity;
    m_driver.m_isHistogramReady = true;
  }
  void SetColocResults(std::vector<float> coefficients) {
    m_driver.m_colocCoefficients = std::move(coefficients);
    m_driver.m_isColocReady = true;
  }
  // The pass has served the pending request.
  void ServeHistogramRequest() { m_driver.m_createHistogram = false; }
  std::function<bool()> Predicate(const OctreeDriver::BlockRequest& request) const {
    return m_driver.MakePredicate(request);
  }
  glm::mat4 LodClipMatrix() const {
    return m_driver.m_lodCamera.GetProjection() * m_driver.m_lodCamera.GetView() *
           m_driver.m_transformation->GetMatrix();
  }
  void SetDrawList(const std::vector<DrawItem>& items) {
    std::lock_guard<std::mutex> lock(m_driver.m_drawListMutex);
    m_driver.m_drawList = items;
  }
  // The box the next traversal keeps to, and what a traversal leaves.
  struct RoiLimitState {
    bool useRoi;
    glm::vec3 roiMin;
    glm::vec3 roiMax;
  };
  RoiLimitState RoiLimit() const { return {m_driver.m_useRoi, m_driver.m_roiMin, m_driver.m_roiMax}; }
  void EndTraversal() { m_driver.m_useRoi = false; }
  std::size_t DrawListSize() {
    std::lock_guard<std::mutex> lock(m_driver.m_drawListMutex);
    return m_driver.m_drawList.size();
  }
  // The nodes the drawing pass would draw now, front to back (the list is
  // rebuilt as Draw rebuilds it, without GL).
  std::vector<int> CollectDrawNodes() {
    std::lock_guard<std::mutex> lock(m_driver.m_drawListMutex);
    m_driver.m_drawList.clear();
    m_driver.CollectDrawList(0, m_driver.m_transformation->GetBoundingBox().first,
                             m_driver.m_transformation->GetBoundingBox().second);
    std::vector<int> nodes;
    for (const DrawItem& item : m_driver.m_drawList) nodes.push_back(item.node);
    return nodes;
  }

 private:
  OctreeDriver& m_driver;
};

namespace OctreeTesting {

// A UINT16 project of one channel whose every block (frame f, node n) is
// filled with the value n + 1 + 1000 f; nodes listed in `absent` are not
// written.
inline ProjectIO::Project WriteProject(const std::filesystem::path& parent, glm::ivec3 blockSize, int height,
                                       int frames, const std::vector<int>& absent = {}) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "octree");
  // A project opens valid only with the image size a conversion stores.
  project.SetUnpaddedImageDimensions(blockSize * (1 << height));
  project.Init(ProjectIO::UINT16, ProjectIO::SingleChannel, blockSize, frames, height);
  int nodes = 0;
  for (int level = 0, width = 1; level <= height; ++level, width *= 8) nodes += width;
  for (int frame = 0; frame < frames; ++frame) {
    for (int node = 0; node < nodes; ++node) {
      if (std::find(absent.begin(), absent.end(), node) != absent.end()) continue;
      Raster raster = Raster::ConstructEmpty(Raster::R16, blockSize);
      auto* samples = reinterpret_cast<std::uint16_t*>(raster.GetData());
      std::fill_n(samples, raster.GetDataSize() / 2, static_cast<std::uint16_t>(node + 1 + 1000 * frame));
      MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
      project.AddBlock(std::move(raster), frame, node, std::move(reservation), true);
    }
  }
  project.FinilizeConversion();
  project.Close();
  return ProjectIO::OpenProject(parent / "octree");
}

// The project store as it is, noting every asynchronous block read asked of
// it, in order. Whether a block exists is answered from the blocks the test
// left out: the store itself answers true for every block.
class RecordingBackEnd : public ProjectIO::ProjectImplStandard {
 public:
  void SetAbsent(std::vector<int> absent) { m_absent = std::move(absent); }
  bool DoesBlockExist(int path) override {
    return std::find(m_absent.begin(), m_absent.end(), path) == m_absent.end();
  }
  using ProjectIO::ProjectImplStandard::GetBlock;
  Raster GetBlock(int frame, int path, bool request, Predicate stillNeeded) override {
    {
      std::lock_guard<std::mutex> lock(m_readsMutex);
      m_reads.emplace_back(frame, path);
    }
    return ProjectIO::ProjectImplStandard::GetBlock(frame, path, request, std::move(stillNeeded));
  }
  std::vector<std::pair<int, int>> TakeReads() {
    std::lock_guard<std::mutex> lock(m_readsMutex);
    return std::exchange(m_reads, {});
  }

 private:
  std::mutex m_readsMutex;
  std::vector<std::pair<int, int>> m_reads;
  std::vector<int> m_absent;
};

// Opens "<folder>/<name>.vxg" for reading on a recording back end (no
// metadata database: the streaming reads only blocks and geometry).
inline ProjectIO::Project OpenRecording(const std::filesystem::path& folder, const std::string& name,
                                        std::shared_ptr<RecordingBackEnd>& backEnd) {
  backEnd = std::make_shared<RecordingBackEnd>();
  backEnd->SetPointer(backEnd);
  backEnd->InitMemoryReservation();
  backEnd->SetPaths(folder, name);
  if (!backEnd->OpenVolumeFile(VF::IFile::FILE_READ)) return ProjectIO::Project(backEnd);
  backEnd->CreateIndex();
  backEnd->SetPathToVxkFile("default");
  return ProjectIO::Project(backEnd);
}

}  // namespace OctreeTesting
