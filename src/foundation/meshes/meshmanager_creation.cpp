// Surfaces made from the voxels of the open project. The request cuts the
// volume into the blocks of one tree level; each block is read on the pool
// with a one-voxel border from its upper neighbours (so the rasters' surfaces
// meet), classified by the GPU in its frame-thread completion, and marched on
// the pool. The raster whose decrement leaves only the merge's count welds
// the results into one surface per label or per connected component.
//
// The pending-task counter carries the request: N + 1 at the start (one per
// raster and one for the merge), and 0 only once every raster is marched or
// given up, the merge has run and every surface is pushed. A raster that
// leaves early (a block that does not read, a renderer that is gone, a raster
// that cannot be classified) gives back its count the way a marched one
// does, so the request always ends.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/meshes/meshcreationrequest.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshdata.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/marchingcubes/meshcomponents.h"
#include "foundation/voxels/marchingcubes/quadricsimplifier.h"
#include "foundation/voxels/marchingcubes/rasterneighbours.h"
#include "foundation/voxels/marchingcubes/rasterresults.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/render/meshvoxelclassification.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/projectiotypes.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr auto k_blockWait = std::chrono::milliseconds(10);
// 30 s of 10 ms waits.
std::atomic<int> g_blockWaitTries{3000};

std::mutex g_clockMutex;
std::function<std::string()> g_clock;

std::string CreationStamp() {
  const std::lock_guard<std::mutex> lock(g_clockMutex);
  return g_clock ? g_clock() : VF::FileSystem::GenDateTimeSecStr();
}

// The project that shows `meshes`, resolved on the frame thread each time it
// is needed: the attached one for an attached set, else the current one.
VoxelProject* OwnerOf(Core* core, const MeshCreationRequest& request) {
  const ProjectsHost* host = core != nullptr ? ProjectsHost::Of(core) : nullptr;
  if (host == nullptr) return nullptr;
  VoxelProject* project = request.attached ? host->AttachedProject() : host->CurrentProject();
  if (project == nullptr || project->GetMeshSetPtr().get() != request.meshes) return nullptr;
  return project;
}

// A voxel size that is zero, negative or not finite would put every vertex
// at a point or at NaN: that axis is taken as 1, with one warning.
glm::vec3 UsableVoxelSize(glm::vec3 size, const std::string& project) {
  bool replaced = false;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(std::isfinite(size[axis]) && size[axis] > 0.0f)) {
      size[axis] = 1.0f;
      replaced = true;
    }
  }
  if (replaced) {
    Print(1, "The project \"%s\" has a voxel size that is not a positive number; surfaces are scaled by 1 on that "
             "axis.", project.c_str());
  }
  return size;
}

float Clamped01(float value, float fallback) {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, 0.0f, 1.0f);
}

int BytesPerChannel(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8:
      return 1;
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT:
      return 2;
    default:
      return 4;
  }
}

bool IsHalfFloat(Raster::DataType type) {
  return type == Raster::RHF || type == Raster::RGHF || type == Raster::RGBHF || type == Raster::RGBAHF;
}

// 1 where the 16-bit label is not 0: what the classified march reads.
Raster InsideBytesOfLabels(const Raster& labels) {
  Raster inside = Raster::ConstructEmpty(Raster::R8, labels.GetSize());
  const glm::ivec3 size = labels.GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* from = labels.GetScanLinePtr(y, z);
      std::uint8_t* to = inside.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) to[x] = (from[2 * x] | from[2 * x + 1]) != 0 ? 1 : 0;
    }
  return inside;
}

// The ids of one block of the mask octree: its brick while it is loaded (it
// holds the edits not yet saved), else the file's record.
Raster MaskIdsOf(OctreeDriver& octree, int frame, int block) {
  Raster ids = ReadMaskBrick(octree.GetMaskOctreeVoxelGrid(block));
  return ids.Valid() ? ids : octree.GetMaskBlockFromFile(frame, block);
}

