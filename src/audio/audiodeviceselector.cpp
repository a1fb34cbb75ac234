/*
 * Keeps one output context and one capture device open through AlcDevices and swaps either on
 * request. The constructor opens the system's defaults, then turns to the configured devices if
 * they are listed. Only the output's context is stored, so its device is looked up from it
 * whenever it is named or closed. ReadCaptureBlock pulls recorded sound in fixed blocks and uses
 * m_captureStarted to tell whether the device still has to be started.
 */
#include "audio/audiodeviceselector.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "configsettings/configmanager.h"
#include "misc/logging.h"

namespace {

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  // As bytes: a device name is the system's, never parsed or folded.
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

AudioDeviceSelector::AudioDeviceSelector(AudioScene* scene, std::shared_ptr<AlcDevices> devices)
    : m_scene(scene), m_devices(devices != nullptr ? std::move(devices) : AlcDevices::Default()) {
  if (ALCdevice* output = m_devices->OpenOutput(nullptr)) {
    m_context = m_devices->CreateContext(output);
    if (m_context == nullptr) {
      m_devices->CloseOutput(output);
    } else {
      m_devices->MakeCurrent(m_context);
      m_devices->ProcessContext(m_context);
    }
  }
  // Started by the audio scene, not here.
  m_captureDevice = OpenCapture(nullptr);

  const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
  const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
  if (!input.empty()) {
    if (Listed(GetAvailableInputDeviceNames(), input)) {
      m_devices->CloseCapture(m_captureDevice);
      m_captureDevice = OpenCapture(input.c_str());
      if (m_captureDevice != nullptr) {
        m_devices->StartCapture(m_captureDevice);
        m_captureStarted = true;
      }
    } else {
      Print(1, "The microphone \"%s\" of \"defaultAudioInput\" is not there; the system's default is used.",
            input.c_str());
    }
  }
  if (!output.empty()) {
    if (Listed(GetAvailableOutputDeviceNames(), output)) {
      // The result can be ignored: on failure SetOutputDevice leaves the output opened above in
      // place.
      SetOutputDevice(output);
    } else {
      Print(1, "The output device \"%s\" of \"defaultAudioOutput\" is not there; the system's default is used.",
            output.c_str());
    }
  }
}

AudioDeviceSelector::~AudioDeviceSelector() {
  if (m_context != nullptr) {
    // The order matters: the device can be looked up only while the context exists, a context must
    // not be current when it is destroyed, and a device closes only once its contexts are gone.
    ALCdevice* device = m_devices->DeviceOf(m_context);
    if (m_devices->CurrentContext() == m_context) m_devices->MakeCurrent(nullptr);
    m_devices->DestroyContext(m_context);
    m_devices->CloseOutput(device);
  }
  m_devices->CloseCapture(m_captureDevice);
}

std::vector<std::string> AudioDeviceSelector::GetAvailableInputDeviceNames() const {
  return m_devices->List(ALC_CAPTURE_DEVICE_SPECIFIER);
}

std::vector<std::string> AudioDeviceSelector::GetAvailableOutputDeviceNames() const {
  return m_devices->List(ALC_ALL_DEVICES_SPECIFIER);
}

std::string AudioDeviceSelector::GetCurrentInputDeviceName() const {
  return m_devices->Name(m_captureDevice, ALC_CAPTURE_DEVICE_SPECIFIER);
}

std::string AudioDeviceSelector::GetCurrentOutputDeviceName() const {
  return m_devices->Name(m_devices->DeviceOf(m_context), ALC_ALL_DEVICES_SPECIFIER);
}

std::string AudioDeviceSelector::GetDefaultInputDeviceName() const {
  return m_devices->Name(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
}

std::string AudioDeviceSelector::GetDefaultOutputDeviceName() const {
  return m_devices->Name(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
}

ALCdevice* AudioDeviceSelector::OpenCapture(const char* name) const {
  // The sample rate is read at each opening, so a later change reaches only devices opened after
  // it.
  return m_devices->OpenCapture(name, WaveWriter::s_voiceSampleRate.load(), AL_FORMAT_MONO16, k_captureSamples);
}

// The old microphone is closed before the new one is opened, so after a failure there is no
// capture device and ReadCaptureBlock returns false until a later call succeeds.
bool AudioDeviceSelector::SetInputDevice(const std::string& name) {
  m_devices->CloseCapture(m_captureDevice);
  m_captureDevice = OpenCapture(name.c_str());
  m_captureStarted = false;
  if (m_captureDevice == nullptr) return false;
  m_devices->StartCapture(m_captureDevice);
  m_captureStarted = true;
  return true;
}

// The caller's block must have room for k_captureSamples samples. It is left untouched when the
// result is false.
bool AudioDeviceSelector::ReadCaptureBlock(std::int16_t* block) {
  if (m_captureDevice == nullptr) return false;
  if (!m_captureStarted) {
    m_devices->StartCapture(m_captureDevice);
    m_captureStarted = true;
  }
  if (m_devices->AvailableCaptureSamples(m_captureDevice) <= k_captureSamples) return false;
  m_devices->ReadCaptureSamples(m_captureDevice, block, k_captureSamples);
  return true;
}

// The new device and context are both obtained before the old pair is touched, so false means that
// the previous output is still in use.
bool AudioDeviceSelector::SetOutputDevice(const std::string& name) {
  ALCdevice* device = m_devices->OpenOutput(name.c_str());
  if (device == nullptr) return false;
  ALCcontext* context = m_devices->CreateContext(device);
  if (context == nullptr) {
    // A device without a context would leave the engine with no output at
    // all: the old one stays.
    m_devices->CloseOutput(device);
    return false;
  }
  if (m_context != nullptr) {
    ALCdevice* old = m_devices->DeviceOf(m_context);
    if (m_devices->CurrentContext() == m_context) m_devices->MakeCurrent(nullptr);
    m_devices->DestroyContext(m_context);
    m_devices->CloseOutput(old);
  }
  m_context = context;
  m_devices->MakeCurrent(m_context);
  m_devices->ProcessContext(m_context);
  m_contextDirty = true;
  float gain = ConfigManager::GetFloatVariable("globalAudioGain");
  // A NaN, infinite or negative setting becomes 1, so -0.5 gives 1, while 0.25 stays and 0 mutes.
  if (!std::isfinite(gain) || gain < 0.0f) gain = 1.0f;
  // Listener gain belongs to the context and starts at 1 in a new one, so it is set again once the
  // context is current. The scene's call comes after it and has the last word.
  m_devices->SetListenerGain(gain);
  if (m_scene != nullptr) m_scene->RestoreListenerGain();
  return true;
}
