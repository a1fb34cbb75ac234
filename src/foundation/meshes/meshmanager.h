#pragma once
// The surfaces of a project as its store keeps them and as they look: their
// files and records (import, OBJ export, deletion, renaming, run on one I/O
// thread with progress a host polls and a cancel flag it sets), the tags
// with their opacities and review records, the colours, the selection and
// the hovered surfaces, and a task pool of the manager's own whose
// completions and frame-thread jobs run in Update.
//
// The store side (this header, meshmanager.cpp, meshmanager_files.cpp) is
// what the project store's short-lived managers use; the scene side
// (meshmanager_scene.cpp) reaches the Core, the world state and the mesh
// set. An import reads ".glb", ".obj", ".fbx", ".stp", ".step" and
// ".ng" files through the surface's readers; any other file is logged and
// skipped.
//
// Threads: the host thread starts I/O work, polls and cancels; the I/O
// thread writes the progress numbers (atomics) and the item name (under its
// mutex). The pending-task counter and the stored-colour map are guarded by
// the manager's mutex, and so are the new-mesh colours, the sizes and the
// tag registry, which the save and load tasks reach; everything else is frame-thread state. The manager
// keeps its own copy of the current experiment from InjectDB, so workers
// never read the accessor's shared name.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/meshes/meshtagrecord.h"
#include "projectfileio/dbaccessor.h"
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/vfpath.h"

class Core;
struct MeshData;
struct MeshMaterialList;
class MeshManagerProbe;
struct MeshCreationRequest;
struct RasterJob;
class Raster;
class RasterResults;
class MeshSet;
class SurfaceMesh;
class TaskManager;
struct MeshFileRecord;
struct MeshGeometry;
namespace ProjectIO {
class Project;
}
namespace VF {
class Shader;
class Texture;
}

class VOXMIRA_API MeshManager {
 public:
  // Test only: a stand-in reader of one surface file; false when the file
  // could not be read.
  using SurfaceReader = std::function<bool(MeshManager& manager, const VF::Path& file)>;

  // Sets the five creation variables to their start values (only those
  // that differ, so an unchanged configuration is not rewritten) and starts
  // the task pool.
  MeshManager();
  // Joins the I/O thread, sets the closing flag, then stops and deletes the
  // pool: no completion or job runs afterwards.
  ~MeshManager();
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  void SetCore(Core* core);
  // Runs the pool's completions and jobs, takes over the shared appearance
  // and selection while the world state is live, and clears the hovered
  // surfaces. Frame thread.
  void Update();
  // Attaches the project's database and meshes folder: derives the archive
  // "<project>.meshz" beside the folder, takes the current experiment, and
  // merges its tags ("meshTags") with their opacities ("tagOpacities::")
  // into the maps, each tag getting a new review record.
  void InjectDB(const ProjectIO::DBAccessor& database, const VF::Path& meshes, bool isSigned);
  // Gives the set its stored transform and announces the stored surfaces.
  void LoadMeshTransforms(MeshSet* meshes);
  // Reads the stored colours, the set's transform and the sizes, then
  // queues one load task per pending name; completions add the surfaces in
  // Update. A name a:b loads the surface b.
  void LoadMeshes(MeshSet* meshes);
  // Once per project, the first time it opens without volume data: stores
  // "meshTransform" = inverse(model) x F x T.
  void LoadMeshOnlyAdjustment(const glm::mat4& model);
  Core* GetCore() const { return m_core; }

  // Surface files. Refused in a signed project. Each file is read by the
  // reader of its lower-cased extension (".glb", ".obj", ".fbx", ".stp",
  // ".step", ".ng"); any other is skipped with a line. False when refused or cancelled, and when any
  // file stored no surface (the others are still imported).
  bool ImportSurfaces(const std::vector<VF::Path>& files);
  // Waits for the previous worker, then imports on a new one.
  void ImportSurfacesAsync(std::vector<VF::Path> files);
  // Writes the i-th mesh to the i-th path as OBJ text ("v" and "f" lines,
  // indices from 1), for as many pairs as both lists hold; a path's
  // extension becomes ".obj". The item count is the number of paths and
  // the I/O name the file name of the path as given. A mesh found nowhere,
  // or whose record does not read, is skipped with a line and gets no file.
  // True when every pair was written; false when something was skipped or
  // the export ended early: at a path that cannot be opened, a write that
  // failed, or a cancel (whose cut file is removed). The percentage is 100
  // at every end and below it until then.
  bool WriteMeshOBJs(std::vector<std::string> names, std::vector<VF::Path> paths);
  // Waits for the previous worker, then exports on a new one.
  void ExportMeshOBJs(std::vector<std::string> names, std::vector<VF::Path> paths);