// The raster's mask with the same one-voxel border from the neighbours'
// masks as its voxels have, so that a voxel of the border is labelled as in
// the block it belongs to (a border read as unmasked would close every
// surface at the blocks' faces).
BrickTexture PaddedMaskOf(const RasterJob& job, OctreeDriver& octree) {
  const MeshCreationRequest& request = *job.request;
  const glm::ivec3 paddedSize = job.padded.GetSize();
  const glm::ivec3 size = paddedSize - glm::ivec3(1);
  Raster mask = Raster::ConstructEmpty(Raster::R16, paddedSize);
  const auto place = [&mask](const Raster& ids, const glm::ivec3& extent, const glm::ivec3& at) {
    if (!ids.Valid() || ids.GetDataType() != Raster::R16) return;
    const glm::ivec3 part = glm::min(extent, ids.GetSize());
    if (glm::any(glm::lessThanEqual(part, glm::ivec3(0)))) return;
    mask.Place(ids.Crop(glm::ivec3(0), part), at);
  };
  place(MaskIdsOf(octree, request.frame, job.index), size, glm::ivec3(0));
  for (int direction = 0; direction < k_neighbourDirections; ++direction) {
    if (!job.paddedFrom[static_cast<std::size_t>(direction)]) continue;
    const int neighbour = FindOctreeNeighbour(job.index, direction, request.treeK);
    if (neighbour < 0) continue;
    const auto [slab, placement] = GetNeighbourSlab(size, direction);
    place(MaskIdsOf(octree, request.frame, neighbour), slab, placement);
  }
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(mask);
  return brick;
}

// The renderer's mask covers the whole volume at the root block's
// resolution, while a raster below the root holds 2^depth level voxels per
// mask voxel: the raster gets the mask voxel each of its voxels lies in,
// border included (0 beyond the volume), so that the program can read the
// mask at the raster's own voxels.
BrickTexture DenseMaskOfRaster(const RasterJob& job, const BrickTexture& dense) {
  const Raster ids = ReadMaskBrick(dense);
  if (!ids.Valid()) return dense;
  const int depth = job.request->depth;
  const glm::ivec3 paddedSize = job.padded.GetSize();
  // The data part of the mask: the root block's size, the brick being
  // rounded up beyond it.
  const glm::ivec3 covered = glm::min(paddedSize - glm::ivec3(1), ids.GetSize());
  Raster mask = Raster::ConstructEmpty(Raster::R16, paddedSize);
  for (int z = 0; z < paddedSize.z; ++z) {
    const int mz = (job.origin.z + z) >> depth;
    if (mz >= covered.z) continue;
    for (int y = 0; y < paddedSize.y; ++y) {
      const int my = (job.origin.y + y) >> depth;
      if (my >= covered.y) continue;
      const auto* from = reinterpret_cast<const std::uint16_t*>(ids.GetScanLinePtr(my, mz));
      auto* to = reinterpret_cast<std::uint16_t*>(mask.GetScanLinePtr(y, z));
      for (int x = 0; x < paddedSize.x; ++x) {
        const int mx = (job.origin.x + x) >> depth;
        if (mx < covered.x) to[x] = from[mx];
      }
    }
  }
  BrickTexture brick;
  brick.CreatePlaceholder();
  brick.Upload(mask);
  return brick;
}

}  // namespace

void MeshManager::SetCreationClockForTests(std::function<std::string()> clock) {
  const std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}

void MeshManager::SetBlockWaitTriesForTests(int tries) { g_blockWaitTries.store(std::max(tries, 0)); }

// ---------------------------------------------------------------------------
// Request (frame thread)

