#pragma once
// The shared state behind ConversionDriver handles and the steps of one run.
// Private to the conversion sources (conversiondriver.cpp: the run, the box
// path and the parents; conversiondriverplanewise.cpp: the plane path).
//
// Threads: one run at a time (m_runMutex) on the caller's thread or the
// driver's own thread; block tasks on m_taskManager's workers, the children
// of a parent task on m_childPool's; the store writes behind AddBlock. Progress, state and the failure flag are atomics.
// m_padding has its own mutex; the setters' values sit behind m_setupMutex
// and a run works on copies taken when it begins.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversionlayout.h"
#include "foundation/voxels/readers/dataprovider.h"
#include "projectfileio/project.h"
#include "taskmanager/taskmanager.h"

struct ConversionDriver::Impl {
  explicit Impl(bool maskMode);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // What a run works on: the setters' values when it was started.
  struct RunSetup {
    DataProvider input;
    std::optional<ProjectIO::Project> output;
    std::optional<std::uint64_t> ramLimit;
  };
  RunSetup TakeSetup() const;

  // The whole run (ConversionDriver::Start).
  void Run(RunSetup setup);
  // The bookkeeping every operation starts and ends with: a new run,
  // Running; then Done or Failed once its tasks are idle.
  void BeginRun();
  void EndRun();
  // False (the run failed, saying which) without an input when one is
  // needed, or without an output.
  bool CheckSetup(const RunSetup& setup, bool needsInput);
  // Runs `body`; an exception from it fails the run as "<stopped>: why".
  void RunGuarded(const std::string& stopped, const std::function<void()>& body);

  // Changes of an existing project (conversiondriverupdate.cpp).
  void RunAddTimepoint(RunSetup setup);
  void AppendFrame(DataProvider input, ProjectIO::Project output);
  void RunAddImageFragment(RunSetup setup, const Raster& fragment, const glm::mat4& placement, int frame);
  void PasteFragment(ProjectIO::Project output, const Raster& fragment, const glm::mat4& placement, int frame);
  // The fragment resampled into the project's voxels of `box`.
  Raster ResampleFragment(ProjectIO::Project& output, const Raster& fragment, const glm::mat4& placement, int frame,
                          const glm::ivec3& boxMin, const glm::ivec3& boxSize);
  void RebuildTask(ProjectIO::Project output, int path, int frame);

  // Helpers of a run. Each returns early once the run has failed.
  void Convert(DataProvider input, ProjectIO::Project output, std::optional<std::uint64_t> ramLimit);
  // Queues the leaf tasks below `path`, depth first in child order.
  void Process(int path, int depth, glm::ivec3 position, int frame);
  void ProcessImagePlaneWise(int frame);
  // The frame's parents: checked complete when they were made in memory,
  // else made from the written children (BuildParents).
  void FinishParents(int frame);
  void BuildParents(int frame);
  void LeafTask(DataProvider input, ProjectIO::Project output, glm::ivec3 position, int frame, int path);
  void ParentTask(ProjectIO::Project output, int path, int frame);
  // Writes one finished leaf: its padding entry, the store's AddBlock and
  // the progress.
  // Plane-wise helpers (conversiondriverplanewise.cpp).
  // A leaf of the slab being read: its place in leaves, its path and its
  // block, which the plane tasks fill row by row.
  struct SlabLeaf {
    glm::ivec3 leaf;
    int path = 0;
    Raster block;
  };
  // Reads one plane and writes its rows into every leaf of the slab (and
  // zeros where the image ends); the tasks of one slab write disjoint planes.
  void PlaneTask(std::vector<SlabLeaf>& leaves, DataProvider input, ProjectIO::Project output, int layer,
                 int slabIndex, int plane, int slabHeight, int sourceFrame);
  void SlabBlockTask(ProjectIO::Project output, SlabLeaf leaf, int frame);
  void WriteLeaf(ProjectIO::Project& output, Raster block, MemoryReservation reservation, glm::ivec3 voxelPosition,
                 int frame, int path);
  // Parents made from their children's samples while those are in memory,
  // instead of reading the children back once they are written. A parent
  // is opened (its reservation made) on the run's thread before the tasks
  // of its first children are queued, so that no task waits for room while
  // it holds its own; each child halves itself into its octant before it is
  // compressed, and the last of the eight hands the parent on the same way.
  struct OpenParent {
    Raster raster;
    MemoryReservation reservation;
    int arrived = 0;
  };
  // The padding entries of every block of a frame, from the geometry alone:
  // what m_padding holds once all of them are made. Per path also the
  // component-wise largest entry of its children (what its halving uses).
  void ComputeFramePadding();
  // Opens `path`'s parent and its ancestors that are not open yet.
  void OpenAncestors(ProjectIO::Project& output, int path);
  // Halves a finished block (raw samples) into its open parent; the parent
  // that this completes is handed on and written.
  void FeedParent(ProjectIO::Project& output, int childPath, const Raster& child, int frame);
  // The box path: whether the budget lets this frame's parents be made in
  // memory, and how many bytes of open parents it allows at once (the
  // plane path opens them all at once and sets no bound).
  void PlanBoxParents(std::uint64_t budget);
  std::mutex m_openParentsMutex;
  std::condition_variable m_parentClosed;
  std::map<int, OpenParent> m_openParents;
  std::uint64_t m_openParentBytes = 0;
  std::uint64_t m_openParentCap = 0;
  std::vector<glm::ivec3> m_framePadding;
  std::vector<glm::ivec3> m_childrenPadding;
  // This frame's parents are made in memory (else read back, BuildParents).
  bool m_parentsInMemory = false;

