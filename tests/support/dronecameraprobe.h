#pragma once
// Test access to the studio camera's state that no setter reaches: the
// on flag alone (no sink made, none handed to the capture manager), the
// host's avatar mesh flag and the mouth, and the too-close flag.
#include "dronecamera/dronecamera.h"

class DroneCameraProbe {
 public:
  static void SetEnabled(DroneCamera& drone, bool enabled) { drone.m_enabled = enabled; }
  static void SetShouldDrawAvatarMesh(DroneCamera& drone, bool draw) { drone.m_drawAvatarMesh = draw; }
  static void SetAvatarMouthOpen(DroneCamera& drone, float open) { drone.m_avatarMouthOpen = open; }
  static void SetTooClose(DroneCamera& drone, bool close) { drone.m_tooClose = close; }
  static bool GetCaptureSizeChanged(const DroneCamera& drone) { return drone.m_captureSizeChanged; }
  static bool GetShouldEnable(const DroneCamera& drone) { return drone.m_shouldEnable; }
};
