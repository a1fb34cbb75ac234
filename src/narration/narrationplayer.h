#pragma once
// The narration player as far as the streaming code asks of it today: its
// play state, set from outside until narration playback exists.
#include <atomic>

#include "vfframework/vfexport.h"

class VOXMIRA_API NarrationPlayer {
 public:
  // 0 idle, 2 playing, 3 paused, other values while recording.
  int GetState() const { return m_state.load(); }
  void SetState(int state) { m_state.store(state); }

 private:
  std::atomic<int> m_state{0};
};
