// Box reads and writes over the mask file, the mask as a reader, and the
// background copy of the mask file.
#include "foundation/voxels/masks/maskoctreerasterextractor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <glm/common.hpp>
#include <glm/vector_relational.hpp>

#include "misc/coretrace.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "misc/logging.h"
#include "projectfileio/maskoctreereader.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Reads and writes boxes of a 16-bit mask that is stored as octree blocks, and copies the mask
// file on the task pool. GetCustomBlock and PutCustomBlock each hand a visitor to
// ForEachMaskBlockInBox, which finds the stored blocks through m_maskReader and works out the
// overlap; ReadBlock turns region coordinates into project voxels and goes through GetCustomBlock.
// With a core, a reader must have been set up before the box operations find any block. Background
// tasks are counted in m_tasks under m_taskMutex, and the destructor raises m_shouldCancel and
// waits for that count to reach zero.
constexpr std::size_t k_copyPiece = 32768;

bool AllFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A zero size passes. The finite tests are needed beside the sign test because a comparison with
// NaN is false, so a NaN size would not count as negative.
bool IsBadBox(const glm::vec3& position, const glm::vec3& size) {
  return !AllFinite(position) || !AllFinite(size) || glm::any(glm::lessThan(size, glm::vec3(0.0f)));
}

VoxelProject* CurrentProject(const VoxelHost* host) { return host != nullptr ? host->CurrentProject() : nullptr; }

}  // namespace

MaskOctreeRasterExtractor::MaskOctreeRasterExtractor(Core* core) : m_core(core), m_host(VoxelHost::Of(core)) {
  ShellTrace::Add("MaskOctreeRasterExtractor");
  if (VoxelProject* current = CurrentProject(m_host)) {
    const glm::vec3 size = m_host->ProjectFileOf(current).GetVoxelSize();
    // A project without a voxel size of its own keeps unit voxels: the
    // region's size is divided by it.
    if (AllFinite(size) && glm::all(glm::greaterThan(size, glm::vec3(0.0f)))) m_voxelSize = size;
  }
}

MaskOctreeRasterExtractor::~MaskOctreeRasterExtractor() {
  // A task still holds this extractor: stop it and let it finish before the
  // reader and the flags go.
  m_shouldCancel.store(true);
  WaitForTask();
  m_maskReader.reset();
  ShellTrace::Add("~MaskOctreeRasterExtractor");
}

// Replaces the reader held so far, so a pointer obtained earlier from ReaderFor dangles after this
// call.
void MaskOctreeRasterExtractor::InitReaderOn(ProjectIO::Project project) {
  m_maskReader = std::make_unique<MaskOctreeReader>();
  m_maskReader->Init(project, project.GetDataType(), project.GetChannelCount(), project.GetBlockSize(),
                     project.GetFrameCount(), project.GetPyramidHeight());
}

// The reader stays in place even when the result is false for a mask without blocks; only a
// missing project leaves m_maskReader as it was.
bool MaskOctreeRasterExtractor::InitAsReader() {
  VoxelProject* current = CurrentProject(m_host);
  if (current == nullptr) {
    Print(2, "The mask cannot be read: there is no current project\n");
    return false;
  }
  InitReaderOn(m_host->ProjectFileOf(current));
  return m_maskReader->GetHasBlocks();
}

// Builds a reader on demand only for an extractor without a core. With a core the reader has to
// come from InitAsReader or an export with mask, and its absence is reported here. A reader that
// already exists is returned without comparing it with `project`, so the caller must keep the two
// matched.
MaskOctreeReader* MaskOctreeRasterExtractor::ReaderFor(ProjectIO::Project& project) {
  if (m_maskReader == nullptr && m_core == nullptr) InitReaderOn(project);
  if (m_maskReader == nullptr) {
    Print(2, "The mask of project \"%s\" cannot be read: its mask reader was not set up\n",
          project.GetProjectName().c_str());
  }
  return m_maskReader.get();
}

