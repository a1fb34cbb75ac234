// Time frames of a voxel project: choosing the frame shown, stepping,
// playing at a rate (looping or bouncing), waiting for bricks, the key-frame
// time of the playback position, and keeping the session in step.
#include <cmath>
#include <cstdint>

#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "vfframework/vftexture/vftexture.h"

namespace {

// Any integer onto 0 .. count - 1, negative ones included.
int WrapIndex(int index, int count) {
  // In C++ the remainder takes the sign of the dividend, so -1 % 5 is -1 and needs 5 added to
  // become 4. A count of 0 would divide by zero; SwitchFrame returns before that can happen.
  const int wrapped = index % count;
  return wrapped < 0 ? wrapped + count : wrapped;
}

// Halves round away from zero: 2.5 gives 3 and -0.5 gives -1.
int RoundToFrame(float position) { return static_cast<int>(std::lround(position)); }

}  // namespace

int VoxelProject::GetFrameCount() { return m_projectFile.GetFrameCount(); }

void VoxelProject::LoadFirstFrame() {
  if (GetFrameCount() > 0) LoadFrame(0, true);
}

// An id out of range, or the one already shown, leaves everything untouched, the position
// included, and shares nothing.
void VoxelProject::LoadFrame(int frameId, bool share) {
  if (frameId < 0 || frameId >= GetFrameCount() || frameId == m_currentFrameId) return;
  m_currentFrameId = frameId;
  // A fractional position that already rounds to this frame is kept, so
  // that the key-frame time does not jump back.
  if (std::abs(frameId - RoundToFrame(m_framePosition)) >= 1) m_framePosition = static_cast<float>(frameId);
  m_octree.SetFrame(frameId);
  // State 1 holds AdvancePlayback on this frame until SettleLoaderState finds its bricks complete
  // and sets 2.
  m_loaderState = 1;
  // Steps taken while playing are not sent; SetPlayState sends the frame reached when playback
  // stops.
  if (share && !m_isPlaying) ShareTimepoint();
}

void VoxelProject::SwitchFrame(bool forward) {
  const int count = GetFrameCount();
  if (count == 1) {
    Print(1, "Can not load next frame! There only one frame.");
    return;
  }
  if (count <= 0) return;
  // The position moves by a whole frame and keeps its fraction: 3.25 becomes 4.25.
  m_framePosition += forward ? 1.0f : -1.0f;
  int frame = RoundToFrame(m_framePosition);
  // This has to precede the pastTracks test, which compares the time of the new, still unwrapped
  // position with the end of the tracks.
  UpdateKeyFrameTime();
  KeyFrameManager* keyFrames = GetCore() != nullptr ? SessionHost::Of(GetCore())->KeyFrames() : nullptr;
  const bool pastTracks = keyFrames != nullptr && keyFrames->GetTime() > keyFrames->GetEndTime();
  bool heldAtEnd = false;
  if (frame >= count && pastTracks) {
    frame = m_isLooping ? 0 : count - 1;
    heldAtEnd = !m_isLooping;
  } else if (frame < 0) {
    // A step back from frame 0 of 10 gives -1: frame 9 when looping, otherwise frame 0 again.
    frame = m_isLooping ? count - 1 : 0;
    heldAtEnd = !m_isLooping;
  }
  // A series that stops at its end keeps showing the end frame; its
  // position goes back there too, or the next step the other way would
  // land on the same frame and do nothing.
  if (heldAtEnd) m_framePosition = static_cast<float>(frame);
  // Wrapping matters only when a forward step passes the last frame while the key-frame time is
  // not past its end. With 10 frames, 10 becomes 0, and LoadFrame then pulls the position from 10
  // back to 0.
  LoadFrame(WrapIndex(frame, count), true);
}

void VoxelProject::SetFrameHzIndex(int index, bool share) {
  m_frameHzIndex = WrapIndex(index, GetFrameHzIndexEnd());
  // The same position falls at another time under another rate: frame 30 is 3000 ms at 10 Hz but
  // 2000 ms at 15 Hz.
  UpdateKeyFrameTime();
  if (share) ShareFrameHz();
}

void VoxelProject::ResetFrameHz() {
  m_frameHzIndex = m_defaultFrameHzIndex;
  ShareFrameHz();
}

void VoxelProject::SetPlayState(bool playing, bool share) {
  m_isPlaying = playing;
  if (!share) return;
  MultiplayerClient* client = GetCore() != nullptr ? SessionHost::Of(GetCore())->Client() : nullptr;
  if (client != nullptr) {
    if (GetIsAttached())
      client->UpdateIsAttachedMoviePlaying(playing);
    else
      client->UpdateIsMoviePlaying(playing);
  }
  // Followers take a time point only while paused, so the stop is announced first and the frame
  // after it.
  if (!playing) ShareTimepoint();
}

void VoxelProject::ShareTimepoint() {
  MultiplayerClient* client = GetCore() != nullptr ? SessionHost::Of(GetCore())->Client() : nullptr;
  if (client == nullptr) return;
  const auto frame = static_cast<std::uint32_t>(m_currentFrameId);
  // Attached projects have shared values of their own; FollowSharedPlayback picks between the two
  // sets by the same test.
  if (GetIsAttached())
    client->UpdateAttachedTimepointID(frame);
  else
    client->UpdateTimepointID(frame);
}

