#pragma once
// The registry of every live touchable object, in named layers ("Default",
// "scaleBar" and whatever else the owners choose). Owners keep one shared
// pointer to each object and register another here; the tools ask the
// scene every frame which object a controller touches (Pick), and the
// frame update drops every object that only the scene still holds
// (ForEachObject), so an owner never has to unregister what it let go of.
//
// Threads: every operation holds the scene's one mutex from start to end,
// so callers on any thread see each operation whole. Pick hands out a
// shared pointer, which keeps the object alive while the caller uses it
// even if it leaves the scene meanwhile. Objects that leave the scene are
// released after the mutex is unlocked, so an object whose destruction
// reaches back into the scene cannot deadlock it.
//
// Layers keep the order in which they were first used; Pick walks them in
// that order, and each layer's objects in list order.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "interactiveobject/interactiveobject.h"
#include "misc/vfexport.h"

class VOXMIRA_API ObjectScene {
 public:
  ObjectScene() = default;
  ObjectScene(const ObjectScene&) = delete;
  ObjectScene& operator=(const ObjectScene&) = delete;

  // Appends the object to the layer, creating the layer on first use. An
  // empty pointer is not registered (nothing could ever pick or sweep it).
  void AddObject(std::shared_ptr<InteractiveObject> object, const std::string& layer);
  // Appends all of them, in order (empty pointers left out).
  void AddObjects(std::vector<std::shared_ptr<InteractiveObject>> objects, const std::string& layer);
  // Removes the layer's first entry for this object by moving the layer's
  // last entry into its place. False, and nothing created, when the layer
  // or the object is not there.
  bool RemoveObject(std::shared_ptr<InteractiveObject> object, const std::string& layer);
  // Empties the layer, which stays; nothing when there is no such layer.
  void ClearLayer(const std::string& layer);
  // Shows or hides every object of the layer.
  void SetLayerFlag(const std::string& layer, bool visible);

  // The object to interact with at `point`, or empty. Among the visible
  // objects that the point touches (IsInside), walked in layer and list
  // order, an object replaces the one found so far when it is nearer (by
  // the distance from its position) or when its priority is higher; equal
  // distance and priority keep the earlier one.
  std::shared_ptr<InteractiveObject> Pick(const glm::vec3& point, float tolerance);

  // The per-frame sweep: drops every entry whose object nothing but this
  // entry holds, by moving the layer's last entry into its place (the moved
  // entry is looked at next).
  void ForEachObject();

  // What the scene holds: the layer names in order of first use, and a
  // copy of one layer's entries (empty for an unknown layer).
  std::vector<std::string> GetLayerNames() const;
  std::vector<std::shared_ptr<InteractiveObject>> GetLayerObjects(const std::string& layer) const;

 private:
  struct Layer {
    std::string name;
    std::vector<std::shared_ptr<InteractiveObject>> objects;
  };

  // Both need m_mutex held.
  Layer* FindLayer(const std::string& name);
  Layer& FindOrAddLayer(const std::string& name);

  // Guards everything below and every object's entry in it.
  mutable std::mutex m_mutex;
  std::unordered_map<std::string, std::size_t> m_layerIndex;
  std::vector<Layer> m_layers;
};
