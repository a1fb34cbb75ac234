// The presentation manager as the menus drive it: a start answers what it
// was told, only a start makes it play, and a stop ends only what plays.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presentations/presentationmanager.h"

namespace {

TEST(PresentationManagerPlay, AStartAnswersItsSettingAndOnlyAStartPlays) {
  struct Case {
    bool answer;
    int stateBefore;
    int stateAfter;
  };
  const Case cases[] = {
      {true, 0, 1},
      {false, 0, 0},
      // A refused start leaves a presentation that plays playing.
      {false, 1, 1},
      {true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answer << " " << c.stateBefore);
    PresentationManager manager(nullptr);
    manager.answers.playPresentation = c.answer;
    manager.answers.state = c.stateBefore;
    EXPECT_EQ(manager.PlayPresentation("Presentations/tour.vxpr", 0), c.answer);
    EXPECT_EQ(manager.GetState(), c.stateAfter);
    EXPECT_EQ(manager.GetCalls(), std::vector<std::string>{"PlayPresentation(Presentations/tour.vxpr,0)"});
  }
}

TEST(PresentationManagerPlay, AStopEndsWhatPlaysAndLeavesAnIdleManagerAsItWas) {
  PresentationManager manager(nullptr);
  manager.answers.playPresentation = true;
  ASSERT_TRUE(manager.PlayPresentation("tour", 0));
  manager.PlayNextPresentationItem();
  manager.StopPlaying(0);
  EXPECT_EQ(manager.GetState(), 0);
  // A state no presentation uses is no playing one.
  manager.answers.state = 2;
  manager.StopPlaying(0);
  EXPECT_EQ(manager.GetState(), 2);
  const std::vector<std::string> expected = {"PlayPresentation(tour,0)", "PlayNextPresentationItem", "StopPlaying(0)",
                                             "StopPlaying(0)"};
  EXPECT_EQ(manager.GetCalls(), expected);
}

}  // namespace
