#pragma once
// The region-of-interest tool's hand. The Trigger draws a box in the
// current project's data coordinates, drags a corner or an edge of it, or
// picks the finest octree brick under the pointer as the box; the radial
// menu locks the box for mask editing, unlocks it, deactivates it and
// starts a new mask. Every frame shows the proximity highlight of the
// nearest corner or edge and a cursor icon beside the controller.
//
// While the box is locked, the Trigger paints (the Grip held erases),
// picks, merges, deletes or dilates masks by the ROI manager's edit mode;
// paint strokes go to the session's peers as 84-byte records. Surfaces
// made from masks wait for the user's "Save surfaces?" answer.
//
// The tool owns no stored data: the box, the masks and the edit mode live
// in the project's ROI manager, octree driver and renderer, so both hands'
// ROI tools act on one ROI. Frame thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

struct MaskStroke;

class DenseVoxelRenderer;
class ITransformation;
class OctreeDriver;
class ROIManager;
class VoxelProject;

// The icon drawn beside the controller.
namespace RoiCursorIcon {
enum : int {
  None = 0,
  NewRoi = 1,
  Resize = 2,
  Drag = 3,
  Paint = 4,
  Merge = 5,
  Select = 6,
  Delete = 7,
  Erase = 8,
};
}  // namespace RoiCursorIcon

class VOXMIRA_API RoiToolLogic : public ToolComponent {
 public:
  // Proximity highlight: nothing beyond k_highlightReach room units, the
  // handle taken at k_grabReach, the handle's marker size.
  static constexpr float k_highlightReach = 0.2f;
  static constexpr float k_grabReach = 0.03f;
  static constexpr float k_handleMarkerSize = 0.0075f;
  static constexpr float k_tipMarkerSize = 0.003f;
  static constexpr float k_softPulse = 1.0f;
  static constexpr float k_pulse = 2.0f;
  static constexpr int k_messageMillis = 3000;
  static constexpr int k_warningMillis = 4000;
  // "show_mask_octree" with this value switches the mask-octree display,
  // rather than only mirroring a box.
  static constexpr float k_showMaskOctreeValue = -999.9f;
  // The channel filter of the menus' event manager the GUI action goes to.
  static constexpr std::uint64_t k_menuEventFilter = 1;

  explicit RoiToolLogic(Tool* owner);
  ~RoiToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;

  // Locks the box for mask editing (true) or unlocks it for resizing.
  void ToggleRoiLock(bool lock);
  void UpdateCountDisplay(bool refreshScreens, bool suppressCount);
  void ResetState();
  void SetSurfaceGenerationStarted() { s_surfaceGenerationActive = true; }
  float GetBrushSize() const { return m_brushSize; }
  void SetBrushSize(int steps) { m_brushSize = static_cast<float>(steps) * 0.004f; }

  void RefreshRadialMenu();
  void NewMask();
  void DeactivateRoi();
  // Makes the finest octree brick under data point `dataPoint` the box and
  // starts mask editing in it.
  void PickMaskRegion(glm::vec3 dataPoint);
  void DrawCursorIcon(const ControllerPtr& controller);

  // The probes at the pointer: pick the mask under it, merge it into the
  // picked one, delete it from every brick.
  void PickMaskAtPointer();
  void MergeMaskAtPointer();
  void DeleteMaskAtPointer();
  void OnSurfacesReadyChanged(bool ready);
  void SaveSurfaces();
  void DiscardSurfaces();
  // Bringing both controllers together during a proofreading session
  // hides the mask colours until they part.
  void UpdateColourPeek(VoxelProject& project, const ControllerPtr& controller);

  // The flags word of a shared stroke: the mask id, then the erase, blank,
  // cut-plane, painted-only and flat-brush bits.
  static std::uint32_t StrokeFlags(std::uint16_t maskID, bool eraseCurrentMask, bool erasing, bool maskBlank,
                                   bool cutplaneInteraction, bool overwriteExistingOnly, bool flatBrush);
  // The probe radius in data units for a project shown at `scale`: 0.004
  // room units, at least half a voxel.
  static float ProbeRadius(float scale);
  // The brush colour (RGBA 0-255) for mask `id` of stored colour `stored`
  // (0xBBGGRR, 0 for none).
  static glm::ivec4 BrushColour(std::uint32_t stored, std::uint16_t id, bool erasing);

