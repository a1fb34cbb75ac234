// What a proofreading session shows in the room: the running figures and
// the result panel on the room's display, the current region's outline,
// and the volume clipped to that region.
#include <array>
#include <memory>

#include "configsettings/configmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"

namespace {

constexpr float k_edgePointSize = 0.0001f;
const glm::ivec4 k_green(0, 255, 0, 255);
const glm::ivec4 k_red(255, 0, 0, 255);

// The project's bounding box, corners ordered component by component.
std::pair<glm::vec3, glm::vec3> ProjectBox(const BaseProject* project) {
  // Without a project or a transformation, a unit box centred on the origin is used, so Normalised
  // still has an extent to divide by.
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return {glm::vec3(-0.5f), glm::vec3(0.5f)};
  const auto [a, b] = transformation->GetBoundingBox();
  return {glm::min(a, b), glm::max(a, b)};
}

// The box as fractions of `outer`; a flat axis of `outer` gives 0.
glm::vec3 Normalised(const glm::vec3& p, const std::pair<glm::vec3, glm::vec3>& outer) {
  glm::vec3 out(0.0f);
  const glm::vec3 extent = outer.second - outer.first;
  // Nothing is clamped: against an outer axis from 10 to 20, 15 gives 0.5 and 9 gives -0.1, as can
  // happen when the region is enlarged past the box.
  for (int i = 0; i < 3; ++i) out[i] = extent[i] != 0.0f ? (p[i] - outer.first[i]) / extent[i] : 0.0f;
  return out;
}

}  // namespace

// Works in stages that drop out separately: the text needs a room, the outline a renderer, the
// clipping a voxel project, and the last two also a valid region.
void CountProofreader::Update(float dt, GeometryRenderer* renderer, RoomManager* room, BaseProject* project) {
  // Added before anything is printed, so the subregion time below includes this frame; time
  // accumulates over repeated visits to a region.
  m_timePerRegion[m_currentRegion] += dt;
  const auto [mean, deviation, error] = ComputeStatistics();
  const float regions = static_cast<float>(m_regions.size());
  if (room != nullptr) {
    room->PushTextline("<c#20a0d0ff>Original Count: %d</c>", m_originalCount);
    room->PushTextline("<c#20a0d0ff>Final Count: %d</c>", m_originalCount + m_additions - m_deletions);
    room->PushTextline("<c#20a0d0ff>Total Count Predicted: %f points</c>", static_cast<double>(regions * mean));
    room->PushTextline("<c#20a0d0ff>False Negatives (Additions): %d</c>", m_additions);
    room->PushTextline("<c#20a0d0ff>False Positives (Deletions): %d</c>", m_deletions);
    room->PushTextline("<c#20a0d0ff>Average Region Count: %f</c>", static_cast<double>(mean));
    room->PushTextline("<c#20a0d0ff>Average Region Variance: +/- %f</c>", static_cast<double>(deviation));
    // Mean and error are per region and are scaled to the whole grid: 27 regions, mean 80 and
    // error 5 print 2160 +/- 135.
    room->PushTextline("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>", static_cast<double>(regions * mean),
                       static_cast<double>(regions * error));
    room->PushTextline("<c#20a0d0ff>Current Subregion Time: %f seconds</c>",
                       static_cast<double>(m_timePerRegion[m_currentRegion]));
  }
  // The figures above appear even without a valid region; the outline indexes m_regions and must
  // not be reached then.
  if (m_currentRegion < 0 || m_currentRegion >= static_cast<int>(m_regions.size())) return;

  if (renderer != nullptr) {
    const glm::vec3 o = m_regions[static_cast<std::size_t>(m_currentRegion)];
    const glm::vec3 s = m_regionSize;
    // Corners are named by the axes along which they lie a full region size away from o.
    const glm::vec3 x = o + glm::vec3(s.x, 0, 0), y = o + glm::vec3(0, s.y, 0), z = o + glm::vec3(0, 0, s.z);
    const glm::vec3 xy = o + glm::vec3(s.x, s.y, 0), xz = o + glm::vec3(s.x, 0, s.z), yz = o + glm::vec3(0, s.y, s.z);
    const glm::vec3 xyz = o + s;
    struct Edge {
      glm::vec3 from, to;
      const glm::ivec4* colour;
    };
    // The four edges of the low z face and the two z edges at low y are green, the other six red,
    // so the outline shows which way the region is turned.
    const std::array<Edge, 12> edges{{{o, x, &k_green},
                                      {o, y, &k_green},
                                      {x, xy, &k_green},
                                      {y, xy, &k_green},
                                      {o, z, &k_green},
                                      {x, xz, &k_green},
                                      {y, yz, &k_red},
                                      {xy, xyz, &k_red},
                                      {z, xz, &k_red},
                                      {z, yz, &k_red},
                                      {xz, xyz, &k_red},
                                      {yz, xyz, &k_red}}};
    for (const Edge& edge : edges) {
      renderer->AddVertex(edge.from, k_edgePointSize, *edge.colour);
      renderer->AddVertex(edge.to, k_edgePointSize, *edge.colour);
      renderer->EndLines();
    }
  }

  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  // Other project types get the figures and the outline but no clipping.
  if (voxels == nullptr) return;
  // The outline keeps the region's exact size, while this box may be a tenth larger on every side,
  // so the clipped volume can reach past the outline.
  const auto [low, high] = GetCurrentRegionBox();
  voxels->GetOctree()->SetRoi(low, high);
  if (RenderSchemes* schemes = voxels->GetRenderSchemes()) {
    if (RenderSchemes::Render* render = schemes->GetCurrentRender()) render->EnableOption("ROI", true, false);
  }
  // The lock keeps the renderer alive through the call; when it is already gone, this step is
  // skipped and the octree keeps its region.
  if (const std::shared_ptr<DenseVoxelRenderer> dvr = voxels->GetDVR().lock()) {
    // The mask is given in fractions of the project's box, not in positions like the octree's
    // region.
    const auto box = ProjectBox(project);
    dvr->ClearMaskRasters(Normalised(low, box), Normalised(high, box), false);
  }
}

