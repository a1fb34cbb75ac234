// The radial menus without GL, against scripts/radial_model.py (numpy,
// float32 where the controller's numbers are): the section a touch selects
// over a grid of touches for both menus; then scripted sessions of the
// four- and six-section menus in either hand, touchpad and pointer mode,
// step by step: the callbacks and pulses in order, the views shown and
// hidden, the opening animation, the active mask, the selected section,
// the transform handed to the display (facing anchor and controller-
// attached), the section panels' colours, what reaches the peers, and the
// pick widgets. Then the section table, bad sections and kinds, what the
// menus are told about the root, and the swipe gesture being stopped.
//
// The panel here is a tree built like the shipped documents (a child per
// section with an icon child); the shipped documents themselves, icons and
// drawing are radialmenuicons_test.cpp's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "support/dataarchive.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/swipehandler.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/narrationplayerprobe.h"

namespace {

using VF::GUI::Element;
namespace S = RadialSection;
namespace K = RadialEventKind;

// An absolute bound, used by RunStep for the entries of the display transform and for the widget
// positions. Colours have their own, looser bound in Near.
constexpr double k_tolerance = 1e-5;
// Reaches the model as the string "nan" through Number, and is also written straight into touches,
// positions and one matrix.
const float k_nan = std::numeric_limits<float>::quiet_NaN();
// Indexed by event kind, 0 to 3. Rig joins the name and the section number into log lines such as
// "enter 3", and RunStep compares those as text with the model's events, so the spelling and the
// order here are part of the contract with the script.
const char* const k_kindNames[4] = {"enter", "leave", "select", "hover"};
// The theme's "AccentSolid" (resources/Menus/_ColorVariables.xml) and the
// grey of the other sections, as sRGB.
const glm::vec4 k_accent(41.0f / 255.0f, 128.0f / 255.0f, 185.0f / 255.0f, 1.0f);
const glm::vec4 k_grey(40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f);

// The proxies keep colours linear.
glm::vec4 Linear(const glm::vec4& srgb) {
  // Alpha is passed through unchanged. A grey channel of 40/255, about 0.157, becomes about 0.017.
  return glm::vec4(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
}

// Compares channel by channel, alpha included, so a panel with the right colour but another
// opacity does not match.
bool Near(const glm::vec4& a, const glm::vec4& b) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(a[i] - b[i]) > 1e-4f) return false;
  }
  return true;
}

// A panel shaped like the shipped documents: a child per section, each
// with an icon child, and the centre.
std::unique_ptr<Element> Panel(const std::vector<int>& sections) {
  auto root = std::make_unique<Element>();
  root->Init("Panel", nullptr);
  // The section lists leave the centre out, so it is added here and every panel gets one.
  std::vector<int> all = sections;
  all.push_back(S::Center);
  for (int section : all) {
    auto child = std::make_unique<Element>();
    child->Init(RadialSectionName(section), nullptr);
    // A starting colour that is neither the accent nor the grey: its alpha is 0.9 where both of
    // those have 1. RunStep therefore reports "document" for a child until the menu has coloured
    // it.
    child->GetProxy().SetColor(glm::vec4(0.3f, 0.2f, 0.1f, 0.9f));
    auto icon = std::make_unique<Element>();
    icon->Init(RadialSectionName(section) + "Icon", nullptr);
    // The icon is handed over before the child is moved into the root, because after that move the
    // local pointer is empty.
    child->AddChild(std::move(icon));
    root->AddChild(std::move(child));
  }
  return root;
}

// The sections that get a panel child in the four-section menu. RunStep looks colours up by child
// name, so the order in this list does not affect that check.
const std::vector<int> k_four = {S::Up, S::Down, S::Left, S::Right};
// Also the order in which the oblique pointer session visits the widgets, which ends on Right and
// then has to move back to DownLeft.
const std::vector<int> k_six = {S::UpRight, S::DownRight, S::UpLeft, S::DownLeft, S::Left, S::Right};

// JSON has no literal for NaN, so it travels as the string "nan". Infinity is not converted, which
// is why the infinite touch is checked directly against the menus and is not sent to the model.
Json::Value Number(float value) { return std::isnan(value) ? Json::Value("nan") : Json::Value(value); }

std::string Quote(const std::string& path) { return TestSupport::ShellQuote(path); }

// Hands the request over in a file and takes the answer from the command's output. A failing
// script is reported with that output but does not stop the caller, so the callers assert the size
// of the answer before they index into it.
Json::Value RunModel(const Json::Value& request) {
  // Has to stay in scope until the command has finished, since the script reads the request from
  // this directory.
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "request.json", TestSupport::CompactJson(request));
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              Quote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/radial_model.py") + " " +
                              Quote((dir / "request.json").string());
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  return TestSupport::ParseJson(output);
}

// A controller whose pulses go into the session's log beside the callbacks.
class LoggingController : public TestSupport::TestController {
 public:
  // The log is borrowed, so it must outlive the controller.
  explicit LoggingController(std::vector<std::string>* log) : m_log(log) {}
  void SetVibration(float strength, int axis) override {
    // The base class is called too, because RunAgainstModel later reads the axis and strength of
    // each pulse from its list. The log line carries the strength alone.
    TestController::SetVibration(strength, axis);
    // Room enough: "pulse " takes 6 characters and %g of a float about a dozen more. A strength of
    // 1 gives "pulse 1".
    char text[32];
    std::snprintf(text, sizeof(text), "pulse %g", static_cast<double>(strength));
    m_log->push_back(text);
  }

 private:
  std::vector<std::string>* m_log;
};

// One input of a session and the call that follows it. An optional left empty means "as the step
// before left it": RunStep then does not touch that part of the controller, and CaseJson leaves
// the key out of the request.
struct Step {
  std::string op;  // press, unpress, untouch, update, show
  // Passed on for press, unpress and untouch; update and show do not use it in RunStep.
  int button = VF::VR::IController::Touchpad;
  std::optional<glm::vec2> axis;
  std::optional<glm::vec3> position;
  std::optional<glm::mat4> orientation;
  std::optional<bool> grip;
  // Read by RunStep for "show" alone.
  bool visible = false;

  // The setters return the step itself so that they chain on a temporary, as in Update().Axis(0,
  // 0.9). The finished step is copied into the list before the temporary ends.
  Step& Axis(float x, float y) {
    axis = glm::vec2(x, y);
    return *this;
  }
  Step& Pose(const glm::vec3& p, const glm::mat4& m) {
    position = p;
    orientation = m;
    return *this;
  }
  // With the unturned controller of an unturned world, the pointer tip
  // lies 0.07 below the position.
  Step& Tip(const glm::vec3& tip) { return Pose(tip + glm::vec3(0.0f, 0.0f, 0.07f), glm::mat4(1.0f)); }
  // The grip stays as set for the following steps until another step changes it.
  Step& Grip(bool held) {
    grip = held;
    return *this;
  }
};

Step Op(const char* op, int button = VF::VR::IController::Touchpad) {
  Step step;
  step.op = op;
  step.button = button;
  return step;
}
Step Press(int button = VF::VR::IController::Touchpad) { return Op("press", button); }
Step Unpress(int button = VF::VR::IController::Touchpad) { return Op("unpress", button); }
Step Untouch() { return Op("untouch"); }
Step Update() { return Op("update"); }
// Stands for someone other than the menu showing or hiding the view: RunStep calls the display
// directly and no method of the menu.
Step Show(bool visible) {
  Step step = Op("show");
  step.visible = visible;
  return step;
}

