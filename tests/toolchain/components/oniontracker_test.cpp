// The onion tracker in a started application over a five-point series
// placed at scale 2: placing and dragging the current series' point with
// the records read back by plyvel (records_oracle.py), "New Track", the
// modes (selecting, recolouring, the Grip's eraser with and without the
// whole-series prompt), the dial's steps, the tablet screen against
// screen_oracle.py, the panel of both hands, a series of one time point,
// the prompt answered after the project closed, a tip that is no point,
// the dial's mask flush and sharing, a series of a million points.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "misc/coretrace.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolmenuhandler.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/support/maskedvolume.h"
#include "toolchain/support/tabletscreenmodel.h"
#include "toolchain/support/timeseriestool.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vrwidgets/confirmationprompt.h"

// The driver's queue of edited mask bricks waiting to be saved.
class OctreeDriverMaskEditTestAccess {
 public:
  // Keeps a reference, not a copy, so the driver has to outlive this object; the dial test builds
  // it as a temporary for a single call.
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  // Inserts straight into the driver's private collection, so a test has an edit pending without
  // painting anything. The node is given by number; 0 is the root.
  void QueueForSaving(int node) { m_driver.m_maskBlocksToSave.insert(node); }

 private:
  OctreeDriver& m_driver;
};

namespace {

using namespace TimeSeriesTool;
using IController = VF::VR::IController;

const std::string k_records = VOXMIRA_RECORDS_ORACLE;

// One stored series. The points are keyed by time point and hold the stored units, voxels, so
// tests divide their data coordinates by k_voxelSize before comparing.
struct Record {
  glm::ivec3 colour{0};
  std::map<int, glm::vec3> points;
};

// The "multiTracking::" records as plyvel reads them: id -> record.
std::map<int, Record> ParseRecords(const std::string& listing) {
  // A line reads as key, red, green, blue, point count, then one frame:x,y,z word for each point.
  // For example "multiTracking::2 10 20 30 1 0:1.5,2,3" becomes record 2 with colour (10, 20, 30)
  // and one point at time point 0.
  std::map<int, Record> records;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    const std::string family = "multiTracking::";
    // rfind with position 0 can match only at the start of the key, so this is a prefix test, and
    // records of other families are skipped.
    if (key.rfind(family, 0) != 0) continue;
    Record r;
    int count = 0;
    words >> r.colour.x >> r.colour.y >> r.colour.z >> count;
    std::string word;
    while (words >> word) {
      int frame = 0;
      glm::vec3 p(0.0f);
      // All four conversions have to succeed. A malformed word is reported but does not stop the
      // parse: the point is still stored with whatever was read, the rest staying zero.
      EXPECT_EQ(std::sscanf(word.c_str(), "%d:%f,%f,%f", &frame, &p.x, &p.y, &p.z), 4) << word;
      r.points[frame] = p;
    }
    // The map folds repeated time points into one entry, so this comparison catches a duplicate as
    // well as a list that is too short or too long.
    EXPECT_EQ(static_cast<int>(r.points.size()), count) << line;
    // The id is the text after the prefix, so "multiTracking::12" gives 12. std::stoi throws if no
    // number follows.
    records[std::stoi(key.substr(family.size()))] = r;
  }
  return records;
}

// Starts the application with the onion tracker as its tool and looks up the tool's components. No
// project is open after SetUp; a test opens one, usually with OpenPlaced, before it touches
// Tracks() or Stored().
class OnionTrackerTest : public TimeSeriesToolTest {
 protected:
  void SetUp() override {
    // Calls a named base's setup and then starts the tool by its own name, so this fixture decides
    // which tool runs.
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion in a called function returns from that function only, so the failure has
    // to be checked here before going on.
    if (HasFatalFailure()) return;
    Start("OnionTrackerTool");
    if (HasFatalFailure()) return;
    // The settings are static and outlast a test: some tests below end with one of these two
    // switched on. Each test therefore begins with both off.
    ConfigManager::SetBoolVariable("advanceFrameOnRelease", false);
    ConfigManager::SetBoolVariable("eraseEntireOnionSeries", false);
    logic = m_tool->GetComponent<OnionTrackerToolLogic>();
    // The component is looked up by its base type and then narrowed. The cast gives null for any
    // other kind of scene, which the assertions below turn into a failed setup.
    scene = dynamic_cast<OnionTrackerToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    menu = dynamic_cast<OnionTrackerToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(radial, nullptr);
  }

