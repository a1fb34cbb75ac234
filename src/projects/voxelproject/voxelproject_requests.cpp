// What a voxel project asks of the next draw of its volume: histograms for
// the views that show one, colocalisation, intensity along the ray caster's
// ray, the automatic window and threshold, and mask dilation.
#include <algorithm>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/coretrace.h"
#include "projects/menufeedbackhost.h"
#include "projects/tablethost.h"
#include "projects/voxelproject/automaticlook.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// The tablet is open on `page`.
bool TabletOnPage(const Core* core, int page) {
  const TabletHost* tablet = TabletHost::Of(core);
  return tablet != nullptr && tablet->OpenPage() == page;
}

}  // namespace

void VoxelProject::CreateHistogram() {
  m_calls.Add(Call::CreateHistogram);
  const Core* core = GetCore();
  const MenuFeedbackHost* menus = MenuFeedbackHost::Of(core);
  const bool transferFunctionShown = menus != nullptr && menus->IsTransferFunctionShown();
  if (transferFunctionShown || TabletOnPage(core, 0)) m_octree.SetCreateHistogram(true, 0, false);
}

void VoxelProject::CalculateColoc() {
  m_calls.Add(Call::CalculateColoc);
  if (TabletOnPage(GetCore(), 1) && GetChannelCount() > 1) m_octree.SetCalculateColoc(true);
}

void VoxelProject::AutoWindow() {
  m_calls.Add(Call::AutoWindow);
  m_octree.SetAutoWindowSaturatedPercentage(glm::vec2(0.3f, 0.0f));
  // The root brick's window is the one the project opened with: the
  // driver's histogram spans the type's whole range, where 12-bit CT in
  // 16-bit samples fills five bins. The histogram is asked for only while
  // the root brick is not in.
  const Raster root = m_projectFile.GetBlock(0, 0, true);
  if (root.GetData() == nullptr || m_renderSchemes == nullptr) {
    m_octree.SetCreateHistogram(true, 1, false);
    return;
  }
  const int channels = std::clamp(GetChannelCount(), 1, 4);
  AutomaticLook::ApplyWindows(*m_renderSchemes,
                              AutomaticLook::RootBrickWindows(root, m_projectFile.GetDataType(), channels));
  ShareShaderSettings();
}

void VoxelProject::AutoThreshold() {
  m_calls.Add(Call::AutoThreshold);
  m_octree.SetCreateHistogram(true, 2, false);
}

void VoxelProject::CastRays() {
  m_calls.Add(Call::CastRays);
  m_octree.SetGetIntenVsDis(true);
}

void VoxelProject::DilateMasks(bool start) {
  m_calls.Add(Call::DilateMasks);
  ShellTrace::AddFormat("VoxelProject::DilateMasks(%d)", start ? 1 : 0);
  // Called while the project closes too: without a renderer there is
  // nothing to ask.
  if (m_dvr == nullptr) return;
  if (!start) {
    m_dvr->ClearDilationRequest();
    return;
  }
  if (!m_dvr->IsMaskUpdatePending() || m_dvr->IsDilationPending()) return;
  const ROIManager* roi = GetROIManager();
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  if (roi == nullptr || render == nullptr) return;
  const int channel = roi->GetMaskDilateChannel();
  const glm::vec2 threshold = glm::clamp(render->GetNativeThreshold(channel, GetChannelCount() > 1), 0.0f, 1.0f);
  m_dvr->RequestDilation(channel, threshold);
}
