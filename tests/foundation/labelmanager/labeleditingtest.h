#pragma once
// What the label editing tests share: a store that Python's LevelDB binding
// reads and writes while the engine has it closed (scripts/editing_oracle.py
// forms the keys with "%f" and packs the values with struct), and a session
// Core that also has the key frames and both learning-module states, with
// what the multiplayer client and the world-state track were told.
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/dbaccessor.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/lengthprefixed.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"

namespace LabelEditing {

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/editing_oracle.py"; }

// editing_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// "%.9g": a float32 that reads back exactly; "%g": the form of the decoded
// lists.
using TestSupport::G;
using TestSupport::G9;

// The oracle's form of one label of a decoded list: "TEXT x,y,z s".
inline std::string Decoded(const LabelManager::PlacedLabelInfo& label) {
  return label.text + " " + G(label.position.x) + "," + G(label.position.y) + "," + G(label.position.z) + " " +
         G(label.scale);
}
// "N: label; label" as the oracle decodes a whole list.
inline std::string Decoded(const std::vector<LabelManager::PlacedLabelInfo>& labels) {
  std::string text = std::to_string(labels.size()) + ":";
  for (std::size_t i = 0; i < labels.size(); ++i) text += (i == 0 ? " " : "; ") + Decoded(labels[i]);
  return text;
}

inline bool Same(const std::vector<LabelManager::PlacedLabelInfo>& a, const std::vector<LabelManager::PlacedLabelInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].position != b[i].position || a[i].text != b[i].text || a[i].scale != b[i].scale) return false;
  return true;
}

// A metadata database of its own in a temp folder, opened by the engine
// (Keys gives the experiment's keys in store order).
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

// Update items (with their user id) or world-state sections, decoded by the
// oracle one line each.
class ItemFile : public TestSupport::LengthPrefixedFile {
 public:
  std::string DecodeItems() { return Oracle("items " + Written()); }
  std::string DecodeSections() { return Oracle("sections " + Written()); }
};

// A session Core with what the label edits ask of it beyond the session:
// the key frames (unless left out) and the learning-module player and
// recorder states.
class LabelCore : public TestSupport::SessionCore {
 public:
  explicit LabelCore(bool withKeyFrames = true) {
    if (withKeyFrames) AddKeyFrames();
    AddLearningModuleStates();
  }
  LearningModuleState& Played() { return *GetLearningModuleState(); }
  LearningModuleRecorderState& Recorded() { return *GetLearningModuleRecorderState(); }
  MultiplayerClient& Client() { return *GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *GetWorldState(); }
  KeyFrameManager& KeyFrames() { return *GetKeyFrameManager(); }
  // Key frames under edit, with the world-state track's time pair.
  void EditKeyFrame(bool active, std::pair<int, int> time) {
    KeyFrames().SetAreKeyFramesActive(active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(KeyFrames(), time);
  }
  std::vector<WorldStateRefresh> Captures() { return KeyFrameManagerProbe::Refreshes(); }
  // The world state's labels section decoded ("28 N: ..." and a newline);
  // empty when it is absent.
  std::string LabelsSection() {
    const std::optional<std::string> bytes = World().GetStateBuffer().Bytes(StateSync::StateBuffer::k_labelsSection);
    if (!bytes) return std::string();
    ItemFile file;
    file.AddSection(StateSync::StateBuffer::k_labelsSection, bytes);
    return file.DecodeSections();
  }
  // The items sent so far, decoded ("527 N: ..." a line each: the item has no user id).
  std::string SentItems() {
    ItemFile file;
    file.AddAll(Client().GetSentUpdateItems());
    return file.DecodeItems();
  }
};

}  // namespace LabelEditing