  OnionTrackingManager& Tracks() { return *m_project->GetOnionTrackingManager(); }
  // Takes a new snapshot and runs the oracle again on each call, so a result kept in a variable
  // does not follow later edits. Checking the records this way does not rely on the manager's own
  // map.
  std::map<int, Record> Stored() {
    return ParseRecords(TestSupport::OracleOutput(
        k_records, "state " + TestSupport::ShellQuote(SnapshotStore()) + " " + TestSupport::ShellQuote(Experiment())));
  }
  // Updates the logic alone. The scene is not updated here, so tests of the dial call
  // scene->Update themselves, and tests of the screen call UpdateScreenText.
  void Step() { logic->Update(k_frame); }
  // Delivers a panel action directly to a menu handler, by default this fixture's own. An action
  // reads the field that suits it: argument for a colour, checked for a switch, value for the
  // frame skip.
  void Send(const std::string& name, const std::string& argument = "", bool checked = false, float value = 0.0f,
            OnionTrackerToolMenuHandler* handler = nullptr) {
    VF::BasicEvents::GUIAction event;
    event.action = name;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    (handler != nullptr ? handler : menu)->OnMenuEvent(event);
  }
  // A placed point at d in the shown time point: press, a frame, release.
  void Place(const glm::vec3& d) {
    Aim(d);
    // The logic has to run a frame with the new tip before the press, and another during the
    // press, so that the drag sees the position as well.
    Step();
    EXPECT_TRUE(Press(*logic, IController::Trigger));
    Step();
    EXPECT_TRUE(Release(*logic, IController::Trigger));
  }
  // Neither result is checked, so holding twice in a row, as the recolouring test does, is not a
  // failure in itself.
  void HoldGrip(bool held) {
    if (held)
      Press(*logic, IController::Grip);
    else
      Release(*logic, IController::Grip);
  }

  // These four are borrowed from m_tool and are not to be deleted. They are null until SetUp has
  // found them.
  OnionTrackerToolLogic* logic = nullptr;
  OnionTrackerToolScene* scene = nullptr;
  OnionTrackerToolMenuHandler* menu = nullptr;
  RadialMenuComponent* radial = nullptr;
};

// Follows one gesture from press to release and checks it at four places: the manager's map, the
// controller's pulses, the stored record and the shared hash.
TEST_F(OnionTrackerTest, APressCreatesTheSeriesAndTheDragFollowsThePointer) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(2);
  // The points are hidden first so that the press has to show them and announce it on the HUD.
  Tracks().SetShowPoints(false);
  ConfigManager::SetBoolVariable("advanceFrameOnRelease", true);
  const glm::vec3 start = D(20.0f, 20.0f, 20.0f);
  Aim(start);
  Step();
  // Pulses gathered while aiming are dropped, so the single pulse counted below belongs to the
  // press.
  m_controller->pulses.clear();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Tracks().GetShowPoints());
  EXPECT_EQ(m_core->GetHUD()->GetText(), "Showing tracking points");
  ASSERT_TRUE(Tracks().DoesMapContainID(1));
  EXPECT_EQ(Tracks().GetCurrentSeriesID(), 1);
  EXPECT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_TRUE(logic->IsDragging());
  // The drag: the point follows every frame, a tick each 0.025 m in the
  // room (0.0125 data units at scale 2), counted here from the path.
  const float tick = OnionTrackerToolLogic::k_tickDistance / m_placement.scale;
  // The position of the last counted tick. Each iteration moves about 0.0046 data units, so the
  // 0.0125 limit is first passed on the third, at about 0.0137, and again every third one: 13
  // ticks in 40 frames.
  glm::vec3 last = start;
  int ticks = 0;
  m_controller->pulses.clear();
  glm::vec3 d = start;
  for (int i = 1; i <= 40; ++i) {
    d = start + glm::vec3(0.004f * static_cast<float>(i), 0.002f * static_cast<float>(i), -0.001f * i);
    Aim(d);
    Step();
    // The distance is measured in a straight line from the last tick, and last moves only when a
    // tick is counted. Measuring from the previous frame would never pass the limit.
    if (glm::distance(d, last) > tick) {
      last = d;
      ++ticks;
    }
    ASSERT_TRUE(Close(Tracks().GetSeries().at(1).m_framePositions.at(2), d, 1e-3f)) << "frame " << i;
  }
  // Keeps the next comparison from holding trivially with no ticks on either side.
  EXPECT_GT(ticks, 3);
  ASSERT_EQ(static_cast<int>(m_controller->pulses.size()), ticks);
  for (const auto& p : m_controller->pulses) EXPECT_EQ(p.strength, 0.5f);
  m_controller->pulses.clear();
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  EXPECT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_EQ(m_project->GetCurrentFrameId(), 3) << "the release steps the time point on";
  const std::map<int, Record> stored = Stored();
  ASSERT_EQ(stored.count(1), 1u);
  ASSERT_EQ(stored.at(1).points.size(), 1u);
  // The record holds voxels while d is in data coordinates, hence the division. The key is 2, the
  // time point shown at the press, although the release has already moved on to 3.
  EXPECT_TRUE(Close(stored.at(1).points.at(2), d / k_voxelSize, 1e-3f));
  EXPECT_EQ(stored.at(1).colour, GetOnionColorValue(0));
  // The release published the series: its hash is hashlib's SHA-256 of
  // the encoding struct packs from the same numbers.
  std::ostringstream listing;
  for (const auto& [id, series] : Tracks().GetSeries()) {
    listing << id << ' ' << series.m_color.x << ' ' << series.m_color.y << ' ' << series.m_color.z;
    // Nine significant digits are enough to bring a float back bit for bit, so the script packs
    // the same values that the manager hashed. Fewer digits could change the hash.
    char word[128];
    for (const auto& [frame, p] : series.m_framePositions) {
      std::snprintf(word, sizeof word, " %d:%.9g,%.9g,%.9g", frame, static_cast<double>(p.x),
                    static_cast<double>(p.y), static_cast<double>(p.z));
      listing << word;
    }
    listing << '\n';
  }
  const std::filesystem::path listingFile = m_dir / "series.txt";
  TestSupport::WriteFileBytes(listingFile, listing.str());
  const std::string encoded =
      TestSupport::OracleOutput(k_records, "encode " + TestSupport::ShellQuote(listingFile.string()));
  // Takes the first 64 characters of the last output line, the length of a SHA-256 in hex. The
  // search starts before the final newline; with a single line rfind gives npos, and adding 1
  // wraps to 0, the start of the text.
  const std::string hash = encoded.substr(encoded.rfind('\n', encoded.size() - 2) + 1, 64);
  EXPECT_EQ(Tracks().GetLastSharedHash(), hash);
  // While the series plays the release leaves the time point alone.
  ShowFrame(1);
  // advanceFrameOnRelease is still on here, so it is the playing state alone that has to hold the
  // time point at 1.
  m_project->SetPlayState(true, false);
  Place(D(30.0f, 30.0f, 30.0f));
  EXPECT_EQ(m_project->GetCurrentFrameId(), 1);
  m_project->SetPlayState(false, false);
}

