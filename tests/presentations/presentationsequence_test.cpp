// A presentation played item by item against a Python model that
// simulates the narration player and the learning-module state beside it:
// random orders (lists shorter than the order included), the viewer's
// steps and jumps, items finishing, frames, refused narrations and video
// captures; then the cases a viewer meets, spelled out.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "presentations/presentationsequence.h"
#include "support/jsontext.h"
#include "support/testfiles.h"

namespace {

using ItemType = PresentationFile::PresentationItemType;
constexpr ItemType N = ItemType::NarrationItem;
constexpr ItemType M = ItemType::LearningModuleItem;
using State = PresentationSequence::State;
using Step = PresentationSequence::Step;

// The players as a script: a narration plays until it finishes or is
// stopped; a module runs through its exercises.
class ScriptedPlayers final : public PresentationItemHost {
 public:
  // Exercises per learning module, by module index; 0 makes a module that is over as soon as it
  // starts.
  std::vector<int> exercises;
  // Narrations that PlayNarration turns down, leaving `narration` as it was.
  std::vector<int> refuse;
  // What runs now, by index; empty is idle. A test resets these directly to let an item finish by
  // itself.
  std::optional<std::size_t> narration, module;
  // Counts from 0 and means something only while `module` is set.
  int exercise = 0;
  bool capturing = false;
  // Both counters only grow, so the tests compare running totals rather than counts per step.
  int clears = 0;
  int changes = 0;
  // Not owned. The sequence takes its host when it is built, so this pointer can only be set
  // afterwards. ClearPresentation uses it without a check, so set it before the first call on the
  // sequence.
  PresentationSequence* sequence = nullptr;

  bool PlayNarration(std::size_t k) override {
    for (const int r : refuse)
      if (static_cast<std::size_t>(r) == k) return false;
    narration = k;
    return true;
  }
  void StopNarration() override { narration.reset(); }
  bool IsNarrationIdle() const override { return !narration; }
  // A module without exercises is set and reset within this call, so the sequence finds nothing
  // running right after the start. at() throws for a module that has no exercise count, which ends
  // the test instead of reading past the list.
  void RunLearningModule(std::size_t k) override {
    exercise = 0;
    module = k;
    if (exercises.at(k) == 0) module.reset();
  }
  void StopLearningModule() override { module.reset(); }
  bool IsLearningModuleRunning() const override { return module.has_value(); }
  // The step is counted before the comparison: with 2 exercises the first call moves to exercise
  // 1, the second reaches 2 and ends the module.
  void GoToNextExercise() override {
    if (module && ++exercise >= exercises[*module]) module.reset();
  }
  // Going back from the first exercise ends the module whatever `wrap` says; the sequence then
  // sees it as not running.
  void GoToPreviousExercise(bool /*wrap*/) override {
    if (!module) return;
    if (exercise == 0)
      module.reset();
    else
      --exercise;
  }
  bool IsCapturingVideo() const override { return capturing; }
  // As the manager's ClearState: a playing presentation stops and goes back
  // to its first item, then the players stop.
  void ClearPresentation() override {
    ++clears;
    // Only a playing presentation loses its place. In another state the indexes stay and just the
    // players stop.
    if (sequence->state == State::Playing) {
      sequence->state = State::Idle;
      sequence->at = {};
    }
    module.reset();
    narration.reset();
  }
  void CurrentItemChanged() override { ++changes; }
};

// The counts are given apart from the order, so an order can name more items than the lists hold,
// as {N, N} with one narration does.
PresentationFile Presentation(std::uint16_t version, std::vector<ItemType> order, std::size_t narrations,
                              std::size_t modules) {
  PresentationFile p;
  p.header.formatVersion = version;
  p.presentationOrder = std::move(order);
  p.narrations.resize(narrations);
  p.learningModules.resize(modules);
  return p;
}

// These names are compared with the strings the Python model prints, so a change here needs the
// same change there.
const char* StepName(Step step) {
  switch (step) {
    case Step::Idle:
      return "idle";
    case Step::Busy:
      return "busy";
    case Step::Started:
      return "started";
    case Step::Ended:
      return "ended";
  }
  return "";
}

TEST(PresentationSequence, PlaysItemByItemAsThePythonModelDoes) {
  // The seed is fixed and the draws use % instead of a distribution, whose results may differ
  // between standard libraries, so the same 250 cases come up on every run and a failing case
  // number can be looked up again.
  std::mt19937 random(20205);
  // Format 5 stands twice and so is drawn twice as often; 0x8005 is the same format with the top
  // bit set.
  const std::uint16_t versions[] = {2, 3, 5, 5, 0x8005};
  const char* names[] = {"play", "next", "prev", "setn", "setp", "finish", "update", "update", "finish", "capture"};
  Json::Value cases(Json::arrayValue);
  for (int c = 0; c < 250; ++c) {
    Json::Value item;
    const std::uint16_t version = versions[random() % std::size(versions)];
    item["version"] = version;
    Json::Value order(Json::arrayValue);
    int narrations = 0, modules = 0;
    const int length = static_cast<int>(random() % 6);
    for (int k = 0; k < length; ++k) {
      // One item in three is a module. 0 and 1 are the codes that the replay below turns back into
      // N and M. Each list grows with the order, so the two agree unless a later draw replaces a
      // count.
      const int kind = random() % 3 == 0 ? 1 : 0;
      (kind == 0 ? narrations : modules) += 1;
      order.append(kind);
    }
    // Masking off the top bit leaves the format number. Below 3 the case gets an empty order and 0
    // to 3 narrations, which are then played as they stand in the list.
    if ((version & 0x7FFF) < 3) {
      order = Json::Value(Json::arrayValue);
      narrations = static_cast<int>(random() % 4);
    }
    // In about one case in five the count ignores the order, which gives lists both shorter and
    // longer than the order asks for.
    if (random() % 5 == 0) narrations = static_cast<int>(random() % 4);
    if (random() % 5 == 0) modules = static_cast<int>(random() % 2);
    item["order"] = order;
    item["narrations"] = narrations;
    item["exercises"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < modules; ++k) item["exercises"].append(static_cast<int>(random() % 3));
    item["refuse"] = Json::Value(Json::arrayValue);
    // The check for narrations comes first because a remainder by zero is undefined.
    if (narrations > 0 && random() % 6 == 0) item["refuse"].append(static_cast<int>(random() % narrations));
    item["ops"] = Json::Value(Json::arrayValue);
    Json::Value first(Json::arrayValue);
    first.append("play");
    // From -1 to 3, so a start may lie before the first item or past the last.
    first.append(static_cast<int>(random() % 5) - 1);
    item["ops"].append(first);
    for (int k = 0; k < 16; ++k) {
      Json::Value op(Json::arrayValue);
      const std::string name = names[random() % std::size(names)];
      op.append(name);
      // Every operation carries an argument so that all have the same shape; "next", "prev",
      // "finish" and "update" ignore theirs. For the jumps it runs from -1 to 4.
      op.append(name == "capture" ? Json::Value(random() % 2 == 0) : Json::Value(static_cast<int>(random() % 6) - 1));
      item["ops"].append(op);
    }
    cases.append(item);
  }
  TestSupport::TempDir dir;
  // All cases go to the model at once, so Python starts only once for the 250 of them.
  TestSupport::WriteFileBytes(dir / "cases.json", TestSupport::CompactJson(cases));
  std::string output;
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                   "/presentation_sequence_model.py") +
                           " < " + TestSupport::ShellQuote((dir / "cases.json").string());
  ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  const Json::Value expected = TestSupport::ParseJson(output);
  // Without this stop, a short answer would be read below as null values, which jsoncpp turns into
  // 0, and the comparisons would mislead.
  ASSERT_EQ(expected.size(), cases.size());