  // Key and file work on the current experiment. Names become file names:
  // a mesh or experiment name that is not one plain path element is
  // refused with a log line, and its records stay.
  void DeleteMeshKeys(const std::string& name);
  void RenameMesh(const std::string& oldName, const std::string& newName);
  void DeleteAllMeshes();

  // New surfaces. Creation leaves the I/O progress alone. A push announces
  // the surface as pending and adds it, counted as new, at the next Update;
  // the pusher has counted it in with AddPendingTasks. A save stores the
  // set's unsaved new surfaces with their pushed colours ((0, 0, 0) for a
  // name pushed without one) on the pool; nothing in a signed project.
  std::shared_ptr<SurfaceMesh> CreateSurfaceMesh(const MeshData& data, const std::string& name);
  void PushNewMesh(MeshSet* meshes, const std::string& name, std::shared_ptr<SurfaceMesh> mesh,
                   const glm::vec3& colour);
  void PushNewMeshWithColourIndex(MeshSet* meshes, const std::string& name, std::shared_ptr<SurfaceMesh> mesh,
                                  int colourIndex);
  void SaveNewMeshes(const std::shared_ptr<MeshSet>& meshes);
  // Commits an erase: drops the surface's painted vertices (reading its
  // arrays back from the GPU first when they were released) and stores it
  // again with its stored colour ((0, 0, 0) for a surface without one) and
  // no bake. Nothing in a signed project or for no surface. True when the
  // surface was stored. Frame thread.
  bool StoreEditedMesh(const std::shared_ptr<SurfaceMesh>& mesh);

  // Test only, process-wide: told of each compaction after a load that
  // moved records, each message shown for surfaces that did not load, each
  // end of a save batch; `batchStep` runs just before the save batch (0)
  // or a save task (1) gives up its share of the batch.
  struct TaskHooks {
    std::function<void()> compacted;
    std::function<void(const std::string& text, int milliseconds)> message;
    std::function<void()> batchEnded;
    std::function<void(int)> batchStep;
  };
  static void SetTaskHooksForTests(TaskHooks hooks);

  // A tool's surface work on the pool: `work` on a worker, then
  // `completion` on the frame thread at a later Update. Nothing once the
  // manager closes (then neither runs).
  void RunMeshTask(std::function<void()> work, std::function<void()> completion);
  // Stores the given new surfaces now, with their pushed colours and no
  // bake (a worker's call). False, with one line naming the surface or the
  // project and the reason in `error`, when the project is signed or closing
  // or any surface could not be stored; then the records and keys already
  // written for the others are removed again, so that none stays stored.
  bool StoreNewMeshesNow(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes, std::string& error);

  // Mesh tasks queued or running (the pending-task counter).
  bool HasPendingTasks() const;
  void AddPendingTasks(int count);
  void ClearNewMeshColours();
  // Runs `job` on the frame thread at the next Update; dropped once the
  // manager closes.
  void AddFrameJob(std::function<void()> job);
  bool IsClosing() const { return m_closing.load(); }
  // Whether the I/O thread is busy with an import or an export.
  bool IsIORunning() const { return m_workerRunning.load(); }

  // Surface creation from the voxels: the channel classified, whether
  // intensities are segment labels, the region it covers (unit cube of the
  // volume), the depth below the root at which the volume is cut into
  // rasters, the smoothing passes, and the ROI tool's flag of an asked
  // intensity surface.
  int GetMeshCreationChannel() const { return m_creationChannel; }
  void SetMeshCreationChannel(int channel) { m_creationChannel = channel; }
  bool GetMeshSegmentationMode() const { return m_segmentationMode; }
  void SetMeshSegmentationMode(bool segmentation) { m_segmentationMode = segmentation; }
  void SetMeshCreationRegion(const std::pair<glm::vec3, glm::vec3>& region) { m_creationRegion = region; }
  std::pair<glm::vec3, glm::vec3> GetMeshCreationRegion() const { return m_creationRegion; }
  void SetIntensityMeshRequested(bool requested) { m_intensityMeshRequested = requested; }
  bool GetIntensityMeshRequested() const { return m_intensityMeshRequested; }
  int GetMeshCreationDepth() const { return m_creationDepth; }
  void SetMeshCreationDepth(int depth) { m_creationDepth = depth; }
  int GetMeshSmoothingIterations() const { return m_smoothingIterations; }
  void SetMeshSmoothingIterations(int iterations) { m_smoothingIterations = iterations; }
  // 0.5 to the power of the depth of the last request.
  float GetRasterBoxEdge() const { return m_rasterBoxEdge; }