// Example: with pyramid height 3, level 1 is two steps up, so x and y scale by 4. In z a K of 8
// gives (8/4)^2 = 4, while a K of 4 gives 1^2 = 1, so z keeps full resolution at every level.
glm::vec3 MaskOctreeRasterExtractor::Scale(ProjectIO::Project& project, int level) const {
  const float steps = static_cast<float>(project.GetPyramidHeight() - level);
  const float xy = powf(2.0f, steps);
  return {xy, xy, powf(static_cast<float>(project.GetTreeK() / 4), steps)};
}

// Steps through the box in strides of one node of `level`, looks up the block that answers at each
// probe and passes its overlap to the visitor. A coarser block is therefore visited once for each
// requested node it answers for, with a different nodeOrigin each time. The result is false only
// when the visitor stopped the walk; a missing reader or an empty block size counts as a finished
// walk over nothing.
bool MaskOctreeRasterExtractor::ForEachMaskBlockInBox(ProjectIO::Project project, int frame, int level,
                                                      const glm::vec3& position, const glm::vec3& size,
                                                      const MaskVisitor& visitor) {
  MaskOctreeReader* reader = ReaderFor(project);
  if (reader == nullptr) return true;
  const glm::vec3 blockSize(project.GetBlockSize());
  const glm::vec3 s = Scale(project, level);
  const glm::vec3 ext = blockSize * s;
  if (glm::any(glm::lessThanEqual(ext, glm::vec3(0.0f)))) return true;
  // The extra two probes cover a box that starts inside a node. With nodes 64 wide, a box from 60
  // to 160 gets floor(100/64) + 2 = 3 probes at 60, 124 and 188, which hit the nodes at 0, 64 and
  // 128. A box at most one voxel deep gets a single z probe.
  const int nx = static_cast<int>(std::floor(size.x / ext.x)) + 2;
  const int ny = static_cast<int>(std::floor(size.y / ext.y)) + 2;
  const int nz = size.z > 1.0f ? static_cast<int>(std::floor(size.z / ext.z)) + 2 : 1;
  // Never past what the root covers: a back end whose reported size grows
  // along an axis its tree does not split would send probes there.
  const glm::vec3 dims = glm::min(glm::vec3(project.GetProjectDimensionsInUnitVoxels()), blockSize * Scale(project, 0));
  const glm::vec3 end = position + size;

  for (int i = 0; i < nz; ++i) {
    for (int j = 0; j < ny; ++j) {
      for (int k = 0; k < nx; ++k) {
        const glm::vec3 probe = position + glm::vec3(k * ext.x, j * ext.y, i * ext.z);
        if (glm::any(glm::greaterThanEqual(probe, dims))) continue;
        const int node = reader->GetLevelIndexByPoint(frame, level, probe);
        const glm::vec3 origin = reader->GetBlockOffset(frame, level, node);
        // The last probe may land in a node that starts at or past the box end: a box from 0 to
        // 100 also probes 128. Such a node has no part in the box.
        if (glm::any(glm::greaterThanEqual(origin, end))) continue;
        // A copy, because the lookup changes it to the level of the block that answered, while
        // `level` must stay the requested one for the later probes.
        int lvl = level;
        MaskBlock block = reader->GetBlockByPoint(frame, lvl, probe);
        if (!block.raster.Valid()) continue;
        const glm::vec3 sc = Scale(project, lvl);
        // Overlap in the block's own voxels, as a half-open range: floor((box - offset) / scale),
        // limited to 0 and the block size.
        const glm::vec3 start = glm::max(glm::vec3(0.0f), glm::floor((position - block.offset) / sc));
        const glm::vec3 stop =
            glm::max(glm::vec3(0.0f), glm::min(blockSize, glm::floor((end - block.offset) / sc)));
        glm::vec3 cropSize = stop - start;
        // A box can be smaller than one voxel of a coarser block. At scale 4, a box from 4 to 6
        // gives start 1 and stop 1, an empty crop; one voxel is kept so that the visitor still
        // gets the block.
        if (lvl != level) cropSize = glm::max(cropSize, glm::vec3(1.0f));
        const Raster crop = block.raster.Crop(glm::ivec3(start), glm::ivec3(cropSize));
        if (!crop.Valid()) continue;
        if (!visitor(block, crop, level - lvl, start, stop, origin)) return false;
      }
    }
  }
  return true;
}

