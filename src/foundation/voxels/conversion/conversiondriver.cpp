// The conversion run, the box-wise leaves and the parents. The plane-wise
// leaves are in conversiondriverplanewise.cpp.
#include "foundation/voxels/conversion/conversiondriver.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <latch>
#include <string>
#include <system_error>
#include <utility>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "foundation/voxels/conversion/conversionroads.h"
#include "foundation/voxels/conversion/filltable.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/clock.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "misc/systeminfo.h"
#include "profileroverlay.h"
#include "taskmanager/task.h"
#include "vfframework/vfassert.h"

// The log names this file by a fixed tag, wherever the tree keeps it.
static constexpr const char kSourceTag[] = "foundation/voxels/conversiondriver.cpp";

namespace {

using ProjectIO::Project;

std::atomic<bool> g_parentsReadBack{false};

double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

void ConversionRoads::SetParentsReadBack(bool readBack) { g_parentsReadBack.store(readBack); }

bool ConversionRoads::ParentsReadBack() { return g_parentsReadBack.load(); }

int ConversionDriver::Impl::HardwareThreads() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

glm::ivec3 ConversionDriver::Impl::ChildOffset(int child) {
  return glm::ivec3(child & 1, (child >> 1) & 1, (child >> 2) & 1);
}

// ---------------------------------------------------------------------------
// Handles

ConversionDriver::ConversionDriver(bool maskMode) : m_impl(std::make_shared<Impl>(maskMode)) {}

ConversionDriver::ConversionDriver(const ConversionDriver& other) = default;

ConversionDriver::ConversionDriver(const ConversionDriver& other, bool maskMode) : m_impl(other.m_impl) {
  m_impl->m_isMaskMode.store(maskMode);
}

ConversionDriver& ConversionDriver::operator=(const ConversionDriver& other) = default;

ConversionDriver::~ConversionDriver() = default;

void ConversionDriver::SetInput(DataProvider input) {
  std::lock_guard<std::mutex> lock(m_impl->m_setupMutex);
  m_impl->m_input = std::move(input);
}

void ConversionDriver::SetOutput(ProjectIO::Project output) {
  std::lock_guard<std::mutex> lock(m_impl->m_setupMutex);
  m_impl->m_output = std::move(output);
}

void ConversionDriver::SetRAMLimit(std::uint64_t bytes) {
  std::optional<Project> output;
  {
    std::lock_guard<std::mutex> lock(m_impl->m_setupMutex);
    if (!m_impl->m_input.Valid()) return;
    m_impl->m_ramLimit = bytes;
    output = m_impl->m_output;
  }
  if (output) m_impl->ApplyRAMLimit(*output, bytes);
}

std::uint64_t ConversionDriver::GetRAMLimit() const {
  std::optional<Project> output;
  {
    std::lock_guard<std::mutex> lock(m_impl->m_setupMutex);
    if (!m_impl->m_input.Valid()) return 0;
    output = m_impl->m_output;
  }
  return output ? output->GetCacheSize() : 0;
}

std::uint64_t ConversionDriver::GetFreeRAM() const { return GetSystemMemoryStatus().availablePhysical; }

std::uint64_t ConversionDriver::GetMaxBlockSize() const { return ConversionLayout::k_maxBlockVoxels; }

std::uint64_t ConversionDriver::GetMinimalNeededRAM() const { return m_impl->MinimalNeededRAM(); }

std::uint64_t ConversionDriver::GetRAMOfOneBlockTask() const { return m_impl->RAMOfOneBlockTask(); }

void ConversionDriver::Start() { m_impl->Run(m_impl->TakeSetup()); }

void ConversionDriver::AddTimepoint() { m_impl->RunAddTimepoint(m_impl->TakeSetup()); }

void ConversionDriver::AddImageFragment(const Raster& fragment, const glm::mat4& placement, int frame) {
  m_impl->RunAddImageFragment(m_impl->TakeSetup(), fragment, placement, frame);
}

void ConversionDriver::StartAsynchronous() {
  Impl& impl = *m_impl;
  // The run converts what was set when it was asked for, whatever is set
  // while it waits for the previous one.
  Impl::RunSetup setup = impl.TakeSetup();
  std::lock_guard<std::mutex> threadLock(impl.m_threadMutex);
  impl.m_startTime.store(GetTimeMilliseconds());
  if (impl.m_thread && impl.m_thread->joinable()) impl.m_thread->join();
  // Visible before this returns, so that a caller polling for 100 does not
  // see the end of the previous run.
  impl.m_percentage.store(0.0f);
  impl.m_doneWork.store(0);
  impl.m_state.store(Running);
  try {
    impl.m_thread =
        std::make_shared<std::thread>([&impl, setup = std::move(setup)]() mutable { impl.Run(std::move(setup)); });
  } catch (const std::system_error& error) {
    impl.m_thread.reset();
    impl.Fail(__LINE__, std::string("The conversion thread could not be started: ") + error.what());
    impl.m_state.store(Failed);
  }
}

float ConversionDriver::GetPercentage() const { return m_impl->m_percentage.load(); }

float ConversionDriver::GetElapsedTime() const {
  const std::int64_t elapsed = GetTimeMilliseconds() - m_impl->m_startTime.load();
  return static_cast<float>(elapsed) * 0.001f;
}

float ConversionDriver::GetRemainingTime() const {
  const float e = GetElapsedTime();
  const float p = GetPercentage();
  const float remaining = e / (p * 0.01f + 0.000001f) - e;
  return remaining < 0.0f ? 0.0f : remaining;
}

ConversionDriver::State ConversionDriver::GetState() const { return static_cast<State>(m_impl->m_state.load()); }

std::string ConversionDriver::GetErrorMessage() const {
  std::lock_guard<std::mutex> lock(m_impl->m_errorMutex);
  return m_impl->m_errorMessage;
}

// ---------------------------------------------------------------------------
// Shared state

ConversionDriver::Impl::Impl(bool maskMode)
    : m_taskManager(std::make_unique<TaskManager>()), m_childPool(std::make_unique<TaskManager>()) {
  m_isMaskMode.store(maskMode);
}

ConversionDriver::Impl::~Impl() {
  std::shared_ptr<std::thread> thread;
  {
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    thread = m_thread;
  }
  if (thread && thread->joinable()) {
    // The conversion thread never owns a handle, so it cannot get here
    // itself; joining it waits for the running conversion.
    thread->join();
  }
  {
    std::lock_guard<std::mutex> lock(m_paddingMutex);
    m_padding.clear();
  }
  m_taskManager->Stop();
  m_taskManager.reset();
  m_childPool->Stop();
  m_childPool.reset();
  m_runOutput.reset();
  m_runInput = DataProvider();
  m_output.reset();
  m_input = DataProvider();
}

std::uint64_t ConversionDriver::Impl::MinimalNeededRAM() const {
  DataProvider input;
  {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    input = m_input;
  }
  if (!input.Valid()) return 0;
  return ConversionLayout::MinimalNeededRAM(input.GetSize(), input.GetBytesPerVoxel());
}

std::uint64_t ConversionDriver::Impl::RAMOfOneBlockTask() const {
  DataProvider input;
  {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    input = m_input;
  }
  ConversionLayout::BlockLayout layout;
  if (!input.Valid() || !ConversionLayout::ComputeBlockLayout(input.GetSize(), layout)) return 0;
  return ConversionLayout::RequiredBudget(layout, input.GetBytesPerVoxel(), m_isMaskMode.load(),
                                          !input.HasSupportOfArbitraryReads());
}

void ConversionDriver::Impl::ApplyRAMLimit(Project& output, std::uint64_t bytes) {
  const std::uint64_t need = RAMOfOneBlockTask();
  if (need > 0 && bytes <= need) {
    // A budget that no block task fits would hold every task back for
    // ever; the run refuses it when it starts.
    Print(2,
          "The RAM limit of %" PRIu64
          " bytes (%.1f MiB) is not applied: one block task of this conversion "
          "needs more than %" PRIu64 " bytes (%.1f MiB).",
          bytes, MiB(bytes), need, MiB(need));
    PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
    return;
  }
  output.GetReserver().SetCacheSize(static_cast<std::size_t>(bytes));
}

void ConversionDriver::Impl::Fail(int line, const std::string& message, const char* file) {
  if (m_failed.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_errorMessage = message;
  }
  Print(2, "Conversion failed: %s", message.c_str());
  PrintFunc("File:%s\nline:%d\n", file, line);
  {
    // The run's thread may wait for a parent to close: it is woken to stop.
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
  }
  m_parentClosed.notify_all();
  // What has not started yet would only be skipped.
  m_taskManager->ClearPendingTasks();
}

void ConversionDriver::Impl::FitWorkersToBudget(std::uint64_t budget) {
  const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
  const std::uint64_t perWorker = ConversionLayout::LeafTaskBytes(raw, m_runMaskMode);
  const int cores = HardwareThreads();
  if (perWorker == 0 || budget / perWorker >= static_cast<std::uint64_t>(cores)) return;
  // More workers would only wait for room, each holding its read planes or
  // its place in the queue; the budget is what it is, not exceeded.
  const int workers = static_cast<int>(std::max<std::uint64_t>(1, budget / perWorker));
  m_taskManager->Start(workers);
  m_childPool->Start(workers);
  Print(1,
        "The memory budget of %.0f MiB holds one block task (%.1f MiB) for %d of the %d workers: converting with %d.",
        MiB(budget), MiB(perWorker), workers, cores, workers);
}

void ConversionDriver::Impl::AddWork(int units) {
  const std::int64_t done = m_doneWork.fetch_add(units) + units;
  float percentage = static_cast<float>(done) * 98.0f / static_cast<float>(m_totalWork);
  // Blocks of frames the source added after the start are not budgeted.
  percentage = std::min(percentage, 98.0f);
  // Tasks finish in any order: only ever move forward.
  float current = m_percentage.load();
  while (current < percentage && !m_percentage.compare_exchange_weak(current, percentage)) {
  }
}

bool ConversionDriver::Impl::WaitForWork(Project& output) {
  m_taskManager->WaitForAll();
  output.Wait();
  return !HasFailed();
}

std::uint64_t ConversionDriver::Impl::RequiredBudget(bool planeWise) const {
  ConversionLayout::BlockLayout layout;
  layout.blockSize = m_blockSize;
  layout.pyramidHeight = m_pyramidHeight;
  layout.paddedSize = m_paddedSize;
  layout.blockCountPerFrame = m_blockCountPerFrame;
  return ConversionLayout::RequiredBudget(layout, m_bytesPerVoxel, m_runMaskMode, planeWise);
}

bool ConversionDriver::Impl::CheckBudget(std::uint64_t budget, const char* what) {
  const std::uint64_t need = RequiredBudget(!m_runInput.HasSupportOfArbitraryReads());
  if (budget > need) return true;
  Fail(__LINE__,
       FormatString("%s of %" PRIu64 " bytes (%.1f MiB) is too small for this conversion: one block task "
                     "(blocks of %d x %d x %d voxels) needs more than %" PRIu64 " bytes (%.1f MiB). "
                     "Raise the RAM limit.",
                     what, budget, MiB(budget), m_blockSize.x, m_blockSize.y, m_blockSize.z, need, MiB(need)));
  return false;
}

// ---------------------------------------------------------------------------
// The run

ConversionDriver::Impl::RunSetup ConversionDriver::Impl::TakeSetup() const {
  std::lock_guard<std::mutex> lock(m_setupMutex);
  return RunSetup{m_input, m_output, m_ramLimit};
}

void ConversionDriver::Impl::BeginRun() {
  m_startTime.store(GetTimeMilliseconds());
  m_failed.store(false);
  {
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_errorMessage.clear();
  }
  m_percentage.store(0.0f);
  m_doneWork.store(0);
  m_blocksAdded.store(0);
  m_state.store(ConversionDriver::Running);
}

void ConversionDriver::Impl::EndRun() {
  {
    // Parents a failed run left open hold budget.
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    m_openParents.clear();
    m_openParentBytes = 0;
  }
  m_runInput = DataProvider();
  m_runOutput.reset();
  m_state.store(HasFailed() ? ConversionDriver::Failed : ConversionDriver::Done);
}

bool ConversionDriver::Impl::CheckSetup(const RunSetup& setup, bool needsInput) {
  if (needsInput && !setup.input.Valid()) {
    Fail(__LINE__, "No input was set.");
    return false;
  }
  if (!setup.output) {
    Fail(__LINE__, "No output project was set.");
    return false;
  }
  return true;
}

void ConversionDriver::Impl::RunGuarded(const std::string& stopped, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    Fail(__LINE__, stopped + ": " + error.what());
  } catch (...) {
    Fail(__LINE__, stopped + " on an unknown error.");
  }
}

