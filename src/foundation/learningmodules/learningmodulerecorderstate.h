#pragma once
// Stand-in: learning modules and exercises will replace it.
// The learning-module recorder state as far as the shell asks of it today.
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/learningmodules/controllerexercise.h"
#include "misc/boundedrecord.h"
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

  // One exercise recording asked for: its kind (an index of the exercise
  // type names) and the right-hand flag it was asked with.
  struct RecordedExercise {
    int kind = 0;
    bool rightHand = false;
  };
  // Starts recording an exercise of `kind`; until the recorder exists the
  // call is kept and the recorder counts as running.
  void RecordExercise(int kind, bool rightHand) {
    recordedExercises.Add({kind, rightHand});
    running = true;
  }
  // Ends the recording in progress.
  void Stop() {
    ++stops;
    running = false;
  }
  BoundedRecord<RecordedExercise> recordedExercises;
  int stops = 0;

  // The panels that must show the recorder's state again: first the
  // right-hand panel, second the left-hand one.
  const std::pair<bool, bool>& GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(bool first, bool second) { m_menusDirty = {first, second}; }
  // The recorder of the exercise being captured, null when none; what a
  // test installs until the recorder exists. It takes presses and releases
  // as an exercise does; without one the answer is false.
  std::shared_ptr<ControllerExercise> exerciseRecorder;
  bool OnPress(ControllerExercise::ControllerPtr controller, ControllerExercise::ControllerPtr other,
               std::uint32_t button) {
    return exerciseRecorder ? exerciseRecorder->OnPress(std::move(controller), std::move(other), button) : false;
  }
  bool OnUnpress(ControllerExercise::ControllerPtr controller, ControllerExercise::ControllerPtr other,
                 std::uint32_t button) {
    return exerciseRecorder ? exerciseRecorder->OnUnpress(std::move(controller), std::move(other), button) : false;
  }

 private:
  Core* m_core;
  std::shared_ptr<Toolchain> m_toolchain;
  std::pair<bool, bool> m_menusDirty{false, false};
};
