// The leaves of sources that deliver whole planes only: one layer of planes
// (a block deep) at a time, read into a slab buffer and cut into blocks;
// a layer that does not fit the memory budget is cut in y into slabs.
#include <algorithm>
#include <cstring>
#include <cinttypes>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "foundation/voxels/conversion/conversionroads.h"
#include "foundation/voxels/conversion/filltable.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "misc/systeminfo.h"
#include "taskmanager/task.h"
#include "vfframework/vfcommon.h"

namespace {

using ProjectIO::Project;

}  // namespace

void ConversionDriver::Impl::ProcessImagePlaneWise(int frame) {
  if (HasFailed()) return;
  Project output = *m_runOutput;
  DataProvider input = m_runInput;
  const glm::ivec3 b = m_blockSize;
  const glm::ivec3 s = m_imageSize;
  const glm::ivec3 padded = m_paddedSize;
  const int h = m_pyramidHeight;
  const std::uint64_t bpv = m_bytesPerVoxel;

  ConversionLayout::BlockLayout layout;
  layout.blockSize = b;
  layout.pyramidHeight = h;
  layout.paddedSize = padded;
  layout.blockCountPerFrame = m_blockCountPerFrame;

  // Two thirds of the physical memory beyond the driver's own need, taken
  // now. With less free memory than that need the slabs are as small as
  // they can be. The slab and one task beside it must also fit the budget
  // that paces the tasks, or the slab's reservation could never be made.
  const std::uint64_t freeMemory = GetSystemMemoryStatus().availablePhysical;
  const std::uint64_t need = ConversionLayout::MinimalNeededRAM(s, bpv);
  std::uint64_t budget = freeMemory > need ? (freeMemory - need) * 2 / 3 : 0;
  const std::uint64_t raw = ConversionLayout::RawBlockBytes(b, bpv);
  const std::uint64_t beside =
      std::max(ConversionLayout::PlaneTaskBytes(layout, bpv), ConversionLayout::LeafTaskBytes(raw, m_runMaskMode));
  const std::uint64_t reserverBudget = output.GetReserver().GetCacheSize();
  budget = std::min(budget, reserverBudget > beside ? reserverBudget - beside : 0);

  const int n = ipow(2, h);
  std::map<glm::ivec3, int, comparator> table;
  FillTable(8, table, 0, 0, glm::ivec3(0, 0, 0), m_blockCountPerFrame, n);

  // Parents are made while their children are in memory when the budget
  // holds, beside the slab and a task, every parent open at once: layers go
  // up in z, so a level's open parents are one layer of them, and the levels
  // above hold a quarter as many each.
  const std::uint64_t task = ConversionLayout::LeafTaskBytes(raw, m_runMaskMode);
  std::uint64_t openBytes = 0;
  for (int level = 1; level <= h; ++level) {
    const std::uint64_t across = static_cast<std::uint64_t>(n >> level);
    openBytes += across * across * task;
  }
  // Never more splits than levels: a slab is at least one block row high.
  ConversionLayout::SlabPlan plan;
  m_parentsInMemory = false;
  if (h > 0 && budget > openBytes && !ConversionRoads::ParentsReadBack()) {
    plan = ConversionLayout::PlanSlabs(padded, b, bpv, budget - openBytes, h);
    m_parentsInMemory =
        ConversionLayout::SlabBytes(layout, bpv, plan.height) + beside + openBytes < reserverBudget;
  }
  if (!m_parentsInMemory) {
    plan = ConversionLayout::PlanSlabs(padded, b, bpv, budget, h);
    // The children are read back once they are written (BuildParents).
    if (h > 0) Print(0, "The memory budget cannot hold the open parents: they are made from their written children.");
  }
  const int k = plan.splits;
  const int slabHeight = plan.height;
  output.SetMinCacheSize(plan.testedBytes + need);
  const std::uint64_t slabBytes = ConversionLayout::SlabBytes(layout, bpv, slabHeight);
  if (m_parentsInMemory) {
    ComputeFramePadding();
    std::lock_guard<std::mutex> lock(m_openParentsMutex);
    m_openParents.clear();
    m_openParentBytes = 0;
    // All of them fit at once: opening never waits.
    m_openParentCap = 0;
  }
  if (slabBytes + beside >= reserverBudget) {
    Fail(__LINE__, FormatString("The memory budget of %" PRIu64 " bytes cannot hold a slab of %" PRIu64
                                 " bytes beside one block task of %" PRIu64 " bytes. Raise the RAM limit.",
                                 static_cast<std::uint64_t>(reserverBudget), slabBytes, beside));
    return;
  }
  if (k > 0) {
    Print(0, "Reading layers in %d slabs of %d rows (budget %" PRIu64 " bytes).", ipow(2, k), slabHeight, budget);
  }

  const int rowsOfBlocks = ipow(2, h - k);
  const int slabs = ipow(2, k);
  // An appended time point is frame 0 of its own source.
  const int sourceFrame = output.GetStatus() == ProjectIO::PS_CONVERTING ? frame : 0;

  for (int i = 0; i < n && !HasFailed(); ++i) {
    for (int j = 0; j < slabs && !HasFailed(); ++j) {
      // The slab is its leaves, each a block of its own: the planes are cut
      // into them as they arrive and each is compressed where it is, with
      // no copy. Their parents are opened first, then the slab is reserved
      // whole, so that the run's thread never holds part of it while it
      // waits for the rest.
      auto leaves = std::make_shared<std::vector<SlabLeaf>>();
      leaves->reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(rowsOfBlocks));
      for (int r = 0; r < rowsOfBlocks; ++r) {
        for (int x = 0; x < n; ++x) {
          const glm::ivec3 leaf(x, rowsOfBlocks * j + r, i);
          const auto found = table.find(leaf);
          if (found == table.end()) {
            Fail(__LINE__, FormatString("No octree path for the leaf at (%d, %d, %d).", leaf.x, leaf.y, leaf.z));
            return;
          }
          if (m_parentsInMemory) {
            OpenAncestors(output, found->second);
            if (HasFailed()) return;
          }
          leaves->push_back(SlabLeaf{leaf, found->second, Raster()});
        }
      }
      MemoryReservation slabReservation = output.GetReserver().MakeReservation(
          static_cast<std::size_t>(raw * leaves->size()));
      if (HasFailed()) return;
      for (SlabLeaf& leaf : *leaves) {
        // Every byte is written below: by the plane tasks, or cleared.
        leaf.block = Raster::ConstructForOverwrite(m_rasterType, b);
        if (!leaf.block.Valid()) {
          Fail(__LINE__, FormatString("A block of %" PRIu64 " bytes could not be made.", raw));
          return;
        }
        leaf.block.AssignMemoryReservation(slabReservation.SplitOff(static_cast<std::size_t>(raw)));
      }
      const std::int64_t firstRow = static_cast<std::int64_t>(j) * slabHeight;
      for (int p = 0; p < b.z; ++p) {
        if (static_cast<std::int64_t>(i) * b.z + p < s.z && firstRow < s.y) {
          m_taskManager->AddTask(new Task([this, leaves, input, output, i, j, p, slabHeight, sourceFrame]() mutable {
            PlaneTask(*leaves, std::move(input), std::move(output), i, j, p, slabHeight, sourceFrame);
          }));
        } else {
          // Beyond the image's depth, or a slab wholly below it.
          for (SlabLeaf& leaf : *leaves) leaf.block.Clear(glm::ivec3(0, 0, p), glm::ivec3(b.x, b.y, 1));
        }
      }
      m_taskManager->WaitForAll();
      if (HasFailed()) return;

      for (SlabLeaf& leaf : *leaves) {
        m_taskManager->AddTask(new Task([this, output, leaf = std::move(leaf), frame]() mutable {
          SlabBlockTask(std::move(output), std::move(leaf), frame);
        }));
      }
      leaves.reset();
      // Every block task has its body's room before the next slab asks for
      // its own: the next slab then waits for blocks to be compressed, never
      // the other way round.
      m_taskManager->WaitForAll();
    }
  }
  m_taskManager->WaitForAll();
}

