#pragma once
// SessionHost: what the room's managers ask about the session they are
// shared in: its multiplayer client and shared world state, the narration,
// the key frames and the learning modules that play over it. Each answer
// may be null (a room without a session, a data-only room).
#include "misc/roomhost.h"

class KeyFrameManager;
class LearningModuleRecorderState;
class LearningModuleState;
class MultiplayerClient;
class NarrationPlayer;
namespace StateSync {
class WorldState;
}

class SessionHost : public RoomHost<SessionHost> {
 public:
  virtual MultiplayerClient* Client() const = 0;
  virtual StateSync::WorldState* World() const = 0;
  virtual NarrationPlayer* Narration() const = 0;
  virtual KeyFrameManager* KeyFrames() const = 0;
  virtual LearningModuleState* LearningModule() const = 0;
  virtual LearningModuleRecorderState* LearningModuleRecorder() const = 0;

  // The same answers for a Core, null also when the Core has no session host.
  static MultiplayerClient* ClientOf(const Core* core) {
    const SessionHost* host = Of(core);
    return host != nullptr ? host->Client() : nullptr;
  }
  static StateSync::WorldState* WorldOf(const Core* core) {
    const SessionHost* host = Of(core);
    return host != nullptr ? host->World() : nullptr;
  }
  static NarrationPlayer* NarrationOf(const Core* core) {
    const SessionHost* host = Of(core);
    return host != nullptr ? host->Narration() : nullptr;
  }
};
