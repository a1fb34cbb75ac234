// The key frame tool's timeline panel, built from the shipped
// "KeyFrameToolMenu.xml" in a started application over a converted 64³
// project: the timeline's marks for key frames at 0, 2 000 (hold 500) and
// 5 000 ms with a turn before the third against the python model of
// scripts/keyframetimeline_model.py (names, labels, places, widths, colours
// read from the theme with xml.etree, the selected frame's background, the
// turn's span), marks kept on a frame without a reason to rebuild, the
// cursor, the buttons and the "360" buttons; the panel's events as one
// table (picks through the seek callback's main-thread job, holds, the
// prompts of both deletes, stepping, the preview, the turn buttons, zoom
// and the placement option stored in config.xml, the store read back with
// python3-plyvel), the guards, the export's refusals and names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "keyframes/keyframecapturereceiver.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/keyframemanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/keyframetool/keyframetoollogic.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "menustates/menuscreentest.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/promptanswer.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfgui/vfguitimeline.h"

namespace {

namespace fs = std::filesystem;
using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;
using namespace PlacedProject;
using namespace ToolPanel;
constexpr int k_track = KeyFrameManager::k_worldStateTrack;

// The name may climb out of the resources folder: the picture check below reaches its script
// through "../tests".
std::string Resource(const std::string& name) { return std::string(VOXMIRA_RESOURCES_DIR) + "/" + name; }

// Turns a side into the word the model uses as a key in its answer. A side without a case becomes
// "other", which matches none of the four sides that are compared.
const char* SideName(LayoutSide side) {
  switch (side) {
    case LayoutSide::Left: return "left";
    case LayoutSide::Width: return "width";
    case LayoutSide::Top: return "top";
    case LayoutSide::Height: return "height";
    case LayoutSide::Bottom: return "bottom";
    default: return "other";
  }
}
// The model's answer names units with the same words. A unit that is neither Rel nor Pt counts as
// "abs".
const char* UnitName(LayoutUnit unit) {
  return unit == LayoutUnit::Rel ? "rel" : unit == LayoutUnit::Pt ? "pt" : "abs";
}

// A theme variable as a render proxy holds it.
glm::vec4 ThemeLinear(const char* name) {
  // Only the three colour channels are raised to the power and alpha is passed on as it is: a
  // channel of 0.5 becomes about 0.218, an alpha of 0.5 stays 0.5.
  const glm::vec4 c = GUILoader::GetInstance().GetColorVariable(name);
  return {std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f), c.w};
}

// Theme colours as a render proxy holds them: r, g, b raised to 2.2.
glm::vec4 Linear(const Json::Value& srgb) {
  // Takes the model's array of r, g, b and alpha. The exponent has to stay equal to the one in
  // ThemeLinear, as both results are compared with proxy colours.
  return {std::pow(srgb[0].asFloat(), 2.2f), std::pow(srgb[1].asFloat(), 2.2f), std::pow(srgb[2].asFloat(), 2.2f),
          srgb[3].asFloat()};
}

