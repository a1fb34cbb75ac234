// Changes of an existing project: one more time frame converted from the
// input, and raster fragments pasted into the leaves of a frame with their
// ancestors rebuilt.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "profileroverlay.h"
#include "projectfileio/octreepath.h"
#include "taskmanager/task.h"
#include "vfframework/vfassert.h"

namespace {

using ProjectIO::Project;

bool IsExisting(Project& output) {
  // The status is read once so that both comparisons judge the same value. Every status other than
  // these two counts as existing.
  const ProjectIO::ProjectStatus status = output.GetStatus();
  return status != ProjectIO::PS_CONVERTING && status != ProjectIO::PS_INVALID;
}

bool AllFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

// GLM indexes a matrix as m[column][row], so m[3] holds the translation and m[c][3] the bottom
// row. The first three entries of m[3] are left untested and may hold anything; the others must
// equal the identity exactly, so even a tiny rotation or scale makes this false.
bool IsTranslation(const glm::mat4& m) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (m[c][r] != (c == r ? 1.0f : 0.0f)) return false;
    }
  }
  return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
}

}  // namespace

// ---------------------------------------------------------------------------
// One more time frame

void ConversionDriver::Impl::RunAddTimepoint(RunSetup setup) {
  // RunAddTimepoint and RunAddImageFragment hold this mutex to their end, because both overwrite
  // the same run fields and block sizes.
  std::lock_guard<std::mutex> runLock(m_runMutex);
  BeginRun();
  if (CheckSetup(setup, true)) {
    RunGuarded("Adding the time point stopped", [&] { AppendFrame(setup.input, *setup.output); });
  }
  // An early return can leave tasks queued that still use this object's fields, so they are
  // drained whether or not the run failed, and before the lock lets the next run in.
  m_taskManager->WaitForAll();
  // The project keeps the frames it had: nothing of it is abandoned.
  EndRun();
}

void ConversionDriver::Impl::AppendFrame(DataProvider input, Project output) {
  m_runInput = input;
  m_runOutput = output;
  // The atomic flag is copied once, so a change of mask mode during the run cannot give some
  // blocks averaged samples and others picked labels.
  m_runMaskMode = m_isMaskMode.load();
  if (!IsExisting(output)) {
    Fail(__LINE__, "A time point can only be added to an existing project.");
    return;
  }
  const glm::ivec3 size = input.GetSize();
  const ProjectIO::DataType dataType = input.GetDataType();
  const ProjectIO::Channels channels = input.GetChannelsCount();
  if (dataType != output.GetDataType() || channels != output.GetChannelCount()) {
    Fail(__LINE__, FormatString("The time point's sample type (%d) and channel count (%d) differ from the "
                                 "project's (%d, %d).",
                                 static_cast<int>(dataType), static_cast<int>(channels),
                                 static_cast<int>(output.GetDataType()), static_cast<int>(output.GetChannelCount())));
    return;
  }
  m_rasterType = ProjectIO::DataTypeAndChannelToRasterType(dataType, channels);
  m_bytesPerVoxel = input.GetBytesPerVoxel();
  // A negative raster type marks a combination without a raster format. The byte count must agree
  // as well, since the input's figure sizes the buffers that hold rasters of this type.
  if (static_cast<int>(m_rasterType) < 0 || m_bytesPerVoxel != Raster::GetBytesPerVoxel(m_rasterType)) {
    Fail(__LINE__, "The time point's samples cannot be converted.");
    return;
  }
  m_blockSize = output.GetBlockSize();
  m_pyramidHeight = output.GetPyramidHeight();
  // The octree's shape comes from the project, not from the new frame: blocks of 256 and height 2
  // cover 1024 voxels per axis. A frame may be smaller than that, but never larger, because the
  // tree cannot grow here.
  m_paddedSize = m_blockSize * (1 << m_pyramidHeight);
  if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || glm::any(glm::greaterThan(size, m_paddedSize))) {
    Fail(__LINE__, FormatString("The time point of %d x %d x %d voxels does not fit the project's octree of "
                                 "%d x %d x %d voxels.",
                                 size.x, size.y, size.z, m_paddedSize.x, m_paddedSize.y, m_paddedSize.z));
    return;
  }
  m_imageSize = size;
  m_blockCountPerFrame = static_cast<int>(ProjectIO::BlocksPerFrame(m_pyramidHeight));
  const std::int64_t n = m_blockCountPerFrame;
  // In a complete octree n / 8 is the number of parents, so this equals two units per leaf and one
  // per parent. With height 2, n is 73: 146 - 9 = 137 = 2 * 64 + 9.
  m_totalWork = std::max<std::int64_t>(1, 2 * n - n / 8);
  {
    std::lock_guard<std::mutex> lock(m_paddingMutex);
    m_padding.clear();
  }

  m_taskManager->Start(HardwareThreads());
  m_childPool->Start(HardwareThreads());
  ProfilerOverlay::Instance().RegisterThreadPool("ConversionDriver", m_taskManager->GetThreadIds());
  output.SetMinCacheSize(ConversionLayout::MinimalNeededRAM(size, m_bytesPerVoxel));
  if (!CheckBudget(output.GetCacheSize(), "The project's memory budget")) return;
  const BufferRecycler::Scope recycling(output.GetReserver());

  // Frames count from 0, so the present count is the index of the new one: a project with 5 frames
  // gets frame 5.
  const int frame = output.GetFrameCount();
  m_parentsInMemory = false;
  // An input that can be read anywhere is walked as boxes from the root of the tree; another one
  // is taken plane by plane.
  if (input.HasSupportOfArbitraryReads()) {
    PlanBoxParents(output.GetCacheSize());
    Process(0, 0, glm::ivec3(0, 0, 0), frame);
  } else {
    ProcessImagePlaneWise(frame);
  }
  // The queued blocks have to be finished before FinishParents starts, and its own work before the
  // blocks are counted below.
  if (!WaitForWork(output)) return;
  FinishParents(frame);
  if (!WaitForWork(output)) return;
  if (m_blocksAdded.load() != n) {
    Fail(__LINE__, FormatString("Only %" PRId64 " of %" PRId64 " blocks of frame %d were written.",
                                 m_blocksAdded.load(), n, frame));
    return;
  }
  m_percentage.store(100.0f);
}