// The description both sides work from: CaseJson turns it into the model's request and Rig into
// real objects. A field added here has to be handled in both, or the two run different sessions.
struct Case {
  std::string name;
  bool hexa = false;
  bool right = true;
  // Names missing here count as false; Rig writes that value out explicitly.
  std::map<std::string, bool> settings;
  // "none" gives the tool no swipe component at all, "thumbstick" a thumbstick handler, and other
  // text a touchpad handler.
  std::string swipe = "none";
  float worldAngle = 0.0f;
  glm::vec3 worldTranslation{0.0f};
  glm::vec3 head{0.0f, 0.0f, 1.6f};
  // Pairs of section and event kind, in that order.
  std::vector<std::pair<int, int>> callbacks;
  // Puts the multiplayer client in state 2, while recording puts the narration player in state 1.
  // With neither set, the session "nobody listening" expects nothing to be sent.
  bool active = false;
  bool recording = false;
  std::vector<Step> steps;
};

// The key names are the interface to the script, so renaming one here means renaming it there.
Json::Value CaseJson(const Case& c) {
  Json::Value one(Json::objectValue);
  one["name"] = c.name;
  one["menu"] = c.hexa ? "six" : "four";
  one["right"] = c.right;
  // Set even when there are no settings, so that the script finds an empty object and not a
  // missing key. The callbacks and steps below are treated the same way.
  one["settings"] = Json::Value(Json::objectValue);
  for (const auto& [name, value] : c.settings) one["settings"][name] = value;
  one["swipe"] = c.swipe;
  one["world"]["angle"] = c.worldAngle;
  for (int i = 0; i < 3; ++i) one["world"]["translation"].append(c.worldTranslation[i]);
  for (int i = 0; i < 3; ++i) one["head"].append(c.head[i]);
  one["callbacks"] = Json::Value(Json::arrayValue);
  for (const auto& [section, kind] : c.callbacks) {
    Json::Value pair(Json::arrayValue);
    pair.append(section);
    pair.append(kind);
    one["callbacks"].append(pair);
  }
  one["active"] = c.active;
  one["recording"] = c.recording;
  one["steps"] = Json::Value(Json::arrayValue);
  for (const Step& step : c.steps) {
    Json::Value s(Json::objectValue);
    s["op"] = step.op;
    s["button"] = step.button;
    s["visible"] = step.visible;
    // Written when present and otherwise left out, so that an unchanged touch can be told from a
    // touch at (0, 0).
    if (step.axis) {
      s["axis"].append(Number(step.axis->x));
      s["axis"].append(Number(step.axis->y));
    }
    if (step.position) {
      for (int i = 0; i < 3; ++i) s["position"].append(Number((*step.position)[i]));
    }
    if (step.orientation) {
      // Column by column, as glm indexes. Entry i of the flat list is column i / 4, row i % 4:
      // entry 14 is column 3, row 2, the z of the translation. RunStep reads the returned
      // transform in the same order.
      for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) s["orientation"].append(Number((*step.orientation)[col][row]));
      }
    }
    if (step.grip) s["grip"] = *step.grip;
    one["steps"].append(s);
  }
  return one;
}

// One tool of one hand with a radial menu over a session core whose
// display runs on the test's clock.
class Rig {
 public:
  explicit Rig(const Case& c) : m_case(c) {
    // The clock reads this object's own counter through the captured pointer, so a Rig must stay
    // where it was built. Time stands still except at the end of RunStep.
    m_core.AddVirtualDisplay([this] { return now; });
    display = m_core.GetVirtualDisplay();
    client = m_core.GetMultiplayerClient();
    // Both hands write into one log. A pulse on the wrong hand therefore also upsets the order of
    // events compared in RunStep.
    controller = std::make_shared<LoggingController>(&log);
    other = std::make_shared<LoggingController>(&log);
    controller->SetRightHand(c.right);
    other->SetRightHand(!c.right);
    // The display takes the right hand's controller first, so the tool's controller goes first or
    // second according to its hand.
    if (c.right) {
      display->SetControllers(controller, other);
    } else {
      display->SetControllers(other, controller);
    }
    VF::VRWorldTransform* world = m_core.GetVRWorldTransform();
    world->SetRotation(c.worldAngle);
    world->SetTranslation(c.worldTranslation);
    world->SetHeadPosition(c.head);
    // All five are written for every case, false when the case does not name them, so the result
    // does not depend on values set before.
    for (const char* name : {"demoMode", "primaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode",
                             "primaryTeleport", "secondaryTeleport"}) {
      const auto found = c.settings.find(name);
      m_settings.SetBool(name, found != c.settings.end() && found->second);
    }
    tool = std::make_unique<Tool>(&m_core, c.hexa ? "RoiTool" : "CountingTool");
    // Set before the components are created, so that they find the tool with its hand and
    // controller already in place.
    tool->rightHand = c.right;
    tool->SetController(controller);
    // Created before the menu, so that a menu looking for it finds it from the start.
    if (c.swipe != "none") {
      swipe = tool->CreateComponent<SwipeControlComponent>();
      if (c.swipe == "thumbstick") {
        swipe->activeHandler = std::make_shared<ThumbstickSwipeHandler>(tool.get());
      } else {
        swipe->activeHandler = std::make_shared<TouchpadSwipeHandler>(tool.get());
      }
    }
    if (c.hexa) {
      auto* hexa = tool->CreateComponent<HexaRadialMenuComponent>();
      // Taken while the concrete type is at hand; afterwards the menu is used through its base
      // class. The pointer refers to the component's own list and is good for as long as the tool
      // keeps the component.
      widgets = &hexa->GetSectionWidgets();
      menu = hexa;
    } else {
      auto* four = tool->CreateComponent<RadialMenuComponent>();
      widgets = &four->GetSectionWidgets();
      menu = four;
    }
    // The panel is set before the callbacks, so that nothing in the session runs against another
    // root.
    menu->SetMenuRoot(Panel(c.hexa ? k_six : k_four));
    for (const auto& [section, kind] : c.callbacks) {
      // The callback runs long after this loop, so it gets the address of the log and its own copy
      // of the text, and no reference to a local.
      std::vector<std::string>* events = &log;
      const std::string text = std::string(k_kindNames[kind]) + " " + std::to_string(section);
      menu->SetSectionCallback(section, kind, [events, text] { events->push_back(text); });
    }
    if (c.active) client->SetState(2);
    if (c.recording) NarrationPlayerProbe::SetState(m_core.GetNarrationPlayer(), 1);
  }

