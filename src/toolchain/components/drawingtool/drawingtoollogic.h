#pragma once
// The drawing tool's hand: with the trigger held the pointer tip leaves a
// trail of brush nodes in the current project (one node each time it has
// moved more than one data unit), committed as one stroke at the release.
// The grip turns the trigger into an eraser of whole strokes; a wheel on
// the touchpad sets the brush size; the radial menu swaps the brush and
// undoes, redoes or clears (in a session or a narration recording it steps
// the colour instead). The strokes belong to the project's drawing
// manager, which also keeps each hand's colour and brush. Frame thread
// only.
#include <array>
#include <cstdint>
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "misc/vfexport.h"
#include "toolchain/components/touchpadwheel.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class VoxelProject;

class VOXMIRA_API DrawingToolLogic : public ToolComponent {
 public:
  static constexpr int k_notches = 20;
  static constexpr float k_brushStep = 0.005f;
  static constexpr float k_startBrush = 0.02f;
  static constexpr int k_eraserIndex = 7;
  // Erase nodes sent to the session are at least this far apart, data
  // units.
  static constexpr float k_eraseNodeSpacing = 0.01f;
  // The cube preview's edge is the brush size over the square root of 3.
  static constexpr float k_cubePreviewScale = 0.57735056f;
  static constexpr const char* k_textureNames[5] = {"previous_icon.pvr", "next_icon.pvr", "x.pvr", "stopIcon.pvr",
                                                    "singleVolume.pvr"};

  using ToolComponent::ToolComponent;
  ~DrawingToolLogic() override;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  // Loads the icons, fills the radial menu and sets up the wheel; the node
  // is not read.
  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  glm::vec3 lastNodePosition{0.0f};
  DrawingManager::DrawingNode lastNode{};
  DrawingManager::Stroke stroke;
  std::int16_t strokeId = 0;
  TouchpadWheel wheel{1};
  std::int32_t previousNotch = 0;
  float brushSize = k_startBrush;
  float previewSize = k_startBrush;
  std::int32_t shownBrushType = 0;
  std::array<VF::TexturePtr, 5> textures;
  std::function<void()> undo, redo, clear, swapBrush, nextColor, prevColor;
  bool drawing = false;

 private:
  VoxelProject* CurrentProject() const;
  DrawingManager* Drawings() const;
  bool Hand() const;
  // The project's scale when it is a positive finite number; otherwise
  // false, told once, and nothing is drawn or erased.
  bool UsableScale(const VoxelProject& project, float& scale);
  // Colour steps from the radial menu replace Undo and Redo while the
  // strokes go to a session or a narration.
  bool SharingStrokes() const;
  void Commit(DrawingManager& drawings);
  void UpdateSections(DrawingManager& drawings);
  void Record(DrawingManager& drawings, const glm::vec3& tip, const glm::vec3& direction, float scale);
  void Erase(DrawingManager& drawings, const glm::vec3& tip, const glm::vec3& direction, float scale);
  void Send(const DrawingManager::DrawingNode& node);
  void PreviewStroke(DrawingManager& drawings, const VoxelProject& project);
  void PreviewBrush(DrawingManager& drawings, const glm::mat4& pose);

  bool m_warnedScale = false;
};
