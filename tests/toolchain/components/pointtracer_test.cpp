// The point tracer in the right hand of a started application over a
// five-point time series placed at scale 2: points placed at the pointer
// and the trace record read back by plyvel (traces_oracle.py), one point
// per time point; erase mode through radial section 1 and the eraser's
// reach; the panel's colour argument table; the neighbours' dashed lines
// and the jog wheel against scripts/pointtracer_model.py (numpy, float32);
// the tablet screen against screen_oracle.py's FreeType picture; a series
// of one time point; what the session hears of a jog step.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "misc/coretrace.h"
#include "support/logcapture.h"
#include "support/oraclestore.h"
#include "support/scriptoracle.h"
#include "toolchain/components/pointtracertool/pointtracerlogic.h"
#include "toolchain/components/pointtracertool/pointtracertoolmenuhandler.h"
#include "toolchain/components/pointtracertool/pointtracertoolscene.h"
#include "toolchain/support/tabletscreenmodel.h"
#include "toolchain/support/timeseriestool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using namespace TimeSeriesTool;
using IController = VF::VR::IController;

const std::string k_traces = VOXMIRA_TRACES_ORACLE;

// Starts the tool and fetches its parts but opens no project, so each test calls OpenPlaced
// itself, with the length of series it needs. What depends on a project, such as Traces(), may be
// used only after that.
class PointTracerTest : public TimeSeriesToolTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion inside a called function returns from that function alone, so the failure
    // has to be asked for here. Going on would use an application or a tool that was never
    // started.
    if (HasFatalFailure()) return;
    Start("PointTracerTool");
    if (HasFatalFailure()) return;
    logic = m_tool->GetComponent<PointTracerLogic>();
    // The scene and the menu handler are looked up by their base types and cast down. A component
    // of another class becomes null here and is caught by the assertions below instead of by a
    // crash in a test.
    scene = dynamic_cast<PointTracerToolScene*>(m_tool->GetComponent<DefaultToolScene>());
    menu = dynamic_cast<PointTracerToolMenuHandler*>(m_tool->GetComponent<ToolMenuHandler>());
    radial = m_tool->GetComponent<RadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(radial, nullptr);
  }

  // Asked of the project on every call and not kept, because some tests close one project and open
  // another. Needs an open project.
  PointTraceManager& Traces() { return *m_project->GetPointTraceManager(); }

  // Aims at d and releases the Trigger; the press is consumed and changes
  // nothing by itself.
  void Click(const glm::vec3& d) {
    Aim(d);
    // A copy, not a reference: the map itself may change during the press, and a reference would
    // then compare equal to itself.
    const std::map<std::uint32_t, glm::vec3> before = Traces().GetTraces()[0].pointMap;
    EXPECT_TRUE(Press(*logic, IController::Trigger));
    EXPECT_EQ(Traces().GetTraces()[0].pointMap, before) << "the press itself places nothing";
    EXPECT_TRUE(Release(*logic, IController::Trigger));
  }

  // The stored records of the trace families, as plyvel reads them.
  std::string StoredTraces() {
    // The snapshot is taken anew on every call, so a listing shows the records as they were at
    // that call. A test has to read again after each change it wants to see.
    return TestSupport::OracleOutput(k_traces, "state " + TestSupport::ShellQuote(SnapshotStore()) + " " +
                                                   TestSupport::ShellQuote(Experiment()));
  }

  // Hands the event straight to the menu handler, with the argument as text, so a test can send
  // arguments that no option of the panel would produce.
  void Send(const std::string& argument, const std::string& name = "select_tracer_color") {
    VF::BasicEvents::GUIAction event;
    event.action = name;
    event.argument = argument;
    menu->OnMenuEvent(event);
  }

  PointTracerLogic* logic = nullptr;
  PointTracerToolScene* scene = nullptr;
  PointTracerToolMenuHandler* menu = nullptr;
  RadialMenuComponent* radial = nullptr;
};

// "tracking::Red" line of the oracle's listing: frame -> voxel position.
std::map<std::uint32_t, glm::vec3> RecordPoints(const std::string& listing, const std::string& name) {
  // A line holds the key, one word that is read only to get past it, the number of points and then
  // the points themselves. "2:10,15,20" becomes points[2] = (10, 15, 20). A name without a line
  // gives an empty map and no failure, so callers check the size before they look at a point.
  std::map<std::uint32_t, glm::vec3> points;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, stored;
    int count = 0;
    words >> key >> stored >> count;
    if (key != "tracking::" + name) continue;
    std::string word;
    while (words >> word) {
      std::uint32_t frame = 0;
      glm::vec3 p(0.0f);
      // sscanf returns how many fields it converted. A word cut short, such as "2:1.5,3", gives 3
      // and is reported instead of passing as a point with a zero in it.
      EXPECT_EQ(std::sscanf(word.c_str(), "%u:%f,%f,%f", &frame, &p.x, &p.y, &p.z), 4) << word;
      points[frame] = p;
    }
    // The record's own count has to match the distinct time points read. A time point listed twice
    // would fall together in the map and show up here as one too few.
    EXPECT_EQ(static_cast<int>(points.size()), count) << line;
  }
  return points;
}

