/*
 * Gives the tools access to the controller, key frames, geometry sync, project scale, swipe
 * gesture and panel widgets that tolerates null pointers. A missing object yields a neutral result
 * such as 0, false, a fallback object or no action, so callers need not check first. Apart from
 * the one fallback sync the functions keep no state; the flag that limits a warning to one line
 * belongs to the caller.
 */
#include "toolchain/components/toolsupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

constexpr int k_worldStateTrack = 1;

}  // namespace

std::int32_t ControllerButtonState(const VF::VR::IController* controller, int button) {
  if (controller == nullptr || button < 0) return 0;
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  return button < static_cast<int>(buttons.size()) ? buttons[static_cast<std::size_t>(button)] : 0;
}

bool IsControllerButtonPressed(const VF::VR::IController* controller, int button) {
  return (ControllerButtonState(controller, button) & VF::VR::IController::k_pressed) != 0;
}

bool IsCapturingVideo(const Core* core) {
  const KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  return keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
}

UserGeometrySync& UserGeometrySyncOf(Core* core) {
  // One object, made at the first call and shared by all callers without a sync; it lives until
  // the program ends, so the returned reference stays valid.
  static UserGeometrySync none;
  UserGeometrySync* sync = core != nullptr ? core->GetUserGeometrySync() : nullptr;
  return sync != nullptr ? *sync : none;
}

void RefreshWorldStateKeyFrame(Core* core) {
  KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  if (keyFrames == nullptr) return;
  const std::pair<int, int> span = keyFrames->GetKeyFrameTime(k_worldStateTrack);
  if (!keyFrames->GetAreKeyFramesActive() || span == std::make_pair(-1, -1)) return;
  if (const auto track = keyFrames->GetKeyFrameTrack(k_worldStateTrack)) track->AddKeyFrame(span.first, span.second, false);
}

bool UsableProjectScale(const ITransformation* transformation, const char* who, const char* what, bool& warned,
                        float& scale) {
  // Written even when the result is false, so the caller must not divide by it then.
  scale = transformation != nullptr ? transformation->GetScale() : 0.0f;
  if (std::isfinite(scale) && scale > 0.0f) return true;
  if (!warned) {
    Print(1, "%s: the project is shown at a scale of %g; %s until it has a positive size in the room", who,
          static_cast<double>(scale), what);
    warned = true;
  }
  return false;
}

std::function<void()> InterruptSwipeOnNotch(Tool* tool) {
  // The callback holds the bare tool pointer, so the tool must outlive it; the swipe component is
  // looked up at each call.
  return [tool] {
    if (tool != nullptr) SwipeControlComponent::Interrupt(tool->GetComponent<SwipeControlComponent>());
  };
}

namespace {
const char* const k_channelLabels[] = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
constexpr int k_offeredChannels = static_cast<int>(sizeof k_channelLabels / sizeof k_channelLabels[0]);
}  // namespace

int OfferedChannelCount(VoxelProject* project) {
  // Counts of 0, 3 and 6 give 1, 3 and 4.
  return std::clamp(project != nullptr ? project->GetChannelCount() : 1, 1, k_offeredChannels);
}

void ShowChannelOptions(VF::GUI::RadioButton* radio, int channels, int selected) {
  if (radio == nullptr) return;
  // Clamped here too, because labels + channels below is the end of the copied range and must stay
  // within the table.
  channels = std::clamp(channels, 1, k_offeredChannels);
  radio->SetOptions({1, channels}, selected, std::vector<std::string>(k_channelLabels, k_channelLabels + channels),
                    glm::vec4(-1.0f));
}

void SetNodeLocalMatrix(VF::SceneNode* node, const glm::mat4& local) {
  if (node == nullptr) return;
  std::vector<glm::mat4>& matrices = node->GetLocalMatrices();
  // front() needs an element; later matrices in the list are left alone.
  if (matrices.empty()) matrices.emplace_back(1.0f);
  matrices.front() = local;
  node->SetDirty();
}