namespace {

// Each voxel of the node [nodeOrigin, nodeEnd) that a coarser block answers
// for takes that block's voxel at the same full-resolution corner (nearest
// neighbour). Only the node's own voxels are written: the coarser block also
// covers neighbours that have blocks of their own. Repeating the block's
// cropped part from the box start instead would shift it for a box that
// does not start on a voxel of the coarser level, and would leave zeros
// where the box ends inside one of its voxels.
void PlaceFromCoarserBlock(Raster& result, const MaskBlock& block, const glm::vec3& position, const glm::vec3& s,
                           const glm::vec3& sc, const glm::ivec3& blockSize, const glm::vec3& nodeOrigin,
                           const glm::vec3& nodeEnd) {
  const glm::ivec3 r = result.GetSize();
  const glm::ivec3 stored = block.raster.GetSize();
  const glm::vec3 blockStart = glm::max(block.offset, nodeOrigin);
  const glm::vec3 blockEnd = glm::min(block.offset + glm::vec3(blockSize) * sc, nodeEnd);
  glm::ivec3 lo(0), hi(0);
  std::vector<int> map[3];
  for (int a = 0; a < 3; ++a) {
    // Result voxel v has its corner at position + v * s. Rounding both ends up selects the corners
    // in [blockStart, blockEnd), so neighbouring nodes neither share a result voxel nor leave one
    // out between them.
    lo[a] = std::max(0, static_cast<int>(std::ceil((blockStart[a] - position[a]) / s[a])));
    hi[a] = std::min(r[a], static_cast<int>(std::ceil((blockEnd[a] - position[a]) / s[a])));
    for (int v = lo[a]; v < hi[a]; ++v) {
      // Example with s = 1, sc = 2 and a block at 0: for a box starting at 5, result voxels 0, 1,
      // 2, 3 lie at 5, 6, 7, 8 and take block voxels 2, 3, 3, 4.
      const int c = static_cast<int>(std::floor((position[a] + static_cast<float>(v) * s[a] - block.offset[a]) / sc[a]));
      // The clamp keeps the index inside the raster if rounding goes one too far or the stored
      // raster is smaller than the block size; its last voxel is then repeated.
      map[a].push_back(std::clamp(c, 0, std::min(blockSize[a], stored[a]) - 1));
    }
  }
  for (int z = lo.z; z < hi.z; ++z) {
    for (int y = lo.y; y < hi.y; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(result.GetScanLinePtr(y, z));
      const auto* from = reinterpret_cast<const std::uint16_t*>(
          block.raster.GetScanLinePtr(map[1][static_cast<std::size_t>(y - lo.y)], map[2][static_cast<std::size_t>(z - lo.z)]));
      for (int x = lo.x; x < hi.x; ++x) row[x] = from[map[0][static_cast<std::size_t>(x - lo.x)]];
    }
  }
}

}  // namespace

