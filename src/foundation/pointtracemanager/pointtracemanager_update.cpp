// Editing a trace, which rewrites its record, and drawing the traces each
// frame.
#include <string>

#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/pointtracemanager/vfserialisationpointtrace.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// The marker is three times as wide as a trace point, so it stands out from the point it may lie
// on.
constexpr float k_markerScale = 3.0f;
// Out of 255: a marker at an interpolated position is drawn see-through, one at a stored point
// opaque.
constexpr int k_betweenFramesAlpha = 120;

}  // namespace

// Rewrites the whole record of one trace, whatever changed in it. The id must have passed
// IsTraceId, as it indexes m_traces unchecked.
void PointTraceManager::Persist(int colorId) {
  // Trace edits are kept during a session too; only a demonstration holds
  // them back.
  ProjectIO::DBAccessor* store = m_database.Get();
  if (store == nullptr || !AnnotationRecords::MayWrite(nullptr, AnnotationRecords::WriteRule::DemoOnly)) return;
  // The conversion to voxels works on a copy, because the traces in memory must stay in physical
  // units for drawing and for the queries.
  Trace copy = m_traces[static_cast<std::size_t>(colorId)];
  const glm::vec3 voxelSize = AnnotationRecords::VoxelSize(*store);
  for (auto& [frame, position] : copy.pointMap) position = AnnotationRecords::ToVoxels(position, voxelSize);
  AnnotationRecords::WriteRecord(*store, std::string("tracking::") + GetColorNameByID(colorId), copy);
}

void PointTraceManager::InsertPoint(int colorId, Frame frame, const glm::vec3& position) {
  if (!IsTraceId(colorId)) return;
  // A point already stored at this frame is replaced.
  m_traces[static_cast<std::size_t>(colorId)].pointMap[frame] = position;
  Persist(colorId);
}

void PointTraceManager::ErasePoint(int colorId, Frame frame) {
  if (!IsTraceId(colorId)) return;
  // Erasing a frame that holds no point changes nothing in memory, but the record is still
  // rewritten.
  m_traces[static_cast<std::size_t>(colorId)].pointMap.erase(frame);
  Persist(colorId);
}

void PointTraceManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  const float k = ConfigManager::GetFloatVariable("radiusMultiplier");
  if (!m_showPoints || renderer == nullptr) return;
  int currentFrame = -1;
  int frameCount = -1;
  if (VoxelProject* voxels = BaseProject::ToVoxelProject(project)) {
    currentFrame = voxels->GetCurrentFrameId();
    frameCount = voxels->GetFrameCount();
  }
  for (int id = 0; id < k_traceCount; ++id) {
    const Trace& trace = m_traces[static_cast<std::size_t>(id)];
    if (trace.pointMap.empty()) continue;
    const glm::ivec4 colour(GetColorByID(id), 255);
    for (const auto& [frame, position] : trace.pointMap) renderer->AddVertex(position, k * m_defaultPointRadius, colour);
    // In a time series the points just added are closed as a polyline first. The marker then forms
    // a batch of its own, which EndPoints closes below; otherwise EndPoints closes the trace's
    // points.
    if (frameCount > 1) {
      renderer->EndLinesWithPoints();
      // The starting value -1 does not get here: it goes with a frame count of -1, which fails the
      // test above.
      const auto [stored, position] = GetPositionAtFrame(id, static_cast<Frame>(currentFrame));
      if (stored)
        renderer->AddVertex(position, k_markerScale * m_defaultPointRadius * k, colour);
      else
        renderer->AddVertex(position, m_defaultPointRadius * k, glm::ivec4(glm::ivec3(colour), k_betweenFramesAlpha));
    }
    renderer->EndPoints();
  }
}