// Choosing "New Track" changes the current id and nothing else: the series with that id comes into
// being at the next press, so the map and the current id disagree in between.
TEST_F(OnionTrackerTest, NewTrackMakesTheNextIdCurrentBeforeAnyPoint) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(0);
  Place(D(10.0f, 10.0f, 10.0f));
  Place(D(12.0f, 10.0f, 10.0f));
  ASSERT_EQ(Tracks().GetSeries().size(), 1u) << "later presses move the current series' point";
  Press(*logic, IController::Touchpad);
  EXPECT_EQ(radial->GetSectionLabel(RadialSection::Right), "New Track");
  ChooseSection(*radial, m_controller, RadialSection::Right);
  EXPECT_EQ(Tracks().GetCurrentSeriesID(), 2);
  EXPECT_FALSE(Tracks().DoesMapContainID(2));
  // The id is expected inside its colour markup, so the label and the value are checked as one
  // piece of text.
  EXPECT_NE(scene->ScreenText().find("Current Track: <c#a0a010ff>2</c>"), std::string::npos) << scene->ScreenText();
  Place(D(40.0f, 40.0f, 40.0f));
  EXPECT_TRUE(Tracks().DoesMapContainID(2));
  const std::map<int, Record> stored = Stored();
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_TRUE(Close(stored.at(2).points.at(0), D(40.0f, 40.0f, 40.0f) / k_voxelSize, 1e-3f));
}

