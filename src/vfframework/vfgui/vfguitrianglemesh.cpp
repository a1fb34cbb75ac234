/*
 * Draws the element by running every mirror layer it holds through Begin, Render and End with one
 * shared transform and mouth level. AddRenderer fills the layer map and settles ownership: layer 0
 * is owned and must be a geometry renderer, while other layers are borrowed. Draw then walks the
 * map in id order, queues the avatar into layer 0 just before rendering it, and hands the level to
 * layer 1. The number of layers held also decides whether layer 0 shows a whole figure or at most
 * a hat.
 */
#include "vfframework/vfgui/vfguitrianglemesh.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/logging.h"
#include "vfframework/vfgui/vfguielementclasses.h"

namespace VF {
namespace GUI {

namespace {

constexpr int k_ownedLayer = 0;
constexpr int k_levelLayer = 1;
// The emotion whose party hat the mirror shows over a shared avatar.
constexpr int k_hatEmotion = 4;

}  // namespace

// The renderers are released through their shared pointers: a layer-0
// renderer goes with the last element holding it.
TriangleMesh::~TriangleMesh() = default;

std::unique_ptr<Element> TriangleMesh::Create(const ElementSettings&) { return std::make_unique<TriangleMesh>(); }

// The copy constructor is protected, so make_unique cannot reach it; the new expression here can.
std::unique_ptr<Element> TriangleMesh::CopySelf() const { return std::unique_ptr<Element>(new TriangleMesh(*this)); }

void TriangleMesh::AddRenderer(MirrorLayer* renderer, int layer) {
  if (renderer == nullptr) {
    Print(2, "GUI element \"%s\": a null renderer for layer %d is ignored", m_name.c_str(), layer);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // The first renderer keeps the layer. A renderer refused here or by the type check below has not
  // been wrapped yet, so it still belongs to the caller.
  if (m_renderers.count(layer) != 0) return;
  if (layer == k_ownedLayer) {
    auto* geometry = dynamic_cast<GeometryRenderer*>(renderer);
    if (geometry == nullptr) {
      Print(2, "GUI element \"%s\": layer %d takes only a geometry renderer", m_name.c_str(), layer);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
    geometry->SetLayerId(layer);
    geometry->LoadShaders();
    // This starts a new reference count, which copies of the element then share. The same raw
    // pointer must not be added to layer 0 of a second element, or two counts would each delete
    // it.
    m_renderers.emplace(layer, std::shared_ptr<MirrorLayer>(geometry));
  } else {
    renderer->SetLayerId(layer);
    // Someone else's: held without ownership.
    m_renderers.emplace(layer, std::shared_ptr<MirrorLayer>(renderer, [](MirrorLayer*) {}));
  }
}

MirrorLayer* TriangleMesh::GetLayer(int layer) const {
  const auto found = m_renderers.find(layer);
  return found != m_renderers.end() ? found->second.get() : nullptr;
}

// A dynamic_cast of null yields null, so a free layer needs no check of its own.
GeometryRenderer* TriangleMesh::GetRenderer(int layer) const { return dynamic_cast<GeometryRenderer*>(GetLayer(layer)); }

float TriangleMesh::GetLevel() const {
  // A source value of 4096 gives 4096 / 8192 = 0.5, a half-open mouth. The result is not clamped.
  return m_levelSource != nullptr ? static_cast<float>(*m_levelSource) * k_levelScale : 0.0f;
}

void TriangleMesh::QueueAvatar(GeometryRenderer& renderer, float level) const {
  const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
  // Being alone counts layers of any id, so a renderer added at layer 2 also reduces layer 0 to
  // the hat.
  if (m_renderers.size() == 1) {
    renderer.AddGuy(m_colour, renderer.GetPose(), level, /*face=*/true, emotion);
  } else if (emotion == k_hatEmotion) {
    renderer.AddGuyHat(m_colour, renderer.GetPose());
  }
}

void TriangleMesh::Draw(const glm::mat4& viewProjection, bool /*drawChildren*/) {
  // Leaving here keeps m_lastTime as it was: if m_time goes from 5 to 8 while the element is
  // hidden, the next draw passes 3 as the elapsed time.
  if (!m_visible || OutsideClip()) return;
  UpdateTransform();
  const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(m_centre.x, m_centre.y, 0.0f));
  const glm::mat4 screenTransform = viewProjection * model;
  const float level = GetLevel();
  const float elapsed = m_time - m_lastTime;
  for (const auto& [layer, renderer] : m_renderers) {
    // The cast is unchecked and relies on AddRenderer admitting only a geometry renderer to layer
    // 0.
    if (layer == k_ownedLayer) QueueAvatar(static_cast<GeometryRenderer&>(*renderer), level);
    if (layer == k_levelLayer) renderer->SetLevel(level);
    renderer->Begin(elapsed);
    renderer->Render(screenTransform);
    renderer->End();
  }
  // Updated after the loop, so every layer of one draw gets the same elapsed time.
  m_lastTime = m_time;
}

}  // namespace GUI
}  // namespace VF
