// The menu action of a tool on a session core with the real virtual
// display (its panels where a display without a window leaves them, all in
// the plane z = 0 facing +z) and the tablet stand-in: which surface the
// trigger presses and releases on, the pulse of a release, the menu
// button, the cursors each frame, the beam (colours read by
// scripts/menuaction_model.py from the source theme, vertices from its
// numpy beam), the scroll events of the stick against the model's state
// machine, and the tutorial's labels against its numpy label points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "support/keyframemanagerprobe.h"
#include "menustates/istate.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "support/jsonnumbers.h"
#include "support/jsontext.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/tabletprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/tool.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/tablet.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"

namespace {

using VF::BasicEvents::ScrollEvent;
using Kind = TabletInputRecorder::Kind;

// Button numbers as OnPress and OnUnpress receive them. The tests below expect 1, 2, 3, 5 and 6 to
// be refused.
constexpr std::uint32_t k_menu = 0;
constexpr std::uint32_t k_trigger = 4;
// Where a controller aimed straight down -z at a display panel hits view 0
// (with the menu open) and no other view.
const glm::vec2 k_onMainView(0.3f, 0.3f);

Json::Value Model(const std::string& command, const std::string& request) {
  return TestSupport::RunScriptOracle("menuaction_model.py", command, TestSupport::ParseJson(request));
}

glm::vec3 Vec3(const Json::Value& v) { return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat()); }

// Asks the script to read the colour from the source theme file, not GUILoader, so the expected
// value does not pass through the loader that the application's code uses. The channels come back
// as whole numbers, compared with the vertices' colour values without scaling.
glm::ivec3 ThemeColour(const char* name) {
  const Json::Value colours = Model("colours", "{\"theme\":\"" + std::string(VOXMIRA_RESOURCES_DIR) +
                                                   "/Menus/_ColorVariables.xml\",\"names\":[\"" + name + "\"]}");
  const Json::Value& c = colours[name];
  return glm::ivec3(c[0].asInt(), c[1].asInt(), c[2].asInt());
}

