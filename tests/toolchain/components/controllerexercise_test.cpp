// The two exercise components, made by their registered class names in a
// tool whose dispatch also offers the events to a component below them:
// without a learning module (or without an exercise recorder) presses and
// releases are not consumed and go on to that component; an exercise in
// progress that uses them consumes them (and receives both controllers and
// the button); one that does not use a button lets it go on; the state is
// looked up at every event; touches never reach an exercise; a Core
// without the learning-module states answers false.
#include "foundation/learningmodules/controllerexercise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "support/sessioncore.h"
#include "support/testcontrollers.h"
#include "toolchain/components/controllerexercisecomponent.h"
#include "toolchain/components/controllerexerciserecordercomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"

namespace {

using ControllerPtr = ToolComponent::ControllerPtr;

// What reached an exercise or the component below.
struct Seen {
  std::string what;
  ControllerPtr controller;
  ControllerPtr other;
  std::uint32_t button;
};

class ScriptedExercise : public ControllerExercise {
 public:
  explicit ScriptedExercise(std::uint32_t used) : m_used(used) {}
  bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override {
    seen.push_back({"press", std::move(controller), std::move(other), button});
    return button == m_used;
  }
  bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) override {
    seen.push_back({"unpress", std::move(controller), std::move(other), button});
    return button == m_used;
  }
  std::vector<Seen> seen;

 private:
  std::uint32_t m_used;
};

// The tool's other component, below the exercise in the queue.
class Below : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  bool OnPress(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Note("press", c, o, b); }
  bool OnUnpress(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Note("unpress", c, o, b); }
  bool OnTouch(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Note("touch", c, o, b); }
  bool OnUntouch(ControllerPtr c, ControllerPtr o, std::uint32_t b) override { return Note("untouch", c, o, b); }
  std::vector<Seen> seen;

 private:
  bool Note(const char* what, ControllerPtr c, ControllerPtr o, std::uint32_t b) {
    seen.push_back({what, std::move(c), std::move(o), b});
    return false;
  }
};

// Which component, and how its learning-module side gets an exercise.
struct Case {
  const char* className;
  // Installs (or removes, with null) the exercise; `active` is the player's
  // running flag, which the recorder does not have.
  std::function<void(Core&, std::shared_ptr<ControllerExercise>, bool active)> install;
};

const Case k_cases[] = {
    {"ControllerExerciseComponent",
     [](Core& core, std::shared_ptr<ControllerExercise> exercise, bool active) {
       core.GetLearningModuleState()->currentExercise = std::move(exercise);
       core.GetLearningModuleState()->running = active;
     }},
    {"ControllerExerciseRecorderComponent",
     [](Core& core, std::shared_ptr<ControllerExercise> exercise, bool active) {
       core.GetLearningModuleRecorderState()->exerciseRecorder = std::move(exercise);
       core.GetLearningModuleRecorderState()->running = active;
     }},
};

class ControllerExerciseTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    m_core.AddLearningModuleStates();
    const Case& c = k_cases[GetParam()];
    ToolComponent* made = ToolClassRegistry::Create(&m_tool, c.className);
    ASSERT_NE(made, nullptr) << c.className << " is not registered";
    exercise = made;
    exercise->inputMode = ToolComponent::k_queue;
    exercise->priority = 50;
    below = m_tool.CreateComponent<Below>();
    below->inputMode = ToolComponent::k_queue;
    below->priority = 10;
    m_tool.RebuildPriorityList();
  }
  void Install(std::shared_ptr<ControllerExercise> e, bool active = true) {
    k_cases[GetParam()].install(m_core, std::move(e), active);
  }
  bool Press(std::uint32_t button) {
    return m_tool.DispatchInput([&](const Tool::ComponentPtr& c) { return c->OnPress(right, left, button); });
  }
  bool Unpress(std::uint32_t button) {
    return m_tool.DispatchInput([&](const Tool::ComponentPtr& c) { return c->OnUnpress(right, left, button); });
  }

  TestSupport::SessionCore m_core;
  Tool m_tool{&m_core, "exerciseTool"};
  ToolComponent* exercise = nullptr;
  Below* below = nullptr;
  ControllerPtr right = TestSupport::MakeTestController("right");
  ControllerPtr left = TestSupport::MakeTestController("left");
};

TEST_P(ControllerExerciseTest, WithoutAnExercisePressesAndReleasesAreNotConsumedAndReachTheOtherComponents) {
  EXPECT_FALSE(Press(4));
  EXPECT_FALSE(Unpress(4));
  ASSERT_EQ(below->seen.size(), 2u);
  EXPECT_EQ(below->seen[0].what, "press");
  EXPECT_EQ(below->seen[1].what, "unpress");
  EXPECT_EQ(below->seen[0].controller, right);
  EXPECT_EQ(below->seen[0].other, left);
  EXPECT_TRUE(exercise->IsHidden());
  EXPECT_FALSE(exercise->IsUnavailable());
}

