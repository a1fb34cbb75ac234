#pragma once
// Streams one voxel project as an octree (or quadtree) of bricks: every
// update it walks the tree from the head position and the last drawn view,
// asks the project store for the bricks the view lacks (the store reads them
// in the background), uploads what has arrived within a video-memory budget
// and evicts the least recently used bricks.
//
// Threads: everything runs on the frame thread except the request
// predicates, which the store's readers call before each read. They see
// only an immutable snapshot of the view published at the end of each
// traversal, held by shared pointer, so they stay valid even after the
// driver is gone.
#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/meshset/viewfrustum.h"
#include "foundation/voxels/octree/brickatlas.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/octree/drawitem.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "projectfileio/minheap.h"
#include "projectfileio/project.h"
#include "vfframework/vfcamera.h"
#include "misc/vfexport.h"
#include "vfframework/vffbo.h"

class Core;
class VoxelHost;
class ROIManager;
class DenseVoxelRenderer;
class ITransformation;
class RenderSchemes;
class RayCaster;
class OctreeDriverTestAccess;
class OctreeDriverMaskEditTestAccess;
namespace VF {
class Shader;
}

// Box in the project's local coordinates.
struct OctreeBox {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

class VOXMIRA_API OctreeDriver {
 public:
  static constexpr int k_maxCutPlanes = 10;
  // Bytes of brick data uploaded per update before uploads stop.
  static constexpr std::uint64_t k_maxUploadBytesPerUpdate = 0x8000000;

  struct BrickSlot {
    std::int32_t frame = 0;
    BrickTexture texture;
    // Holds uploaded data (not the placeholder). Kept as a flag: a brick of
    // the placeholder's size can hold real data.
    bool loaded = false;
  };

  struct MaskBrick {
    std::int32_t frame = 0;
    BrickTexture texture;
    bool hasData = false;
  };

  struct BlockRequest {
    std::int32_t node = 0;
    float distance = 0.0f;
    OctreeBox parentBox;
    OctreeBox box;
  };

  OctreeDriver();
  ~OctreeDriver();
  OctreeDriver(const OctreeDriver&) = delete;
  OctreeDriver& operator=(const OctreeDriver&) = delete;

  // `roiManager` is the region manager of the project this driver streams
  // (null for none): it writes the records of this driver's mask file, and
  // no other driver's. It must outlive the driver, or the driver's next Init.
  void Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* renderSchemes,
            DenseVoxelRenderer* renderer, Core* core, bool isAttached, ROIManager* roiManager);
  void Update();
  void SetFrame(int frame);
  void SetRoi(const glm::vec3& min, const glm::vec3& max);
  bool CanKeyFramingProceed() const;

  // ==== Volume drawing pass (octreedriverdraw.cpp) ====
  static constexpr float k_brickDrawDistance = 7.0f;
  // Once per eye and frame: the bricks of the current frame, front to back,
  // ray-cast into the renderer's target, then composited over the bound
  // framebuffer. `depthTexture` is the scene's depth (a multisample texture
  // when `multisampled`).
  void Draw(unsigned depthTexture, bool multisampled, VF::Camera* camera);
  void DrawSubBoundingBoxes();
  // A copy of the last draw's list, taken under its lock.
  std::vector<DrawItem> GetDrawList();
  // Requests of the last update not yet delivered. A brick whose read
  // failed is not among them: it will never arrive.
  int GetMissingBlockCount() const { return m_missingBlockCount; }
  // Bricks the last update put on the GPU: none, with none missing, means the
  // next draw of an unmoved view shows what the last one showed.
  std::uint64_t GetUploadedBlockCount() const { return m_uploadedBlockCount.load(); }
  // The first brick the view wanted that the project could not read: its
  // file, frame, block path and reason on one line; empty while every read
  // succeeded. Such a brick is not asked for again, and its parent stays
  // drawn in its place (a failed brick is never drawn as empty space).
  const std::string& GetReadFailure() const { return m_readFailure; }

 private:
  void DrawLevelOfDetail(VF::Camera* camera);
  void DrawBrick(VF::Camera* camera, int node, const DrawItem& item, VF::Shader* shader);
  void CollectDrawList(int node, const glm::vec3& boxMin, const glm::vec3& boxMax);
  void TakeDrawCamera(VF::Camera* camera);
  // The one rule by which both the traversal and the draw list decide that a
  // node's brick can be shown: uploaded, and for the current frame.
  bool HoldsFrameData(int node) const;

