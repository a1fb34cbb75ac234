#pragma once
// Stand-in: learning modules and exercises will replace it.
// The learning-module recorder state as far as the shell asks of it today.
#include <memory>
#include <utility>

#include "misc/coretrace.h"

class Core;
class Toolchain;

class LearningModuleRecorderState {
 public:
  explicit LearningModuleRecorderState(Core* core) : m_core(core) {
    ShellTrace::Add("LearningModuleRecorderState");
  }
  ~LearningModuleRecorderState() {
    ShellTrace::Add("~LearningModuleRecorderState");
  }
  LearningModuleRecorderState(const LearningModuleRecorderState&) = delete;
  LearningModuleRecorderState& operator=(const LearningModuleRecorderState&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain) {
    ShellTrace::Add("LearningModuleRecorderState::SetToolchain");
    m_toolchain = std::move(toolchain);
  }
  void Update(float /*dt*/) { ShellTrace::Add("LearningModuleRecorderState::Update"); }
  Core* GetCore() const { return m_core; }
  // A module is being recorded; what a test or the recorder sets.
  bool IsRunning() const { return running; }
  bool running = false;

 private:
  Core* m_core;
  std::shared_ptr<Toolchain> m_toolchain;
};