TEST_P(ControllerExerciseTest, AnExerciseInProgressConsumesTheButtonsItUsesAndPassesTheRestOn) {
  auto scripted = std::make_shared<ScriptedExercise>(4);
  Install(scripted);
  EXPECT_TRUE(Press(4));
  EXPECT_TRUE(Unpress(4));
  EXPECT_TRUE(below->seen.empty()) << "a consumed event goes no further";
  ASSERT_EQ(scripted->seen.size(), 2u);
  EXPECT_EQ(scripted->seen[0].what, "press");
  EXPECT_EQ(scripted->seen[1].what, "unpress");
  for (const Seen& s : scripted->seen) {
    EXPECT_EQ(s.controller, right);
    EXPECT_EQ(s.other, left);
    EXPECT_EQ(s.button, 4u);
  }
  // A button the exercise does not use goes on to the tool.
  EXPECT_FALSE(Press(2));
  EXPECT_FALSE(Unpress(2));
  EXPECT_EQ(scripted->seen.size(), 4u);
  ASSERT_EQ(below->seen.size(), 2u);
  EXPECT_EQ(below->seen[0].button, 2u);
}

TEST_P(ControllerExerciseTest, TheStateIsAskedAtEveryEvent) {
  auto first = std::make_shared<ScriptedExercise>(4);
  auto second = std::make_shared<ScriptedExercise>(0);
  Install(first);
  EXPECT_TRUE(Press(4));
  Install(second);
  EXPECT_FALSE(Unpress(4));
  EXPECT_TRUE(Press(0));
  EXPECT_EQ(first->seen.size(), 1u);
  EXPECT_EQ(second->seen.size(), 2u);
  Install(nullptr);
  EXPECT_FALSE(Press(0));
  EXPECT_EQ(second->seen.size(), 2u);
}

TEST_P(ControllerExerciseTest, TouchesNeverReachTheExercise) {
  auto scripted = std::make_shared<ScriptedExercise>(3);
  Install(scripted);
  EXPECT_FALSE(m_tool.DispatchInput([&](const Tool::ComponentPtr& c) { return c->OnTouch(right, left, 3); }));
  EXPECT_FALSE(m_tool.DispatchInput([&](const Tool::ComponentPtr& c) { return c->OnUntouch(right, left, 3); }));
  EXPECT_TRUE(scripted->seen.empty());
  ASSERT_EQ(below->seen.size(), 2u);
  EXPECT_EQ(below->seen[0].what, "touch");
  EXPECT_EQ(below->seen[1].what, "untouch");
}

TEST_P(ControllerExerciseTest, ACoreWithoutTheLearningModuleStatesAnswersFalse) {
  TestSupport::SessionCore bare;
  Tool tool(&bare, "bare");
  ToolComponent* made = ToolClassRegistry::Create(&tool, k_cases[GetParam()].className);
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(made->OnPress(right, left, 4));
  EXPECT_FALSE(made->OnUnpress(right, left, 4));
  Tool orphan(nullptr, "orphan");
  ToolComponent* lone = ToolClassRegistry::Create(&orphan, k_cases[GetParam()].className);
  ASSERT_NE(lone, nullptr);
  EXPECT_FALSE(lone->OnPress(right, left, 4));
}

INSTANTIATE_TEST_SUITE_P(Components, ControllerExerciseTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(k_cases[info.param].className);
                         });

// The player passes events only while its module runs; the recorder has
// no such flag and passes them whenever it holds an exercise recorder.
TEST(ControllerExercisePlayer, AnExerciseOfAModuleThatDoesNotRunGetsNothing) {
  TestSupport::SessionCore core;
  core.AddLearningModuleStates();
  Tool tool(&core, "t");
  ControllerExerciseComponent* component = tool.CreateComponent<ControllerExerciseComponent>();
  auto scripted = std::make_shared<ScriptedExercise>(4);
  core.GetLearningModuleState()->currentExercise = scripted;
  core.GetLearningModuleState()->running = false;
  const ControllerPtr c = TestSupport::MakeTestController("right");
  EXPECT_FALSE(component->OnPress(c, nullptr, 4));
  EXPECT_TRUE(scripted->seen.empty());
  core.GetLearningModuleState()->running = true;
  EXPECT_TRUE(component->OnPress(c, nullptr, 4));
  EXPECT_EQ(scripted->seen.size(), 1u);
  EXPECT_EQ(scripted->seen[0].other, nullptr);

  ControllerExerciseRecorderComponent* recorder = tool.CreateComponent<ControllerExerciseRecorderComponent>();
  core.GetLearningModuleRecorderState()->exerciseRecorder = scripted;
  core.GetLearningModuleRecorderState()->running = false;
  EXPECT_TRUE(recorder->OnUnpress(c, nullptr, 4));
}

}  // namespace