// Counts whole-string matches, so an entry that merely contains the text does not count. The cast
// lets the result be compared with plain int literals.
int Count(const std::vector<std::string>& entries, const std::string& entry) {
  return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

// A menu state that is neither the root nor the project viewer: the menu
// button only opens and closes the menus over it.
class HelpProbe final : public IState {
 public:
  static constexpr const char* k_name = "HelpProbe";
  using IState::IState;
  // Nothing to load: the state is there for its type alone.
  void Init() override {}
  std::uint8_t GetType() const override { return Help; }
};

// Keeps a copy of what it hears, in order of arrival. The scroll fixture subscribes two of these
// under different masks, so that the recorder an event lands in shows which views it was sent to.
class ScrollRecorder : public VF::EventReceiver<ScrollEvent> {
 public:
  void OnEvent(const ScrollEvent& event) override { received.push_back(event); }
  std::vector<ScrollEvent> received;
};

// One tool with the menu action, the beam and the swipe component, held by the right controller. A
// test starts with the menus closed, the tablet off the ray, no lesson running and an empty trace;
// it then opens and places what it needs, calls the action directly and reads the result from the
// trace, the recorders or the renderer's vertices.
class MenuActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source theme alone in a GUI folder of its own: the menu state
    // machine finds none of its panels there (they need GL) but the beam's
    // colours are the shipped ones.
    static TestSupport::TempDir s_resources;
    // A static initialiser, so it runs once for all tests of the process. copy_file without an
    // overwrite option fails when the target exists, so a second run would throw. The folder is
    // static as well and stays in place for as long as the search path points to it.
    static const bool s_copied = [] {
      std::filesystem::create_directories(s_resources / "menuactiongui");
      std::filesystem::copy_file(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml",
                                 s_resources / "menuactiongui" / "_ColorVariables.xml");
      VF::FileSystem::AddResourcesSearchPath(s_resources.Path());
      return true;
    }();
    ASSERT_TRUE(s_copied);
    // GUILoader is shared by the whole process, so the folder is chosen again for each test,
    // unlike the copy. It has to come before AddMenuStateMachine, which looks for its panels
    // there.
    GUILoader::GetInstance().SetGUIDirectory("menuactiongui/");
    // Without shaders no GL context is needed; the tests read the vertices and indices from the
    // renderer's lists instead of pixels.
    m_core.AddGeometrySync(/*shaders=*/false);
    m_core.AddVirtualDisplay();
    m_core.AddMenuStateMachine();
    m_core.AddKeyFrames();
    m_right->SetRightHand(true);
    Display().SetControllers(m_right, m_left);
    m_tabletInput = std::make_unique<TabletInputRecorder>(m_core.GetEventManager());
    // Puts the tablet off the ray, so that a test which opens it without calling SetTabletHit has
    // no tablet hit.
    TabletProbe::PlaceAway(TheTablet());
    Menus().PushState<HelpProbe>();
    m_tool = std::make_unique<Tool>(&m_core, "pointerTool");
    m_action = m_tool->CreateComponent<DefaultToolMenuAction>();
    m_tool->CreateComponent<LinePointerComponent>();
    m_swipe = m_tool->CreateComponent<SwipeControlComponent>();
    // Chosen by hand, because no head set is seen here that would decide between thumbstick and
    // touchpad.
    m_swipe->activeHandler = m_swipe->thumbstickHandler;
    m_tool->SetController(m_right);
    // The tool's own flag, set apart from the controller's SetRightHand above. The tests then
    // expect hand and pointer number 0.
    m_tool->rightHand = true;
    // The tutorial is a singleton. A lesson left running by another test would add label vertices
    // to the beam tests, which count vertices exactly.
    TutorialProbe::Reset(Tutorial::GetInstance());
    // Last, so that nothing traced during the set-up is counted by a test.
    ShellTrace::Clear();
  }
  // Runs after a failed ASSERT too, so a lesson does not outlive the test that started it.
  void TearDown() override {
    TutorialProbe::Reset(Tutorial::GetInstance());
  }

  VirtualDisplay& Display() { return *m_core.GetVirtualDisplay(); }
  MenuStateMachine& Menus() { return *m_core.GetMenuStateMachine(); }
  Tablet& TheTablet() { return *m_core.GetTablet(); }
  GeometryRenderer& Renderer() { return *m_core.GetGeometryRenderer(); }

  // The right controller's pointer straight down -z from `distance` above
  // the panels' plane at `xy`: the display's hit distance is `distance`.
  void Aim(glm::vec2 xy, float distance) {
    // The pointer is tilted 30 degrees against the controller; turning the controller by 30
    // degrees about x makes the ray run straight along -z. The ray is measured from 5 cm ahead of
    // the controller, hence the 0.05 added to the height: for a distance of 0.6 the controller
    // stands at z = 0.65.
    m_right->SetOrientation(glm::rotate(glm::mat4(1.0f), glm::radians(30.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
    m_right->SetPosition(glm::vec3(xy, distance + 0.05f));
  }
  // At (5, 5) the ray passes beside the panels. The trigger test asserts this through
  // GetIntersection.
  void AimAway() { Aim(glm::vec2(5.0f, 5.0f), 0.6f); }
  // The tablet placed where the right controller's ray meets its screen at
  // (0.25, -0.5), `distance` from the controller.
  void SetTabletHit(float distance) {
    // Uses the controller's pose at the time of the call, so Aim has to come first. The tablet
    // then stays where it was put: turning the controller away afterwards loses the hit.
    TabletProbe::PlaceOnRay(TheTablet(), *m_right, m_core.GetVRWorldTransform(), distance, k_tabletUv);
  }
  void ClearTabletHit() { TabletProbe::PlaceAway(TheTablet()); }
  std::vector<Kind> TabletKinds() const { return m_tabletInput->Kinds(); }
  static constexpr glm::vec2 k_tabletUv{0.25f, -0.5f};
  // Describes the beam for the model with an unrotated, unshifted world, so it fits tests that
  // leave the world transform alone, not the label fixture, which changes it. to_string keeps six
  // decimals, an error of at most 0.0000005, well below the 1e-5 the beam test allows.
  std::string BeamRequest(float length) const {
    return "{\"pointer_matrix\":" + TestSupport::JsonMatrix(m_right->GetPointerMatrix()) +
           ",\"pointer_position\":" + TestSupport::JsonVector(m_right->GetPointerPosition()) +
           ",\"world\":{\"angle\":0,\"translation\":[0,0,0]},\"lengths\":[" + std::to_string(length) + "]}";
  }

  // Declared first and so destroyed last: the tool and the tablet recorder below were built with
  // pointers into the core.
  TestSupport::SessionCore m_core;
  std::shared_ptr<TestSupport::TestController> m_right = TestSupport::MakeTestController("right");
  std::shared_ptr<TestSupport::TestController> m_left = TestSupport::MakeTestController("left");
  std::unique_ptr<Tool> m_tool;
  std::unique_ptr<TabletInputRecorder> m_tabletInput;
  // This and m_swipe point to components that m_tool created; nothing here deletes them, and they
  // are not to be used once m_tool is gone.
  DefaultToolMenuAction* m_action = nullptr;
  SwipeControlComponent* m_swipe = nullptr;
};

// ---- The trigger on the nearer surface ------------------------------------

enum class Surface { None, Tablet, Display };
// Where the tablet stands against a display hit at 0.6: Near is 0.4, Far is 0.8, and Equal takes
// the distance the display itself reports, so it needs a case with displayHit set.
enum class TabletAt { None, Near, Far, Equal };

// One arrangement of the two surfaces. The expected surface decides the return values, the trace
// entries, the tablet's input and the pulse that are checked. Display is also expected with
// nothing hit while the tool list is shown, because that click is still taken.
struct TriggerCase {
  const char* what;
  bool tabletOpen;
  TabletAt tablet;
  bool displayHit;
  bool toolList;  // view 8 shown
  Surface expected;
};

// The cases share one fixture, so each sets the menu, the tool list, the tablet, the aim and the
// pulses afresh. It then presses and releases with the aim unchanged, so both are expected on the
// same surface.
TEST_F(MenuActionTest, TheTriggerPressesAndReleasesOnTheNearerSurfaceAndOnlyAReleasePulses) {
  const std::vector<TriggerCase> cases = {
      {"the tablet at 0.4 before the display at 0.6", true, TabletAt::Near, true, false, Surface::Tablet},
      {"the display at 0.6 before the tablet at 0.8", true, TabletAt::Far, true, false, Surface::Display},
      {"equal distances go to the display", true, TabletAt::Equal, true, false, Surface::Display},
      {"the tablet alone", true, TabletAt::Near, false, false, Surface::Tablet},
      {"the display alone", true, TabletAt::None, true, false, Surface::Display},
      {"a closed tablet's hit does not count", false, TabletAt::Near, true, false, Surface::Display},
      {"a closed tablet alone", false, TabletAt::Near, false, false, Surface::None},
      {"nothing hit", true, TabletAt::None, false, false, Surface::None},
      {"nothing hit while the tool list is shown", true, TabletAt::None, false, true, Surface::Display},
      {"the tool list hit", true, TabletAt::None, true, true, Surface::Display},
      {"the tablet nearer than the tool list", true, TabletAt::Near, true, true, Surface::Tablet},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.what);
    ShellTrace::Clear();
    m_tabletInput->Clear();
    ClearTabletHit();
    m_right->pulses.clear();
    Menus().SetIsMenuOpen(true);
    // Set for each case, not just once: a click beside the panels closes the tool list, so the
    // case before may have hidden it.
    Display().SetViewVisible(8, c.toolList);
    TheTablet().SetOpen(c.tabletOpen);
    if (c.displayHit) {
      Aim(k_onMainView, 0.6f);
    } else {
      AimAway();
    }
    // Taken before the tablet is placed, to check that the aim really gives the hit or miss the
    // case names. Its distance is used again for the Equal case.
    const MenuViewIntersection display = Display().GetIntersection(m_right, true);
    ASSERT_EQ(display.distance > 0.0f, c.displayHit) << display.distance;
    // The same aim meets view 8 once the tool list is shown and view 0 otherwise.
    if (c.displayHit) ASSERT_EQ(display.view, c.toolList ? 8 : 0);
    if (c.tablet == TabletAt::Near) SetTabletHit(0.4f);
    if (c.tablet == TabletAt::Far) SetTabletHit(0.8f);
    // The measured distance and not the 0.6 aimed for: a rounding difference between the two would
    // make one surface nearer, and the tie would not be tested.
    if (c.tablet == TabletAt::Equal) SetTabletHit(display.distance);
    // Drops what the arrangement and the probing above may have traced, so the counts below belong
    // to the press.
    ShellTrace::Clear();

    EXPECT_EQ(m_action->OnPress(m_right, m_left, k_trigger), c.expected != Surface::None);
    EXPECT_TRUE(m_right->pulses.empty());
    const std::vector<std::string> pressed = ShellTrace::Entries();
    EXPECT_EQ(Count(pressed, "VirtualDisplay::CursorDown"), c.expected == Surface::Display ? 1 : 0);
    if (c.expected == Surface::Tablet) {
      ASSERT_EQ(TabletKinds(), std::vector<Kind>{Kind::Down});
      // The press goes to the tablet's panel as the right hand's pointer.
      EXPECT_EQ(m_tabletInput->entries[0].pointer, 0);
      // The display's cursor of that hand is hidden while the tablet takes
      // the press.
      EXPECT_TRUE(Display().IsCursorMissed(c.displayHit ? display.view : 0, 0));
    } else {
      EXPECT_TRUE(TabletKinds().empty());
    }
    if (c.expected == Surface::Display && c.displayHit) EXPECT_FALSE(Display().IsCursorMissed(display.view, 0));

    // The trace and the tablet's input start again for the release. The pulses need no clearing,
    // since the press was just checked to have caused none.
    ShellTrace::Clear();
    m_tabletInput->Clear();
    EXPECT_EQ(m_action->OnUnpress(m_right, m_left, k_trigger), c.expected != Surface::None);
    const std::vector<std::string> released = ShellTrace::Entries();
    EXPECT_EQ(Count(released, "VirtualDisplay::CursorUp"), c.expected == Surface::Display ? 1 : 0);
    EXPECT_EQ(TabletKinds(), c.expected == Surface::Tablet ? std::vector<Kind>{Kind::Up} : std::vector<Kind>{});
    if (c.expected == Surface::None) {
      EXPECT_TRUE(m_right->pulses.empty());
    } else {
      // Exactly one pulse whichever surface took the release. Strength 2 corresponds to the 2000
      // microseconds that the runtime receives in the head-set test.
      ASSERT_EQ(m_right->pulses.size(), 1u);
      EXPECT_EQ(m_right->pulses[0].strength, 2.0f);
      EXPECT_EQ(m_right->pulses[0].axis, 0);
    }
    // A click beside every panel while the tool list is shown closes it.
    if (c.toolList && !c.displayHit) EXPECT_FALSE(Display().IsViewVisible(8));
  }
}

// The aim is on the main view with the menus open, where the trigger would be taken, so the
// refusals come from the button number and, in the second half, from the missing controller.
TEST_F(MenuActionTest, OtherButtonsAreNotTheMenuActionsAndAToolWithoutAControllerPressesNothing) {
  Menus().SetIsMenuOpen(true);
  Aim(k_onMainView, 0.6f);
  for (std::uint32_t button : {1u, 2u, 3u, 5u, 6u}) {
    EXPECT_FALSE(m_action->OnPress(m_right, m_left, button)) << button;
    EXPECT_FALSE(m_action->OnUnpress(m_right, m_left, button)) << button;
  }
  EXPECT_TRUE(m_right->pulses.empty());
  m_tool->SetController(nullptr);
  // With the tool list shown a trigger is taken even when nothing is hit, so the two refusals
  // below are due to the missing controller.
  Display().SetViewVisible(8, true);
  EXPECT_FALSE(m_action->OnPress(m_right, m_left, k_trigger));
  EXPECT_FALSE(m_action->OnUnpress(m_right, m_left, k_trigger));
  // With a controller, this aim would draw a beam; without one the update has to return without
  // reading a pose and leave the renderer empty.
  m_action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());
}

