#pragma once
// The transformation tool's logic: grabbing the main project, the attached
// one, both, their surface sets or one selected surface with one or both
// hands, and moving, turning and scaling it every frame. Both hands' tools
// share the grab start state (the source file's shared state), which is
// how a one-hand grab turns into a two-hand grab when the other hand
// joins. Frame thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/transformationtool/similaritytransform.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class BaseProject;
class ITransformation;
class MeshSet;
class SurfaceMesh;
class VoxelProject;

class VOXMIRA_API TransformationTool : public ToolComponent {
 public:
  // Grab states: nothing, the main target, the attached target, both.
  static constexpr std::int32_t k_none = 0;
  static constexpr std::int32_t k_main = 1;
  static constexpr std::int32_t k_attached = 2;
  static constexpr std::int32_t k_both = 3;

  explicit TransformationTool(Tool* owner);
  ~TransformationTool() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  // The touchpad gate: this hand's teleport is held back when its teleport
  // setting is off, while key frames capture with a narration playing, and
  // in exhibit mode; open without a main project. The swipe control sees
  // the touchpad first, so it asks here before it aims or moves the user.
  bool HoldsTeleportBack(const ControllerPtr& controller) const;
  bool IsUnavailable() override { return false; }

  // Loads the six icons and fills radial sections 2, 3, 1 and 0; the
  // catalogue node is not read. A tool without a radial menu or a line
  // pointer is told once each and goes without them.
  void Configure(const pugi::xml_node& node) override;
  // The grab gizmo at this tool's controller: the local user's own (-1
  // when not in a room) from the tool's update, another user's from the
  // toolchain's remote pass.
  void DrawRemote(std::int32_t userId);
  // The wrist menu's selection: ends any grab; "0" and "1" also reset
  // section 3. Text that is not a whole decimal is ignored with a warning.
  void OnWristSelectionAction(const std::string& argument);

  // The radial sections' actions (0 to 3).
  void ToggleSpin();
  void TogglePointer();
  void ResetSurfaces();
  void ToggleSurfacesOnly();
  const std::function<void()>& GetResetSurfacesAction() const { return m_resetSurfacesAction; }
  const std::function<void()>& GetSurfacesOnlyAction() const { return m_surfacesOnlyAction; }
  bool GetPointerOn() const { return m_pointerOn; }

  static constexpr const char* k_pointerOffLabel = "Turn Off Pointer";
  static constexpr const char* k_pointerOnLabel = "Turn On Pointer";
  static constexpr const char* k_surfacesOnlyLabel = "Transform Surfaces Only";
  static constexpr const char* k_allObjectsLabel = "Transform All Objects";
  static constexpr const char* k_noMeshesMessage = "Project doesn't contain Meshes";

  std::int32_t GetGrabState() const { return m_grabState; }
  void SetGrabState(std::int32_t state) { m_grabState = state; }
  std::int32_t GetPointSetMode() const { return m_pointSetMode; }

  // Point-set registration (pointset*.cpp). Modes: 0 off, 1 the current
  // project's surfaces onto its volume, 2 the attached project onto the
  // main one. A mode other than 0 makes the tool busy.
  static constexpr std::int32_t k_pointSetSurfaces = 1;
  static constexpr std::int32_t k_pointSetProjects = 2;
  // Entries (the pending pair included) up to which a point is placed.
  static constexpr std::size_t k_maxPointEntries = 99;
  static constexpr float k_hoverDistance = 0.015f;
  static constexpr float k_pointSize = 0.0035f;
  static constexpr float k_pulseStrength = 2.0f;
  static constexpr const char* k_onALineMessage = "Registration needs points that are not all on one line";
  static constexpr const char* k_noNumberMessage = "Registration found no finite transform for these points";
  static constexpr int k_refusalMilliseconds = 5000;
  void SetPointSetMode(std::int32_t mode);
  void ClearPointSet();
  bool HasEnoughPoints() const;
  bool IsSecondPointNext() const;
  void ResetPointSetMode();
  // The trigger's press in a point-set mode: a point at the tip unless one
  // is hovered, the list is full or the tip is no number.
  void PlacePoint(const ControllerPtr& controller);
  // The pairs prepared for solving (the pending one dropped; first points
  // into the mesh set's frame or both into the room) and the solved X.
  glm::mat4 SolvePointSet(const glm::mat4& meshSetTransform, bool surfacesMode);
  // "confirm_point_set": true when X was applied. Too few pairs, mode 0,
  // points on one line or a result that is no number change nothing and
  // give the pulse (the last two a message too).
  bool ConfirmPointSet();
  bool IsPointHovered() const { return m_pointHovered; }
  // The controller's grab frames for the main and the attached target.
  void CaptureGrabFrames(const ControllerPtr& controller);
  // The new transforms of this frame from this hand alone; false without a
  // controller, a main project, a grab or a finite pose.
  bool ComputeOneHandTransforms(const ControllerPtr& controller);
  // The two hands' grab points (right-hand device first) in the main
  // (false) or the attached (true) target's frame.
  std::pair<glm::vec3, glm::vec3> GetPointerTipsInTarget(bool attached) const;
  // The touch test on the project's surfaces; true when one is touched.
  bool GrabTouchedSurfaces(bool attached, const ControllerPtr& controller);
  // Strictly inside the project's box, with `margin` in room units.
  static bool IsInsideProjectBox(const glm::vec3& point, const ITransformation& transformation, float margin);
  void ApplyToMeshSet(bool attached);

