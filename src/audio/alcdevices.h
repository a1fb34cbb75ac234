#pragma once
// OpenAL's device calls as the device selector makes them: the device
// lists, opening and closing output devices and their contexts, capture
// devices and their start, and the listener gain of a new context. Real
// OpenAL by default; a test installs devices of its own as the default of
// the selectors made after it (Install), so that a menu can be tried on
// devices this machine does not have.
#include <AL/alc.h>

#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API AlcDevices {
 public:
  virtual ~AlcDevices() = default;

  // The names of ALC_CAPTURE_DEVICE_SPECIFIER or ALC_ALL_DEVICES_SPECIFIER
  // of the null device, in OpenAL's order (empty when it has none).
  virtual std::vector<std::string> List(ALCenum which) = 0;
  // The one string OpenAL gives for `which` of `device` (the device's own
  // name; for a null device the first name of the list); "" for none.
  virtual std::string Name(ALCdevice* device, ALCenum which) = 0;

  // Null names open the system's default device.
  virtual ALCdevice* OpenOutput(const char* name) = 0;
  virtual void CloseOutput(ALCdevice* device) = 0;
  virtual ALCcontext* CreateContext(ALCdevice* device) = 0;
  virtual void DestroyContext(ALCcontext* context) = 0;
  virtual ALCcontext* CurrentContext() = 0;
  virtual void MakeCurrent(ALCcontext* context) = 0;
  virtual void ProcessContext(ALCcontext* context) = 0;
  virtual ALCdevice* DeviceOf(ALCcontext* context) = 0;
  // AL_GAIN of the current context's listener.
  virtual void SetListenerGain(float gain) = 0;

  virtual ALCdevice* OpenCapture(const char* name, ALCuint sampleRate, ALCenum format, ALCsizei samples) = 0;
  virtual void StartCapture(ALCdevice* device) = 0;
  virtual void CloseCapture(ALCdevice* device) = 0;
  // ALC_CAPTURE_SAMPLES of a started capture device, and reading that many
  // 16-bit mono samples out of it. Devices of tests that script no
  // microphone capture nothing.
  virtual int AvailableCaptureSamples(ALCdevice* /*device*/) { return 0; }
  virtual void ReadCaptureSamples(ALCdevice* /*device*/, void* /*samples*/, int /*count*/) {}

  // The devices of selectors made from now on: the installed ones, else
  // real OpenAL. Install(nullptr) returns to real OpenAL.
  static std::shared_ptr<AlcDevices> Default();
  static void Install(std::shared_ptr<AlcDevices> devices);
  static std::shared_ptr<AlcDevices> Real();

  // A NUL-separated list ended by an empty name, split in order; null gives
  // none.
  static std::vector<std::string> SplitList(const char* block);
};