// Two full clicks take the menus from closed to open and back to closed. The state is checked
// after each half: it changes at the release, while the press reports true and changes nothing.
TEST_F(MenuActionTest, TheMenuButtonsPressIsTakenAndItsReleaseOpensAndClosesTheMenus) {
  ASSERT_FALSE(Menus().IsMenuOpen());
  EXPECT_TRUE(m_action->OnPress(m_right, m_left, k_menu));
  EXPECT_FALSE(Menus().IsMenuOpen());
  EXPECT_TRUE(m_action->OnUnpress(m_right, m_left, k_menu));
  EXPECT_TRUE(Menus().IsMenuOpen());
  EXPECT_TRUE(m_action->OnPress(m_right, m_left, k_menu));
  EXPECT_TRUE(Menus().IsMenuOpen());
  EXPECT_TRUE(m_action->OnUnpress(m_right, m_left, k_menu));
  EXPECT_FALSE(Menus().IsMenuOpen());
  EXPECT_TRUE(m_right->pulses.empty());
}

// ---- Cursors every frame --------------------------------------------------

TEST_F(MenuActionTest, EachFrameMovesTheNearerSurfacesCursorAndReleasesTheDisplaysOnceNothingIsNearer) {
  Menus().SetIsMenuOpen(true);
  TheTablet().SetOpen(true);
  Aim(k_onMainView, 0.6f);
  m_action->Update(0.016f);
  EXPECT_EQ(Count(ShellTrace::Entries(), "VirtualDisplay::CursorMove"), 1);
  // View 0 now holds the cursor of hand 0. The -1 expected further down means that no view holds
  // it.
  EXPECT_EQ(Display().GetPrevIntersection(0), 0);
  EXPECT_TRUE(TabletKinds().empty());

  // The tablet comes nearer: its pointer moves, the display's is let go.
  SetTabletHit(0.4f);
  ShellTrace::Clear();
  m_action->Update(0.016f);
  EXPECT_EQ(Count(ShellTrace::Entries(), "VirtualDisplay::CursorMove"), 0);
  EXPECT_EQ(TabletKinds(), std::vector<Kind>{Kind::Move});
  // In panel units: u across the 780 x 520 panel's width, v its height.
  ASSERT_FALSE(m_tabletInput->entries.empty());
  // The panel is 780 / 520 = 1.5 times as wide as it is high, so u = 0.25 arrives as x = 0.375,
  // while v = -0.5 arrives unchanged.
  EXPECT_NEAR(m_tabletInput->entries[0].at.x, 1.5f * k_tabletUv.x, 1e-4f);
  EXPECT_NEAR(m_tabletInput->entries[0].at.y, k_tabletUv.y, 1e-4f);
  EXPECT_EQ(Display().GetPrevIntersection(0), -1);
  EXPECT_TRUE(Display().IsCursorMissed(0, 0));

  // Back on the display, then both at one distance: neither surface moves
  // and the display's cursor is let go.
  ClearTabletHit();
  m_tabletInput->Clear();
  m_action->Update(0.016f);
  // The display has to hold the cursor again first, otherwise the -1 after the tie would prove
  // nothing.
  ASSERT_EQ(Display().GetPrevIntersection(0), 0);
  // The tie differs from the trigger's: a press at equal distances goes to the display, but the
  // frame update moves neither cursor.
  SetTabletHit(Display().GetIntersection(m_right, true).distance);
  ShellTrace::Clear();
  m_action->Update(0.016f);
  EXPECT_EQ(Count(ShellTrace::Entries(), "VirtualDisplay::CursorMove"), 0);
  EXPECT_TRUE(TabletKinds().empty());
  EXPECT_EQ(Display().GetPrevIntersection(0), -1);

  // Pointing away from both after the display had the cursor.
  ClearTabletHit();
  m_action->Update(0.016f);
  // Again the precondition: there must be a cursor to let go before the pointer turns away.
  ASSERT_EQ(Display().GetPrevIntersection(0), 0);
  AimAway();
  m_action->Update(0.016f);
  EXPECT_EQ(Display().GetPrevIntersection(0), -1);
}

