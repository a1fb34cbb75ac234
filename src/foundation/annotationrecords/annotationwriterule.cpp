/*
 * Decides whether annotation changes may reach the project's store, from the demo setting, the
 * multiplayer client's state and the learning modules. The state is asked for at every call, so
 * the answer can change between two writes. A null core counts as no session and no learning
 * module, which leaves only the demo setting able to refuse.
 */
#include "foundation/annotationrecords/annotationwriterule.h"

#include "configsettings/configmanager.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"

namespace AnnotationRecords {

namespace {

bool SessionActive(const Core* core) {
  const MultiplayerClient* client = core != nullptr ? SessionHost::Of(core)->Client() : nullptr;
  return client != nullptr && client->IsActiveState();
}

}  // namespace

bool IsLearningModuleRunning(const Core* core) {
  if (core == nullptr) return false;
  const LearningModuleState* played = SessionHost::Of(core)->LearningModule();
  const LearningModuleRecorderState* recorded = SessionHost::Of(core)->LearningModuleRecorder();
  return (played != nullptr && played->IsRunning()) || (recorded != nullptr && recorded->IsRunning());
}

bool MayWrite(const Core* core, WriteRule rule) {
  switch (rule) {
    case WriteRule::SessionOnly:
      return !SessionActive(core);
    case WriteRule::DemoOnly:
      return !ConfigManager::GetBoolVariable("demoMode");
    case WriteRule::AlsoLearning:
      // The inner call goes one level deep, since the standard rule leaves the switch and returns
      // below.
      return MayWrite(core, WriteRule::Standard) && !IsLearningModuleRunning(core);
    case WriteRule::Standard:
      // Leaving the switch here means that a value outside the enum also gets the standard rule.
      break;
  }
  return !ConfigManager::GetBoolVariable("demoMode") && !SessionActive(core);
}

}  // namespace AnnotationRecords
