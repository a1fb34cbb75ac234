#pragma once
// The voice recorder tool's hand: one radial section that records a voice
// note or stops it, and at the controller a five-bar microphone meter and,
// while recording, a blinking red dot. The engine's audio recorder does the
// recording; this component only starts and stops it. Frame thread only.
#include <functional>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vftexture/vftexture.h"

class Core;

class VOXMIRA_API VoiceRecorderToolLogic : public ToolComponent {
 public:
  // The recorder's states as this tool knows them.
  static constexpr int k_idle = 0;
  static constexpr int k_recording = 1;
  // The meter's bar weights, left to right.
  static constexpr float k_barWeights[5] = {0.000005f, 0.00003f, 0.00005f, 0.00004f, 0.00001f};
  static constexpr float k_barSpacing = 0.025f;
  static constexpr float k_barBase = 0.001f;
  static constexpr float k_barMax = 0.1f;
  // Radians per second of the dot's blink: a period of pi seconds.
  static constexpr float k_blinkRate = 2.0f;
  static constexpr const char* k_unhandledState = "Unhandled state in VoiceRecorderToolLogic::Update()";

  explicit VoiceRecorderToolLogic(Tool* owner);
  ~VoiceRecorderToolLogic() override;

  void Configure(const pugi::xml_node& node) override;
  void Update(float seconds) override;
  bool IsHidden() override { return true; }
  bool IsUnavailable() override { return false; }

  // Section 0 of the radial menu: "Record" while idle, "Stop" otherwise.
  void ShowRadialSection(bool idle);

  // A bar's height for a microphone level (below 1 counts as 1).
  static float BarHeight(int level, int bar);
  // The dot's red at a blink phase.
  static int DotRed(float phase);

  float GetBlinkPhase() const { return m_blinkPhase; }

 private:
  Core* GetCore() const;
  void DrawMeter(int state);

  float m_blinkPhase = 0.0f;
  // Kept as allocated: nothing stores into them, so the meter follows the
  // current level alone.
  std::vector<float> m_barHeights = std::vector<float>(5, 0.0f);
  VF::TexturePtr m_captureIcon;
  VF::TexturePtr m_stopIcon;
  std::function<void()> m_onRecord;
  std::function<void()> m_onStop;
};
