/*
 * Forwards AlcDevices calls to OpenAL and holds the process-wide choice of which implementation is
 * handed out. Default returns the installed object if there is one and otherwise the single shared
 * Real object; Install changes that choice under the same mutex. Device lists pass through
 * SplitList, which turns OpenAL's packed block into separate strings.
 */
#include "audio/alcdevices.h"

#include <AL/al.h>

#include <cstring>
#include <mutex>

namespace {

class RealAlcDevices final : public AlcDevices {
 public:
  std::vector<std::string> List(ALCenum which) override { return SplitList(alcGetString(nullptr, which)); }
  std::string Name(ALCdevice* device, ALCenum which) override {
    const ALCchar* text = alcGetString(device, which);
    return text != nullptr ? std::string(text) : std::string();
  }
  ALCdevice* OpenOutput(const char* name) override { return alcOpenDevice(name); }
  void CloseOutput(ALCdevice* device) override {
    if (device != nullptr) alcCloseDevice(device);
  }
  ALCcontext* CreateContext(ALCdevice* device) override {
    return device != nullptr ? alcCreateContext(device, nullptr) : nullptr;
  }
  void DestroyContext(ALCcontext* context) override {
    if (context != nullptr) alcDestroyContext(context);
  }
  ALCcontext* CurrentContext() override { return alcGetCurrentContext(); }
  // Null is passed through here, unlike in the context calls around it: it leaves no context
  // current, which a caller needs before destroying the current one.
  void MakeCurrent(ALCcontext* context) override { alcMakeContextCurrent(context); }
  void ProcessContext(ALCcontext* context) override {
    if (context != nullptr) alcProcessContext(context);
  }
  ALCdevice* DeviceOf(ALCcontext* context) override {
    return context != nullptr ? alcGetContextsDevice(context) : nullptr;
  }
  void SetListenerGain(float gain) override { alListenerf(AL_GAIN, gain); }
  ALCdevice* OpenCapture(const char* name, ALCuint sampleRate, ALCenum format, ALCsizei samples) override {
    return alcCaptureOpenDevice(name, sampleRate, format, samples);
  }
  void StartCapture(ALCdevice* device) override {
    if (device != nullptr) alcCaptureStart(device);
  }
  void CloseCapture(ALCdevice* device) override {
    if (device != nullptr) alcCaptureCloseDevice(device);
  }
  int AvailableCaptureSamples(ALCdevice* device) override {
    ALCint available = 0;
    if (device != nullptr) alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
    return available;
  }
  void ReadCaptureSamples(ALCdevice* device, void* samples, int count) override {
    if (device != nullptr && count > 0) alcCaptureSamples(device, samples, count);
  }
};

// Guards Installed(), which hands out a bare reference and so must be used only while this lock is
// held.
std::mutex& InstalledLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<AlcDevices>& Installed() {
  static std::shared_ptr<AlcDevices> installed;
  return installed;
}

}  // namespace

std::shared_ptr<AlcDevices> AlcDevices::Real() {
  static const std::shared_ptr<AlcDevices> real = std::make_shared<RealAlcDevices>();
  return real;
}

std::shared_ptr<AlcDevices> AlcDevices::Default() {
  std::lock_guard<std::mutex> hold(InstalledLock());
  return Installed() != nullptr ? Installed() : Real();
}

// If the replaced object has no other owner, it is destroyed while the lock is held, so its
// destructor must not call Default or Install.
void AlcDevices::Install(std::shared_ptr<AlcDevices> devices) {
  std::lock_guard<std::mutex> hold(InstalledLock());
  Installed() = std::move(devices);
}

std::vector<std::string> AlcDevices::SplitList(const char* block) {
  std::vector<std::string> names;
  if (block == nullptr) return names;
  while (*block != '\0') {
    const std::size_t length = std::strlen(block);
    names.emplace_back(block, length);
    // Steps over the name and its NUL. For A, NUL, BC, NUL, NUL the steps are 2 and 3, and the
    // loop stops at the empty name with A and BC found.
    block += length + 1;
  }
  return names;
}