void VoxelProject::ShareFrameHz() {
  MultiplayerClient* client = GetCore() != nullptr ? SessionHost::Of(GetCore())->Client() : nullptr;
  if (client == nullptr) return;
  // What travels is the index, not the rate in hertz; the receiving side wraps it into its own
  // range.
  const auto index = static_cast<std::uint8_t>(m_frameHzIndex);
  if (GetIsAttached())
    client->UpdateAttachedFrameHz(index);
  else
    client->UpdateFrameHz(index);
}

void VoxelProject::UpdateKeyFrameTime() {
  KeyFrameManager* keyFrames = GetCore() != nullptr ? SessionHost::Of(GetCore())->KeyFrames() : nullptr;
  if (keyFrames == nullptr) return;
  // While a sequence plays or a capture runs, the manager's time is left as it stands.
  if (keyFrames->GetPlayIntroSequence() || keyFrames->GetPlayKeyFrameSequence() || keyFrames->GetIsCapturing()) return;
  // Without a rate no time belongs to the frame.
  const float rate = GetFrameHzValue();
  // Written as a negation so that a NaN rate is turned away too.
  if (!(rate > 0.0f)) return;
  // The time is in milliseconds and uses the fractional position: 7.5 at 5 Hz gives 1500.
  keyFrames->SetTime(static_cast<int>(m_framePosition * 1000.0f / rate), false);
  keyFrames->SetAreMenusDirty(true, true);
}

void VoxelProject::BindFrame() {
  // The index in the list is the texture unit, so an empty entry leaves its unit unused and does
  // not shift the later ones.
  for (std::size_t unit = 0; unit < m_frameTextures.size(); ++unit)
    if (m_frameTextures[unit] != nullptr) m_frameTextures[unit]->Bind(static_cast<int>(unit));
}

void VoxelProject::UnBindFrame() {
  for (const auto& texture : m_frameTextures)
    if (texture != nullptr) texture->Unbind();
}

void VoxelProject::AdvancePlayback() {
  const float period = 1.0f / GetFrameHzValue();
  if (!m_isPlaying) {
    m_isMovieStalling = false;
    return;
  }
  if (m_playbackTimer <= period) return;
  // Cleared before the loader is checked, so a frame still waiting for bricks is tried again a
  // full period later.
  m_playbackTimer = 0.0f;
  // Missing bricks are counted once per frame shown, at its first due tick.
  if (m_currentFrameId != m_lastPlayedFrameId) {
    m_isMovieStalling = m_octree.GetMissingBlockCount() > 0;
    m_lastPlayedFrameId = m_currentFrameId;
  }
  const int count = GetFrameCount();
  if (count < 2 || m_loaderState != 2) return;
  if (m_isLooping) {
    SwitchFrame(true);
  } else if (m_isPlayingForward) {
    if (m_currentFrameId < count - 1) {
      SwitchFrame(true);
    } else {
      // The turn steps at once, so an end frame is not shown twice: four frames run 0, 1, 2, 3, 2,
      // 1, 0, 1.
      m_isPlayingForward = false;
      SwitchFrame(false);
    }
  } else if (m_currentFrameId >= 1) {
    SwitchFrame(false);
  } else {
    m_isPlayingForward = true;
    SwitchFrame(true);
  }
}

void VoxelProject::SettleLoaderState() {
  // Mask blocks still to be saved hold the frame as missing bricks do.
  if (m_loaderState == 1 && m_octree.GetMissingBlockCount() == 0 && !m_octree.HasMaskBlocksToSave())
    m_loaderState = 2;
}

void VoxelProject::FollowSharedPlayback() {
  Core* core = GetCore();
  if (core == nullptr) return;
  MultiplayerClient* client = SessionHost::Of(core)->Client();
  NarrationPlayer* narration = SessionHost::Of(core)->Narration();
  StateSync::WorldState* world = SessionHost::Of(core)->World();
  if (world == nullptr) return;
  const bool connected = client != nullptr && client->GetState() == MultiplayerClient::Connected;
  const bool narrating = narration != nullptr && narration->GetState() == 2;
  // Shared values apply only in a connected session or while the narration is in state 2;
  // otherwise the local playback stands.
  if (!connected && !narrating) return;
  const StateSync::WorldState& shared = *world;
  const bool attached = GetIsAttached();
  const bool playing = attached ? shared.GetIsAttachedMoviePlaying() : shared.GetIsMoviePlaying();
  const int rateIndex = attached ? shared.GetAttachedFrameHz() : shared.GetFrameHz();
  const std::uint32_t timepoint = attached ? shared.GetAttachedTimepointID() : shared.GetTimepointID();
  if (playing != m_isPlaying) {
    // Set directly, and the frame below is loaded with sharing off, so that following sends
    // nothing back to the session.
    m_isPlaying = playing;
    m_areMovieControlsDirty = true;
  }
  if (rateIndex != m_frameHzIndex) {
    m_frameHzIndex = WrapIndex(rateIndex, GetFrameHzIndexEnd());
    UpdateKeyFrameTime();
    m_areMovieControlsDirty = true;
  }
  // The play flag was updated above, so a stop and its frame can arrive in one call. Widening to
  // 64 bits keeps a frame id of -1 from comparing equal to 4294967295.
  if (!m_isPlaying && static_cast<std::int64_t>(timepoint) != m_currentFrameId) {
    // A time point beyond the int range is no frame of this project.
    LoadFrame(timepoint > static_cast<std::uint32_t>(INT32_MAX) ? -1 : static_cast<int>(timepoint), false);
    m_areMovieControlsDirty = true;
  }
}