void MeshManager::CreateMeshFromMask(MeshSet* meshes, ProjectIO::Project& project, VF::Shader* shader,
                                     std::vector<std::uint16_t> labels, int frame, int bitFlagLabels) {
  if (meshes == nullptr || !m_tasks || m_closing.load()) return;
  // Slots start at label 1: a 0 names no surface.
  if (std::find(labels.begin(), labels.end(), std::uint16_t{0}) != labels.end()) {
    Print(1, "The label 0 names no surface; it is left out of the surface request.");
    labels.erase(std::remove(labels.begin(), labels.end(), std::uint16_t{0}), labels.end());
  }
  const bool positiveMask = ConfigManager::GetBoolVariable("positiveMask");
  if (labels.empty() && positiveMask) return;
  if (frame < 0 || frame >= project.GetFrameCount()) {
    Print(1, "The project \"%s\" has no frame %d; no surface is made of it.", project.GetProjectName().c_str(), frame);
    return;
  }

  auto request = std::make_shared<MeshCreationRequest>();
  request->meshes = meshes;
  request->attached = meshes->IsAttached();
  request->project = project;
  request->projectName = project.GetProjectName();
  request->shader = shader;
  request->frame = frame;
  request->labels = std::move(labels);
  request->positiveMask = positiveMask;
  request->components = ConfigManager::GetBoolVariable("mcConnectedComponents");
  request->simplify = ConfigManager::GetBoolVariable("mcSimpl");
  request->bitFlagLabels = bitFlagLabels != 0;
  request->segmentation = m_segmentationMode;
  request->channel = m_creationChannel;
  request->smoothing = std::max(m_smoothingIterations, 0);
  request->dataType = project.GetDataType();
  const int k = project.GetTreeK();
  if (k != 8 && k != 4) {
    Print(1, "The project \"%s\" splits its blocks into %d children; no surface is made of it.",
          request->projectName.c_str(), k);
    return;
  }
  request->treeK = k;

  VoxelProject* owner = OwnerOf(m_core, *request);
  const std::shared_ptr<DenseVoxelRenderer> renderer = owner != nullptr ? owner->GetDVR().lock() : nullptr;
  request->maskOctreePreview = renderer && renderer->GetMaskOctreePreview();
  const int height = std::max(project.GetPyramidHeight(), 0);
  int depth = std::clamp(m_creationDepth, 0, height);
  if (request->maskOctreePreview) {
    const OctreeDriver* octree = owner->GetOctree();
    if (octree->GetIsLevelFixed()) depth = std::clamp(octree->GetFixedLevel(), 0, height);
  } else if (k == 4) {
    depth = 0;
  }
  m_creationDepth = depth;
  request->depth = depth;
  int first = 0;
  int count = 1;
  float edge = 1.0f;
  for (int level = 0; level < depth; ++level) {
    first = first * k + 1;
    count *= k;
    edge *= 0.5f;
  }
  m_rasterBoxEdge = edge;
  request->edge = edge;

  // The merge's share is the extra count. Added rather than set, so work the
  // counter already holds keeps its share.
  AddPendingTasks(count + 1);
  request->baseName = request->projectName + "_" + CreationStamp();

  for (int axis = 0; axis < 3; ++axis) {
    request->region.min[axis] = Clamped01(m_creationRegion.first[axis], 0.0f);
    request->region.max[axis] = Clamped01(m_creationRegion.second[axis], 1.0f);
  }
  const int levelsUp = height - depth;
  const float factor = static_cast<float>(1 << std::clamp(levelsUp, 0, 30));
  const glm::vec3 voxel = UsableVoxelSize(project.GetVoxelSize(), request->projectName);
  request->scale = glm::scale(glm::mat4(1.0f), glm::vec3(factor * voxel.x, factor * voxel.y,
                                                          (k == 4 ? 1.0f : factor) * voxel.z));
  if (owner != nullptr) {
    for (const std::uint16_t label : request->labels) {
      request->maskColours.emplace_back(label, owner->GetMaskColorByID(label));
    }
  }

  // Breadth first, so the j-th box is block first + j.
  std::vector<OctreeBox> boxes{OctreeBox{glm::vec3(0.0f), glm::vec3(1.0f)}};
  for (int level = 0; level < depth; ++level) {
    std::vector<OctreeBox> next;
    next.reserve(boxes.size() * static_cast<std::size_t>(k));
    for (const OctreeBox& box : boxes)
      for (int child = 0; child < k; ++child) next.push_back(OctreeDriver::GetChildBox(box, child, k));
    boxes = std::move(next);
  }

  meshes->SetTransform(glm::mat4(1.0f));
  ResetCreationResults(request->LabelMode());
  m_creation = request;

  const bool watertight = ConfigManager::GetBoolVariable("watertight");
  // A region whose min lies above its max on an axis holds nothing.
  const bool empty = glm::any(glm::greaterThan(request->region.min, request->region.max));
  int queued = 0;
  for (int j = 0; j < count; ++j) {
    const CreationBox box{boxes[static_cast<std::size_t>(j)].min, boxes[static_cast<std::size_t>(j)].max};
    if (empty || !BoxesOverlap(box, request->region)) {
      AddPendingTasks(-1);
      continue;
    }
    auto job = std::make_shared<RasterJob>();
    job->request = request;
    job->index = first + j;
    job->box = box;
    job->local = ComputeLocalRoi(request->region, box, edge, watertight, job->faces);
    m_tasks->AddTask(new Task([this, job](Task::Callback& done) { LoadRasterTask(job, done); }));
    ++queued;
    Print(0, "Raster %d has been pushed to queue.", job->index);
  }
  // No raster reaches the region: only the merge's count is left.
  if (queued == 0) {
    Print(0, "No mesh was found.");
    AddPendingTasks(-1);
  }
}

