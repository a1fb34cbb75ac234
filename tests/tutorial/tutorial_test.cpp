// The tutorial over "Tutorial.xml" files that Python writes into a resource
// folder of the test's own: steps, durations, texts, end events and options
// as read (absent attributes empty or 0, a repeated option keeping its last
// value), the shipped tour, the timed advance at 90 updates a second, events
// of other steps ignored, options of earlier steps forgotten, the end of a
// run, a missing file, an oversized one refused before it is read, a damaged
// one keeping what parsed, and 100,000 steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

class TutorialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TestSupport::TempDir();
    VF::FileSystem::AddResourcesSearchPath(s_dir->Path());
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { TutorialProbe::Stop(); }
  void TearDown() override {
    TutorialProbe::Stop();
    std::filesystem::remove(File());
  }

  static std::filesystem::path File() { return s_dir->Path() / "Tutorial.xml"; }

  // Writes the case's file and answers the steps a reader keeps.
  static Json::Value Write(const std::string& name) {
    Json::Value request(Json::objectValue);
    request["path"] = File().string();
    request["case"] = name;
    request["source"] = std::string(VOXMIRA_SOURCE_DIR) + "/resources/Tutorial.xml";
    return TestSupport::RunScriptOracle("tutorial_files.py", "write", request)["steps"];
  }

  static void ExpectSteps(const Json::Value& want) {
    const std::vector<Tutorial::Step>& steps = Tutorial::GetInstance().GetSteps();
    ASSERT_EQ(steps.size(), want.size());
    for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Tutorial::Step& step = steps[i];
      EXPECT_EQ(step.name, want[i]["name"].asString());
      EXPECT_EQ(step.text, want[i]["text"].asString());
      EXPECT_EQ(step.endevent, want[i]["endevent"].asString());
      EXPECT_EQ(step.duration, want[i]["duration"].asInt());
      std::map<std::string, bool> options;
      for (const std::string& key : want[i]["options"].getMemberNames()) options[key] = want[i]["options"][key].asBool();
      EXPECT_EQ(step.options, options);
    }
  }

  static TestSupport::TempDir* s_dir;
};

TestSupport::TempDir* TutorialTest::s_dir = nullptr;

TEST_F(TutorialTest, StepsAreReadAsWritten) {
  const Json::Value want = Write("basic");
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Load();
  ExpectSteps(want);
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_FALSE(tutorial.IsRunning()) << "loading starts no run";
  // Nothing is asked of a tour that does not run.
  EXPECT_FALSE(tutorial.GetStepOption("MenuButton"));
}

TEST_F(TutorialTest, TheShippedTourReadsAndNamesWhatTheToolsAsk) {
  const Json::Value want = Write("real");
  Tutorial::GetInstance().Load();
  ExpectSteps(want);
  std::map<std::string, int> events;
  std::map<std::string, int> options;
  for (const Tutorial::Step& step : Tutorial::GetInstance().GetSteps()) {
    ++events[step.endevent];
    for (const auto& [name, on] : step.options) options[name] += on ? 1 : 0;
    EXPECT_FALSE(step.text.empty()) << step.name;
    EXPECT_TRUE(step.duration > 0 || !step.endevent.empty()) << step.name << " would never end";
  }
  for (const char* event : {"MenuMoveStep", "TeleportPress", "TeleportUnpress"}) EXPECT_GT(events[event], 0) << event;
  for (const char* option : {"TriggerButton", "MenuButton", "GripButton", "NoObjectMover"})
    EXPECT_GT(options[option], 0) << option;
}