TEST_F(PointTracerTest, AReleasePutsTheShownTimePointsPointAtTheTipOncePerTimePoint) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(2);
  const glm::vec3 first = D(20.0f, 30.0f, 40.0f);
  const glm::vec3 second = D(24.0f, 28.0f, 44.0f);
  m_controller->pulses.clear();
  Click(first);
  ASSERT_EQ(m_controller->pulses.size(), 1u) << "one pulse per placed point";
  EXPECT_EQ(m_controller->pulses[0].strength, 1.0f);
  std::map<std::uint32_t, glm::vec3> stored = RecordPoints(StoredTraces(), "Red");
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored.begin()->first, 2u);
  // The store keeps voxel units: the data point over the voxel size.
  EXPECT_TRUE(Close(stored.begin()->second, first / k_voxelSize, 1e-3f));

  Click(second);
  stored = RecordPoints(StoredTraces(), "Red");
  ASSERT_EQ(stored.size(), 1u) << "a second release in the same time point keeps one point";
  // at() throws if time point 2 is missing, so this also shows that the second release kept the
  // key and replaced only the position.
  EXPECT_TRUE(Close(stored.at(2), second / k_voxelSize, 1e-3f));

  // Another time point, another colour chosen in the panel.
  ShowFrame(4);
  Send("3");
  Click(first);
  // The first colour's record still holds its single point: choosing another colour sends new
  // points to that colour's record and leaves the earlier one alone.
  EXPECT_EQ(RecordPoints(StoredTraces(), "Red").size(), 1u);
  const std::map<std::uint32_t, glm::vec3> green = RecordPoints(StoredTraces(), "Green");
  ASSERT_EQ(green.size(), 1u);
  EXPECT_TRUE(Close(green.at(4), first / k_voxelSize, 1e-3f));
}

TEST_F(PointTracerTest, EraseModeRemovesOnlyThePointWithinReach) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const VF::TexturePtr erase = TextureManager::GetInstance().GetTexture("erase.pvr", true);
  const VF::TexturePtr draw = TextureManager::GetInstance().GetTexture("new.pvr", true);
  EXPECT_EQ(IconOf(*radial, RadialSection::Down), erase);
  EXPECT_EQ(radial->GetSectionLabel(RadialSection::Down), "Draw Mode");
  ChooseSection(*radial, m_controller, RadialSection::Down);
  // The panel offers colours 0 to 6; index 7, one past them, stands for the eraser. Erase mode is
  // therefore a value of the colour index, and leaving it has to bring back the index that was set
  // before.
  EXPECT_EQ(scene->GetColorIndex(), 7);
  EXPECT_EQ(scene->GetColorName(), "Eraser");
  EXPECT_EQ(IconOf(*radial, RadialSection::Down), draw);
  ChooseSection(*radial, m_controller, RadialSection::Down);
  EXPECT_EQ(scene->GetColorIndex(), 0) << "the second toggle brings the colour back";
  EXPECT_EQ(IconOf(*radial, RadialSection::Down), erase);
  EXPECT_EQ(radial->GetSectionLabel(RadialSection::Down), "Erase Mode");

  // 0.01 in the room is 0.005 data units at scale 2.
  const float reach = PointTracerLogic::k_eraseReach / m_placement.scale;
  const glm::vec3 point = D(30.0f, 30.0f, 30.0f);
  // Normalised, so that a case's distance is exactly the length of the offset from the point, in
  // data units.
  const glm::vec3 away = glm::normalize(glm::vec3(1.0f, -2.0f, 0.5f));
  struct Case {
    const char* name;
    float distance;
    bool erased;
  };
  // With a reach of 0.005 data units the tip lies 0, 0.003, 0.007 and 0.25 away. The two middle
  // cases keep well clear of the limit, so rounding in the way from data to room and back cannot
  // decide them.
  const Case cases[] = {{"on the point", 0.0f, true},
                        {"within reach", 0.6f * reach, true},
                        {"just beyond", 1.4f * reach, false},
                        {"far", 50.0f * reach, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are colour, time point and position. Both points are put in again for each
    // case, because the case before may have erased the first one.
    Traces().InsertPoint(1, 3, point);
    // A second point of the same trace, about 8.7 data units off and so out of reach in all four
    // cases. It shows that the eraser takes one point and not the whole trace.
    Traces().InsertPoint(1, 0, point + glm::vec3(5.0f));
    // Set directly and not through the radial section, so the section's icon and label do not
    // change with it.
    scene->SetColorIndex(7);
    m_controller->pulses.clear();
    Aim(point + c.distance * away);
    EXPECT_TRUE(Press(*logic, IController::Trigger));
    EXPECT_TRUE(Release(*logic, IController::Trigger));
    const std::map<std::uint32_t, glm::vec3> stored = RecordPoints(StoredTraces(), "Orange");
    EXPECT_EQ(stored.count(3), c.erased ? 0u : 1u);
    EXPECT_EQ(stored.count(0), 1u) << "the farther point stays";
    EXPECT_TRUE(m_controller->pulses.empty()) << "erasing gives no pulse";
  }

  // A colour from the panel leaves erase mode; the section keeps its face
  // until it is next chosen.
  scene->SetColorIndex(7);
  const std::string label = radial->GetSectionLabel(RadialSection::Down);
  Send("5");
  EXPECT_EQ(scene->GetColorIndex(), 5);
  EXPECT_EQ(scene->GetColorName(), "Blue");
  EXPECT_EQ(radial->GetSectionLabel(RadialSection::Down), label);
}