// Starts from a blank result and lets the walk fill in what stored blocks cover, so without a
// reader the result is a blank raster of the right size and not an invalid one.
Raster MaskOctreeRasterExtractor::GetCustomBlock(ProjectIO::Project project, int frame, int level,
                                                 const glm::vec3& position, const glm::vec3& size) {
  if (IsBadBox(position, size)) {
    Print(2, "A mask box at (%g, %g, %g) of size (%g, %g, %g) was refused: its size must be finite and not negative\n",
          position.x, position.y, position.z, size.x, size.y, size.z);
    return Raster();
  }
  const glm::vec3 s = Scale(project, level);
  // The conversion to integers truncates: 100 full-resolution voxels at scale 8 give 12 voxels,
  // and the remaining 4 are left out.
  Raster result = Raster::ConstructEmpty(Raster::R16, glm::ivec3(size / s));
  if (!result.Valid()) return result;
  const glm::ivec3 blockSize = project.GetBlockSize();
  ForEachMaskBlockInBox(project, frame, level, position, size,
                        [&](MaskBlock& block, const Raster& crop, int levelDiff, const glm::vec3&, const glm::vec3&,
                            const glm::vec3& nodeOrigin) {
                          // levelDiff is the requested level minus the block's, so subtracting it
                          // gives the block's level back: level 5 with a difference of 2 means a
                          // block of level 3.
                          if (levelDiff != 0) {
                            PlaceFromCoarserBlock(result, block, position, s, Scale(project, level - levelDiff),
                                                  blockSize, nodeOrigin, nodeOrigin + glm::vec3(blockSize) * s);
                            return true;
                          }
                          // Where the block's part begins in the result. With the box at 10 and
                          // scale 1, a block at 64 goes to 54; a block at 0 gives -10, which
                          // becomes 0 because the crop already leaves out its first 10 voxels.
                          const glm::ivec3 offset(glm::max(glm::vec3(0.0f), glm::floor((block.offset - position) / s)));
                          // Must come before the room is computed, which would be zero or negative
                          // for such an offset.
                          if (glm::any(glm::greaterThanEqual(offset, result.GetSize()))) return true;
                          // Clipped to the result: a box that does not start
                          // on a voxel of the level can leave less room.
                          const glm::ivec3 room = glm::min(crop.GetSize(), result.GetSize() - offset);
                          result.Place(room == crop.GetSize() ? crop : crop.Crop(glm::ivec3(0), room), offset);
                          return true;
                        });
  return result;
}

// The reverse of GetCustomBlock: each overlapped block is read, patched with its part of the
// raster and saved whole, so its voxels outside the box keep their values.
bool MaskOctreeRasterExtractor::PutCustomBlock(VoxelProject* project, int frame, int level, const glm::vec3& position,
                                               const Raster& raster, std::set<std::uint64_t>& changedBlocks) {
  if (project == nullptr) {
    Print(2, "A mask box was not written: no project was given\n");
    return true;
  }
  if (!AllFinite(position) || raster.GetDataType() != Raster::R16 || !raster.Valid()) {
    Print(2, "A mask box of project \"%s\" was not written: it must be a 16-bit raster at a finite position\n",
          ProjectHost()->ProjectFileOf(project).GetProjectName().c_str());
    return true;
  }
  ROIManager* roi = ProjectHost()->RoiManagerOf(project);
  ProjectIO::Project file = ProjectHost()->ProjectFileOf(project);
  const glm::vec3 s = Scale(file, level);
  const glm::ivec3 r = raster.GetSize();
  // The raster's extent in full-resolution voxels: 32 voxels at scale 4 cover 128.
  const glm::vec3 size(static_cast<float>(static_cast<int>(s.x) * r.x), static_cast<float>(static_cast<int>(s.y) * r.y),
                       static_cast<float>(static_cast<int>(s.z) * r.z));
  return ForEachMaskBlockInBox(
      file, frame, level, position, size,
      [&](MaskBlock& block, const Raster& crop, int levelDiff, const glm::vec3& start, const glm::vec3&,
          const glm::vec3&) {
        VXASSERT(levelDiff == 0, "Level diff is not zero");
        // One voxel of a coarser block stands for several of this level, so writing there would
        // also change voxels the raster does not describe. The test skips the block even if the
        // assertion lets the code go on.
        if (levelDiff != 0) return true;
        // `offset` is a place in the raster, `start` one in the block. For a raster 100 wide at 10
        // and blocks of 64 at scale 1, block 0 takes raster voxels 0 to 53 at its voxel 10, and
        // block 64 takes voxels 54 to 99 at its voxel 0.
        const glm::ivec3 offset(glm::max(glm::vec3(0.0f), glm::floor((block.offset - position) / s)));
        const glm::ivec3 room = glm::min(crop.GetSize(), r - offset);
        if (glm::any(glm::lessThanEqual(room, glm::ivec3(0)))) return true;
        const Raster source = raster.Crop(offset, room);
        block.raster.Place(source, glm::ivec3(start));
        if (roi != nullptr) {
          roi->SaveMaskBlock(block.raster, static_cast<std::uint32_t>(block.path), block.timepoint, false);
        } else {
          Print(2, "Mask block %d of frame %d was not saved: the project has no region manager\n", block.path,
                block.timepoint);
        }
        // The set holds block indices without the frame, so the caller has to know which frame
        // they belong to.
        changedBlocks.insert(static_cast<std::uint64_t>(block.path));
        return true;
      });
}

