// 10 000 random events on the key frame tool's timeline panel over a
// converted project (names of its table and others, arguments short, long
// and odd, values NaN, infinite, huge and negative), mixed with frames of
// the panel, play-head moves, picks answered by the main thread's jobs and
// prompts answered either way. Built to run under AddressSanitizer: it
// checks that nothing reads freed or foreign memory, and afterwards that
// the track, the marks and the stored record still agree.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/keyframemanagerprobe.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguitimeline.h"

namespace {

using namespace PlacedProject;
using namespace ToolPanel;
// Key frames are read and seeded on this one track. The marks and the stored record are compared
// with it at the end.
constexpr int k_track = KeyFrameManager::k_worldStateTrack;
constexpr std::uint64_t k_promptLayer = 128;

// Adds no members of its own. The single test starts the tool, builds the panel and opens the
// project itself, so the order of those steps stands in one place.
class KeyFrameTimelineFuzzTest : public PlacedProjectTest {
 protected:
  // Calls the DataVfGlTest set-up by name, so no override in between runs and the test can write
  // its settings before StartWithRightTool.
  void SetUp() override { ShaderTestSupport::DataVfGlTest::SetUp(); }
};

TEST_F(KeyFrameTimelineFuzzTest, TenThousandRandomEventsLeaveTheTrackAndItsRecordInStep) {
  // An ASSERT inside a called function leaves only that function, so the test asks here whether
  // the set-up failed before it uses m_settings.
  ASSERT_FALSE(HasFatalFailure());
  m_settings.SetBool("demoMode", false);
  // A capture that starts makes a video of a few pixels only.
  m_settings.SetString("videoCaptureMode", "Normal");
  m_settings.SetInt("videoCaptureResolution", 16);
  StartWithRightTool("KeyFrameTool");
  ASSERT_FALSE(HasFatalFailure());
  auto* menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
  KeyFrameManager* manager = m_core->GetKeyFrameManager();
  ASSERT_NE(menu, nullptr);
  std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);
  auto* timeline = dynamic_cast<VF::GUI::Timeline*>(VF::GUI::FindChild(panel.get(), "keyframe_timeline"));
  ASSERT_NE(timeline, nullptr);
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  KeyFrameManagerProbe::Reset(*manager);
  // A known start for the random run: three key frames, holding 300 ms each.
  for (const int t : {0, 1500, 4000}) manager->GetKeyFrameTrack(k_track)->AddKeyFrame(t, 300, true);