void ConversionDriver::Impl::Run(RunSetup setup) {
  std::lock_guard<std::mutex> runLock(m_runMutex);
  BeginRun();

  if (CheckSetup(setup, true)) {
    RunGuarded("The conversion stopped", [&] { Convert(setup.input, *setup.output, setup.ramLimit); });
  }
  // Tasks of a failed run may still be running.
  m_taskManager->WaitForAll();
  // Closing would otherwise complete the volume file with the blocks missing.
  if (HasFailed() && setup.output) setup.output->AbandonConversion();
  EndRun();
}

void ConversionDriver::Impl::Convert(DataProvider input, Project output, std::optional<std::uint64_t> limit) {
  m_runInput = input;
  m_runOutput = output;
  m_runMaskMode = m_isMaskMode.load();
  // Block-sized buffers come from the recycler, which keeps them resident
  // within the budget; nothing asks the allocator to map and unmap each.

  m_taskManager->Start(HardwareThreads());
  m_childPool->Start(HardwareThreads());
  ProfilerOverlay::Instance().RegisterThreadPool("ConversionDriver", m_taskManager->GetThreadIds());
  m_percentage.store(0.0f);
  m_doneWork.store(0);
  {
    std::lock_guard<std::mutex> lock(m_paddingMutex);
    m_padding.clear();
  }

  const glm::ivec3 size = input.GetSize();
  const int frames = input.GetFrameCount();
  const ProjectIO::DataType dataType = input.GetDataType();
  const ProjectIO::Channels channels = input.GetChannelsCount();
  m_rasterType = ProjectIO::DataTypeAndChannelToRasterType(dataType, channels);
  m_bytesPerVoxel = input.GetBytesPerVoxel();
  if (static_cast<int>(m_rasterType) < 0 || m_bytesPerVoxel == 0 ||
      m_bytesPerVoxel != Raster::GetBytesPerVoxel(m_rasterType)) {
    Fail(__LINE__, FormatString("The source's sample type (%d) and channel count (%d) cannot be converted.",
                                 static_cast<int>(dataType), static_cast<int>(channels)));
    return;
  }
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || frames <= 0) {
    Fail(__LINE__,
         FormatString("The source is empty: %d x %d x %d voxels, %d frames.", size.x, size.y, size.z, frames));
    return;
  }

  output.SetMinCacheSize(ConversionLayout::MinimalNeededRAM(size, m_bytesPerVoxel));

  ConversionLayout::BlockLayout layout;
  if (!ConversionLayout::ComputeBlockLayout(size, layout)) {
    Fail(__LINE__,
         FormatString("The source of %d x %d x %d voxels is too large for a project.", size.x, size.y, size.z));
    return;
  }
  m_imageSize = size;
  m_blockSize = layout.blockSize;
  m_pyramidHeight = layout.pyramidHeight;
  m_paddedSize = layout.paddedSize;
  m_blockCountPerFrame = layout.blockCountPerFrame;
  const std::int64_t n = m_blockCountPerFrame;
  m_totalWork = std::max<std::int64_t>(1, static_cast<std::int64_t>(frames) * (2 * n - n / 8));

  // Refused before anything is written.
  if (limit && !CheckBudget(*limit, "The RAM limit")) return;
  if (!m_runMaskMode) output.SetUnpaddedImageDimensions(size);

  output.Init(dataType, channels, m_blockSize, frames, m_pyramidHeight);
  if (output.GetStatus() != ProjectIO::PS_CONVERTING) {
    Fail(__LINE__, "The project could not be prepared for writing.");
    return;
  }
  // Init gave the project a fresh reserver with its default budget: the
  // caller's limit goes on it again, as it stands now (it may have changed
  // since the run was asked for).
  {
    std::lock_guard<std::mutex> lock(m_setupMutex);
    if (m_ramLimit) limit = m_ramLimit;
  }
  if (limit) output.GetReserver().SetCacheSize(static_cast<std::size_t>(*limit));
  if (!CheckBudget(output.GetCacheSize(),
                   limit ? "The RAM limit" : "The project's default memory budget (half the free memory)")) {
    return;
  }
  // Bricks, bodies and read-backs are reused for the rest of the run,
  // within the budget; every kept one is freed when the run ends, however
  // it ends.
  const BufferRecycler::Scope recycling(output.GetReserver());
  FitWorkersToBudget(output.GetCacheSize());

  const bool planeWise = !input.HasSupportOfArbitraryReads();
  int framesDone = 0;
  // The frame count is asked again after every frame; the project holds no
  // more frames than Init made room for.
  for (int f = 0; f < std::min(frames, input.GetFrameCount()) && !HasFailed(); ++f) {
    m_parentsInMemory = false;
    if (planeWise) {
      ProcessImagePlaneWise(f);
    } else {
      PlanBoxParents(output.GetCacheSize());
      Process(0, 0, glm::ivec3(0, 0, 0), f);
    }
    if (!WaitForWork(output)) break;
    FinishParents(f);
    ++framesDone;
  }
  m_taskManager->WaitForAll();
  {
    // A failed frame's open parents hold budget.
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    m_openParents.clear();
    m_openParentBytes = 0;
  }
  if (HasFailed()) return;

  output.FinilizeConversion();
  if (output.GetStatus() != ProjectIO::PS_CONVERSION_DONE) {
    Fail(__LINE__, "The project store could not complete the volume file.");
    return;
  }
  const std::int64_t expected = static_cast<std::int64_t>(framesDone) * n;
  if (framesDone != frames || m_blocksAdded.load() != expected) {
    Fail(__LINE__, FormatString("Only %" PRId64 " of %" PRId64 " blocks were written.", m_blocksAdded.load(),
                                 static_cast<std::int64_t>(frames) * n));
    return;
  }
  m_percentage.store(100.0f);
}

