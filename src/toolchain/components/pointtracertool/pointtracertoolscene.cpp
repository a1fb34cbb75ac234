/*
 * Turns finger movement on the touchpad into a wheel angle, the angle into a target time point,
 * and the target into a load request on the project. The touch callbacks only record whether and
 * where the finger rests; Update does the rest, in the order wheel, step, synchronisation, screen
 * text. Between the steps and the throttled synchronisation, targetFrame and loadPending carry
 * what the user asked for. The colour index is separate state, mirrored to the panel through the
 * menu handler. Drawing reads the wheel's angle and the finished screen picture.
 */
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "core/core.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/components/toolsupport.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

const glm::ivec4 k_white(255, 255, 255, 255);
constexpr float k_turnReach = 0.3f;
constexpr float k_restReach = 0.01f;
constexpr float k_directionFloor = 0.001f;
constexpr float k_velocityShare = 0.3f;
// Adds up to 1 with k_velocityShare, so under steady turning the smoothed speed settles at the
// finger's real speed.
constexpr float k_velocityKeep = 0.7f;
constexpr float k_coastKeep = 0.97f;
constexpr float k_coastStop = 0.2f;
constexpr float k_settleSpeed = 2.0f;
constexpr float k_settleDeadband = 0.01f;
constexpr float k_stepPulse = 0.5f;
// Scales stepAngle so that one full step, π/4, reads as 1; the deadband of 0.01 is thus a
// hundredth of a step.
constexpr float k_quartersPerRadian = 1.2732395f;  // 4 / π

// The finger on the touchpad; a position that is no number reads as the
// centre, so that it turns nothing and leaves the wheel's angles numbers.
glm::vec2 TouchAxis(const std::shared_ptr<VF::VR::IController>& controller) {
  if (!controller) return glm::vec2(0.0f);
  const std::vector<glm::vec2>& axes = controller->GetAxes();
  const glm::vec2 axis = axes.empty() ? glm::vec2(0.0f) : axes.front();
  return std::isfinite(axis.x) && std::isfinite(axis.y) ? axis : glm::vec2(0.0f);
}

}  // namespace

PointTracerToolScene::~PointTracerToolScene() = default;

// The target restarts at 0 with no load pending, so the next synchronisation takes over the time
// point the project shows instead of loading time point 0.
void PointTracerToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  m_screenWidth = TabletScreen::k_width;
  m_screenHeight = TabletScreen::k_height;
  touching = false;
  lastTouchDirection = glm::vec2(0.0f);
  wheelAngle = 0.0f;
  stepAngle = 0.0f;
  angularVelocity = 0.0f;
  targetFrame = 0;
  syncTimer = 0;
  loadPending = false;
  m_colorIndex = 0;
  m_previousColorIndex = 0;
}

// The nodes are looked up after the base call and kept as raw pointers into the tree held by
// model.root, so they are valid only as long as that tree. A node the model lacks stays null.
void PointTracerToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  m_trackpadNode = root != nullptr ? root->FindChild("trackpad") : nullptr;
  m_screenNode = root != nullptr ? root->FindChild("display") : nullptr;
  m_arrowNode = root != nullptr ? root->FindChild("arrow") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (m_screenNode != nullptr) m_screenNode->SetVisible(false);
}

bool PointTracerToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t) {
  touching = true;
  const glm::vec2 d = TouchAxis(controller);
  const float r = glm::length(d);
  // The new touch sets the reference direction, so the wheel turns from where the finger lands and
  // not from where it last left. The floor prevents a division by zero at the centre.
  if (r > k_directionFloor) lastTouchDirection = d / r;
  return true;
}

bool PointTracerToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t) {
  touching = false;
  return true;
}

std::string PointTracerToolScene::GetColorName() const { return PointTraceManager::GetColorNameByID(GetColorIndex()); }