  // The index of the point nearest p (the first of equal distances); -1
  // for no points.
  static int FindNearestPoint(glm::vec3 p, const std::vector<glm::vec3>& points);
  // Halves the box [lo, hi] n times towards p; a point on a midpoint goes
  // to the lower half.
  static void DescendToBrick(glm::vec3 p, glm::vec3& lo, glm::vec3& hi, int n);
  // The highlight colour at room distance d from a handle (RGBA 0-255).
  static glm::ivec4 HighlightColour(float d);
  // The cursor icon's text while a corner is dragged.
  static std::string MaxResText(int maxFixedLevel, int pyramidHeight);
  static const char* CursorIconFile(int icon);

  // Shared by every instance of both hands: surfaces are being made from
  // masks or wait for the user's decision. Every new instance clears it.
  static inline bool s_surfaceGenerationActive = false;

  glm::vec3 m_pressTip{0.0f};
  glm::vec3 m_boxEnd{0.0f};
  bool m_triggerHeld = false;
  bool m_drawingBox = false;
  bool m_boxChanged = false;
  bool m_draggingCorner = false;
  bool m_draggingEdge = false;
  bool m_highlighting = false;
  bool m_awaitingSurfaceDecision = false;
  bool m_gripErasing = false;
  int m_cursorIcon = RoiCursorIcon::None;
  bool m_coloursHiddenByPeek = false;
  bool m_deleteWarningShown = false;
  std::function<void()> m_pickMaskAction;
  std::function<void()> m_mergeMaskAction;
  std::function<void()> m_clearPendingMasksAction;
  std::function<void()> m_deleteMaskAction;
  // Brush radius in world units.
  float m_brushSize = 0.02f;
  VF::TexturePtr m_paintIcon;
  VF::TexturePtr m_newMaskIcon;
  VF::TexturePtr m_lockIcon;
  VF::TexturePtr m_unlockIcon;
  VF::TexturePtr m_trashIcon;
  VF::TexturePtr m_colorPickerIcon;
  VF::TexturePtr m_mergeIcon;
  VF::TexturePtr m_closeIcon;

  // The "Max Res" text the last frame asked of the label factory; empty
  // when none was drawn. Read by the tests only.
  const std::string& GetLastCursorText() const { return m_lastCursorText; }

 private:
  VoxelProject* CurrentProject() const;
  DenseVoxelRenderer* Renderer(VoxelProject& project) const;
  // The other hand's controller by the devices component, and its active
  // tool's ROI logic (null when it has none or it is this one).
  ControllerPtr OtherController(const ControllerPtr& controller) const;
  RoiToolLogic* OtherHandLogic(const ControllerPtr& controller) const;
  bool IsBusy() const { return m_drawingBox || m_draggingCorner || m_draggingEdge; }
  // The tip in data coordinates, or false (with one warning) when the pose
  // or the placement maps it to no usable point.
  bool UsableTipInProject(const ControllerPtr& controller, glm::vec3& tip);
  void Pulse(const ControllerPtr& controller, float strength) const;
  void ShowText(const char* text, int millis) const;
  void EmitShowMaskOctree(bool checked) const;
  void SetMaskEditMode(int mode);
  void ShowDeleteWarning();
  void NewMaskFor(VoxelProject& project) const;
  bool OnTriggerPress(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi);
  bool OnTriggerRelease(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi);
  // Steps of the frame's box editing.
  void UpdateBoxEditing(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi, bool capturing);
  // Step 8 of the frame while the box is locked: the strokes and probes
  // held, the brush preview and the mode marker. What the frame does next.
  enum class MaskFrame { BoxEditing, ColourPeek, Done };
  MaskFrame UpdateMaskEditing(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi,
                              bool capturing);
  void PaintStroke(const ControllerPtr& controller, VoxelProject& project, ROIManager& roi,
                   DenseVoxelRenderer& renderer);
  void DrawBrushPreview(VoxelProject& project, const glm::vec3& tip, const glm::mat4& turn, bool flat, int type,
                        const glm::ivec4& colour);
  // The shared probe of `mode` at the pointer, unless strokes are
  // suspended, the box is not locked or the tip gives no usable point.
  void Probe(int mode);
  // The surface decision's end, whichever answer.
  void EndSurfaceDecision();
  void UpdateHighlight(ROIManager& roi, const ITransformation& transformation, const glm::vec3& tipData,
                       const glm::vec3& tipWorld, bool maskEditLock, bool capturing);

  // The last cursor icon, held so that the texture manager keeps it
  // between frames instead of reading it from the archive every frame.
  VF::TexturePtr m_cursorTexture;
  bool m_tipWarned = false;
  bool m_scaleWarned = false;
  bool m_strokeWarned = false;
  std::string m_lastCursorText;
};
