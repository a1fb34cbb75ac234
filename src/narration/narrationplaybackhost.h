#pragma once
// NarrationPlaybackHost: what a playing narration asks of the floors above
// the room: the menus that follow it (their narration state, the speed
// label, the tools of each hand, the viewer podium), the virtual display
// and VR selector that decide how the viewer is placed, the drone camera a
// restored third-person view moves, and the learning module a presentation
// stops. Without a host (a data-only room) playback runs without them.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "misc/roomhost.h"

class NarrationPlaybackHost : public RoomHost<NarrationPlaybackHost> {
 public:
  virtual void CloseMenu() = 0;
  virtual void UpdateNarrationMenuState(std::uint16_t value) = 0;
  virtual void UpdatePlaybackSpeed() = 0;
  virtual void SetTool(bool right, const std::string& toolName) = 0;
  virtual void ReloadViewerPodium() = 0;
  // The views are drawn through the virtual display (a head-set mode).
  virtual bool UsesVirtualDisplay() const = 0;
  // Places the virtual display in front of the user, forced.
  virtual void ResetVirtualDisplay() = 0;
  virtual void SetDroneEnabled(bool on) = 0;
  virtual void MoveDrone(const glm::vec3& position) = 0;
  virtual void StopLearningModule() = 0;
};