 public:
  float DistanceToHead(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  float GetAngularResolution(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  bool IsBoxInRoi(const glm::vec3& boxMin, const glm::vec3& boxMax) const;
  // ==== end of volume drawing pass ====

  // ==== Cut planes (octreedrivercutplanes.cpp) ====
  // Ten slots of plane equations in the project's local coordinates; an
  // all-zero plane is unused and ends the list for the readers.
  // Stores the plane in the selected slot and switches the current
  // render's "CUT_PLANE" option on (telling the session its variant when
  // `share`).
  void SetCutPlaneObject(const glm::vec4& plane, bool share = true);
  // Clears every slot; with `share` the "CUT_PLANE" option goes off too.
  void ResetCutplane(bool share = true);
  // 9 wraps to 0.
  void NextCutplane();
  // Stays at 0.
  void PreviousCutplane();
  // Any value is stored; only slots 0-9 take planes.
  void SelectCutplaneIndex(int index);
  // Moves the later slots down and selects the slot after the last plane in
  // use; a slot that holds no plane in use changes nothing.
  void RemoveCutplane(int slot);
  int GetCutplaneIndex() const { return m_cutPlaneIndex; }
  // A copy of all slots, taken under the planes' lock.
  std::vector<glm::vec4> GetCutPlaneList() const;

  void ClearCache();
  void ReduceCacheByIDs(const std::set<std::uint64_t>& keep);

  void SetFakeHeadPosition(const glm::vec3& position) { m_fakeHeadPosition = position; }
  void SetUseFakeHeadPosition(bool use) { m_useFakeHeadPosition = use; }
  const glm::vec3& GetFakeHeadPosition() const { return m_fakeHeadPosition; }
  bool GetUseFakeHeadPosition() const { return m_useFakeHeadPosition; }
  void SetUseHeadClipping(bool use) { m_useHeadClipping = use; }
  void SetIgnoreMaskOctree(bool ignore) { m_ignoreMaskOctree = ignore; }
  void SetMaskID(std::uint16_t id) { m_maskID = id; }
  void SetCountVolume(bool count) { m_countVolume = count; }
  bool GetCountVolume() const { return m_countVolume; }
  void SetCalculateColoc(bool calculate) { m_calculateColoc = calculate; }
  void SetGetIntenVsDis(bool get) { m_getIntenVsDis = get; }
  void SetCullMask(bool cull) { m_cullMask = cull; }
  bool GetCullMask() const { return m_cullMask; }
  void SetIsColocReady(bool ready) { m_isColocReady = ready; }
  void SetIsHistogramReady(bool ready) { m_isHistogramReady = ready; }
  void SetIsIntensityListReady(bool ready) { m_isIntensityListReady = ready; }
  // Asks the next draw for mode 0 a histogram, 1 an automatic window, 2 an
  // automatic threshold or 3 an intensity list, with or without the mask
  // statistics; ignored while a request is pending.
  void SetCreateHistogram(bool request, int mode, bool withMaskStatistics);
  bool GetCreateHistogram() const { return m_createHistogram; }
  int GetHistogramMode() const { return m_histogramMode; }
  bool GetHistogramWithMaskStatistics() const { return m_histogramWithMaskStatistics; }
  std::uint16_t GetMaskID() const { return m_maskID; }
  // Planes in use, read under the planes' lock.
  int GetCutPlaneCount() const;
  // The results the histogram and colocalisation passes leave; the
  // histogram holds four floats per bin, one per channel.
  std::vector<float> GetHistogram() const { return m_histogram; }
  glm::vec4 GetAverageIntensities() const { return m_averageIntensities; }
  float GetPorosity() const { return m_porosity; }
  std::vector<float> GetColocCoeff() const { return m_colocCoefficients; }
  bool GetIsColocReady() const { return m_isColocReady; }
  bool GetIsHistogramReady() const { return m_isHistogramReady; }
  bool GetIsIntensityListReady() const { return m_isIntensityListReady; }

  // The mask octree file; these forward to it.
  void InitMaskOctreeFile() { m_maskFile.InitMaskOctreeFile(); }
  void ReadMaskOctreeFile() { m_maskFile.ReadMaskOctreeFile(); }
  void AppendMaskOctreeIndex(bool rewrite) { m_maskFile.AppendMaskOctreeIndex(rewrite); }
  void AppendMaskBlock(int frame, int node) { m_maskFile.AppendMaskBlock(frame, node); }
  Raster GetMaskBlockFromFile(int frame, int node) { return m_maskFile.GetMaskBlockFromFile(frame, node); }
  std::vector<std::pair<int, Raster>> LoadMaskBricks(int frame, const std::vector<int>& nodes) {
    return m_maskFile.LoadMaskBricks(frame, nodes);
  }
  std::uint64_t GetOctreeBlockEntryOffset(int frame, int node) { return m_maskFile.GetOctreeBlockEntryOffset(frame, node); }
  std::uint64_t GetOctreeBlockOffsetByPath(int frame, int node) {
    return m_maskFile.GetOctreeBlockOffsetByPath(frame, node);
  }
  void MarkMaskBlockAsUpToDate(int frame, int node) { m_maskFile.MarkMaskBlockAsUpToDate(frame, node); }
  MaskOctreeFile& GetMaskOctreeFile() { return m_maskFile; }

  // Child i of a box: bit 0 upper x half, bit 1 upper y half, bit 2 (k = 8
  // only) upper z half. Any other k is reported and gives a zero box.
  static OctreeBox GetChildBox(const OctreeBox& box, int i, int k);

  // The view as the request predicates see it: one immutable copy per
  // traversal.
  struct LodSnapshot {
    ViewFrustum frustum;
    glm::vec3 headPositionLocal{0.0f};
    float pixelsPerRadian = 1.0f;
    float blockStop = 1.0f;
    glm::ivec3 blockSize{0};
    int resolutionMode = 0;
    std::vector<glm::vec4> cutPlanes;
    bool useRoi = false;
    glm::vec3 roiMin{0.0f};
    glm::vec3 roiMax{0.0f};
    // Forced high resolution: the nodes already drawn, and the head of the
    // draw list (-1 for an empty list) with whether its brick holds data.
    bool forceHighRes = false;
    std::set<int> finishedBlocks;
    int drawListHead = -1;
    bool drawListHeadHasData = false;

    bool IsBoxWanted(const OctreeBox& box) const;
    // The request predicate's answer for `node`, asked for by `parentBox`.
    bool IsRequestWanted(int node, const OctreeBox& parentBox) const;
    bool IsBoxCutAway(const OctreeBox& box) const;
    bool IsBoxInRoi(const OctreeBox& box) const;
    float GetAngularResolution(const OctreeBox& box) const;
  };

 private:
  friend class OctreeDriverTestAccess;
  friend class OctreeDriverForcedTestAccess;
  // The snapshot the predicates read, swapped under its own lock.
  struct SharedView {
    std::mutex mutex;
    std::shared_ptr<const LodSnapshot> snapshot;
  };

  // Free video memory in KiB. Contexts without a memory query report the
  // configured budget less the bytes the bricks hold.
  void QueryFreeVideoMemory();
  void DetachFromRoiManager();
  bool IsMaskPreviewOn() const;
  int GetConfiguredDepthBudget() const;

  LodSnapshot MakeSnapshot() const;
  void PublishSnapshot();

  void TraverseLevelOfDetail(int node, const OctreeBox& box, int depthBudget);
  void RequestChildren(int node, const OctreeBox& box);
  void LoadRequestedBlock(const BlockRequest& request);
  void FetchRoot();
  void Admit(int node, Raster raster);
  // Whether the node's brick of the current frame could not be read; asks
  // the project once for a brick that did not arrive and remembers a
  // failure.
  bool HasReadFailed(int node) const;
  bool NoteReadFailure(int node);
  std::uint64_t MaskOffsetOf(int frame, int node);
  std::function<bool()> MakePredicate(const BlockRequest& request) const;

  // Cache.
  void FreeBrick(int node);
  bool EvictLeastRecentlyUsed(bool withMask);
  void EnforceBudgets();

  ProjectIO::Project m_project;
  int m_treeK = 8;
  int m_pyramidHeight = 0;
  int m_blockCountPerFrame = 0;
  glm::ivec3 m_blockSize{0};
  glm::ivec3 m_maskBlockSize{0};
  std::int64_t m_blockBytes = 0;
  std::int64_t m_maskBlockBytes = 0;

  ITransformation* m_transformation = nullptr;
  RenderSchemes* m_renderSchemes = nullptr;
  DenseVoxelRenderer* m_renderer = nullptr;
  Core* m_core = nullptr;
  // The room the driver is shown in (registered by `m_core`); null without one.
  VoxelHost* m_host = nullptr;
  bool m_isAttached = false;

  std::vector<BrickSlot> m_bricks;
  // The drawn bricks' copies for the instanced draw, and their records.
  BrickAtlas m_atlas;
  std::uint32_t m_brickRecords = 0;
  std::uint64_t m_brickRecordBytes = 0;
  std::uint64_t m_atlasDraws = 0;
  std::uint64_t m_walkDraws = 0;
  std::uint64_t m_culledBricks = 0;
  // The volume render's bricks drawn one by one, each reading what the
  // nearer ones left in the target, as mask editing draws them: the
  // reference the tests and benchmarks hold the blended bricks against.
  // Only the friend test accessors set it.
  bool m_bricksReadTarget = false;
  std::vector<MaskBrick> m_maskBricks;
  // Every voxel labelled 0xFFFF: what mask editing binds where a brick
  // has no mask of its own. Made by PlaceholderMask at its first use.
  BrickTexture& PlaceholderMask();
  BrickTexture m_placeholderMask;

  std::vector<bool> m_emptyBlocks;
  std::vector<bool> m_leafBlocks;
  std::vector<bool> m_roiBlocks;
  std::vector<bool> m_maskBlockUpdated;

  // Keys of the heap; never-used nodes keep the largest int64.
  std::vector<std::int64_t> m_lastUse;
  std::int64_t m_useCounter = 0;
  MinHeap m_cacheHeap;
  std::mutex m_cacheHeapMutex;
  std::atomic<std::uint64_t> m_loadedBlockCount{0};
  int m_loadedMaskBlockCount = 0;
  std::atomic<std::uint64_t> m_uploadedBlockCount{0};
  std::uint64_t m_memoryBudget = 0;
  std::uint64_t m_vramBudget = 0;
  int m_maxCachedBlockCount = 0;
  int m_maxCachedBlockCountWithMasks = 0;
  std::array<std::int32_t, 4> m_freeVRamKB{};
  std::uint64_t m_savedProjectCacheSize = 0;

  std::vector<BlockRequest> m_requests;
  // (frame, node) of bricks whose read failed, and the first failure's line.
  std::set<std::pair<int, int>> m_failedBricks;
  std::string m_readFailure;
  // Frame thread only: requests of this update not delivered in it.
  int m_missingBlockCount = 0;

  glm::vec3 m_headPosition{0.0f};
  glm::vec3 m_viewDirection{0.0f};
  glm::vec3 m_headPositionLocal{0.0f};
  glm::vec3 m_viewDirectionLocal{0.0f};
  glm::vec3 m_eyePositionLocal{0.0f};
  glm::vec3 m_fakeHeadPosition{0.0f};
  bool m_useFakeHeadPosition = false;
  bool m_useHeadClipping = false;
  VF::Camera m_lodCamera;
  // A draw has given m_lodCamera its frustum and up vector: before that it
  // has neither, and rebuilding its matrices would only fail (and log so)
  // at every frame.
  bool m_lodCameraTaken = false;
  ViewFrustum m_lodFrustum;
  float m_pixelsPerRadian = 1.0f;

  glm::vec3 m_roiMin{0.0f};
  glm::vec3 m_roiMax{0.0f};
  bool m_useRoi = false;

  std::vector<glm::vec4> m_cutPlanes;
  int m_cutPlaneCount = 0;
  int m_cutPlaneIndex = 0;
  mutable std::mutex m_cutPlaneMutex;

  int m_frame = 0;
  int m_resolutionMode = 0;
  int m_fixedLevel = 0;
  int m_maxFixedLevel = 0;
  bool m_forceHighRes = false;
  int m_savedResolutionMode = 0;
  int m_savedFixedLevel = 0;
  bool m_ignoreMaskOctree = false;
  bool m_multiplayerActive = false;
  // A brick pass of this frame counted ids for a pending probe.
  bool m_maskProbeCounted = false;

  std::uint16_t m_maskID = 0;
  std::vector<float> m_maskedVolumes;

  bool m_createHistogram = false;
  int m_histogramMode = 0;
  bool m_histogramWithMaskStatistics = false;
  std::vector<float> m_histogram;
  glm::vec4 m_averageIntensities{0.0f};
  float m_porosity = 0.0f;
  std::vector<float> m_colocCoefficients;
  bool m_countVolume = false;
  bool m_cullMask = false;
  bool m_calculateColoc = false;
  bool m_getIntenVsDis = false;
  bool m_isHistogramReady = false;
  bool m_isColocReady = false;
  bool m_isIntensityListReady = false;
  glm::vec2 m_autoWindowSaturation{0.0f};

  MaskOctreeFile m_maskFile;
  // The own project's ROI manager, which writes this file's records; it is
  // told to forget the file before the file goes, unless another driver's
  // file has taken its place.
  ROIManager* m_roiManager = nullptr;

  // The bricks the last draw drew; the store's readers look at it.
  std::vector<DrawItem> m_drawList;
  mutable std::mutex m_drawListMutex;
  std::set<int> m_finishedBlocks;

  bool m_orthogonalPatchesEnabled = false;
  std::array<VF::FBO, 3> m_patchTargets;
  glm::mat4 m_patchTransform{1.0f};
  glm::vec3 m_patchCentre{0.0f};
  float m_patchSize = 0.0f;
  // The view of the running traversal (frame thread only).
  LodSnapshot m_traversalView;
  // "showSubBoundBoxs", read once per traversal rather than once per node.
  bool m_outlineBricks = false;
  std::shared_ptr<SharedView> m_sharedView;

  // ==== Mask block editing and up-sampling (octreedrivermaskedit.cpp) ====
 public:
  void ToggleMaskPreviewMode(bool on);
  // Rebuilds an outdated mask brick from its nearest current ancestor, then
  // binds it on texture unit 6.
  void PrepareMaskBrick(int node);
  void PaintBrickMask(int node, const float brickBox[6], const float volumeBox[6], const float roiBox[6]);
  void UpSampleMaskBlocks(const std::vector<int>& nodes);
  void OnDrawFinish();
  // After the frame's bricks: a probe counted over every touched brick
  // chooses its id, and the operation goes to the other users.
  void FinishMaskProbePass();
  void SaveUpdatedMaskBlocks(bool async);
  int GetNextMaskBlockToSave();
  bool HasMaskBlocksToSave() const { return !m_maskBlocksToSave.empty(); }
  void SetIsSavingMaskBlock(bool saving);
  bool GetIsSavingMaskBlock();
  std::uint16_t GetMaskIDCount();
  std::uint16_t GetNextUnusedMaskID(std::uint16_t from);
  void ResetMaskedVolume();
  // The project the driver streams (a handle sharing its back end).
  ProjectIO::Project GetProjectFile() const { return m_project; }
  // A copy of the node's mask brick (its size and shared texture); the
  // placeholder for a node outside the tree.
  BrickTexture GetMaskOctreeVoxelGrid(int node);
  // Writes `labels` (ids over the box `boxMin`..`boxMax` of the driver's
  // local space, its first `labelExtent` voxels per axis spanning the box)
  // into the drawn mask bricks the box reaches, replacing every id inside
  // the box and keeping those outside; the bricks are then queued like a
  // painted stroke's, so that the next save writes them. Only while the
  // mask-octree preview is on (the masks shown are then these bricks);
  // false when nothing was written. (octreedrivermasklabels.cpp)
  bool WriteLabelsIntoMaskOctree(const Raster& labels, const glm::ivec3& labelExtent, const glm::vec3& boxMin,
                                 const glm::vec3& boxMax);
  // ==== Mask down-sampling and read-back (octreedrivermaskdownsample.cpp) ====
  // Queues the bricks changed on the GPU for saving and down-sampling and
  // marks the stored descendants the change reaches (inside the stroke with
  // `strokeTest`, else inside the ROI) as outdated.
  void HandleUpdatedMaskBlocks(bool strokeTest);
  // Sets every mask brick's "changed by a stroke" mark to `value`; false
  // lets the next stroke pass find the bricks a tool's stroke reaches anew.
  void ResetMaskRasterUpdated(bool value);
  // Rebuilds the parents of the deepest nodes from their children, then
  // the next level, up to the root.
  void DownSampleMaskBlocks(const std::unordered_set<int>& nodes);
  // Reads the node's stored block of the current frame into its mask brick;
  // a record that cannot be read leaves the brick as it was.
  void LoadMaskBrick(int node);
  // Drops the mask bricks (but the root with `keepRoot`) and, unless
  // `keepStoredBlocks`, the store's cached mask rasters. Painting still
  // waiting to be down-sampled or saved is carried out first.
  void ClearMaskNodes(bool keepRoot = false, bool keepStoredBlocks = false);
  // Deletes the store's cached rasters of the bricks waiting to be saved.
  void ClearOutdatedMaskRasters();
  // Ids 1..65535 with a masked volume above 0, ascending.
  std::vector<std::uint16_t> GetMaskedTags() const;
  float GetMaskedVolumeByID(std::uint16_t id) const;
  bool GetIgnoreMaskOctree() const { return m_ignoreMaskOctree; }
  // Where the body of the node's record of the current frame starts; 0 for
  // a node without a record.
  std::uint64_t GetMaskBlockBodyOffset(int node) { return m_maskFile.GetOctreeBlockOffsetByPath(m_frame, node); }

 private:
  friend class OctreeDriverMaskEditTestAccess;
  void SetMaskPaintUniforms(VF::Shader* program, int node);
  void SendCutPlanesToRenderer();
  // The node's entry of the current frame; 0 outside the index.
  std::uint64_t MaskEntryOf(int node);
  // Reads the stored blocks of `nodes` into their mask bricks.
  void LoadMaskBricksIntoTextures(const std::vector<int>& nodes);
  void SetMaskBrickRaster(int node, Raster raster);
  // The root's mask brick read back: one flag per id seen (id 0 aside).
  bool ReadRootMaskIDs(std::vector<bool>& seen);
  // Down-samples and saves (synchronously) what the current frame's
  // painting left waiting, so that no mask brick is dropped unsaved.
  void FlushPendingMaskEdits();
  // Steps n -> (n - 1) / k to the root.
  int NodeDepth(int node) const;
  // Gives a parent that is about to be combined from its children the
  // current mask of its box: its stored block, its nearest current
  // ancestor's mask when that block is outdated, or an empty brick with a
  // new record when nothing is stored.
  void PrepareParentForDownSampling(int node);

  std::unordered_map<int, DrawItem> m_updatedMaskBlocks;
  std::unordered_set<int> m_maskBlocksToSave;
  std::unordered_set<int> m_maskBlocksToDownSample;
  bool m_isSavingMaskBlock = false;
  std::mutex m_saveMutex;
  // ==== Analysis compute passes (octreedriveranalysis.cpp, octreedriverhistogram.cpp) ====
 public:
  // After drawing: the first requested of histogram, colocalisation, mask
  // counting, intensity against distance and mask culling runs over the
  // bricks of the draw and is read back. Nothing runs over an empty list:
  // the request waits.
  void RunAnalysisPasses();
  // Stores (low, high), or min(low, high) twice when they add up to 1 or
  // more.
  void SetAutoWindowSaturatedPercentage(const glm::vec2& saturation);
  glm::vec2 GetAutoWindowSaturation() const { return m_autoWindowSaturation; }
  void ResetHistogram();
  std::vector<std::uint16_t> GetIntensityList() const { return m_intensityList; }
  int GetDisIntervalCount() const { return m_disIntervalCount; }
  // The threshold index of `counts` by generalised histogram thresholding
  // with fixed parameters: the first best split; 0 for fewer than 2 counts.
  static int GeneralizedHistogramThreshold(const std::vector<double>& counts);
  // The automatic window's bins (low, high) of one channel's histogram of
  // 256 bins that sums to 1: bin 0 counts as empty, `saturation` is the share
  // of the other voxels that may fall below (x) and above (y) the window.
  static glm::ivec2 AutomaticWindowBins(const std::vector<double>& histogram, const glm::vec2& saturation);
  // The histogram read-back on the CPU: `counters` in the pass's layout
  // (items' channel-major bins, then one extra counter per item), weighted
  // by the items' voxel volumes of the pass that produced them.
  void ProcessHistogramCounters(const std::vector<std::uint32_t>& counters);

 private:
  bool IsAnalysisMaskInUse() const;
  std::uint64_t MaxStorageBlockBytes() const;
  // The ray caster of the project this driver draws; null without one.
  RayCaster* GetProjectRayCaster() const;
  void SetAnalysisUniforms(VF::Shader& program, bool identityRender);
  int DisIntervalCountFor(const glm::vec3& column1, const glm::vec3& voxelSize, int rootDepth) const;
  void ReadBackCounts(const std::vector<std::uint32_t>& counters);
  void ReadBackIntensityVsDistance(std::size_t width, std::size_t height, RayCaster* caster);
  // Modes 1 and 2: the new window or threshold go into the current render,
  // the volume action menu refreshes its mask section and the other users
  // get the render.
  void ApplyAutomaticSliders(int mode, const glm::vec4& low, const glm::vec4& high, int channels);

  std::vector<float> m_brickVoxelVolume;
  std::vector<std::uint32_t> m_analysisBuffer;
  std::vector<std::uint32_t> m_colocSums;
  std::vector<std::uint32_t> m_countBuffer;
  std::vector<std::uint16_t> m_intensityList;
  int m_disIntervalCount = 0;
  // Bytes one storage buffer may hold; 0 takes the context's limit.
  std::uint64_t m_storageBlockLimit = 0;

  // ==== Slices and orthogonal patches (octreedriverslices.cpp) ====
 public:
  // One slice through the view into the renderer's 512 x 512 target with
  // the slice render (render 3) and the current render's sliders; a render
  // list without a slice render gives the cleared target, with a warning.
  VF::FBO& RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool applyBrightness);
  // Whether the last RenderSlice was refused (its target holds no slice).
  bool GetSliceRefused() const { return m_sliceRefused; }
  void SetOrthogonalPatches(const glm::vec3& centre, const glm::mat4& transform, float size);
  // Three orthogonal slices through the patch centre, rendered into the
  // patch targets and handed to the project's data slices.
  void RenderOrthogonalPatches();
  VF::FBO& GetPatchTarget(int i) { return m_patchTargets[static_cast<std::size_t>(i)]; }

 private:
  bool m_sliceRefused = false;

  // ==== Fixed-level and forced high-resolution modes (octreedrivermodes.cpp) ====
 public:
  // 0 view-dependent level of detail, any other value one fixed level.
  void SetResolutionMode(int mode);
  // With `clamp`, no deeper than the maximum fixed level.
  void UpdateFixedLevel(int level, bool clamp);
  // The deepest level whose bricks of the ROI still fit the budget (fixed
  // mode: counted over the arguments; view-dependent mode: breadth first
  // over the stored ROI); a volume of zero size on an axis switches the
  // fixed level off.
  void UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax);
  // On: waiting mask blocks saved, fixed level at the deepest permitted
  // level, the store's cache at its maximum. Off: mode, level and cache
  // restored, every brick and mask brick freed.
  void SetForceHighRes(bool on);
  bool GetForceHighRes() const { return m_forceHighRes; }