// ---------------------------------------------------------------------------
// Box-wise leaves

void ConversionDriver::Impl::Process(int path, int depth, glm::ivec3 position, int frame) {
  if (HasFailed()) return;
  if (8LL * path + 1 < m_blockCountPerFrame) {
    const glm::ivec3 half = m_paddedSize / (1 << (depth + 1));
    for (int c = 0; c < 8; ++c) {
      Process(8 * path + c + 1, depth + 1, position + ChildOffset(c) * half, frame);
    }
    return;
  }
  if (m_parentsInMemory) {
    OpenAncestors(*m_runOutput, path);
    if (HasFailed()) return;
  }
  m_taskManager->AddTask(new Task([this, input = m_runInput, output = *m_runOutput, position, frame, path]() mutable {
    LeafTask(std::move(input), std::move(output), position, frame, path);
  }));
}

void ConversionDriver::Impl::LeafTask(DataProvider input, Project output, glm::ivec3 position, int frame, int path) {
  if (HasFailed()) return;
  try {
    // Only what this read says is its reason, not an earlier task's.
    ReaderRefusal::Clear();
    const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
    MemoryReservation reservation = output.GetReserver().MakeReservation(
        static_cast<std::size_t>(ConversionLayout::LeafTaskBytes(raw, m_runMaskMode)));
    // The wait for room may have outlasted the run.
    if (HasFailed()) return;
    Raster block = input.ReadBlock(position, m_blockSize, frame);
    if (!block.Valid() || block.GetSize() != m_blockSize || block.GetDataType() != m_rasterType) {
      Fail(__LINE__, ReaderRefusal::WithReason(FormatString("The source could not deliver the block at (%d, %d, %d) of frame %d.",
                                                             position.x, position.y, position.z, frame)));
      return;
    }
    block.AssignMemoryReservation(reservation);
    if (m_parentsInMemory) {
      FeedParent(output, path, block, frame);
      if (HasFailed()) return;
    }
    WriteLeaf(output, std::move(block), std::move(reservation), position, frame, path);
  } catch (const std::exception& error) {
    Fail(__LINE__, ReaderRefusal::WithReason(FormatString("Reading the block at (%d, %d, %d) of frame %d failed: %s",
                                                           position.x, position.y, position.z, frame, error.what())));
  }
}