// ---------------------------------------------------------------------------
// Fragments

void ConversionDriver::Impl::RunAddImageFragment(RunSetup setup, const Raster& fragment, const glm::mat4& placement,
                                                 int frame) {
  std::lock_guard<std::mutex> runLock(m_runMutex);
  BeginRun();
  // A fragment run reads no input volume, so only the output is handed on; it is dereferenced
  // after CheckSetup has accepted the setup.
  if (CheckSetup(setup, false)) {
    RunGuarded("Pasting the fragment stopped", [&] { PasteFragment(*setup.output, fragment, placement, frame); });
  }
  m_taskManager->WaitForAll();
  EndRun();
}

// Starts from the project's present voxels in the box and overwrites those the placed fragment
// covers, so the corners a rotated fragment leaves free keep their old values. An invalid raster
// means the project could not be read; the caller reports it.
Raster ConversionDriver::Impl::ResampleFragment(Project& output, const Raster& fragment, const glm::mat4& placement,
                                                int frame, const glm::ivec3& boxMin, const glm::ivec3& boxSize) {
  Raster destination = GetCustomBlock(output, frame, m_pyramidHeight, glm::vec3(boxMin), glm::vec3(boxSize), true);
  if (!destination.Valid()) return destination;
  // Each destination voxel is mapped back into the fragment, which leaves no holes when the
  // placement enlarges it. PasteFragment has already rejected placements without an inverse.
  const glm::mat4 inverse = glm::inverse(placement);
  const glm::ivec3 r = fragment.GetSize();
  const std::size_t len = m_bytesPerVoxel;
  for (int z = 0; z < boxSize.z; ++z) {
    for (int y = 0; y < boxSize.y; ++y) {
      std::uint8_t* row = destination.GetScanLinePtr(y, z);
      for (int x = 0; x < boxSize.x; ++x) {
        const glm::vec4 src = inverse * glm::vec4(glm::vec3(boxMin + glm::ivec3(x, y, z)), 1.0f);
        // The bounds are tested on the floats, before the casts below: -0.5 would truncate to 0
        // and smear the fragment's first sample beyond its edge.
        if (src.x < 0.0f || src.y < 0.0f || src.z < 0.0f || src.x >= static_cast<float>(r.x) ||
            src.y >= static_cast<float>(r.y) || src.z >= static_cast<float>(r.z)) {
          continue;
        }
        // The cast picks one sample and blends nothing, so mask labels stay whole. With a pure
        // scale of 2, project voxel 5 maps to 2.5 and takes sample 2.
        const std::uint8_t* from =
            fragment.GetScanLinePtr(static_cast<int>(src.y), static_cast<int>(src.z)) + len * static_cast<std::size_t>(src.x);
        std::copy(from, from + len, row + len * static_cast<std::size_t>(x));
      }
    }
  }
  return destination;
}

