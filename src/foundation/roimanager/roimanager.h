#pragma once
// The project's region-of-interest manager: the box, the saved regions, the
// mask ids with their names and colours, and the writing of mask blocks
// into the mask file on the manager's own task pool (appends first in,
// first out, each followed by the mask table), where mesh fills run too.
//
// The mask file handed to SetMaskOctreeFile must outlive the manager: the
// destructor waits for every queued append before the pool goes. Painted
// blocks that wait for saving are written when the project's driver
// detaches (the driver goes first, with the project); the destructor
// writes them only for a driver still attached then.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/masks/maskstroke.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

class BaseProject;
class Core;
class DenseVoxelRenderer;
class GeometryRenderer;
class MaskOctreeFile;
class OctreeDriver;
class TaskManager;
class VoxelHost;
class VoxelProject;
namespace ProjectIO {
class DBAccessor;
class Project;
}
namespace VF {
class MeshCollider;
}

class VOXMIRA_API ROIManager {
 public:
  // (lower corner, upper corner).
  using aabbf = std::pair<glm::vec3, glm::vec3>;
  using dvrPtr = DenseVoxelRenderer*;
  // A saved region: positive ids for ordinary regions, negative for those
  // of overlapping masks, never 0. Physical units in memory; the stored
  // record ("roiMeta::<id>") holds voxel units.
  struct RoiMeta {
    std::int32_t id = 0;
    aabbf bb{glm::vec3(0.0f), glm::vec3(0.0f)};
  };

  ROIManager();
  // A project's manager: the core it reaches the session through and
  // whether the project is the attached one.
  ROIManager(Core* core, bool attached);
  ~ROIManager();
  ROIManager(const ROIManager&) = delete;
  ROIManager& operator=(const ROIManager&) = delete;

  void SetMaskOctreeFile(MaskOctreeFile* maskFile);
  // The file the queued records go into; null while no driver is attached.
  MaskOctreeFile* GetMaskOctreeFile() const { return m_maskFile; }
  // Attaches the project's store and loads its saved regions (in id order,
  // negative ids last). A record that does not read is reported by its key
  // and skipped; the others load. Then, unless in demo mode or a guest in
  // another user's room, the mask names of the ids in the current
  // experiment's mask file and the colour table "maskColorMap::1" (a table
  // that does not read keeps the colours held).
  void InjectDB(const ProjectIO::DBAccessor& database);
  // Saves the current box as a new region (a negative id when
  // `overlapping`); nothing for a zero box.
  void SaveRoiMeta(bool overlapping = false);
  // Covers the volume with a grid of `cells` saved regions, each grown by a
  // tenth of a cell on the low side and two tenths on the high side.
  void CreateProofreadingROIs(glm::ivec3 cells);
  // Forgets a saved region; its mask record goes from the store, its own
  // record too unless `keepRecord`.
  void EraseROI(std::int32_t id, bool keepRecord);
  // The project's driver and renderer and the core (none of them owned),
  // handed in until the scene code exists.
  void SetOctreeDriver(OctreeDriver* driver) { m_octreeDriver = driver; }
  OctreeDriver* GetOctreeDriver() const { return m_octreeDriver; }
  void SetRenderer(DenseVoxelRenderer* renderer) { m_renderer = renderer; }
  void SetCore(Core* core) { m_core = core; }
  bool GetIsAttached() const { return m_isAttached; }

  // Per frame, in this order: the completions of finished saves and fills;
  // the box and its handles drawn; then either a pending box published to
  // the room (with the shader variant, the surfaces and the key frame at
  // the play head), or, while this user follows another (guest in a room,
  // or a narration playing or paused), the shared box, mask display, mask
  // strokes and mask colours applied; finally the box handed to the driver
  // and the renderer, whose limit lasts one traversal.
  void Update(GeometryRenderer* renderer, BaseProject* project);
  // The key frame at the play head takes up the changed world state.
  void UpdateKeyFrame();