  // Pool and store both idle; false when the run has failed meanwhile.
  bool WaitForWork(ProjectIO::Project& output);

  // The bytes the reserver's budget must exceed for this run's block tasks
  // (and, on the plane path, for a slab of one block row beside them).
  std::uint64_t RequiredBudget(bool planeWise) const;
  // False (the run failed with a message) when `budget` cannot hold the
  // largest task of this run.
  bool CheckBudget(std::uint64_t budget, const char* what);


  static int HardwareThreads();
  // Child c's place in its parent, in block sizes.
  static glm::ivec3 ChildOffset(int child);

  // Fewer workers than cores when the budget holds fewer block tasks (a
  // brick and its compressed body each) than there are cores; said in one
  // line.
  void FitWorkersToBudget(std::uint64_t budget);
  void AddWork(int units);
  bool HasFailed() const { return m_failed.load(); }
  // The first failure wins: it is logged and becomes the error message;
  // queued tasks are dropped. The log's trailer names the calling source
  // file, which for the plane-wise leaves is not this class's main file.
  void Fail(int line, const std::string& message, const char* file = __builtin_FILE());

  // Applies a caller's limit to `output`'s reserver unless it is too small
  // for the current input (logged, not applied); the limit is kept either
  // way and judged again by the next run.
  void ApplyRAMLimit(ProjectIO::Project& output, std::uint64_t bytes);

  std::uint64_t MinimalNeededRAM() const;
  std::uint64_t RAMOfOneBlockTask() const;

  // Members in the order of the driver's data model, then the run's own.
  DataProvider m_input;
  std::optional<ProjectIO::Project> m_output;
  std::unique_ptr<TaskManager> m_taskManager;
  // Reads and halves the eight children of a parent task at once; only
  // parent tasks queue work here, and each waits for its own.
  std::unique_ptr<TaskManager> m_childPool;
  glm::ivec3 m_blockSize{0, 0, 0};
  glm::ivec3 m_imageSize{0, 0, 0};
  glm::ivec3 m_paddedSize{0, 0, 0};
  int m_pyramidHeight = 0;
  int m_blockCountPerFrame = 0;
  std::shared_ptr<std::thread> m_thread;
  std::int64_t m_totalWork = 1;
  std::atomic<std::int64_t> m_doneWork{0};
  std::atomic<float> m_percentage{0.0f};
  std::atomic<std::int64_t> m_startTime{0};
  std::map<int, glm::ivec3> m_padding;
  std::atomic<bool> m_isMaskMode{false};

  // Guards m_input, m_output and m_ramLimit against the setters.
  mutable std::mutex m_setupMutex;
  // The caller's budget (SetRAMLimit), re-applied after the output's Init.
  std::optional<std::uint64_t> m_ramLimit;
  std::mutex m_runMutex;
  // Guards m_thread.
  std::mutex m_threadMutex;
  std::mutex m_paddingMutex;

  std::atomic<std::int32_t> m_state{ConversionDriver::Idle};
  std::atomic<bool> m_failed{false};
  mutable std::mutex m_errorMutex;
  std::string m_errorMessage;

  // The run's copies of the input and output, and what it found out.
  DataProvider m_runInput;
  std::optional<ProjectIO::Project> m_runOutput;
  bool m_runMaskMode = false;
  Raster::DataType m_rasterType = Raster::R8;
  std::uint64_t m_bytesPerVoxel = 1;
  // Blocks the store accepted during this run.
  std::atomic<std::int64_t> m_blocksAdded{0};
};
