// The tutorial's steps as "Tutorial.xml" gives them, and a run through them:
// durations counted in whole milliseconds per frame, end events, the current
// step's options, the end of the run; a missing or oversized file.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// One folder on the resource search path for the whole program; each test
// writes its own "Tutorial.xml" there.
const TestSupport::TempDir& Resources() {
  static const TestSupport::TempDir folder;
  static const bool added = [] {
    VF::FileSystem::AddResourcesSearchPath(folder.Path());
    return true;
  }();
  (void)added;
  return folder;
}

// Writes the case's file and gives the steps xml.etree reads in it.
Json::Value WriteCase(const std::string& name) {
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tutorial_files.py") +
                              " " + name + " " + TestSupport::ShellQuote(Resources().Path().string());
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << command;
  return TestSupport::ParseJson(output)["steps"];
}

class TutorialTest : public ::testing::Test {
 protected:
  void SetUp() override { TutorialProbe::Reset(Tutorial::GetInstance()); }
  void TearDown() override {
    TutorialProbe::Reset(Tutorial::GetInstance());
    std::error_code ignored;
    std::filesystem::remove(Resources() / "Tutorial.xml", ignored);
  }
  Tutorial& tutorial = Tutorial::GetInstance();
};

TEST_F(TutorialTest, StepsAreReadAsPugixmlReadsThem) {
  const Json::Value expected = WriteCase("basic");
  tutorial.Load();
  const std::vector<Tutorial::Step>& steps = tutorial.GetSteps();
  ASSERT_EQ(steps.size(), expected.size());
  for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(steps[i].name, expected[i]["name"].asString());
    EXPECT_EQ(steps[i].text, expected[i]["text"].asString());
    EXPECT_EQ(steps[i].endevent, expected[i]["endevent"].asString());
    EXPECT_EQ(steps[i].duration, expected[i]["duration"].asInt());
    std::map<std::string, bool> options;
    for (const std::string& key : expected[i]["options"].getMemberNames()) options[key] = expected[i]["options"][key].asBool();
    EXPECT_EQ(steps[i].options, options);
  }
  EXPECT_FALSE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
}

// 90 frames a second add 11 ms each: 136 frames make 1496 ms, the 137th
// 1507, the first above 1500.
TEST_F(TutorialTest, AStepOf1500MsAdvancesAtTheFirstUpdatePastIt) {
  WriteCase("basic");
  tutorial.Load();
  tutorial.Start();
  for (int frame = 1; frame <= 136; ++frame) {
    tutorial.Update(1.0f / 90.0f);
    ASSERT_EQ(tutorial.GetCurrentStep(), 0) << "frame " << frame;
  }
  EXPECT_EQ(TutorialProbe::Elapsed(tutorial), 1496);
  tutorial.Update(1.0f / 90.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
  EXPECT_EQ(TutorialProbe::Elapsed(tutorial), 0);
}

TEST_F(TutorialTest, OnlyTheCurrentStepsEventEndsItAndTheRunEndsPastTheLast) {
  WriteCase("basic");
  tutorial.Load();
  tutorial.Start();
  // Step 0 ends by time only: the next step's event changes nothing.
  EXPECT_TRUE(tutorial.GetStepOption("NoObjectMover"));
  tutorial.NotifyEvent("MenuMoveStep");
  tutorial.NotifyEvent("TeleportPress");
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  tutorial.Update(1.6f);
  ASSERT_EQ(tutorial.GetCurrentStep(), 1);
  // An option the current step does not set is false, although the step
  // before set it; a repeated option keeps its last value.
  EXPECT_FALSE(tutorial.GetStepOption("NoObjectMover"));
  EXPECT_FALSE(tutorial.GetStepOption("TriggerButton"));
  EXPECT_FALSE(tutorial.GetStepOption("MenuButton"));
  tutorial.NotifyEvent("TeleportPress");  // a later step's event
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
  tutorial.NotifyEvent("MenuMoveStep");
  ASSERT_EQ(tutorial.GetCurrentStep(), 2);
  // A step with neither event nor duration waits for an empty event name.
  tutorial.Update(100.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 2);
  tutorial.NotifyEvent("");
  ASSERT_EQ(tutorial.GetCurrentStep(), 3);
  EXPECT_TRUE(tutorial.GetStepOption("GripButton"));
  // A negative duration is passed by any time at all.
  tutorial.Update(0.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 4);
  EXPECT_TRUE(tutorial.IsRunning());
  tutorial.Update(0.0f);
  EXPECT_FALSE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_FALSE(tutorial.GetStepOption("NoObjectMover"));

  // An event that ends the last step ends the run at once.
  tutorial.Start();
  for (const char* event : {"", "MenuMoveStep", "", "TeleportPress"}) {
    if (tutorial.GetCurrentStep() == 0) tutorial.Update(1.6f);
    tutorial.NotifyEvent(event);
  }
  EXPECT_FALSE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
}

TEST_F(TutorialTest, AMissingFileIsReportedAndTheStepsStay) {
  WriteCase("basic");
  tutorial.Load();
  const std::size_t count = tutorial.GetSteps().size();
  std::filesystem::remove(Resources() / "Tutorial.xml");
  TestSupport::LogCapture log;
  tutorial.Load();
  EXPECT_TRUE(log.Has("E: Missing file: Tutorial.xml")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_EQ(tutorial.GetSteps().size(), count);
}

TEST_F(TutorialTest, AFileAbove16MiBIsRefusedBeforeItIsRead) {
  WriteCase("basic");
  tutorial.Load();
  const std::size_t count = tutorial.GetSteps().size();
  {
    std::ofstream big(Resources() / "Tutorial.xml", std::ios::binary | std::ios::trunc);
    big << "<tutorial><step name=\"x\"/>";
  }
  std::filesystem::resize_file(Resources() / "Tutorial.xml", Tutorial::k_maxFileBytes + 1);
  TestSupport::LogCapture log;
  tutorial.Load();
  EXPECT_TRUE(log.Has("Tutorial.xml is refused")) << log.Text();
  EXPECT_EQ(tutorial.GetSteps().size(), count);
}

// 100,002 steps, durations at the int32 limits: the clock saturates rather
// than wrapping, so the longest step never ends and the shortest ends at once.
TEST_F(TutorialTest, LimitsOfTheFile) {
  const Json::Value expected = WriteCase("limits");
  tutorial.Load();
  ASSERT_EQ(tutorial.GetSteps().size(), expected.size());
  EXPECT_EQ(tutorial.GetSteps()[0].duration, 2147483647);
  EXPECT_EQ(tutorial.GetSteps()[1].duration, -2147483647);
  tutorial.Start();
  for (int i = 0; i < 3; ++i) tutorial.Update(1.0e9f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_EQ(TutorialProbe::Elapsed(tutorial), 2147483647);
}

}  // namespace