void ConversionDriver::Impl::WriteLeaf(Project& output, Raster block, MemoryReservation reservation,
                                       glm::ivec3 voxelPosition, int frame, int path) {
  const glm::ivec3 s = m_imageSize;
  const glm::ivec3 b = m_blockSize;
  if (glm::any(glm::lessThan(s - voxelPosition, b))) {
    const glm::ivec3 padding = glm::max(glm::ivec3(0), b + voxelPosition - s);
    std::lock_guard<std::mutex> lock(m_paddingMutex);
    m_padding[path] = padding;
  }
  // A fresh conversion keeps nothing in the store's cache; an update of an
  // existing project does.
  const bool keepInCache = output.GetStatus() != ProjectIO::PS_CONVERTING;
  if (!output.AddBlock(std::move(block), frame, path, std::move(reservation), keepInCache)) {
    Fail(__LINE__, FormatString("The project store refused block %d of frame %d.", path, frame));
    return;
  }
  m_blocksAdded.fetch_add(1);
  AddWork(1);
}

// ---------------------------------------------------------------------------
// Parents

void ConversionDriver::Impl::FinishParents(int frame) {
  if (!m_parentsInMemory) {
    BuildParents(frame);
    return;
  }
  int missing = -1;
  {
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    if (!m_openParents.empty()) missing = m_openParents.begin()->first;
    m_openParents.clear();
    m_openParentBytes = 0;
  }
  if (missing >= 0) {
    Fail(__LINE__, FormatString("Block %d of frame %d was not made: not all of its children arrived.", missing, frame));
  }
}