// ---- The beam -------------------------------------------------------------

enum class Beam { None, Accent, Red };

// What is hit and what is shown for one frame. A hit on the display also needs the menus open,
// which the loop derives from the hit field.
struct BeamCase {
  const char* what;
  Surface hit;
  bool prompt;    // view 7 shown
  bool toolList;  // view 8 shown
  bool capturing;
  Beam expected;
};

// Runs one update per case and compares the single line it draws with the model's beam: two
// vertices, their colour and their width. An accent beam ends at the hit and is 0.001 wide; a red
// one has full length and is 0.0002 wide.
TEST_F(MenuActionTest, TheBeamIsAccentToAHitRedAndFullWhileThePromptOrToolListShowsAndNoneDuringACapture) {
  const glm::ivec3 accent = ThemeColour("Accent");
  const glm::ivec3 red = ThemeColour("RedSolid");
  ASSERT_EQ(red, glm::ivec3(255, 0, 0));
  const std::vector<BeamCase> cases = {
      {"a display view hit", Surface::Display, false, false, false, Beam::Accent},
      {"the tablet hit", Surface::Tablet, false, false, false, Beam::Accent},
      {"the tablet hit while the prompt shows", Surface::Tablet, true, false, false, Beam::Accent},
      {"nothing hit", Surface::None, false, false, false, Beam::None},
      {"nothing hit while the prompt shows", Surface::None, true, false, false, Beam::Red},
      {"nothing hit while the tool list shows", Surface::None, false, true, false, Beam::Red},
      {"a hit during a capture", Surface::Display, false, false, true, Beam::None},
      {"the tool list during a capture", Surface::None, false, true, true, Beam::None},
  };
  for (const BeamCase& c : cases) {
    SCOPED_TRACE(c.what);
    // So that the vertex count below is this case's beam alone.
    Renderer().Clear(false);
    ClearTabletHit();
    // The main view can be hit only with the menus open, so the other cases keep them closed.
    Menus().SetIsMenuOpen(c.hit == Surface::Display);
    Display().SetViewVisible(7, c.prompt);
    Display().SetViewVisible(8, c.toolList);
    KeyFrameManagerProbe::SetCapturing(*m_core.GetKeyFrameManager(), c.capturing);
    TheTablet().SetOpen(true);
    if (c.hit == Surface::Display) {
      Aim(k_onMainView, 0.6f);
    } else {
      AimAway();
    }
    if (c.hit == Surface::Tablet) SetTabletHit(0.4f);
    // Read from the display for a display hit, and equal to the 0.4 given to SetTabletHit for the
    // tablet. The 0 for no hit is never compared as a length: those cases expect a red beam or
    // none.
    const float hitDistance = c.hit == Surface::Display ? Display().GetIntersection(m_right, true).distance
                              : c.hit == Surface::Tablet ? 0.4f
                                                         : 0.0f;
    m_action->Update(0.016f);

    const std::vector<GeometryVertex>& vertices = Renderer().GetVertices();
    if (c.expected == Beam::None) {
      EXPECT_TRUE(vertices.empty());
      continue;
    }
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(Renderer().GetLineIndices(), (std::vector<std::uint32_t>{0, 1}));
    // A length of 0 tells the model that there is no hit, and it answers with the full-length
    // beam.
    const Json::Value model = Model("beam", BeamRequest(c.expected == Beam::Red ? 0.0f : hitDistance));
    EXPECT_LT(glm::length(vertices[0].position - Vec3(model["beams"][0][0])), 1e-5f);
    // The far end of the full beam gets a wider tolerance, because float errors in the direction
    // grow with the distance along it.
    EXPECT_LT(glm::length(vertices[1].position - Vec3(model["beams"][0][1])), c.expected == Beam::Red ? 1e-3f : 1e-5f);
    const glm::ivec3 colour = c.expected == Beam::Accent ? accent : red;
    for (const GeometryVertex& v : vertices) {
      EXPECT_EQ(glm::ivec4(v.colour[0], v.colour[1], v.colour[2], v.colour[3]), glm::ivec4(colour, 255));
      EXPECT_FLOAT_EQ(v.size, c.expected == Beam::Accent ? 0.001f : 0.0002f);
    }
  }
  // Put back before the last part: a capture still set would also draw nothing and hide what the
  // missing beam component does.
  KeyFrameManagerProbe::SetCapturing(*m_core.GetKeyFrameManager(), false);

  // A tool without a beam component draws none.
  Tool bare(&m_core, "bare");
  // The same aim as the first case, which drew an accent beam. This tool differs in having no
  // LinePointerComponent.
  DefaultToolMenuAction* action = bare.CreateComponent<DefaultToolMenuAction>();
  bare.SetController(m_right);
  Renderer().Clear(false);
  Menus().SetIsMenuOpen(true);
  Aim(k_onMainView, 0.6f);
  action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());
}

