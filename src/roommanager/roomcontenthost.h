#pragma once
// RoomContentHost: the room's furniture as its other classes reach it: the
// room itself, the HUD, captures, presentations and their preview, the
// podium, the drone camera, the input actions, the video decoder, the
// participants' avatar models, and whether the screen saver has taken over
// the view.
#include "misc/roomhost.h"

class AvatarManager;
class CaptureManager;
class DroneCameraControl;
class HUD;
class InputManager;
class MP4Decoder;
class Podium;
class PresentationManager;
class Preview;
class RoomManager;

class RoomContentHost : public RoomHost<RoomContentHost> {
 public:
  virtual RoomManager* Room() const = 0;
  virtual HUD* Hud() const = 0;
  virtual CaptureManager* Capture() const = 0;
  virtual PresentationManager* Presentations() const = 0;
  virtual Podium* PresenterPodium() const = 0;
  virtual DroneCameraControl* Drone() const = 0;
  virtual InputManager* Input() const = 0;
  // The presentation preview installed now.
  virtual Preview* InstalledPreview() const = 0;
  virtual bool IsScreenSaverOn() const = 0;
  virtual MP4Decoder* VideoDecoder() const = 0;
  virtual AvatarManager* Avatars() const = 0;
};