// ---------------------------------------------------------------------------
// Raster load (pool worker)

Raster MeshManager::WaitForBlock(ProjectIO::Project& project, int frame, int block) {
  const ProjectIO::ProjectImplInterface::Predicate stillNeeded = [this] { return !m_closing.load(); };
  Raster raster = project.GetBlock(frame, block, true, stillNeeded);
  for (int tries = 0; !raster.Valid(); ++tries) {
    if (m_closing.load()) return Raster();
    const std::string failure = project.GetBlockReadFailure(frame, block);
    if (!failure.empty()) {
      Print(1, "%s; the raster of block %d is left out of the surface.", failure.c_str(), block);
      return Raster();
    }
    if (tries >= g_blockWaitTries.load()) {
      Print(1, "The block %d of frame %d of the project \"%s\" did not become readable in time; its raster is left "
               "out of the surface.", block, frame, project.GetProjectName().c_str());
      return Raster();
    }
    std::this_thread::sleep_for(k_blockWait);
    raster = project.GetBlock(frame, block, false, stillNeeded);
  }
  return raster;
}

Raster MeshManager::ReadNeighbourBlock(ProjectIO::Project& project, int block, int direction, int frame,
                                       const glm::ivec3& size) {
  const int neighbour = FindOctreeNeighbour(block, direction, project.GetTreeK());
  if (neighbour < 0) return Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount()), size);
  Raster raster = WaitForBlock(project, frame, neighbour);
  if (!raster.Valid()) return Raster();
  const glm::ivec3 available = raster.GetSize();
  if (glm::any(glm::lessThan(available, size))) {
    Print(1, "The block %d of the project \"%s\" is smaller than its neighbour %d; the raster of block %d is left out "
             "of the surface.", neighbour, project.GetProjectName().c_str(), block, block);
    return Raster();
  }
  return raster.Crop(glm::ivec3(0), size);
}

void MeshManager::LoadRasterTask(const std::shared_ptr<RasterJob>& job, std::function<void()>& done) {
  if (m_closing.load()) return;
  const MeshCreationRequest& request = *job->request;
  ProjectIO::Project project = request.project;
  const Raster block = WaitForBlock(project, request.frame, job->index);
  if (!block.Valid()) {
    ReleaseRaster(job);
    return;
  }
  Print(0, "Raster %d has been loaded.", job->index);
  const glm::ivec3 size = block.GetSize();
  const Raster::DataType type = block.GetDataType();
  const int perEdge = 1 << request.depth;
  job->levelSize = size * perEdge;
  RasterJob& j = *job;
  for (int axis = 0; axis < 3; ++axis) {
    j.origin[axis] = static_cast<int>(static_cast<float>(j.levelSize[axis]) * j.box.min[axis]);
    const float from = static_cast<float>(size[axis]) * j.local.min[axis];
    const int whole = static_cast<int>(from);
    j.range.first[axis] = static_cast<float>(whole) < from ? whole + 1 : whole;
    j.range.end[axis] = static_cast<int>(static_cast<float>(size[axis]) * j.local.max[axis]);
  }

  Raster padded = Raster::ConstructEmpty(type, size + glm::ivec3(1));
  padded.Place(block, glm::ivec3(0));
  const bool x = j.range.end.x == size.x;
  const bool y = j.range.end.y == size.y;
  const bool z = j.range.end.z == size.z;
  const std::array<bool, k_neighbourDirections> wanted = {x, y, z, x && y, x && z, y && z, x && y && z};
  for (int direction = 0; direction < k_neighbourDirections; ++direction) {
    if (!wanted[static_cast<std::size_t>(direction)]) continue;
    if (m_closing.load()) return;
    const auto [slabSize, placement] = GetNeighbourSlab(size, direction);
    const Raster slab = ReadNeighbourBlock(project, job->index, direction, request.frame, slabSize);
    if (!slab.Valid()) {
      ReleaseRaster(job);
      return;
    }
    padded.Place(slab, placement);
    j.paddedFrom[static_cast<std::size_t>(direction)] = true;
  }
  j.box.max += (j.box.max - j.box.min) / glm::vec3(size);

  j.channel = request.channel;
  if (request.LabelOutput() && type != Raster::R16 && type != Raster::RHF) {
    if (IsHalfFloat(type)) {
      Print(1, "The raster of block %d holds several half-float channels, which cannot become one 16-bit label "
               "channel; it is left out of the surface.", job->index);
      ReleaseRaster(job);
      return;
    }
    padded = padded.ConvertToR16Bit(request.channel);
    if (!padded.Valid()) {
      Print(1, "The channel %d of the raster of block %d cannot become 16-bit labels; the raster is left out of the "
               "surface.", request.channel, job->index);
      ReleaseRaster(job);
      return;
    }
    j.channel = 0;
  }
  j.padded = std::move(padded);
  done = [this, job] { FinishRasterLoad(job); };
}