void ConversionDriver::Impl::BuildParents(int frame) {
  Project output = *m_runOutput;
  // Paths of one level are consecutive and `barrier` is the last path of
  // the level above, so each level is written before its parents read it.
  int j = (m_blockCountPerFrame - 1) / 8 - 1;
  int barrier = j / 8 - 1;
  for (; j >= 0 && !HasFailed(); --j) {
    if (j == barrier || j == 0) {
      if (!WaitForWork(output)) return;
      barrier = barrier / 8 - 1;
      Print(0, "Passing level barrier with path of %d.", j);
    }
    m_taskManager->AddTask(new Task([this, output, j, frame]() mutable { ParentTask(std::move(output), j, frame); }));
  }
}

void ConversionDriver::Impl::ParentTask(Project output, int path, int frame) {
  if (HasFailed()) return;
  try {
    const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
    MemoryReservation reservation = output.GetReserver().MakeReservation(
        static_cast<std::size_t>(ConversionLayout::ParentTaskBytes(raw, m_runMaskMode)));
    if (HasFailed()) return;
    if (8LL * path + 8 >= m_blockCountPerFrame) {
      VXASSERT(false, "Out of bounds while downsampling. path: %d", path);
      VXASSERT(false, "Attempting to create block at path %d, but result was invalid!", path);
      Fail(__LINE__, FormatString("Block %d of frame %d has no children to be made from.", path, frame));
      return;
    }

    glm::ivec3 pad(0, 0, 0);
    {
      std::lock_guard<std::mutex> lock(m_paddingMutex);
      for (int c = 0; c < 8; ++c) pad = glm::max(pad, m_padding[8 * path + c + 1]);
      m_padding[path] = pad / 2;
    }

    // The parent is the halving of its children laid side by side, twice
    // the block size. Each parent voxel combines voxels of one child only,
    // so every child is halved into its octant of the parent on its own:
    // the same voxels, without the double-size raster. A child's edge is
    // the parent's, moved by the child's offset within the parent. The
    // eight children are read and halved at once on the child pool, each
    // within its share of this task's reservation, and write disjoint
    // octants.
    const glm::ivec3 b = m_blockSize;
    const glm::ivec3 half = b / 2;
    // The eight octants cover it whole (block sizes are multiples of 4, so
    // rows have no padding); it is dropped if any child fails.
    Raster parent = Raster::ConstructForOverwrite(m_rasterType, b);
    struct ChildOutcome {
      bool read = false;
      bool halved = false;
      std::string error;
    };
    std::array<ChildOutcome, 8> outcomes;
    std::latch finished(8);
    int queued = 0;
    try {
      for (int c = 0; c < 8; ++c) {
        const int leaf = 8 * path + c + 1;
        VXASSERT(leaf < m_blockCountPerFrame, "Leaf %d out of bounds", leaf);
        // Carved here: one reservation tree is changed by one thread at a time.
        MemoryReservation readReservation = reservation.MakeAReservation(static_cast<std::size_t>(2 * raw + 8));
        const glm::ivec3 offset = ChildOffset(c) * half;
        const glm::ivec3 edge = pad + offset - half;
        m_childPool->AddTask(new Task([this, output, readReservation, frame, leaf, offset, edge, &parent,
                                       &outcome = outcomes[static_cast<std::size_t>(c)], &finished]() mutable {
          try {
            Raster child = output.GetBlockSynchronous(frame, leaf, std::move(readReservation), false);
            VXASSERT(child.Valid(), "Block %d is not ready. Out of order processing", leaf);
            outcome.read = child.Valid() && child.GetSize() == m_blockSize && child.GetDataType() == m_rasterType;
            if (outcome.read) {
              const Raster octant = child.DownSample2X(edge, m_runMaskMode);
              child = Raster();
              outcome.halved = octant.Valid() && octant.GetSize() == m_blockSize / 2;
              if (outcome.halved) parent.Place(octant, offset);
            }
          } catch (const std::exception& error) {
            outcome.error = error.what();
          } catch (...) {
            outcome.error = "an unknown error";
          }
          finished.count_down();
        }));
        ++queued;
      }
    } catch (...) {
      // The queued jobs use this frame's locals: it is not left before they
      // end.
      finished.count_down(8 - queued);
      finished.wait();
      throw;
    }
    finished.wait();
    for (int c = 0; c < 8; ++c) {
      const ChildOutcome& outcome = outcomes[static_cast<std::size_t>(c)];
      const int leaf = 8 * path + c + 1;
      if (!outcome.error.empty()) {
        Fail(__LINE__, FormatString("Reading block %d of frame %d failed: %s", leaf, frame, outcome.error.c_str()));
        return;
      }
      if (!outcome.read) {
        // A parent made without it would hold zeros where the data is.
        Fail(__LINE__,
             FormatString("Block %d of frame %d could not be read back to build block %d.", leaf, frame, path));
        return;
      }
      if (!outcome.halved) {
        VXASSERT(false, "Attempting to create block at path %d, but result was invalid!", path);
        Fail(__LINE__, FormatString("Block %d of frame %d could not be made from its children.", path, frame));
        return;
      }
    }
    // The children are gone: from here the task holds the parent and, once
    // compressed, its body, which is what a leaf task reserves. The rest
    // goes back now, so that the next parent task reads its children while
    // this one is compressed.
    reservation = reservation.SplitOff(
        static_cast<std::size_t>(ConversionLayout::LeafTaskBytes(raw, m_runMaskMode)));
    parent.AssignMemoryReservation(reservation);

    if (!parent.Valid()) {
      VXASSERT(false, "Attempting to create block at path %d, but result was invalid!", path);
      Fail(__LINE__, FormatString("Block %d of frame %d could not be made from its children.", path, frame));
      return;
    }
    // An update of an existing project keeps its new blocks in the cache.
    const bool keepInCache = output.GetStatus() != ProjectIO::PS_CONVERTING;
    if (!output.AddBlock(std::move(parent), frame, path, std::move(reservation), keepInCache)) {
      Fail(__LINE__, FormatString("The project store refused block %d of frame %d.", path, frame));
      return;
    }
    m_blocksAdded.fetch_add(1);
    AddWork(8);
  } catch (const std::exception& error) {
    Fail(__LINE__, FormatString("Building block %d of frame %d failed: %s", path, frame, error.what()));
  }
}

