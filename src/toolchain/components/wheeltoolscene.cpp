/*
 * Holds a touchpad touch back from the wheel until it has lasted long enough, and turns two nodes
 * of the controller model with the wheel. OnTouch stores the controller and restarts the clock,
 * EngageWheel adds up the frame times and passes the touch on once, and OnUntouch resets both.
 * InitScene has to run first for the nodes to be found.
 */
#include "toolchain/components/wheeltoolscene.h"

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "toolchain/components/toolsupport.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;

}  // namespace

WheelToolScene::WheelToolScene(Tool* owner) : DefaultToolScene(owner) {
  wheel.inertia = {true, true};
  wheel.wrap = true;
}

WheelToolScene::~WheelToolScene() = default;

void WheelToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  // Borrowed from the model's tree, so the pointers hold only as long as that model does.
  trackpadNode = root != nullptr ? root->FindChild("trackpad") : nullptr;
  arrowNode = root != nullptr ? root->FindChild("arrow") : nullptr;
}

bool WheelToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != k_touchpad) return false;
  touchController = std::move(controller);
  touchTime = 0.0f;
  wheelEngaged = false;
  return false;
}

bool WheelToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != k_touchpad) return false;
  touchController.reset();
  wheelEngaged = false;
  touchTime = 0.0f;
  wheel.Untouch();
  return false;
}

void WheelToolScene::EngageWheel(float seconds) {
  if (!touchController || wheelEngaged) return;
  // A step that is not finite is skipped, since a single NaN would keep the sum from ever passing
  // the delay.
  if (std::isfinite(seconds)) touchTime += seconds;
  if (!(touchTime > k_engageDelay)) return;
  const std::vector<glm::vec2>& axes = touchController->GetAxes();
  // The direction is read now and not at first touch, so thumb movement during the delay does not
  // count.
  wheel.Touch(axes.empty() ? glm::vec2(0.0f) : axes.front());
  wheelEngaged = true;
  touchTime = 0.0f;
}

void WheelToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                const ControllerPtr& controller) {
  const int active = wheel.active;
  float v = active >= 0 && active < TouchpadWheel::k_maxWheels ? wheel.value[static_cast<std::size_t>(active)] : 0.0f;
  if (active % 2 != 0) v = -v;
  const glm::mat4 flip = glm::rotate(glm::mat4(1.0f), wheel.flip, glm::vec3(1.0f, 0.0f, 0.0f));
  // The turn about z applies first and the flip after it, so the dial spins in its own plane; the
  // arrow takes the flip alone.
  SetNodeLocalMatrix(trackpadNode, flip * glm::rotate(glm::mat4(1.0f), v, glm::vec3(0.0f, 0.0f, 1.0f)));
  SetNodeLocalMatrix(arrowNode, flip);
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
}