// ---- Scrolling with the stick ---------------------------------------------

struct StickFrame {
  float x;
  float y;
  // The state given to button 3 for the frame; the frames use 0, 1 and 3, and the recorded scroll
  // events carry 1.
  std::int32_t s;
  // True aims at the main view, false beside the panels.
  bool over;
};

// Adds two listeners for scroll events and opens both surfaces. The tablet is open but still off
// the ray, so the display is the nearer surface until a test places the tablet.
class MenuActionScrollTest : public MenuActionTest {
 protected:
  void SetUp() override {
    MenuActionTest::SetUp();
    VF::EventManager& events = *m_core.GetEventManager();
    events.Subscribe<ScrollEvent>(&m_mainView, static_cast<std::uint64_t>(Display().GetMask(0)));
    // The masks of other views joined into one, so that an event sent to any of these views shows
    // up in m_otherViews.
    events.Subscribe<ScrollEvent>(&m_otherViews, 2u | 256u | 512u | 8u | 16u | 2048u | 128u | 1024u | 32u);
    Menus().SetIsMenuOpen(true);
    TheTablet().SetOpen(true);
  }

  // Runs the frames; per frame, whether the swipe handler was interrupted.
  std::vector<bool> Run(const std::vector<StickFrame>& frames) {
    std::vector<bool> interrupted;
    for (const StickFrame& f : frames) {
      // Writes into the existing first axis, so the controller must still have one. The last
      // scroll test empties the axes and therefore drives the updates itself.
      m_right->axes[0] = glm::vec2(f.x, f.y);
      m_right->SetButton(3, f.s);
      if (f.over) {
        Aim(k_onMainView, 0.6f);
      } else {
        AimAway();
      }
      // Cleared before each update, so that the value read afterwards tells whether this very
      // frame interrupted the swipe handler.
      m_swipe->thumbstickHandler->blocked = false;
      m_action->Update(0.016f);
      interrupted.push_back(m_swipe->thumbstickHandler->blocked);
    }
    return interrupted;
  }