// ---------------------------------------------------------------------------
// Classification (frame thread)

void MeshManager::FinishRasterLoad(const std::shared_ptr<RasterJob>& job) {
  if (m_closing.load()) return;
  const MeshCreationRequest& request = *job->request;
  VoxelProject* owner = OwnerOf(m_core, request);
  const std::shared_ptr<DenseVoxelRenderer> renderer = owner != nullptr ? owner->GetDVR().lock() : nullptr;
  if (!renderer || request.shader == nullptr) {
    Print(1, "The volume renderer of the project \"%s\" is gone; the raster of block %d is left out of the surface.",
          request.projectName.c_str(), job->index);
    m_tasks->AddTask(new Task([this, job] { ReleaseRaster(job); }));
    return;
  }
  MeshVoxelClassification settings;
  for (int axis = 0; axis < 3; ++axis) {
    settings.rangeMin[axis] = job->faces[static_cast<std::size_t>(axis)] ? job->range.first[axis] : -1;
    settings.rangeMax[axis] = job->faces[static_cast<std::size_t>(axis) + 3] ? job->range.end[axis] : -1;
  }
  settings.labelOutput = request.LabelOutput();
  settings.bytesPerChannel = settings.labelOutput ? 2 : BytesPerChannel(request.dataType);
  settings.regionMin = request.region.min;
  settings.regionMax = request.region.max;
  settings.boxMin = job->box.min;
  settings.boxMax = job->box.max;
  settings.channel = job->channel;
  settings.cullOnly = request.segmentation;
  settings.maskOctreeMask = request.maskOctreePreview;
  BrickTexture mask;
  if (request.maskOctreePreview) {
    mask = PaddedMaskOf(*job, *owner->GetOctree());
  } else if (request.depth > 0) {
    mask = DenseMaskOfRaster(*job, renderer->GetMaskBrick());
  } else {
    mask = renderer->GetMaskBrick();
  }
  if (!ExtractMeshVoxelsOnGpu(job->padded, *request.shader, mask, settings)) {
    m_tasks->AddTask(new Task([this, job] { ReleaseRaster(job); }));
    return;
  }
  job->channelByteOffset = static_cast<std::uint32_t>(settings.bytesPerChannel * job->channel);
  m_tasks->AddTask(new Task([this, job] { MarchRasterTask(job); }));
}

// ---------------------------------------------------------------------------
// Marching and merge (pool worker)

void MeshManager::MarchRasterTask(const std::shared_ptr<RasterJob>& job) {
  if (m_closing.load()) return;
  const MeshCreationRequest& request = *job->request;
  if (request.MarchesLabels()) {
    MarchLabelRaster(job->padded, job->range, request.labels, job->origin, job->levelSize, *m_creationResults,
                     request.bitFlagLabels);
  } else if (request.LabelOutput()) {
    // Labels classified for one surface: inside is any label.
    MarchClassifiedRaster(InsideBytesOfLabels(job->padded), job->range, job->origin, job->levelSize,
                          *m_creationResults, 0);
  } else {
    MarchClassifiedRaster(job->padded, job->range, job->origin, job->levelSize, *m_creationResults,
                          job->channelByteOffset);
  }
  job->padded = Raster();
  ReleaseRaster(job);
}