void ConversionDriver::Impl::PlaneTask(std::vector<SlabLeaf>& leaves, DataProvider input, Project output, int layer,
                                       int slabIndex, int plane, int slabHeight, int sourceFrame) {
  if (HasFailed()) return;
  const glm::ivec3 s = m_imageSize;
  const glm::ivec3 b = m_blockSize;
  const int z = layer * b.z + plane;
  try {
    // Only what this read says is its reason, not an earlier task's.
    ReaderRefusal::Clear();
    const std::uint64_t planeBytes =
        m_bytesPerVoxel * static_cast<std::uint64_t>(m_paddedSize.y) * static_cast<std::uint64_t>(m_paddedSize.x);
    MemoryReservation reservation = output.GetReserver().MakeReservation(static_cast<std::size_t>(2 * planeBytes));
    if (HasFailed()) return;
    Raster image = input.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), sourceFrame);
    if (!image.Valid() || image.GetSize() != glm::ivec3(s.x, s.y, 1) || image.GetDataType() != m_rasterType) {
      Fail(__LINE__, ReaderRefusal::WithReason(
                         FormatString("The source could not deliver plane %d of frame %d.", z, sourceFrame)));
      return;
    }
    image.AssignMemoryReservation(std::move(reservation));
    // Rows of a reader's plane are packed when their length is not a
    // multiple of 4 bytes and no padding follows them (as Raster::Place
    // reads them).
    const std::size_t perRow = image.GetDataSize() / static_cast<std::size_t>(s.y);
    const bool aligned = perRow % 4 == 0;
    const std::size_t bpv = static_cast<std::size_t>(m_bytesPerVoxel);
    const std::size_t blockRow = static_cast<std::size_t>(b.x) * bpv;
    const std::int64_t firstRow = static_cast<std::int64_t>(slabIndex) * slabHeight;
    for (SlabLeaf& leaf : leaves) {
      const int column = leaf.leaf.x * b.x;
      const int rowInSlab = static_cast<int>((static_cast<std::int64_t>(leaf.leaf.y) * b.y) - firstRow);
      const std::size_t inside =
          column >= s.x ? 0 : static_cast<std::size_t>(std::min(b.x, s.x - column)) * bpv;
      for (int y = 0; y < b.y; ++y) {
        std::uint8_t* target = leaf.block.GetScanLinePtr(y, plane);
        const std::int64_t imageRow = firstRow + rowInSlab + y;
        if (imageRow >= s.y || inside == 0) {
          std::memset(target, 0, blockRow);
          continue;
        }
        const std::uint8_t* source = image.GetScanLinePtr(static_cast<int>(imageRow), 0, aligned) +
                                     static_cast<std::size_t>(column) * bpv;
        std::memcpy(target, source, inside);
        if (inside < blockRow) std::memset(target + inside, 0, blockRow - inside);
      }
    }
  } catch (const std::exception& error) {
    Fail(__LINE__, ReaderRefusal::WithReason(
                       FormatString("Reading plane %d of frame %d failed: %s", z, sourceFrame, error.what())));
  }
}

void ConversionDriver::Impl::SlabBlockTask(Project output, SlabLeaf leaf, int frame) {
  if (HasFailed()) return;
  try {
    const std::uint64_t raw = ConversionLayout::RawBlockBytes(m_blockSize, m_bytesPerVoxel);
    // The block holds its own bytes already; what it needs now is room
    // for its compressed body.
    MemoryReservation reservation = output.GetReserver().MakeReservation(
        static_cast<std::size_t>(m_runMaskMode ? raw : ConversionLayout::Lz4Bound(raw)));
    if (HasFailed()) return;
    // Halved into its parent before it is compressed, while its samples are
    // here.
    if (m_parentsInMemory) {
      FeedParent(output, leaf.path, leaf.block, frame);
      if (HasFailed()) return;
    }
    WriteLeaf(output, std::move(leaf.block), std::move(reservation), leaf.leaf * m_blockSize, frame, leaf.path);
  } catch (const std::exception& error) {
    Fail(__LINE__, FormatString("Writing the leaf at (%d, %d, %d) failed: %s", leaf.leaf.x, leaf.leaf.y, leaf.leaf.z,
                                error.what()));
  }
}
