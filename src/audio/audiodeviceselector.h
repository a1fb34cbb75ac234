#pragma once
// The engine's OpenAL output context and its microphone: opened at start
// (on the devices the user saved when they are still there), the devices
// the system offers, and switching either one at run time. A replaced
// output context raises the context-dirty flag, so that the audio scene
// rebuilds its sources in the new one. Frame thread only: no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/alcdevices.h"
#include "misc/vfexport.h"

class AudioScene;

class VOXMIRA_API AudioDeviceSelector {
 public:
  // One voice block of 16-bit mono samples: the capture buffer.
  static constexpr int k_captureSamples = 1354;

  // Null devices are AlcDevices::Default().
  explicit AudioDeviceSelector(AudioScene* scene = nullptr, std::shared_ptr<AlcDevices> devices = nullptr);
  ~AudioDeviceSelector();
  AudioDeviceSelector(const AudioDeviceSelector&) = delete;
  AudioDeviceSelector& operator=(const AudioDeviceSelector&) = delete;

  std::vector<std::string> GetAvailableInputDeviceNames() const;
  std::vector<std::string> GetAvailableOutputDeviceNames() const;
  // With no microphone open OpenAL answers for the null device: the first
  // capture device's name ("" when there is none).
  std::string GetCurrentInputDeviceName() const;
  std::string GetCurrentOutputDeviceName() const;
  std::string GetDefaultInputDeviceName() const;
  std::string GetDefaultOutputDeviceName() const;
  ALCdevice* GetCurrentInputDevice() const { return m_captureDevice; }
  ALCcontext* GetCurrentOutputContext() const { return m_context; }
  bool GetIsContextDirty() const { return m_contextDirty; }
  void SetIsContextDirty(bool dirty) { m_contextDirty = dirty; }

  // Closes the microphone and opens the named one at the voice rate, and
  // starts it. False when it cannot be opened: no microphone is open then.
  bool SetInputDevice(const std::string& name);
  // Opens the named output device and replaces the context with one on it
  // (every source and buffer of the old one goes), raises the dirty flag
  // and sets the listener gain to "globalAudioGain". False, with the
  // output as it was, when it cannot be opened.
  bool SetOutputDevice(const std::string& name);

  // One block of k_captureSamples samples out of the microphone, started
  // here when nothing has started it; false when there is no microphone
  // or it holds no more than a block yet (OpenAL keeps the rest).
  bool ReadCaptureBlock(std::int16_t* block);

 private:
  // The capture device at the voice rate; null when it does not open.
  ALCdevice* OpenCapture(const char* name) const;

  AudioScene* m_scene;
  std::shared_ptr<AlcDevices> m_devices;
  ALCcontext* m_context = nullptr;
  ALCdevice* m_captureDevice = nullptr;
  bool m_captureStarted = false;
  bool m_contextDirty = false;
};