// The phases share one project and build on each other: series 1 is selected, then erased, and
// series 2 is recoloured, then deleted through the prompt. Moving a phase changes what the later
// ones find.
TEST_F(OnionTrackerTest, SelectingRecolouringAndErasingAsOneTable) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(1);
  const glm::vec3 a = D(10.0f, 10.0f, 10.0f);
  const glm::vec3 b = D(50.0f, 50.0f, 50.0f);
  Place(a);  // series 1
  // Without a new current id the second Place would move the point of series 1 instead of starting
  // series 2.
  Tracks().SetCurrentSeriesID(Tracks().GetNextID());
  Place(b);  // series 2
  ASSERT_EQ(Tracks().GetCurrentSeriesID(), 2);
  // 0.012 in the room is 0.006 data units at scale 2.
  const float reach = 0.012f / m_placement.scale;
  const glm::vec3 off(1.0f, 0.0f, 0.0f);

  // Select: only within reach, one pulse, then selecting ends.
  Press(*logic, IController::Touchpad);
  ChooseSection(*radial, m_controller, RadialSection::Left);
  ASSERT_TRUE(logic->IsSelecting());
  // With a reach of 0.006 data units this tip is 0.009 from the handle, just outside; the next one
  // is 0.003 away, inside.
  Aim(a + 1.5f * reach * off);
  Step();
  EXPECT_EQ(logic->GetHighlightedHandle(), nullptr);
  Aim(a + 0.5f * reach * off);
  m_controller->pulses.clear();
  Step();
  ASSERT_NE(logic->GetHighlightedHandle(), nullptr);
  EXPECT_EQ(m_controller->pulses.size(), 1u) << "a pulse on reaching a handle";
  m_controller->pulses.clear();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  EXPECT_EQ(Tracks().GetCurrentSeriesID(), 1);
  EXPECT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_FALSE(logic->IsSelecting());

  // Colour series: a press over series 2 recolours its record.
  Send("onion_color_series", "", true);
  // Sets the scene's colour index, which is what the press gives to the series under the tip.
  Send("select_onion_color", "4");
  Aim(b);
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  EXPECT_EQ(Stored().at(2).colour, GetOnionColorValue(4));
  // Series 1 is the current one at this moment, so its unchanged colour shows that the press acts
  // on the series pointed at and not on the current one.
  EXPECT_EQ(Stored().at(1).colour, GetOnionColorValue(0));
  Send("onion_color_series", "", false);

  // The Grip's eraser: the time point's point goes; the series had only
  // it, so it goes; with stepping on, max(frame - skip, 0) is shown.
  ConfigManager::SetBoolVariable("advanceFrameOnRelease", true);
  Send("onion_frame_skip", "", false, 5.0f);
  HoldGrip(true);
  // Index 7 stands for the eraser; 0 to 6 are the colours that the panel offers.
  EXPECT_EQ(scene->GetColorIndex(), 7);
  Aim(a);
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  HoldGrip(false);
  EXPECT_EQ(scene->GetColorIndex(), 4) << "the Grip's release restores the colour";
  EXPECT_EQ(Stored().count(1), 0u) << "an empty series is deleted";
  // A change of time point may leave the project busy, so frames are run until it settles. The
  // budget keeps a project that never settles from hanging the test.
  for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
  EXPECT_EQ(m_project->GetCurrentFrameId(), 0) << "max(1 - 5, 0)";

  // The whole series after the prompt: Cancel keeps it, Delete removes it.
  ConfigManager::SetBoolVariable("advanceFrameOnRelease", false);
  ConfigManager::SetBoolVariable("eraseEntireOnionSeries", true);
  // Series 2 has its one point at time point 1, and the erasing above has moved the display to 0.
  // The time point is shown again so that there is a handle to reach.
  ShowFrame(1);
  ConfirmationPrompt& prompt = *m_core->GetConfirmationPrompt();
  // Cancel, button 1, goes first because it has to leave the series in place for the second round,
  // where Delete, button 0, removes it.
  for (int button : {1, 0}) {
    HoldGrip(true);
    Aim(b);
    Step();
    ASSERT_NE(logic->GetHighlightedHandle(), nullptr);
    EXPECT_TRUE(Press(*logic, IController::Trigger));
    ASSERT_TRUE(prompt.IsShown());
    EXPECT_EQ(prompt.GetPending().title, "Delete Series?");
    EXPECT_EQ(prompt.GetPending().message, "Are you sure you want to delete series 2?");
    EXPECT_EQ(prompt.GetPending().buttons[0], "Delete");
    EXPECT_EQ(prompt.GetPending().buttons[1], "Cancel");
    // The prompt is answered while the Trigger is still down, and the release comes after it.
    EXPECT_TRUE(prompt.Press(button));
    EXPECT_TRUE(Release(*logic, IController::Trigger));
    HoldGrip(false);
    EXPECT_EQ(Stored().count(2), button == 1 ? 1u : 0u);
  }
  // A colour chosen while the Grip is held is the one the release brings
  // back; the eraser is never kept as the previous colour.
  HoldGrip(true);
  Send("select_onion_color", "2");
  // A second hold with no release between. At this point the colour is 2, so the release has to
  // bring back 2 and the remembered colour must not be 7.
  HoldGrip(true);
  HoldGrip(false);
  EXPECT_EQ(scene->GetColorIndex(), 2);
  EXPECT_NE(scene->GetPreviousColorIndex(), 7);
  // A Grip release that was missed: the next frame restores the colour.
  HoldGrip(true);
  // Changes the button's state on the controller without sending the logic a release, so only the
  // logic's own check during its update can notice it.
  m_controller->SetButton(IController::Grip, 0);
  Step();
  EXPECT_EQ(scene->GetColorIndex(), 2);
}

// The prompt belongs to the core and stays open when the project goes. Its callback therefore has
// to cope with two cases: no project at all, and a project in which the remembered handle no
// longer names a series.
TEST_F(OnionTrackerTest, ThePromptAnsweredAfterTheProjectClosedDeletesNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(1);
  Place(D(10.0f, 10.0f, 10.0f));
  ConfigManager::SetBoolVariable("eraseEntireOnionSeries", true);
  HoldGrip(true);
  Aim(D(10.0f, 10.0f, 10.0f));
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  ConfirmationPrompt& prompt = *m_core->GetConfirmationPrompt();
  ASSERT_TRUE(prompt.IsShown());
  CloseProject();
  EXPECT_TRUE(prompt.Press(0)) << "answering runs the callback without a project";
  // Another project: the handle belongs to none of its series.
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(1);
  // The Grip is still held from before the project closed. It is released first so that Place
  // presses with a colour and not with the eraser.
  HoldGrip(false);
  Place(D(20.0f, 20.0f, 20.0f));
  ASSERT_EQ(Tracks().GetSeries().size(), 1u);
  HoldGrip(true);
  Aim(D(20.0f, 20.0f, 20.0f));
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  ASSERT_TRUE(prompt.IsShown());
  // Removes the series behind the open prompt, which leaves the pending answer with a handle that
  // no series owns.
  Tracks().DeleteSeries(logic->GetHighlightedHandle());
  HoldGrip(false);
  // A new id makes the next Place start a separate series. That one has to survive when the old
  // prompt is answered with Delete.
  Tracks().SetCurrentSeriesID(Tracks().GetNextID());
  Place(D(30.0f, 30.0f, 30.0f));
  EXPECT_TRUE(prompt.Press(0));
  EXPECT_EQ(Tracks().GetSeries().size(), 1u) << "a handle of no series deletes nothing";
}

