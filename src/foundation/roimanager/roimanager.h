#pragma once
// The project's region-of-interest manager. This holds only what the octree
// streaming and the mask file ask of it now: writing newly reserved mask
// records into the mask file on the manager's own task pool, first in,
// first out, each followed by the mask table.
//
// The region-of-interest state that the mask passes read or set is held
// here as plain values: setters record, getters answer what tests set
// (edit mode 0 = painting; a zero box = no region).
//
// The mask file handed to SetMaskOctreeFile must outlive the manager: the
// destructor waits for every queued append before the pool goes.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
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
namespace ProjectIO {
class DBAccessor;
}

class VOXMIRA_API ROIManager {
 public:
  // (lower corner, upper corner).
  using aabbf = std::pair<glm::vec3, glm::vec3>;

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
  // Takes the project's database; the region records it will load are not
  // kept yet (recorded). The project's count proofreader starts over.
  void InjectDB(const ProjectIO::DBAccessor& database);
  // The project's driver and renderer and the core (none of them owned),
  // handed in until the scene code exists.
  void SetOctreeDriver(OctreeDriver* driver) { m_octreeDriver = driver; }
  void SetRenderer(DenseVoxelRenderer* renderer) { m_renderer = renderer; }
  void SetCore(Core* core) { m_core = core; }
  bool GetIsAttached() const { return m_isAttached; }

  // The shared world state's "MaskStrokes" list, as the session left it.
  void SetSharedMaskStrokes(std::vector<MaskStroke> strokes) { m_sharedMaskStrokes = std::move(strokes); }
  const std::vector<MaskStroke>& GetSharedMaskStrokes() const { return m_sharedMaskStrokes; }

  // Per frame: runs the completions of finished saves, and while this user
  // follows another (guest in a room, or a narration playing or paused)
  // replays the shared mask strokes once each.
  void Update(GeometryRenderer* renderer, BaseProject* project);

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
  glm::vec3 GetROIDimensions() const { return m_roiMax - m_roiMin; }
  // A new box: the project's count proofreader starts over.
  void SetRoiBB(glm::vec3 minimum, glm::vec3 maximum, bool share);
  bool GetRoiBBShared() const { return m_roiShared; }
  void SetMaskEditMode(int mode) { m_maskEditMode = mode; }
  int GetMaskEditMode() const { return m_maskEditMode; }
  // Whether the box's outline is drawn at all; a photo hides it while it is
  // taken.
  void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
  bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
  void SetIsRoiDrawn(bool drawn) { m_isRoiDrawn = drawn; }
  bool GetIsRoiDrawn() const { return m_isRoiDrawn; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // The two channels the colocalisation compares.
  void SetColocChannels(std::pair<int, int> channels) { m_colocChannels = channels; }
  std::pair<int, int> GetColocChannels() const { return m_colocChannels; }
  void SetEnableResizingForMaskOctree(bool enable) { m_resizingForMaskOctree = enable; }
  bool GetEnableResizingForMaskOctree() const { return m_resizingForMaskOctree; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool GetLocked() const { return m_locked; }
  void SetShowRoi(bool show) { m_showRoi = show; }
  bool GetShowRoi() const { return m_showRoi; }
  // The box in the unit cube of the manager's project's volume (the
  // attached project, or the main one), for surface creation: the whole
  // cube while the box is hidden or the project has no transformation.
  aabbf GetNormalizedRoiForMarchingCubes() const;
  void SelectRoiByID(int id) { m_selectedRoi = id; }
  int GetSelectedRoiID() const { return m_selectedRoi; }
  // Stores the numbered region's box and name in the project (recorded
  // until the regions' records are written: the ids asked for, oldest
  // first).
  void SaveRoiMeta(int id) { m_savedRoiMeta.Add(id); }
  const std::vector<int>& GetSavedRoiMeta() const { return m_savedRoiMeta.Entries(); }
  // The mask id that painting and the volume pass use.
  std::uint16_t GetMaskID() const { return m_maskID; }
  void SetMaskID(std::uint16_t id) { m_maskID = id; }
  // The channel whose threshold a mask dilation grows into.
  int GetMaskDilateChannel() const { return m_maskDilateChannel; }
  void SetMaskDilateChannel(int channel) { m_maskDilateChannel = channel; }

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

  BoundedRecord<int> m_savedRoiMeta;
  glm::vec3 m_roiMin = glm::vec3(0.0f);
  int m_maskDilateChannel = 0;
  glm::vec3 m_roiMax = glm::vec3(0.0f);
  bool m_roiShared = false;
  int m_maskEditMode = 0;
  bool m_isRoiDrawn = false;
  bool m_drawBoundingBox = true;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::pair<int, int> m_colocChannels{0, 1};
  bool m_resizingForMaskOctree = false;
  bool m_locked = false;
  bool m_showRoi = false;
  int m_selectedRoi = -1;
  std::uint16_t m_maskID = 0;

  void FinishMaskBlockSave(std::uint32_t block);
  // Writes `data` as the record body at `position` (0 names no record).
  void SaveMaskBody(Raster data, std::uint32_t block, std::uint64_t position, bool async);

  OctreeDriver* m_octreeDriver = nullptr;
  DenseVoxelRenderer* m_renderer = nullptr;
  Core* m_core = nullptr;
  bool m_isAttached = false;
  std::vector<MaskStroke> m_sharedMaskStrokes;
  int m_pendingMaskBlockSaves = 0;

  std::unique_ptr<TaskManager> m_taskManager;
  MaskOctreeFile* m_maskFile = nullptr;
  std::mutex m_saveMutex;
  std::deque<PendingMaskAppend> m_pendingMaskAppends;
  int m_appendsBeingWritten = 0;
  std::mutex m_maskFileMutex;
};