// Reads the session record alone, so it works after Finish has cleared the working state or
// LoadSession has read an earlier session.
void CountProofreader::ShowResults(RoomManager* room) const {
  if (room == nullptr) return;
  const ProofreadSession& s = m_session;
  room->PushTextline("<c#20a0d0ff>Proofread Session Results:</c>");
  room->PushTextline("<c#20a0d0ff>Original Count: %d</c>", s.originalCount);
  room->PushTextline("<c#20a0d0ff>Final Count: %d</c>", s.finalCount);
  room->PushTextline("<c#20a0d0ff>Total Count Predicted: %f points</c>", static_cast<double>(s.predictedTotal));
  room->PushTextline("<c#20a0d0ff>False Negatives (Additions): %d</c>", s.additions);
  room->PushTextline("<c#20a0d0ff>False Positives (Deletions): %d</c>", s.deletions);
  room->PushTextline("<c#20a0d0ff>%d of %d Regions Proofed</c>", s.regionsProofed, s.regionCount);
  room->PushTextline("<c#20a0d0ff>Average Region Count: %f</c>", static_cast<double>(s.sampleMean));
  room->PushTextline("<c#20a0d0ff>Average Region Variance: +/- %f</c>", static_cast<double>(s.sampleStandardDeviation));
  // predictedTotal was already multiplied by the region count in Finish, while samplingError is
  // per region and is scaled here.
  room->PushTextline("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>", static_cast<double>(s.predictedTotal),
                     static_cast<double>(s.regionCount * s.samplingError));
  room->PushTextline("<c#20a0d0ff>Total Time to Proof: %f seconds</c>", static_cast<double>(s.proofreadTime));
  room->PushTextline("<c#606060ff>Statistics can be exported with counting points</c>");
  room->PushTextline("<c#606060ff>from the annotations menu.</c>");
}
