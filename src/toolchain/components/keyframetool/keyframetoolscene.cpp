/*
 * Scrubs the key-frame manager's play head with the touchpad wheel and writes the resulting time
 * and key frame number on a tablet screen. Touch events feed the wheel; Update advances it, turns
 * the change of notch since the last frame into milliseconds, moves the play head or the key frame
 * with it, and then renders the text. Drawing is a separate pass: DrawScreen notes whether the
 * model was placed, and Draw reads that note before it shows the screen, so the note has to be set
 * by then.
 */
#include "toolchain/components/keyframetool/keyframetoolscene.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/core.h"
#include "keyframes/keyframemanager.h"
#include "misc/stringformat.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr std::uint32_t k_touchpad = 3;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;
const glm::vec2 k_textPosition(10.0f, 30.0f);

KeyFrameManager* ManagerOf(const Tool* tool) {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetKeyFrameManager() : nullptr;
}

}  // namespace

bool KeyFrameToolScene::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad && controller) {
    const std::vector<glm::vec2>& axes = controller->GetAxes();
    wheel.Touch(axes.empty() ? glm::vec2(0.0f) : axes.front());
  }
  return true;
}

bool KeyFrameToolScene::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == k_touchpad) wheel.Untouch();
  return true;
}

void KeyFrameToolScene::Configure(const pugi::xml_node& node) {
  DefaultToolScene::Configure(node);
  wheel.notches[0] = k_notches;
  wheel.touching = false;
  wheel.value[0] = 0.0f;
  wheel.wrap = true;
  wheel.onNotch = InterruptSwipeOnNotch(tool);
  // Both notches start at the wheel's present one, so the first Update measures its step from here
  // and not from a notch left by an earlier setup.
  lastNotch = previousNotch = wheel.notch[0];
  screenWidth = TabletScreen::k_width;
  screenHeight = TabletScreen::k_height;
}

void KeyFrameToolScene::InitScene(bool rightHand) {
  DefaultToolScene::InitScene(rightHand);
  VF::SceneNode* root = model.root.get();
  display = root != nullptr ? root->FindChild("display") : nullptr;
  // The display shows the screen's picture only, drawn on its own pass.
  if (display != nullptr) display->SetVisible(false);
}

void KeyFrameToolScene::Update(float seconds) {
  TouchpadWheel::Update(wheel, tool != nullptr ? tool->controller : nullptr, seconds);
  const int before = lastNotch;
  previousNotch = lastNotch;
  lastNotch = wheel.notch[0];
  KeyFrameManager* manager = ManagerOf(tool);
  if (manager != nullptr) {
    // A NotchStep result of 2 moves the play head by 200 ms, and -1 moves it by -100 ms.
    const int step = TouchpadWheel::NotchStep(before, lastNotch, k_notches) * k_notchMs;
    const KeyFrameToolLogic* logic = GetComponent<KeyFrameToolLogic>();
    if (logic != nullptr && logic->moveKeyFrame) {
      // Runs on each frame while the flag is on, even with a step of 0; plain scrubbing below
      // waits for a turned notch.
      manager->SetTimeAndMoveKeyFrame(k_track, manager->GetTime() + step);
    } else if (step != 0) {
      manager->SetTime(manager->GetTime() + step, true);
    }
    if (step != 0) {
      if (auto* handler = dynamic_cast<KeyFrameToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
        handler->RefreshTimeline();
    }
  }
  RenderScreen();
}

// The label is found by counting: with key frames at 0, 500 and 1200 ms and the current one
// starting at 500, the loop stops at n = 2 and returns " #2 ". The pair (-1, -1) stands for no key
// frame under the play head.
std::string KeyFrameToolScene::GetFrameLabel() const {
  const KeyFrameManager* manager = ManagerOf(tool);
  if (manager == nullptr) return "None";
  const std::pair<int, int> current = manager->GetKeyFrameTime(k_track);
  const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(k_track);
  if (current == std::make_pair(-1, -1) || !track) return "None";
  int n = 0;
  for (const auto& [time, hold] : track->GetKeyFrames()) {
    ++n;
    if (time == current.first) return FormatString(" #%d ", n);
  }
  return "None";
}

std::string KeyFrameToolScene::ScreenText() const {
  const KeyFrameManager* manager = ManagerOf(tool);
  // The manager counts in milliseconds: 12340 is shown as 12.3. Without a manager the screen reads
  // 0.0 and "None".
  const double seconds = manager != nullptr ? manager->GetTime() * 0.001 : 0.0;
  return FormatString("<b><c#60c060ff>Time (s):  </c></b>%.1f\n<b><c#6060c0ff>Frame:  </c></b>%s", seconds,
                      GetFrameLabel().c_str());
}

void KeyFrameToolScene::RenderScreen() {
  if (!screen.BeginText()) return;
  TextEngine& text = TextEngine::GetInstance();
  text.BuildTextMesh(ScreenText(), glm::ivec4(255, 255, 255, 255), text.GetFontStyle("Regular"), k_textPosition, 0,
                     true);
  screen.EndText();
}

void KeyFrameToolScene::Draw(VF::Scene& renderList, VF::Camera* camera) {
  DefaultToolScene::Draw(renderList, camera);
  if (m_placedThisFrame) screen.Draw(display, camera);
}

void KeyFrameToolScene::DrawScreen(ControllerModel& controllerModel, VF::Scene& renderList,
                                   const ControllerPtr& controller) {
  // The base's DrawScreen reports nothing, so a grown proxy count is the sign that it placed the
  // model. The flag is written anew on each call, so a true from an earlier frame does not linger.
  const std::size_t before = renderList.GetProxies().size();
  DefaultToolScene::DrawScreen(controllerModel, renderList, controller);
  m_placedThisFrame = renderList.GetProxies().size() > before;
}