TEST_F(OnionTrackerTest, TheDialStepsBySkipWithItsWrapsOnlyToExistingTimePoints) {
  // The dial steps by one notch either way, the wrap between notches 7 and
  // 0 included: every pair of notches.
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      // Turning to a lower notch is a step forward, to a higher one a step back: 3 to 2 gives 1,
      // and 2 to 3 gives -1. The two lines after this reverse the sign for 7 to 0 and 0 to 7,
      // which are neighbours on the dial.
      int want = 0;
      if (a != b) want = (b < a) ? 1 : -1;
      if (a == 7 && b == 0) want = -1;
      if (a == 0 && b == 7) want = 1;
      EXPECT_EQ(OnionTrackerToolScene::StepOf(a, b), want) << a << " to " << b;
    }
  ASSERT_NE(OpenPlaced(), nullptr);
  // A full turn in radians divided into eight notches, about 0.785 each.
  const float notch = 6.2831855f / 8.0f;
  // from and shown are the time points before and after the turn, and notchFrom and notchTo the
  // dial's positions. A target outside the series leaves shown equal to from.
  struct Case {
    const char* name;
    int from;
    int skip;
    int notchFrom;
    int notchTo;
    int shown;
  };
  // The series has time points 0 to 4. A skip of 2 from 1 shows 3, while 4 + 1 = 5 and 1 - 5 = -4
  // do not exist, so nothing moves; the target is not clamped as it is after an erase.
  const Case cases[] = {{"forward", 1, 1, 3, 2, 2},       {"backward", 2, 1, 2, 3, 1},
                        {"forward by 2", 1, 2, 3, 2, 3},  {"past the end: nothing", 4, 1, 3, 2, 4},
                        {"before 0: nothing", 1, 5, 2, 3, 1}, {"wrap 0 to 7 forward", 1, 1, 0, 7, 2},
                        {"wrap 7 to 0 backward", 3, 1, 7, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The half puts the dial in the middle of the notch, away from the edges where rounding could
    // choose the neighbour.
    scene->wheel.value[0] = (static_cast<float>(c.notchFrom) + 0.5f) * notch;
    scene->Update(k_frame);
    ASSERT_EQ(scene->wheel.notch[0], c.notchFrom);
    for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
    // Turning the dial to its starting notch may itself step the time point, so the starting time
    // point is set after that turn has settled.
    ShowFrame(c.from);
    scene->SetFrameSkip(c.skip);
    scene->wheel.value[0] = (static_cast<float>(c.notchTo) + 0.5f) * notch;
    scene->Update(k_frame);
    ASSERT_EQ(scene->wheel.notch[0], c.notchTo);
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.shown);
    for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
  }
}

// A dial step leaves its time point's mask edits saved (the queue of edited
// bricks is emptied), and the next time point loads shared with the
// session. A step to a time point that does not exist still saves but
// loads and shares nothing.
TEST_F(OnionTrackerTest, EachDialStepSavesTheMaskEditsOfTheTimePointItLeavesFirst) {
  // The series with a mask painted in every time point's one block.
  const fs::path folder = WriteSeries(k_frames);
  // The masks are painted into the folder before it is opened, so the project finds them in its
  // files.
  MaskedVolume::PaintEveryFrame(folder, k_frames, "[3, 0]");
  if (HasFailure()) return;
  ASSERT_NE(OpenArrived(folder), nullptr);
  PlaceProject(m_project, m_placement);
  FixRoom();
  m_tool->SetController(m_controller);
  OctreeDriver& octree = *m_project->GetOctree();
  const float notch = 6.2831855f / 8.0f;
  struct Case {
    const char* name;
    int from;
    int skip;
    int shown;
  };
  // From 1 a skip of 2 reaches 3, which exists; from 3 it would reach 5, beyond the last time
  // point 4, so 3 stays shown.
  for (const Case& c : {Case{"forward to an existing time point", 1, 2, 3}, Case{"past the end", 3, 2, 3}}) {
    SCOPED_TRACE(c.name);
    scene->wheel.value[0] = 3.5f * notch;
    scene->Update(k_frame);
    ShowFrame(c.from);
    // The store caches the shown time point's mask while the mask is shown.
    octree.ToggleMaskPreviewMode(true);
    // The raster arrives over several frames, so the loop polls for it within the budget. The
    // assertion after it catches the case where the budget ran out.
    for (int i = 0; i < k_frameBudget && !octree.GetProjectFile().GetMaskBlockRaster(c.from, 0).Valid(); ++i) Frame();
    ASSERT_TRUE(octree.GetProjectFile().GetMaskBlockRaster(c.from, 0).Valid()) << "the root's mask is not cached";
    // Queues the same node whose raster was just seen in the cache. The check after the step can
    // then tell that saving dropped that copy.
    OctreeDriverMaskEditTestAccess(octree).QueueForSaving(0);
    ASSERT_TRUE(octree.HasMaskBlocksToSave());
    scene->SetFrameSkip(c.skip);
    // Cleared after the preparation, so the entries read below come from the step itself and not
    // from ShowFrame or the first turn of the dial.
    ShellTrace::Clear();
    scene->wheel.value[0] = 2.5f * notch;
    scene->Update(k_frame);
    ASSERT_EQ(scene->wheel.notch[0], 2);
    // Asks for the time point that was left, not the one shown now: edits saved after the switch
    // would be filed under the wrong time point.
    EXPECT_FALSE(octree.GetProjectFile().GetMaskBlockRaster(c.from, 0).Valid())
        << "the edited brick's cached copy of the time point left stays";
    EXPECT_FALSE(octree.HasMaskBlocksToSave()) << "the edits were not saved";
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.shown);
    std::vector<std::string> shared;
    for (const std::string& e : ShellTrace::Entries())
      if (e.rfind("MultiplayerClient::UpdateTimepointID", 0) == 0) shared.push_back(e);
    // The whole list is compared, so a second call fails the test as well as a wrong number. For
    // the first case the one entry ends in (3).
    if (c.shown != c.from)
      EXPECT_EQ(shared, std::vector<std::string>{"MultiplayerClient::UpdateTimepointID(" + std::to_string(c.shown) + ")"});
    else
      EXPECT_TRUE(shared.empty());
    for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
  }
}

