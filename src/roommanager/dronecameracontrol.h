#pragma once
// What the room's classes ask of the studio camera, which lives a floor
// above them: whether it is on, where it is and looks, and the sink it
// records through. The drone camera implements it; RoomContentHost::Drone
// hands it out.
#include <glm/vec3.hpp>
#include <memory>

class CaptureReciever;

class DroneCameraControl {
 public:
  virtual ~DroneCameraControl() = default;
  virtual bool GetIsDroneEnabled() const = 0;
  virtual const glm::vec3& GetDronePosition() const = 0;
  virtual const glm::vec3& GetFocusPoint() const = 0;
  // The sink made when the camera was switched on; empty before that.
  virtual std::shared_ptr<CaptureReciever> GetCaptureReceiver() = 0;
};
