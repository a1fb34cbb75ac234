// Proofreading sessions as the counting tool drives them: the grid over the
// region of interest, the start and the end of a session, and the
// corrections. A session is set up and finished on the current project and
// started, resumed and corrected on the main one, as the tool asks.
#include <algorithm>
#include <memory>

#include "foundation/annotationrecords/annotationrecords.h"
#include "foundation/annotationrecords/annotationwriterule.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countingpointrecords.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

CountProofreader* ProofreaderOf(BaseProject* project) {
  return project != nullptr ? project->GetCountProofreader() : nullptr;
}

// The two corners are reordered axis by axis, so callers can rely on low not exceeding high:
// corners (5, 0, 2) and (1, 4, 2) come back as (1, 0, 2) and (5, 4, 2). Without a project or a
// transformation both corners are the origin, a box with no extent.
std::pair<glm::vec3, glm::vec3> BoundingBoxOf(const BaseProject* project) {
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return {glm::vec3(0.0f), glm::vec3(0.0f)};
  const auto [a, b] = transformation->GetBoundingBox();
  return {glm::min(a, b), glm::max(a, b)};
}

// The faces belong to the box: with low 0 and high 10 on an axis, both 0 and 10 pass. If low
// exceeds high on one axis, no point passes, so the corners have to be ordered beforehand.
bool Inside(const glm::vec3& p, const glm::vec3& low, const glm::vec3& high) {
  return p.x >= low.x && p.y >= low.y && p.z >= low.z && p.x <= high.x && p.y <= high.y && p.z <= high.z;
}

}  // namespace

void CountingPointManager::SetupProofreading() {
  VoxelProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  CountProofreader* proofreader = ProofreaderOf(project);
  if (proofreader == nullptr) return;
  // What the proofreader held is dropped before the new box and regions go in; the box is set
  // first, and the same box then filters the points given to BuildRegions.
  proofreader->Reset();
  const ROIManager* roi = project->GetROIManager();
  std::pair<glm::vec3, glm::vec3> box = BoundingBoxOf(project);
  // A drawn region of interest replaces the bounding box entirely; a region that exists but is not
  // drawn leaves the whole volume as the box.
  if (roi != nullptr && roi->GetIsRoiDrawn()) box = {roi->GetMin(), roi->GetMax()};
  proofreader->SetBox(box.first, box.second);
  std::vector<glm::vec3> inside;
  for (const ColorPoint& point : m_points) {
    // Points of a hidden colour are left out just like points outside the box, so the regions are
    // built from what the user has visible at this moment. Showing a colour later changes nothing
    // until setup runs again.
    if (IsColorVisible(point.color) && Inside(point.position, box.first, box.second)) inside.push_back(point.position);
  }
  proofreader->BuildRegions(inside);
}

void CountingPointManager::StartProofreading() {
  CountProofreader* proofreader = ProofreaderOf(m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr);
  if (proofreader == nullptr) return;
  proofreader->Start();
  // State 1 marks a running session, whether started or resumed; StopProofreading sets it back to
  // 0. Without a proofreader the method has already returned, so the state stays as it was.
  m_state = 1;
  SetDrawTempPoints(true);
}

void CountingPointManager::ResumeProofreading() {
  CountProofreader* proofreader = ProofreaderOf(m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr);
  if (proofreader == nullptr) return;
  m_state = 1;
  proofreader->Resume();
  SetDrawTempPoints(true);
}

void CountingPointManager::StopProofreading() {
  // The pending additions become ordinary points first, so the point list is complete before
  // Finish closes the session. This step and the state change happen even when there is no project
  // or proofreader.
  ClearTempPoints(/*commit=*/true);
  m_state = 0;
  VoxelProject* project = m_core != nullptr ? ProjectsHost::Of(m_core)->CurrentProject() : nullptr;
  if (CountProofreader* proofreader = ProofreaderOf(project)) {
    proofreader->Finish();
    // Finish runs whatever the write rule says; the rule decides only whether the result is
    // stored.
    if (AnnotationRecords::MayWrite(m_core)) proofreader->StoreSession();
  }
  m_menusDirty = {true, true};
  if (project != nullptr) {
    ROIManager* roi = project->GetROIManager();
    if (roi != nullptr && roi->GetIsRoiDrawn()) {
      roi->SetShowRoi(true);
      // The volume was clipped to the last region visited: it goes back to
      // the region of interest the user drew.
      project->GetOctree()->SetRoi(roi->GetMin(), roi->GetMax());
    } else {
      // With no region drawn, the clip is widened to the full bounding box, the "ROI" render
      // option is turned off and the mask rasters are cleared. The schemes, the current render and
      // the volume renderer may each be absent, and each is skipped on its own.
      const auto [low, high] = BoundingBoxOf(project);
      project->GetOctree()->SetRoi(low, high);
      if (RenderSchemes* schemes = project->GetRenderSchemes()) {
        if (RenderSchemes::Render* render = schemes->GetCurrentRender()) render->EnableOption("ROI", false, false);
      }
      if (const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
        dvr->ClearMaskRasters(glm::vec3(0.0f), glm::vec3(1.0f), true);
    }
  }
  m_resultTimer = 0.0f;
}

// A correction falls into one of two cases. A point still pending from this session is taken back,
// which lowers the additions; anything else counts as a deletion and is looked up among the
// ordinary points by its id.
void CountingPointManager::EraseProofPoint(const glm::vec3& position, int uniqueID) {
  CountProofreader* proofreader = ProofreaderOf(m_core != nullptr ? ProjectsHost::Of(m_core)->MainProject() : nullptr);
  // The floats are compared exactly, with no tolerance, so the caller has to pass the position as
  // it is held in the list. Of two pending points at the same place, the first is taken.
  const auto pending = std::find_if(m_tempPoints.begin(), m_tempPoints.end(), [&position](const glm::vec3& p) {
    return p.x == position.x && p.y == position.y && p.z == position.z;
  });
  // A pending point has no id, no record and no share in the colour counts yet, so neither the
  // store nor the counts are touched here.
  if (pending != m_tempPoints.end()) {
    m_tempPoints.erase(pending);
    if (proofreader != nullptr) proofreader->ChangeAdditions(false);
    return;
  }
  if (proofreader != nullptr) proofreader->ChangeDeletions(true);
  const auto match = std::find_if(m_points.begin(), m_points.end(),
                                  [uniqueID](const ColorPoint& point) { return point.uniqueID == uniqueID; });
  if (match == m_points.end()) return;
  // The counts are lowered before the erase because match is no longer valid after it.
  --m_countMap[match->color];
  --m_totalCount;
  m_points.erase(match);
  if (MayWrite()) {
    AnnotationRecords::DeleteRecord(*m_database.Get(),
                                    AnnotationRecords::NumberedKey(CountingRecords::k_pointFamily, uniqueID));
  }
}
