#pragma once
// When an annotation manager may change the project's store. It changes its
// in-memory records first; the store follows only when the rule holds, so a
// demonstration or a shared session shows every change and leaves the
// project as it was. Reading is never held back.
class Core;

namespace AnnotationRecords {

enum class WriteRule {
  // "demoMode" is off and no multiplayer session is active.
  Standard,
  // No multiplayer session is active (free-hand drawings).
  SessionOnly,
  // "demoMode" is off (point traces).
  DemoOnly,
  // The standard rule, and no learning module is played or recorded
  // (placed labels).
  AlsoLearning,
};

// `core` is null for a manager that the store's own file operations make:
// there is no session then.
bool MayWrite(const Core* core, WriteRule rule = WriteRule::Standard);

// A learning module is being played or recorded.
bool IsLearningModuleRunning(const Core* core);

}  // namespace AnnotationRecords