// Starts the tool with fixed settings and finds its logic, menu handler and key frame manager. A
// test then calls BuildPanel before it uses Find, Marks or Pick, which read the panel. Send and
// Pick drive the handler as a user would, and ExpectMarksAsModelled and StoredRecord compare the
// outcome with the python model.
class KeyFrameTimelineTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    // The settings are written before the tool starts, so that it starts with these values. Both
    // zooms begin at 1 because a later step expects the left one to be still 1 after the right one
    // has changed.
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("placeFramesWithControllerTransform", false);
    m_settings.SetFloat("timelineZoomR", 1.0f);
    m_settings.SetFloat("timelineZoomL", 1.0f);
    StartWithRightTool("KeyFrameTool");
    // A fatal failure inside StartWithRightTool returns only from that function. Without this
    // check the next line could use a tool that was not created.
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<KeyFrameToolLogic>();
    menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    manager = m_core->GetKeyFrameManager();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(menu, nullptr) << "the tool has no timeline panel";
    ASSERT_NE(manager, nullptr);
    // The expectations are written for the right hand: its dirty flag is the first of the pair and
    // its zoom is "timelineZoomR".
    m_controller->SetRightHand(true);
  }

  // An ASSERT here ends only this function, so callers check HasFatalFailure afterwards. Building
  // again replaces the panel and frees the elements that earlier Find or Marks calls returned.
  void BuildPanel() {
    panel = menu->BuildMenu();
    ASSERT_NE(panel, nullptr) << "KeyFrameToolMenu.xml did not load";
    timeline = dynamic_cast<VF::GUI::Timeline*>(Find("keyframe_timeline"));
    ASSERT_NE(timeline, nullptr);
  }

  Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
  std::shared_ptr<ITrack> Track() const { return manager->GetKeyFrameTrack(k_track); }

  // Calls the handler directly instead of emitting through the event manager, so the effects of
  // the action itself can be checked on the next line.
  void Send(const std::string& action, const std::string& argument = "", bool checked = false, float value = 0.0f) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }

  // The three key frames of the acceptance: 0, 2 000 (hold 500) and 5 000
  // ms, the view turning once before the third.
  void ThreeKeyFrames() {
    // Starts from an empty track, so the result is the same whatever the preceding step left
    // behind.
    KeyFrameManagerProbe::Reset(*manager);
    // Cleared so that a later pick does not drag a key frame along because an earlier step left
    // the option on.
    logic->moveKeyFrame = false;
    StateSync::WorldState* world = m_core->GetWorldState();
    world->SetRotationCount(0);
    Track()->AddKeyFrame(0, 0, true);
    Track()->AddKeyFrame(2000, 500, true);
    // A key frame takes its turn from the world state at the moment it is added. The count is
    // therefore raised after the second and before the third, and only the key frame at 5 000 gets
    // a turn.
    world->SetRotationCount(1);
    world->SetRotationDirection(glm::vec3(0.0f, 0.0f, 1.0f));
    Track()->AddKeyFrame(5000, 0, true);
    // The live state goes back to no turn, so that key frames added later do not record one.
    world->SetRotationCount(0);
    world->SetRotationDirection(glm::vec3(0.0f));
    // Asks both hands' panels to rebuild. The marks still show the old track until the next
    // Update.
    manager->SetAreMenusDirty(true, true);
  }

  // The timeline's marks and spans, in drawing order.
  std::vector<Element*> Marks() const {
    std::vector<Element*> out;
    for (const auto& child : timeline->m_children) {
      const std::string& n = child->GetName();
      // Searches the whole name, so the selected frame's background is included as well as the
      // marks and the turns' spans. The order of the children is kept because the model's list is
      // compared index by index.
      if (n.find("keyframe_event") != std::string::npos || n.find("keyframe_rotation") != std::string::npos)
        out.push_back(child.get());
    }
    return out;
  }

  // The request is made from the track as it stands, not from constants, so the same check serves
  // three key frames and a thousand. The play head is passed in because it decides which frame is
  // drawn as selected.
  void ExpectMarksAsModelled(int playhead) {
    Json::Value request;
    for (const auto& [time, hold] : Track()->GetKeyFrames()) {
      Json::Value f(Json::arrayValue);
      f.append(time);
      f.append(hold);
      f.append(Track()->HasRotation(time));
      request["frames"].append(f);
    }
    // The marks are placed over the timeline's duration, the total of the
    // build.
    request["total"] = timeline->GetDuration();
    request["playhead"] = playhead;
    request["colours"] = Resource("Menus/_ColorVariables.xml");
    const Json::Value want = TestSupport::RunScriptOracle("keyframetimeline_model.py", "markers", request)["children"];
    const std::vector<Element*> got = Marks();
    // Stops at a different count, as the loop below would otherwise index past the end of the
    // marks.
    ASSERT_EQ(got.size(), want.size());
    for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
      const Json::Value& w = want[i];
      Element* e = got[i];
      SCOPED_TRACE(w["name"].asString());
      EXPECT_EQ(e->GetName(), w["name"].asString());
      for (const char* side : {"left", "width", "height", "top"}) {
        // The model names only the sides that matter for an element, and the others are not
        // compared.
        if (!w.isMember(side)) continue;
        bool seen = false;
        for (const VF::GUI::LayoutValue& v : e->m_layout) {
          // Compared as std::string, since two char pointers would compare addresses. The first
          // layout value for a side is the one that counts.
          if (std::string(SideName(v.side)) != side) continue;
          seen = true;
          EXPECT_EQ(UnitName(v.unit), w[side][0].asString()) << side;
          EXPECT_NEAR(v.value, w[side][1].asFloat(), 1e-4f) << side;
          break;
        }
        // Without this an element that lacks the side altogether would pass, because the
        // comparisons above would not run.
        EXPECT_TRUE(seen) << "no " << side;
      }
      EXPECT_TRUE(SameColour(ProxyColour(e), Linear(w["colour"])));
      if (w.isMember("label")) {
        // The label is expected as the first child, so an element without children has to stop the
        // check before the index is used.
        ASSERT_FALSE(e->m_children.empty());
        EXPECT_EQ(e->m_children[0]->GetName(), w["labelName"].asString());
        EXPECT_EQ(Text(e->m_children[0].get()), w["label"].asString());
      }
    }
  }

  void Answer(const std::string& answer) { AnswerPrompt(*m_core, answer); }

  // Waits for the workers first and then runs their callbacks on this thread, so a callback queued
  // during the wait is handled in the same call.
  static void RunJobs() {
    TaskManager::GetInstance()->WaitForAll();
    TaskManager::GetInstance()->ProcessCallbacks();
  }

  // A press at `ms` on the timeline as a pointer makes it: the timeline
  // laid over (-1, 1) and shown whole, the pointer moved there and pressed.
  void Pick(int ms) {
    // A fixed duration makes the way from milliseconds to x independent of the track. It has to
    // exceed every pick made in this file, the largest of which is 200 000.
    timeline->SetDuration(400000);
    timeline->m_centre = glm::vec2(0.0f);
    timeline->m_halfSize = glm::vec2(1.0f, 0.1f);
    timeline->SetVisibleRect(glm::vec2(-1.0f, 1.0f), glm::vec2(1.0f, -1.0f));
    VF::BasicEvents::GUIPointerMove move;
    // Aims at the middle of the millisecond, so that float rounding cannot land in the one before.
    // For 12 345 this gives -1 + 2 x 12345.5 / 400000 = -0.9382725. A float near 1 is exact to
    // about 0.01 ms on this scale, far less than the half millisecond added.
    move.x = static_cast<float>(-1.0 + 2.0 * (ms + 0.5) / 400000.0);
    move.y = 0.0f;
    timeline->OnEvent(move);
    VF::BasicEvents::GUIPointerButton press;
    press.pressed = true;
    timeline->OnEvent(press);
    VF::BasicEvents::GUIPointerButton release;
    timeline->OnEvent(release);
  }

  // The track as stored: the store copied while closed and read with
  // python3-plyvel.
  Json::Value StoredRecord() {
    // Reads the bytes with the python model and not with WorldStateTrack::Decode, so a mistake
    // shared by the program's own writing and reading would still show.
    Json::Value request;
    request["db"] = SnapshotStore();
    request["key"] = m_project->GetProjectFile().GetDBAccessor().GetExperimentName() + "::worldStateTrack";
    return TestSupport::RunScriptOracle("keyframetimeline_model.py", "record", request);
  }

  // The raw pointers own nothing: logic and menu are components of m_tool, the manager is obtained
  // from m_core, and the timeline lies inside the panel and is valid only as long as that panel.
  KeyFrameToolLogic* logic = nullptr;
  KeyFrameToolMenuHandler* menu = nullptr;
  KeyFrameManager* manager = nullptr;
  std::unique_ptr<Element> panel;
  VF::GUI::Timeline* timeline = nullptr;
};