// ---------------------------------------------------------------------------
// Parents from children in memory

void ConversionDriver::Impl::ComputeFramePadding() {
  const std::size_t count = static_cast<std::size_t>(m_blockCountPerFrame);
  m_framePadding.assign(count, glm::ivec3(0));
  m_childrenPadding.assign(count, glm::ivec3(0));
  std::map<int, glm::ivec4> places;
  FillTable(8, places, 0, 0, glm::ivec3(0, 0, 0), m_blockCountPerFrame);
  const int firstLeaf = (m_blockCountPerFrame - 1) / 8;
  for (int path = firstLeaf; path < m_blockCountPerFrame; ++path) {
    const glm::ivec4 place = places[path];
    const glm::ivec3 q = glm::ivec3(place) * m_blockSize;
    if (glm::any(glm::lessThan(m_imageSize - q, m_blockSize))) {
      m_framePadding[static_cast<std::size_t>(path)] = glm::max(glm::ivec3(0), m_blockSize + q - m_imageSize);
    }
  }
  // Children have higher paths than their parent: one pass downwards.
  for (int path = firstLeaf - 1; path >= 0; --path) {
    glm::ivec3 pad(0, 0, 0);
    for (int c = 0; c < 8; ++c) pad = glm::max(pad, m_framePadding[static_cast<std::size_t>(8 * path + c + 1)]);
    m_childrenPadding[static_cast<std::size_t>(path)] = pad;
    m_framePadding[static_cast<std::size_t>(path)] = pad / 2;
  }
  // The entries the read-back road leaves behind: every block that has a
  // parent, and the parents.
  std::lock_guard<std::mutex> lock(m_paddingMutex);
  for (int path = 0; path < m_blockCountPerFrame; ++path) {
    const glm::ivec3 pad = m_framePadding[static_cast<std::size_t>(path)];
    if (path < firstLeaf || pad != glm::ivec3(0)) m_padding[path] = pad;
  }
}

