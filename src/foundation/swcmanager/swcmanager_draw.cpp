// The skeleton drawn every frame: tubes along the edges, spheres at the
// vertices, the assisted-tracing helper graph and traces over them, and the
// spheres of a Sholl analysis; and the clipping of all of it by the
// project's cut planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/colorpalette/colorpalette.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"

namespace {

// The helper colours are fixed, while skeleton colours outside proofreading come from the palette
// by type or component.
const glm::ivec3 k_helperEdgeColour(250, 50, 50);
const glm::ivec3 k_onTheFlyColour(219, 181, 86);
const glm::ivec4 k_onTheFlyPointColour(9, 200, 0, 200);
const glm::ivec3 k_tempTraceColour(86, 181, 219);
const glm::ivec3 k_helperNodeColour(200, 200, 200);
const glm::ivec3 k_visitedColour(90, 90, 90);
const glm::ivec3 k_unvisitedColour(160, 93, 27);
const glm::ivec4 k_visitedNodeColour(90, 90, 90, 255);
const glm::ivec4 k_readyNodeColour(90, 20, 255, 255);
// Low against the 255 of the node colours, as the Sholl spheres lie inside one another around the
// same centre.
constexpr int k_shollAlpha = 25;

glm::vec3 Narrow(double x, double y, double z) {
  return glm::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

}  // namespace

// Flag and position change under one lock, so a frame cannot pair a new flag with an old position.
// The position is in the helper graph's own coordinates: Update compares it with nodes before they
// are transformed.
void SWCManager::SetHoveredNode(bool hovered, glm::vec3 position) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_isNodeHovered = hovered;
  m_hoveredNode = position;
}

bool SWCManager::GetVisualizeHelperGraph() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_visualizeHelperGraph;
}

void SWCManager::SetVisualizeHelperGraph(bool visualize) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_visualizeHelperGraph = visualize;
}

bool SWCManager::GetVisualizeAllHelperGraphEdges() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_visualizeAllHelperGraphEdges;
}

void SWCManager::SetVisualizeAllHelperGraphEdges(bool visualize) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_visualizeAllHelperGraphEdges = visualize;
}

void SWCManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  if (renderer == nullptr) return;
  // An edit or a helper-graph recalculation holding the skeleton costs this
  // frame its skeleton, never a longer frame.
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !m_showSWC) return;
  // JoinComponents reads this copy, so a changed setting reaches edge insertion with the next
  // frame that gets this far.
  m_loopControl = ConfigManager::m_variables.GetBool("loopControl");
  m_componentColoring = ConfigManager::m_variables.GetBool("componentColoring");

  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  const float g = transformation != nullptr ? transformation->GetScale() : 1.0f;
  const float k = ConfigManager::m_variables.GetFloat("radiusMultiplier");
  float rows[3];
  // Each entry is a row sum of the upper 3x3 part, so together they are the image of (1, 1, 1)
  // without the translation.
  for (int i = 0; i < 3; ++i) rows[i] = m_transform[0][i] + m_transform[1][i] + m_transform[2][i];
  // The length of that image over the square root of 3. A uniform scale of 2 gives rows of 2, 2, 2
  // and t = sqrt(12 / 3) = 2, and a rotation leaves the result unchanged.
  const float t = std::sqrt((rows[1] * rows[1] + rows[0] * rows[0] + rows[2] * rows[2]) * 0.33333334f);
  // Turns skeleton radii into drawn ones: project scale, skeleton scale and the user's multiplier.
  const float s = g * t * k;

  if (m_graph.vertices.empty() && m_helperNodes.empty()) return;

  const auto mapped = [this](const glm::vec3& p) { return glm::vec3(m_transform * glm::vec4(p, 1.0f)); };
  // A lookup that inserts nothing: the frame must not grow the table.
  const auto colourOf = [this](const SWCP::Vertex& v) -> glm::ivec3 {
    if (m_proofreadMode) return v.visited ? k_visitedColour : k_unvisitedColour;
    if (m_componentColoring) {
      const auto found = m_componentOf.find(v.id);
      const std::int64_t component = found == m_componentOf.end() ? 0 : found->second;
      return GetiVec3Color(static_cast<int>(component % 255));
    }
    return GetiVec3Color(v.type);
  };

  // The pairs are positions in m_graph.vertices, not ids, and are used unchecked, so whatever
  // reorders the vertices has to renew them before releasing the lock.
  for (const auto& [first, second] : m_edgeIndexPairs) {
    const SWCP::Vertex& a = m_graph.vertices[static_cast<std::size_t>(second)];
    const SWCP::Vertex& b = m_graph.vertices[static_cast<std::size_t>(first)];
    renderer->AddVertex(mapped(Narrow(a.x, a.y, a.z)), a.radius * s, colourOf(a));
    renderer->AddVertex(mapped(Narrow(b.x, b.y, b.z)), b.radius * s, colourOf(b));
    // AddVertex takes tube points and sphere centres alike and the closing call tells which they
    // are. Closing after two points gives every edge a tube of its own.
    renderer->EndTubes();
  }

  if (m_visualizeHelperGraph) {
    const double scale = static_cast<double>(s);
    // With all edges shown the width stays in a narrow band: a scale of 0.001 gives 0.00015,
    // raised to 0.0002, and 0.01 gives 0.0015, cut to 0.00026. With few edges shown it simply
    // follows the scale.
    const float h = m_visualizeAllHelperGraphEdges ? static_cast<float>(std::clamp(scale * 0.15, 0.0002, 0.00026))
                                                   : static_cast<float>(scale * 0.25);
    const auto node = [this](std::int32_t index) {
      const point_t& p = m_helperNodes[static_cast<std::size_t>(index)];
      return Narrow(p[0], p[1], p[2]);
    };
    for (const auto& [u, w] : m_helperEdges) {
      // `node` indexes without a check, so bad edges are dropped first. The sign is tested before
      // the cast, which would turn -1 into a huge index.
      if (u < 0 || w < 0 || static_cast<std::size_t>(u) >= m_helperNodes.size() ||
          static_cast<std::size_t>(w) >= m_helperNodes.size())
        continue;
      const glm::vec3 a = node(u);
      const glm::vec3 b = node(w);
      if (!m_visualizeAllHelperGraphEdges) {
        // Compares floats exactly, so a hovered or traced point has to carry the very values
        // Narrow gives for the node. A point off by rounding touches no edge.
        bool touched = m_isNodeHovered && (a == m_hoveredNode || b == m_hoveredNode);
        for (std::size_t i = 0; !touched && i < m_onTheFlyTrace.size(); ++i)
          touched = a == m_onTheFlyTrace[i].second || b == m_onTheFlyTrace[i].second;
        if (!touched) continue;
      }
      renderer->AddVertex(mapped(a), h, k_helperEdgeColour);
      renderer->AddVertex(mapped(b), h, k_helperEdgeColour);
      renderer->EndTubes();
    }
    // A tenth wider than the helper node spheres, which are drawn at s.
    const float traceSize = static_cast<float>(scale * 1.1);
    // A trace needs two points to show anything; a single point gets neither tube nor sphere.
    if (m_onTheFlyTrace.size() >= 2) {
      for (std::size_t i = 0; i + 1 < m_onTheFlyTrace.size(); ++i) {
        renderer->AddVertex(mapped(m_onTheFlyTrace[i].second), traceSize, k_onTheFlyColour);
        renderer->AddVertex(mapped(m_onTheFlyTrace[i + 1].second), traceSize, k_onTheFlyColour);
        renderer->EndTubes();
      }
      for (const TracePoint& p : m_onTheFlyTrace)
        renderer->AddVertex(mapped(p.second), std::max(s, 0.002f), k_onTheFlyPointColour);
      // Ends the sphere batch before the temporary trace adds its tube points.
      renderer->EndSpheres();
    }
    if (m_tempTrace.size() >= 2) {
      for (std::size_t i = 0; i + 1 < m_tempTrace.size(); ++i) {
        renderer->AddVertex(mapped(m_tempTrace[i].second), traceSize, k_tempTraceColour);
        renderer->AddVertex(mapped(m_tempTrace[i + 1].second), traceSize, k_tempTraceColour);
        renderer->EndTubes();
      }
    }
  }

  for (const SWCP::Vertex& v : m_graph.vertices) {
    const glm::vec3 position = mapped(Narrow(v.x, v.y, v.z));
    if (m_proofreadMode) {
      const auto node = m_contractedNodes.find(v.id);
      if (node != m_contractedNodes.end()) {
        // A node that is both visited and ready shows as visited. One that is neither gets no
        // sphere at all, because the `continue` below skips the plain one for every contracted
        // node.
        if (node->second.isVisited) {
          renderer->AddVertex(position, v.radius * 2.0f * s, k_visitedNodeColour);
        } else if (node->second.isReady) {
          renderer->AddVertex(position, v.radius * 2.0f * s, k_readyNodeColour);
        }
        continue;
      }
    }
    renderer->AddVertex(position, v.radius * s, colourOf(v));
  }
  // Shares the batch of the vertex spheres, so one EndSpheres closes both.
  for (const point_t& n : m_helperNodes) renderer->AddVertex(mapped(Narrow(n[0], n[1], n[2])), s, k_helperNodeColour);
  renderer->EndSpheres();

  // The spheres stand where the origin is drawn, M * origin, and scale with
  // the skeleton as its vertices do.
  if (m_hasShollOrigin) {
    const auto origin = m_indexById.find(m_shollOrigin);
    if (origin != m_indexById.end()) {
      const SWCP::Vertex& o = m_graph.vertices[static_cast<std::size_t>(origin->second)];
      const glm::vec3 centre = mapped(Narrow(o.x, o.y, o.z));
      // Goes from the outermost sphere inwards: a radius of 10 and a count of 3 give 30, 20 and 10
      // before scaling. The user's radius multiplier is left out, as these are distances and not
      // thicknesses.
      for (std::int32_t n = m_shollSphereCount; n >= 1; --n) {
        const glm::vec3 colour = GetVec3Color(n);
        renderer->AddVertex(centre, g * m_shollRadius * static_cast<float>(n) * t,
                            glm::ivec4(static_cast<int>(colour.x), static_cast<int>(colour.y),
                                       static_cast<int>(colour.z), k_shollAlpha));
        renderer->EndPoints();
      }
    }
  }
  // Nothing below reads the skeleton, so waiting edits can go on.
  lock.unlock();
  renderer->MarkPersistent();
}

// Takes no lock because it touches none of the manager's members.
void SWCManager::UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project) {
  if (renderer == nullptr) return;
  VoxelProject* voxels = project != nullptr && ConfigManager::m_variables.GetBool("cutSWC")
                             ? BaseProject::ToVoxelProject(project)
                             : nullptr;
  if (voxels == nullptr) {
    // Without this, planes set in an earlier frame would go on cutting after the setting is turned
    // off or the project changes.
    renderer->ClearClipPlanes();
    return;
  }
  renderer->SetClipPlanes(voxels->GetPlaneList(), voxels->GetPlaneCount());
}
