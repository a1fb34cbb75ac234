#pragma once
// The mesh selector's hand: the controller's laser picks the surfaces of
// the open projects, the Trigger selects one (or deselects it, or clears
// the selection when it points at nothing), a label beside the controller
// shows the selected surface's name and tags, and holding the Trigger for
// 0.5 s drags the surface with the tool's MeshMover. The radial menu hides
// the selection, clears it, shows every surface again or fills the mask
// from the selected surface.
//
// The tool keeps no selection of its own: selection, hover and the label
// live in each project's MeshManager, so both hands and the other users'
// tools (drawn through SelectUnderPointer and DrawSelectionLabel) share
// them.
//
// Frame thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class MeshManager;
class MeshMover;
class VoxelProject;

class VOXMIRA_API MeshSelectorToolLogic : public ToolComponent {
 public:
  static constexpr float k_holdToMove = 0.5f;
  static constexpr float k_beamReach = 100.0f;
  static constexpr float k_beamWidth = 0.002f;
  // Room units per label pixel.
  static constexpr float k_labelScale = 0.00015f;
  static constexpr float k_labelCornerSize = 0.0003f;
  // Pixels added around the measured text.
  static constexpr int k_labelMargin = 50;
  // The largest label texture side; a label with more lines than fit ends
  // with k_more.
  static constexpr int k_labelLimit = 2048;
  static constexpr const char* k_more = "\xE2\x80\xA6";
  static constexpr int k_hudMilliseconds = 4000;

  explicit MeshSelectorToolLogic(Tool* owner);
  ~MeshSelectorToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsUnavailable() override;

  void SelectUnderPointer(bool attached, bool keepCurrent);
  void DrawSelectionLabel(bool attached);
  void CreateMaskFromSelection();
  void HideSelection();
  void ClearSelection();
  // Every surface of the current project is shown again at its next draw.
  void ResetMeshes();

  // "<b>name</b>" and one "<n>tag" per tag, cut (ending with k_more) once
  // the measured label with its margin would not fit k_labelLimit.
  static std::string LabelText(const std::string& name, const std::vector<std::string>& tags,
                               const std::function<glm::ivec2(const std::string&)>& measure, glm::ivec2& size);

  float GetHoldTime() const { return m_holdTime; }

  float m_holdTime = 0.0f;
  VF::TexturePtr m_labelBackground;
  VF::TexturePtr m_resetIcon;
  VF::TexturePtr m_hideIcon;
  VF::TexturePtr m_clearIcon;
  VF::TexturePtr m_maskIcon;

 private:
  VoxelProject* Slot(bool attached) const;
  MeshMover* Mover() const;
  void Tell(const std::string& text) const;
  void AimLaser(VoxelProject& project, MeshManager& manager, const glm::vec3& origin, const glm::vec3& direction,
                bool drawBeam);
};