  // Runs the step and describes what differs from the model's report.
  std::string RunStep(const Step& step, const Json::Value& want) {
    // The number of the view that carries the menu of this hand: 11 for the right, 10 for the
    // left.
    const int view = m_case.right ? 11 : 10;
    // Done before the records are cleared, so that what the test itself caused is not counted as
    // the menu's doing.
    if (step.op == "show") display->SetViewVisible(view, step.visible);
    log.clear();
    ShellTrace::Clear();
    client->ClearSentItems();
    // The controller's state is set before the menu is called, since the menu reads the touch and
    // the pose during that call.
    if (step.axis) controller->axes[0] = *step.axis;
    if (step.position) controller->SetPosition(*step.position);
    if (step.orientation) controller->SetOrientation(*step.orientation);
    if (step.grip) controller->SetButton(VF::VR::IController::Grip, *step.grip ? VF::VR::IController::k_pressed : 0);
    const std::shared_ptr<VF::VR::IController> c = controller;
    const std::shared_ptr<VF::VR::IController> o = other;
    const auto button = static_cast<std::uint32_t>(step.button);
    // Stays empty for update and show, which return nothing; the model answers null for them.
    std::optional<bool> result;
    if (step.op == "press") result = menu->OnPress(c, o, button);
    if (step.op == "unpress") result = menu->OnUnpress(c, o, button);
    if (step.op == "untouch") result = menu->OnUntouch(c, o, button);
    // A frame of a ninetieth of a second. The opening animation does not follow this value but the
    // display's clock, which RunStep moves itself.
    if (step.op == "update") menu->Update(1.0f / 90.0f);

    std::ostringstream why;
    // First checks that both sides have a result or both have none, then the values. For an update
    // the model gives null and the result is empty, so both halves of the first test are true and
    // nothing is reported.
    if (want["result"].isNull() != !result.has_value() || (result && *result != want["result"].asBool()))
      why << " result " << (result ? (*result ? "true" : "false") : "none") << " vs " << want["result"] << ";";
    std::vector<std::string> wantEvents;
    for (const Json::Value& e : want["events"]) wantEvents.push_back(e.asString());
    // Compares the whole list, so an event that is missing, repeated or out of order is a
    // difference, including a pulse that comes on the other side of a callback.
    if (log != wantEvents) {
      why << " events [";
      for (const std::string& e : log) why << e << ", ";
      why << "] vs [";
      for (const std::string& e : wantEvents) why << e << ", ";
      why << "];";
    }
    std::vector<std::pair<int, bool>> views;
    if (step.op != "show") {
      for (const std::string& entry : ShellTrace::Entries()) {
        int v = 0;
        int shown = 0;
        // Takes the calls from the trace text. sscanf returns 2 when both numbers were read, so
        // entries of other calls are skipped. The pattern must follow the wording of the trace, or
        // no call is found.
        if (std::sscanf(entry.c_str(), "VirtualDisplay::SetViewVisible(%d,%d)", &v, &shown) == 2)
          views.emplace_back(v, shown != 0);
      }
    }
    std::vector<std::pair<int, bool>> wantViews;
    for (const Json::Value& v : want["views"]) wantViews.emplace_back(v[0].asInt(), v[1].asBool());
    if (views != wantViews) why << " views " << views.size() << " calls vs " << want["views"] << ";";
    // The clock has not moved since the call, so a scale of exactly 0 is taken to mean that the
    // animation began in this step. The model says the same with a list of one entry. One that
    // began earlier is expected to have left 0, because the clock moves on after each step.
    const bool started = display->GetScaleFactor(m_case.right) == 0.0f;
    const bool wantStarted = want["scale"].size() == 1;
    if (started != wantStarted) why << " opening animation " << started << ";";
    // A bit per section, 1 shifted by the section number, read from the display and not from the
    // menu: this checks what was handed over.
    if (display->GetActiveRadialSections(m_case.right) != want["mask"].asInt())
      why << " mask " << display->GetActiveRadialSections(m_case.right) << " vs " << want["mask"] << ";";
    if (display->GetSelectedRadial(m_case.right) != want["selected"].asInt())
      why << " selected " << display->GetSelectedRadial(m_case.right) << " vs " << want["selected"] << ";";
    const glm::mat4 transform = display->GetRadialTransform(m_case.right);
    for (int i = 0; i < 16; ++i) {
      const double got = transform[i / 4][i % 4];
      const double expected = want["transform"][i].asDouble();
      // Written as "not within" and not as "greater than", because comparisons with NaN are false:
      // a NaN in the transform is reported this way and would pass the other.
      if (!(std::abs(got - expected) <= k_tolerance)) {
        why << " transform[" << i / 4 << "][" << i % 4 << "] " << got << " vs " << expected << ";";
        // One wrong entry is enough for the message; a wrong matrix would otherwise fill it with
        // up to 16.
        break;
      }
    }
    for (const std::unique_ptr<Element>& child : menu->GetMenuRoot()->m_children) {
      const glm::vec4 colour = child->GetProxy().GetColor();
      // Reduces a colour to one of three words, the ones the model uses. What is neither accent
      // nor grey counts as the document's own.
      const std::string got = Near(colour, Linear(k_accent)) ? "accent"
                              : Near(colour, Linear(k_grey)) ? "grey"
                                                             : "document";
      if (got != want["colours"][child->GetName()].asString())
        why << " colour of " << child->GetName() << " " << got << " vs " << want["colours"][child->GetName()] << ";";
    }
    std::vector<std::string> sent;
    for (const MultiplayerClient::SentItem& item : client->GetSentItems()) {
      // Keeps the items whose writer has "Radial" in its name, so that other traffic of the
      // session does not disturb the comparison.
      if (item.writer.find("Radial") != std::string::npos) sent.push_back(item.writer + "=" + item.value);
    }
    std::vector<std::string> wantSent;
    for (const Json::Value& item : want["sent"]) wantSent.push_back(item[0].asString() + "=" + item[1].asString());
    if (sent != wantSent) {
      why << " sent [";
      for (const std::string& s : sent) why << s << ", ";
      why << "] vs " << want["sent"] << ";";
    }
    for (std::size_t w = 0; w < widgets->size(); ++w) {
      const auto& widget = (*widgets)[w];
      // The model gives four values per widget: visible, x, y, z. Coordinate i therefore stands at
      // i + 1.
      const Json::Value& expected = want["widgets"][static_cast<Json::ArrayIndex>(w)];
      if (widget.object->IsVisible() != expected[0].asBool()) why << " widget " << w << " active;";
      for (int i = 0; i < 3; ++i) {
        if (!(std::abs(widget.object->GetPosition()[i] - expected[i + 1].asDouble()) <= k_tolerance)) {
          why << " widget " << w << " at " << widget.object->GetPosition()[i] << " vs " << expected[i + 1] << ";";
          break;
        }
      }
    }
    if (menu->currentSection != want["current"].asInt())
      why << " current " << menu->currentSection << " vs " << want["current"] << ";";
    if (menu->previousSection != want["previous"].asInt())
      why << " previous " << menu->previousSection << " vs " << want["previous"] << ";";
    // Moves the clock on, so that the next step does not take this step's opening for its own. The
    // model has to count its time in the same stride for the two to agree.
    now += 1000;
    return why.str();
  }

  // Declared before the core and given its value before the constructor's body runs, because the
  // display's clock reads it.
  std::int64_t now = 1000000;
  // Declared before the two controllers that keep its address, so it is destroyed after them.
  std::vector<std::string> log;
  VirtualDisplay* display = nullptr;
  MultiplayerClient* client = nullptr;
  std::shared_ptr<LoggingController> controller;
  std::shared_ptr<LoggingController> other;
  // Owns the components; the menu, swipe and widget pointers below refer into it.
  std::unique_ptr<Tool> tool;
  RadialMenuComponentBase* menu = nullptr;
  SwipeControlComponent* swipe = nullptr;
  const std::vector<RadialMenuComponentBase::SectionWidget>* widgets = nullptr;