  // The box's handles: the handle under each hand (right true), -1 for none.
  void HighlightCorner(std::int32_t index, bool right) {
    (right ? m_highlightedCorner.first : m_highlightedCorner.second) = index;
  }
  void HighlightEdge(std::int32_t index, bool right) {
    (right ? m_highlightedEdge.first : m_highlightedEdge.second) = index;
  }
  std::int32_t GetHighlightedCornerIndex(bool right) const {
    return right ? m_highlightedCorner.first : m_highlightedCorner.second;
  }
  std::int32_t GetHighlightedEdgeIndex(bool right) const {
    return right ? m_highlightedEdge.first : m_highlightedEdge.second;
  }
  // The corners (4x + 2y + z, a coordinate from the upper corner where its
  // bit is set) and edges as drawn last frame; empty while not drawn.
  std::vector<glm::vec3> GetRoiCorners() const { return m_roiCorners; }
  std::vector<std::pair<glm::vec3, glm::vec3>> GetRoiEdges() const { return m_roiEdges; }
  // Drags the hand's corner to `position` (held inside the volume): the box
  // resizes, and the corner changes its index when it crosses the opposite
  // face. Without a corner held only the dimensions are recomputed.
  void DragCorner(glm::vec3 position, bool right);
  // Moves the whole box so that the middle of the hand's edge follows
  // `position`, kept inside the volume; in 2-D segmentation mode by whole
  // slices across the imaging plane.
  void DragEdge(glm::vec3 position, bool right);
  glm::vec3 ClampEdgeDrag(glm::vec3 position, bool right) const;

  // 2-D segmentation: the box a slab one voxel thick across the imaging
  // plane ("imagingPlaneFor2DSegmentation": 0 x, 1 y, 2 z; another value
  // switches the slices off), stepped through slice by slice (from 1).
  bool GetIs2DSegmentationMode() const { return m_is2DSegmentationMode; }
  void SetIs2DSegmentationMode(bool on);
  // 0 without an imaging plane or a usable voxel size.
  std::int32_t Get2DSegmentationSliceCount() const;
  std::int32_t Get2DSegmentationSliceNumber() const { return m_segmentationSliceNumber; }
  void Set2DSegmentationSlice(std::int32_t slice);
  // Makes the current slice the box; a locked box's corners are stored again.
  void Perform2DSegmentationSlice();

  // Reads the block's mask brick back from the GPU and saves it.
  void SaveMaskBlock(std::uint32_t block, bool async);
  // Writes `data` as the body of the block's record (current frame), after
  // every queued append. A block without a record, or data that is not
  // exactly one record body, is refused with a log line.
  void SaveMaskBlock(Raster data, std::uint32_t block, bool async);
  // The same into the record of `block` of `frame`, whatever frame is shown;
  // needs only the mask file.
  void SaveMaskBlock(Raster data, std::uint32_t block, std::int32_t frame, bool async);

