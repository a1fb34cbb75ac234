#pragma once
// The measuring tool's hand: Trigger releases place the points of a
// polyline (distance mode) or of an angle (three points, the second the
// vertex) at the pointer tip, in the current project's coordinates; a
// Trigger press over a stored point drags it, and a Trigger release with
// the Grip held deletes the hovered measurement. Every frame draws the tip
// marker and the two-tone preview of the measurement in progress and hands
// its lengths (or angle) to the tablet screen. The measurements themselves,
// the mode and the show flag belong to the project's measuring manager,
// which both hands share.
//
// The hover is the manager's slot of this hand (a copy and a list
// generation, never an address in its lists): a drag moves the point
// through the manager, and ends without writing when the slot no longer
// names a point (deleted from a panel, replaced by the world state).
// Frame thread only.
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class MeasuringToolManager;
class MeasuringToolScene;
class VoxelProject;

class VOXMIRA_API MeasuringToolLogic : public ToolComponent {
 public:
  // Every pulse of this tool.
  static constexpr float k_pulseStrength = 2.0f;
  // Accumulated drag time between two publications of the dragged list.
  static constexpr float k_publishInterval = 0.05f;
  // The preview's dash length and line width, the tip's point size.
  static constexpr float k_dashLength = 0.02f;
  static constexpr float k_lineWidth = 0.001f;
  static constexpr float k_pointSize = 0.003f;
  // Where a new angle's label stands below its vertex (data z).
  static constexpr float k_angleLabelDrop = 0.012f;
  // The preview label of an angle: its texture size, its half, its place
  // below the vertex (world z) and its billboard size.
  static constexpr int k_labelWidth = 49;
  static constexpr int k_labelHeight = 15;
  static constexpr float k_labelDrop = 0.01f;
  static constexpr float k_labelSize = 0.0012f;

  explicit MeasuringToolLogic(Tool* owner);
  ~MeasuringToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // The radial menu's three callbacks.
  void FinishMeasurement();
  void ToggleAngleMode();
  void ToggleShowMeasurements();

  // The pointer tip of the tool's controller in the current project's
  // coordinates; NaN components when there is no project, no placement or
  // no pose to map.
  glm::vec3 GetTipInProject() const;

  bool m_triggerHeld = false;
  bool m_grabbing = false;
  bool m_ignoreRelease = false;
  float m_publishTimer = 0.0f;
  int m_pointCount = 0;
  int m_anglePointCount = 0;
  float m_totalLength = 0.0f;
  std::vector<float> m_segmentLengths;
  std::vector<glm::vec3> m_points;
  glm::vec3 m_angleFirst{0.0f};
  glm::vec3 m_angleVertex{0.0f};
  std::function<void()> m_finishMeasurement;
  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_rulerIcon;
  VF::TexturePtr m_angleIcon;
  VF::TexturePtr m_checkMarkIcon;

 private:
  // The dragged point went away under the drag: its release stores nothing.
  bool m_dragLost = false;

  VoxelProject* CurrentProject() const;
  MeasuringToolManager* Manager() const;
  MeasuringToolScene* Scene() const;
  void ResetDistance();
  void Pulse(const ControllerPtr& controller) const;
  // AddDistance and its label, when the distance has two points or more.
  void StoreDistance(MeasuringToolManager& manager);
  // A drag's frame: false when the slot no longer names a point.
  bool DragTo(MeasuringToolManager& manager, const glm::vec3& tipData, float seconds);
  void EndDrag(MeasuringToolManager& manager);
  bool RefusedByCutPlanes(VoxelProject& project, const glm::vec3& p) const;
  void PlacePoint(const ControllerPtr& controller, VoxelProject& project, MeasuringToolManager& manager);
  void DrawPreview(MeasuringToolManager& manager, const glm::vec3& tipData, const glm::vec3& tipWorld,
                   bool tipUsable);
};