void ConversionDriver::Impl::PlanBoxParents(std::uint64_t budget) {
  m_parentsInMemory = false;
  if (m_pyramidHeight <= 0 || ConversionRoads::ParentsReadBack()) return;
  const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
  const std::uint64_t task = ConversionLayout::LeafTaskBytes(raw, m_runMaskMode);
  // Leaves come depth first: the parents open at once are the current
  // leaf's ancestors and those whose last leaves are still being read. The
  // ancestors and one leaf task must fit; half the budget keeps leaves
  // moving beside the open parents.
  const std::uint64_t ancestors = static_cast<std::uint64_t>(m_pyramidHeight) * task;
  if (budget <= task || ancestors > budget - task) {
    Print(0, "The memory budget cannot hold the open parents: they are made from their written children.");
    return;
  }
  m_openParentCap = std::min(budget - task, std::max(ancestors, budget / 2));
  m_parentsInMemory = true;
  ComputeFramePadding();
  std::lock_guard<std::mutex> lock(m_openParentsMutex);
  m_openParents.clear();
  m_openParentBytes = 0;
}

void ConversionDriver::Impl::OpenAncestors(Project& output, int path) {
  const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
  for (int parent = (path - 1) / 8; path > 0 && !HasFailed(); path = parent, parent = (path - 1) / 8) {
    const std::uint64_t task = ConversionLayout::LeafTaskBytes(raw, m_runMaskMode);
    {
      std::unique_lock<std::mutex> lock(m_openParentsMutex);
      if (m_openParents.count(parent) != 0) return;
      // Every open parent that is not an ancestor of this leaf has all its
      // leaves queued already, so it closes: the wait ends.
      m_parentClosed.wait(lock, [&] {
        return m_openParentCap == 0 || m_openParentBytes + task <= m_openParentCap || HasFailed();
      });
      if (HasFailed()) return;
      m_openParentBytes += task;
    }
    // What a leaf task reserves: the parent, then its compressed body.
    MemoryReservation reservation = output.GetReserver().MakeReservation(
        static_cast<std::size_t>(ConversionLayout::LeafTaskBytes(raw, m_runMaskMode)));
    // The eight octants cover it whole (block sizes are multiples of 4).
    Raster raster = Raster::ConstructForOverwrite(m_rasterType, m_blockSize);
    if (!raster.Valid()) {
      {
        std::lock_guard<std::mutex> lock(m_openParentsMutex);
        m_openParentBytes -= task;
      }
      Fail(__LINE__, FormatString("Block %d could not be made: no memory for it.", parent));
      return;
    }
    raster.AssignMemoryReservation(reservation);
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    OpenParent& open = m_openParents[parent];
    open.raster = std::move(raster);
    open.reservation = std::move(reservation);
  }
}

