#pragma once
// The narration player as far as the streaming code asks of it today: its
// play state, set from outside until narration playback exists.
#include <atomic>

#include "misc/coretrace.h"
#include "misc/vfexport.h"

namespace ProjectIO {
class DBAccessor;
}
class Core;

class VOXMIRA_API NarrationPlayer {
 public:
  NarrationPlayer() = default;
  explicit NarrationPlayer(Core* core) : m_core(core) {}
  Core* GetCore() const { return m_core; }
  // Binds the player to the project's database (recorded).
  void InjectDB(const ProjectIO::DBAccessor& /*database*/) { ShellTrace::Add("NarrationPlayer::InjectDB"); }
  void Update(float /*dt*/) { ShellTrace::Add("NarrationPlayer::Update"); }
  // True while a narration puts a recorded state back into the world state.
  bool GetIsRestoringState() const { return m_restoringState.load(); }
  void SetIsRestoringState(bool restoring) { m_restoringState.store(restoring); }

  // 1 recording, 2 playing, 3 paused; other values are idle states.
  int GetState() const { return m_state.load(); }
  void SetState(int state) { m_state.store(state); }
  // Seconds since the recording or playback began; set from outside until
  // narration recording exists.
  float GetElapsedSeconds() const { return m_elapsedSeconds.load(); }
  void SetElapsedSeconds(float seconds) { m_elapsedSeconds.store(seconds); }
  // How far the playing narration is, 0 to 1.
  float GetPlaybackPercentage() const { return m_playback.load(); }
  void SetPlaybackPercentage(float fraction) { m_playback.store(fraction); }
  // A narration told from a viewer's place instead of the narrator's eyes.
  bool GetIsThirdPerson() const { return m_thirdPerson.load(); }
  void SetIsThirdPerson(bool thirdPerson) { m_thirdPerson.store(thirdPerson); }
  // Whether the menus and the narrator's interface stay out of the picture.
  bool InterfacesShouldHide() const { return m_hideInterfaces.load(); }
  void SetInterfacesShouldHide(bool hide) { m_hideInterfaces.store(hide); }

 private:
  Core* m_core = nullptr;
  std::atomic<bool> m_restoringState{false};
  std::atomic<int> m_state{0};
  std::atomic<float> m_elapsedSeconds{0.0f};
  std::atomic<float> m_playback{0.0f};
  std::atomic<bool> m_thirdPerson{false};
  std::atomic<bool> m_hideInterfaces{false};
};
