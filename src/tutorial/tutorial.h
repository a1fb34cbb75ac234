#pragma once
// The tour of the VR controls: steps read from "Tutorial.xml", each showing a
// text in front of the user until its time runs out or the tools report its
// end event. While a step is current, the tool components ask it for options
// ("TriggerButton", "MenuButton", "GripButton", "NoObjectMover") and report
// events ("MenuMoveStep", "TeleportPress", "TeleportUnpress").
//
// One process-wide instance; frame thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Core;
class TutorialProbe;

class Tutorial {
 public:
  struct Step {
    std::string name;
    std::string text;
    std::string endevent;
    std::int32_t duration = 0;  // milliseconds; 0: no time limit
    std::map<std::string, bool> options;
  };
  static constexpr const char* k_file = "Tutorial.xml";
  // A larger file is refused before it is read.
  static constexpr std::size_t k_maxFileBytes = 16u << 20;

  static Tutorial& GetInstance();
  Tutorial(const Tutorial&) = delete;
  Tutorial& operator=(const Tutorial&) = delete;

  // Keeps the core and loads the steps.
  void Init(Core* core);
  // Reads the steps from "Tutorial.xml" and goes back to the first. A missing
  // or refused file leaves the steps as they were.
  void Load();
  // Starts a run from the first step.
  void Start();
  bool IsRunning() const { return m_running; }
  bool GetStepOption(const std::string& name) const;
  void NotifyEvent(const std::string& event);
  void Update(float dt);

  const std::vector<Step>& GetSteps() const { return m_steps; }
  int GetCurrentStep() const { return m_currentStep; }

 private:
  friend class TutorialProbe;
  Tutorial() = default;
  void DrawText(const Step& step) const;

  std::vector<Step> m_steps;
  std::int32_t m_currentStep = 0;
  bool m_running = false;
  Core* m_core = nullptr;
  std::int32_t m_elapsed = 0;
};