// Pastes into the leaves first, one after another, and collects the ancestors of each leaf it
// wrote. These are then rebuilt from their children, level by level up to the root.
void ConversionDriver::Impl::PasteFragment(Project output, const Raster& fragment, const glm::mat4& placement,
                                           int frame) {
  m_runOutput = output;
  m_runMaskMode = m_isMaskMode.load();
  if (!IsExisting(output)) {
    Fail(__LINE__, "A fragment can only be pasted into an existing project.");
    return;
  }
  if (frame < 0 || frame >= output.GetFrameCount()) {
    Fail(__LINE__, FormatString("The project has no frame %d to paste a fragment into (it has %d).", frame,
                                 output.GetFrameCount()));
    return;
  }
  m_rasterType = ProjectIO::DataTypeAndChannelToRasterType(output.GetDataType(), output.GetChannelCount());
  // Samples are copied byte for byte, without conversion, so the fragment must have exactly the
  // project's raster type.
  if (!fragment.Valid() || fragment.GetDataType() != m_rasterType) {
    Fail(__LINE__, FormatString("The fragment (type %d) does not hold the project's samples (type %d).",
                                 static_cast<int>(fragment.GetDataType()), static_cast<int>(m_rasterType)));
    return;
  }
  const glm::mat3 linear(placement);
  // The comparisons are negated so that a NaN determinant, for which every comparison is false, is
  // rejected too.
  if (!AllFinite(placement) || !(std::fabs(glm::determinant(placement)) > 1e-12f) ||
      !(std::fabs(glm::determinant(linear)) > 1e-12f)) {
    Fail(__LINE__, "The fragment's placement cannot be inverted.");
    return;
  }
  m_blockSize = output.GetBlockSize();
  m_pyramidHeight = output.GetPyramidHeight();
  m_bytesPerVoxel = fragment.GetBytesPerVoxel();
  m_blockCountPerFrame = static_cast<int>(ProjectIO::BlocksPerFrame(m_pyramidHeight));
  const glm::vec3 b(m_blockSize);
  const std::size_t len = m_bytesPerVoxel;
  const std::size_t blockBytes = static_cast<std::size_t>(m_blockSize.x) * static_cast<std::size_t>(m_blockSize.y) *
                                 static_cast<std::size_t>(m_blockSize.z) * len;

  glm::vec3 fragmentMin;
  glm::vec3 fragmentMax;
  Raster used;
  // A plain shift needs no resampling: the fragment is used as it is and only its box moves.
  if (IsTranslation(placement)) {
    fragmentMin = glm::vec3(placement[3]);
    fragmentMax = fragmentMin + glm::vec3(fragment.GetSize());
    used = fragment;
  } else {
    const glm::ivec3 extent(output.GetProjectDimensions() / output.GetVoxelSize());
    glm::vec3 lo(1e12f);
    glm::vec3 hi(-1e24f);
    const glm::vec3 r(fragment.GetSize());
    // The bits of c choose the corner: c = 5 gives (r.x, 0, r.z). All eight are needed, since a
    // rotation can turn any of them into an extreme.
    for (int c = 0; c < 8; ++c) {
      const glm::vec3 corner(c & 1 ? r.x : 0.0f, c & 2 ? r.y : 0.0f, c & 4 ? r.z : 0.0f);
      const glm::vec3 moved(placement * glm::vec4(corner, 1.0f));
      // Clamping collapses a box that lies outside: with an extent of 100, corners at 120 and 150
      // both become 100, and the zero size ends the paste below.
      const glm::vec3 clamped(glm::clamp(glm::ivec3(moved), glm::ivec3(0), extent));
      lo = glm::min(lo, clamped);
      hi = glm::max(hi, clamped);
    }
    const glm::ivec3 boxMin(lo);
    const glm::ivec3 boxSize = glm::ivec3(hi) - boxMin;
    if (glm::any(glm::lessThanEqual(boxSize, glm::ivec3(0)))) {
      // The fragment lands outside the project: nothing to paste.
      m_percentage.store(100.0f);
      return;
    }
    MemoryReservation resampling = output.GetReserver().MakeReservation(blockBytes * 2);
    used = ResampleFragment(output, fragment, placement, frame, boxMin, boxSize);
    if (!used.Valid()) {
      Fail(__LINE__, "The project's voxels under the fragment could not be read.");
      return;
    }
    fragmentMin = glm::vec3(boxMin);
    fragmentMax = fragmentMin + glm::vec3(boxSize);
  }

  const int h = m_pyramidHeight;
  // With height 0 the root is itself the leaf. With height 2 the leaves are paths 9 to 72.
  const int first = h == 0 ? 0 : static_cast<int>(ProjectIO::FirstPathOfLevel(h));
  // Entry 0 holds the parents of leaves and the last entry the root. Sets keep a parent shared by
  // several changed leaves from being rebuilt more than once.
  std::vector<std::set<int>> ancestors(static_cast<std::size_t>(h));
  for (int i = first; i < m_blockCountPerFrame && !HasFailed(); ++i) {
    const glm::vec3 o = GetBlockOffset(output, frame, h, i - first);
    Print(0, "offset for path %d is %f, %f, %f", i, o.x, o.y, o.z);
    const glm::vec3 leafMax = o + b;
    if (glm::any(glm::lessThan(fragmentMax, o)) || glm::any(glm::greaterThan(fragmentMin, leafMax))) continue;
    // The overlap is in project voxels. For a leaf covering 64 to 128 and a fragment covering 100
    // to 140, it runs from 100 to 128: 28 voxels, cropped at 0 in the fragment and placed at 36 in
    // the leaf.
    const glm::vec3 lo = glm::max(fragmentMin, o);
    const glm::vec3 hi = glm::min(fragmentMax, leafMax);

    MemoryReservation reservation = output.GetReserver().MakeReservation(blockBytes * 4);
    Raster leaf = output.GetBlockSynchronous(frame, i, reservation, false);
    if (!leaf.Valid()) {
      Fail(__LINE__, FormatString("Block %d of frame %d could not be read to paste the fragment into.", i, frame));
      return;
    }
    const glm::ivec3 pieceSize(hi - lo);
    // A box that merely touches the leaf's face passes the test above with a piece of zero extent,
    // which must not be cropped.
    if (glm::all(glm::greaterThan(pieceSize, glm::ivec3(0)))) {
      leaf.Place(used.Crop(glm::ivec3(lo - fragmentMin), pieceSize), glm::ivec3(lo - o));
    }
    if (!output.AddBlock(std::move(leaf), frame, i, std::move(reservation), true)) {
      Fail(__LINE__, FormatString("The project store refused block %d of frame %d.", i, frame));
      return;
    }
    // Integer division leads from a child to its parent: leaf 20 gives 19 / 8 = 2, then 1 / 8 = 0,
    // so path 2 enters entry 0 and the root entry 1.
    for (int p = i, level = 0; p != 0; ++level) {
      p = (p - 1) / 8;
      ancestors[static_cast<std::size_t>(level)].insert(p);
    }
  }
  // RebuildTask reads the leaves back from the store, so their writes must be through first.
  output.Wait();
  if (HasFailed()) return;

  // Blocks of one level do not depend on each other and may run in parallel. The wait after each
  // level is needed because the next one reads its results.
  for (const std::set<int>& level : ancestors) {
    for (const int path : level) {
      m_taskManager->AddTask(new Task([this, output, path, frame]() mutable { RebuildTask(std::move(output), path, frame); }));
    }
    if (!WaitForWork(output)) return;
  }
  m_percentage.store(100.0f);
}