  // Surfaces of `labels` (mask ids or intensities) of `frame`: the volume
  // is cut into the blocks of the creation depth, each block is read with a
  // one-voxel border from its upper neighbours, classified by `shader`
  // (current, with the request's uniforms set) in the frame thread's
  // completion, marched on the pool, and the last raster welds the results
  // into one surface per label or per connected component, which is pushed
  // into `meshes`. The pending-task counter holds the request until every
  // surface is pushed. Nothing happens for an empty list with
  // "positiveMask" on. Frame thread.
  void CreateMeshFromMask(MeshSet* meshes, ProjectIO::Project& project, VF::Shader* shader,
                          std::vector<std::uint16_t> labels, int frame, int bitFlagLabels);
  // Empties the marching results and sizes them for one slot per label
  // value (65535) or a single slot.
  void ResetCreationResults(bool perLabel);
  // The upper neighbour of `block` in `direction` (0..6, +x .. +x+y+z)
  // cropped at its origin to `size`; zeros of the project's type where
  // there is none. An empty raster, with a line naming the block, when the
  // neighbour cannot be read.
  Raster ReadNeighbourBlock(ProjectIO::Project& project, int block, int direction, int frame,
                            const glm::ivec3& size);
  // Test only: the local date and time of creation names ("YYYY-MM-DD_hh-
  // mm-ss"); an empty function restores the clock. Process-wide.
  static void SetCreationClockForTests(std::function<std::string()> clock);
  // Test only: how long a block that is not yet valid is waited for (10 ms
  // between tries) before its raster is given up. Process-wide.
  static void SetBlockWaitTriesForTests(int tries);

  void CancelIO() { m_cancel.store(true); }
  float GetIOPercentage() const { return m_percentage.load(); }
  std::string GetIOName() const;
  // (items done, items in all)
  std::pair<std::int32_t, std::int32_t> GetIOItemizedProgress() const {
    return {m_itemsDone.load(), m_itemsInAll.load()};
  }
  // The export's lines in all (vertices and triangles of the names'
  // "meshMeta::" records) and the lines written so far.
  std::int64_t GetIOStepCount() const { return m_stepCount.load(); }
  std::int64_t GetIOStepsDone() const { return m_stepsDone.load(); }

  // What InjectDB found.
  const VF::Path& GetMeshesFolder() const { return m_meshesFolder; }
  const VF::Path& GetArchivePath() const { return m_archivePath; }
  bool IsSigned() const { return m_isSigned; }