void ConversionDriver::Impl::FeedParent(Project& output, int childPath, const Raster& child, int frame) {
  if (childPath <= 0 || HasFailed()) return;
  const int path = (childPath - 1) / 8;
  const int c = (childPath - 1) % 8;
  Raster parent;
  {
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    const auto found = m_openParents.find(path);
    if (found != m_openParents.end()) parent = found->second.raster;
  }
  if (!parent.Valid()) {
    Fail(__LINE__, FormatString("Block %d of frame %d was made before its parent %d was opened.", childPath, frame,
                                 path));
    return;
  }
  // As the read-back road halves a child into its octant: its edge is the
  // parent's, moved by the child's offset within the parent.
  const glm::ivec3 half = m_blockSize / 2;
  const glm::ivec3 offset = ChildOffset(c) * half;
  const glm::ivec3 edge = m_childrenPadding[static_cast<std::size_t>(path)] + offset - half;
  {
    const Raster octant = child.DownSample2X(edge, m_runMaskMode);
    if (!octant.Valid() || octant.GetSize() != half) {
      VXASSERT(false, "Attempting to create block at path %d, but result was invalid!", path);
      Fail(__LINE__, FormatString("Block %d of frame %d could not be made from its children.", path, frame));
      return;
    }
    // Octants are disjoint: the eight children place theirs at once.
    parent.Place(octant, offset);
  }
  OpenParent done;
  {
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    const auto found = m_openParents.find(path);
    if (found == m_openParents.end() || ++found->second.arrived < 8) return;
    done = std::move(found->second);
    m_openParents.erase(found);
  }
  {
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
    m_openParentBytes -= std::min(m_openParentBytes, ConversionLayout::LeafTaskBytes(raw, m_runMaskMode));
  }
  m_parentClosed.notify_all();
  parent = Raster();
  FeedParent(output, path, done.raster, frame);
  if (HasFailed()) return;
  // An update of an existing project keeps its new blocks in the cache.
  const bool keepInCache = output.GetStatus() != ProjectIO::PS_CONVERTING;
  if (!output.AddBlock(std::move(done.raster), frame, path, std::move(done.reservation), keepInCache)) {
    Fail(__LINE__, FormatString("The project store refused block %d of frame %d.", path, frame));
    return;
  }
  m_blocksAdded.fetch_add(1);
  AddWork(8);
}