 private:
  void TraverseFixedLevel(int node, const OctreeBox& box);
  void CollectFixedLevelDrawList(int node, const glm::vec3& boxMin, const glm::vec3& boxMax,
                                 std::set<std::uint64_t>& nodes);
  // The fixed level's list from the root, under the list's lock; the ids.
  std::set<std::uint64_t> CollectFixedLevel();
  void DrawFixedLevel(VF::Camera* camera);
  // Draws every brick of the fixed level once, streaming between sweeps. A
  // brick whose read failed is left out with a warning; so is one that does
  // not arrive within the bound, and when the next does not either, the
  // rest.
  void DrawForcedHighResolution(VF::Camera* camera);
  void BindAncestorMaskBrick(int node);
  // The mask is the renderer's own brick over the whole volume: each brick
  // samples its part of it, and a probe runs on it once per draw.
  void DrawWithRendererMask(VF::Camera* camera);
  // While the shared brick is shown: the user's own pending stroke into the
  // drawn bricks of the mask octree.
  void PaintOwnStrokeIntoMaskOctree(const glm::vec3& volumeMin, const glm::vec3& volumeMax);
  // Where the node's box lies in the volume's unit cube: translation by its
  // corner, scaled by its size (z unscaled in a quadtree).
  glm::mat4 PlacementInVolume(int node) const;
  // Parent steps (n - 1) >> log2(k) to the root.
  int NodeDepthByShift(int node) const;
  // The bricks of a list within reach of the head, with their mask bricks.
  void DrawItems(VF::Camera* camera, const std::vector<DrawItem>& items);
  // Whether the bricks of DrawItems are composed by the target's blending:
  // never while masks are edited, nor for a render without blended programs
  // (the surface and slab renders read the target), nor when the renderer
  // cannot.
  bool BeginBlendedBricks(bool preview);
  // The blended bricks of DrawItems as instances over the bricks' atlas,
  // one draw per run of bricks of the same program (in batches when the
  // atlas holds fewer slots than there are bricks). False, with nothing
  // drawn, when the atlas cannot take these bricks (integer samples, no
  // atlas programs, an atlas the driver refuses): they are then drawn one
  // by one.
  bool DrawAtlasBricks(VF::Camera* camera, const std::vector<DrawItem>& items);

