#pragma once
// The ray caster tool's hand: a measuring box hangs from the controller
// (free, or held to the data's axial, sagittal or coronal orientation and
// turned over to face the way the controller points) until the Trigger's
// release hands it to the current project's ray caster, which casts
// through it. The radial menu grows or shrinks the ray length, resets the
// caster and saves the measured site. In a session the box and the saved
// flag go to the other users; a connected user only sends them, and the
// caster casts when the room's state brings the box back. Frame thread
// only.
#include <cstdint>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class RayCaster;
class VoxelProject;

class VOXMIRA_API RayCasterToolLogic : public ToolComponent {
 public:
  // The ray length's step per frame while a length section is hovered, and
  // its range.
  static constexpr float k_lengthStep = 0.0025f;
  static constexpr float k_minLength = 0.0025f;
  static constexpr float k_maxLength = 0.5f;
  // The pulse of a reset.
  static constexpr float k_resetPulse = 2.0f;
  enum LockMode : int { Unlocked = 0, Axial = 1, Sagittal = 2, Coronal = 3 };

  explicit RayCasterToolLogic(Tool* owner);
  ~RayCasterToolLogic() override;

  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  float GetBoxWidth() const { return m_boxWidth; }
  int GetLockMode() const { return m_lockMode; }
  // Modes outside 0 to 3 are refused with a warning; the mode stays.
  void SetLockMode(int mode);
  // The box's side as a whole number of voxels of the main project (at
  // least one); without a usable voxel side it stays as it was.
  void SetBoxSide(float side);

  // The radial menu's actions.
  void ResetCaster();
  void SaveSite();

  glm::mat4 m_boxTransform{1.0f};
  glm::mat4 m_boxFrame{1.0f};
  float m_boxWidth = 0.015f;
  float m_boxLength = 0.08f;
  float m_boxDepth = 0.015f;
  float m_savedWidth = 0.015f;
  float m_savedLength = 0.08f;
  float m_savedDepth = 0.015f;
  bool m_growing = false;
  bool m_shrinking = false;
  bool m_flipped = false;
  int m_lockMode = Unlocked;
  VF::TexturePtr m_growIcon;
  VF::TexturePtr m_shrinkIcon;
  VF::TexturePtr m_resetIcon;
  VF::TexturePtr m_saveIcon;

 private:
  VoxelProject* CurrentProject() const;
  RayCaster* Caster() const;
  // The multiplayer client's state (0 without a client).
  int SessionState() const;
  void SendTransform(const glm::mat4& transform) const;
  void SendSaved(bool saved) const;
  // Places the box at the controller for this frame.
  void PlaceBox(VoxelProject& project);
  void KeepSavedDimensions();
};
