#pragma once
// OpenAL devices as a test scripts them, for the menus' device selector:
// the lists, which device is open, whether the next opening succeeds, and
// the calls made, in order (a bounded record). A ScriptedAlcScope installs
// fresh devices as the default of the selectors made while it lives (so a
// fixture member is in place before its Core is built) and real OpenAL
// again after.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/alcdevices.h"
#include "misc/boundedrecord.h"

namespace TestSupport {

class ScriptedAlc final : public AlcDevices {
 public:
  // What the devices answer.
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  // The name of the open microphone and of the output context's device.
  std::string currentInput;
  std::string currentOutput;
  bool inputOpens = true;
  bool outputOpens = true;
  float listenerGain = 1.0f;

  // "OpenCapture(name)" and "OpenOutput(name)" for the named openings,
  // oldest first.
  const std::vector<std::string>& NamedOpens() const { return m_opens.Entries(); }

  // How often the system was asked for a list of devices (each asking
  // probes every sound card).
  std::size_t listings = 0;

  std::vector<std::string> List(ALCenum which) override {
    ++listings;
    return which == ALC_CAPTURE_DEVICE_SPECIFIER ? inputNames : outputNames;
  }
  std::string Name(ALCdevice* device, ALCenum which) override {
    if (which == ALC_CAPTURE_DEVICE_SPECIFIER) {
      // As OpenAL answers for no device: the first of the list.
      if (device == nullptr) return inputNames.empty() ? std::string() : inputNames.front();
      return currentInput;
    }
    if (which == ALC_ALL_DEVICES_SPECIFIER) return device != nullptr ? currentOutput : std::string();
    if (which == ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER) return inputNames.empty() ? "" : inputNames.front();
    return outputNames.empty() ? std::string() : outputNames.front();
  }
  ALCdevice* OpenOutput(const char* name) override {
    if (name != nullptr) m_opens.Add("OpenOutput(" + std::string(name) + ")");
    if (!outputOpens) return nullptr;
    if (name != nullptr) m_pendingOutput = name;
    return Handle(&m_outputDevice);
  }
  void CloseOutput(ALCdevice* /*device*/) override {}
  ALCcontext* CreateContext(ALCdevice* device) override {
    if (device == nullptr) return nullptr;
    if (!m_pendingOutput.empty()) currentOutput = m_pendingOutput;
    m_pendingOutput.clear();
    return reinterpret_cast<ALCcontext*>(&m_context);
  }
  void DestroyContext(ALCcontext* /*context*/) override {}
  ALCcontext* CurrentContext() override { return m_current; }
  void MakeCurrent(ALCcontext* context) override { m_current = context; }
  void ProcessContext(ALCcontext* /*context*/) override {}
  ALCdevice* DeviceOf(ALCcontext* context) override {
    return context != nullptr ? Handle(&m_outputDevice) : nullptr;
  }
  void SetListenerGain(float gain) override { listenerGain = gain; }
  ALCdevice* OpenCapture(const char* name, ALCuint rate, ALCenum /*format*/, ALCsizei /*samples*/) override {
    m_rates.Add(rate);
    if (name != nullptr) m_opens.Add("OpenCapture(" + std::string(name) + ")");
    if (!inputOpens) return nullptr;
    if (name != nullptr) currentInput = name;
    return Handle(&m_captureDevice);
  }
  void StartCapture(ALCdevice* /*device*/) override {}
  void CloseCapture(ALCdevice* /*device*/) override {}
  // The scripted microphone hears what a test puts in `microphone`, from
  // the sample after those already read.
  int CaptureSamples(ALCdevice* device) override {
    return device != nullptr ? static_cast<int>(microphone.size() - std::min(microphone.size(), heard)) : 0;
  }
  void ReadCapture(ALCdevice* /*device*/, void* samples, int count) override {
    auto* out = static_cast<std::int16_t*>(samples);
    for (int i = 0; i < count; ++i) out[i] = heard < microphone.size() ? microphone[heard++] : 0;
  }
  std::vector<std::int16_t> microphone;
  std::size_t heard = 0;
  // The rate of every capture opening, oldest first.
  const std::vector<unsigned>& CaptureRates() const { return m_rates.Entries(); }

 private:
  static ALCdevice* Handle(char* place) { return reinterpret_cast<ALCdevice*>(place); }

  char m_outputDevice = 0;
  char m_captureDevice = 0;
  char m_context = 0;
  ALCcontext* m_current = nullptr;
  std::string m_pendingOutput;
  BoundedRecord<std::string> m_opens;
  BoundedRecord<unsigned> m_rates;
};

class ScriptedAlcScope {
 public:
  ScriptedAlcScope() : m_devices(std::make_shared<ScriptedAlc>()) { AlcDevices::Install(m_devices); }
  ~ScriptedAlcScope() { AlcDevices::Install(nullptr); }
  ScriptedAlcScope(const ScriptedAlcScope&) = delete;
  ScriptedAlcScope& operator=(const ScriptedAlcScope&) = delete;

  ScriptedAlc& operator*() const { return *m_devices; }
  ScriptedAlc* operator->() const { return m_devices.get(); }

 private:
  std::shared_ptr<ScriptedAlc> m_devices;
};

}  // namespace TestSupport
