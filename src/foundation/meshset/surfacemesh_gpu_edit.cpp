// The GPU side of erasing with the edit brush: one compute pass marks (or
// clears) the painted bit of the vertices in place in the surface's vertex
// buffer and keeps their number in a 4-byte atomic counter; only that
// counter is read back. The removal itself is on the CPU
// (surfacemesh_edit.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "foundation/meshset/surfacemesh.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfscene/vfvertexbuffer.h"
#include "vfframework/vfshader/vfshader.h"

namespace {

constexpr GLuint k_counterBinding = 2;
constexpr GLuint k_verticesBinding = 3;
constexpr std::uint32_t k_groupSize = 64;

std::mutex g_hookMutex;
std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)> g_dispatchHook;

void SetUnsigned(const VF::Shader& program, const char* name, std::uint32_t value) {
  const VF::ShaderUniform uniform = program.GetUniform(name);
  if (uniform.location >= 0) glUniform1uiv(uniform.location, 1, &value);
}

}  // namespace

void SurfaceMesh::SetEditDispatchHookForTests(std::function<void(std::uint32_t, std::uint32_t, std::uint32_t)> hook) {
  const std::lock_guard<std::mutex> lock(g_hookMutex);
  g_dispatchHook = std::move(hook);
}

void SurfaceMesh::DispatchEdit(VF::Shader& program, const glm::vec4& brush, std::uint32_t editBuffer, bool reset) {
  m_editRequested = false;
  if (reset && m_paintedVertexCount == 0) return;
  // Without a GPU copy there is nothing to mark, and no buffer to bind.
  if (!m_vertexBuffer || m_vertexBuffer->GetVertexBufferId() == 0 || editBuffer == 0) return;

  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, editBuffer);
  glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, k_counterBinding, editBuffer);
  glBufferData(GL_ATOMIC_COUNTER_BUFFER, sizeof(m_paintedVertexCount), &m_paintedVertexCount, GL_DYNAMIC_DRAW);

  // The pass walks the buffer as it was uploaded: CPU arrays changed since
  // (a removal not yet uploaded) may count more vertices than it holds.
  const std::uint32_t vertexCount = static_cast<std::uint32_t>(
      std::max(0, std::min(m_vertexCount, m_vertexBuffer->GetVertexCount())));
  const std::uint32_t groups = (vertexCount + k_groupSize - 1) / k_groupSize;
  const auto side = static_cast<std::uint32_t>(std::ceil(std::cbrt(static_cast<float>(groups))));

  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, k_verticesBinding, m_vertexBuffer->GetVertexBufferId());
  program.Use();
  // A brush that is not a number anywhere marks nothing: every distance
  // test against it would be unordered.
  const bool finite = std::isfinite(brush.x) && std::isfinite(brush.y) && std::isfinite(brush.z) &&
                      std::isfinite(brush.w);
  SetUnsigned(program, "u_vertexCount", vertexCount);
  SetUnsigned(program, "u_stride", static_cast<std::uint32_t>(std::max(m_vertexBuffer->GetStride(), 0)) / 4u);
  SetUnsigned(program, "u_hide", brush.w > 0.0f && !reset && finite ? 1u : 0u);
  const VF::ShaderUniform stroke = program.GetUniform("u_stroke");
  if (stroke.location >= 0) glUniform4fv(stroke.location, 1, glm::value_ptr(brush));
  SetUnsigned(program, "u_reset", reset ? 1u : 0u);

  if (side > 0) {
    {
      const std::lock_guard<std::mutex> lock(g_hookMutex);
      if (g_dispatchHook) g_dispatchHook(side, side, side);
    }
    glDispatchCompute(side, side, side);
  }
  glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);

  glGetBufferSubData(GL_ATOMIC_COUNTER_BUFFER, 0, sizeof(m_paintedVertexCount), &m_paintedVertexCount);
  glBindBuffer(GL_ATOMIC_COUNTER_BUFFER, 0);
}