  for (Json::ArrayIndex c = 0; c < cases.size(); ++c) {
    const Json::Value& item = cases[c];
    SCOPED_TRACE("case " + std::to_string(c) + ": " + TestSupport::CompactJson(item));
    std::vector<ItemType> order;
    for (const Json::Value& t : item["order"]) order.push_back(t.asInt() == 0 ? N : M);
    // Each case gets new players and a new sequence, so totals and indexes start from zero. The
    // players are declared first and so outlive the sequence that refers to them.
    ScriptedPlayers players;
    for (const Json::Value& e : item["exercises"]) players.exercises.push_back(e.asInt());
    for (const Json::Value& r : item["refuse"]) players.refuse.push_back(r.asInt());
    PresentationSequence sequence(players);
    players.sequence = &sequence;
    sequence.presentation = Presentation(static_cast<std::uint16_t>(item["version"].asUInt()), order,
                                         item["narrations"].asUInt(), players.exercises.size());
    for (Json::ArrayIndex k = 0; k < item["ops"].size(); ++k) {
      const Json::Value& op = item["ops"][k];
      const std::string name = op[0].asString();
      // Stays null for everything but "update", so the last comparison also asks the model for a
      // null there.
      Json::Value result;
      if (name == "play") {
        sequence.StartFrom(op[1].asInt());
      } else if (name == "next") {
        sequence.PlayNextPresentationItem();
      } else if (name == "prev") {
        sequence.PlayPreviousPresentationItem();
      } else if (name == "setn") {
        sequence.SetNarrationIndex(op[1].asInt());
      } else if (name == "setp") {
        sequence.SetPresentationIndex(op[1].asInt());
      } else if (name == "finish") {
        // The players fall idle without telling the sequence, which finds out when it next asks
        // them. "update" draws after this are what move the presentation on.
        players.narration.reset();
        players.module.reset();
      } else if (name == "capture") {
        players.capturing = op[1].asBool();
      } else {
        const Step step = sequence.Update();
        result = StepName(step);
        // The manager ends the presentation; the indexes stay.
        if (step == Step::Ended) sequence.state = State::Idle;
      }
      // One row per operation, in the fixed order of the checks below. The state is compared as a
      // number, so reordering the enumerators of State breaks the match with the model.
      const Json::Value& want = expected[c][k];
      SCOPED_TRACE("operation " + std::to_string(k) + " " + TestSupport::CompactJson(op));
      EXPECT_EQ(static_cast<int>(sequence.state), want[0].asInt());
      EXPECT_EQ(sequence.GetPresentationIndex(), want[1].asInt());
      EXPECT_EQ(sequence.at.narration, want[2].asInt());
      EXPECT_EQ(sequence.at.learningModule, want[3].asInt());
      EXPECT_EQ(players.narration ? static_cast<int>(*players.narration) : -1, want[4].asInt());
      EXPECT_EQ(players.module ? static_cast<int>(*players.module) : -1, want[5].asInt());
      EXPECT_EQ(players.clears, want[6].asInt());
      EXPECT_EQ(players.changes, want[7].asInt());
      EXPECT_EQ(result, want[8]);
    }
  }
}