TEST_F(OnionTrackerTest, TheScreenShowsTheSeriesTheTimePointAndTheSkip) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(2);
  Place(D(10.0f, 10.0f, 10.0f));
  scene->SetFrameSkip(4);
  // The text is rebuilt by hand because the scene is not updated in this test.
  scene->UpdateScreenText();
  using TabletScreenModel::Line;
  const char* v = "a0a010ff";
  // Builds the expected screen as coloured runs, where nullptr marks text without a colour of its
  // own. The frame reads 3 although time point 2 is shown, as the screen counts from 1.
  auto screen = [&](const char* track) {
    return std::vector<Line>{{{{"Current Track: ", nullptr}, {track, v}, {"\n", nullptr}, {"Frame: ", nullptr},
                               {"3", v}, {"\n", nullptr}, {"Frame Skip: ", nullptr}, {"4", v}},
                              10,
                              25,
                              "Small"}};
  };
  TabletScreenModel::ExpectShows(TabletScreenModel::Read(scene->GetScreen()), screen("1"));
  Press(*logic, IController::Touchpad);
  ChooseSection(*radial, m_controller, RadialSection::Left);
  ASSERT_TRUE(logic->IsSelecting());
  scene->UpdateScreenText();
  TabletScreenModel::ExpectShows(TabletScreenModel::Read(scene->GetScreen()), screen("Selecting"));
}

TEST_F(OnionTrackerTest, ThePanelStoresItsSwitchesAndReticksTheOtherHand) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // The shared pointer keeps the left tool alive for the whole test; leftMenu below is only
  // borrowed from it.
  std::shared_ptr<Tool> left = m_app.GetToolchain()->GetToolFactory().GetLeftTool("OnionTrackerTool");
  ASSERT_NE(left, nullptr);
  auto* leftMenu = dynamic_cast<OnionTrackerToolMenuHandler*>(left->GetComponent<ToolMenuHandler>());
  ASSERT_NE(leftMenu, nullptr);
  // The panels are owned here and have to stay alive: the handlers change widgets inside them
  // later, the left one in its Update and the right one on the frame skip action.
  std::unique_ptr<VF::GUI::Element> rightPanel = menu->BuildMenu();
  std::unique_ptr<VF::GUI::Element> leftPanel = leftMenu->BuildMenu();
  ASSERT_NE(rightPanel, nullptr);
  ASSERT_NE(leftPanel, nullptr);
  struct Case {
    const char* event;
    const char* variable;
    const char* box;
  };
  const Case cases[] = {{"onion_series_numbers", "showOnionSeriesNumbers", "show_series_numbers_checkbox"},
                        {"onion_trails", "showOnionTrails", "onion_trails_checkbox"},
                        {"advance_frame", "advanceFrameOnRelease", "advance_frame_checkbox"},
                        {"erase_mode", "eraseEntireOnionSeries", "erase_mode_checkbox"}};
  for (const Case& c : cases) {
    // On comes before off, so each switch is seen to change both ways and its setting ends as
    // false.
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(c.event) + (on ? " on" : " off"));
      Send(c.event, "", on);
      EXPECT_EQ(ConfigManager::GetBoolVariable(c.variable), on);
      // The second value of the pair is the left hand's. A change made on the right panel marks
      // the other hand's panel only.
      EXPECT_EQ(Tracks().GetAreMenusDirty(), std::make_pair(false, true)) << "the left hand's panel is asked";
      // The left handler rereads the setting, ticks its box to match and clears its mark, which
      // the last check of this loop confirms.
      leftMenu->Update(k_frame);
      auto* box = dynamic_cast<VF::GUI::CheckBox*>(VF::GUI::FindChild(leftPanel.get(), c.box));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->IsChecked(), on);
      EXPECT_EQ(Tracks().GetAreMenusDirty(), std::make_pair(false, false));
    }
  }
  // The frame skip: truncated, at least 1, shown with a space each side.
  struct Skip {
    float value;
    int skip;
  };
  // 5.9 is cut to 5, not rounded to 6, and 0 and -3 are raised to 1. Not-a-number has no integer
  // value, and converting it is undefined in C++, so it has to be caught before the conversion.
  for (const Skip& s : {Skip{5.9f, 5}, Skip{1.0f, 1}, Skip{0.0f, 1}, Skip{-3.0f, 1},
                        Skip{std::numeric_limits<float>::quiet_NaN(), 1}, Skip{10.0f, 10}}) {
    SCOPED_TRACE(s.value);
    Send("onion_frame_skip", "", false, s.value);
    EXPECT_EQ(scene->GetFrameSkip(), s.skip);
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(rightPanel.get(), "frame_skip_value"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), " " + std::to_string(s.skip) + " ");
  }
  // The colours: whole numbers 0 to 6 only.
  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(rightPanel.get(), "onion_color_radio_button"));
  ASSERT_NE(radio, nullptr);
  // Seven options, 0 to 6: the eraser's index 7 is not offered as a colour.
  ASSERT_EQ(radio->GetOptionCount(), 7);
  Send("select_onion_color", "3");
  EXPECT_EQ(scene->GetColorIndex(), 3);
  EXPECT_EQ(GetOnionColorName(3), "Green");
  // The whole argument has to be plain digits, so a trailing space, a sign or a fraction is
  // refused. 7 is refused although the scene knows it as the eraser, and the last entry is too
  // large even for 64 bits.
  for (const char* bad : {"", "x", "3 ", "+3", "3.5", "-1", "7", "8", "99999999999999999999"}) {
    SCOPED_TRACE(std::string("argument \"") + bad + "\"");
    // A new capture for each argument, so that the message has to come from this refusal and not
    // from an earlier one.
    TestSupport::LogCapture log;
    Send("select_onion_color", bad);
    EXPECT_EQ(scene->GetColorIndex(), 3);
    EXPECT_TRUE(log.Has("select_onion_color")) << log.Text();
  }
  // A panel built while the eraser is held checks no colour.
  scene->SetColorIndex(7);
  std::unique_ptr<VF::GUI::Element> erasing = menu->BuildMenu();
  auto* erasingRadio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(erasing.get(), "onion_color_radio_button"));
  ASSERT_NE(erasingRadio, nullptr);
  // -1 means that no option is selected.
  EXPECT_EQ(erasingRadio->GetSelectedIndex(), -1);
}