  // Both hands' tools share one of these (the source file holds it).
  using PointPair = ::PointPair;
  struct Shared {
    glm::mat4 startMain{1.0f};
    glm::mat4 startMainInverse{1.0f};
    glm::mat4 startAttached{1.0f};
    glm::mat4 startAttachedInverse{1.0f};
    glm::vec3 twoHandDirectionMain{0.0f};
    glm::vec3 twoHandMidpointMain{0.0f};
    glm::vec3 twoHandDirectionAttached{0.0f};
    glm::vec3 twoHandMidpointAttached{0.0f};
    bool mainOnly = false;
    bool attachedOnly = false;
    bool otherHandPresent = true;
    bool projectLock = false;
    bool surfacesOnly = false;
    std::array<bool, 2> menuRefresh{false, false};
    std::vector<PointPair> pointPairs;
    bool secondPointNext = false;
    // The grab's refused transform was told once (both hands share a grab).
    bool warnedUnplaceable = false;
  };
  static Shared& SharedState();

 private:
  friend class TransformationToolProbe;

  struct Projects;
  Projects GetProjects() const;
  // The press table: chooses the target for the controller's tip, runs
  // the touch and box tests of its rows and stores the start transforms.
  void ChooseTarget(const Projects& p, const ControllerPtr& controller);
  // Start transforms re-read from every target's present transform.
  void RereadStarts(const Projects& p) const;
  void StoreTwoHandStart(const std::pair<glm::vec3, glm::vec3>& points) const;
  TransformationTool* OtherHandTool(const ControllerPtr& other) const;
  ControllerPtr OtherController() const;
  void ReleaseFlags(const Projects& p, const ControllerPtr& other) const;
  void ComputeTwoHand(const Projects& p, std::int32_t target, const TransformationTool& other);
  void ApplyOneHand(const Projects& p);
  void ApplyTarget(BaseProject* project, VoxelProject* voxels, const glm::mat4& n, bool surfaceAllowed);
  void ApplySurface(VoxelProject* voxels, const std::shared_ptr<SurfaceMesh>& surface, const glm::mat4& n);
  void MarkDirty(BaseProject* project) const;
  void ShowBoxes(const Projects& p, const ControllerPtr& controller);
  // The laser pointer and the mirror mode's rising edge; the local user
  // id for the gizmo.
  std::int32_t UpdatePointerAndMirrorMode();
  // Section 3 showing what the next surfaces-only toggle does.
  void SetSurfacesOnlySection(bool surfacesOnly);
  // The placed points of the mode, their labels, hover and drag.
  void DrawPointSet();
  // The pairs of the mode mapped as SolvePointSet maps them.
  std::vector<PointPair> PreparedPairs(const glm::mat4& meshSetTransform, bool surfacesMode) const;
  void PulseAndTell(const char* message) const;
  bool Finite(const ControllerPtr& controller) const;
  std::uint32_t HeldButton() const { return m_grabButton != 0 ? m_grabButton : 4u; }

  std::function<void()> m_surfacesOnlyAction;
  std::function<void()> m_resetSurfacesAction;
  bool m_pointHovered = false;
  std::int32_t m_grabState = k_none;
  glm::mat4 m_grabFrameMain{1.0f};
  glm::mat4 m_grabFrameAttached{1.0f};
  glm::vec3 m_lastTickPosition{0.0f};
  glm::mat4 m_newTransformAttached{1.0f};
  glm::mat4 m_newTransformMain{1.0f};
  bool m_pointerOn = false;
  bool m_mirrorModeSeen = false;
  VF::TexturePtr m_teleportIcon;
  VF::TexturePtr m_resetMeshIcon;
  VF::TexturePtr m_laserPointerIcon;
  VF::TexturePtr m_surfaceOnlyOnIcon;
  VF::TexturePtr m_surfaceOnlyOffIcon;
  VF::TexturePtr m_rotateDataIcon;
  std::int32_t m_pointSetMode = 0;

  // The button that started this hand's grab: a grip grab ends with the
  // grip, not with a trigger that was never pressed.
  std::uint32_t m_grabButton = 0;
};
