#pragma once
// The guided tour of the VR controls: steps read from "Tutorial.xml", each
// showing a text in front of the user and ending after its duration or when
// the program reports the step's end event. While a step is current, tool
// components ask it for named options ("NoObjectMover", "TriggerButton",
// ...). One process-wide instance; frame thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class Core;

class VOXMIRA_API Tutorial {
 public:
  struct Step {
    std::string name;
    std::string text;
    std::string endevent;
    // Milliseconds; 0: no time limit.
    std::int32_t duration = 0;
    std::map<std::string, bool> options;
  };

  static constexpr const char* k_file = "Tutorial.xml";
  // A larger file is refused before it is read.
  static constexpr std::size_t k_maxFileBytes = 16u << 20;

  static Tutorial& GetInstance();
  Tutorial(const Tutorial&) = delete;
  Tutorial& operator=(const Tutorial&) = delete;

  // Keeps the core and reads the steps.
  void Init(Core* core);
  // Reads "Tutorial.xml" from the resources; a missing or oversized file
  // keeps the steps there were, a damaged one keeps what parsed.
  void Load();
  // A run from the first step.
  void Start();

  bool IsRunning() const { return m_running; }
  bool GetStepOption(const std::string& name) const;
  void NotifyEvent(const std::string& event);
  void Update(float dt);

  Core* GetCore() const { return m_core; }
  const std::vector<Step>& GetSteps() const { return m_steps; }
  std::int32_t GetCurrentStep() const { return m_currentStep; }
  std::int32_t GetElapsed() const { return m_elapsed; }

 private:
  friend class TutorialProbe;
  Tutorial() = default;

  std::vector<Step> m_steps;
  std::int32_t m_currentStep = 0;
  bool m_running = false;
  Core* m_core = nullptr;
  std::int32_t m_elapsed = 0;
};
