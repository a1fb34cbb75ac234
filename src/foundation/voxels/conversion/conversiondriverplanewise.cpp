// The leaves of sources that deliver whole planes only: one layer of planes
// (a block deep) at a time, read into a slab buffer and cut into blocks;
// a layer that does not fit the memory budget is cut in y into slabs.
#include <algorithm>
#include <cinttypes>
#include <exception>
#include <map>
#include <string>
#include <utility>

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

  MemoryReservation slabReservation = output.GetReserver().MakeReservation(static_cast<std::size_t>(slabBytes));
  // Each layer clears what lies beyond the image and its plane tasks write
  // the rest, so the slab is never cleared whole.
  Raster slab = Raster::ConstructForOverwrite(m_rasterType, glm::ivec3(padded.x, slabHeight, b.z));
  slab.AssignMemoryReservation(std::move(slabReservation));
  if (!slab.Valid()) {
    Fail(__LINE__, FormatString("A slab of %" PRIu64 " bytes could not be made.", slabBytes));
    return;
  }

  const int rowsOfBlocks = ipow(2, h - k);
  const int slabs = ipow(2, k);
  // An appended time point is frame 0 of its own source.
  const int sourceFrame = output.GetStatus() == ProjectIO::PS_CONVERTING ? frame : 0;

  for (int i = 0; i < n && !HasFailed(); ++i) {
    for (int j = 0; j < slabs && !HasFailed(); ++j) {
      // The clears come first, while no task uses the slab; the plane
      // tasks then write only the image part of their own planes.
      const std::int64_t firstRow = static_cast<std::int64_t>(j) * slabHeight;
      for (int p = 0; p < b.z; ++p) {
        if (static_cast<std::int64_t>(i) * b.z + p >= s.z) {
          slab.Clear(glm::ivec3(0, 0, p), glm::ivec3(padded.x, slabHeight, 1));
        }
      }
      if (padded.x > s.x) slab.Clear(glm::ivec3(s.x, 0, 0), glm::ivec3(padded.x - s.x, slabHeight, b.z));
      const std::int64_t beyond = std::max<std::int64_t>(0, s.y - firstRow);
      if (beyond < slabHeight) {
        slab.Clear(glm::ivec3(0, static_cast<int>(beyond), 0),
                   glm::ivec3(padded.x, slabHeight - static_cast<int>(beyond), b.z));
      }
      // A slab wholly below the image takes nothing from the planes.
      if (firstRow < s.y) {
        for (int p = 0; p < b.z; ++p) {
          if (static_cast<std::int64_t>(i) * b.z + p >= s.z) continue;
          m_taskManager->AddTask(new Task([this, slab, input, output, i, j, p, k, slabHeight, sourceFrame]() mutable {
            PlaneTask(std::move(slab), std::move(input), std::move(output), i, j, p, k, slabHeight, sourceFrame);
          }));
        }
      }
      m_taskManager->WaitForAll();
      if (HasFailed()) return;

      for (int x = 0; x < n; ++x) {
        for (int r = 0; r < rowsOfBlocks; ++r) {
          const glm::ivec3 leaf(x, rowsOfBlocks * j + r, i);
          const auto found = table.find(leaf);
          if (found == table.end()) {
            Fail(__LINE__, FormatString("No octree path for the leaf at (%d, %d, %d).", leaf.x, leaf.y, leaf.z));
            return;
          }
          const int path = found->second;
          if (m_parentsInMemory) {
            OpenAncestors(output, path);
            if (HasFailed()) return;
          }
          m_taskManager->AddTask(new Task([this, slab, output, leaf, x, r, frame, path]() mutable {
            SlabBlockTask(std::move(slab), std::move(output), leaf, x, r, frame, path);
          }));
        }
      }
      // No block task may still read the slab when the next one is filled.
      m_taskManager->WaitForAll();
    }
  }
  m_taskManager->WaitForAll();
}

void ConversionDriver::Impl::PlaneTask(Raster slab, DataProvider input, Project output, int layer, int slabIndex,
                                       int plane, int splits, int slabHeight, int sourceFrame) {
  if (HasFailed()) return;
  const glm::ivec3 s = m_imageSize;
  const int z = layer * m_blockSize.z + plane;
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
    if (splits > 0) {
      const std::int64_t first = static_cast<std::int64_t>(slabIndex) * slabHeight;
      const std::int64_t rows = s.y < first + slabHeight ? s.y - first : slabHeight;
      if (rows <= 0) return;
      image = image.Crop(glm::ivec3(0, static_cast<int>(first), 0), glm::ivec3(s.x, static_cast<int>(rows), 1));
    }
    image.AssignMemoryReservation(std::move(reservation));
    slab.Place(image, glm::ivec3(0, 0, plane));
  } catch (const std::exception& error) {
    Fail(__LINE__, ReaderRefusal::WithReason(
                       FormatString("Reading plane %d of frame %d failed: %s", z, sourceFrame, error.what())));
  }
}

void ConversionDriver::Impl::SlabBlockTask(Raster slab, Project output, glm::ivec3 leaf, int column, int row, int frame,
                                           int path) {
  if (HasFailed()) return;
  const glm::ivec3 b = m_blockSize;
  try {
    const std::uint64_t raw = ConversionLayout::RawBlockBytes(b, m_bytesPerVoxel);
    MemoryReservation reservation = output.GetReserver().MakeReservation(
        static_cast<std::size_t>(ConversionLayout::LeafTaskBytes(raw, m_runMaskMode)));
    if (HasFailed()) return;
    Raster block = slab.Crop(glm::ivec3(column * b.x, row * b.y, 0), b);
    slab = Raster();
    if (!block.Valid()) {
      Fail(__LINE__, FormatString("The leaf at (%d, %d, %d) could not be cut from its slab.", leaf.x, leaf.y, leaf.z));
      return;
    }
    block.AssignMemoryReservation(reservation);
    // Halved into its parent before it is compressed, while its samples are
    // here.
    if (m_parentsInMemory) {
      FeedParent(output, path, block, frame);
      if (HasFailed()) return;
    }
    WriteLeaf(output, std::move(block), std::move(reservation), leaf * b, frame, path);
  } catch (const std::exception& error) {
    Fail(__LINE__, FormatString("Writing the leaf at (%d, %d, %d) failed: %s", leaf.x, leaf.y, leaf.z, error.what()));
  }
}