  // Appearance. Colours are on the 0 to 255 scale; a surface that neither
  // colour map knows gets (220, 220, 220), kept in the stored-colour map.
  glm::vec3 GetMeshColor(const SurfaceMesh& mesh);
  float GetMeshOpacity(const SurfaceMesh& mesh);
  float GetSurfaceGlobalOpacity() const { return m_surfaceGlobalOpacity; }
  // Sent to the session, never stored.
  void SetSurfaceGlobalOpacity(float opacity);
  // Stored as "tagOpacities::<tag>" when asked; the map is sent.
  void SetTagOpacity(const std::string& tag, float opacity, bool store);
  std::map<std::string, float> GetTagOpacities() const { return m_tagOpacities; }
  // 1 for a tag without an opacity.
  float GetTagOpacity(const std::string& tag) const;
  // The load tasks of an earlier attachment may still be adding to it.
  std::map<std::string, MeshTagRecordPtr> GetTags() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_tags;
  }
  bool GetUseHighestTagOpacity() const { return m_useHighest; }
  std::pair<bool, bool> GetTagListRefreshFlags() const { return m_tagListRefresh; }
  // Low byte: the first flag; high byte: the second.
  void SetTagListRefreshFlags(std::uint16_t flags) {
    m_tagListRefresh = {(flags & 0xffu) != 0, (flags & 0xff00u) != 0};
  }
  // Colours given to new, not yet stored surfaces.
  void SetNewMeshColour(const std::string& name, const glm::vec3& colour);
  std::unordered_map<std::string, glm::vec3> GetNewMeshColours() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_newMeshColours;
  }
  std::unordered_map<std::string, glm::vec3> GetStoredColours() const;
  std::unordered_map<std::string, std::pair<std::int32_t, std::int32_t>> GetMeta() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_meta;
  }

  // Selection. The selected surface stays highlighted; a hovered one is
  // highlighted while hovered. Hand flag true is the first hand.
  void SelectMesh(const std::shared_ptr<SurfaceMesh>& mesh);
  std::shared_ptr<SurfaceMesh> GetSelectedMesh() const { return m_selected; }
  void SetHoveredMesh(const std::shared_ptr<SurfaceMesh>& mesh, bool hand);
  std::shared_ptr<SurfaceMesh> GetHoveredMesh(bool hand) const { return hand ? m_hoveredFirst : m_hoveredSecond; }
  void SetLabelledMesh(std::shared_ptr<SurfaceMesh> mesh) { m_labelled = std::move(mesh); }
  std::shared_ptr<SurfaceMesh> GetLabelledMesh() const { return m_labelled; }
  void SetLabelSize(int width, int height) { m_labelSize = {width, height}; }
  std::pair<int, int> GetLabelSize() const { return m_labelSize; }
  // The selection label's picture, drawn beside the controller of every
  // user whose mesh selector shows this project's selection.
  void SetLabelTexture(std::shared_ptr<VF::Texture> texture) { m_labelTexture = std::move(texture); }
  const std::shared_ptr<VF::Texture>& GetLabelTexture() const { return m_labelTexture; }

  const ProjectIO::DBAccessor& GetDBAccessor() const { return m_database; }
  const std::string& GetExperiment() const { return m_experiment; }

  // "<experiment>::<key>" of the experiment taken at InjectDB; empty, with
  // an error line, when it would be longer than a key may be.
  std::string Key(const std::string& key) const;
  static std::string KeyOf(const std::string& experiment, const std::string& key);

  // "meshTransform::<name>" and the mesh set's "meshTransform". False when
  // nothing was stored (signed project, refused key, failed write).
  bool StoreMeshTransform(const glm::mat4& transform, const std::string& name);
  bool StoreMeshSetTransform(const glm::mat4& transform);
  // The surface's "meshSpecificTags::<name>"; empty when absent.
  std::vector<std::string> GetMeshSpecificTags(const std::string& name) const;
  // Copies the stored materials of `source` (its material file, else the
  // older "meshMaterials::" record) to the material files of `targets`.
  // Nothing in a signed project or while closing; nothing written when
  // neither holds a texture (an empty-texture file is still copied). False
  // when something could not be read or written, with one line.
  bool StoreMeshMaterials(const std::string& source, const std::vector<std::string>& targets);
  // The manager is closing: work between steps stops.
  void SetClosing(bool closing) { m_closing.store(closing); }
  // meshes folder / experiment / name, and the ".mtl" file beside it.
  VF::Path MeshFilePath(const std::string& name) const;
  VF::Path MaterialFilePath(const std::string& name) const;

  // Test only: a reader by lower-cased extension with its dot (".obj")
  // taken before the surface readers; an empty reader removes the entry.
  // Process-wide.
  static void SetSurfaceReader(const std::string& extension, SurfaceReader reader);

 private:
  friend class MeshManagerProbe;
  // Ends the previous worker, then runs `work` on a new one.
  void StartWorker(std::function<void()> work);
  // Pool work and its frame-thread completions.
  struct SaveBatch {
    std::atomic<int> outstanding{1};
    std::atomic<bool> queued{false};
  };
  // The store and folders a load or a save works on, copied when it is
  // queued: a re-attachment replaces the manager's own while the tasks of
  // the earlier one still run.
  struct Attachment {
    mutable ProjectIO::DBAccessor database;  // a shared handle: writing through a copy writes the store
    std::string experiment;
    VF::Path meshesFolder;
    VF::Path archivePath;
    bool isSigned = false;
  };
  std::shared_ptr<const Attachment> CurrentAttachment() const;
  void LoadMeshTask(MeshSet* meshes, const Attachment& at, const std::string& name, const std::string& experiment,
                    const std::string& pendingName, const std::shared_ptr<std::atomic<bool>>& migrated,
                    std::function<void()>& done);
  void FinishMeshLoad(MeshSet* meshes, const Attachment& at, const std::shared_ptr<SurfaceMesh>& mesh,
                      const std::string& pendingName, MeshMaterialList materials,
                      const std::shared_ptr<std::atomic<bool>>& migrated);
  void ReportMissingMeshes();
  // A line on the HUD (and to the message hook), from the frame thread.
  void ShowMessage(const std::string& text, int milliseconds) const;
  void PushMeshToVideoMemory(MeshSet* meshes, const std::string& name, const std::shared_ptr<SurfaceMesh>& mesh,
                             const glm::vec3& colour);
  void PushMeshToVideoMemory(MeshSet* meshes, const std::string& name, const std::shared_ptr<SurfaceMesh>& mesh,
                             int colourIndex);
  void SaveNewMeshesTask(const std::shared_ptr<MeshSet>& meshes, const std::vector<std::shared_ptr<SurfaceMesh>>& list,
                         std::uint64_t newCount);
  void SaveMeshTask(const std::shared_ptr<MeshSet>& meshes, const std::shared_ptr<const Attachment>& at,
                    const std::shared_ptr<SurfaceMesh>& mesh, const std::string& name,
                    const std::shared_ptr<SaveBatch>& batch);
  // One share of a save batch ends; the last share ends the batch.
  void FinishSaveWork(const std::shared_ptr<MeshSet>& meshes, const std::shared_ptr<SaveBatch>& batch);
  void SetIOName(const std::string& name);
  // Where a mesh's record is read from, first that applies: the archive
  // entry in a signed project, the folder's file, the "meshes::" record.
  // False, with `problem`, when a source exists but does not read.
  bool ReadMeshRecord(const std::string& name, MeshFileRecord& record, std::string& problem) const;
  // Whether names of this experiment and mesh may become file names here;
  // logs the refusal of `operation` otherwise.
  bool CheckFileNames(const char* operation, const std::string& name) const;
  // Creation stages (meshmanager_creation.cpp): the block read with its
  // border on a worker, its classification on the frame thread, the march
  // (and the merge of the last raster) and the surface of one label.
  void LoadRasterTask(const std::shared_ptr<RasterJob>& job, std::function<void()>& done);
  void FinishRasterLoad(const std::shared_ptr<RasterJob>& job);
  void MarchRasterTask(const std::shared_ptr<RasterJob>& job);
  void MergeCreationResults(const std::shared_ptr<const MeshCreationRequest>& request);
  void BuildCreatedMeshTask(const std::shared_ptr<const MeshCreationRequest>& request,
                            const std::shared_ptr<MeshData>& mesh, std::uint16_t label, const std::string& name);
  // A raster that leaves the request early gives back its count; the last
  // one out ends the request as a marched raster would.
  void ReleaseRaster(const std::shared_ptr<RasterJob>& job);
  // The block, asked again while it is not yet valid; empty, with a line
  // naming it, when it failed to read, the manager closes or the wait ends.
  Raster WaitForBlock(ProjectIO::Project& project, int frame, int block);

  // Writes one surface; false, with its line, when the file could not be
  // written whole or the export was cancelled.
  bool ExportOne(const std::string& name, const MeshGeometry& geometry, const VF::Path& file);

  Core* m_core = nullptr;
  ProjectIO::DBAccessor m_database;
  std::string m_experiment = "default";
  VF::Path m_meshesFolder;
  VF::Path m_archivePath;
  bool m_isSigned = false;
  std::map<std::string, float> m_tagOpacities;
  std::map<std::string, MeshTagRecordPtr> m_tags;
  float m_surfaceGlobalOpacity = 1.0f;
  bool m_useHighest = false;
  std::shared_ptr<SurfaceMesh> m_hoveredFirst;
  std::shared_ptr<SurfaceMesh> m_hoveredSecond;
  std::shared_ptr<SurfaceMesh> m_selected;
  std::shared_ptr<SurfaceMesh> m_labelled;
  std::pair<int, int> m_labelSize{0, 0};
  std::shared_ptr<VF::Texture> m_labelTexture;
  std::pair<bool, bool> m_tagListRefresh{true, true};
  std::unordered_map<std::string, glm::vec3> m_storedColours;
  std::unordered_map<std::string, glm::vec3> m_newMeshColours;
  std::unordered_map<std::string, std::pair<std::int32_t, std::int32_t>> m_meta;
  std::unique_ptr<TaskManager> m_tasks;
  mutable std::mutex m_mutex;
  std::int32_t m_pendingTasks = 0;

  int m_creationChannel = 0;
  bool m_segmentationMode = false;
  std::pair<glm::vec3, glm::vec3> m_creationRegion{glm::vec3(0.0f), glm::vec3(1.0f)};
  bool m_intensityMeshRequested = false;
  int m_creationDepth = 0;
  int m_smoothingIterations = 0;
  float m_rasterBoxEdge = 1.0f;
  std::unique_ptr<RasterResults> m_creationResults;
  // The request whose rasters are on their way; jobs share it.
  std::shared_ptr<const MeshCreationRequest> m_creation;

  std::atomic<bool> m_workerRunning{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_closing{false};
  std::atomic<float> m_percentage{0.0f};
  std::atomic<std::int32_t> m_itemsDone{0};
  std::atomic<std::int32_t> m_itemsInAll{0};
  std::atomic<std::int64_t> m_stepCount{0};
  std::atomic<std::int64_t> m_stepsDone{0};
  mutable std::mutex m_nameMutex;
  std::string m_ioName;
  std::thread m_worker;
};