// The blocks run in order on one track and one play head, and each relies on what the one before
// left. The picks put the moved key frame back, the holds leave 1 200 ms at 2 000, and the deletes
// come late because they empty the track.
TEST_F(KeyFrameTimelineTest, ShowsMovesDeletesAndTurnsKeyFrames) {
  BuildPanel();
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("an empty track: no marks, buttons off, preview and export ignored");
    // Done before a project is opened, so the panel is seen with nothing to show.
    KeyFrameManagerProbe::Reset(*manager);
    menu->Update(0.0f);
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(Text(Find("current_keyframe_label")), "<b>No Frame</b>");
    Send("keyframe_pause_play");
    Send("keyframe_capture");
    EXPECT_FALSE(manager->GetPlayKeyFrameSequence());
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(manager->GetShouldStartCapture());
  }
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  FixRoom();
  ThreeKeyFrames();

  {
    SCOPED_TRACE("the marks against the model, the play head on the second key frame");
    // The second key frame holds from 2 000 to 2 500 ms, so at 2 200 it is the current one
    // although no key frame starts there.
    manager->SetTime(2200, false);
    manager->SetTime(2200, false);
    menu->Update(0.0f);
    ExpectMarksAsModelled(2200);
    EXPECT_EQ(Text(Find("current_keyframe_label")), "<b>Frame 2</b>");
    {
      SCOPED_TRACE("the frame's label as a person reads it on the tool menu's view (tesseract)");
      VirtualDisplay* display = m_core->GetVirtualDisplay();
      ASSERT_NE(display, nullptr);
      constexpr int k_toolMenuView = 4;
      MenuScreen::Screen screen;
      screen.menu = MenuScreen::ResourceFile("Menus/KeyFrameToolMenu.xml");
      screen.texts["current_keyframe_label"] = "<b>Frame 2</b>";
      screen.check = {"current_keyframe_label"};
      MenuScreen::DrawScreen(*display, k_toolMenuView, *panel, screen.clear);
      const fs::path picture = m_dir / "panel.png";
      ASSERT_TRUE(MenuScreen::SaveViewPng(*display, k_toolMenuView, picture));
      // Kept to look at where VOXMIRA_KEEP_PICTURES names a folder.
      if (const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES"))
        fs::copy_file(picture, fs::path(keep) / "keyframe_timeline_panel.png", fs::copy_options::overwrite_existing);
      const fs::path manifest = m_dir / "panel.json";
      // The manifest tells the script which texts to read from the picture and where they are, so
      // the picture has to be saved first.
      TestSupport::WriteFileBytes(
          manifest, MenuScreen::Manifest(screen, display->GetSurface(k_toolMenuView),
                                         display->GetFrameBuffer(k_toolMenuView)->m_sRGB, picture));
      const std::map<std::string, std::string> verdicts =
          TestSupport::RunVerdictScript(Resource("../tests/menustates/scripts/menu_screen.py"), manifest);
      const auto found = verdicts.find("current_keyframe_label");
      // An entry under the empty name is printed as the reason when the label has no verdict. The
      // parentheses are needed because << binds more tightly than the conditional operator.
      ASSERT_NE(found, verdicts.end()) << (verdicts.count("") ? verdicts.at("") : "");
      EXPECT_EQ(found->second, "OK");
    }
    Element* cursor = Find("keyframe_timeline_cursor");
    ASSERT_NE(cursor, nullptr);
    // The cursor's first layout value is its place as a percentage of the total time, not of the
    // last key frame.
    EXPECT_NEAR(cursor->m_layout[0].value, 2200.0f / manager->GetTotalTime() * 100.0f, 1e-4f);
    auto* hold = dynamic_cast<VF::GUI::Slider*>(Find("keyframe_hold_slider"));
    ASSERT_NE(hold, nullptr);
    // The slider works in seconds and the track in milliseconds, so a hold of 500 shows as 0.5.
    EXPECT_NEAR(hold->GetValue(), 0.5f, 1e-6f);
    EXPECT_TRUE(Find("360_buttons_root")->m_visible);
    EXPECT_TRUE(manager->GetShowRotationHandle());
    // ThreeKeyFrames raised both flags and this panel's Update clears only its own. The other
    // stays up so that a panel in the left hand still learns of the change.
    EXPECT_EQ(manager->GetAreMenusDirty(), std::make_pair(false, true)) << "the left hand's flag is kept";
  }
  {
    SCOPED_TRACE("a frame without a reason keeps the same marks");
    manager->SetAreMenusDirty(false, false);
    // Keeps the addresses, not the contents: equal addresses show that the elements were left in
    // place, where a rebuild with the same look would also pass a comparison of contents.
    const std::vector<Element*> before = Marks();
    menu->Update(0.0f);
    menu->Update(0.0f);
    EXPECT_EQ(Marks(), before);
    manager->SetAreMenusDirty(true, false);
    menu->Update(0.0f);
    EXPECT_NE(Marks(), before) << "this hand's flag rebuilds";
  }
  {
    SCOPED_TRACE("the buttons' table, with and without a key frame under the play head");
    struct Row {
      const char* element;
      const char* on;
      const char* off;
      bool underCursorOnly;
    };
    // Each row gives the theme colours for a usable and an unusable control. The last column is
    // true where the control acts on the key frame under the play head; the others need only some
    // key frame on the track.
    const Row rows[] = {{"delete_keyframe_button", "AccentDark", "InactiveButton", true},
                        {"move_keyframe_checkbox", "AccentSolid", "InactiveLightGray", true},
                        {"prev_keyframe_button", "Button", "InactiveButton", false},
                        {"next_keyframe_button", "Button", "InactiveButton", false},
                        {"keyframe_hold_slider", "AccentDark", "InactiveLightGray", true},
                        {"delete_all_keyframes_button", "AccentDark", "InactiveButton", false},
                        {"pause_play_button", "AccentDark", "InactiveButton", false},
                        {"export_button", "AccentDark", "InactiveButton", false}};
    // 2 200 lies inside the second key frame's hold, 3 000 after its end at 2 500 and before the
    // next at 5 000.
    for (const int t : {2200, 3000}) {
      manager->SetTime(t, false);
      menu->Update(0.0f);
      const bool under = t == 2200;
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.element) + " at " + std::to_string(t));
        // At 3 000 "delete_keyframe_button" is off because nothing lies under the play head, while
        // "delete_all_keyframes_button" stays on.
        const bool on = under || !row.underCursorOnly;
        EXPECT_TRUE(SameColour(ProxyColour(Find(row.element)),
                               ThemeLinear(on ? row.on : row.off)));
      }
    }
    // The play head is still at 3 000 from the last round, so these lines see the panel without a
    // current key frame.
    EXPECT_EQ(Text(Find("current_keyframe_label")), "<b>No Frame</b>");
    EXPECT_FALSE(Find("360_buttons_root")->m_visible);
    auto* hold = dynamic_cast<VF::GUI::Slider*>(Find("keyframe_hold_slider"));
    EXPECT_EQ(hold->GetValue(), 0.0f);
  }
  {
    SCOPED_TRACE("the 360 buttons: hidden on the first key frame; the live direction highlighted");
    manager->SetTime(0, false);
    menu->Update(0.0f);
    EXPECT_FALSE(Find("360_buttons_root")->m_visible);
    manager->SetTime(5000, false);
    StateSync::WorldState* world = m_core->GetWorldState();
    struct Case {
      glm::vec3 d;
      const char* lit;
    };
    // A direction along an axis lights that axis's button, a slanted one such as (0.5, 0.5, 0)
    // lights "custom", and a zero direction lights none, as the empty name matches no button.
    for (const Case& c : {Case{{0, 0, 1}, "z_pos"}, Case{{0.5f, 0.5f, 0}, "custom"}, Case{{0, 0, 0}, ""},
                          Case{{-1, 0, 0}, "x_neg"}}) {
      // Changes the live direction without raising a dirty flag, so the highlight has to follow on
      // an ordinary Update.
      world->SetRotationDirection(c.d);
      menu->Update(0.0f);
      for (const char* name : {"x_pos", "x_neg", "y_pos", "y_neg", "z_pos", "z_neg", "custom"}) {
        SCOPED_TRACE(std::string(name) + " for " + c.lit);
        EXPECT_TRUE(SameColour(ProxyColour(Find(name)), ThemeLinear(std::string(name) == c.lit ? "AccentDarker" : "Button")));
      }
    }
    world->SetRotationDirection(glm::vec3(0.0f));
  }
  {
    SCOPED_TRACE("picks through the seek callback's main-thread job, against the model");
    Json::Value request;
    for (const int pick : {12345, 200000, 99}) {
      Json::Value c;
      c["pick"] = pick;
      c["last"] = 5000;
      request["cases"].append(c);
    }
    const Json::Value want = TestSupport::RunScriptOracle("keyframetimeline_model.py", "seek", request)["cases"];
    int i = 0;
    // The same picks in the same order as in the request, since the answers are matched by
    // position.
    for (const int pick : {12345, 200000, 99}) {
      // Puts the play head at a known place before each pick, so that a move made too early,
      // before RunJobs, is noticed.
      manager->SetTime(1000, false);
      Pick(pick);
      EXPECT_EQ(manager->GetTime(), 1000) << "moved before the main thread's jobs ran";
      RunJobs();
      EXPECT_EQ(manager->GetTime(), want[i++].asInt()) << pick;
    }
    // The last pick was 99 ms. A seek goes down to the full 100 ms below, here 0, and does not
    // round to the nearest.
    EXPECT_EQ(manager->GetTime(), 0);
    {
      SCOPED_TRACE("with move-key-frame the key frame under the play head moves with it");
      manager->SetTime(2000, false);
      Send("move_keyframe", "", true);
      EXPECT_TRUE(logic->moveKeyFrame);
      Pick(2345);
      RunJobs();
      // The pick at 2 345 becomes 2 300, and the key frame that was under the play head at 2 000
      // has gone there with it.
      EXPECT_EQ(Track()->GetKeyFrames().count(2300), 1u);
      // With the option off the next pick moves the play head alone. Then SetTime returns it to 2
      // 300 without moving anything, and the last pick carries the key frame back to 2 000 with
      // its hold, so the following blocks find the track they expect.
      Send("move_keyframe", "", false);
      Pick(2000);
      RunJobs();
      Send("move_keyframe", "", true);
      manager->SetTime(2300, false);
      Pick(2000);
      RunJobs();
      Send("move_keyframe", "", false);
      EXPECT_EQ(Track()->GetKeyFrames(), (std::map<int, int>{{0, 0}, {2000, 500}, {5000, 0}}));
    }
  }
  {
    SCOPED_TRACE("holds: 1.234 s stores 1 200 ms; NaN and negative ignored");
    manager->SetTime(2000, false);
    Json::Value request;
    // JSON has no number for NaN, so it travels as the text "nan" while the other values are sent
    // as numbers.
    for (const char* v : {"1.234", "0.05", "nan", "-1"}) request["cases"].append(v == std::string("nan") ? Json::Value("nan") : Json::Value(std::stod(v)));
    const Json::Value want = TestSupport::RunScriptOracle("keyframetimeline_model.py", "hold", request)["cases"];
    const float values[] = {1.234f, 0.05f, std::numeric_limits<float>::quiet_NaN(), -1.0f};
    // A null from the model means that the value is ignored, and the hold set before then stays
    // expected. The 500 is what ThreeKeyFrames stored.
    int expected = 500;
    for (int i = 0; i < 4; ++i) {
      Send("keyframe_hold", "", false, values[i]);
      if (!want[i].isNull()) expected = want[i].asInt();
      EXPECT_EQ(Track()->GetKeyFrames().at(2000), expected) << values[i];
    }
    // Sent again because the loop ended on other values. The hold counts in steps of 100 ms
    // rounded down, so 1.234 s becomes 1 200, which the stored record below must show.
    Send("keyframe_hold", "", false, 1.234f);
    EXPECT_EQ(Track()->GetKeyFrames().at(2000), 1200);
    // The hold now ends at 2 000 + 1 200 = 3 200, so 3 900 lies between two key frames.
    manager->SetTime(3900, false);
    Send("keyframe_hold", "", false, 2.0f);
    EXPECT_EQ(Track()->GetKeyFrames(), (std::map<int, int>{{0, 0}, {2000, 1200}, {5000, 0}}))
        << "no key frame under the play head: nothing held";
    const Json::Value stored = StoredRecord();
    ASSERT_TRUE(stored["present"].asBool());
    ASSERT_EQ(stored["frames"].size(), 3u);
    EXPECT_EQ(stored["frames"][1]["start"].asInt(), 2000);
    EXPECT_EQ(stored["frames"][1]["hold"].asInt(), 1200);
    // Changing the hold of one key frame rewrites the record, and the turn of the third has to
    // survive that.
    EXPECT_EQ(stored["frames"][2]["rotationCount"].asInt(), 1);
    EXPECT_EQ(stored["rest"].asInt(), 0);
  }
  {
    SCOPED_TRACE("jump_next and jump_previous");
    // From between two key frames the jump goes to the start of the next one, and from a start it
    // goes on to the one after.
    manager->SetTime(100, false);
    Send("jump_next");
    EXPECT_EQ(manager->GetTime(), 2000);
    Send("jump_next");
    EXPECT_EQ(manager->GetTime(), 5000);
    Send("jump_previous");
    EXPECT_EQ(manager->GetTime(), 2000);
  }
  {
    SCOPED_TRACE("the preview starts and stops and clears move-key-frame");
    // Set directly so that the preview has something to clear.
    logic->moveKeyFrame = true;
    Send("keyframe_pause_play");
    EXPECT_TRUE(manager->GetPlayKeyFrameSequence());
    EXPECT_FALSE(logic->moveKeyFrame);
    menu->Update(0.0f);
    EXPECT_EQ(Text(Find("pause_play_button_label")), "Pause key frames");
    Send("keyframe_pause_play");
    EXPECT_FALSE(manager->GetPlayKeyFrameSequence());
    menu->Update(0.0f);
    EXPECT_EQ(Text(Find("pause_play_button_label")), "Preview key frames");
    // The preview may have moved the play head, so it is set again.
    manager->SetTime(2000, false);
  }
  {
    SCOPED_TRACE("360: z_neg, an empty argument, unchecked, a short and an unknown argument");
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    ASSERT_NE(client, nullptr);
    StateSync::WorldState* world = client->GetWorldState();
    // The turn buttons act on the key frame under the play head, here the third.
    manager->SetTime(5000, false);
    Send("360", "z_neg", true);
    EXPECT_EQ(world->GetRotationCount(), 1);
    EXPECT_EQ(world->GetRotationDirection(), glm::vec3(0, 0, -1));
    EXPECT_TRUE(Track()->HasRotation(5000));
    EXPECT_EQ(manager->GetAreMenusDirty().second, true);
    // Taken before the next event: with an empty argument the handler is expected to send the
    // manager's own direction.
    const glm::vec3 managerDirection = manager->GetRotationDirection();
    Send("360", "", true);
    EXPECT_EQ(world->GetRotationCount(), 1);
    EXPECT_EQ(world->GetRotationDirection(), managerDirection);
    // Unchecked ends the turn whatever the argument says: the count, the direction and the key
    // frame's recorded turn are all cleared.
    Send("360", "x_pos", false);
    EXPECT_EQ(world->GetRotationCount(), 0);
    EXPECT_EQ(world->GetRotationDirection(), glm::vec3(0.0f));
    EXPECT_FALSE(Track()->HasRotation(5000));
    for (const char* odd : {"y_p", "w_pos"}) {
      // This direction is along no axis, so a write by the handler would show. An argument that is
      // too short or names no axis leaves it alone, yet the turn is still counted and recorded.
      world->SetRotationDirection(glm::vec3(0.25f, 0.5f, 0.0f));
      Send("360", odd, true);
      EXPECT_EQ(world->GetRotationDirection(), glm::vec3(0.25f, 0.5f, 0.0f)) << odd << ": no direction sent";
      EXPECT_EQ(world->GetRotationCount(), 1) << odd;
      EXPECT_TRUE(Track()->HasRotation(5000)) << odd << ": re-recorded";
    }
    world->SetRotationCount(0);
    world->SetRotationDirection(glm::vec3(0.0f));
  }
  {
    SCOPED_TRACE("zoom stored by hand, bad zooms kept; the placement option in config.xml");
    Send("keyframe_timeline_zoom", "", false, 3.5f);
    for (const float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()})
      Send("keyframe_timeline_zoom", "", false, bad);
    // The bad values came after 3.5, so finding 3.5 shows that none of them was stored. The number
    // has an exact binary form and can be compared for equality, even after passing through text.
    EXPECT_EQ(ConfigManager::GetFloatVariable("timelineZoomR"), 3.5f);
    EXPECT_EQ(ConfigManager::GetFloatVariable("timelineZoomL"), 1.0f);
    EXPECT_EQ(timeline->GetZoom(), 3.5f);
    Send("use_controller", "", true);
    menu->Update(0.0f);
    EXPECT_TRUE(Checked(Find("place_with_controller_checkbox")));
    Json::Value request;
    // Looks into the file on disk, as the variables in memory would not show whether the change
    // was saved. Each answer holds the type first and then the value.
    request["file"] = fs::path(VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData)).string();
    for (const char* n : {"timelineZoomR", "timelineZoomL", "placeFramesWithControllerTransform"})
      request["names"].append(n);
    const Json::Value stored = TestSupport::RunScriptOracle("keyframetimeline_model.py", "config", request);
    EXPECT_EQ(std::stof(stored["timelineZoomR"][1].asString()), 3.5f);
    EXPECT_EQ(std::stof(stored["timelineZoomL"][1].asString()), 1.0f);
    EXPECT_EQ(stored["placeFramesWithControllerTransform"][0].asString(), "bool");
    EXPECT_EQ(stored["placeFramesWithControllerTransform"][1].asString(), "True");
    Send("use_controller", "", false);
  }
  {
    SCOPED_TRACE("both deletes ask first; only Delete changes the record");
    manager->SetTime(2000, false);
    Send("delete_keyframe");
    // Each request opens a prompt that has to be answered before the next. Cancel comes first, so
    // the same key frame is still there for the Delete that follows.
    Answer("Cancel");
    EXPECT_EQ(Track()->GetKeyFrames().size(), 3u);
    Send("delete_keyframe");
    Answer("Delete");
    EXPECT_EQ(Track()->GetKeyFrames(), (std::map<int, int>{{0, 0}, {5000, 0}}));
    EXPECT_EQ(manager->GetTime(), 0) << "jumped back to the previous key frame";
    EXPECT_EQ(StoredRecord()["frames"].size(), 2u);
    Send("delete_all_keyframes");
    Answer("Cancel");
    EXPECT_EQ(Track()->GetKeyFrames().size(), 2u);
    Send("delete_all_keyframes");
    Answer("Delete");
    EXPECT_TRUE(Track()->GetKeyFrames().empty());
    // This block makes no Update call of its own before looking, so the marks have to go with the
    // delete and not wait for a later frame.
    EXPECT_TRUE(Marks().empty());
    EXPECT_EQ(StoredRecord()["frames"].size(), 0u);
  }
  {
    SCOPED_TRACE("a seek job after the handler is gone does nothing");
    ThreeKeyFrames();
    manager->SetTime(1000, false);
    // A second tool with its own handler and panel, so that it can be destroyed while the
    // fixture's own stays usable.
    auto other = std::make_unique<Tool>(m_core, "KeyFrameTool");
    other->rightHand = false;
    other->SetController(m_controller);
    auto* handler =
        dynamic_cast<KeyFrameToolMenuHandler*>(ToolClassRegistry::Create(other.get(), "KeyFrameToolMenuHandler"));
    ASSERT_NE(handler, nullptr);
    std::unique_ptr<Element> otherPanel = handler->BuildMenu();
    ASSERT_NE(otherPanel, nullptr);
    VF::GUI::Timeline* mine = timeline;
    // Pick works on the member, so it points at the other panel's timeline for one press. It is
    // put back before that panel is freed at the end of the block.
    timeline = dynamic_cast<VF::GUI::Timeline*>(VF::GUI::FindChild(otherPanel.get(), "keyframe_timeline"));
    ASSERT_NE(timeline, nullptr);
    Pick(3000);
    timeline = mine;
    // Destroys the tool while the seek from the pick is still queued. When RunJobs reaches that
    // job it must notice that its handler is gone. A job that still ran would move the play head
    // from 1 000 to 3 000.
    other.reset();
    RunJobs();
    EXPECT_EQ(manager->GetTime(), 1000);
  }
}

