#pragma once
// A room scene host without a window: the geometry renderer and object scene
// it is given, and no label textures, materials, audio or events, so that a
// visualisation queues everything but its label billboards.
#include "roommanager/roomscenehost.h"

namespace TestSupport {

class WindowlessSceneHost : public RoomSceneHost {
 public:
  WindowlessSceneHost(GeometryRenderer* geometry, ObjectScene* objects) : m_geometry(geometry), m_objects(objects) {}
  GeometryRenderer* Geometry() const override { return m_geometry; }
  LabelTextureFactory* LabelTextures() const override { return nullptr; }
  ObjectScene* Objects() const override { return m_objects; }
  VF::IMaterialFactory* Materials() const override { return nullptr; }
  AudioScene* Audio() const override { return nullptr; }
  VF::EventManager* Events() const override { return nullptr; }
  void ReloadFontStyles() override {}

 private:
  GeometryRenderer* m_geometry;
  ObjectScene* m_objects;
};

}  // namespace TestSupport
