/*
 * Gathers copies of visible proxies from node trees and draws them from one camera. Add fills the
 * list through the recursive Collect, and both draw methods stamp the time kept by Tick on each
 * proxy before drawing it.
 */
#include "vfframework/vfscene/vfscene.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "misc/clock.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfscene/vfscenenode.h"

namespace VF {

namespace {

double NowSeconds() { return static_cast<double>(GetTimeMilliseconds()) * 0.001; }

}  // namespace

Scene::Scene() : m_lastTime(NowSeconds()) {}

Scene& Scene::Add(SceneNode* node) {
  if (node != nullptr) Collect(node);
  return *this;
}

void Scene::Collect(SceneNode* node) {
  const glm::mat4& world = node->GetWorldMatrix();
  const int localCount = static_cast<int>(node->GetLocalMatrices().size());
  for (const RenderProxy& proxy : node->GetProxies()) {
    if (!proxy.IsVisible()) continue;
    m_proxies.push_back(proxy);
    RenderProxy& copy = m_proxies.back();
    copy.SetWorldMatrix(world);
    // Gives the copy one entry per local matrix: with 3, entry 0 is replaced and two are appended.
    // More than one entry makes RenderProxy::Draw leave the mesh's instance data alone.
    if (localCount > 1) {
      for (int i = 0; i < localCount; ++i) copy.SetWorldMatrix(world, i);
    }
  }
  for (int i = 0; i < node->GetChildCount(); ++i) {
    SceneNode* child = node->GetChild(i);
    if (child->IsVisible()) Collect(child);
  }
}

void Scene::Draw(const Camera& camera) {
  const glm::mat4 viewProjection = camera.GetProjection() * camera.GetView();
  // The view-space origin taken back to world space is the eye; w = 1 keeps the translation.
  const glm::vec3 eye = glm::vec3(camera.GetInverseView() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  for (RenderProxy& proxy : m_proxies) {
    proxy.SetTime(m_time);
    proxy.Draw(viewProjection, eye);
  }
  m_proxies.clear();
}

void Scene::DrawWithShader(const Camera& camera, Shader* shader, bool clear) {
  const glm::mat4 viewProjection = camera.GetProjection() * camera.GetView();
  const glm::vec3 eye = glm::vec3(camera.GetInverseView() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  for (RenderProxy& proxy : m_proxies) {
    proxy.SetTime(m_time);
    proxy.DrawWithShader(shader, viewProjection, eye);
  }
  if (clear) m_proxies.clear();
}

void Scene::Tick() {
  const double now = NowSeconds();
  // Subtracted as doubles before narrowing, since at 100000 seconds a float moves in steps of
  // about 0.008.
  m_time += static_cast<float>(now - m_lastTime);
  m_lastTime = now;
}

}  // namespace VF