TEST_F(OnionTrackerTest, ThePointerMarkerIsACrossForTheEraserElseAPointOrSphereInTheColour) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // The sizes in the table below are those expected with this multiplier of 2; it is set to 1
  // again at the end.
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.0f);
  const glm::vec3 d = D(20.0f, 30.0f, 40.0f);
  Aim(d);
  const glm::vec3 tip = RoomOf(m_placement, d);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  // lines, points and spheres are how many of each the marker draws. A line takes two indices, so
  // the eraser's three lines give six.
  struct Case {
    const char* name;
    int colour;
    bool recolour;
    int lines;
    int points;
    int spheres;
    float size;
  };
  const Case cases[] = {{"orange point", 1, false, 0, 1, 0, 0.002f},
                        {"recolouring: a sphere", 4, true, 0, 0, 1, 0.006f},
                        {"eraser", 7, false, 3, 0, 0, 0.001f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->SetColorIndex(c.colour);
    logic->SetColorSeriesMode(c.recolour);
    // Empties the renderer so that the counts below cover this case's marker alone.
    renderer.Clear(false);
    scene->DrawPointer();
    const std::vector<GeometryVertex>& v = renderer.GetVertices();
    ASSERT_EQ(renderer.GetLineIndices().size(), static_cast<std::size_t>(2 * c.lines));
    ASSERT_EQ(renderer.GetPointIndices().size(), static_cast<std::size_t>(c.points));
    ASSERT_EQ(renderer.GetSphereIndices().size(), static_cast<std::size_t>(c.spheres));
    // The eraser's red is given directly; the other markers take their colour from the palette,
    // fully opaque.
    const glm::ivec4 want = c.colour == 7 ? glm::ivec4(255, 0, 0, 255) : glm::ivec4(GetOnionColorValue(c.colour), 255);
    for (const GeometryVertex& g : v) {
      EXPECT_EQ(glm::ivec4(g.colour[0], g.colour[1], g.colour[2], g.colour[3]), want);
      EXPECT_FLOAT_EQ(g.size, c.size);
    }
    if (c.lines == 0) {
      EXPECT_TRUE(Close(v.at(0).position, tip, 1e-3f));
      continue;
    }
    const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
    for (std::size_t i = 0; i < lines.size(); i += 2) {
      const glm::vec3 a = v.at(lines[i]).position;
      const glm::vec3 b = v.at(lines[i + 1]).position;
      // The middle of each segment has to lie at the tip, so the cross is centred on it and does
      // not start from it.
      EXPECT_TRUE(Close(0.5f * (a + b), tip, 1e-3f));
      glm::vec3 along(0.0f);
      // Two indices make a segment, so i of 0, 2 and 4 give the x, y and z axes. At i = 2 the
      // expected extent is (0, 0.02, 0); taking absolute values makes the drawing direction
      // irrelevant.
      along[static_cast<int>(i / 2)] = 0.02f;
      EXPECT_TRUE(Close(glm::abs(a - b), along, 1e-4f)) << "segment " << i / 2 << " along its axis, 0.02 long";
    }
  }
  logic->SetColorSeriesMode(false);
  ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
}