  static std::string Request(const std::vector<StickFrame>& frames) {
    std::ostringstream text;
    // Nine significant digits carry a float through text unchanged: 0.8f is written as 0.800000012
    // and reads back as the same float, so the model compares against its limits with the numbers
    // the action sees.
    text.precision(9);
    text << "{\"frames\":[";
    for (std::size_t i = 0; i < frames.size(); ++i)
      text << (i > 0 ? "," : "") << "{\"x\":" << frames[i].x << ",\"y\":" << frames[i].y << ",\"s\":" << frames[i].s
           << ",\"over\":" << (frames[i].over ? "true" : "false") << "}";
    text << "]}";
    return text.str();
  }

  ScrollRecorder m_mainView;
  ScrollRecorder m_otherViews;
};

TEST_F(MenuActionScrollTest, HoldingTheStickScrollsEveryFrameAndAFlickStepsOnceUntilTheStickComesBack) {
  // The order matters, since a frame's outcome can depend on those before it. The list holds the
  // stick up for several frames, pushes it sideways and brings it back, changes the button state,
  // and lets the pointer leave the view in the middle of a push.
  const std::vector<StickFrame> frames = {
      {0.0f, 0.8f, 1, true},    {0.0f, 0.8f, 1, true},   {0.0f, 0.8f, 1, true},   {0.0f, -0.6f, 1, true},
      {0.0f, 0.8f, 3, true},    {0.0f, 0.8f, 0, true},   {0.0f, 0.8f, 1, false},  {0.0f, 0.45f, 1, true},
      {0.9f, 0.0f, 1, true},    {0.05f, 0.0f, 1, true},  {0.9f, 0.0f, 1, true},   {0.9f, 0.0f, 1, true},
      {0.3f, 0.0f, 1, true},    {-0.7f, 0.0f, 1, true},  {0.1f, 0.1f, 1, true},   {-0.7f, 0.0f, 3, true},
      {-0.7f, 0.0f, 1, false},  {0.0f, 0.1f, 1, false},  {-0.7f, 0.0f, 1, true},  {0.1f, 0.0f, 1, true},
      {0.8f, 0.8f, 1, true},    {0.8f, 0.8f, 1, true},   {0.15f, 0.1f, 1, true},  {0.55f, -0.6f, 1, true},
  };
  const std::vector<bool> interrupted = Run(frames);
  const Json::Value model = Model("scroll", Request(frames));

  std::vector<std::pair<int, float>> expected;
  for (const Json::Value& e : model["events"]) expected.emplace_back(e["frame"].asInt(), e["amount"].asFloat());
  // The model's sequence holds both kinds, held and flicked.
  ASSERT_GE(expected.size(), 8u);
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(m_mainView.received.size(), expected.size());
  std::vector<bool> expectInterrupt(frames.size(), false);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i) + " of frame " + std::to_string(expected[i].first));
    EXPECT_FLOAT_EQ(m_mainView.received[i].amount, expected[i].second);
    EXPECT_EQ(m_mainView.received[i].touchState, 1);
    EXPECT_EQ(m_mainView.received[i].hand, 0);
    // The frames of the model's events are exactly those in which the swipe handler should be
    // interrupted. A second event in the same frame would only mark it again.
    expectInterrupt[static_cast<std::size_t>(expected[i].first)] = true;
  }
  EXPECT_EQ(interrupted, expectInterrupt);
  // The view's mask alone: no other view's documents hear it.
  EXPECT_TRUE(m_otherViews.received.empty());
  // A held stick scrolls by a fifth of its y: 0.8 in the first frame gives 0.16, and 0.9 in the
  // last scroll test gives 0.18.
  EXPECT_FLOAT_EQ(m_mainView.received[0].amount, 0.16f);
}

