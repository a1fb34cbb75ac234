#pragma once
// The counting tool's hand: the trigger places a counting point of the
// current colour at the pointer tip (recolouring a nearby point of another
// colour, or beside it with the touchpad touched), the grip turns the tip
// into an eraser (held trigger: a brush), the touchpad fills the radial
// menu for counting or for proofreading, and the prompts that follow an
// automatic count ask which result to keep and whether to save it. The
// points belong to the current project's counting-point manager.
//
// "Near" means closer than 0.02 room units, whatever the project's scale.
// Frame thread only.
#include <array>
#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class CountingPointManager;
class CountingToolScene;
class GeometryRenderer;
class UserGeometrySync;
class VoxelProject;

// Three segments through `centre` along x, y and z, each 2 x `half` long
// and its own line strip; the eraser's mark and other tools' crosses.
VOXMIRA_API void DrawCrossMarker(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& centre, float half,
                                 float size, const glm::ivec4& colour);

class VOXMIRA_API CountingToolLogic : public ToolComponent {
 public:
  // The radius of every "near" test, in room units.
  static constexpr float k_pickRadius = 0.02f;
  // A trigger held this long in eraser mode erases every frame.
  static constexpr float k_brushDelay = 0.5f;
  static constexpr const char* k_textureNames[8] = {
      "show.pvr",         "hide.pvr",          "Counting_SHOWOutsideROI.pvr", "Counting_HIDEOutsideROI.pvr",
      "next_icon.pvr",    "previous_icon.pvr", "checkMarkCyan.pvr",           "checkMarkMagenta.pvr"};

  using ToolComponent::ToolComponent;
  ~CountingToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the eight icons; the node is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  glm::vec3 tipInProject{0.0f};
  bool savePromptShown = false;
  bool colorPromptShown = false;
  float eraseHoldTime = 0.0f;
  std::array<VF::TexturePtr, 8> textures;

 private:
  CountingToolScene* Scene() const;
  VoxelProject* CurrentProject() const;
  // The pick radius in the project's data units; false (warned once) when
  // the project's scale is not a positive number, so nothing is picked.
  bool PickRadius(const VoxelProject& project, float& radius);
  void PressTrigger(const ControllerPtr& controller, VoxelProject& project, CountingPointManager& points);
  void RefreshKeyFrame();
  void FillRadialMenu(CountingPointManager& points);
  void DrawPointCursor();
  void DrawEraserCursor();
  void EraseUnderBrush(VoxelProject& project, CountingPointManager& points);
  void ShowColorChoicePrompt(bool show);
  void ShowSavePrompt(bool show);
  // The radial menu's answer to a prompt that went away: as if the
  // touchpad had been released.
  void ReleaseRadialMenu();

  bool m_warnedScale = false;
  bool m_sectionsFilled = false;
};
