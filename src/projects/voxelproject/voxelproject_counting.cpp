// Automatic counting started from the project: the counter over the
// project's octree, counting points and workers.
#include <algorithm>
#include <cmath>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// Lower bound of the counting threshold, and its value when there is no current render.
constexpr float k_lowestThreshold = 0.003921569f;

}  // namespace

// Without a counter there is nothing to wait for, so the answer is true. With one, it depends on
// the counting point manager's flag, and a missing manager counts as not done.
bool VoxelProject::AreClimbersDone() const {
  if (m_autoCounter == nullptr) return true;
  const CountingPointManager* points = GetCountingPointManager();
  return points != nullptr && points->GetDrawTempPoints();
}

void VoxelProject::TiledConvolution(bool async) {
  // A finished counter also blocks a new start, because m_autoCounter stays set until
  // ResetAutoCounter.
  if (m_autoCounter != nullptr) {
    Print(0, "========== Auto counter running. ==========");
    return;
  }
  const int channel = ConfigManager::GetIntVariable("autoCountChn");
  const int channels = GetChannelCount();
  // The maximum lets channel 0 through even when the project reports no channels; with two
  // channels, 0 and 1 pass.
  if (channel < 0 || channel >= std::max(1, channels)) {
    Print(2, "Auto counting refused: \"autoCountChn\" is %d, and the project has %d channel%s", channel, channels,
          channels == 1 ? "" : "s");
    return;
  }
  RenderSchemes::Render* render = m_renderSchemes != nullptr ? m_renderSchemes->GetCurrentRender() : nullptr;
  float threshold = render != nullptr ? render->GetNativeThreshold(channel, channels > 1).x : k_lowestThreshold;
  // NaN fails both comparisons of std::clamp: the lowest threshold then.
  threshold = std::isnan(threshold) ? k_lowestThreshold : std::clamp(threshold, k_lowestThreshold, 1.0f);

  ProjectIO::Project file = m_projectFile;
  const CountingGeometry geometry = CountingGeometryOf(file);
  ROIManager* roi = GetROIManager();
  const glm::vec3 regionMin = roi != nullptr ? roi->GetMin() : glm::vec3(0.0f);
  const glm::vec3 regionMax = roi != nullptr ? roi->GetMax() : glm::vec3(0.0f);

  // The workers are started once, by the first asynchronous run, and later runs reuse them.
  if (async && !m_haveCountingWorkers) {
    m_taskManager.Start(TaskManager::DefaultWorkerCount(std::thread::hardware_concurrency()));
    m_haveCountingWorkers = true;
  }
  // The counter gets plain pointers to the project's octree and task manager, so it must not
  // outlive the project.
  auto counter = std::make_shared<AutoCounterDisField>(&m_octree, GetCountingPointManager(), &m_taskManager,
                                                       geometry, regionMin, regionMax, threshold, async);
  // Stored before Run, so that AreClimbersDone and the check at the top already see the counter
  // while it runs.
  m_autoCounter = counter;
  counter->Run();
}

void VoxelProject::ResetAutoCounter() { m_autoCounter.reset(); }