 private:
  // A reference and not a copy: the case has to outlive the rig. RunAgainstModel passes an element
  // of its list, which stays put for the whole run.
  const Case& m_case;
  TestSupport::SettingsScope m_settings;
  TestSupport::SessionCore m_core;
};

class RadialMenuTest : public ::testing::Test {
 protected:
  // Done once for all tests of the fixture. An ASSERT that fails here leaves the GUI directory
  // unset.
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
  }
  // The sink is static and shared by all menus. It is cleared on both sides of a test because a
  // test may install a lambda that refers to its own locals, and these are gone once the test has
  // returned.
  void SetUp() override { RadialMenuComponentBase::SetRootSink(nullptr); }
  void TearDown() override { RadialMenuComponentBase::SetRootSink(nullptr); }

  // Runs every case through the component and the model, step by step.
  static void RunAgainstModel(const std::vector<Case>& cases) {
    // All cases travel in one request, so the interpreter is started once per test and not once
    // per case.
    Json::Value request(Json::objectValue);
    for (const Case& c : cases) request["cases"].append(CaseJson(c));
    const Json::Value answer = RunModel(request);
    // Guards the indexing below: a short answer ends the run here and does not compare sessions
    // with empty values.
    ASSERT_EQ(answer["cases"].size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      const Json::Value& steps = answer["cases"][static_cast<Json::ArrayIndex>(i)]["steps"];
      ASSERT_EQ(steps.size(), c.steps.size()) << c.name;
      // A new tool, display and log for each case, so no session sees what an earlier one left
      // behind.
      Rig rig(c);
      for (std::size_t s = 0; s < c.steps.size(); ++s) {
        // An empty string means agreement. The check does not end the session, so one run shows
        // every step that differs; later differences may merely follow from the first.
        const std::string why = rig.RunStep(c.steps[s], steps[static_cast<Json::ArrayIndex>(s)]);
        EXPECT_EQ(why, "") << c.name << ", step " << s << " (" << c.steps[s].op << " " << c.steps[s].button << ")";
      }
      // The pulses of the whole session, which the base controller collected. The log has the
      // strengths as text; the axis can be seen here alone.
      for (const TestSupport::TestController::Pulse& pulse : rig.controller->pulses) {
        EXPECT_EQ(pulse.axis, 0) << c.name;
        EXPECT_EQ(pulse.strength, 1.0f) << c.name;
      }
      EXPECT_TRUE(rig.other->pulses.empty()) << c.name << ": the other hand was pulsed";
    }
  }
};