void ConversionDriver::Impl::RebuildTask(Project output, int path, int frame) {
  if (HasFailed()) return;
  const std::size_t v = static_cast<std::size_t>(m_blockSize.x) * static_cast<std::size_t>(m_blockSize.y) *
                        static_cast<std::size_t>(m_blockSize.z);
  const std::size_t len = m_bytesPerVoxel;
  // The reservation covers 17 blocks, and outside mask mode also the worst growth under
  // compression: 17000 bytes become 17000 + 66 + 16 = 17082.
  const std::size_t c = 17 * v * len;
  MemoryReservation reservation =
      output.GetReserver().MakeReservation(m_runMaskMode ? c : c + c / 255 + 16);
  Raster doubled = Raster::ConstructEmpty(m_rasterType, m_blockSize * 2);
  for (int child = 0; child < 8; ++child) {
    const int k = 8 * path + child + 1;
    Raster block = output.GetBlockSynchronous(frame, k, reservation.MakeAReservation(2 * v * len + 8), false);
    VXASSERT(block.Valid(), "Block %d is not ready. Out of order processing", k);
    // Size and type are checked because the eight children must tile the doubled raster exactly.
    if (!block.Valid() || block.GetSize() != m_blockSize || block.GetDataType() != m_rasterType) {
      Fail(__LINE__, FormatString("Block %d of frame %d could not be read back to rebuild block %d.", k, frame, path));
      return;
    }
    doubled.Place(block, ChildOffset(child) * m_blockSize);
  }
  // Mask labels are never averaged: the mean of two ids names a mask that
  // nobody drew.
  Raster parent = doubled.DownSample2X(glm::ivec3(0), m_runMaskMode);
  // Releases the raster of eight blocks before the parent is handed to the store.
  doubled = Raster();
  if (!parent.Valid()) {
    VXASSERT(false, "Attempting to create block at path %d, but result was invalid!", path);
    Fail(__LINE__, FormatString("Block %d of frame %d could not be made from its children.", path, frame));
    return;
  }
  // Must come before the next statement, which moves the reservation away.
  parent.AssignMemoryReservation(reservation);
  if (!output.AddBlock(std::move(parent), frame, path, std::move(reservation), true)) {
    Fail(__LINE__, FormatString("The project store refused block %d of frame %d.", path, frame));
  }
}