TEST_F(PointTracerTest, ThePanelTakesWholeColourNumbersOnlyAndFollowsTheColour) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // The test owns the panel and radio points into it, so the panel has to live until the last look
  // at the radio button.
  std::unique_ptr<VF::GUI::Element> panel = menu->BuildMenu();
  ASSERT_NE(panel, nullptr);
  auto* radio = dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel.get(), "tracer_color_radio_button"));
  ASSERT_NE(radio, nullptr);
  // Seven options for the colours 0 to 6. The eraser has none, which is why erase mode leaves the
  // selection at -1 further down.
  ASSERT_EQ(radio->GetOptionCount(), 7);
  EXPECT_EQ(radio->GetSelectedIndex(), 0);
  Send("4");
  EXPECT_EQ(scene->GetColorIndex(), 4);
  EXPECT_EQ(radio->GetSelectedIndex(), 4);
  struct Case {
    const char* argument;
  };
  // Lenient parsers such as atoi or strtol would read a 3 out of "3 ", " 3", "+3" and "3.0", so
  // the whole argument has to be digits. "7" is a whole number but the eraser's index, which the
  // panel may not choose, and the last entry is too large for 64 bits.
  const Case refused[] = {{""}, {"x"}, {"3 "}, {" 3"}, {"+3"}, {"3.0"}, {"0x3"}, {"-1"}, {"7"}, {"8"},
                          {"99999999999999999999"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string("argument \"") + c.argument + "\"");
    // Made anew for each argument, so that a message logged for an earlier one cannot satisfy the
    // checks below.
    TestSupport::LogCapture log;
    Send(c.argument);
    EXPECT_EQ(scene->GetColorIndex(), 4);
    EXPECT_EQ(radio->GetSelectedIndex(), 4);
    EXPECT_TRUE(log.Has("select_tracer_color")) << log.Text();
    // The argument is looked for in its quotes, which is what makes a stray blank, as in "3 ",
    // visible in the log.
    EXPECT_TRUE(log.Has(std::string("\"") + c.argument + "\"")) << log.Text();
  }
  Send("2", "some_other_event");
  EXPECT_EQ(scene->GetColorIndex(), 4) << "other names are ignored";
  // Erase mode checks no option; leaving it checks the colour again.
  logic->ToggleEraseMode();
  EXPECT_EQ(radio->GetSelectedIndex(), -1);
  logic->ToggleEraseMode();
  EXPECT_EQ(radio->GetSelectedIndex(), 4);
}