// The section a touch selects: a grid over the pad, the two circles either
// side of the centre's edge at every 5 degrees, the diagonals and the ties
// between neighbours, and touches that are no number.
TEST_F(RadialMenuTest, TheSectionOfATouchIsTheModels) {
  std::vector<glm::vec2> touches;
  // 41 by 41 touches from -1 to 1 in steps of 0.05, 1681 in all. Corners lie outside the unit
  // circle, which a real pad may not report but the function must still answer.
  for (int i = -20; i <= 20; ++i) {
    for (int j = -20; j <= 20; ++j) touches.emplace_back(0.05f * static_cast<float>(i), 0.05f * static_cast<float>(j));
  }
  // The centre ends between 0.32 and 0.33. Multiplied by a cosine and a sine, a radius of 0.33 can
  // land a rounding step to either side of the edge, so the model has to round as the menus do.
  for (float radius : {0.32f, 0.3299f, 0.33f, 0.34f, 1.0f}) {
    for (int degrees = 0; degrees < 360; degrees += 5) {
      const double a = degrees * M_PI / 180.0;
      touches.emplace_back(radius * static_cast<float>(std::cos(a)), radius * static_cast<float>(std::sin(a)));
    }
  }
  for (float t : {0.25f, 0.5f, 0.7071f, 1.0f}) {
    touches.emplace_back(t, t);
    // With equal coordinates Up and Right score alike in the four-section menu, and a touch with x
    // = 0 lies evenly between the two upper or the two lower sections of the six. Such ties are
    // where two implementations part most easily.
    touches.emplace_back(-t, t);
    touches.emplace_back(t, -t);
    touches.emplace_back(-t, -t);
    // Where a diagonal's score meets left or right's: y = 1.45 x.
    touches.emplace_back(t, 1.45f * t);
    touches.emplace_back(-t, -1.45f * t);
    touches.emplace_back(0.0f, t);
    touches.emplace_back(0.0f, -t);
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (const glm::vec2 odd : {glm::vec2(k_nan, 0.0f), glm::vec2(0.0f, k_nan), glm::vec2(k_nan, k_nan),
                              glm::vec2(k_nan, 0.9f)}) {
    touches.push_back(odd);
  }
  Json::Value request(Json::objectValue);
  // First every touch for the four-section menu, then every touch for the six. The answer keeps
  // that order, so touch i has its results at i and at i + touches.size(). With 2077 touches, the
  // six-section results begin at 2077.
  for (const char* menu : {"four", "six"}) {
    for (const glm::vec2 touch : touches) {
      Json::Value one(Json::objectValue);
      one["menu"] = menu;
      one["touch"].append(Number(touch.x));
      one["touch"].append(Number(touch.y));
      request["touches"].append(one);
    }
  }
  const Json::Value answer = RunModel(request);
  ASSERT_EQ(answer["sections"].size(), 2 * touches.size());
  for (std::size_t i = 0; i < touches.size(); ++i) {
    const glm::vec2 t = touches[i];
    EXPECT_EQ(RadialMenuComponent::SectionFromTouch(t), answer["sections"][static_cast<Json::ArrayIndex>(i)].asInt())
        << "four, (" << t.x << ", " << t.y << ")";
    EXPECT_EQ(HexaRadialMenuComponent::SectionFromTouch(t),
              answer["sections"][static_cast<Json::ArrayIndex>(i + touches.size())].asInt())
        << "six, (" << t.x << ", " << t.y << ")";
  }
  // The edges the menus promise, whatever the model says.
  for (auto from : {&RadialMenuComponent::SectionFromTouch, &HexaRadialMenuComponent::SectionFromTouch}) {
    // Fixed by hand, so that the same mistake in both the model and the menus would still be
    // noticed.
    EXPECT_EQ(from({0.32f, 0.0f}), S::Center);
    EXPECT_EQ(from({0.0f, -0.32f}), S::Center);
    EXPECT_NE(from({0.33f, 0.0f}), S::Center);
    EXPECT_NE(from({0.0f, -0.33f}), S::Center);
    // A NaN in one coordinate gives the centre, even though 0.9 in the other would lie well
    // outside it.
    EXPECT_EQ(from({k_nan, 0.9f}), S::Center);
    EXPECT_EQ(from({inf, 0.0f}), S::Right);
  }
  // The ties are settled in favour of Right over Up and of Left over Down; in the six-section menu
  // the right-hand section wins on the vertical.
  EXPECT_EQ(RadialMenuComponent::SectionFromTouch({0.5f, 0.5f}), S::Right);
  EXPECT_EQ(RadialMenuComponent::SectionFromTouch({-0.5f, -0.5f}), S::Left);
  EXPECT_EQ(HexaRadialMenuComponent::SectionFromTouch({0.0f, 0.5f}), S::UpRight);
  EXPECT_EQ(HexaRadialMenuComponent::SectionFromTouch({0.0f, -0.5f}), S::DownRight);
}

TEST(RadialSectionTable, NamesSuffixesAndDirections) {
  struct Row {
    int section;
    const char* name;
    const char* suffix;
    glm::vec2 pad;
  };
  const Row rows[] = {
      {S::Up, "Up", "_up", {0, 1}},
      {S::Down, "Down", "_down", {0, -1}},
      {S::Left, "Left", "_left", {-1, 0}},
      {S::Right, "Right", "_right", {1, 0}},
      {S::UpLeft, "UpLeft", "_upLeft", {-0.55f, 1}},
      {S::UpRight, "UpRight", "_upRight", {0.55f, 1}},
      {S::DownLeft, "DownLeft", "_downLeft", {-0.55f, -1}},
      {S::DownRight, "DownRight", "_downRight", {0.55f, -1}},
      {S::Center, "Center", "_center", {0, 0}},
  };
  // The 3D direction puts the pad's x on x and its y on negative z: UpLeft, (-0.55, 1), becomes
  // (-0.55, 0, -1). The values are compared exactly. For the centre the third value is -0.0, which
  // compares equal to 0.
  for (const Row& row : rows) {
    EXPECT_EQ(RadialSectionName(row.section), row.name);
    EXPECT_EQ(RadialSectionFromSuffix(row.suffix), row.section) << row.suffix;
    EXPECT_EQ(RadialSectionPadDirection(row.section), row.pad) << row.name;
    EXPECT_EQ(RadialSectionDirection(row.section), glm::vec3(row.pad.x, 0.0f, -row.pad.y)) << row.name;
  }
  // The nine sections are numbered 0 to 8, so 9 is the first number without a direction. The very
  // large and very small values would show an index used without a range check.
  for (int outside : {9, 10, -1, 1 << 30, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(RadialSectionName(outside), "None") << outside;
    EXPECT_EQ(RadialSectionPadDirection(outside), glm::vec2(0.0f)) << outside;
    EXPECT_EQ(RadialSectionDirection(outside), glm::vec3(0.0f)) << outside;
  }
  // The suffix has to match exactly: case, blanks and extra characters all count. "_none" is no
  // entry of its own and ends at None like other unknown text.
  for (const char* other : {"", "_Up", "_UP", "up", "_up ", " _up", "_upleft", "_none", "_center_", "_"}) {
    EXPECT_EQ(RadialSectionFromSuffix(other), S::None) << "\"" << other << "\"";
  }
}

// Touchpad mode: the finger moves over the sections of an open menu, the
// menu hangs off the controller (a turned controller in a turned and moved
// world), and a release confirms; the hand's state reaches the peers.
TEST_F(RadialMenuTest, TouchpadSessionsFollowTheModel) {
  // The axes are oblique on purpose: with a turn about a single coordinate axis, a transposed
  // matrix or a wrong order of multiplication could go unnoticed.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.4f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
  const glm::mat4 turnedMore = glm::rotate(glm::mat4(1.0f), -1.1f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));
  std::vector<Case> cases;
  {
    Case c;
    c.name = "four, right hand, a move over every section and a release on Right";
    c.settings = {{"primaryRadialMenuTouchpadMode", true}};
    c.worldAngle = 0.5f;
    c.worldTranslation = {1.0f, -2.0f, 0.1f};
    // Up has all four kinds while Down has just Leave and Left just Hover, so the events also show
    // that a kind without a callback stays silent.
    c.callbacks = {{S::Up, K::Enter},     {S::Up, K::Leave},      {S::Up, K::Select},    {S::Up, K::Hover},
                   {S::Right, K::Select}, {S::Right, K::Enter},   {S::Left, K::Hover},   {S::Center, K::Select},
                   {S::Center, K::Enter}, {S::Down, K::Leave}};
    c.active = true;
    // The touches lead from the centre to Up, stay on Up for a second frame, lift, then go to
    // Right (0.6, 0.6 is a tie), Down, Left and Right again before the release. The last update
    // and untouch run on a menu that has been released.
    c.steps = {Update().Pose({0.2f, 0.3f, 1.1f}, turned),
               Press().Axis(0.0f, 0.0f),
               Update(),
               Update().Axis(0.05f, 0.9f).Pose({0.25f, 0.3f, 1.0f}, turnedMore),
               Update().Axis(0.0f, 0.9f),
               Untouch(),
               Update().Axis(0.6f, 0.6f),
               Update().Axis(-0.2f, -0.7f),
               Update().Axis(-0.8f, 0.1f),
               Update().Axis(0.5f, 0.5f),
               Unpress().Axis(0.5f, 0.5f),
               Update(),
               Untouch()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "six, left hand: a release on the centre of a menu its press opened keeps it open";
    c.hexa = true;
    c.right = false;
    c.settings = {{"secondaryRadialMenuTouchpadMode", true}};
    c.callbacks = {{S::UpRight, K::Select}, {S::Center, K::Select}, {S::Left, K::Enter}, {S::UpLeft, K::Leave}};
    // Here the narration recording is what is switched on, and the multiplayer client is left in
    // its initial state.
    c.recording = true;
    // The press at (0.1, 0.1) is about 0.14 from the middle and so on the centre. Later (0, 0.5)
    // is the tie that goes to UpRight, and (-0.1, 0.5) tips it to UpLeft.
    c.steps = {Press().Axis(0.1f, 0.1f).Pose({-0.3f, 0.2f, 1.0f}, turned),
               Update(),
               Unpress(),
               Update().Axis(0.0f, 0.5f),
               Update().Axis(-0.1f, 0.5f),
               Update().Axis(-0.5f, 0.2f),
               Update().Axis(0.1f, 0.1f),
               Press(),
               Unpress(),
               Update(),
               Press().Axis(-0.9f, 0.0f),
               Unpress(),
               Update()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "four, nobody listening: nothing reaches the peers";
    c.settings = {{"primaryRadialMenuTouchpadMode", true}};
    c.callbacks = {{S::Down, K::Select}};
    // Opens, selects and confirms Down like any session, so the events and views are still
    // compared; just the list of sent items has to stay empty.
    c.steps = {Update(), Press().Axis(0.0f, -0.8f), Update(), Unpress(), Update()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "touches and poses that are no number";
    c.settings = {{"primaryRadialMenuTouchpadMode", true}};
    c.callbacks = {{S::Up, K::Select}, {S::Center, K::Enter}};
    c.active = true;
    // A single bad entry in an otherwise valid turn, so testing the first entry alone would not
    // find it.
    glm::mat4 broken = turned;
    broken[1][2] = k_nan;
    // The bad touch comes with the bad orientation, and the bad position in the next step with a
    // good touch. A NaN that got through to the display would fail the transform check in that
    // very step.
    c.steps = {Press().Pose({0.1f, 0.1f, 1.0f}, turned),
               Update().Axis(0.0f, 0.9f),
               Update().Axis(k_nan, 0.9f).Pose({0.1f, 0.1f, 1.0f}, broken),
               Update().Axis(0.0f, 0.9f).Pose({k_nan, 0.1f, 1.0f}, turned),
               Unpress()};
    cases.push_back(c);
  }
  RunAgainstModel(cases);
}

// Pointer mode: the menu stands at the pointer tip facing the head, the
// tip moves over the section widgets, the trigger confirms, and the tip
// leaving the anchor closes the menu.
TEST_F(RadialMenuTest, PointerSessionsFollowTheModel) {
  const glm::vec3 a(0.1f, 0.4f, 1.2f);
  // The head straight behind: the menu's right is +x and its up +z.
  const glm::vec3 behind(a.x, a.y - 1.0f, 1.6f);
  // The place of a section's widget: the pad direction times 0.1, with the pad's y upwards. Right
  // is at (0.2, 0.4, 1.2) and Up at (0.1, 0.4, 1.3). This holds just for a head at "behind".
  auto at = [&a](int section) {
    const glm::vec2 d = RadialSectionPadDirection(section);
    return a + 0.1f * glm::vec3(d.x, 0.0f, d.y);
  };
  std::vector<Case> cases;
  {
    Case c;
    c.name = "four, right hand: trigger held over the sections, released on Up";
    c.head = behind;
    c.callbacks = {{S::Up, K::Select},   {S::Right, K::Select}, {S::Right, K::Enter},
                   {S::Right, K::Leave}, {S::Down, K::Hover},   {S::Center, K::Enter}};
    c.active = true;
    // The trigger is pressed and released before the touchpad press, so the session also covers
    // the trigger on a menu that is not open yet. The second frame at Right is 0.02 off the
    // widget's middle.
    c.steps = {Press(VF::VR::IController::Trigger).Tip(a),
               Unpress(VF::VR::IController::Trigger).Tip(a + glm::vec3(0.02f, 0.0f, 0.0f)),
               Press().Tip(a),
               Update(),
               Update().Tip(at(S::Right)),
               Update().Tip(at(S::Right) + glm::vec3(0.0f, 0.0f, 0.02f)),
               Update().Tip(at(S::Left)),
               Update().Tip(at(S::Down)),
               Press(VF::VR::IController::Trigger),
               Update().Tip(at(S::Up)),
               Unpress(VF::VR::IController::Trigger),
               Update(),
               Press(VF::VR::IController::Trigger)};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "six, right hand: the tip 0.49 away keeps the menu, 0.51 away closes it unconfirmed and unpublished";
    c.hexa = true;
    c.head = behind;
    c.callbacks = {{S::UpLeft, K::Select}, {S::DownRight, K::Select}, {S::Center, K::Select}};
    c.active = true;
    // The two distances enclose the limit, one measured sideways and one downwards. UpLeft was
    // picked on the way and has a Select callback, so a close that confirmed by mistake would show
    // up in the events.
    c.steps = {Press().Tip(a),
               Update(),
               Update().Tip(at(S::UpLeft)),
               Update().Tip(a + glm::vec3(0.49f, 0.0f, 0.0f)),
               Update().Tip(a + glm::vec3(0.0f, 0.0f, -0.51f)),
               Update(),
               Unpress()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "six, left hand, an oblique head: every widget, then a release on DownLeft";
    c.hexa = true;
    c.right = false;
    c.head = {-0.7f, -0.9f, 1.7f};
    c.callbacks = {{S::UpRight, K::Enter}, {S::DownRight, K::Enter}, {S::UpLeft, K::Enter}, {S::DownLeft, K::Select},
                   {S::Left, K::Enter},    {S::Right, K::Enter}};
    c.recording = true;
    // The level direction from the anchor to the head, here about (-0.52, -0.85). Turned by a
    // quarter it gives the menu's right, about (0.85, -0.52, 0). For the head at "behind" the same
    // sum gives (0, -1) and so +x, as used above.
    const glm::vec2 flat = glm::normalize(glm::vec2(c.head.x - a.x, c.head.y - a.y));
    const glm::vec3 x(-flat.y, flat.x, 0.0f);
    const glm::vec3 y(0.0f, 0.0f, 1.0f);
    c.steps = {Press().Tip(a), Update()};
    for (int section : k_six) {
      const glm::vec2 d = RadialSectionPadDirection(section);
      c.steps.push_back(Update().Tip(a + 0.1f * (d.x * x + d.y * y)));
    }
    // Back to DownLeft, the one section with a Select callback, since the loop ended on Right.
    c.steps.push_back(Update().Tip(a + 0.1f * (-0.55f * x - y)));
    c.steps.push_back(Unpress());
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "four: the anchor placed twice before the menu's first frame still lays the widgets out";
    c.head = behind;
    c.callbacks = {{S::Right, K::Select}};
    // The trigger release falls between the press and the first update. The tip then goes to where
    // Right must be, so widgets that were not laid out would leave it unselected.
    c.steps = {Press().Tip(a), Unpress(VF::VR::IController::Trigger), Update(), Update().Tip(at(S::Right)), Unpress()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a turned world, a turned controller, and a head straight above the tip";
    c.worldAngle = -0.9f;
    c.worldTranslation = {0.5f, 0.2f, 0.0f};
    // The second pose has the same x and y as the head, so the level direction between them has no
    // length and cannot be normalised. The poses before and after it are ordinary ones, to show
    // that the menu faces the head again.
    c.head = {2.0f, 1.0f, 1.7f};
    c.callbacks = {{S::Up, K::Select}};
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.8f, glm::normalize(glm::vec3(0.2f, -1.0f, 0.5f)));
    // Room tip (0.3, -0.4, 1.0) when the pose is unturned.
    c.steps = {Press().Pose({0.3f, -0.4f, 1.07f}, turned), Update(),
               Unpress(VF::VR::IController::Trigger).Pose({2.0f, 1.0f, 1.07f}, glm::mat4(1.0f)), Update(),
               Unpress(VF::VR::IController::Trigger).Pose({-0.2f, 0.6f, 1.3f}, turned), Update()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "shown again before a frame saw it closed: the tip resting on the confirmed widget picks nothing new";
    c.head = behind;
    c.callbacks = {{S::Right, K::Select}, {S::Right, K::Hover}, {S::Center, K::Enter}};
    // The view is shown directly after the release, with no update between, and the tip still
    // rests on Right for two frames. It then goes to the anchor and back to Right, which is a
    // fresh pick.
    c.steps = {Press().Tip(a), Update(), Update().Tip(at(S::Right)), Unpress(), Show(true), Update(), Update(),
               Update().Tip(a), Update().Tip(at(S::Right)), Unpress()};
    cases.push_back(c);
  }
  {
    Case c;
    c.name = "a press with a pose that is no number opens the menu where it stood";
    c.head = behind;
    c.callbacks = {{S::Up, K::Select}, {S::Center, K::Enter}};
    // The second press has a NaN for x, so the anchor must remain at the first one. The tip then
    // goes to Up as reckoned from that old anchor.
    c.steps = {Press().Tip(a),          Update(),
               Update().Tip(at(S::Up)), Unpress(),
               Press().Pose({k_nan, 0.4f, 1.3f}, glm::mat4(1.0f)), Update(),
               Update().Tip(at(S::Up)), Unpress()};
    cases.push_back(c);
  }
  RunAgainstModel(cases);
}

// When the menu may open: active sections (a Hover-only callback counts,
// the centre's never does), "demoMode", the grip with teleport on and the
// swipe component's consent, a menu someone else showed, and a trigger
// press while shown or hidden.
TEST_F(RadialMenuTest, OpeningFollowsTheModel) {
  std::vector<Case> cases;
  const glm::vec3 a(0.0f, 0.5f, 1.1f);
  // The common session: one active section, the grip held, press, frame, release. It returns a
  // copy, so each case below changes just what it is about. The head is again one unit behind the
  // anchor, so right is +x and up is +z.
  auto base = [&](const char* name) {
    Case c;
    c.name = name;
    c.head = {0.0f, -0.5f, 1.6f};
    c.callbacks = {{S::Left, K::Select}};
    c.steps = {Press().Tip(a).Grip(true), Update(), Unpress()};
    return c;
  };
  // Six cases, each handler or none with teleport on and off. The grip is held in all of them
  // through the steps of the common session.
  for (const char* swipe : {"thumbstick", "touchpad", "none"}) {
    for (bool teleport : {true, false}) {
      Case c = base("grip held");
      c.name += std::string(", ") + swipe + (teleport ? ", teleport on" : ", teleport off");
      c.swipe = swipe;
      c.settings = {{"primaryTeleport", teleport}};
      cases.push_back(c);
    }
  }
  {
    Case c = base("the left hand's teleport setting for a left tool");
    c.right = false;
    // The two hands get opposite values, so reading the other hand's setting would be noticed.
    c.settings = {{"primaryTeleport", false}, {"secondaryTeleport", true}};
    cases.push_back(c);
  }
  {
    Case c = base("demoMode opens nothing");
    c.settings = {{"demoMode", true}};
    // Show(true) in the middle puts the menu on view despite the setting, so the later presses are
    // tried on a shown menu as well as on a hidden one.
    c.steps = {Press().Tip(a),   Update(), Press(VF::VR::IController::Trigger), Show(true),
               Press(VF::VR::IController::Trigger), Press(), Update(), Unpress()};
    cases.push_back(c);
  }
  {
    Case c = base("only a Hover callback makes a section active");
    c.hexa = true;
    c.callbacks = {{S::UpLeft, K::Hover}};
    c.steps = {Press().Tip(a), Update(), Update().Tip(a + 0.1f * glm::vec3(-0.55f, 0.0f, 1.0f)), Update()};
    cases.push_back(c);
  }
  {
    Case c = base("callbacks on the centre and on None open nothing");
    // The centre and None can hold callbacks but do not enter the active mask, so there is no
    // section to open the menu for.
    c.callbacks = {{S::Center, K::Select}, {S::Center, K::Hover}, {S::None, K::Enter}};
    c.steps = {Press().Tip(a), Update(), Press(VF::VR::IController::Trigger)};
    cases.push_back(c);
  }
  {
    Case c = base("a menu shown by someone else: the press marks it, the release confirms");
    c.callbacks = {{S::Center, K::Select}, {S::Down, K::Select}};
    // Covers touchpad and trigger on a view the menu did not open, and then a grip release and a
    // menu button press, which are neither.
    c.steps = {Show(true),
               Press().Tip(a),
               Press(VF::VR::IController::Trigger),
               Update(),
               Unpress(),
               Press(VF::VR::IController::Trigger),
               Show(true),
               Unpress(VF::VR::IController::Trigger),
               Unpress(VF::VR::IController::Grip),
               Press(VF::VR::IController::Menu)};
    cases.push_back(c);
  }
  RunAgainstModel(cases);
}

// Callbacks: the right kind runs, an empty callable removes it, sections
// outside 0 to 9 and kinds outside 0 to 3 are ignored, labels are kept, and
// clearing a section removes all four kinds and the label.
TEST_F(RadialMenuTest, CallbacksLabelsAndClearing) {
  TestSupport::SessionCore core;
  core.AddVirtualDisplay();
  Tool tool(&core, "CountingTool");
  tool.rightHand = true;
  auto* menu = tool.CreateComponent<RadialMenuComponent>();
  menu->SetMenuRoot(Panel(k_four));
  // Nothing in this test is meant to run a callback, neither storing, refreshing nor clearing; the
  // count is checked at the very end.
  int runs = 0;
  auto count = [&runs] { ++runs; };
  for (int section : {-1, 10, 1000}) {
    for (int kind = 0; kind < 4; ++kind) menu->SetSectionCallback(section, kind, count);
  }
  // 4 is the first index past the four callback maps.
  for (int kind : {-1, 4, 99}) menu->SetSectionCallback(S::Up, kind, count);
  // Recomputes the mask from the stored callbacks, gives it to the display and tells whether any
  // section is active.
  EXPECT_FALSE(menu->RefreshActiveSections());
  EXPECT_EQ(menu->activeMask, 0);
  for (const auto& map : menu->callbacks) EXPECT_TRUE(map.empty());

  for (int kind = 0; kind < 4; ++kind) menu->SetSectionCallback(S::Right, kind, count);
  menu->SetSectionCallback(S::Down, K::Leave, count);
  menu->SetSectionCallback(S::Center, K::Select, count);
  menu->SetSectionCallback(S::None, K::Select, count);
  EXPECT_TRUE(menu->RefreshActiveSections());
  // Down counts through its Leave callback alone. The centre and None have callbacks too and are
  // left out.
  EXPECT_EQ(menu->activeMask, (1 << S::Right) | (1 << S::Down));
  EXPECT_EQ(core.GetVirtualDisplay()->GetActiveRadialSections(true), menu->activeMask);
  // Removes Down's one callback. The mask follows at the next refresh, not at once, hence the call
  // below.
  menu->SetSectionCallback(S::Down, K::Leave, nullptr);
  EXPECT_TRUE(menu->RefreshActiveSections());
  EXPECT_EQ(menu->activeMask, 1 << S::Right);

  menu->SetSectionLabel(S::Right, "Erase");
  menu->SetSectionLabel(S::Up, "Add");
  menu->SetSectionLabel(12, "lost");
  menu->SetSectionLabel(-3, "lost");
  EXPECT_EQ(menu->GetSectionLabel(S::Right), "Erase");
  EXPECT_EQ(menu->GetSectionLabel(S::Up), "Add");
  EXPECT_EQ(menu->GetSectionLabel(S::Left), "");
  EXPECT_EQ(menu->GetSectionLabel(12), "");
  EXPECT_EQ(menu->GetSectionLabel(-3), "");

  menu->ClearSection(S::Right);
  menu->ClearSection(42);
  EXPECT_EQ(menu->GetSectionLabel(S::Right), "");
  EXPECT_EQ(menu->GetSectionLabel(S::Up), "Add");
  for (const auto& map : menu->callbacks) EXPECT_EQ(map.count(S::Right), 0u);
  // Clearing Right left the centre's callback in place, yet the refresh below finds no active
  // section, since the centre does not count.
  EXPECT_EQ(menu->callbacks[K::Select].count(S::Center), 1u);
  EXPECT_FALSE(menu->RefreshActiveSections());
  EXPECT_EQ(runs, 0);
}

// A component with no panel (its document did not load) answers every
// operation without one.
TEST_F(RadialMenuTest, WithoutAPanelEveryOperationIsSafe) {
  TestSupport::SettingsScope settings;
  // Off, so the session runs in pointer mode and the tip has to find the section widgets without a
  // panel.
  settings.SetBool("primaryRadialMenuTouchpadMode", false);
  TestSupport::SessionCore core;
  core.AddVirtualDisplay();
  auto controller = std::make_shared<TestSupport::TestController>();
  controller->SetRightHand(true);
  core.GetVirtualDisplay()->SetControllers(controller, nullptr);
  Tool tool(&core, "RoiTool");
  tool.rightHand = true;
  tool.SetController(controller);
  auto* menu = tool.CreateComponent<HexaRadialMenuComponent>();
  // The rest of the test means nothing if a root is present, so it stops here in that case.
  ASSERT_EQ(menu->GetMenuRoot(), nullptr);
  int selected = 0;
  menu->SetSectionCallback(S::Right, K::Select, [&selected] { ++selected; });
  menu->SetSectionIcon(S::Right, nullptr);
  menu->ClearSection(S::Left);
  menu->HighlightSection(S::Right, true);
  menu->NotifySection(true);
  // The press opens the menu and still returns false; whether it opened is seen from the view.
  EXPECT_FALSE(menu->OnPress(controller, nullptr, VF::VR::IController::Touchpad));
  ASSERT_TRUE(core.GetVirtualDisplay()->IsViewVisible(11));
  // A frame at the anchor before the tip moves. The 0.1 along x then brings the tip to Right's
  // widget, as in the pointer sessions.
  menu->Update(0.01f);
  controller->SetPosition(controller->GetPosition() + glm::vec3(0.1f, 0.0f, 0.0f));
  menu->Update(0.01f);
  EXPECT_EQ(menu->currentSection, S::Right);
  EXPECT_TRUE(menu->OnUnpress(controller, nullptr, VF::VR::IController::Touchpad));
  EXPECT_EQ(selected, 1);
  EXPECT_FALSE(core.GetVirtualDisplay()->IsViewVisible(11));
  // Without a tool, a core or a controller nothing happens either.
  HexaRadialMenuComponent alone(nullptr);
  alone.Update(0.01f);
  EXPECT_FALSE(alone.OnPress(nullptr, nullptr, VF::VR::IController::Touchpad));
  EXPECT_FALSE(alone.OnUnpress(nullptr, nullptr, VF::VR::IController::Trigger));
  EXPECT_FALSE(alone.OnUntouch(nullptr, nullptr, VF::VR::IController::Touchpad));
  EXPECT_FALSE(alone.RefreshActiveSections());
}

// The menus learn the root of the hand's menu from every notification, and
// get their own back when the component that published goes.
TEST_F(RadialMenuTest, TheMenusAreToldTheRootAndGetTheirOwnBack) {
  // The roots are compared by address and not read, so entries may stay in the list after their
  // panel is destroyed.
  std::vector<std::pair<const Element*, bool>> told;
  RadialMenuComponentBase::SetRootSink([&told](Element* root, bool right) { told.emplace_back(root, right); });
  TestSupport::SessionCore core;
  core.AddVirtualDisplay();
  Tool tool(&core, "CountingTool");
  tool.rightHand = false;
  const Element* first = nullptr;
  {
    // In a block of its own, because the destructor is part of what is tested.
    RadialMenuComponent menu(&tool);
    menu.SetMenuRoot(Panel(k_four));
    first = menu.GetMenuRoot();
    menu.SetSectionIcon(S::Up, nullptr);
    // One entry after two calls: setting the first root tells nobody, the icon change does.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(first, false)) << "an icon change tells the tool's hand";
    // Gives the root to the right hand as well, although the tool is in the left. Replacing the
    // root then has two hands to take it back from, left first.
    menu.NotifySection(true);
    menu.SetMenuRoot(Panel(k_four));
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[2], std::make_pair(static_cast<const Element*>(nullptr), false))
        << "a replaced root is taken back from each hand it was given to";
    EXPECT_EQ(told[3], std::make_pair(static_cast<const Element*>(nullptr), true));
    menu.NotifySection(false);
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[4].first, menu.GetMenuRoot());
  }
  // The new root was given to the left hand alone, so the destructor takes it back from that one:
  // a sixth entry and no seventh.
  ASSERT_EQ(told.size(), 6u);
  EXPECT_EQ(told[5], std::make_pair(static_cast<const Element*>(nullptr), false));
  // Another component published since: the one that goes leaves it.
  auto a = std::make_unique<RadialMenuComponent>(&tool);
  auto b = std::make_unique<HexaRadialMenuComponent>(&tool);
  a->SetMenuRoot(Panel(k_four));
  b->SetMenuRoot(Panel(k_six));
  // The second notification replaces the first one's root for the right hand, so by now a has
  // nothing on show there.
  a->NotifySection(true);
  b->NotifySection(true);
  // Drops the notifications so far, so that what follows comes from the destructors.
  told.clear();
  a.reset();
  EXPECT_TRUE(told.empty()) << "a component took back a root it no longer has on show";
  b.reset();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::make_pair(static_cast<const Element*>(nullptr), true));
}

// An open menu stops the tool's swipe gesture when it opens and in every
// frame it stays open, and not while it is closed.
TEST_F(RadialMenuTest, AnOpenMenuStopsTheSwipeGesture) {
  TestSupport::SettingsScope settings;
  settings.SetBool("primaryRadialMenuTouchpadMode", true);
  TestSupport::SessionCore core;
  core.AddVirtualDisplay();
  auto controller = std::make_shared<TestSupport::TestController>();
  controller->SetRightHand(true);
  core.GetVirtualDisplay()->SetControllers(controller, nullptr);
  Tool tool(&core, "CountingTool");
  tool.rightHand = true;
  tool.SetController(controller);
  auto* swipe = tool.CreateComponent<SwipeControlComponent>();
  // Kept here as well as in the component, so the test can read and reset its flag.
  auto handler = std::make_shared<TouchpadSwipeHandler>(&tool);
  swipe->activeHandler = handler;
  auto* menu = tool.CreateComponent<RadialMenuComponent>();
  menu->SetMenuRoot(Panel(k_four));
  // A menu without an active section does not open, so one callback is needed even though it does
  // nothing.
  menu->SetSectionCallback(S::Up, K::Select, [] {});
  menu->Update(0.01f);
  EXPECT_FALSE(handler->cancelled) << "a closed menu stopped the gesture";
  menu->OnPress(controller, nullptr, VF::VR::IController::Touchpad);
  EXPECT_TRUE(handler->cancelled) << "opening did not stop the gesture";
  // Reset by hand, so that the next true can come from the update alone.
  handler->cancelled = false;
  menu->Update(0.01f);
  EXPECT_TRUE(handler->cancelled) << "an open menu's frame did not stop the gesture";
  // The touch moves to Up before the release. A release on the centre of a menu that its own press
  // opened would keep it open, and the last check needs it closed.
  controller->axes[0] = glm::vec2(0.0f, 0.9f);
  menu->Update(0.01f);
  menu->OnUnpress(controller, nullptr, VF::VR::IController::Touchpad);
  // The frames of the open menu have set the flag again, so it is cleared before the frame that
  // counts.
  handler->cancelled = false;
  menu->Update(0.01f);
  EXPECT_FALSE(handler->cancelled);
}

}  // namespace
