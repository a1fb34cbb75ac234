#include "audio/audiodeviceselector.h"

#include "audio/audioscene.h"

bool AudioDeviceSelector::SetInputDevice(const std::string& name) {
  m_calls.Add("SetInputDevice(" + name + ")");
  if (!m_inputOpens) return false;
  m_currentInput = name;
  return true;
}

bool AudioDeviceSelector::SetOutputDevice(const std::string& name) {
  m_calls.Add("SetOutputDevice(" + name + ")");
  if (!m_outputOpens) return false;
  m_currentOutput = name;
  if (m_scene != nullptr) m_scene->RestoreListenerGain();
  return true;
}
