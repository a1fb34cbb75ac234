// The mask colour picker: the menus' setter prompt shows
// "ColorPickerPrompt.xml", whose slider sends the hue ("slide_hue", 0..1)
// and whose square sends the cursor ("drag_color", x -1..1, y -0.5..0.5);
// confirming writes the picked colour to the current mask everywhere it is
// kept: the renderer's colour texture, the ROI manager, the project file
// and the session. The mask's hidden bit and upper byte survive a new
// colour. The square's program (shaders/guiHueSquare.fs) draws the same
// formula as UpdatePickedColor, so the square shows what confirming gives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

constexpr std::uint32_t k_upperByte = 0xFF000000u;

// A smoothstep over 0.05 to 0.95: the square's edges snap to pure values.
float EdgeStep(float t) {
  const float u = std::clamp((t - 0.05f) * 1.1111112f, 0.0f, 1.0f);
  return u * u * (3.0f - 2.0f * u);
}

float FloorMod6(float x) { return x - 6.0f * std::floor(x / 6.0f); }

void SetElement(MenuStateMachine* menus, const char* name, std::vector<float> values, int kind) {
  if (menus != nullptr) menus->UpdateSetterPromptParameter({name, std::move(values)}, kind);
}

std::uint32_t ColourByte(float component) {
  // Truncated, as the stored colour has always been: 0.5 is 127.
  return static_cast<std::uint32_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f);
}

}  // namespace

RoiToolMenuHandler::ColorPickerState& RoiToolMenuHandler::GetColorPickerState() {
  static ColorPickerState state;
  return state;
}

glm::vec3 RoiToolMenuHandler::HueColour(float h) {
  const float a = 6.0f * h;
  auto c = [a](float k) { return std::clamp(std::fabs(FloorMod6(a + k) - 3.0f) - 1.0f, 0.0f, 1.0f); };
  return {c(0.0f), c(4.0f), c(2.0f)};
}

void RoiToolMenuHandler::UpdatePickedColor() {
  ColorPickerState& state = GetColorPickerState();
  const float s = EdgeStep(state.saturation);
  const float keep = 1.0f - EdgeStep(state.darkness);
  state.pickedColour = (glm::vec3(1.0f) + s * (state.hueColour - glm::vec3(1.0f))) * keep;
}

bool RoiToolMenuHandler::OpenColorPicker() {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  if (menus == nullptr || Project() == nullptr) return false;
  const std::weak_ptr<RoiToolMenuHandler*> self = m_self;
  const bool shown = menus->ShowSetterPrompt(
      k_colorPickerFile, [] {},
      [self] {
        const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->ApplyPickedMaskColor();
      },
      [self](const VF::BasicEvents::GUIAction& event) {
        const std::shared_ptr<RoiToolMenuHandler*> handler = self.lock();
        if (handler && *handler != nullptr) (*handler)->OnColorPickerParameter(event);
      });
  // Another prompt is up: the picker's state stays as that one's owner may
  // still be using it.
  if (!shown) return false;
  GetColorPickerState() = ColorPickerState{};
  // The cursor only marks the last press: a press on it must reach the
  // square under it, which sends the position.
  if (VF::GUI::Element* cursor = VF::GUI::FindChild(menus->GetPromptRoot(), "ColorPickerCursor"))
    cursor->SetActive(false);
  SetElement(menus, "HueSlider", {0.0f}, 0);
  SetElement(menus, "ColorPickerCursor", {1.0f, 0.5f}, 1);
  SetElement(menus, "ColorPicker", {1.0f, 0.0f, 0.0f}, 2);
  SetElement(menus, "ColorPreview", {1.0f, 0.0f, 0.0f, 1.0f}, 3);
  return true;
}

void RoiToolMenuHandler::OnColorPickerParameter(const VF::BasicEvents::GUIAction& event) {
  MenuStateMachine* menus = tool != nullptr && tool->core != nullptr ? tool->core->GetMenuStateMachine() : nullptr;
  ColorPickerState& state = GetColorPickerState();
  if (event.argument == "slide_hue") {
    // A position that is no number says nothing; one beyond the slider's
    // ends is the end.
    if (std::isnan(event.value)) return;
    state.hueColour = HueColour(std::clamp(event.value, 0.0f, 1.0f));
    UpdatePickedColor();
    const glm::vec3& hue = state.hueColour;
    const glm::vec3& picked = state.pickedColour;
    SetElement(menus, "ColorPicker", {hue.x, hue.y, hue.z}, 2);
    SetElement(menus, "ColorPreview", {picked.x, picked.y, picked.z, 1.0f}, 3);
    return;
  }
  if (event.argument == "drag_color") {
    if (std::isnan(event.value) || std::isnan(event.value2)) return;
    const float x = std::clamp(event.value, -1.0f, 1.0f);
    const float y = std::clamp(event.value2, -0.5f, 0.5f);
    state.saturation = (x + 1.0f) * 0.5f;
    state.darkness = 0.5f - y;
    UpdatePickedColor();
    const glm::vec3& picked = state.pickedColour;
    SetElement(menus, "ColorPreview", {picked.x, picked.y, picked.z, 1.0f}, 3);
    SetElement(menus, "ColorPickerCursor", {x, y}, 1);
  }
}

void RoiToolMenuHandler::ApplyPickedMaskColor() {
  VoxelProject* project = Project();
  ROIManager* rois = Rois();
  if (project == nullptr || rois == nullptr) return;
  const std::uint16_t id = rois->GetMaskID();
  const std::uint32_t old = rois->GetMaskColorByID(id);
  const glm::vec3& picked = GetColorPickerState().pickedColour;
  const std::uint32_t r = ColourByte(picked.x);
  const std::uint32_t g = ColourByte(picked.y);
  const std::uint32_t b = ColourByte(picked.z);
  const std::uint32_t colour = (old & k_upperByte) + (b << 16) + (g << 8) + r;
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) renderer->SetMaskColor(id, colour);
  rois->SetMaskColorByID(colour, id);
  ProjectIO::Project file = project->GetProjectFile();
  file.UpdateMaskColorMap(project->GetCurrentExperiment(), {id},
                          {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 0});
  if (RoiToolLogic* logic = Logic()) logic->UpdateCountDisplay(true, true);
  MultiplayerClient* client = tool->core->GetMultiplayerClient();
  if (client != nullptr && client->IsActiveState()) client->UpdateMaskTexelByID({{id, colour}});
}