TEST(PresentationSequence, NarrationModuleNarrationWithAndWithoutACapture) {
  for (const bool capturing : {false, true}) {
    SCOPED_TRACE(capturing ? "capturing" : "not capturing");
    ScriptedPlayers players;
    players.exercises = {2};
    players.capturing = capturing;
    PresentationSequence sequence(players);
    players.sequence = &sequence;
    sequence.presentation = Presentation(5, {N, M, N}, 2, 1);
    sequence.StartFrom(0);
    EXPECT_EQ(players.narration, std::optional<std::size_t>(0));
    EXPECT_EQ(sequence.Update(), Step::Busy);
    players.narration.reset();
    // The narration is over, so this frame starts what follows. Without a capture that is the
    // module; with one the module is passed over and the second narration starts in the same
    // frame.
    EXPECT_EQ(sequence.Update(), Step::Started);
    if (!capturing) {
      // During the module: one narration behind, the module current.
      EXPECT_EQ(sequence.at, (PresentationOrder::Indexes{1, 1, 0}));
      EXPECT_EQ(players.module, std::optional<std::size_t>(0));
      sequence.PlayNextPresentationItem();  // its second exercise
      EXPECT_TRUE(players.module.has_value());
      // Still item 1: a step inside the module is not a step in the presentation. Only the next
      // call, past the second exercise, moves on to item 2.
      EXPECT_EQ(sequence.at.presentation, 1);
      sequence.PlayNextPresentationItem();  // past its last
    }
    // Both ways meet here, since a module passed over during a capture counts as behind just like
    // one played through: its index is 1 either way.
    EXPECT_EQ(sequence.at, (PresentationOrder::Indexes{2, 1, 1}));
    EXPECT_EQ(players.narration, std::optional<std::size_t>(1));
    EXPECT_EQ(sequence.GetPresentationIndex(), 2);
    // The last item: next starts nothing, and the frame after ends it.
    sequence.PlayNextPresentationItem();
    EXPECT_FALSE(players.narration.has_value());
    EXPECT_EQ(sequence.Update(), Step::Ended);
  }
}

TEST(PresentationSequence, JumpsTheViewerMakes) {
  ScriptedPlayers players;
  PresentationSequence sequence(players);
  players.sequence = &sequence;
  // Format 2 with an empty order: the three narrations themselves are the items, so narration and
  // presentation index coincide.
  sequence.presentation = Presentation(2, {}, 3, 0);
  sequence.StartFrom(7);  // outside: the first
  EXPECT_EQ(players.narration, std::optional<std::size_t>(0));
  // Previous on the first restarts it.
  const int changes = players.changes;
  sequence.PlayPreviousPresentationItem();
  EXPECT_EQ(players.narration, std::optional<std::size_t>(0));
  EXPECT_EQ(players.changes, changes + 1);
  // The narration already current changes nothing; the count clears.
  EXPECT_TRUE(sequence.SetNarrationIndex(0));
  EXPECT_EQ(players.changes, changes + 1);
  EXPECT_TRUE(sequence.SetNarrationIndex(2));
  EXPECT_EQ(players.narration, std::optional<std::size_t>(2));
  EXPECT_TRUE(sequence.SetNarrationIndex(3));
  // 3 is one past the last narration, which the sequence takes as the end. The clear comes back
  // through ScriptedPlayers, which sets the state to Idle.
  EXPECT_EQ(players.clears, 1);
  EXPECT_EQ(sequence.state, State::Idle);
  // Negative indexes from the host are refused and change nothing.
  EXPECT_FALSE(sequence.SetNarrationIndex(-1));
  EXPECT_FALSE(sequence.SetPresentationIndex(-2));
  EXPECT_EQ(players.clears, 1);
  // One change came from the restart and one from the jump to 2. The repeated 0, the clear at 3
  // and the refused indexes added none.
  EXPECT_EQ(players.changes, changes + 2);
  // An order naming a narration the file lacks starts nothing.
  sequence.presentation = Presentation(5, {N, N}, 1, 0);
  sequence.StartFrom(1);
  EXPECT_EQ(sequence.state, State::Idle);
  EXPECT_FALSE(players.narration.has_value());
}

}  // namespace
