#pragma once
// Hold to talk: holding the Menu button (over an OpenVR head set) or
// pressing the Oculus controllers' menu button records the microphone;
// letting go stops it, has the recording transcribed on the shared task
// pool and hands the cleaned text to the voice-command manager on the frame
// thread. Without speech heard the user is asked to check the microphone.
// Only in torch mode. One recording at a time for the whole process: either
// hand's component starts it and either stops it.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class Core;

class VOXMIRA_API VoiceControlComponent : public ToolComponent {
 public:
  // The Oculus touch controllers' menu button, which only the LibOVR back
  // end reports.
  static constexpr std::uint32_t k_oculusMenuButton = 5;
  // A Menu press held longer than this, seconds, starts a recording.
  static constexpr float k_holdSeconds = 0.35f;
  static constexpr int k_promptOpenMilliseconds = 4000;
  static constexpr int k_quietMilliseconds = 5000;
  static constexpr int k_wrapWidth = 1200;
  static constexpr const char* k_promptOpenText = "To use voice commands, close the prompt window";
  static constexpr const char* k_quietText =
      "Are you speaking? Your audio is very quiet.\n\nCheck mic settings and make sure a headset mic is selected.";
  // Below the program-data location; the writer appends ".wav".
  static constexpr const char* k_recordingPath = "whisperInput/voiceCommand";
  static constexpr const char* k_recordingName = "voiceCommand";

  using ToolComponent::ToolComponent;

  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override;
  bool OnTouch(ControllerPtr, ControllerPtr, std::uint32_t) override { return false; }
  bool OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t) override { return false; }
  void Configure(const pugi::xml_node&) override {}
  void Update(float seconds) override;
  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }

  void StartVoiceCommand();
  void StopVoiceCommand();

  // The transcript as the command manager takes it: lower case, without
  // the characters \ / : * ? " < > | and the comma. Bytes outside ASCII
  // pass unchanged.
  static std::string CleanTranscript(const std::string& text);

  float holdTime = 0.0f;
  bool holding = false;

  // Speech was heard during the current recording (frame thread). The
  // recording itself is Toolchain::s_isListeningForVoiceCommand.
  static inline bool s_voiceDetected = false;

 private:
  Core* GetCoreOfTool() const;
  void Transcribe(Core* core);

  // The command step holds this weakly: a transcription that ends after the
  // toolchain (and with it this component) is gone runs no command, since
  // the Core it would use may be gone too.
  std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};
