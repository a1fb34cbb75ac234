#pragma once
// The process-wide tutorial as far as the application asks of it today: it
// keeps the Core it is given and is stepped every frame.
#include <map>
#include <string>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class Core;

class Tutorial {
 public:
  static Tutorial& GetInstance() {
    static Tutorial tutorial;
    return tutorial;
  }
  void Init(Core* core) {
    ShellTrace::Add("Tutorial::Init");
    m_core = core;
  }
  void Update(float /*dt*/) { ShellTrace::Add("Tutorial::Update"); }
  Core* GetCore() const { return m_core; }

  // Stand-in until the tutorial's own work: whether a lesson runs is set
  // from outside, and the events the tools report are kept.
  bool IsRunning() const { return m_running; }
  void SetRunning(bool running) { m_running = running; }
  void NotifyEvent(const std::string& event) { m_events.Add(event); }
  const BoundedRecord<std::string>& GetEvents() const { return m_events; }
  void ClearEvents() { m_events.Clear(); }
  // A boolean option of the current step ("TriggerButton", "MenuButton",
  // "GripButton", "NoObjectMover"): false while no lesson runs and for an
  // option the step does not set.
  bool GetStepOption(const std::string& name) const {
    if (!m_running) return false;
    const auto found = m_stepOptions.find(name);
    return found != m_stepOptions.end() && found->second;
  }
  void SetStepOption(const std::string& name, bool value) { m_stepOptions[name] = value; }
  void ClearStepOptions() { m_stepOptions.clear(); }

 private:
  Tutorial() = default;
  Core* m_core = nullptr;
  bool m_running = false;
  BoundedRecord<std::string> m_events;
  std::map<std::string, bool> m_stepOptions;
};
