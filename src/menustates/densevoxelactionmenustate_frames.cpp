// The volume action menu's time-series tab: the shown and the alternate
// frame, playback, looping and the playback rate. Before another frame
// shows, the mask blocks edited in the leaving one are written to the mask
// file.
#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/voxels/octree/octreedriver.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguislider.h"

namespace {

using Action = VF::BasicEvents::GUIAction;

// The frame a slider value names: truncated and kept to 0 .. count - 1;
// false for a value that is not a number.
bool FrameOf(float value, int count, int& frame) {
  if (std::isnan(value)) return false;
  const float last = static_cast<float>(std::max(count - 1, 0));
  frame = static_cast<int>(std::clamp(std::trunc(value), 0.0f, last));
  return true;
}

}  // namespace

void DenseVoxelActionMenuState::FillFrameActions() {
  m_actions["volaction_play_movie"] = [this](const Action&) { OnPlayMovie(); };
  m_actions["volaction_next_frame"] = [this](const Action&) { OnStepFrame(true); };
  m_actions["volaction_previous_frame"] = [this](const Action&) { OnStepFrame(false); };
  m_actions["volaction_loop"] = [this](const Action&) {
    if (VoxelProject* project = LiveProject()) {
      project->ToggleLoop();
      RefreshMovieControls();
    }
  };
  m_actions["frameHzSlider"] = [this](const Action& event) { OnFrameRateSlider(event); };
  m_actions["slider_action_frame"] = [this](const Action& event) { OnFrameSlider(event); };
  m_actions["slider_action_alt_frame"] = [this](const Action& event) { OnAltFrameSlider(event); };
  m_actions["use_alt_frame"] = [this](const Action&) { OnUseAltFrame(); };
}

void DenseVoxelActionMenuState::SetFrameLabel(int frame, bool moveSlider) {
  if (m_frameLabel != nullptr) MenuElements::SetLabelText(m_frameLabel, "<b>Frame:</b> " + std::to_string(frame) + " ");
  if (moveSlider && m_frameSlider != nullptr) m_frameSlider->SetValue(static_cast<float>(frame));
}

void DenseVoxelActionMenuState::SetAltFrameLabel(int frame, bool moveSlider) {
  if (m_altFrameLabel != nullptr)
    MenuElements::SetLabelText(m_altFrameLabel, "<b>Alt.:</b> " + std::to_string(frame) + " ");
  if (moveSlider && m_altFrameSlider != nullptr) m_altFrameSlider->SetValue(static_cast<float>(frame));
}

void DenseVoxelActionMenuState::RefreshMovieControls() {
  VoxelProject* project = LiveProject();
  if (project == nullptr) return;
  SetFrameLabel(project->GetCurrentFrameId(), true);
  SetAltFrameLabel(project->GetAltFrameId(), true);
  MenuElements::SetChecked(Find("PlayPauseCheckBox"), project->GetPlayState());
  MenuElements::SetChecked(Find("LoopCheckBox"), !project->IsLooping());
  if (project->GetFrameHzIndexEnd() > 0)
    MenuElements::SetLabelText(Find("FrameHzLabel"), FormatString("%.1f <b>Hz</b>", static_cast<double>(project->GetFrameHzValue())));
  auto* rate = dynamic_cast<VF::GUI::Slider*>(Find("FrameHzSlider"));
  if (rate == nullptr) return;
  if (rate->IsDragging()) {
    // Refreshed again next tick; the slider stays under the user's hand.
    project->SetAreMovieControlsDirty(true);
  } else {
    rate->SetValue(static_cast<float>(project->GetFrameHzIndex()));
  }
}

void DenseVoxelActionMenuState::SaveMaskBlocksBeforeFrameChange(VoxelProject& project, bool changing) {
  OctreeDriver* octree = project.GetOctree();
  octree->ClearOutdatedMaskRasters();
  // Written in the background when another frame is about to replace the
  // blocks; the frame staying can wait for them.
  octree->SaveUpdatedMaskBlocks(changing);
}

void DenseVoxelActionMenuState::OnPlayMovie() {
  VoxelProject* project = LiveProject();
  if (project == nullptr) return;
  const bool playing = project->GetPlayState();
  if (!playing) SaveMaskBlocksBeforeFrameChange(*project, true);
  project->SetPlayState(!playing, true);
  m_rebuildRequested = true;
}

void DenseVoxelActionMenuState::OnStepFrame(bool forward) {
  VoxelProject* project = LiveProject();
  if (project == nullptr) return;
  SaveMaskBlocksBeforeFrameChange(*project, true);
  if (forward) {
    project->LoadNextFrame();
  } else {
    project->LoadPreviousFrame();
  }
  m_rebuildRequested = true;
}

void DenseVoxelActionMenuState::OnFrameRateSlider(const Action& event) {
  VoxelProject* project = LiveProject();
  const int rates = project != nullptr ? project->GetFrameHzIndexEnd() : 0;
  // Without a rate list no position names a rate.
  if (rates <= 0 || std::isnan(event.value)) return;
  const long long position = static_cast<long long>(std::clamp(std::trunc(event.value), -1e9f, 1e9f));
  const int index = static_cast<int>((position % rates + rates) % rates);
  if (index == project->GetFrameHzIndex()) return;
  project->SetFrameHzIndex(index, true);
  RefreshMovieControls();
}

void DenseVoxelActionMenuState::OnFrameSlider(const Action& event) {
  VoxelProject* project = LiveProject();
  int frame = 0;
  const bool held = event.inProgress;
  if (project == nullptr || !FrameOf(event.value, project->GetFrameCount(), frame)) {
    // A release names no frame to load, but the drag is over all the same:
    // left held, the slider would stop following the movie for good.
    if (!held) m_frameSliderHeld = false;
    return;
  }
  if (!held) {
    SaveMaskBlocksBeforeFrameChange(*project, frame != project->GetCurrentFrameId());
    project->LoadFrame(frame, true);
    project->UpdateKeyFrameTime();
    RefreshMovieControls();
  }
  SetFrameLabel(frame, false);
  m_frameSliderHeld = held;
}

void DenseVoxelActionMenuState::OnAltFrameSlider(const Action& event) {
  VoxelProject* project = LiveProject();
  int frame = 0;
  if (project == nullptr || !FrameOf(event.value, project->GetFrameCount(), frame)) return;
  project->SetAltFrameId(frame);
  SetAltFrameLabel(frame, false);
}

void DenseVoxelActionMenuState::OnUseAltFrame() {
  VoxelProject* project = LiveProject();
  if (project == nullptr || m_frameSlider == nullptr || m_altFrameSlider == nullptr) return;
  const int count = project->GetFrameCount();
  int shown = 0;
  int alternate = 0;
  if (!FrameOf(m_frameSlider->GetValue(), count, shown) || !FrameOf(m_altFrameSlider->GetValue(), count, alternate))
    return;
  SaveMaskBlocksBeforeFrameChange(*project, shown != alternate);
  project->SetAltFrameId(shown);
  project->LoadFrame(alternate, true);
  project->UpdateKeyFrameTime();
  RefreshMovieControls();
}
