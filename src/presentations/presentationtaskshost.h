#pragma once
// PresentationTasksHost: what the presentation manager's slow jobs ask of
// the application above the room beyond PresentationManagerHost: the
// speech-to-text runner that transcribes a presentation's voice. It may be
// null (a data-only room); subtitle generation then fails with a line.
#include <memory>

#include "misc/roomhost.h"

class WhisperRunner;

class PresentationTasksHost : public RoomHost<PresentationTasksHost> {
 public:
  virtual std::shared_ptr<WhisperRunner> Transcriber() const = 0;
};
