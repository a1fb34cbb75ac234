#pragma once
// Stand-in: the audio subsystem replaces it.
// The choice of capture and playback device as the settings menu asks of
// it: the devices present and in use, and switching to another one. No
// device is opened yet: what is present, and whether a device opens, is
// what a test sets.
#include <string>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"

class AudioScene;

class VOXMIRA_API AudioDeviceSelector {
 public:
  explicit AudioDeviceSelector(AudioScene* scene = nullptr) : m_scene(scene) {}

  const std::vector<std::string>& GetAvailableInputDeviceNames() const { return m_inputDevices; }
  const std::vector<std::string>& GetAvailableOutputDeviceNames() const { return m_outputDevices; }
  const std::string& GetCurrentInputDeviceName() const { return m_currentInput; }
  const std::string& GetCurrentOutputDeviceName() const { return m_currentOutput; }

  // Closes the capture device and opens the named one; false, keeping the
  // device in use, when it cannot be opened.
  bool SetInputDevice(const std::string& name);
  // Opens the named playback device and moves the output to it, where the
  // listener gain is the stored "globalAudioGain" again; false, keeping the
  // device in use, when it cannot be opened.
  bool SetOutputDevice(const std::string& name);

  // What the stand-in answers.
  void SetAvailableInputDeviceNames(std::vector<std::string> names) { m_inputDevices = std::move(names); }
  void SetAvailableOutputDeviceNames(std::vector<std::string> names) { m_outputDevices = std::move(names); }
  void SetCurrentInputDeviceName(std::string name) { m_currentInput = std::move(name); }
  void SetCurrentOutputDeviceName(std::string name) { m_currentOutput = std::move(name); }
  void SetInputDeviceOpens(bool opens) { m_inputOpens = opens; }
  void SetOutputDeviceOpens(bool opens) { m_outputOpens = opens; }

  // "SetInputDevice(name)" and "SetOutputDevice(name)", oldest first.
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }

 private:
  AudioScene* m_scene;
  std::vector<std::string> m_inputDevices;
  std::vector<std::string> m_outputDevices;
  std::string m_currentInput;
  std::string m_currentOutput;
  bool m_inputOpens = true;
  bool m_outputOpens = true;
  BoundedRecord<std::string> m_calls;
};
