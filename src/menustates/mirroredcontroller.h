#pragma once
// A controller of another user, drawn by the narrator display: its pose is
// whatever the shared world state says, stored as given (the other user's
// own device has smoothed it already), and it has no buttons.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

class VOXMIRA_API MirroredController : public VF::VR::IController {
 public:
  // Columns of the pointer tilt: 30 degrees about x with a zero fourth
  // column, so a pointer transform carries no translation.
  static glm::mat4 PointerTilt();
  // Where the tip of a hand controller sits in the tilted frame.
  static constexpr float k_tipY = -0.03804136f;
  static constexpr float k_tipZ = 0.07037652f;

  // "left": hand 0; "right": hand 1 and the right-hand flag.
  explicit MirroredController(bool right);

  int GetDeviceClass() const override { return 2; }
  void SetPosition(const glm::vec3& position) override { m_position = position; }
  void SetOrientation(const glm::mat4& orientation) override { m_orientation = orientation; }
  int GetHandIndex() const { return m_deviceIndex; }

  // The pose times the tilt.
  glm::mat4 GetPointerTransform() const;
  // The position plus the tilted rotation applied to the tip offset.
  glm::vec3 GetPointerTipPosition() const;

  const std::vector<glm::vec2>& GetAxes() const override { return m_axes; }
  const std::vector<std::int32_t>& GetButtons() const override { return m_buttons; }
  void SetVibration(float /*strength*/, int /*axis*/) override {}

 private:
  std::vector<glm::vec2> m_axes;
  std::vector<std::int32_t> m_buttons = std::vector<std::int32_t>(7, 0);
};
