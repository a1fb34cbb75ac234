/*
 * Sets up the two-sided touchpad dial and turns its second side into the brush radius. Configure
 * fills the wheel state that the base class shares with TouchpadWheel, Update feeds it the
 * controller's touch each frame, and GetBrushRadius reads the notch that results.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"

#include <vector>

#include "core/core.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

// The middle of notch 25 of 50: 25.5 notches of 2 pi / 50.
constexpr float k_startAngle = 160.2212371826172f / 50.0f;

}  // namespace

MeshCorrectorToolScene::MeshCorrectorToolScene(Tool* owner) : WheelToolScene(owner) {}

MeshCorrectorToolScene::~MeshCorrectorToolScene() = default;

void MeshCorrectorToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {4, k_brushNotches};
  wheel.value[k_brushWheel] = k_startAngle;
  wheel.inertia = {true, false};
  wheel.velocity = {0.0f, 0.0f};
  // Asks for the side that is not active: with side 0 active this gives 1, the brush side.
  wheel.requested = (wheel.active + 1) % 2;
  wheel.onNotch = InterruptSwipeOnNotch(tool);
}

float MeshCorrectorToolScene::GetBrushRadius() const {
  return static_cast<float>(wheel.notch[k_brushWheel] + 1) * k_brushStep;
}

void MeshCorrectorToolScene::Update(float seconds) {
  if (tool == nullptr || tool->core == nullptr || tool->core->GetCurrentProject() == nullptr) return;
  EngageWheel(seconds);
  const std::shared_ptr<VF::VR::IController>& controller = tool->controller;
  if (controller) {
    const std::vector<std::int32_t>& buttons = controller->GetButtons();
    const std::size_t pad = VF::VR::IController::Touchpad;
    // The size test comes first because a controller may report fewer buttons than the touchpad's
    // index.
    if (pad < buttons.size() && (buttons[pad] & VF::VR::IController::k_pressed) != 0) return;
  }
  TouchpadWheel::Update(wheel, controller, seconds);
}
