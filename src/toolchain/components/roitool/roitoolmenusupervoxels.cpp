// Supervoxels of the box: the block under it read at the coarsest level,
// the voxels inside the current render's threshold as the seed mask, the
// segmentation on a worker, and the labels as the renderer's new mask on
// the frame thread. The task holds the handler and the renderer weakly: a
// completion after the panel or the project went does nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "pythonengine/pythonengine.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

float SliderValue(VF::GUI::Element* element) {
  auto* slider = dynamic_cast<VF::GUI::Slider*>(element);
  return slider != nullptr ? slider->GetValue() : 0.0f;
}

template <typename Sample>
bool Inside(const std::uint8_t* at, double lower, double upper) {
  Sample v;
  std::memcpy(&v, at, sizeof v);
  return lower < static_cast<double>(v) && static_cast<double>(v) < upper;
}

}  // namespace

struct RoiToolMenuHandler::SupervoxelJob {
  Raster block;
  Raster mask;
  glm::vec3 origin{0.0f};
  float compactness = 0.0f;
  int count = 0;
  // The box the labels span, in the driver's local space, and how many
  // of their voxels per axis span it (the block's size).
  glm::vec3 boxMin{0.0f};
  glm::vec3 boxMax{0.0f};
  glm::ivec3 labelExtent{0};
  std::weak_ptr<DenseVoxelRenderer> renderer;
  std::weak_ptr<RoiToolMenuHandler*> handler;
};

Raster RoiToolMenuHandler::ThresholdMask(const Raster& block, int channels, double lower, double upper,
                                         bool& any) {
  any = false;
  const glm::ivec3 size = block.GetSize();
  Raster mask = Raster::ConstructEmpty(Raster::R8, size);
  if (channels < 1 || block.GetData() == nullptr || mask.GetData() == nullptr) return mask;
  const std::size_t bytes = block.GetBytesPerVoxel() / static_cast<std::size_t>(channels);
  if (bytes != 1 && bytes != 2 && bytes != 4) return mask;
  const std::size_t voxel = block.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = block.GetScanLinePtr(y, z);
      std::uint8_t* out = mask.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        const std::uint8_t* v = row + static_cast<std::size_t>(x) * voxel;
        for (int c = 0; c < channels; ++c, v += bytes) {
          const bool in = bytes == 1   ? Inside<std::uint8_t>(v, lower, upper)
                          : bytes == 2 ? Inside<std::uint16_t>(v, lower, upper)
                                       : Inside<std::uint32_t>(v, lower, upper);
          if (in) {
            out[x] = 1;
            any = true;
            break;
          }
        }
      }
    }
  return mask;
}

void RoiToolMenuHandler::ShowSupervoxelIcon(bool shown) {
  MenuElements::SetVisible(Find("supervoxelLoadingIcon"), shown);
}

