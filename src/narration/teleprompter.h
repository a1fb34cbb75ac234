#pragma once
// Stand-in: narration, presentations, key frames and capture will replace it.
// The teleprompter as far as the shell and the podium ask of it today: its
// scripts (names a test gives), the current one and how far it scrolled,
// auto scrolling, the font size, whether it shows and where it floats.
// Nothing is drawn.
#include <algorithm>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/coretrace.h"

class Core;

class Teleprompter {
 public:
  explicit Teleprompter(Core* core) : m_core(core) {
    ShellTrace::Add("Teleprompter");
  }
  ~Teleprompter() {
    ShellTrace::Add("~Teleprompter");
  }
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;

  void Init() { ShellTrace::Add("Teleprompter::Init"); }
  void Update(float /*dt*/) { ShellTrace::Add("Teleprompter::Update"); }
  void Draw() { ShellTrace::Add("Teleprompter::Draw"); }
  Core* GetCore() const { return m_core; }
  // Where the script floats in the room; the studio camera keeps it in
  // place relative to its view when it moves.
  const glm::vec3& GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }

  // The scripts' names, in the library's order; set by a test until the
  // script library feeds them.
  const std::vector<std::string>& GetScriptNames() const { return m_scriptNames; }
  void SetScriptNames(std::vector<std::string> names) { m_scriptNames = std::move(names); }
  // The current script's name (empty: none).
  const std::string& GetScriptName() const { return m_scriptName; }
  // Selects the script `name` from the top.
  void SetScriptText(const std::string& name) {
    ShellTrace::Add("Teleprompter::SetScriptText(" + name + ")");
    m_scriptName = name;
    m_scrolledToEnd = false;
  }
  bool IsScrolledToEnd() const { return m_scrolledToEnd; }
  void SetScrolledToEnd(bool atEnd) { m_scrolledToEnd = atEnd; }
  void ResetScroll() {
    ShellTrace::Add("Teleprompter::ResetScroll");
    m_scrolledToEnd = false;
  }
  bool IsScrolling() const { return m_scrolling; }
  void ToggleScrolling() { m_scrolling = !m_scrolling; }
  // 0 the reading size, 1 the full script.
  int GetFontSize() const { return m_fontSize; }
  void SetFontSize(int size) { m_fontSize = size; }
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }

 private:
  Core* m_core;
  std::vector<std::string> m_scriptNames;
  std::string m_scriptName;
  bool m_scrolledToEnd = false;
  bool m_scrolling = false;
  int m_fontSize = 0;
  bool m_visible = false;
  glm::vec3 m_position{0.0f};
};
