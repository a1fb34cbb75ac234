#pragma once
// PresentationTasksHost: what the presentation manager's slow jobs ask of
// the application above the room: the presentation library they read, and
// the speech-to-text runner that transcribes a presentation's voice. Either
// may be null (a data-only room); the jobs then fail with a line.
#include <memory>

#include "misc/roomhost.h"

class PresentationLibrary;
class WhisperRunner;

class PresentationTasksHost : public RoomHost<PresentationTasksHost> {
 public:
  virtual PresentationLibrary* Library() const = 0;
  virtual std::shared_ptr<WhisperRunner> Transcriber() const = 0;
};