  // Region of interest, physical units around the volume centre.
  glm::vec3 GetMin() const { return m_roiMin; }
  glm::vec3 GetMax() const { return m_roiMax; }
  glm::vec3 GetROIDimensions() const { return m_roiDimensions; }
  // A new box from two opposite corners, held inside the project's bounding
  // box. A corner that is not finite is refused and the box stays.
  void SetRoiBB(glm::vec3 a, glm::vec3 b, bool show = true);
  // The main project's count proofreader starts over while points are
  // being placed (counting state 0).
  void ResetCountProofreading();
  // Makes a saved region the box (0, or an id not held, clears both).
  void SelectRoiByID(std::int32_t id);
  // Shows a saved region in mask-octree preview; the selection stays.
  void PreviewRoiByID(std::int32_t id);
  // No box, hidden, and an empty mask raster.
  void ResetROI();
  std::int32_t GetROICount() const { return m_roiCount; }
  std::vector<RoiMeta> GetRoiList() const { return m_rois; }
  // A box thinner than two voxels on any axis is not valid while shown.
  bool IsRoiValid() const;
  // Bytes a region holds over every frame: `id` 0 is the current box.
  std::uint64_t GetROIDataSize(std::int32_t id, std::int32_t channels) const;
  // "%.2f %s" in powers of 1000: 1,500,000 gives "1.50  MB".
  static std::string ConvertROIDataSizeToString(std::uint64_t bytes);
  void SetPerformRoi(bool perform) { m_performRoi = perform; }
  bool GetPerformRoi() const { return m_performRoi; }
  void SetNeedRunCountShader() { m_needRunCountShader = true; }
  bool ResetNeedRunCountShader() { return std::exchange(m_needRunCountShader, false); }
  void CacheMaskResolutionSettings(std::pair<std::int32_t, bool> settings) { m_cachedMaskResolution = settings; }
  std::pair<std::int32_t, bool> GetCachedMaskResolutionSettings() const { return m_cachedMaskResolution; }
  void SetMaskEditMode(int mode) { m_maskEditMode = mode; }
  int GetMaskEditMode() const { return m_maskEditMode; }
  // Whether the box's outline is drawn at all; a photo hides it while it is
  // taken.
  void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
  bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
  void SetIsRoiDrawn(bool drawn) {
    m_isRoiDrawn = drawn;
    m_is2DSegmentationMode = false;
  }
  bool GetIsRoiDrawn() const { return m_isRoiDrawn; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // The two channels the colocalisation compares; `index` 0 or 1.
  void SetColocChannels(int index, int channel);
  std::pair<int, int> GetColocChannels() const { return m_colocChannels; }
  void SetEnableResizingForMaskOctree(bool enable) { m_resizingForMaskOctree = enable; }
  bool GetEnableResizingForMaskOctree() const { return m_resizingForMaskOctree; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool GetLocked() const { return m_locked; }
  // Shows or hides the box and its limit on streaming and drawing.
  void SetShowRoi(bool show);
  bool GetShowRoi() const { return m_showRoi; }
  // The box in the unit cube of the manager's project's volume (the
  // attached project, or the main one), for surface creation: the whole
  // cube while the box is hidden or the project has no transformation.
  aabbf GetNormalizedRoiForMarchingCubes() const;
  std::int32_t GetSelectedRoiID() const { return m_selectedRoiID; }
  void SetSelectedRoiID(std::int32_t id) { m_selectedRoiID = id; }
  // The mask id that painting and the volume pass use.
  std::uint16_t GetMaskID() const { return m_maskID; }
  void SetMaskID(std::uint16_t id) { m_maskID = id; }
  // The channel whose threshold a mask dilation grows into.
  int GetMaskDilateChannel() const { return m_maskDilateChannel; }
  void SetMaskDilateChannel(int channel) { m_maskDilateChannel = channel; }
  int GetAdaptationChannel() const { return m_adaptationChannel; }
  void SetAdaptationChannel(int channel) { m_adaptationChannel = channel; }
  // True while a mesh fill runs (from its start to its completion).
  bool GetHasRunningTasks();

  // Mask names: an id without a name is its decimal text.
  std::string GetMaskNameByID(std::uint16_t id) const;
  void UpdateExistingMaskName(std::uint16_t id, std::string name);
  // Packed colours (red in the low byte); 0 for an id outside the loaded
  // table, where a new colour is ignored.
  std::uint32_t GetMaskColorByID(std::uint16_t id) const;
  void SetMaskColorByID(std::uint32_t colour, std::uint16_t id);
  // "rrggbbff" in lower case; empty for an id outside the table.
  std::string GetMaskColorHexStringByID(std::uint16_t id) const;
  // The driver's next id not painted after `current`; a name left from a
  // deleted mask of that id goes, from memory and from the store.
  std::uint16_t GetNextUnusedMaskID(std::uint16_t current);

  // The mask tool's undo pairs: (0, y), (x, x) and a repeat of the top pair
  // are ignored; popping an empty stack gives (0, 0).
  void PushUndoIdPair(glm::uvec2 pair);
  glm::uvec2 PopUndoIdPair();
  void ClearUndoIdPairs() { m_undoIdPairs.clear(); }

  // Empties the renderer's mask raster and forgets the masked volumes.
  void ResetCurrentMask();

  // Zeroes the voxels of an R8 or R16 `mask` whose `data` value (same type
  // and size) lies outside the active render's stored threshold window
  // (exp of the two stored numbers, times the type's largest value). Any
  // other mask, data of another type or size, no window or a window that is
  // not two numbers: the mask comes back unchanged (the last two with a
  // warning naming the sizes or the key).
  static Raster ThresholdMask(Raster mask, Raster data, const ProjectIO::DBAccessor& db);

  // Fills the renderer's mask raster with the current mask id where the ray
  // from each voxel along column 0 of `voxelToMesh` crosses the closed `mesh`
  // an odd number of times, on the manager's pool; one fill at a time. Its
  // completion (in Update) makes `meshBox` the box and a new saved region
  // and uploads the filled raster. The renderer and the mesh must live until
  // the completion has run or the manager has gone.
  void MeshToMask(aabbf meshBox, aabbf projectBox, glm::mat4 voxelToMesh, dvrPtr renderer,
                  const VF::MeshCollider* mesh);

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
  // The project this manager belongs to (the attached one, or the main
  // one); the current project for the queries that follow what is shown.
  VoxelProject* OwnProject() const;
  VoxelProject* ShownProject() const;
  glm::vec3 ClampToProjectBounds(glm::vec3 point) const;
  void SetRoiTransformOnRenderer();
  // The store's "voxelSize", or (1, 1, 1) when it could not divide.
  glm::vec3 StoredVoxelSize() const;
  // The current project's voxel size; false when it could not divide.
  bool CurrentVoxelSize(glm::vec3& size) const;
  void WriteRoiRecord(std::int32_t id, const aabbf& box);
  VoxelHost* Host() const;

  // The project store; an accessor with no database until InjectDB.
  std::unique_ptr<ProjectIO::DBAccessor> m_dbAccessor;
  glm::vec3 m_roiMin = glm::vec3(0.0f);
  int m_maskDilateChannel = 0;
  glm::vec3 m_roiMax = glm::vec3(0.0f);
  glm::vec3 m_roiDimensions = glm::vec3(0.0f);
  int m_maskEditMode = 0;
  bool m_isRoiDrawn = false;
  bool m_drawBoundingBox = true;
  std::pair<bool, bool> m_areMenusDirty{true, true};
  std::pair<int, int> m_colocChannels{0, 0};
  int m_adaptationChannel = 0;
  std::map<std::uint16_t, std::string> m_maskNames;
  // Empty until a table is loaded.
  std::vector<std::uint32_t> m_maskColors;
  bool m_resizingForMaskOctree = false;
  bool m_locked = false;
  bool m_showRoi = false;
  bool m_performRoi = false;
  bool m_needRunCountShader = false;
  bool m_is2DSegmentationMode = false;
  std::int32_t m_selectedRoiID = 0;
  std::int32_t m_roiCount = 0;
  // Wider than an id: past the last id the next one is refused, not wrapped.
  std::int64_t m_nextRoiID = 0;
  std::int64_t m_nextNegativeRoiID = -1;
  std::vector<RoiMeta> m_rois;
  std::vector<glm::uvec2> m_undoIdPairs;
  std::pair<std::int32_t, bool> m_cachedMaskResolution{0, false};
  std::uint16_t m_maskID = 1;

  void FinishMaskBlockSave(std::uint32_t block);
  // Writes `data` as the record body at `position` (0 names no record).
  void SaveMaskBody(Raster data, std::uint32_t block, std::uint64_t position, bool async);

  OctreeDriver* m_octreeDriver = nullptr;
  DenseVoxelRenderer* m_renderer = nullptr;
  Core* m_core = nullptr;
  bool m_isAttached = false;
  // The draw step of Update: outline, handles, and the geometry the drags
  // read next frame.
  void DrawRoi(GeometryRenderer* renderer);
  void PublishRoi(BaseProject* project);
  void FollowSharedRoi();
  // The bounding box of the manager's project; false without one.
  bool ProjectBounds(glm::vec3& lo, glm::vec3& hi) const;
  // The imaging plane axis (0 to 2), else -1.
  static int ImagingPlaneAxis();

  // (right hand, left hand).
  std::pair<std::int32_t, std::int32_t> m_highlightedCorner{-1, -1};
  std::pair<std::int32_t, std::int32_t> m_highlightedEdge{-1, -1};
  std::vector<glm::vec3> m_roiCorners;
  std::vector<std::pair<glm::vec3, glm::vec3>> m_roiEdges;
  std::int32_t m_segmentationSliceNumber = 1;
  int m_pendingMaskBlockSaves = 0;

  void LoadMaskNamesAndColors();
  void FinishMeshToMask(const std::shared_ptr<Raster>& raster, const aabbf& meshBox, const aabbf& projectBox,
                        DenseVoxelRenderer* renderer, bool filled);
  // The file of the manager's own project (through its driver, else the
  // room); an empty handle without either.
  ProjectIO::Project OwnProjectFile() const;
  // Blocks the driver marked as painted, written at once behind a fresh
  // mask table.
  void FlushPaintedMaskBlocks();

  // A mesh fill stops at its next voxel once this is set.
  std::atomic<bool> m_isShuttingDown{false};
  std::mutex m_taskCountMutex;
  int m_runningTaskCount = 0;

  std::unique_ptr<TaskManager> m_taskManager;
  MaskOctreeFile* m_maskFile = nullptr;
  std::mutex m_saveMutex;
  std::deque<PendingMaskAppend> m_pendingMaskAppends;
  int m_appendsBeingWritten = 0;
  std::mutex m_maskFileMutex;
};
