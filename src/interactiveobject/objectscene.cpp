/*
 * Keeps touchable objects in named layers: a vector of layers plus a map from each name to its
 * position in that vector. Layers are appended and never removed, so a stored position stays
 * valid. Public operations hold the mutex while they look up layers and work on their objects, and
 * the removing ones gather dropped pointers in a local list. The mutex is not recursive, so a
 * method called on an object under it must not call back into the scene.
 */
#include "interactiveobject/objectscene.h"

#include <glm/geometric.hpp>
#include <utility>

namespace {

using ObjectList = std::vector<std::shared_ptr<InteractiveObject>>;

// Takes out entry `index` by moving the last entry into its place, handing
// the removed pointer to `released` so that it dies after the lock.
void SwapRemove(ObjectList& list, std::size_t index, ObjectList& released) {
  released.push_back(std::move(list[index]));
  // The test skips moving the last entry onto itself. Removing index 0 of A, B, C leaves C, B, so
  // list order is not kept.
  if (index + 1 != list.size()) list[index] = std::move(list.back());
  list.pop_back();
}

}  // namespace

// The pointer is good only until a new layer is added, since that may reallocate the vector.
ObjectScene::Layer* ObjectScene::FindLayer(const std::string& name) {
  const auto it = m_layerIndex.find(name);
  return it == m_layerIndex.end() ? nullptr : &m_layers[it->second];
}

ObjectScene::Layer& ObjectScene::FindOrAddLayer(const std::string& name) {
  if (Layer* layer = FindLayer(name)) return *layer;
  // The size before the append is the new layer's position, so this must come before push_back:
  // the first layer gets 0.
  m_layerIndex.emplace(name, m_layers.size());
  m_layers.push_back(Layer{name, {}});
  return m_layers.back();
}

void ObjectScene::AddObject(std::shared_ptr<InteractiveObject> object, const std::string& layer) {
  if (!object) return;
  std::lock_guard lock(m_mutex);
  FindOrAddLayer(layer).objects.push_back(std::move(object));
}

void ObjectScene::AddObjects(std::vector<std::shared_ptr<InteractiveObject>> objects, const std::string& layer) {
  std::lock_guard lock(m_mutex);
  ObjectList& list = FindOrAddLayer(layer).objects;
  for (auto& object : objects) {
    if (object) list.push_back(std::move(object));
  }
}

bool ObjectScene::RemoveObject(std::shared_ptr<InteractiveObject> object, const std::string& layer) {
  ObjectList released;  // outlives the lock
  std::lock_guard lock(m_mutex);
  Layer* found = FindLayer(layer);
  if (!found) return false;
  ObjectList& list = found->objects;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == object) {
      SwapRemove(list, i, released);
      return true;
    }
  }
  return false;
}

void ObjectScene::ClearLayer(const std::string& layer) {
  ObjectList released;  // outlives the lock
  std::lock_guard lock(m_mutex);
  if (Layer* found = FindLayer(layer)) released.swap(found->objects);
}

void ObjectScene::SetLayerFlag(const std::string& layer, bool visible) {
  std::lock_guard lock(m_mutex);
  if (Layer* found = FindLayer(layer)) {
    // Changes the objects present now; the flag is not stored, so one added later keeps its own
    // visibility.
    for (const auto& object : found->objects) object->SetVisible(visible);
  }
}

std::shared_ptr<InteractiveObject> ObjectScene::Pick(const glm::vec3& point, float tolerance) {
  std::lock_guard lock(m_mutex);
  std::shared_ptr<InteractiveObject> result;
  float bestDistance = 1000000.0f;
  std::int32_t bestPriority = 0;
  for (const Layer& layer : m_layers) {
    for (const auto& object : layer.objects) {
      if (!object->IsVisible() || !object->IsInside(point, tolerance)) continue;
      const float distance = glm::distance(object->GetPosition(), point);
      // With A (distance 0.05, priority 0) and then B (0.08, 1), B wins by priority; a later C
      // (0.06, 0) replaces B by distance, so walking order matters.
      if (distance < bestDistance || object->GetPriority() > bestPriority) {
        result = object;
        bestDistance = distance;
        bestPriority = object->GetPriority();
      }
    }
  }
  return result;
}

void ObjectScene::ForEachObject() {
  ObjectList released;  // outlives the lock: the swept objects die there
  std::lock_guard lock(m_mutex);
  for (Layer& layer : m_layers) {
    ObjectList& list = layer.objects;
    std::size_t i = 0;
    while (i < list.size()) {
      // A count of 1 is this entry alone: no owner is left to let go of it,
      // and copies of entries are only made under this mutex.
      if (list[i].use_count() == 1) {
        SwapRemove(list, i, released);
      } else {
        ++i;
      }
    }
  }
}

std::vector<std::string> ObjectScene::GetLayerNames() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> names;
  names.reserve(m_layers.size());
  for (const Layer& layer : m_layers) names.push_back(layer.name);
  return names;
}

std::vector<std::shared_ptr<InteractiveObject>> ObjectScene::GetLayerObjects(const std::string& layer) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_layerIndex.find(layer);
  // Copying raises the use counts, so ForEachObject spares these objects while the caller keeps
  // the copy.
  return it == m_layerIndex.end() ? ObjectList{} : m_layers[it->second].objects;
}
