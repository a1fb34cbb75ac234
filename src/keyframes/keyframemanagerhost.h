#pragma once
// KeyFrameManagerHost: what the key-frame manager asks of the application
// beyond the room's own hosts: the head-set mode it may switch off for a
// capture, the menus it closes when a capture starts, and the avatar
// service whose narrator's avatar a narration video waits for.
#include "misc/roomhost.h"

class AvatarManager;

class KeyFrameManagerHost : public RoomHost<KeyFrameManagerHost> {
 public:
  // The VR selector's state (0 desktop, 2 and 3 the head-set modes).
  virtual int VRState() const = 0;
  virtual void TrySetVRState(int state) = 0;
  virtual void CloseMenu() = 0;
  // Null in a room without one.
  virtual AvatarManager* Avatars() const = 0;
};