// With the tool's controller gone the panel answers nothing; a total of 0
// builds no mark; a thousand key frames give a thousand marks in order.
TEST_F(KeyFrameTimelineTest, GuardsAndManyKeyFrames) {
  BuildPanel();
  if (HasFatalFailure()) return;
  {
    // Before a project opens: the track keeps its key frames in memory, so
    // that no store is rewritten a thousand times.
    SCOPED_TRACE("1 000 key frames");
    KeyFrameManagerProbe::Reset(*manager);
    // Starts lie 300 ms apart, from 0 to 299 700, and every second key frame holds 100 ms, so
    // marks with and without a hold alternate.
    for (int i = 0; i < 1000; ++i) Track()->AddKeyFrame(i * 300, i % 2 == 0 ? 100 : 0, true);
    ASSERT_EQ(Track()->GetKeyFrames().size(), 1000u);
    manager->SetTime(300 * 500, false);
    manager->SetAreMenusDirty(true, true);
    menu->Update(0.0f);
    ExpectMarksAsModelled(300 * 500);
    // 150 000 ms is the start of the key frame with index 500, and labels count from 1.
    EXPECT_EQ(Text(Find("current_keyframe_label")), "<b>Frame 501</b>");
  }
  {
    SCOPED_TRACE("a total of 0 builds no mark");
    // The marks are placed as shares of the total, so a total of 0 would be a division by zero.
    // The rebuild is called directly to reach that case.
    KeyFrameManagerProbe::SetTotalTime(*manager, 0);
    menu->RebuildTimeline(0, true);
    EXPECT_TRUE(Marks().empty());
  }
  ASSERT_NE(OpenVolumes(glm::vec3(1.0f), false), nullptr);
  ThreeKeyFrames();
  {
    SCOPED_TRACE("no controller");
    m_tool->SetController(nullptr);
    // The play head stands on a key frame, so the missing controller is the only thing that keeps
    // the hold at 500.
    manager->SetTime(2000, false);
    Send("keyframe_hold", "", false, 3.0f);
    Send("keyframe_pause_play");
    EXPECT_EQ(Track()->GetKeyFrames().at(2000), 500);
    EXPECT_FALSE(manager->GetPlayKeyFrameSequence());
    m_tool->SetController(m_controller);
  }
  {
    SCOPED_TRACE("a key frame placed with the Trigger is on the timeline at once");
    using IController = VF::VR::IController;
    // Lies after the last key frame, so the new one becomes the fourth both on the label and in
    // the record.
    manager->SetTime(7000, false);
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(logic->OnPress(m_controller, nullptr, IController::Trigger));
    m_controller->SetButton(IController::Trigger, 0);
    EXPECT_TRUE(logic->OnUnpress(m_controller, nullptr, IController::Trigger));
    bool shown = false;
    // No Update is called after the button is let go: the logic itself has to bring the panel up
    // to date.
    for (Element* mark : Marks()) shown = shown || mark->GetName() == "keyframe_event_7000";
    EXPECT_TRUE(shown);
    EXPECT_EQ(Text(Find("current_keyframe_label")), "<b>Frame 4</b>");
    const Json::Value stored = StoredRecord();
    ASSERT_EQ(stored["frames"].size(), 4u);
    EXPECT_EQ(stored["frames"][3]["start"].asInt(), 7000);
    EXPECT_EQ(stored["frames"][3]["hold"].asInt(), 0);
  }
  {
    SCOPED_TRACE("export refusals: the resolution named on the HUD, nothing started");
    // Zero, a negative number and the first value above the limit, so the upper bound is tested
    // right at its edge.
    for (const int bad : {0, -5, KeyFrameToolMenuHandler::k_maxResolution + 1}) {
      m_settings.SetInt("videoCaptureResolution", bad);
      Send("keyframe_capture");
      EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr) << bad;
      EXPECT_FALSE(manager->GetShouldStartCapture()) << bad;
      ASSERT_NE(m_core->GetHUD(), nullptr);
      // rfind with position 0 matches only at the start of the text, so this asks whether the
      // HUD's message begins with the setting and its value.
      EXPECT_EQ(m_core->GetHUD()->GetText().rfind("videoCaptureResolution is " + std::to_string(bad) + ":", 0), 0u)
          << m_core->GetHUD()->GetText();
    }
    m_settings.SetInt("videoCaptureResolution", 1080);
  }
  {
    SCOPED_TRACE("a receiver that cannot open its file: its reason on the HUD, no export left running");
    m_settings.SetString("videoCaptureMode", "Normal");
    // A resolution that is accepted, so the refusal can only come from the file that cannot be
    // opened.
    m_settings.SetInt("videoCaptureResolution", 64);
    const fs::path videos = fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos));
    fs::create_directories(videos);
    // The project's folder of videos is a file: nothing can be written in it.
    const fs::path blocker = videos / m_project->GetProjectName();
    // An earlier run may have left a real folder here, which would make writing the file fail.
    fs::remove_all(blocker);
    TestSupport::WriteFileBytes(blocker, "not a folder");
    Send("keyframe_capture");
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
    EXPECT_FALSE(manager->GetShouldStartCapture());
    EXPECT_FALSE(manager->GetIsCapturing());
    EXPECT_EQ(m_core->GetHUD()->GetText().rfind("Cannot export the video ", 0), 0u) << m_core->GetHUD()->GetText();
    menu->Update(0.0f);
    EXPECT_EQ(Text(Find("capture_button_label")), "Export video");
    // The blocking file has to go, because NextVideoName is later expected to create a folder of
    // that name.
    fs::remove(blocker);
    m_settings.SetInt("videoCaptureResolution", 1080);
  }
  {
    SCOPED_TRACE("the sizes of the capture modes against the model");
    Json::Value request;
    // An odd number that does not divide evenly into 16 : 9, since 1081 x 16 / 9 is about 1921.8,
    // so the rounding of the sizes is compared too.
    request["resolution"] = 1081;
    const Json::Value want = TestSupport::RunScriptOracle("keyframetimeline_model.py", "sizes", request);
    for (const char* mode : {"Stereo 360", "Mono 360", "Stereo 180", "Normal"}) {
      int w = 0, h = 0;
      KeyFrameToolMenuHandler::VideoSize(mode, 1081, w, h);
      EXPECT_EQ(w, want[mode][0].asInt()) << mode;
      EXPECT_EQ(h, want[mode][1].asInt()) << mode;
    }
    int w = 0, h = 0;
    // A mode that is not among the four gives the flat 16 : 9 size: 1080 x 16 / 9 = 1920.
    KeyFrameToolMenuHandler::VideoSize("Flat", 1080, w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
  }
  {
    SCOPED_TRACE("the video's name: one component for the project's name, a suffix within the second");
    const std::string name = menu->NextVideoName();
    const fs::path videos = fs::path(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos));
    // The folder two levels up must be the videos folder itself, so a project name cannot add
    // levels to the path. fs::equivalent compares the folders on disk, not their spelling.
    EXPECT_TRUE(fs::equivalent(fs::path(name).parent_path().parent_path(), videos)) << name;
    EXPECT_TRUE(fs::is_directory(fs::path(name).parent_path()));
    // The name comes without an extension, and this file makes it taken, so the second call has to
    // find another.
    TestSupport::WriteFileBytes(name + ".mp4", "x");
    const std::string second = menu->NextVideoName();
    // The name holds the time to the second. If the clock moves on between the two calls the
    // second name differs anyway, so the suffix is checked only when both fall in the same second.
    if (fs::path(second).filename().string().rfind(fs::path(name).filename().string(), 0) == 0) {
      EXPECT_EQ(second, name + "_2");
    }
    fs::remove(name + ".mp4");
  }
}

}  // namespace