void MeshManager::ReleaseRaster(const std::shared_ptr<RasterJob>& job) {
  if (m_closing.load()) return;
  bool last = false;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    --m_pendingTasks;
    last = m_pendingTasks == 1;
  }
  if (last) MergeCreationResults(job->request);
}

void MeshManager::MergeCreationResults(const std::shared_ptr<const MeshCreationRequest>& shared) {
  const MeshCreationRequest& request = *shared;
  const RasterResults& results = *m_creationResults;
  bool found = false;
  const int slots = static_cast<int>(results.GetSlotCount());
  for (int label = 1; label <= slots && !found; ++label) {
    found = results.GetCount(static_cast<std::uint16_t>(label)) > 0;
  }
  if (!found) {
    // Told before the count goes: a caller that sees the counter at 0 sees
    // the request's last line too.
    Print(0, "No mesh was found.");
    AddPendingTasks(-1);
    return;
  }
  Print(0, "merging per raster results");
  if (!request.components) {
    const std::vector<std::uint16_t> labels =
        request.MarchesLabels() ? request.labels : std::vector<std::uint16_t>{1};
    AddPendingTasks(static_cast<int>(labels.size()) - 1);
    for (const std::uint16_t label : labels) {
      if (m_closing.load()) return;
      std::shared_ptr<MeshData> mesh = request.simplify ? MergeAndSimplifyRasterResults(results, label, false)
                                                        : MergeRasterResults(results, false, label);
      if (mesh) SmoothMeshData(*mesh, static_cast<std::uint32_t>(request.smoothing));
      if (!mesh || mesh->vertexCount == 0 || mesh->triangleCount == 0) {
        AddPendingTasks(-1);
        continue;
      }
      mesh->ComputePackedNormals();
      mesh->Transform(request.scale, true);
      const std::string name = request.baseName + "_" + std::to_string(label) + ".obj";
      m_tasks->AddTask(
          new Task([this, shared, mesh, label, name] { BuildCreatedMeshTask(shared, mesh, label, name); }));
    }
    return;
  }
  std::shared_ptr<MeshData> mesh = request.simplify ? MergeAndSimplifyRasterResults(results, 1, true)
                                                    : MergeRasterResults(results, true, 1);
  std::vector<std::shared_ptr<MeshData>> parts;
  if (mesh) {
    SmoothMeshData(*mesh, static_cast<std::uint32_t>(request.smoothing));
    mesh->ComputePackedNormals();
    mesh->Transform(request.scale, false);
    parts = SplitMeshComponents(*mesh);
  }
  AddPendingTasks(static_cast<int>(parts.size()) - 1);
  for (std::size_t j = 0; j < parts.size(); ++j) {
    const std::string name = request.baseName + "_" + std::to_string(j) + ".obj";
    std::shared_ptr<MeshData> part = parts[j];
    MeshSet* meshes = request.meshes;
    const int colourIndex = static_cast<int>(j);
    m_tasks->AddTask(new Task([this, meshes, part, name, colourIndex] {
      if (m_closing.load()) return;
      PushNewMeshWithColourIndex(meshes, name, CreateSurfaceMesh(*part, name), colourIndex);
    }));
  }
}

void MeshManager::BuildCreatedMeshTask(const std::shared_ptr<const MeshCreationRequest>& request,
                                       const std::shared_ptr<MeshData>& mesh, std::uint16_t label,
                                       const std::string& name) {
  if (m_closing.load() || !request) return;
  std::shared_ptr<SurfaceMesh> surface = CreateSurfaceMesh(*mesh, name);
  std::uint32_t packed = 0;
  for (const auto& [id, colour] : request->maskColours) {
    if (id == label) packed = colour;
  }
  const glm::vec3 colour = packed != 0 ? glm::vec3(static_cast<float>(packed & 0xFFu),
                                                   static_cast<float>((packed >> 8) & 0xFFu),
                                                   static_cast<float>((packed >> 16) & 0xFFu))
                                       : GetVec3Color(label);
  PushNewMesh(request->meshes, name, std::move(surface), colour);
}