TEST_F(MenuActionScrollTest, TouchpadControllersTheTabletAndToolsWithoutGesturesScrollNothing) {
  const std::vector<StickFrame> frames = {
      {0.0f, 0.0f, 1, true}, {0.0f, 0.8f, 1, true}, {0.9f, 0.0f, 1, true}, {0.0f, 0.0f, 1, true},
      {-0.9f, 0.0f, 1, true}};
  // The same frames do scroll under the model's ordinary conditions, so the silence below comes
  // from the changed handler, surface or tool and not from the input.
  ASSERT_FALSE(Model("scroll", Request(frames))["events"].empty());

  m_swipe->activeHandler = m_swipe->touchpadHandler;
  Run(frames);
  EXPECT_TRUE(m_mainView.received.empty());
  EXPECT_FALSE(m_swipe->touchpadHandler->cancelled);

  // No gesture handler chosen yet (no head set seen).
  m_swipe->activeHandler = nullptr;
  Run(frames);
  EXPECT_TRUE(m_mainView.received.empty());

  // The tablet nearer than the display: its hits name no view, and the
  // main menu's documents must not scroll under it.
  m_swipe->activeHandler = m_swipe->thumbstickHandler;
  // The last Run left the controller aimed at the main view, and these frames all aim there again.
  // The tablet put on that ray therefore stays in front of the display at 0.4 against 0.6 through
  // the whole Run.
  SetTabletHit(0.4f);
  const std::vector<bool> interrupted = Run(frames);
  EXPECT_TRUE(m_mainView.received.empty());
  EXPECT_TRUE(m_otherViews.received.empty());
  EXPECT_EQ(std::count(interrupted.begin(), interrupted.end(), true), 0);

  ClearTabletHit();
  // With the tablet gone the same input scrolls again, which shows that it was the tablet that
  // held it back.
  Run(frames);
  EXPECT_FALSE(m_mainView.received.empty());

  // A tool without the swipe component.
  m_mainView.received.clear();
  Tool bare(&m_core, "bare");
  DefaultToolMenuAction* action = bare.CreateComponent<DefaultToolMenuAction>();
  bare.SetController(m_right);
  // The frames are fed by hand here, because Run updates m_action and this tool has an action of
  // its own.
  for (const StickFrame& f : frames) {
    m_right->axes[0] = glm::vec2(f.x, f.y);
    m_right->SetButton(3, f.s);
    Aim(k_onMainView, 0.6f);
    action->Update(0.016f);
  }
  EXPECT_TRUE(m_mainView.received.empty());
}

// The action must cope with empty lists instead of reading their first axis or button 3; several
// updates in a row make sure that no earlier frame's state stands in for them.
TEST_F(MenuActionScrollTest, AControllerWithoutAxesOrButtonStatesScrollsNothing) {
  m_right->axes.clear();
  m_right->buttons.clear();
  Aim(k_onMainView, 0.6f);
  for (int i = 0; i < 3; ++i) m_action->Update(0.016f);
  EXPECT_TRUE(m_mainView.received.empty());
  // Comparisons with NaN are false, so the broken x must neither count as a sideways push nor
  // spoil the good y, which scrolls by 0.2 * 0.9 = 0.18.
  m_right->axes = {glm::vec2(std::numeric_limits<float>::quiet_NaN(), 0.9f)};
  // Seven states, for buttons 0 to 6, so that button 3 exists again.
  m_right->buttons = std::vector<std::int32_t>(7, 0);
  m_right->SetButton(3, 1);
  m_action->Update(0.016f);
  ASSERT_EQ(m_mainView.received.size(), 1u);
  EXPECT_FLOAT_EQ(m_mainView.received[0].amount, 0.18f);
}

// ---- The tutorial's labels ------------------------------------------------

struct LabelCase {
  // The tutorial step's option that shows the label.
  const char* key;
  // Given to the model along with the controller's position and orientation, from which it works
  // out the anchor.
  glm::vec3 offset;
};
// In the order in which the action draws them. The test below walks the vertices in this order,
// however a step lists its options, so reordering the entries breaks the comparison.
const LabelCase k_labels[] = {{"TriggerButton", {0.0f, -0.045f, 0.05f}},
                              {"MenuButton", {0.0f, 0.01f, 0.015f}},
                              {"GripButton", {0.025f, -0.02f, 0.09f}}};

// Turns and shifts the world and gives the controller a skew orientation, so that a mix-up between
// tracking space and world space moves the labels; with an identity transform it would go
// unnoticed.
class MenuActionLabelTest : public MenuActionTest {
 protected:
  void SetUp() override {
    MenuActionTest::SetUp();
    VF::VRWorldTransform& world = *m_core.GetVRWorldTransform();
    world.SetRotation(-0.6f);
    world.SetTranslation(glm::vec3(0.5f, 1.5f, 0.0f));
    world.SetHeadPosition(glm::vec3(0.1f, -0.2f, 1.7f));
    m_right->SetPosition(glm::vec3(0.3f, 0.2f, 1.1f));
    m_right->SetOrientation(glm::rotate(glm::mat4(1.0f), 1.1f, glm::normalize(glm::vec3(0.2f, 0.7f, -0.4f))));
  }

  // Repeats the world's angle and translation from SetUp as literals, so both places have to
  // change together. The head is a parameter because the tests move it, and it must be the
  // position last given to the world transform.
  Json::Value ModelLabels(const glm::vec3& head) const {
    std::string request = "{\"position\":" + TestSupport::JsonVector(m_right->GetPosition()) +
                          ",\"orientation\":" + TestSupport::JsonMatrix(m_right->GetOrientation()) +
                          ",\"world\":{\"angle\":-0.6,\"translation\":[0.5,1.5,0]},\"head\":" +
                          TestSupport::JsonVector(head) + ",\"offsets\":[";
    for (std::size_t i = 0; i < std::size(k_labels); ++i)
      request += (i > 0 ? "," : "") + TestSupport::JsonVector(k_labels[i].offset);
    return Model("labels", request + "]}");
  }
};