// --- the reader face ---------------------------------------------------------

Raster MaskOctreeRasterExtractor::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  VoxelProject* current = CurrentProject(m_host);
  if (current == nullptr || m_host->RoiManagerOf(current) == nullptr) {
    Print(2, "The mask cannot be read: there is no current project\n");
    return Raster();
  }
  ProjectIO::Project file = m_host->ProjectFileOf(current);
  const glm::vec3 d = file.GetProjectDimensions();
  const glm::vec3 m = m_host->RoiManagerOf(current)->GetMin();
  // The region's minimum is measured from the project's centre, so half the project size moves it
  // to the corner before the division into voxels. Example: size 100, minimum -20 and voxel size
  // 0.5 give (50 - 20) / 0.5 = 60, and position 5 then reads from voxel 65.
  const glm::vec3 origin = glm::vec3(glm::ivec3((d / 2.0f + m) / m_voxelSize)) + glm::vec3(position);
  return GetCustomBlock(file, frame, file.GetPyramidHeight(), origin, glm::vec3(size));
}

glm::ivec3 MaskOctreeRasterExtractor::GetSize() const {
  VoxelProject* current = CurrentProject(m_host);
  if (current == nullptr || m_host->RoiManagerOf(current) == nullptr) return glm::ivec3(0);
  // Rounded up so that a partly covered last voxel counts: 10.2 / 0.5 = 20.4 gives 21.
  return glm::ivec3(glm::ceil(m_host->RoiManagerOf(current)->GetROIDimensions() / m_voxelSize));
}

int MaskOctreeRasterExtractor::GetFrameCount() const {
  VoxelProject* current = CurrentProject(m_host);
  return current != nullptr ? m_host->ProjectFileOf(current).GetFrameCount() : 0;
}

DataProvider GetMaskOctreeDataProvider(Core* core) {
  auto extractor = std::make_unique<MaskOctreeRasterExtractor>(core);
  if (!extractor->InitAsReader()) return DataProvider();
  // Ownership passes to the provider; on the early return above, the unique_ptr destroys the
  // extractor instead.
  return DataProvider(std::shared_ptr<IReader>(extractor.release()));
}

// --- background tasks --------------------------------------------------------

void MaskOctreeRasterExtractor::BeginTask() {
  std::lock_guard<std::mutex> lock(m_taskMutex);
  // A count and not a flag, since several tasks can be queued at once. It is raised before
  // queueing, so a wait begun before the task starts still sees it.
  ++m_tasks;
}

void MaskOctreeRasterExtractor::EndTask() {
  std::lock_guard<std::mutex> lock(m_taskMutex);
  --m_tasks;
  // Notified under the lock: a waiting destructor cannot return from its wait, and destroy the
  // condition variable, until this call is over.
  m_taskDone.notify_all();
}

bool MaskOctreeRasterExtractor::IsTaskRunning() {
  std::lock_guard<std::mutex> lock(m_taskMutex);
  return m_tasks > 0;
}

void MaskOctreeRasterExtractor::WaitForTask() {
  std::unique_lock<std::mutex> lock(m_taskMutex);
  // Returns at once when nothing is pending. A background task must not call this itself, because
  // its own count would still be up and the wait would not end.
  m_taskDone.wait(lock, [this] { return m_tasks == 0; });
}

VoxelHost* MaskOctreeRasterExtractor::ProjectHost() const {
  return m_host != nullptr ? m_host : VoxelHost::Installed();
}

void MaskOctreeRasterExtractor::OnMainThread(std::function<void()> job) {
  TaskManager::GetInstance()->AddMainThreadJob(new std::function<void()>(std::move(job)));
}

