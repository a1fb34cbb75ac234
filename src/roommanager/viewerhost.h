#pragma once
// ViewerHost: the person in the room as the room's classes see them: where
// they look from, whether they wear a head-set, what their hands and voice
// are doing. The answers come from the application's input side (the VR
// selector, the flip menu, the tool chain), which the room does not see.
#include "misc/roomhost.h"

namespace VF {
class Camera;
class VRWorldTransform;
namespace VR {
class IDevice;
}
}  // namespace VF

class ViewerHost : public RoomHost<ViewerHost> {
 public:
  virtual VF::Camera* Camera() const = 0;
  virtual VF::VRWorldTransform* WorldTransform() const = 0;
  // The device the views are drawn for; null before the selector made one.
  virtual VF::VR::IDevice* Device() const = 0;
  // A head-set is in use (the menus show on the virtual display).
  virtual bool HeadSetInUse() const = 0;
  // The head-set is bound to its runtime as the engine starts.
  virtual bool AutoBindsHeadSet() const = 0;
  // The flip menu holds the room in grab-and-move mode.
  virtual bool GrabMoveMode() const = 0;
  virtual bool ListeningForVoiceCommand() const = 0;
};