// The menus are closed and the tablet is off the ray, so no beam is drawn and the vertices belong
// to the labels alone.
TEST_F(MenuActionLabelTest, EachLabelOfTheStepHangsAtNumpysAnchorAndLabelPoint) {
  Tutorial& tutorial = Tutorial::GetInstance();
  // Not while no lesson runs.
  m_action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());

  const Json::Value model = ModelLabels(glm::vec3(0.1f, -0.2f, 1.7f));
  const struct {
    std::vector<const char*> shown;
  } steps[] = {{{"TriggerButton", "MenuButton", "GripButton"}}, {{"MenuButton"}}, {{"TriggerButton", "GripButton"}}};
  // One lesson of these steps, each ended by the event "next".
  std::vector<Tutorial::Step> lesson;
  for (const auto& step : steps) {
    Tutorial::Step s;
    for (const char* key : step.shown) s.options[key] = true;
    // An option that has no label: the exact vertex count below shows that it draws nothing.
    s.options["NoObjectMover"] = true;
    s.endevent = "next";
    lesson.push_back(s);
  }
  TutorialProbe::Run(tutorial, lesson);
  bool first = true;
  for (const auto& step : steps) {
    // The lesson starts on its first step, so the event is sent just before the second and third.
    if (!first) tutorial.NotifyEvent("next");
    first = false;
    Renderer().Clear(false);
    m_action->Update(0.016f);
    const std::vector<GeometryVertex>& vertices = Renderer().GetVertices();
    // A label is one line, its anchor first and its label point second: three labels give 6
    // vertices, one gives 2.
    ASSERT_EQ(vertices.size(), 2 * step.shown.size());
    std::size_t v = 0;
    for (std::size_t i = 0; i < std::size(k_labels); ++i) {
      // A label the step does not show is skipped without advancing v, so v stays at the next
      // label that was drawn.
      if (std::find_if(step.shown.begin(), step.shown.end(),
                       [&](const char* key) { return std::string(key) == k_labels[i].key; }) == step.shown.end())
        continue;
      SCOPED_TRACE(k_labels[i].key);
      const Json::Value& expected = model["labels"][static_cast<int>(i)];
      // The model answers null for a label that has no place to hang, so an array is required
      // before its numbers are read.
      ASSERT_TRUE(expected["point"].isArray());
      EXPECT_LT(glm::length(vertices[v].position - Vec3(expected["anchor"])), 1e-5f);
      EXPECT_LT(glm::length(vertices[v + 1].position - Vec3(expected["point"])), 1e-5f);
      for (std::size_t k = v; k < v + 2; ++k) {
        EXPECT_FLOAT_EQ(vertices[k].size, 0.003f);
        EXPECT_EQ(glm::ivec4(vertices[k].colour[0], vertices[k].colour[1], vertices[k].colour[2],
                             vertices[k].colour[3]),
                  glm::ivec4(80, 80, 80, 255));
      }
      v += 2;
    }
    // Glowing lines with a point at each end.
    std::vector<std::uint32_t> all(vertices.size());
    // The indices simply count up. For two labels they are 0, 1, 2, 3: lines from 0 to 1 and from
    // 2 to 3, and a point on each of the four vertices.
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<std::uint32_t>(k);
    EXPECT_EQ(Renderer().GetLineIndices(), all);
    EXPECT_EQ(Renderer().GetPointIndices(), all);
  }
}

TEST_F(MenuActionLabelTest, NoLabelIsDrawnWhileTheControllerIsAtTheHead) {
  Tutorial& tutorial = Tutorial::GetInstance();
  Tutorial::Step all;
  for (const LabelCase& label : k_labels) all.options[label.key] = true;
  TutorialProbe::Run(tutorial, {all});
  VF::VRWorldTransform& world = *m_core.GetVRWorldTransform();
  // Head and controller coincide, so the vector between them has zero length and gives no
  // direction in which to place a label. Normalising it would yield NaN vertices.
  world.SetHeadPosition(m_right->GetPosition());
  for (const Json::Value& label : ModelLabels(m_right->GetPosition())["labels"]) ASSERT_TRUE(label["point"].isNull());
  m_action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());

  // Straight above it the label has no side to stand on either.
  world.SetHeadPosition(m_right->GetPosition() + glm::vec3(0.0f, 0.0f, 0.6f));
  m_action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());

  // A head beside it again brings the labels back.
  world.SetHeadPosition(glm::vec3(0.1f, -0.2f, 1.7f));
  m_action->Update(0.016f);
  // Three labels of two vertices each; the two updates before drew nothing that could add to the
  // count.
  EXPECT_EQ(Renderer().GetVertices().size(), 6u);
}

// The lesson runs throughout and the flag alone changes, so the empty result and the 6 vertices
// after it are both the capture's doing.
TEST_F(MenuActionLabelTest, NoLabelIsDrawnWhileKeyFramesAreCapturedToVideo) {
  Tutorial& tutorial = Tutorial::GetInstance();
  Tutorial::Step all;
  for (const LabelCase& label : k_labels) all.options[label.key] = true;
  TutorialProbe::Run(tutorial, {all});
  KeyFrameManagerProbe::SetCapturing(*m_core.GetKeyFrameManager(), true);
  m_action->Update(0.016f);
  EXPECT_TRUE(Renderer().GetVertices().empty());
  KeyFrameManagerProbe::SetCapturing(*m_core.GetKeyFrameManager(), false);
  m_action->Update(0.016f);
  EXPECT_EQ(Renderer().GetVertices().size(), 6u);
}

}  // namespace