void MaskOctreeRasterExtractor::CloseProgressBarLater() {
  if (m_host == nullptr) return;
  // The job gets the host and not `this`, since it may run after the extractor has been destroyed.
  VoxelHost* host = m_host;
  OnMainThread([host] { host->CloseProgressBar(); });
}

void MaskOctreeRasterExtractor::DuplicateVxkFile(const std::string& source, const std::string& destination) {
  // The destination is also looked up through std::filesystem, which finds a directory of that
  // name as well as a file.
  if (!VF::FileSystem::IsFile(VF::Path(source), VF::Location::WorkingDir) ||
      VF::FileSystem::IsFile(VF::Path(destination), VF::Location::WorkingDir) ||
      std::filesystem::exists(std::filesystem::path(destination))) {
    return;
  }
  // Clears a request left over from earlier, which would otherwise end the new copy at its first
  // piece.
  m_shouldCancel.store(false);
  BeginTask();
  // The paths are captured by value because the caller's strings may be gone when the task runs.
  TaskManager::GetInstance()->AddTaskFront(new Task([this, source, destination]() {
    CopyFile(source, destination);
    EndTask();
  }));
  if (m_host != nullptr) m_host->OpenProgressBar("Duplicating the Mask File");
}

// Reads the whole source into memory before it creates the destination, so a failed read leaves
// nothing behind. The source handle is closed by then, at the end of its scope.
void MaskOctreeRasterExtractor::CopyFile(const std::string& source, const std::string& destination) {
  const VF::Path target(destination);
  std::vector<char> bytes;
  {
    VF::FileHandle in = VF::FileSystem::OpenFile(VF::Path(source), VF::IFile::FILE_READ, VF::Location::WorkingDir);
    bool read = in.Valid();
    if (read) {
      bytes.resize(in.GetSize());
      std::size_t got = 0;
      // An empty file counts as read without a Read call, and a short read counts as failed. For
      // an empty file the write loop does not run and an empty copy results.
      read = bytes.empty() || (in.Read(bytes.data(), bytes.size(), &got) && got == bytes.size());
    }
    if (!read) {
      Print(2, "The mask file \"%s\" could not be read; it was not duplicated\n", source.c_str());
      CloseProgressBarLater();
      return;
    }
  }
  VF::FileHandle out = VF::FileSystem::OpenFile(target, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
  if (!out.Valid()) {
    Print(2, "The copy \"%s\" of the mask file could not be created\n", destination.c_str());
    CloseProgressBarLater();
    return;
  }
  const std::size_t total = bytes.size();
  std::size_t written = 0;
  bool failed = false;
  while (written < total) {
    // Tested before each piece, and the exchange uses the request up. A cancel that comes during
    // the last piece no longer stops the copy.
    if (m_shouldCancel.exchange(false)) {
      // Closed before the deletion, because some platforms do not delete a file that is still
      // open.
      out.Close();
      VF::FileSystem::Delete(target, VF::Location::WorkingDir);
      CloseProgressBarLater();
      return;
    }
    if (m_host != nullptr) {
      VoxelHost* host = m_host;
      const float fraction = static_cast<float>(written) / static_cast<float>(total);
      OnMainThread([host, fraction] { host->UpdateProgressBar(fraction); });
    }
    // 100000 bytes go out as three pieces of 32768 and one of 1696, with a cancel test and a
    // progress report before each.
    const std::size_t piece = std::min(total - written, k_copyPiece);
    if (!out.Write(bytes.data() + written, piece)) {
      failed = true;
      break;
    }
    written += piece;
  }
  out.Close();
  // Buffered bytes are only known to have landed once the file is closed.
  std::error_code error;
  const auto landed = std::filesystem::file_size(std::filesystem::path(destination), error);
  // A failed write, an unreadable size and a size that differs from the source all end in the same
  // removal.
  if (failed || error || landed != total) {
    VF::FileSystem::Delete(target, VF::Location::WorkingDir);
    Print(2, "The copy \"%s\" of the mask file could not be written completely (disk full?); it was removed\n",
          destination.c_str());
  }
  CloseProgressBarLater();
}