TEST_F(PointTracerTest, PullingTheTriggerShowsDashedLinesToBothNeighbours) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(2);
  const glm::vec3 lower = D(10.0f, 12.0f, 14.0f);
  const glm::vec3 upper = D(40.0f, 34.0f, 30.0f);
  // Time points 0 and 4 hold points while 2 is shown and 1 and 3 are empty. The lines therefore
  // have to find the nearest time points that hold a point on either side, not just the adjacent
  // ones.
  Traces().InsertPoint(0, 0, lower);
  Traces().InsertPoint(0, 4, upper);
  const glm::vec3 tipData = D(25.0f, 26.0f, 27.0f);
  Aim(tipData);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  const float radius = Traces().GetDefaultPointRadius();
  struct Case {
    const char* name;
    float pull;
    int lines;
  };
  // A pull of 0.01 must still count as released and 0.4 as pulled. The threshold lies somewhere
  // between them and is not pinned down here.
  for (const Case& c : {Case{"released", 0.0f, 0}, Case{"barely", 0.01f, 0}, Case{"pulled", 0.4f, 2}}) {
    SCOPED_TRACE(c.name);
    m_controller->axes[1] = glm::vec2(c.pull, 0.0f);
    // Emptied before each update, so that the counts below cover the geometry of this one update
    // only.
    renderer.Clear(false);
    logic->Update(k_frame);
    const std::vector<GeometryVertex>& v = renderer.GetVertices();
    const std::vector<std::uint32_t>& lines = renderer.GetLineIndices();
    const std::vector<std::uint32_t>& points = renderer.GetPointIndices();
    // The one point is the cursor. The neighbours get lines but are not drawn as points by this
    // update.
    ASSERT_EQ(points.size(), 1u) << "the cursor";
    const GeometryVertex& cursor = v.at(points[0]);
    const glm::vec3 tip = RoomOf(m_placement, tipData);
    EXPECT_TRUE(Close(cursor.position, tip, 1e-3f));
    EXPECT_EQ(glm::ivec4(cursor.colour[0], cursor.colour[1], cursor.colour[2], cursor.colour[3]),
              glm::ivec4(240, 0, 15, 255));
    if (c.lines == 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    Json::Value request(Json::objectValue);
    // The order matters: the renderer's dashes are compared one by one with the model's, first
    // those from the earlier time point, then those from the later one. Each line runs from the
    // neighbour to the tip, so the dashes start at the neighbour.
    for (const glm::vec3& n : {lower, upper}) {
      Json::Value line(Json::objectValue);
      line["from"] = Vec(RoomOf(m_placement, n));
      line["to"] = Vec(tip);
      line["dash"] = 0.02;
      request["lines"].append(line);
    }
    const Json::Value model = TestSupport::RunScriptOracle("pointtracer_model.py", "dashes", request)["lines"];
    std::size_t pair = 0;
    for (const Json::Value& dashes : model) {
      for (const Json::Value& dash : dashes) {
        // The same as pair < lines.size(). With four indices, pair 4 gives 5 < 5 and stops the
        // test before at() would throw.
        ASSERT_LT(pair + 1, lines.size() + 1) << "fewer dashes than the model's";
        const GeometryVertex& a = v.at(lines.at(pair));
        const GeometryVertex& b = v.at(lines.at(pair + 1));
        const glm::vec3 ma(dash[0][0].asFloat(), dash[0][1].asFloat(), dash[0][2].asFloat());
        const glm::vec3 mb(dash[1][0].asFloat(), dash[1][1].asFloat(), dash[1][2].asFloat());
        EXPECT_TRUE(Close(a.position, ma, 2e-3f)) << "dash " << pair / 2;
        EXPECT_TRUE(Close(b.position, mb, 2e-3f)) << "dash " << pair / 2;
        EXPECT_FLOAT_EQ(a.size, radius * 0.5f);
        // The lines have the colour of the cursor but an alpha of 100 instead of 255, and half the
        // default point radius as their size.
        EXPECT_EQ(glm::ivec4(a.colour[0], a.colour[1], a.colour[2], a.colour[3]), glm::ivec4(240, 0, 15, 100));
        pair += 2;
      }
    }
    // The loop above only notices dashes that are missing. This catches extra ones that the
    // renderer drew after the last of the model's.
    EXPECT_EQ(pair, lines.size()) << "as many dashes as the model's";
  }
}

// One jog wheel run against the model: the finger's path, the frame times
// and what the project does, step by step.
struct JogStep {
  bool touch;
  glm::vec2 axis;
  float dt;
  // The default lets the paths be written as {touch, axis, dt}; only a path that plays has to set
  // it.
  bool playing = false;
};

// Gives steps + 1 positions, both ends included, with the angles in radians and a falling angle
// running clockwise. Circle(0, -0.9, 10, dt) gives 11 positions 0.09 rad apart. The angle is
// divided by steps, so it must be at least 1; equal ends give a finger held still.
std::vector<JogStep> Circle(float from, float to, int steps, float dt, float r = 0.9f) {
  std::vector<JogStep> path;
  for (int i = 0; i <= steps; ++i) {
    const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
    path.push_back({true, r * glm::vec2(std::cos(a), std::sin(a)), dt});
  }
  return path;
}