void PointTracerToolScene::SelectMenuOption(int index) {
  if (auto* menu = dynamic_cast<PointTracerToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
    menu->SelectColorOption(index);
}

// Only a real colour is remembered, so setting erase mode twice does not lose it: from colour 3,
// setting 7 and 7 again leaves 3 as the previous colour, and RestorePreviousColor returns to it.
void PointTracerToolScene::SetColorIndex(int index) {
  if (GetColorIndex() != k_eraser) m_previousColorIndex = GetColorIndex();
  m_colorIndex = index;
  SelectMenuOption(index);
}

void PointTracerToolScene::RestorePreviousColor() {
  m_colorIndex = m_previousColorIndex;
  SelectMenuOption(m_previousColorIndex);
}

void PointTracerToolScene::Update(float seconds) {
  // A frame time that is no positive finite number measures nothing: the
  // speed stays as it was and no time passes.
  const bool timed = std::isfinite(seconds) && seconds > 0.0f;
  const float dt = timed ? seconds : 0.0f;
  // The cap keeps the product at 1e9 at most, within the range of int. Fractions of a millisecond
  // are dropped: 11.1 ms counts as 11.
  syncTimer += static_cast<int>(std::min(dt, 1.0e6f) * 1000.0f);
  const std::shared_ptr<VF::VR::IController> controller = tool != nullptr ? tool->controller : nullptr;
  if (touching) {
    const glm::vec2 d = TouchAxis(controller);
    const float r = glm::length(d);
    if (r > k_turnReach) {
      const glm::vec2 u = d / r;
      // The cross product of two unit vectors is the sine of the angle between them, positive
      // counterclockwise. From (1, 0) to (0.6, 0.8) it is 0.8, a turn of 0.927 rad. Rounding can
      // push it slightly past 1, where asin would give NaN, hence the clamp.
      const float sine = std::clamp(u.y * lastTouchDirection.x - u.x * lastTouchDirection.y, -1.0f, 1.0f);
      const float turn = std::asin(sine);
      lastTouchDirection = u;
      wheelAngle += turn;
      stepAngle += turn;
      if (timed) angularVelocity = turn * k_velocityShare / dt + angularVelocity * k_velocityKeep;
    } else if (r > k_restReach) {
      // Near the centre small movements swing the direction widely, so here it is only followed
      // and turns nothing; a finger crossing the middle causes no jump when it comes out on the
      // other side.
      lastTouchDirection = d / r;
    }
  } else {
    // After release the wheel drifts back to the last step's rest position at 2 rad/s. Both angles
    // move by the same amount, so the drawn wheel and the step count stay aligned.
    const float quarters = stepAngle * k_quartersPerRadian;
    if (quarters < -k_settleDeadband) {
      wheelAngle += k_settleSpeed * dt;
      stepAngle += k_settleSpeed * dt;
    } else if (quarters > k_settleDeadband) {
      wheelAngle -= k_settleSpeed * dt;
      stepAngle -= k_settleSpeed * dt;
    }
    // The decay applies per call, not per second. Coasting feeds stepAngle too, so a wheel spun
    // fast can go on stepping after the finger has left.
    angularVelocity *= k_coastKeep;
    wheelAngle += angularVelocity * dt;
    stepAngle += angularVelocity * dt;
    if (std::fabs(angularVelocity) < k_coastStop) angularVelocity = 0.0f;
  }
  VoxelProject* project =
      tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
  if (project == nullptr) {
    // Returns before the screen text is rebuilt.
    targetFrame = 0;
    return;
  }
  const int frames = project->GetFrameCount();
  float step = std::max(project->GetFrameHzValue(), 1.0f);
  // Written as a negated comparison so that a NaN rate also ends up as 1. At a rate of 10, a
  // series of 50 time points steps by 10 and one of 5 steps by 1.
  if (!(step <= static_cast<float>(frames))) step = 1.0f;
  // At most one step is taken per update; the remainder stays in stepAngle for the next. A
  // counterclockwise turn of 0.927 rad steps back once and leaves 0.142.
  if (stepAngle > k_stepAngle || stepAngle < -k_stepAngle) {
    if (controller) controller->SetVibration(k_stepPulse, 0);
    loadPending = true;
    if (stepAngle > k_stepAngle) {
      stepAngle -= k_stepAngle;
      targetFrame -= static_cast<int>(step);
    } else {
      stepAngle += k_stepAngle;
      targetFrame += static_cast<int>(step);
    }
    SwipeControlComponent::Interrupt(tool->GetComponent<SwipeControlComponent>());
    // A series without time points has no place to point at.
    targetFrame = frames > 0 ? (targetFrame + frames) % frames : 0;
    if (targetFrame < 0) targetFrame = 0;
  }
  if (syncTimer > k_syncMilliseconds) {
    syncTimer = 0;
    const int current = project->GetCurrentFrameId();
    // The order of the cases matters. Playback overrides a requested step, while a running load
    // leaves both target and request untouched, so a step made meanwhile is issued once the load
    // ends. With nothing pending, the target falls back to the time point shown.
    if (current == targetFrame) {
      loadPending = false;
    } else if (project->IsPlaying()) {
      targetFrame = current;
      loadPending = false;
    } else if (project->IsBusy()) {
      // Waits for the load under way.
    } else if (loadPending) {
      project->LoadFrame(targetFrame, true);
      loadPending = false;
    } else {
      targetFrame = current;
    }
  }
  UpdateScreenText();
}

std::vector<PointTracerToolScene::Line> PointTracerToolScene::ScreenLines() const {
  std::string colour = GetColorIndex() == k_eraser
                           ? std::string("<c#aa2222ff>ERASER MODE</c>")
                           : FormatString("Color: <c#a0a010ff>%s</c>", GetColorName().c_str());
  // Names the target, not the time point shown, so the number follows the wheel before the load
  // does.
  return {{FormatString("Frame: <c#a0a010ff>%d</c>", targetFrame), 10, 30, k_white}, {colour, 10, 60, k_white}};
}

void PointTracerToolScene::UpdateScreenText() {
  if (!m_screenTarget.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  const int style = text.GetFontStyle("Regular");
  for (const Line& line : ScreenLines())
    text.BuildTextMesh(line.text, line.colour, style, glm::vec2(line.x, line.y), 0, true);
  m_screenTarget.EndText();
}

void PointTracerToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  // The tracer's controller draws no body outline.
  model.highlighted = false;
  DefaultToolScene::Draw(renderList, camera);
  m_screenTarget.Draw(m_screenNode, camera);
}

void PointTracerToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                      const ControllerPtr& controller) {
  // Built from the identity each time, since wheelAngle is already the total; turning the node's
  // old matrix further would accumulate.
  SetNodeLocalMatrix(m_trackpadNode, glm::rotate(glm::mat4(1.0f), wheelAngle, glm::vec3(0.0f, 0.0f, 1.0f)));
  SetNodeLocalMatrix(m_arrowNode, glm::mat4(1.0f));
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
}
