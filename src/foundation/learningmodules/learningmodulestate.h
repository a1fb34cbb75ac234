#pragma once
// Stand-in: learning modules and exercises will replace it.
// The learning-module player state as far as the shell asks of it today.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "foundation/learningmodules/controllerexercise.h"
#include "foundation/learningmodules/iexercise.h"
#include "learningmodules/learningmodule.h"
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
  // Ends the running module (recorded).
  void Stop() {
    ShellTrace::Add("LearningModuleState::Stop");
    running = false;
  }
  // The running module's name; what a test puts in `currentModuleName`.
  const std::string& GetCurrentLearningModuleName() const { return currentModuleName; }
  std::string currentModuleName;
  // Moves the running module on or back by one exercise (recorded).
  bool GoToNextExercise() {
    ShellTrace::Add("LearningModuleState::GoToNextExercise");
    return true;
  }
  // `wrap`: from the first exercise back to the item before the module.
  bool GoToPreviousExercise(bool wrap = false) {
    ShellTrace::Add(wrap ? "LearningModuleState::GoToPreviousExercise(1)" : "LearningModuleState::GoToPreviousExercise");
    return true;
  }
  // Runs the library's learning module `name` (recorded with its name): it
  // is running until a test says it has finished or it is stopped.
  void RunLearningModule(const std::string& name) {
    ShellTrace::Add("LearningModuleState::RunLearningModule(" + name + ")");
    currentModuleName = name;
    running = true;
  }
  // Runs a module of a presentation (recorded with its name): it is
  // running until a test says it has finished or it is stopped.
  void RunPresentationLearningModule(const LearningModule& module) {
    ShellTrace::Add("LearningModuleState::RunPresentationLearningModule(" + module.name + ")");
    currentModuleName = module.name;
    running = true;
  }
  // The exercise in progress of the running module, null when none; what a
  // test installs until the modules exist. A press or release goes to it
  // and its answer is returned; without one the answer is false.
  std::shared_ptr<ControllerExercise> currentExercise;
  // The exercise the running module is at, of any type; null when none.
  // What a test installs in `exercise` until the modules exist.
  IExercisePtr GetCurrentExercise() const { return exercise; }
  IExercisePtr exercise;
  bool OnPress(ControllerExercise::ControllerPtr controller, ControllerExercise::ControllerPtr other,
               std::uint32_t button) {
    return running && currentExercise ? currentExercise->OnPress(std::move(controller), std::move(other), button)
                                      : false;
  }
  bool OnUnpress(ControllerExercise::ControllerPtr controller, ControllerExercise::ControllerPtr other,
                 std::uint32_t button) {
    return running && currentExercise ? currentExercise->OnUnpress(std::move(controller), std::move(other), button)
                                      : false;
  }

 private:
  Core* m_core;
  std::shared_ptr<Toolchain> m_toolchain;
};