class PointTracerJogTest : public PointTracerTest {
 protected:
  // Runs the path and compares every step with the model. A time point
  // that is loading is given frames to arrive after the step that loaded
  // it only when `settle` is set.
  void Run(const std::vector<JogStep>& path, bool settle) {
    // The whole path runs first and is sent to the model in one request. The model does not
    // imitate the project: it is told at each step which time point was shown and whether the
    // series was playing or busy, and works out only the wheel from that.
    Json::Value request(Json::objectValue);
    request["frames"] = m_project->GetFrameCount();
    request["hz"] = m_project->GetFrameHzValue();
    struct Seen {
      float wheelAngle, stepAngle, velocity;
      int target;
      bool pending, pulse;
      int load;
    };
    std::vector<Seen> seen;
    bool touching = false;
    for (const JogStep& s : path) {
      m_controller->axes[0] = s.axis;
      // Touch and untouch events are sent only when the state changes, as a finger going down or
      // up would send them. In between, the wheel sees nothing but the changing axis.
      if (s.touch && !touching) scene->OnTouch(m_controller, nullptr, IController::Touchpad);
      if (!s.touch && touching) scene->OnUntouch(m_controller, nullptr, IController::Touchpad);
      touching = s.touch;
      m_project->SetPlayState(s.playing, false);
      Json::Value step(Json::objectValue);
      step["touch"] = s.touch;
      // JSON has no notation for NaN or infinity, and some paths hold both, so the axis and the
      // frame time go through Number instead of being stored directly.
      step["axis"].append(Number(s.axis.x));
      step["axis"].append(Number(s.axis.y));
      step["dt"] = Number(s.dt);
      // The project's state has to be read before the update, which may itself load a time point.
      // Read afterwards, the model would be given the result as its input.
      step["current"] = m_project->GetCurrentFrameId();
      step["playing"] = m_project->IsPlaying();
      step["busy"] = m_project->IsBusy();
      request["steps"].append(step);
      const int before = m_project->GetCurrentFrameId();
      m_controller->pulses.clear();
      scene->Update(s.dt);
      const int after = m_project->GetCurrentFrameId();
      // A load is recognised by the shown time point changing during the update: from 0 to 1 is
      // recorded as 1, no change as -1. The model's null is turned into the same -1 below.
      seen.push_back({scene->wheelAngle, scene->stepAngle, scene->angularVelocity, scene->targetFrame,
                      scene->loadPending, !m_controller->pulses.empty(), after != before ? after : -1});
      if (!m_controller->pulses.empty()) EXPECT_EQ(m_controller->pulses.size(), 1u);
      // Lets the load finish before the next step, so that the series is idle again when the wheel
      // next wants to load. Playback is stopped for the wait and set again from the path at the
      // next step. The frame budget ends the wait if the load never finishes.
      if (settle && after != before) {
        m_project->SetPlayState(false, false);
        for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
      }
    }
    m_project->SetPlayState(false, false);
    const Json::Value model = TestSupport::RunScriptOracle("pointtracer_model.py", "jog", request)["steps"];
    // The loop below uses one index for both lists, so different lengths have to end the run here.
    ASSERT_EQ(model.size(), seen.size());
    int steps = 0, loads = 0;
    for (Json::ArrayIndex i = 0; i < model.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Json::Value& m = model[i];
      const Seen& s = seen[i];
      EXPECT_NEAR(s.wheelAngle, m["wheelAngle"].asFloat(), 1e-3f);
      EXPECT_NEAR(s.stepAngle, m["stepAngle"].asFloat(), 1e-3f);
      // The velocity is an angle divided by a short frame time, so it can grow large and the
      // tolerance grows with it: 0.01 near zero, 0.02 at a velocity of 100.
      EXPECT_NEAR(s.velocity, m["velocity"].asFloat(), 1e-2f + 1e-4f * std::fabs(m["velocity"].asFloat()));
      // Fatal, unlike the others: once the target is off by a step, the steps after it would
      // mostly repeat the same failure.
      ASSERT_EQ(s.target, m["target"].asInt());
      EXPECT_EQ(s.pending, m["pending"].asBool());
      EXPECT_EQ(s.pulse, m["pulse"].asBool());
      EXPECT_EQ(s.load, m["load"].isNull() ? -1 : m["load"].asInt());
      steps += s.pulse ? 1 : 0;
      loads += s.load >= 0 ? 1 : 0;
    }
    // Counted from what the tool did, not from the model, so that a test can demand that something
    // happened: a path on which nothing moved would agree with the model too. After a fatal
    // failure above, the counts of the run before remain.
    m_steps = steps;
    m_loads = loads;
  }

  // The wheel as the tool's configuration leaves it.
  void ResetWheel() {
    // The scene outlives a project and a round of a test, so the wheel's state would be carried
    // over. The target becomes 0, which is why both callers show time point 0 first.
    scene->touching = false;
    scene->lastTouchDirection = glm::vec2(0.0f);
    scene->wheelAngle = scene->stepAngle = scene->angularVelocity = 0.0f;
    scene->targetFrame = scene->syncTimer = 0;
    scene->loadPending = false;
  }

  int m_steps = 0;
  int m_loads = 0;
};

