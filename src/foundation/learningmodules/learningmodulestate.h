#pragma once
// Stand-in: learning modules and exercises will replace it.
// The learning-module player state as far as the shell asks of it today.
#include <memory>
#include <string>
#include <utility>

#include "misc/coretrace.h"

class Core;
class Toolchain;

class LearningModuleState {
 public:
  explicit LearningModuleState(Core* core) : m_core(core) {
    ShellTrace::Add("LearningModuleState");
  }
  ~LearningModuleState() {
    ShellTrace::Add("~LearningModuleState");
  }
  LearningModuleState(const LearningModuleState&) = delete;
  LearningModuleState& operator=(const LearningModuleState&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain) {
    ShellTrace::Add("LearningModuleState::SetToolchain");
    m_toolchain = std::move(toolchain);
  }
  void Update(float /*dt*/) { ShellTrace::Add("LearningModuleState::Update"); }
  Core* GetCore() const { return m_core; }
  // Whether a learning module is running; what a test puts in `running`.
  bool IsRunning() const { return running; }
  bool GetIsRunning() const { return running; }
  bool running = false;
  // The running module's name; what a test puts in `currentModuleName`.
  const std::string& GetCurrentLearningModuleName() const { return currentModuleName; }
  std::string currentModuleName;
  // Moves the running module on or back by one exercise (recorded).
  void GoToNextExercise() { ShellTrace::Add("LearningModuleState::GoToNextExercise"); }
  void GoToPreviousExercise() { ShellTrace::Add("LearningModuleState::GoToPreviousExercise"); }

 private:
  Core* m_core;
  std::shared_ptr<Toolchain> m_toolchain;
};
