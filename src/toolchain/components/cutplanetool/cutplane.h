#pragma once
// The cut plane tool's hand: while the trigger is held a plane follows the
// controller and clips the current project (and an attached project bound
// to it), or two planes a slab width apart when slab clipping is on; the
// cut stays in its slot when the trigger is let go. A project keeps ten
// cut slots; the radial menu moves to the next slot, clears them all and
// switches the raw data patch and slab clipping. The selected cut (or all
// of them) is outlined on the project's box in its colour, and the blades
// show where the plane lies. Frame thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class ITransformation;
class VoxelProject;

// The unit vector along the axis of v's largest absolute component (the
// lowest index on ties), with that component's sign.
VOXMIRA_API glm::vec3 SnapToMajorAxis(const glm::vec3& v);
// Where the plane a·x + b·y + c·z + d = 0 crosses the box's twelve edges,
// in a fixed edge order; an edge's start (t = 0) is not a crossing.
VOXMIRA_API std::vector<glm::vec3> PlaneBoxIntersection(const glm::vec4& plane, const glm::vec3& minimum,
                                                        const glm::vec3& maximum);
// The four box corners nearest to the plane, nearest first (equal
// distances keep the corners' fixed order).
VOXMIRA_API std::vector<glm::vec3> NearestBoxFace(const glm::vec4& plane, const glm::vec3& minimum,
                                                  const glm::vec3& maximum);

class VOXMIRA_API CutPlane : public ToolComponent {
 public:
  static constexpr float k_tipOffset = 0.07f;
  static constexpr float k_degrees = 0.017453292f;

  using ToolComponent::ToolComponent;
  ~CutPlane() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // The textures and the radial sections; the node is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // The blades of a user's hand: the local user's (-1) or another's, with
  // that user's pose and shared angle offset.
  void DrawRemote(float angleOffset, const glm::mat4& pose, const glm::vec3& position, bool rightHand, int user);
  void ApplyPlaneCut();
  void ApplySlab();
  void DrawCutOutline(int slot);
  glm::mat4 GetPatchOrientation(const ControllerPtr& controller, const glm::mat4& turnedPose);
  // A hundredth of the slab width's range; 0 without a project.
  float GetSlabWidthStep();

  // The radial menu's actions.
  void NextCutplane();
  void ResetCuts();
  void TogglePatch();
  void ToggleSlabClipping();
  // Section 3 says what a selection does now that slab clipping is `on`.
  void UpdateSlabSection(bool on);
  // The key frame the user stands on takes up the cuts (any component may
  // ask: only the tool's Core is used).
  void RefreshWorldStateKeyFrame();

  glm::vec3 planePoint{0.0f};
  glm::vec3 planeNormal{0.0f};
  bool pressing = false;
  bool showAllPlanes = false;
  bool snapToAxis = false;
  VF::TexturePtr lockCutIcon;
  VF::TexturePtr resetIcon;
  VF::TexturePtr slabOnIcon;
  VF::TexturePtr slabOffIcon;
  VF::TexturePtr patchOnIcon;
  VF::TexturePtr patchOffIcon;
  VF::TexturePtr bladesTexture;

 private:
  VoxelProject* CurrentProject() const;
  // The per-hand variable for this tool's controller ("R" or "L").
  bool ControllerIsRight() const;
  // The plane through `point` (scene) with scene normal `normal` in the
  // transformation's object coordinates; snapped on request.
  glm::vec4 ObjectPlane(const ITransformation& transformation, const glm::vec3& point, const glm::vec3& normal,
                        bool snap) const;
  glm::vec3 ObjectNormal(const ITransformation& transformation, const glm::vec3& normal, bool snap) const;
  void DrawSliceLabel(VoxelProject& project, const glm::mat4& rawPose, const glm::vec3& rawPosition);
  void PulseController();

  bool m_warnedPose = false;
};
