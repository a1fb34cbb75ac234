#pragma once
// Test access to the key-frame manager's flags without the work their
// setters do (closing menus, restoring render quality, applying tracks),
// and a world-state key frame whose refresh by an edit can be seen.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "misc/coretrace.h"
#include "statesync/worldstate.h"

// What the world-state track was asked to take up since the last seed (or
// since the record was cleared): each {start, duration} of its AddKeyFrame.
struct WorldStateRefresh {
  std::pair<int, int> time{-1, -1};
  bool keepCurrentCamera = false;
};

class KeyFrameManagerProbe {
 public:
  // A rotation count no scene sets: the live state carries it after a key
  // frame was seeded, so only a refresh puts it into the key frame.
  static constexpr int k_refreshMarker = 73;
  static constexpr const char* k_seedEntry = "KeyFrameManagerProbe::Seed";

  // Every flag down, no world-state key frame, the play head at 0.
  static void Reset(KeyFrameManager& manager) {
    manager.m_playIntroSequence = manager.m_playKeyFrameSequence = false;
    manager.m_shouldStartCapture = manager.m_isCapturing = manager.m_isCapturingPreview = false;
    manager.m_previewReady = manager.m_usePrevCamera = manager.m_areKeyFramesActive = false;
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->DeleteAllKeyFrames();
    manager.m_time = manager.m_lastTime = 0;
    manager.m_totalTime = KeyFrameManager::k_minTotalTime;
    manager.m_lastAddedCameraTransform = glm::mat4(1.0f);
  }
  static void SetCapturing(KeyFrameManager& manager, bool on) { manager.m_isCapturing = on; }
  // A total the manager's own rule never gives (it keeps a minimum).
  static void SetTotalTime(KeyFrameManager& manager, int total) { manager.m_totalTime = total; }
  static void SetCapturingPreview(KeyFrameManager& manager, bool on) { manager.m_isCapturingPreview = on; }
  static void SetShouldStartCapture(KeyFrameManager& manager, bool on) { manager.m_shouldStartCapture = on; }
  static void SetPlayIntroSequence(KeyFrameManager& manager, bool on) { manager.m_playIntroSequence = on; }
  static void SetPlayKeyFrameSequence(KeyFrameManager& manager, bool on) { manager.m_playKeyFrameSequence = on; }

  // A world-state key frame over `span` ({start, duration}) with the play
  // head on it and key frames active; the live state `live` is then marked,
  // so that WasRefreshed tells whether an edit took it up again.
  static void SeedWorldStateKeyFrame(KeyFrameManager& manager, StateSync::WorldState& live, std::pair<int, int> span) {
    ShellTrace::Add(k_seedEntry);
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->AddKeyFrame(span.first, span.second, false);
    manager.m_time = span.first;
    manager.m_areKeyFramesActive = true;
    live.SetRotationCount(k_refreshMarker);
  }
  static bool WasRefreshed(const KeyFrameManager& manager, int start) {
    const auto track = std::dynamic_pointer_cast<WorldStateTrack>(manager.m_tracks[KeyFrameManager::k_worldStateTrack]);
    return track != nullptr && track->Evaluate(start)->GetRotationCount() == k_refreshMarker;
  }
  // World-state key frames of duration 0 at `starts`.
  static void AddWorldStateKeyFrames(KeyFrameManager& manager, std::initializer_list<int> starts) {
    for (int start : starts) {
      ShellTrace::Add(k_seedEntry);
      manager.m_tracks[KeyFrameManager::k_worldStateTrack]->AddKeyFrame(start, 0, false);
    }
  }

  // Every AddKeyFrame the world-state track of the newest manager was asked
  // for, oldest first, leaving out those that seeded key frames.
  static std::vector<WorldStateRefresh> Refreshes() {
    std::vector<WorldStateRefresh> found;
    bool seeding = false;
    for (const std::string& entry : ShellTrace::Entries()) {
      if (entry == "KeyFrameManager") found.clear();
      if (entry == k_seedEntry) {
        seeding = true;
        continue;
      }
      WorldStateRefresh refresh;
      int keep = 0;
      if (std::sscanf(entry.c_str(), "WorldStateTrack::AddKeyFrame(%d,%d,%d)", &refresh.time.first,
                      &refresh.time.second, &keep) == 3) {
        if (!seeding) {
          refresh.keepCurrentCamera = keep != 0;
          found.push_back(refresh);
        }
        seeding = false;
      }
    }
    return found;
  }
  struct RefreshRecord {
    std::vector<WorldStateRefresh> GetRecordings() const { return Refreshes(); }
  };
  static std::shared_ptr<RefreshRecord> RefreshLog() { return std::make_shared<RefreshRecord>(); }

  // The world-state track holds one key frame over `span` ({start,
  // duration}) with the play head on its start; for a span that no key
  // frame can have (a negative start or duration) the track is left empty.
  static void SetWorldStateKeyFrame(KeyFrameManager& manager, std::pair<int, int> span) {
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->DeleteAllKeyFrames();
    if (span.first < 0 || span.second < 0) return;
    ShellTrace::Add(k_seedEntry);
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->AddKeyFrame(span.first, span.second, false);
    manager.m_time = span.first;
  }

  // The world-state track ends at `end`: one key frame of no duration there
  // (none for 0), off the play head at 0.
  static void SetEndTime(KeyFrameManager& manager, int end) {
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->DeleteAllKeyFrames();
    if (end <= 0) return;
    ShellTrace::Add(k_seedEntry);
    manager.m_tracks[KeyFrameManager::k_worldStateTrack]->AddKeyFrame(end, 0, false);
  }
};