std::vector<JogStep> Join(std::initializer_list<std::vector<JogStep>> parts) {
  std::vector<JogStep> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Steps with the finger off the pad, during which the wheel can coast. They also leave playing at
// false, so a rest after a playing path stops playback.
std::vector<JogStep> Rest(int steps, float dt) {
  return std::vector<JogStep>(static_cast<std::size_t>(steps), JogStep{false, glm::vec2(0.0f), dt});
}

TEST_F(PointTracerJogTest, TurnsStepLoadAndWrapAsTheModelDoes) {
  ASSERT_NE(OpenPlaced(), nullptr);
  m_project->SetFrameHzIndex(1, false);  // 1 per second: one time point a step
  ASSERT_EQ(m_project->GetFrameHzValue(), 1.0f);
  const float pi = 3.14159265f;
  // Clockwise (forward) three eighths, a rest for the load, then
  // anticlockwise past the first time point (wrapping to the last), a
  // flick that coasts, a resting finger inside the dead ring.
  std::vector<JogStep> path = Join({Circle(0.0f, -1.5f * pi, 24, 1.0f / 60.0f), Rest(10, 1.0f / 60.0f),
                                    Circle(0.5f * pi, 2.0f * pi, 30, 1.0f / 90.0f), Rest(40, 1.0f / 60.0f),
                                    Circle(0.0f, 0.0f, 5, 1.0f / 60.0f, 0.2f)});
  Run(path, true);
  // A step takes an eighth of a turn, pi/4. The two arcs of 1.5 pi make six eighths each, about
  // twelve steps in all, so eight leaves room.
  EXPECT_GE(m_steps, 8) << "the path should have stepped";
  EXPECT_GE(m_loads, 2) << "and loaded";
}

TEST_F(PointTracerJogTest, LoadsWaitForABusySeriesAndFollowPlayback) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // One time point per second keeps the stride at 1, so each step of the wheel moves the target to
  // the adjacent time point.
  m_project->SetFrameHzIndex(1, false);
  const float pi = 3.14159265f;
  std::vector<JogStep> forward = Circle(0.0f, -0.6f * pi, 12, 1.0f / 60.0f);
  // Loading without settling: the next step's load waits while the series
  // is busy. Then playback takes the target along.
  std::vector<JogStep> playing = Circle(-0.6f * pi, -1.2f * pi, 12, 1.0f / 60.0f);
  for (JogStep& s : playing) s.playing = true;
  Run(Join({forward, Rest(8, 1.0f / 60.0f), Circle(0.0f, -0.6f * pi, 12, 1.0f / 60.0f), Rest(8, 1.0f / 60.0f),
            playing, Rest(8, 1.0f / 60.0f)}),
      false);
  // Only a lower limit, because how many loads get through depends on how long the series stays
  // busy. The comparison holds either way, since the busy flag seen at each step is handed to the
  // model.
  EXPECT_GE(m_loads, 1);
}