 public:

  // ==== Accessors (octreedriveraccessors.cpp) ====
 public:
  const BrickAtlas& GetBrickAtlas() const { return m_atlas; }
  // Instanced draws of atlas bricks, and bricks left out for holding no
  // visible sample, since the driver was made.
  std::uint64_t GetAtlasDrawCount() const { return m_atlasDraws; }
  std::uint64_t GetHiddenBrickCount() const { return m_culledBricks; }
  // Of those draws, the ones of one ray per pixel walking the bricks.
  std::uint64_t GetWalkDrawCount() const { return m_walkDraws; }
  // Also forgets the patch size: the next SetOrthogonalPatches gives it.
  void EnableOrthogonalPatches(bool enable);
  bool GetIsOrthogonalPatchesEnabled() const { return m_orthogonalPatchesEnabled; }
  bool GetCalculateColoc() const { return m_calculateColoc; }
  bool GetGetIntenVsDis() const { return m_getIntenVsDis; }
  // The identity without a renderer.
  glm::mat4 GetColorMatrix() const;
  int GetCountOfMissingBlock() const { return m_missingBlockCount; }
  int GetFixedLevel() const { return m_fixedLevel; }
  int GetMaxFixedLevel() const { return m_maxFixedLevel; }
  int GetResolutionMode() const { return m_resolutionMode; }
  bool GetIsLevelFixed() const { return m_resolutionMode != 0; }
  // Off without a renderer, and off in the fixed-level mode.
  bool GetIsMaskPreviewEnabled() const;
  std::int64_t GetMaxCachedBlockCount() const;
  bool GetUseHeadClipping() const { return m_useHeadClipping; }
  std::wstring GetMaskOctreePath() const;
  // The node's slot itself; null (with a report) for an id outside the tree.
  BrickSlot* GetNodeByID(int id);
  // The sample of `channel` at `position` (finest-level voxels relative to
  // the volume's centre) from the finest level's block, read through the
  // project store; `position` is left within that block. 0 outside the
  // volume, for a channel the project lacks and for a block that is absent,
  // failed or does not arrive in time. Floating-point data is truncated
  // toward zero.
  int GetValueAtPosition(int frame, int channel, glm::vec3& position);

 private:
  // The block, waited for; invalid when it never comes.
  Raster WaitForBlock(int frame, int node);

  // ==== Mask dilation (octreedriverdilation.cpp) ====
 public:
  // Grows the renderer's current id by one voxel in every brick of the last
  // draw that overlaps the ROI, into unlabelled 6-neighbours whose value in
  // the requested channel lies in the requested range and that lie inside
  // the ROI; then hands the grown bricks on and ends the request.
  void RunMaskDilation();
  // ==== end of mask block editing ====
};
