#pragma once
// AudioSceneHost: what the audio scene asks of the application beyond the
// session and the room: the engine's audio recorder and WAV writer (fed
// with every captured block while they record) and whether the engine runs
// in torch mode (voice detection). Null answers: none.
#include "misc/roomhost.h"

class AudioRecorder;
class WaveWriter;

class AudioSceneHost : public RoomHost<AudioSceneHost> {
 public:
  virtual AudioRecorder* Recorder() const = 0;
  virtual WaveWriter* Wave() const = 0;
  virtual bool TorchMode() const = 0;
};