// The answer has to follow the project that is open: false with none, true for a single time
// point, and false again once a longer series replaces it.
TEST_F(OnionTrackerTest, ASeriesOfOneTimePointMakesTheToolUnavailable) {
  EXPECT_FALSE(logic->IsUnavailable()) << "without a project";
  ASSERT_NE(OpenPlaced(1), nullptr);
  EXPECT_TRUE(logic->IsUnavailable());
  CloseProject();
  ASSERT_NE(OpenPlaced(), nullptr);
  EXPECT_FALSE(logic->IsUnavailable());
}

// A series of a million points, as a file may bring it: the manager draws
// the shown time point's point, the stroke from the previous one and the
// trail up to it, nothing of the later points; the eraser's pick is the
// object scene's query over the one handle, and erasing takes exactly the
// shown time point's point.
TEST_F(OnionTrackerTest, ASeriesOfAMillionPointsDrawsUpToTheShownTimePointAndIsPickedByItsOneHandle) {
  ASSERT_NE(OpenPlaced(), nullptr);
  constexpr int k_points = 1000000;
  // The keys are added in rising order with the end as the hint, which lets the map place each one
  // without a search; with a million entries that matters.
  std::map<int, glm::vec3> points;
  for (int f = 0; f < k_points; ++f)
    points.emplace_hint(points.end(), f,
                        D(static_cast<float>(f % 64), static_cast<float>((f / 64) % 64), static_cast<float>(f % 7)));
  const glm::vec3 shown = D(30.0f, 30.0f, 30.0f);
  // The generated points have a z of at most 6, so no other time point has its point at (30, 30,
  // 30), and a pick there can only mean this one.
  points[2] = shown;
  // Given as a file holds them: centred, in voxels; the series holds data
  // coordinates.
  std::map<int, glm::vec3> inVoxels;
  for (const auto& [f, p] : points) inVoxels.emplace_hint(inVoxels.end(), f, p / k_voxelSize);
  ProjectIO::CoordinateFrame voxels;
  voxels.SetOrigin(ProjectIO::CoordinateFrame::Center);
  voxels.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  ASSERT_TRUE(Tracks().AddOnionSeries(inVoxels, voxels));
  Tracks().LoadFromDB();
  ASSERT_EQ(Tracks().GetSeries().size(), 1u);
  // Both names refer into the manager's own map, so the million points are not copied.
  const auto& [id, series] = *Tracks().GetSeries().begin();
  ASSERT_EQ(series.m_framePositions.size(), static_cast<std::size_t>(k_points));
  ShowFrame(2);

  ConfigManager::SetBoolVariable("showOnionTrails", true);
  ConfigManager::SetBoolVariable("showOnionSeriesNumbers", false);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  Tracks().Update(m_project, &renderer, nullptr);
  // The point, the stroke from time point 1, the trail through 1 and 0.
  EXPECT_EQ(renderer.GetPointIndices().size(), 1u);
  // One vertex for the point, two for the stroke and two for the trail make five. Any later point
  // drawn as well would raise the count.
  ASSERT_EQ(renderer.GetVertices().size(), 5u);
  for (const GeometryVertex& v : renderer.GetVertices()) {
    // Compared without a tolerance: the positions have to come back from voxels to exactly the
    // data coordinates they started as.
    const bool known = v.position == points.at(0) || v.position == points.at(1) || v.position == shown;
    EXPECT_TRUE(known) << v.position.x << " " << v.position.y << " " << v.position.z;
  }
  ConfigManager::SetBoolVariable("showOnionTrails", false);

  // The eraser held: nothing away from the handle, the handle at the
  // shown point with one pulse; the press takes that time point's point.
  HoldGrip(true);
  // This is exactly where the series has its point for time point 8517: 8517 % 64 = 5, 8517 / 64 =
  // 133 with 133 % 64 = 5, and 8517 % 7 = 5. Finding no handle here shows that points of other
  // time points cannot be picked.
  Aim(D(5.0f, 5.0f, 5.0f));
  Step();
  EXPECT_EQ(logic->GetHighlightedHandle(), nullptr);
  Aim(shown);
  m_controller->pulses.clear();
  Step();
  ASSERT_NE(logic->GetHighlightedHandle(), nullptr);
  EXPECT_EQ(logic->GetHighlightedHandle(), series.m_grabHandle);
  EXPECT_EQ(m_controller->pulses.size(), 1u);
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  HoldGrip(false);
  ASSERT_EQ(Tracks().GetSeries().count(id), 1u);
  const std::map<int, glm::vec3>& left = Tracks().GetSeries().at(id).m_framePositions;
  // One point fewer, with time point 2 gone and its neighbour 3 unchanged, shows that the switch
  // for erasing whole series was off and one entry was taken.
  EXPECT_EQ(left.size(), static_cast<std::size_t>(k_points - 1));
  EXPECT_EQ(left.count(2), 0u);
  EXPECT_EQ(left.at(3), points.at(3));
}

// The press and the release are still handled, but neither the manager nor the store may gain a
// series from a position that is not a number.
TEST_F(OnionTrackerTest, ATipThatIsNoPointMakesNoSeries) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // Every ordering comparison with such a value is false, so a range check does not reject it
  // unless it is written with that in mind.
  m_controller->SetPosition(glm::vec3(std::numeric_limits<float>::quiet_NaN()));
  Step();
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  Step();
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  EXPECT_TRUE(Tracks().GetSeries().empty());
  EXPECT_TRUE(Stored().empty());
}

}  // namespace
