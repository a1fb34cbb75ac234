#pragma once
// The onion tracker's hand: follows objects through the time points as
// series of points, one point per time point, held by the main project's
// tracking manager. The Trigger places the current series' point in the
// shown time point and drags it while held (a new series when the current
// id has none), recolours a series, makes a series current, or with the
// Grip held (the eraser) removes a point or, after a prompt, the whole
// series. The release can step the time point on. Frame thread only.
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class InteractiveObject;
class OnionTrackerToolScene;
class OnionTrackingManager;
class VoxelProject;

class VOXMIRA_API OnionTrackerToolLogic : public ToolComponent {
 public:
  // A drag ticks the controller every this much room distance.
  static constexpr float k_tickDistance = 0.025f;
  // Handles are picked within the drawn point's radius times this.
  static constexpr float k_pickRadii = 4.0f;

  using ToolComponent::ToolComponent;
  ~OnionTrackerToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  // A project of a single time point has nothing to follow.
  bool IsUnavailable() override;

  void RefreshRadialMenu();
  bool GetColorSeriesMode() const { return m_colorSeriesMode; }
  void SetColorSeriesMode(bool on) { m_colorSeriesMode = on; }
  bool IsSelecting() const { return m_selecting; }
  bool IsDragging() const { return m_dragging; }
  const std::shared_ptr<InteractiveObject>& GetHighlightedHandle() const { return m_highlightedHandle; }

 private:
  VoxelProject* MainProject() const;
  OnionTrackerToolScene* Scene() const;
  // The pointer tip in the main project's data coordinates.
  glm::vec3 PointerPosition(const ControllerPtr& controller) const;
  // Room distance in the main project's data units; false when its scale
  // is unusable.
  bool DataDistance(float room, float& data);
  void AskToDeleteSeries(OnionTrackingManager& manager);
  void Erase(VoxelProject& project, OnionTrackingManager& manager, const ControllerPtr& controller, int frame);

  std::shared_ptr<InteractiveObject> m_highlightedHandle;
  glm::vec3 m_lastTickPosition{0.0f};
  bool m_triggerHeld = false;
  bool m_dragging = false;
  bool m_colorSeriesMode = false;
  bool m_selecting = false;
  bool m_warnedScale = false;
  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_newIcon;
  VF::TexturePtr m_colorPickerIcon;
  VF::TexturePtr m_closeIcon;
};
