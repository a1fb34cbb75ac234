/*
 * Forwards touch, untouch and configuration straight to DefaultToolScene, passing over
 * WheelToolScene's own handling, then gives the inherited wheel two wrapping sides and has
 * TouchpadWheel update it each frame.
 */
#include "toolchain/components/proofreadtool/proofreadtoolscene.h"

#include "toolchain/tool.h"

namespace {

// Pi / 4 in radians, which is 45 degrees.
constexpr float k_secondSideTurn = 0.7853982f;

}  // namespace

ProofreadToolScene::~ProofreadToolScene() = default;

bool ProofreadToolScene::OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return DefaultToolScene::OnTouch(std::move(controller), std::move(other), button);
}

bool ProofreadToolScene::OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  return DefaultToolScene::OnUntouch(std::move(controller), std::move(other), button);
}

void ProofreadToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches = {4, 50};
  wheel.wrap = true;
  wheel.value[1] = k_secondSideTurn;
}

void ProofreadToolScene::Update(float seconds) {
  // Without a tool the wheel is updated with a null controller.
  TouchpadWheel::Update(wheel, tool != nullptr ? tool->controller : nullptr, seconds);
}
