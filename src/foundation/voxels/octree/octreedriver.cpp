#include "foundation/voxels/octree/octreedriver.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "configsettings/configmanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/roimanager/roimanager.h"
#include "misc/logging.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "vfframework/vfcommon.h"
#include "vfframework/vfglcapabilities.h"
#include "vfframework/vfopengl.h"

namespace {
constexpr std::int64_t k_neverUsed = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t k_initialMemoryBudget = 1073741824ull;
constexpr int k_minimumBudgetBricks = 27;
}  // namespace

OctreeDriver::OctreeDriver() : m_cacheHeap(&m_lastUse), m_sharedView(std::make_shared<SharedView>()) {}

OctreeDriver::~OctreeDriver() {
  DetachFromRoiManager();
  // The context may be gone at exit, or the name may be another context's.
  if (m_brickRecords != 0 && glIsBuffer != nullptr && glIsBuffer(m_brickRecords) == GL_TRUE)
    glDeleteBuffers(1, &m_brickRecords);
}

void OctreeDriver::DetachFromRoiManager() {
  if (m_roiManager == nullptr) return;
  ROIManager* manager = m_roiManager;
  // Painted blocks are read back from this driver's bricks: once it goes
  // nobody can save them, so they are written now, while it and the context
  // live. The attached project's manager leaves its blocks to the tools.
  if (manager->GetOctreeDriver() == this && manager->GetMaskOctreeFile() == &m_maskFile &&
      !manager->GetIsAttached()) {
    int node = GetNextMaskBlockToSave();
    if (node != -1) AppendMaskOctreeIndex(true);
    for (; node != -1; node = GetNextMaskBlockToSave()) manager->SaveMaskBlock(static_cast<std::uint32_t>(node), false);
  }
  m_roiManager = nullptr;
  m_maskFile.SetROIManager(nullptr);
  // A driver that goes must not be reached through its manager.
  if (manager->GetOctreeDriver() == this) {
    manager->SetOctreeDriver(nullptr);
    manager->SetRenderer(nullptr);
  }
  // A manager that writes into another driver's file is that driver's to
  // release.
  if (manager->GetMaskOctreeFile() != &m_maskFile) return;
  // Appends already queued write into this file: let them finish before it
  // changes or goes.
  manager->WaitForMaskAppends();
  manager->SetMaskOctreeFile(nullptr);
}

void OctreeDriver::QueryFreeVideoMemory() {
  m_freeVRamKB = {0, 0, 0, 0};
  const VoxelHost* host = m_host != nullptr ? m_host : VoxelHost::Installed();
  if (host != nullptr && host->HasVideoMemoryQuery()) {
    glGetIntegerv(static_cast<GLenum>(host->VideoMemoryQuery()), m_freeVRamKB.data());
    return;
  }
  // Without a query the answer would be 0 and nothing could ever be
  // admitted: assume the configured amount, less what the bricks hold.
  const std::int64_t configuredKB =
      static_cast<std::int64_t>(std::max(0, ConfigManager::GetIntVariable("fallbackVideoMemoryMB"))) * 1024;
  const std::int64_t usedKB = static_cast<std::int64_t>(m_loadedBlockCount.load()) * m_blockBytes / 1024;
  const std::int64_t freeKB = std::clamp<std::int64_t>(configuredKB - usedKB, 0, std::numeric_limits<std::int32_t>::max());
  m_freeVRamKB[0] = static_cast<std::int32_t>(freeKB);
}

bool OctreeDriver::IsMaskPreviewOn() const { return m_renderer != nullptr && m_renderer->GetMaskOctreePreview(); }

int OctreeDriver::GetConfiguredDepthBudget() const { return ConfigManager::GetIntVariable("maxLevel"); }

