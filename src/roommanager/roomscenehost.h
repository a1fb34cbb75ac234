#pragma once
// RoomSceneHost: what the room's classes draw and place things with: the
// shared geometry renderer, label textures, the scene of touchable objects,
// materials, the sound scene and the GUI's events.
#include "misc/roomhost.h"

class AudioScene;
class GeometryRenderer;
class LabelTextureFactory;
class ObjectScene;
namespace VF {
class EventManager;
class IMaterialFactory;
}  // namespace VF

class RoomSceneHost : public RoomHost<RoomSceneHost> {
 public:
  virtual GeometryRenderer* Geometry() const = 0;
  virtual LabelTextureFactory* LabelTextures() const = 0;
  virtual ObjectScene* Objects() const = 0;
  virtual VF::IMaterialFactory* Materials() const = 0;
  virtual AudioScene* Audio() const = 0;
  virtual VF::EventManager* Events() const = 0;
  // Reads the font styles again (a project may bring its own).
  virtual void ReloadFontStyles() = 0;
};
