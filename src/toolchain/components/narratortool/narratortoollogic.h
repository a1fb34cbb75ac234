#pragma once
// The narrator tool's hand: a radial menu of four sections whose icons,
// labels and actions follow the narration player's state (record, stop,
// play, pause, fast forward, the podium preview's slides), and at the
// controller a five-bar microphone meter, the elapsed and total time of
// what plays and a pulsing light while recording. Recording, playing and
// stopping happen in the player and the presentation manager; this
// component only picks which of their operations a section runs.
// Frame thread only.
#include <functional>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class Core;
class RadialMenuComponentBase;

class VOXMIRA_API NarratorToolLogic : public ToolComponent {
 public:
  // The player's states as this tool knows them.
  static constexpr int k_idle = 0;
  static constexpr int k_recording = 1;
  static constexpr int k_playing = 2;
  static constexpr int k_paused = 3;
  static constexpr int k_confirm = 4;
  // The presentation manager's state while a presentation plays.
  static constexpr int k_presentationPlaying = 1;
  // The meter's bar weights, left to right.
  static constexpr float k_barWeights[5] = {0.000005f, 0.00003f, 0.00005f, 0.00004f, 0.00001f};
  static constexpr float k_barSpacing = 0.025f;
  static constexpr float k_barBase = 0.001f;
  static constexpr float k_barMax = 0.1f;
  static constexpr float k_fastForward = 3.0f;
  static constexpr const char* k_timeFormat = "<c#aaaaaaff>%d:%02d</c> <b>/ %d:%02d</b>";
  static constexpr const char* k_unhandledState = "Unhandled state in NarrationToolLogic::Update()";

  explicit NarratorToolLogic(Tool* owner);
  ~NarratorToolLogic() override;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return false; }
  bool IsUnavailable() override { return false; }

  // The radial Record: the player counts down and records under the name
  // of NarratorRecordingName; nothing for a participant or a paused client.
  void StartRecording();

  // The meter's target bar heights for an amplitude (0 counts as 1).
  static std::vector<float> BarHeights(int amplitude);
  // "m:ss / m:ss" in the readout's markup.
  static std::string TimeText(double elapsedSeconds, double totalSeconds);

  float GetPulseTime() const { return m_pulseTime; }
  int GetPreviousPlayerState() const { return m_previousPlayerState; }

 private:
  Core* GetCore() const;
  RadialMenuComponentBase* Radial() const;
  bool PresentationSelected() const;
  void BindActions();
  void SetSection(int section, int kind, const VF::TexturePtr& icon, const std::function<void()>& action,
                  const char* label);
  void ClearSection(int section, int kind);
  void ShowPlayPause(bool show, bool playMode);
  void ShowRecordStop(bool show, bool recordMode);
  void ShowFastForward(bool show);
  void ShowSlideButtons(bool show);
  void StepSlide(bool next);
  void Draw(float seconds, int state);
  void HidePrompt();

  float m_pulseTime = 0.0f;
  int m_previousPlayerState = k_idle;
  VF::TexturePtr m_playIcon;
  VF::TexturePtr m_pauseIcon;
  VF::TexturePtr m_captureIcon;
  VF::TexturePtr m_stopIcon;
  VF::TexturePtr m_nextIcon;
  VF::TexturePtr m_previousIcon;
  std::function<void()> m_onPlay;
  std::function<void()> m_onPause;
  std::function<void()> m_onRecord;
  std::function<void()> m_onStop;
  std::function<void()> m_onFastForward;
  std::function<void()> m_onNextSlide;
  std::function<void()> m_onPreviousSlide;
};