void OctreeDriver::Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* renderSchemes,
                        DenseVoxelRenderer* renderer, Core* core, bool isAttached, ROIManager* roiManager) {
  // The blocks painted in the file shown until now are saved before its
  // bricks go.
  DetachFromRoiManager();
  m_isAttached = isAttached;
  m_project = std::move(project);
  m_blockSize = m_project.GetBlockSize();
  m_treeK = m_project.GetTreeK();
  m_pyramidHeight = m_project.GetPyramidHeight();
  m_blockCountPerFrame =
      (m_treeK > 1 && m_pyramidHeight >= 0) ? (ipow(m_treeK, m_pyramidHeight + 1) - 1) / (m_treeK - 1) : 0;
  const std::size_t nodes = static_cast<std::size_t>(std::max(0, m_blockCountPerFrame));

  m_bricks.assign(nodes, BrickSlot{});
  for (BrickSlot& slot : m_bricks) slot.texture.CreatePlaceholder();
  m_emptyBlocks.assign(nodes, false);
  m_failedBricks.clear();
  m_readFailure.clear();
  m_leafBlocks.assign(nodes, false);
  m_roiBlocks.assign(nodes, true);
  {
    std::lock_guard<std::mutex> lock(m_cacheHeapMutex);
    m_lastUse.assign(nodes, k_neverUsed);
    m_cacheHeap.Clear();
  }

  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(m_project.GetDataType(), m_project.GetChannelCount());
  m_blockBytes = static_cast<std::int64_t>(Raster::GetBytesPerVoxel(rasterType)) * m_blockSize.x * m_blockSize.y *
                 m_blockSize.z;
  m_transformation = transformation;
  m_renderSchemes = renderSchemes;
  m_renderer = renderer;

  m_maskBricks.clear();
  m_maskBlockUpdated.clear();
  if (m_renderer != nullptr) {
    m_maskBlockSize = (m_blockSize + 3) / 4 * 4;
    m_renderer->SetMaskBrickSize(m_blockSize);
    m_maskBlockUpdated.assign(nodes, true);
    m_maskBricks.assign(nodes, MaskBrick{});
    for (MaskBrick& brick : m_maskBricks) brick.texture.CreatePlaceholder();
    m_maskFile.Init(m_project.GetPathToVxkFile(),
                    MaskOctreeGeometry{m_blockSize, m_project.GetFrameCount(), m_pyramidHeight, m_treeK});
  }

  m_core = core;
  m_host = VoxelHost::Of(core);
  // The own project's ROI manager writes the records this file reserves;
  // the manager of the project in the room's slot may be another project's.
  m_roiManager = roiManager;
  m_maskFile.SetROIManager(m_roiManager);
  if (m_roiManager != nullptr) {
    m_roiManager->SetMaskOctreeFile(&m_maskFile);
    m_roiManager->SetOctreeDriver(this);
    m_roiManager->SetRenderer(renderer);
  }
  m_frame = 0;
  m_useCounter = 0;
  m_useHeadClipping = true;

  m_loadedBlockCount = 0;
  m_loadedMaskBlockCount = 0;
  m_memoryBudget = k_initialMemoryBudget;

  QueryFreeVideoMemory();
  const std::uint64_t freeKB = static_cast<std::uint64_t>(std::max(0, m_freeVRamKB[0]));
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_blockBytes));
  m_vramBudget = std::max(freeKB * 8192 / 10, k_minimumBudgetBricks * blockBytes);
  m_maskBlockBytes = 2ll * m_maskBlockSize.x * m_maskBlockSize.y * m_maskBlockSize.z;
  m_maxCachedBlockCount = m_blockBytes > 0 ? static_cast<int>(m_vramBudget / blockBytes) : 0;
  m_maxCachedBlockCountWithMasks =
      m_blockBytes > 0 ? static_cast<int>(m_vramBudget / (blockBytes + static_cast<std::uint64_t>(m_maskBlockBytes))) : 0;

  m_pixelsPerRadian = 1.0f;
  m_cutPlaneCount = 0;
  m_cutPlaneIndex = 0;
  m_savedProjectCacheSize = 0;
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    m_cutPlanes.assign(k_maxCutPlanes, glm::vec4(0.0f));
  }

  m_ignoreMaskOctree = false;
  m_multiplayerActive = false;
  m_useRoi = false;
  m_countVolume = false;
  m_forceHighRes = false;
  m_maskedVolumes.assign(65536, 0.0f);
  m_maskID = 1;
  m_resolutionMode = 0;
  m_savedResolutionMode = 0;
  m_savedFixedLevel = 0;
  m_maxFixedLevel = m_pyramidHeight;
  const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
  m_fixedLevel = maxLevel != 0 ? std::min(maxLevel - 1, m_pyramidHeight) : m_pyramidHeight;

  m_autoWindowSaturation = glm::vec2(0.0f);
  m_orthogonalPatchesEnabled = false;
  {
    // Creating the targets binds them; the caller's framebuffers stay bound.
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    for (VF::FBO& target : m_patchTargets) target.Init(512, 512, false, true, true, false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  }
  m_patchTransform = glm::mat4(1.0f);
  m_patchCentre = glm::vec3(0.0f);
  m_patchSize = 0.0f;
  {
    std::lock_guard<std::mutex> lock(m_drawListMutex);
    m_drawList.clear();
  }
  m_finishedBlocks.clear();

  // Made again at its first use, at this project's mask block size.
  m_placeholderMask = BrickTexture();
  PublishSnapshot();
}

// Made at its first use: a block of it is filled and uploaded whole, which
// for a project of one large brick cost as much as the brick's own upload
// before the first brick could even be asked for, and a still picture or
// a view without mask editing never binds it.
BrickTexture& OctreeDriver::PlaceholderMask() {
  if (m_placeholderMask.GetTextureID() == 0 && m_renderer != nullptr) {
    // Every byte 0xFF makes every voxel 0xFFFF.
    Raster placeholder = Raster::ConstructEmpty(Raster::R16, m_maskBlockSize);
    std::fill_n(placeholder.GetData(), placeholder.GetDataSize(), std::uint8_t{0xFF});
    m_placeholderMask.CreatePlaceholder();
    m_placeholderMask.Upload(std::move(placeholder));
  }
  return m_placeholderMask;
}

