#pragma once
// The head-up display as far as the shell asks of it today.
#include <glm/vec2.hpp>
#include <string>

#include "core/coretrace.h"

class Core;

class HUD {
 public:
  explicit HUD(Core* core) : m_core(core) {
    ShellTrace::Add("HUD");
  }
  ~HUD() {
    ShellTrace::Add("~HUD");
  }
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  void Init(glm::ivec2 size, glm::ivec2 margin) { ShellTrace::AddFormat("HUD::Init(%d,%d,%d,%d)", size.x, size.y, margin.x, margin.y); }
  void Update(float /*dt*/) { ShellTrace::Add("HUD::Update"); }
  void ShowMessage(const std::string& text, int milliseconds) { ShellTrace::AddFormat("HUD::ShowMessage(%s,%d)", text.c_str(), milliseconds); }
  // A transient text for `milliseconds` at one of the HUD's positions.
  void DisplayText(const std::string& text, int milliseconds, int position) {
    ShellTrace::AddFormat("HUD::DisplayText(%s,%d,%d)", text.c_str(), milliseconds, position);
  }
  void PreDrawGUI() { ShellTrace::Add("HUD::PreDrawGUI"); }
  void UpdateScaleBar() { ShellTrace::Add("HUD::UpdateScaleBar"); }
  void Draw() { ShellTrace::Add("HUD::Draw"); }
  void OpenProgressBar() { ShellTrace::Add("HUD::OpenProgressBar"); }
  void UpdateProgressBar(float fraction) { ShellTrace::AddFormat("HUD::UpdateProgressBar(%g)", fraction); }
  void CloseProgressBar() { ShellTrace::Add("HUD::CloseProgressBar"); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
