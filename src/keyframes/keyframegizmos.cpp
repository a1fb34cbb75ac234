/*
 * Turns a camera pose and a frustum matrix into lines and billboards queued on the renderer.
 * Corners of the [-1, 1] cube go through the matrix into camera space, then through the camera's
 * pose into the room. All mapping is done before the first vertex is added, so a damaged matrix
 * queues nothing and is logged once.
 */
#include "keyframes/keyframegizmos.h"

#include <array>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"

namespace {

// Bit 0 of the index selects x, bit 1 y and bit 2 z: index 5 is (1, -1, 1). Corners i and i + 4
// therefore differ only in z, which the blending and the side edges below rely on.
constexpr std::array<glm::vec3, 8> k_cube = {glm::vec3(-1, -1, -1), glm::vec3(1, -1, -1), glm::vec3(-1, 1, -1),
                                             glm::vec3(1, 1, -1),   glm::vec3(-1, -1, 1), glm::vec3(1, -1, 1),
                                             glm::vec3(-1, 1, 1),   glm::vec3(1, 1, 1)};
constexpr float k_vertexSize = 0.001f;
constexpr float k_billboardSize = 0.0012f;

// F x (c, 1) divided by its fourth component; false when that is zero or the
// result is not a number (a damaged stored projection).
bool MapCorner(const glm::mat4& frustum, const glm::vec3& corner, glm::vec3& out) {
  const glm::vec4 mapped = frustum * glm::vec4(corner, 1.0f);
  if (mapped.w == 0.0f) return false;
  out = glm::vec3(mapped) / mapped.w;
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

void WarnOnce() {
  // Shared by all callers, as the gizmos are drawn anew each frame and would otherwise flood the
  // log.
  static bool warned = false;
  if (warned) return;
  warned = true;
  Print(1, "The project's stored frustum maps a corner to infinity; its key-frame cameras are not drawn.");
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

}  // namespace

bool QueueCameraGizmo(GeometryRenderer& renderer, const glm::mat4& frustum, const glm::vec3& position,
                      const glm::quat& rotation, const glm::ivec3& colour, const VF::TexturePtr& label) {
  // Rotates first, then moves: the camera's own origin lands on position.
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  // Entries 0 to 3 become the first face and 4 to 7 the shortened second one. With faces 0.1 and
  // 100 units away, the second ends up about 0.25 away.
  std::array<glm::vec3, 8> p{};
  for (std::size_t i = 0; i < 8; ++i) {
    glm::vec3 mapped;
    if (!MapCorner(frustum, k_cube[i], mapped)) {
      WarnOnce();
      return false;
    }
    p[i] = glm::vec3(m * glm::vec4(mapped, 1.0f));
  }
  // The second face sits just beyond the first: a short, camera-shaped
  // frustum rather than the whole view volume.
  for (std::size_t i = 4; i < 8; ++i) p[i] = 0.9985f * p[i - 4] + 0.0015f * p[i];
  glm::vec3 anchor;
  if (label && !MapCorner(frustum, glm::vec3(0.825f, -0.75f, -1.0f), anchor)) {
    WarnOnce();
    return false;
  }
  const glm::ivec4 a(colour, 75), b(colour, 0);
  // Corners 1 and 2 lie diagonally opposite, so the order 0, 1, 3, 2, 0 follows the edges without
  // crossing the face.
  for (int i : {0, 1, 3, 2, 0}) renderer.AddVertex(p[static_cast<std::size_t>(i)], k_vertexSize, a);
  renderer.EndLines();
  // Each side edge fades from alpha 75 to 0, and the second face gets no outline.
  for (const auto& [from, to] : {std::pair{0, 4}, std::pair{1, 5}, std::pair{3, 7}, std::pair{2, 6}}) {
    renderer.AddVertex(p[static_cast<std::size_t>(from)], k_vertexSize, a);
    renderer.AddVertex(p[static_cast<std::size_t>(to)], k_vertexSize, b);
    renderer.EndLines();
  }
  if (!label) return true;
  renderer.AddVertex(glm::vec3(m * glm::vec4(anchor, 1.0f)), k_billboardSize, glm::ivec4(255, 255, 255, 255));
  renderer.SetBillboardTexture(label, glm::ivec2(40, 32), glm::ivec2(20, 16));
  renderer.EndBillboards();
  return true;
}

void QueuePreviewBillboard(GeometryRenderer& renderer, const glm::mat4& frustum, const glm::mat4& cameraTransform,
                           const VF::TexturePtr& texture) {
  glm::vec3 anchor;
  // An x of 1.28 lies outside the cube's side at 1, so the picture stands beside the frustum,
  // while the label at 0.825 stays within it.
  if (!MapCorner(frustum, glm::vec3(1.28f, -0.75f, -1.0f), anchor)) {
    WarnOnce();
    return;
  }
  renderer.AddVertex(glm::vec3(cameraTransform * glm::vec4(anchor, 1.0f)), k_billboardSize,
                     glm::ivec4(255, 255, 255, 255));
  renderer.SetBillboardTexture(texture, glm::ivec2(64, 36), glm::ivec2(32, 18));
  renderer.EndBillboards();
}