void RoiToolMenuHandler::CreateSupervoxels() {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  if (project == nullptr || rois == nullptr) return;
  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render = schemes != nullptr ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  RenderSchemes::Render::Vec2Uniform* threshold = render != nullptr ? render->GetVec2Uniform("Threshold") : nullptr;
  if (threshold == nullptr) {
    HudText("This render has no threshold to select voxels from.");
    return;
  }
  glm::vec2 range = threshold->GetShaderValue();
  if (std::isnan(range.x) || std::isnan(range.y)) {
    HudText("The render's threshold is not a number; no supervoxels.");
    return;
  }
  range = glm::clamp(range, glm::vec2(0.0f), glm::vec2(1.0f));
  const float compactness = SliderValue(Find("segmentCompactnessSlider"));
  const float asked = SliderValue(Find("segmentCountSlider"));
  if (!(compactness > 0.0f) || !std::isfinite(compactness) || !(asked >= 1.0f && asked <= 65535.0f)) {
    Print(1, "Supervoxels: a segment count of %g and a compactness of %g cannot be segmented", asked, compactness);
    HudText("Supervoxels need a segment count of 1 to 65535 and a positive compactness.");
    return;
  }

  ProjectIO::Project file = project->GetProjectFile();
  const glm::vec3 voxel = file.GetVoxelSize();
  const glm::vec3 stack = project->GetStackSize();
  // The box in voxels, held inside the data before anything is read.
  const glm::vec3 voxels = stack / voxel;
  glm::vec3 a = glm::clamp((0.5f * stack + rois->GetMin()) / voxel, glm::vec3(0.0f), voxels);
  glm::vec3 b = glm::clamp((0.5f * stack + rois->GetMax()) / voxel, glm::vec3(0.0f), voxels);
  const glm::vec3 origin = glm::min(a, b);
  const glm::vec3 extent = glm::abs(b - a);
  // NaN corners fail the comparison too.
  if (!glm::all(glm::greaterThanEqual(extent, glm::vec3(1.0f)))) {
    HudText("The box holds no voxels to make supervoxels of.");
    return;
  }
  Raster block = GetCustomBlock(file, 0, file.GetPyramidHeight(), origin, extent, false);
  block = block.Resize(file.GetBlockSize(), true);
  if (block.GetData() == nullptr) {
    HudText("The box's voxels could not be read.");
    return;
  }
  ShowSupervoxelIcon(true);
  MarkOtherHandMenuDirty();
  const int channels = std::max(1, static_cast<int>(file.GetChannelCount()));
  const std::size_t bytes = block.GetBytesPerVoxel() / static_cast<std::size_t>(channels);
  const double largest = bytes >= 4 ? 4294967295.0 : std::ldexp(1.0, static_cast<int>(8 * bytes)) - 1.0;
  bool any = false;
  Raster mask = ThresholdMask(block, channels, range.x * largest, range.y * largest, any);
  if (!any) {
    ShowSupervoxelIcon(false);
    RefreshMenu();
    MarkOtherHandMenuDirty();
    return;
  }
  auto job = std::make_shared<SupervoxelJob>();
  job->block = block;
  job->mask = mask;
  job->origin = origin;
  job->compactness = compactness;
  job->count = static_cast<int>(std::lround(asked));
  job->boxMin = origin * voxel - 0.5f * stack;
  job->boxMax = (origin + extent) * voxel - 0.5f * stack;
  job->labelExtent = glm::ivec3(file.GetBlockSize());
  job->renderer = renderer;
  job->handler = m_self;
  TaskManager::GetInstance()->AddTask(
      new Task([job](Task::Callback& completion) { RunSupervoxelTask(job, completion); }));
}

void RoiToolMenuHandler::RunSupervoxelTask(const std::shared_ptr<SupervoxelJob>& job, std::function<void()>& completion) {
  // Only the job's own copies are read here; the project and the panel are
  // looked at again on the frame thread.
  auto reason = std::make_shared<std::string>();
  auto result = std::make_shared<Raster>(SLIC(job->block, job->mask, job->origin, job->compactness, job->count,
                                              reason.get()));
  completion = [job, result, reason] {
    const std::shared_ptr<RoiToolMenuHandler*> handler = job->handler.lock();
    if (handler && *handler != nullptr) (*handler)->FinishSupervoxels(*job, *result, *reason);
  };
}

void RoiToolMenuHandler::FinishSupervoxels(const SupervoxelJob& job, const Raster& result, const std::string& reason) {
  ShowSupervoxelIcon(false);
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  const std::shared_ptr<DenseVoxelRenderer> renderer = job.renderer.lock();
  // Another project, or this one closed and opened again: not ours.
  if (project == nullptr || rois == nullptr || renderer == nullptr || Renderer() != renderer || !rois->GetLocked())
    return;
  const std::shared_ptr<Raster> masks = renderer->GetMaskRaster();
  if (result.GetData() == nullptr || masks == nullptr || result.GetSize() != masks->GetSize() ||
      result.GetDataType() != masks->GetDataType()) {
    // The user's masks stay: nothing replaces them by an empty or foreign
    // raster.
    HudText("Supervoxels could not be computed: " +
            (result.GetData() == nullptr ? reason : std::string("the labels do not fit the mask brick")));
    return;
  }
  renderer->UploadMaskRaster(false);
  *renderer->GetMaskRaster() = result;
  renderer->UploadMaskRaster(true);
  renderer->SetMaskUpdatePending(true);
  OctreeDriver* octree = project->GetOctree();
  // The masks shown and saved while the box is locked are the mask
  // octree's bricks: "overwrite existing masks" has to reach them too, or
  // the user would see nothing change and unlocking would save nothing.
  if (octree != nullptr) octree->WriteLabelsIntoMaskOctree(result, job.labelExtent, job.boxMin, job.boxMax);
  project->CreateHistogram();
  project->CalculateColoc();
  if (octree != nullptr) octree->SetCountVolume(true);
  MarkOtherHandMenuDirty();
}
