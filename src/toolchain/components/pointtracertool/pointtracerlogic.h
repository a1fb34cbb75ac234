#pragma once
// The point tracer's hand: releasing the Trigger puts the current colour's
// point of the shown time point at the pointer, or in erase mode removes
// the trace point nearest to the pointer when it is within reach. The
// radial menu toggles erase mode, steps the time points and shows or hides
// the traces; every frame the cursor is drawn, with dashed lines to the
// trace's neighbours while the Trigger is being pulled. The traces live in
// the main project's trace manager. Frame thread only.
#include <cstdint>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class PointTraceManager;
class PointTracerToolScene;
class VoxelProject;

class VOXMIRA_API PointTracerLogic : public ToolComponent {
 public:
  // A trace point this close to the pointer (room units) is within reach
  // of the eraser.
  static constexpr float k_eraseReach = 0.01f;
  // The Trigger pulled past this shows the neighbours.
  static constexpr float k_neighbourPull = 0.01f;

  using ToolComponent::ToolComponent;
  ~PointTracerLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // The six icons, then radial sections 1, 3 and 2.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  // A project of a single time point has nothing to trace through.
  bool IsUnavailable() override;

  void ToggleEraseMode();
  void DrawEraseCursor();
  void DrawTraceCursor(bool showNeighbours);

 private:
  VoxelProject* MainProject() const;
  PointTraceManager* Traces() const;
  PointTracerToolScene* Scene() const;
  // Room reach in data units; false when the project's scale is unusable.
  bool DataReach(const VoxelProject* project, float& reach);

  VF::TexturePtr m_eraseIcon;
  VF::TexturePtr m_newIcon;
  VF::TexturePtr m_showIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_nextIcon;
  VF::TexturePtr m_previousIcon;
  bool m_warnedScale = false;
};
