#pragma once
// The voice recorder tool's panel: a capture and a stop button that follow
// the recorder's state, the state line and the list of the recordings in
// the recorder's folder. Both hands' panels share the one recorder and ask
// each other to rebuild their lists through its pair of per-hand flags.
// Frame thread only.
#include <memory>

#include "misc/vfexport.h"
#include "toolchain/components/panelwatch.h"
#include "toolchain/toolmenuhandler.h"

class AudioRecorder;
class Core;

class VOXMIRA_API VoiceRecorderToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* k_panelFile = "VoiceRecorderToolMenu.xml";
  static constexpr const char* k_itemFile = "NarratorToolButtonTemplate.xml";
  static constexpr float k_itemStep = 85.0f;
  static constexpr float k_snapStep = 75.0f;
  static constexpr float k_scrollTail = 30.0f;
  static constexpr float k_itemHeight = 0.15f;
  static constexpr const char* k_idleText = "<b><c#FFFFFF88>IDLE</c></b>";
  static constexpr const char* k_recordingText = "<b><c#FFFFFF88>RECORDING</c></b>";
  static constexpr const char* k_unhandledState = "Unhandled state in VoiceRecorderToolMenuHandler::Update()";
  static constexpr const char* k_cannotStop = "Cannot stop recording in current state.";

  explicit VoiceRecorderToolMenuHandler(Tool* owner);
  ~VoiceRecorderToolMenuHandler() override;

  void Update(float seconds) override;
  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override;
  std::unique_ptr<VF::GUI::Element> BuildMenu() override;

  // The list rebuilt from the recorder's folder, one item per file name.
  void RefreshRecordingsList();
  void SetCaptureButtonEnabled(bool enabled);
  void SetStopButtonEnabled(bool enabled);

  VF::GUI::Element* GetPanel() const { return m_panel.Get(); }
  bool IsRefreshRequested() const { return m_refreshRequested; }

 private:
  Core* GetCore() const;
  AudioRecorder* Recorder() const;
  bool IsRightHand() const { return tool != nullptr && tool->rightHand; }
  VF::GUI::Element* Find(const char* name) const;
  void SetButtonEnabled(const char* name, bool enabled);
  // The narrator's row without its folder icons; null when it does not load.
  const VF::GUI::Element* ItemTemplate();

  PanelWatch m_panel;
  bool m_refreshRequested = false;
  std::unique_ptr<VF::GUI::Element> m_itemTemplate;
  bool m_itemTemplateTried = false;
};
