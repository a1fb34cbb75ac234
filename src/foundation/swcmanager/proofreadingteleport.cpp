// The proofreading operations that need the project in the room: its
// placement (turning and moving it to the next branch) and its name for the
// proofreading file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/baseproject.h"
#include "vfframework/vfcamera.h"

namespace {

std::string NameOf(const BaseProject* project) { return project != nullptr ? project->GetProjectName() : ""; }

glm::mat4 ModelMatrix(const BaseProject* project) {
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  // The identity stands in for a missing project or transformation, so callers need no case of
  // their own.
  return transformation != nullptr ? transformation->GetModelMatrix() : glm::mat4(1.0f);
}

// The shortest turn of `u` onto `v` (both unit vectors); half a turn about
// `up` when they are opposite and `up` is across them.
glm::quat Turn(const glm::vec3& u, const glm::vec3& v, const glm::vec3& up) {
  // For unit vectors this is twice the cosine of half the angle: 2 when they agree, about 1.41 at
  // a right angle, 0 when opposite. Rounding can take the dot product just below -1, and the max
  // keeps the root from becoming NaN.
  const double s = std::sqrt(std::max(0.0, 2.0 * (1.0 + static_cast<double>(glm::dot(u, v)))));
  if (s < 1e-6) {
    // Taking away the part of `up` along `u` leaves an axis at right angles to `u`, and a
    // quaternion with w = 0 is half a turn about it. With u = (1,0,0) and up = (0,1,0) the axis is
    // (0,1,0). If `up` lies along `u` nothing is left, and the general function decides.
    const glm::vec3 across = up - glm::dot(up, u) * u;
    if (glm::length(across) > 1e-6f) {
      const glm::vec3 axis = glm::normalize(across);
      return glm::quat(0.0f, axis.x, axis.y, axis.z);
    }
  }
  return SWCManager::RotationBetweenVectors(u, v);
}

}  // namespace

bool SWCManager::UndoLastVisit(BaseProject* project) { return UndoLastVisit(NameOf(project)); }

void SWCManager::WriteJSON(BaseProject* project) { WriteJSON(NameOf(project)); }

bool SWCManager::ReadJSON(BaseProject* project) { return ReadJSON(NameOf(project)); }

// A unit vector towards the first unvisited neighbour in adjacency order; zero when the id is
// unknown, no neighbour is left or the two points coincide.
glm::vec3 SWCManager::GetDirectionToUnvisitedNeighbour(std::int64_t id, BaseProject* project) {
  const glm::mat4 model = ModelMatrix(project);
  const std::lock_guard<std::mutex> lock(m_mutex);
  const auto self = m_indexById.find(id);
  const auto neighbours = m_adjacency.find(id);
  if (self == m_indexById.end() || neighbours == m_adjacency.end()) return glm::vec3(0.0f);
  const glm::mat4 m = model * m_transform;
  const auto position = [this](std::int32_t index) {
    const SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(index)];
    return glm::vec4(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z), 1.0f);
  };
  for (const std::int64_t next : neighbours->second) {
    const auto found = m_indexById.find(next);
    if (found == m_indexById.end() || m_graph.vertices[static_cast<std::size_t>(found->second)].visited) continue;
    // Both points are transformed before the subtraction, so translation cancels out while
    // rotation and scale still count.
    const glm::vec3 difference = glm::vec3(m * position(found->second)) - glm::vec3(m * position(self->second));
    const float length = glm::length(difference);
    return length > 0.0f ? difference / length : glm::vec3(0.0f);
  }
  return glm::vec3(0.0f);
}

void SWCManager::TeleportToNextNode(BaseProject* project, VF::Camera* camera, glm::vec3 target) {
  if (project == nullptr || camera == nullptr) return;
  ITransformation* transformation = project->GetTransformation();
  if (transformation == nullptr) return;
  // This call and the next each lock m_mutex, which is not recursive, so it must not be held here.
  const std::int64_t branch = GetNextBranchNode();
  if (branch == -1) return;
  const glm::vec3 direction = GetDirectionToUnvisitedNeighbour(branch, project);
  const glm::vec3 eye = camera->GetEye();
  // With the camera at the origin there is no direction to turn to: the
  // project only moves.
  if (glm::length(direction) > 0.0f && glm::length(eye) > 0.0f) {
    const glm::vec3 u = glm::normalize(direction);
    const glm::vec3 v = glm::normalize(eye);
    const glm::mat4 turn = glm::mat4_cast(Turn(u, v, camera->GetUp()));
    // Multiplied from the left, the new turn acts after the rotation the project already has.
    transformation->SetRotation(turn * transformation->GetRotation());
  }
  glm::vec4 position(0.0f, 0.0f, 0.0f, 1.0f);
  glm::mat4 skeleton(1.0f);
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_indexById.find(branch);
    // The mutex was free since the branch was chosen, so its id is looked up again instead of
    // being assumed present.
    if (found == m_indexById.end()) return;
    const SWCP::Vertex& vertex = m_graph.vertices[static_cast<std::size_t>(found->second)];
    position =
        glm::vec4(static_cast<float>(vertex.x), static_cast<float>(vertex.y), static_cast<float>(vertex.z), 1.0f);
    skeleton = m_transform;
  }
  // The model matrix is read only after SetRotation, so the offset is measured from the turned
  // placement.
  const glm::vec3 placed = glm::vec3(transformation->GetModelMatrix() * skeleton * position);
  // The position shifts by the way from the node to the target, plus a quarter unit along the
  // camera's direction: a node placed at (1,0,0) with target (0,0,0) adds (-1,0,0) before that
  // quarter.
  transformation->SetPosition(target - placed + transformation->GetPosition() + 0.25f * camera->GetDirection());
}