  // The first eleven names are actions that the panel's other tests send. The last four come close
  // to them: empty, a bare prefix, a trailing space and the wrong case.
  const std::vector<std::string> names = {
      "keyframe_timeline_zoom", "keyframe_hold", "keyframe_pause_play", "jump_next", "jump_previous",
      "move_keyframe", "delete_keyframe", "delete_all_keyframes", "360", "keyframe_capture", "use_controller",
      "", "keyframe", "360 ", "KEYFRAME_HOLD"};
  // The last entry is a string of length 3 made of NUL characters. Written as a literal it would
  // end at the first NUL and be just another empty string.
  const std::vector<std::string> arguments = {"", "x", "z_", "x_pos", "y_neg", "z_neg", "custom", "q_pos",
                                              "x_p", "x_posxxxxxxxxxxxxxxxxxxxxxxxxxxxx", std::string(3, '\0')};
  // NaN fails every ordered comparison, so a check such as "value < 0" lets it through. The last
  // value is above 0 but far too small to be a whole millisecond.
  const std::vector<float> values = {0.0f, -1.0f, 1.234f, 1e30f, -1e30f, 0.05f, 7.0f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()};
  // The seed is fixed and the standard defines this generator's output, so a failing run draws the
  // same integers again.
  std::mt19937 random(221);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  for (int i = 0; i < 10000; ++i) {
    // Of 20 equal chances 12 send a menu event, 3 draw a frame, 2 move the play head, 2 use the
    // pointer and 1 answers a prompt and runs the waiting jobs: about 6 000, 1 500, 1 000, 1 000
    // and 500 of the 10 000 turns.
    const std::size_t what = pick(20);
    if (what < 12) {
      VF::BasicEvents::GUIAction event;
      event.action = names[pick(names.size())];
      event.argument = arguments[pick(arguments.size())];
      event.checked = random() % 2 == 0;
      event.value = values[pick(values.size())];
      event.inProgress = false;
      menu->OnMenuEvent(event);
    } else if (what < 15) {
      menu->Update(0.016f);
    } else if (what < 17) {
      manager->SetTime(static_cast<int>(random() % 20000), false);
    } else if (what < 19) {
      // A pick somewhere on (or off) a timeline laid over (-1, 1).
      timeline->m_centre = glm::vec2(0.0f);
      timeline->m_halfSize = glm::vec2(1.0f, 0.1f);
      timeline->SetVisibleRect(glm::vec2(-1.0f, 1.0f), glm::vec2(1.0f, -1.0f));
      VF::BasicEvents::GUIPointerMove move;
      // The pointer ranges over 1.5 times the timeline's width and twice its height, so about 2/3
      // x 1/2 = 1/3 of the moves land on it and the rest beside it.
      move.x = std::uniform_real_distribution<float>(-1.5f, 1.5f)(random);
      move.y = std::uniform_real_distribution<float>(-0.2f, 0.2f)(random);
      timeline->OnEvent(move);
      VF::BasicEvents::GUIPointerButton press;
      // Press and release are drawn independently, so releases without a press and repeated
      // presses occur too.
      press.pressed = random() % 2 == 0;
      timeline->OnEvent(press);
    } else {
      // The prompt, when one is open, answered with one of its options.
      if (VF::GUI::Element* prompt = menus->GetPromptRoot()) {
        const std::string n = random() % 2 == 0 ? "1" : "2";
        auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option" + n + "Button"));
        if (button != nullptr && !button->m_action.empty()) {
          VF::BasicEvents::GUIAction press;
          press.action = button->m_action;
          press.inProgress = false;
          m_core->GetEventManager()->Emit(press, k_promptLayer);
        }
      }
      // Waiting comes first, so that callbacks queued by finishing tasks run in the same turn.
      // Nothing else in the loop asks for this, so a pick's seek may stay queued while later
      // events change the track.
      TaskManager::GetInstance()->WaitForAll();
      TaskManager::GetInstance()->ProcessCallbacks();
    }
  }
  // A capture left running is ended as a user ends it.
  if (manager->GetIsCapturing() || manager->GetShouldStartCapture()) {
    VF::BasicEvents::GUIAction e;
    e.action = "keyframe_capture";
    menu->OnMenuEvent(e);
  }
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  // Raises both hands' flags so that the next Update rebuilds the marks from the track as it now
  // is.
  manager->SetAreMenusDirty(true, true);
  menu->Update(0.0f);

  const std::map<int, int> frames = manager->GetKeyFrameTrack(k_track)->GetKeyFrames();
  std::size_t marks = 0;
  for (const auto& child : timeline->m_children) {
    const std::string& name = child->GetName();
    // The background of the selected frame shares the prefix and would be counted as a second
    // mark, so it is left out.
    if (name.rfind("keyframe_event_", 0) == 0 && name.find("_background") == std::string::npos) {
      ++marks;
      // The prefix has 15 characters, so "keyframe_event_1500" gives 1500, which must be the start
      // of a key frame.
      EXPECT_EQ(frames.count(std::stoi(name.substr(15))), 1u) << name;
    }
  }
  EXPECT_EQ(marks, frames.size());
  for (const auto& [start, hold] : frames) {
    EXPECT_GE(start, 0);
    EXPECT_GE(hold, 0);
    EXPECT_EQ(hold % 100 == 0 || hold == 300, true) << start << " holds " << hold;
  }
  ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
  std::string bytes;
  // When no record can be read, the track has to be empty, which the other branch checks.
  if (database.GetRaw(database.GetExperimentName() + "::" + WorldStateTrack::k_key, bytes)) {
    std::map<int, int> stored;
    for (const auto& [start, entry] : WorldStateTrack::Decode(bytes)) stored[start] = entry.duration;
    EXPECT_EQ(stored, frames);
  } else {
    EXPECT_TRUE(frames.empty());
  }
}

}  // namespace