TEST_F(TutorialTest, ATimedStepAdvancesAtTheFirstUpdatePastItsDuration) {
  Tutorial& tutorial = Tutorial::GetInstance();
  Tutorial::Step timed;
  timed.duration = 1500;
  TutorialProbe::Run({timed, TutorialProbe::StepWith({}, "end")});
  const float dt = 1.0f / 90.0f;  // 11 ms a frame once truncated
  for (int frame = 1; frame <= 136; ++frame) {
    tutorial.Update(dt);
    ASSERT_EQ(tutorial.GetCurrentStep(), 0) << "frame " << frame;
  }
  EXPECT_EQ(tutorial.GetElapsed(), 136 * 11);
  tutorial.Update(dt);
  EXPECT_EQ(tutorial.GetCurrentStep(), 1) << "the 137th update: 1507 ms";
  EXPECT_EQ(tutorial.GetElapsed(), 0);
  EXPECT_TRUE(tutorial.IsRunning());

  // Exactly the duration is not past it.
  TutorialProbe::Run({timed});
  tutorial.Update(1.5f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  tutorial.Update(0.001f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
  // Past the last step the run ends at the next update.
  EXPECT_TRUE(tutorial.IsRunning());
  tutorial.Update(0.0f);
  EXPECT_FALSE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
}

TEST_F(TutorialTest, OnlyTheCurrentStepsEventAdvancesAndOptionsAreThoseOfTheCurrentStep) {
  Tutorial& tutorial = Tutorial::GetInstance();
  TutorialProbe::Run({TutorialProbe::StepWith({"NoObjectMover", "MenuButton"}, "MenuMoveStep"),
                      TutorialProbe::StepWith({"GripButton"}, "TeleportPress"),
                      TutorialProbe::StepWith({}, "TeleportUnpress")});
  EXPECT_TRUE(tutorial.GetStepOption("NoObjectMover"));
  EXPECT_TRUE(tutorial.GetStepOption("MenuButton"));
  EXPECT_FALSE(tutorial.GetStepOption("GripButton"));
  tutorial.NotifyEvent("TeleportPress");  // a later step's event
  tutorial.NotifyEvent("TeleportUnpress");
  tutorial.NotifyEvent("");
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  tutorial.Update(0.5f);
  tutorial.NotifyEvent("MenuMoveStep");
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
  EXPECT_EQ(tutorial.GetElapsed(), 0);
  EXPECT_FALSE(tutorial.GetStepOption("NoObjectMover")) << "set by an earlier step only";
  EXPECT_FALSE(tutorial.GetStepOption("MenuButton"));
  EXPECT_TRUE(tutorial.GetStepOption("GripButton"));
  tutorial.NotifyEvent("MenuMoveStep");
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
  tutorial.NotifyEvent("TeleportPress");
  tutorial.NotifyEvent("TeleportUnpress");
  EXPECT_FALSE(tutorial.IsRunning()) << "past the last step";
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_FALSE(tutorial.GetStepOption("NoObjectMover"));
  // Not running: events change nothing.
  tutorial.NotifyEvent("MenuMoveStep");
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  // A new run starts from the first step with its clock at 0.
  tutorial.Update(2.0f);
  tutorial.Start();
  EXPECT_TRUE(tutorial.IsRunning());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_EQ(tutorial.GetElapsed(), 0);
}

TEST_F(TutorialTest, AMissingFileLogsItsNameAndKeepsTheSteps) {
  Write("basic");
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Load();
  const std::size_t before = tutorial.GetSteps().size();
  ASSERT_GT(before, 0u);
  std::filesystem::remove(File());
  TestSupport::LogCapture log;
  tutorial.Load();
  EXPECT_TRUE(log.Has("E: Missing file: Tutorial.xml")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_EQ(tutorial.GetSteps().size(), before);
}

TEST_F(TutorialTest, AnOversizedFileIsRefusedBeforeItIsRead) {
  Write("basic");
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Load();
  const Json::Value kept = Write("basic");
  Write("huge");
  ASSERT_GT(std::filesystem::file_size(File()), Tutorial::k_maxFileBytes);
  TestSupport::LogCapture log;
  tutorial.Load();
  EXPECT_EQ(log.Count("Tutorial.xml"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("E: ")) << log.Text();
  ExpectSteps(kept);
}

TEST_F(TutorialTest, ADamagedFileKeepsWhatParsedWithOneWarning) {
  const Json::Value want = Write("broken");
  TestSupport::LogCapture log;
  Tutorial::GetInstance().Load();
  EXPECT_EQ(log.Count("Tutorial.xml does not parse"), 1u) << log.Text();
  ExpectSteps(want);
}

TEST_F(TutorialTest, AHundredThousandStepsWithoutAttributes) {
  Write("many");
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Load();
  ASSERT_EQ(tutorial.GetSteps().size(), 100000u);
  tutorial.Start();
  // No duration and no event: each waits for the empty event.
  tutorial.Update(100.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  for (int i = 0; i < 100000; ++i) tutorial.NotifyEvent("");
  EXPECT_FALSE(tutorial.IsRunning());
}

TEST_F(TutorialTest, ExtremeDurationsNeitherWrapNorEndEarly) {
  Write("basic");
  Tutorial& tutorial = Tutorial::GetInstance();
  tutorial.Load();
  const std::vector<Tutorial::Step> steps = tutorial.GetSteps();
  ASSERT_EQ(steps.size(), 5u);
  // The longest step: a day of updates never passes 2^31 - 1 ms.
  TutorialProbe::Run({steps[4]});
  for (int i = 0; i < 30; ++i) tutorial.Update(86400.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_TRUE(tutorial.IsRunning());
  // A negative duration is passed at once.
  TutorialProbe::Run({steps[3], steps[4]});
  tutorial.Update(0.0f);
  EXPECT_EQ(tutorial.GetCurrentStep(), 1);
}

}  // namespace