TEST_F(PointTracerJogTest, FrameTimesThatAreNoTimeAndFingersThatAreNoPointKeepTheWheelSound) {
  ASSERT_NE(OpenPlaced(), nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<JogStep> path = Circle(0.0f, -0.3f, 6, 1.0f / 60.0f);
  // The finger moves on by 0.05 rad from its last position in each of these steps, so there is an
  // angle to turn but no usable time to divide it by for a velocity.
  for (float dt : {0.0f, -0.01f, nan, inf}) {
    const glm::vec2 last = path.back().axis;
    const float a = std::atan2(last.y, last.x) - 0.05f;
    path.push_back({true, 0.9f * glm::vec2(std::cos(a), std::sin(a)), dt});
  }
  // A finger position that is no number turns nothing.
  for (const glm::vec2& axis : {glm::vec2(inf, 0.2f), glm::vec2(0.5f, nan), glm::vec2(-inf, -inf)})
    path.push_back({true, axis, 1.0f / 60.0f});
  // An ordinary position after the broken ones, so that the run also covers how the wheel picks
  // the finger up again.
  path.push_back({true, glm::vec2(0.9f, 0.0f), 1.0f / 60.0f});
  Run(Join({path, Rest(5, nan), Rest(5, 1.0f / 60.0f)}), true);
  // A NaN that once got into one of these sums would stay in it through every later step, so
  // looking at the end of the path is enough.
  for (float v : {scene->wheelAngle, scene->stepAngle, scene->angularVelocity}) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(PointTracerJogTest, APlaybackRateStepsThatManyTimePointsWhenTheSeriesIsLongEnough) {
  struct Case {
    int frames;
    int stride;
  };
  // At 5 time points per second, ten time points take a stride of 5, so one step goes from 0 to 5.
  // With three the stride falls back to 1 and the step ends at 1.
  for (const Case& c : {Case{10, 5}, Case{3, 1}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " time points");
    ASSERT_NE(OpenPlaced(c.frames), nullptr);
    m_project->SetFrameHzIndex(3, false);
    ASSERT_EQ(m_project->GetFrameHzValue(), 5.0f);
    ShowFrame(0);
    // Needed between the rounds: the first ends at time point 5, which the series of three does
    // not have.
    ResetWheel();
    // One eighth and a bit, clockwise: one step forward.
    Run(Join({Circle(0.0f, -0.9f, 10, 1.0f / 60.0f), Rest(12, 1.0f / 60.0f)}), true);
    // 0.9 rad is past one eighth of a turn (0.785) and well short of two (1.571), so exactly one
    // step is due.
    EXPECT_EQ(m_steps, 1);
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.stride);
    CloseProject();
  }
}

// What the session hears of the jog wheel: a step of a series that neither
// plays nor loads is loaded at the next synchronisation, within 100 ms of
// the step, and shared once as the new time point; a step while the
// series plays loads and shares nothing and the wheel follows playback.
TEST_F(PointTracerJogTest, AStepsLoadIsSharedWithinASynchronisationOnlyWhileTheSeriesIsIdle) {
  ASSERT_NE(OpenPlaced(), nullptr);
  struct Case {
    const char* name;
    bool playing;
    std::vector<std::string> shared;
    int shown;
  };
  const Case cases[] = {{"idle", false, {"MultiplayerClient::UpdateTimepointID(1)"}, 1}, {"playing", true, {}, 0}};
  const float dt = 1.0f / 60.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowFrame(0);
    ResetWheel();
    m_project->SetPlayState(c.playing, false);
    // Cleared only after the time point and the play state are set, so that whatever those two
    // calls record is not counted as coming from the wheel.
    ShellTrace::Clear();
    // One eighth and a bit, clockwise: one step forward, then the finger
    // rests on the pad until two synchronisations have passed.
    std::vector<JogStep> path = Circle(0.0f, -0.9f, 10, dt);
    // Fourteen more frames at 1/60 s are about 0.23 s, enough for two synchronisations 100 ms
    // apart. The finger stays down at its last position, so the wheel neither turns nor coasts
    // into another step.
    path.resize(path.size() + 14, JogStep{true, path.back().axis, dt});
    scene->OnTouch(m_controller, nullptr, IController::Touchpad);
    // The clock adds up the frame times handed to the wheel, so the result does not depend on the
    // speed of the machine. -1 means that the event has not happened.
    float clock = 0.0f, stepAt = -1.0f, loadAt = -1.0f;
    std::vector<float> syncs;  // when the wheel synchronised with the series
    for (const JogStep& s : path) {
      m_controller->axes[0] = s.axis;
      m_controller->pulses.clear();
      const int before = m_project->GetCurrentFrameId();
      scene->Update(s.dt);
      clock += s.dt;
      if (!m_controller->pulses.empty() && stepAt < 0.0f) stepAt = clock;
      if (m_project->GetCurrentFrameId() != before && loadAt < 0.0f) loadAt = clock;
      // A timer at zero right after an update is taken as the sign that this update synchronised.
      if (scene->syncTimer == 0) syncs.push_back(clock);
    }
    scene->OnUntouch(m_controller, nullptr, IController::Touchpad);
    m_project->SetPlayState(false, false);
    ASSERT_GE(stepAt, 0.0f) << "the path did not step";
    ASSERT_GE(syncs.size(), 2u);
    // A synchronisation can only happen in an update, so up to one frame may come on top of the
    // 100 ms: at most about 0.117 s here, with a little added for the rounding of the clock.
    for (std::size_t i = 1; i < syncs.size(); ++i)
      EXPECT_LE(syncs[i] - syncs[i - 1], 0.1f + dt + 1e-4f) << "synchronisations further apart than 100 ms";
    std::vector<std::string> shared;
    for (const std::string& e : ShellTrace::Entries())
      if (e.find("TimepointID") != std::string::npos) shared.push_back(e);
    // Comparing the whole lists also checks the number of messages: sharing the same time point
    // twice would fail.
    EXPECT_EQ(shared, c.shared);
    EXPECT_EQ(m_project->GetCurrentFrameId(), c.shown);
    EXPECT_EQ(scene->targetFrame, c.shown);
    if (c.playing) {
      EXPECT_LT(loadAt, 0.0f) << "a playing series was loaded";
    } else {
      ASSERT_GE(loadAt, 0.0f) << "the step was never loaded";
      float firstSync = -1.0f;
      for (float t : syncs)
        if (t >= stepAt) {
          firstSync = t;
          break;
        }
      // Exact equality is right although these are floats: both are copies of the clock taken in
      // the same pass of the loop. A synchronisation in the very update that stepped counts as the
      // first one.
      EXPECT_EQ(loadAt, firstSync) << "the step was not loaded at the first synchronisation after it";
    }
    // Lets a load that is still running finish, so that it cannot reach into the next round.
    for (int i = 0; i < k_frameBudget && m_project->IsBusy(); ++i) Frame();
  }
}