void OctreeDriver::SetFrame(int frame) {
  if (frame == m_frame) return;
  // The painting of the frame being left belongs to that frame's records.
  if (IsMaskPreviewOn()) FlushPendingMaskEdits();
  m_frame = frame;
  if (IsMaskPreviewOn()) ClearMaskNodes(false, true);
}

void OctreeDriver::SetRoi(const glm::vec3& min, const glm::vec3& max) {
  m_roiMin = min;
  m_roiMax = max;
  m_useRoi = true;
}

bool OctreeDriver::CanKeyFramingProceed() const {
  if (m_missingBlockCount == 0) return true;
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_blockBytes));
  return (m_loadedBlockCount.load() + 1) * blockBytes > m_memoryBudget;
}

void OctreeDriver::Update() {
  QueryFreeVideoMemory();
  const std::uint64_t blockBytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, m_blockBytes));
  const std::uint64_t freeBytes = static_cast<std::uint64_t>(std::max(0, m_freeVRamKB[0])) * 1024;
  m_memoryBudget = (m_loadedBlockCount.load() * blockBytes + freeBytes) * 80 / 100;
  m_missingBlockCount = 0;
  m_uploadedBlockCount = 0;

  if (m_blockCountPerFrame <= 0 || m_project.GetFrameCount() == 0) return;

  const bool sessionUser = m_host != nullptr && m_host->IsSessionUser();
  const bool narrationBusy = m_host != nullptr && m_host->IsNarrationBusy();
  m_multiplayerActive = m_host != nullptr && m_host->IsSessionActive();
  const bool wasIgnoring = m_ignoreMaskOctree;
  m_ignoreMaskOctree = (m_ignoreMaskOctree && (narrationBusy || sessionUser)) || sessionUser;
  if (wasIgnoring && !m_ignoreMaskOctree) ResetMaskRasterUpdated(true);

  const OctreeBox rootBox{m_transformation->GetBoundingBox().first, m_transformation->GetBoundingBox().second};
  glm::mat4 combined(1.0f);
  if (m_useFakeHeadPosition || m_host == nullptr) {
    m_headPosition = m_fakeHeadPosition;
  } else {
    m_headPosition = m_host->HeadPosition();
  }
  if (m_host != nullptr) combined = m_host->VrMatrix();
  m_viewDirection = glm::normalize(glm::vec3(combined * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f)));

  const glm::mat4 model = m_transformation->GetCorrectedTransform();
  m_lodCamera.SetClipPlanes(0.007f, 100.0f);
  m_lodCamera.SetEye(m_headPosition);
  if (m_lodCameraTaken) m_lodCamera.Update();
  m_lodFrustum = ViewFrustum(m_lodCamera.GetProjection() * m_lodCamera.GetView() * model);

  const glm::mat4 worldToLocal = m_transformation->GetInverseCorrectedTransform();
  m_headPositionLocal = glm::vec3(worldToLocal * glm::vec4(m_headPosition, 1.0f));
  m_viewDirectionLocal = glm::normalize(glm::vec3(worldToLocal * glm::vec4(m_viewDirection, 0.0f)));

  const bool preview = IsMaskPreviewOn();
  const int maxLevel = GetConfiguredDepthBudget();
  const int depthBudget = preview ? m_fixedLevel + 1 : maxLevel;

  if ((m_resolutionMode == 0 || depthBudget == 1) && !(m_bricks[0].loaded && m_bricks[0].frame == m_frame) &&
      !HasReadFailed(0)) {
    FetchRoot();
  }

  m_lastUse[0] = m_useCounter++;
  m_requests.clear();

  if (m_project.GetFrameCount() == 0) return;
  m_traversalView = MakeSnapshot();
  m_outlineBricks = ConfigManager::GetBoolVariable("showSubBoundBoxs");
  if (m_ignoreMaskOctree) {
    TraverseLevelOfDetail(0, rootBox, maxLevel);
  } else if (m_resolutionMode == 0) {
    TraverseLevelOfDetail(0, rootBox, depthBudget);
  } else {
    TraverseFixedLevel(0, rootBox);
    DrawSubBoundingBoxes();
  }
  m_useRoi = false;
  PublishSnapshot();

  std::stable_sort(m_requests.begin(), m_requests.end(),
                   [](const BlockRequest& a, const BlockRequest& b) { return a.distance < b.distance; });
  for (const BlockRequest& request : m_requests) LoadRequestedBlock(request);

  EnforceBudgets();
}

void OctreeDriver::SetCreateHistogram(bool request, int mode, bool withMaskStatistics) {
  if (m_createHistogram) return;
  m_createHistogram = request;
  m_histogramMode = mode;
  m_histogramWithMaskStatistics = withMaskStatistics;
}

int OctreeDriver::GetCutPlaneCount() const {
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  return m_cutPlaneCount;
}