TEST_F(PointTracerTest, TheScreenNamesTheTargetTimePointAndTheColour) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(3);
  // The wheel follows what was shown elsewhere at its next synchronisation.
  for (int i = 0; i < 8; ++i) scene->Update(1.0f / 60.0f);
  ASSERT_EQ(scene->targetFrame, 3);
  TabletScreenModel::ExpectShows(TabletScreenModel::Read(scene->GetScreen()),
                                 {{{{"Frame: ", nullptr}, {"3", "a0a010ff"}}, 10, 30},
                                  {{{"Color: ", nullptr}, {"Red", "a0a010ff"}}, 10, 60}});
  logic->ToggleEraseMode();
  // The screen is read after one more update, so the toggle by itself need not have redrawn it.
  // Only the colour's line changes; the time point stays as it was.
  scene->Update(1.0f / 60.0f);
  TabletScreenModel::ExpectShows(TabletScreenModel::Read(scene->GetScreen()),
                                 {{{{"Frame: ", nullptr}, {"3", "a0a010ff"}}, 10, 30},
                                  {{{"ERASER MODE", "aa2222ff"}}, 10, 60}});
}

TEST_F(PointTracerTest, ASeriesOfOneTimePointMakesTheToolUnavailable) {
  // A missing project does not count as a reason: the tool becomes unavailable only through an
  // open series that is too short. Two time points, the smallest series to step through, are
  // enough below.
  EXPECT_FALSE(logic->IsUnavailable()) << "without a project";
  ASSERT_NE(OpenPlaced(1), nullptr);
  EXPECT_TRUE(logic->IsUnavailable());
  CloseProject();
  ASSERT_NE(OpenPlaced(2), nullptr);
  ASSERT_EQ(m_project->GetFrameCount(), 2);
  EXPECT_FALSE(logic->IsUnavailable());
}

TEST_F(PointTracerTest, ATraceOfAMillionPointsDrawsTheCursorAndItsTwoNeighboursOnly) {
  ASSERT_NE(OpenPlaced(), nullptr);
  ShowFrame(2);
  // Filled in memory: each insert would rewrite the whole record.
  PointTraceManager::Trace::PointMap& red = Traces().GetTraces()[0].pointMap;
  for (std::uint32_t f = 0; f < 1000000; ++f)
    if (f != 2) red[f] = D(static_cast<float>(f % 64), static_cast<float>((f / 64) % 64), static_cast<float>(f % 7));
  const glm::vec3 tip = D(30.0f, 30.0f, 30.0f);
  Aim(tip);
  m_controller->axes[1] = glm::vec2(0.5f, 0.0f);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  logic->Update(k_frame);
  EXPECT_EQ(renderer.GetPointIndices().size(), 1u);
  // The cursor and the dashes of the two lines to the neighbours (frames 1
  // and 3), as many as the model cuts them into: nothing of the other
  // points.
  Json::Value request(Json::objectValue);
  for (std::uint32_t f : {1u, 3u}) {
    Json::Value line(Json::objectValue);
    line["from"] = Vec(RoomOf(m_placement, red.at(f)));
    line["to"] = Vec(RoomOf(m_placement, tip));
    line["dash"] = 0.02;
    request["lines"].append(line);
  }
  const Json::Value model = TestSupport::RunScriptOracle("pointtracer_model.py", "dashes", request)["lines"];
  ASSERT_EQ(model.size(), 2u);
  const std::size_t dashes = model[0].size() + model[1].size();
  // Each dash takes two indices and two vertices of its own, and the cursor adds the one further
  // vertex counted in the next line.
  EXPECT_EQ(renderer.GetLineIndices().size(), 2 * dashes);
  EXPECT_EQ(renderer.GetVertices().size(), 2 * dashes + 1);
  // The eraser finds the nearest of them.
  const PointTraceManager::NearestPoint n = Traces().GetNearestPoint(red.at(1000));
  EXPECT_EQ(n.colorId, 0);
  m_controller->axes[1] = glm::vec2(0.0f);
}

TEST_F(PointTracerTest, ATipThatIsNoPointPlacesNothing) {
  ASSERT_NE(OpenPlaced(), nullptr);
  // A NaN position spreads through every transform into the tip. The Trigger is still consumed as
  // usual, but no trace may gain a point and the cursor is not drawn.
  m_controller->SetPosition(glm::vec3(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(Press(*logic, IController::Trigger));
  EXPECT_TRUE(Release(*logic, IController::Trigger));
  // All traces are looked at, not just the chosen colour's, so a point that landed under another
  // colour would be noticed as well.
  for (const PointTraceManager::Trace& t : Traces().GetTraces()) EXPECT_TRUE(t.pointMap.empty());
  m_core->GetGeometryRenderer()->Clear(false);
  logic->Update(k_frame);
  EXPECT_TRUE(m_core->GetGeometryRenderer()->GetPointIndices().empty());
}

}  // namespace
