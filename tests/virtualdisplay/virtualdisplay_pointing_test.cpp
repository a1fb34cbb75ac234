// Pointing at the virtual display's panels on a full Core: the ray-panel
// test against a numpy model (scripts/panel_ray_model.py), the order in
// which the panels answer a ray, the GUI press, hover and scroll events the
// cursor operations send to the documents of each view's mask, and the
// refusals of rays, pointers and controllers that are no good.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "interactiveobject/interactivepoint.h"
#include "misc/coretrace.h"
#include "support/jsonnumbers.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;
namespace Events = VF::BasicEvents;

// Fixture geometry handed to Init and repeated in the model's manifest, so both sides work from
// the same panel size and angle.
constexpr glm::vec2 k_size(1.175f, 0.4f);
constexpr float k_angle = 0.5f;
// The distance of a miss. It is negative, so a test for a positive distance tells hits from
// misses, and it is passed through unchanged, so the tests compare it exactly.
constexpr float k_miss = -FLT_MAX;
// The x and y of the hover event sent to a view the pointer has left. The literal is FLT_MAX, far
// outside the [-1, 1] height of a panel, so no element can lie under it.
constexpr float k_offPanel = 3.4028235e38f;

// The direction is a unit vector in the rays built by Straight, which makes the ray parameter t a
// distance in world units.
struct Ray {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
  // Where it was aimed at on its panel, in [-1, 1]^2.
  glm::vec2 point{0.0f};
};

// One GUI input event as a document of one view received it.
struct Received {
  // The number given to the recorder, not something read from the event. It shows whose mask let
  // the event through.
  int view;
  char kind;  // 'B' button, 'M' move, 'S' scroll
  float a;    // pressed (1/0), x, or the amount
  float b;    // consumed (1/0), y, or pointer-bound (1/0)
  int pointer;
};

// Stands in for the document of one view: subscribed with that view's mask.
class ViewRecorder : public VF::EventReceiver<Events::GUIPointerButton>,
                     public VF::EventReceiver<Events::GUIPointerMove>,
                     public VF::EventReceiver<Events::GUIScroll> {
 public:
  // All recorders append to one shared log, so the log keeps the order of events across views. The
  // log is borrowed and must outlive the recorder.
  ViewRecorder(VF::EventManager* events, int view, int mask, std::vector<Received>* log) : m_view(view), m_log(log) {
    events->Subscribe<Events::GUIPointerButton>(this, static_cast<std::uint64_t>(mask));
    events->Subscribe<Events::GUIPointerMove>(this, static_cast<std::uint64_t>(mask));
    events->Subscribe<Events::GUIScroll>(this, static_cast<std::uint64_t>(mask));
  }
  void OnEvent(Events::GUIPointerButton& e) override {
    // The bools become 1.0 and 0.0 so that button, move and scroll events fit one record and can
    // be compared in one sequence.
    m_log->push_back({m_view, 'B', e.pressed ? 1.0f : 0.0f, e.consumed ? 1.0f : 0.0f, e.pointer});
  }
  void OnEvent(Events::GUIPointerMove& e) override { m_log->push_back({m_view, 'M', e.x, e.y, e.pointer}); }
  void OnEvent(Events::GUIScroll& e) override {
    m_log->push_back({m_view, 'S', e.amount, e.pointerBound ? 1.0f : 0.0f, e.pointer});
  }

 private:
  int m_view;
  std::vector<Received>* m_log;
};

// Used as the failure message, since a wrong count says little without the events behind it. A
// press on view 2 by pointer 1 reads "2B(1,0;1)".
std::string Describe(const std::vector<Received>& log) {
  std::ostringstream text;
  for (const Received& r : log) text << r.view << r.kind << "(" << r.a << "," << r.b << ";" << r.pointer << ") ";
  return text.str();
}

// Everything a pointer leaves behind on the display.
struct PointerState {
  // Filled by State view by view with two pointers each, so pointer id of a view sits at index 2 *
  // view + id in both vectors.
  std::vector<glm::vec2> positions;
  std::vector<bool> missed;
  int previous[2];
  // The default comparison is exact, floats included. That is right here, as it serves to show
  // that nothing was written between two snapshots.
  bool operator==(const PointerState&) const = default;
};

// Each test gets its own display beside the one Core owns, plus ten recorders that write what the
// views' documents would receive into m_log.
class PointingTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the code below would go on with a Core that was not set up.
    if (HasFatalFailure()) return;
    // The setting is global to the process. It is saved here and put back in TearDown, so that
    // other tests do not inherit the value 1.
    m_savedSmoothing = ConfigManager::GetFloatVariable("controllerSmoothing");
    ConfigManager::SetFloatVariable("controllerSmoothing", 1.0f);
    // The callable returns the same number at each call, so nothing the display takes from it can
    // vary between runs.
    m_display = std::make_unique<VirtualDisplay>([] { return std::int64_t(1000000); });
    m_display->Init(m_core.get(), m_core->GetMaterialFactory(), 2, 2, k_size, k_angle, glm::ivec2(72, 72));
    m_handle = std::make_shared<InteractivePoint>();
    m_display->SetHandleObject(m_handle);
    // The scene is arranged before the recorders subscribe, so whatever the arrangement sends does
    // not end up in the log.
    Arrange();
    for (int view = 0; view < 10; ++view)
      m_recorders.push_back(
          std::make_unique<ViewRecorder>(m_core->GetEventManager(), view, m_display->GetMask(view), &m_log));
  }
  void TearDown() override {
    // Torn down in reverse order of creation: the recorders, which subscribed to Core's event
    // manager, then the display, which was initialised with Core, and Core's own fixture last.
    m_recorders.clear();
    m_display.reset();
    ConfigManager::SetFloatVariable("controllerSmoothing", m_savedSmoothing);
    DisplayCoreTest::TearDown();
  }

  // The room turned and shifted in the world, the user looking somewhere
  // off the axes, both controllers held, the tool list on its other side:
  // no panel sits on an axis, and Draw has hung the wrist menu on the first
  // controller.
  void Arrange() {
    // The shift and turn make room and world coordinates differ, so a calculation that forgets to
    // map between the two gives a visibly wrong answer instead of passing by luck.
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetTranslation(m_worldShift);
    world->SetRotation(m_worldTurn);
    m_core->GetCamera()->SetUp(glm::vec3(0.0f, 0.0f, 1.0f));
    Look(m_eye, m_gaze);
    // Update comes after the camera has been placed, and Draw comes last, after SetControllers,
    // because it needs the controller's pose to hang the wrist menu.
    m_display->Update(0.0f);
    m_display->SetToolListPrimary(false);
    m_first = std::make_shared<DesktopController>("first", 1);
    m_second = std::make_shared<DesktopController>("second", 0);
    m_first->SetPosition(glm::vec3(0.2f, -0.9f, 1.1f));
    // Both controllers get tilted orientations, so an error in handling the rotation cannot hide
    // behind an identity matrix.
    m_first->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f))));
    m_second->SetPosition(glm::vec3(-0.3f, -0.8f, 1.0f));
    m_second->SetOrientation(glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(1.0f, 0.0f, 0.0f)));
    m_display->SetControllers(m_first, m_second);
    m_display->Draw(m_core->GetCamera(), true);
  }
  // The room's up is +Z; Arrange sets it once.
  void Look(const glm::vec3& eye, const glm::vec3& direction) {
    // The eye and direction are set first and UpdateView comes last, so the view is brought up to
    // date with both.
    m_core->GetCamera()->SetEye(eye);
    m_core->GetCamera()->SetDirection(direction);
    m_core->GetCamera()->UpdateView();
  }

  // Maps a point in [-1, 1]^2 to the world through the panel's own matrix. With a half width of
  // 0.5, x = 0.2 becomes 0.1 along the panel's x axis; z is 0 because the panel lies in its local
  // xy plane.
  glm::vec3 PanelPoint(int view, glm::vec2 point) const {
    const PanelRectangle r = m_display->GetPanelRectangle(view);
    return glm::vec3(r.matrix * glm::vec4(point.x * r.halfWidth, point.y * r.halfHeight, 0.0f, 1.0f));
  }
  // The third column of the matrix is the panel's local z axis in the world, its normal. It is
  // normalised so that the distances built on it hold even for a matrix with scale.
  glm::vec3 Front(int view) const { return glm::normalize(glm::vec3(m_display->GetPanelRectangle(view).matrix[2])); }
  // A ray that meets the panel at the point at parameter t, head on.
  Ray Straight(int view, glm::vec2 point, float t) const {
    // The ray runs against the normal, so the origin lands at the point plus t times Front. With t
    // = 0.7 the ray starts 0.7 in front of the panel and should report a distance of 0.7.
    const glm::vec3 d = -Front(view);
    return {PanelPoint(view, point) - t * d, d, point};
  }
  // Asks a single panel directly, past visibility, locks and precedence, and touches no cursor, as
  // the hit point goes to a local variable. Tests use it to check their own rays before relying on
  // them.
  float Hit(int view, const Ray& ray) const {
    const PanelRectangle r = m_display->GetPanelRectangle(view);
    glm::vec2 point(0.0f);
    return VirtualDisplay::IntersectPanel(r.halfWidth, r.halfHeight, r.matrix, ray.origin, ray.direction, point);
  }
  // Sets each view from 0 to 9 explicitly, hiding those not listed, so nothing stays visible from
  // an earlier case.
  void Show(const std::set<int>& shown) {
    for (int view = 0; view <= 9; ++view) m_display->SetViewVisible(view, shown.count(view) != 0);
  }
  void Lock(const std::set<int>& locked) {
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view)
      m_display->SetViewLocked(view, locked.count(view) != 0);
  }
  // More than a query: GetIntersection also stores the cursor position and the missed flag for
  // this pointer. It sends no GUI events; those come from the Cursor operations given the returned
  // record.
  MenuViewIntersection Point(const Ray& ray, int id = 0, bool menuOpen = true) {
    return m_display->GetIntersection(ray.origin, ray.direction, id, menuOpen, false);
  }
  // Takes a snapshot of cursor position, missed flag and previous view for both pointers, so that
  // a refused call can be shown to have changed none of them.
  PointerState State() const {
    PointerState state{{}, {}, {m_display->GetPrevIntersection(0), m_display->GetPrevIntersection(1)}};
    for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) {
      for (int id = 0; id < 2; ++id) {
        state.positions.push_back(m_display->GetCursorPosition(view, id));
        state.missed.push_back(m_display->IsCursorMissed(view, id));
      }
    }
    return state;
  }
  // Poses a controller so that its pointer's ray, mapped into the world,
  // leaves `origin` along `direction` (unit).
  void Aim(DesktopController& controller, const glm::vec3& origin, const glm::vec3& direction) {
    // With the controller at the origin and unrotated, the pointer matrix holds just the pointer's
    // own tilt against the controller, which has to be divided out below.
    controller.SetPosition(glm::vec3(0.0f));
    controller.SetOrientation(glm::mat4(1.0f));
    const glm::mat4 tilt = controller.GetPointerMatrix();
    // A world frame whose -Z is the direction.
    const glm::vec3 back = -direction;
    // The cross product with +Z vanishes for a vertical direction, so Aim must not be given one.
    // For the direction (0, 1, 0), back is (0, -1, 0), side is (1, 0, 0) and the frame's y axis
    // comes out as (0, 0, 1).
    const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), back));
    glm::mat4 frame(1.0f);
    frame[0] = glm::vec4(side, 0.0f);
    frame[1] = glm::vec4(glm::cross(back, side), 0.0f);
    frame[2] = glm::vec4(back, 0.0f);
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // The pointer's frame is the controller's orientation times the tilt. For that to equal the
    // wanted frame in the room, the orientation has to be the room frame times the inverse tilt.
    controller.SetOrientation(world->ToLocal(frame) * glm::inverse(tilt));
    // The offset of the pointer's tip from the controller turns with the controller, so it is
    // measured after the final orientation is set and then taken off the wanted origin.
    const glm::vec3 tip = controller.GetPointerPosition() - controller.GetPosition();
    controller.SetPosition(world->InverseTransformPoint(origin) - tip);
  }
  // Looks for an exact match among the recorded entries. Callers clear the trace first, so an
  // entry from an earlier step cannot satisfy them.
  bool Traced(const std::string& entry) const {
    for (const std::string& e : ShellTrace::Entries())
      if (e == entry) return true;
    return false;
  }
  // Runs the Python model and returns its output. The script path and the arguments are quoted for
  // the shell, so spaces in a temporary directory do no harm.
  std::string RunModel(const std::vector<std::string>& arguments) const {
    std::string command = std::string(VOXMIRA_PYTHON) + " " +
                          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/panel_ray_model.py");
    for (const std::string& argument : arguments) command += " " + TestSupport::ShellQuote(argument);
    std::string output;
    // This has to be EXPECT and not ASSERT, since googletest's fatal assertions work only in
    // functions that return void. After a failure the test carries on with whatever output there
    // was.
    EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    return output;
  }

  float m_savedSmoothing = 1.0f;
  const glm::vec3 m_worldShift{0.4f, -0.3f, 0.1f};
  const float m_worldTurn = 0.35f;
  const glm::vec3 m_eye{0.4f, -1.3f, 1.55f};
  const glm::vec3 m_gaze{0.35f, 1.0f, -0.2f};
  std::shared_ptr<InteractivePoint> m_handle;
  std::unique_ptr<VirtualDisplay> m_display;
  std::shared_ptr<DesktopController> m_first;
  std::shared_ptr<DesktopController> m_second;
  // Declared ahead of the recorders that point to it, so it is also destroyed after them.
  std::vector<Received> m_log;
  std::vector<std::unique_ptr<ViewRecorder>> m_recorders;
};

// Nine significant digits are enough for a float to survive the trip through text and back
// unchanged, so the model sees the very values the code used. The longest result, such as
// -3.40282347e+38 for a miss, fits the buffer easily.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Works in three steps through files: the panels go out in a manifest, the model generates rays
// for them, and the answers of IntersectPanel go back to the model to be checked.
TEST_F(PointingTest, PanelTestsAgreeWithTheRayRectangleModel) {
  const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  TestSupport::TempDir dir;
  const std::string manifest = (dir / "panels.json").string();
  const std::string rays = (dir / "rays.txt").string();
  const std::string answers = (dir / "answers.txt").string();
  {
    // The inner scope closes the stream and so flushes the file before the model is started to
    // read it.
    std::ofstream out(manifest);
    // Besides the finished panel rectangles, the manifest carries the transforms, sizes and
    // controller pose they belong to. The tool list flag has to match the
    // SetToolListPrimary(false) call in Arrange.
    out << "{\"seed\": 7215, \"count\": 10000, \"size\": [" << Number(k_size.x) << ", " << Number(k_size.y)
        << "], \"angle\": " << Number(k_angle) << ", \"promptHeight\": 0.175, \"wristSize\": [0.08, 0.02]"
        << ", \"wristAngle\": 0.667, \"toolListPrimary\": false"
        << ", \"display\": " << JsonMatrix(m_display->GetDisplayTransform())
        << ", \"prompt\": " << JsonMatrix(m_display->GetPromptAnchor())
        << ", \"world\": {\"translation\": " << JsonVector(world->GetTranslation())
        << ", \"rotation\": " << Number(world->GetRotation()) << "}"
        << ", \"controller\": {\"position\": " << JsonVector(m_first->GetPosition())
        << ", \"orientation\": " << JsonMatrix(m_first->GetOrientation()) << "}, \"panels\": [";
    for (int view = 0; view < 10; ++view) {
      const PanelRectangle r = m_display->GetPanelRectangle(view);
      out << (view ? ",\n" : "\n") << "{\"view\": " << view << ", \"halfWidth\": " << Number(r.halfWidth)
          << ", \"halfHeight\": " << Number(r.halfHeight) << ", \"matrix\": " << JsonMatrix(r.matrix) << "}";
    }
    out << "]}";
  }
  RunModel({"generate", manifest, rays});
  {
    std::ifstream in(rays);
    std::ofstream out(answers);
    int view = 0;
    glm::vec3 o;
    glm::vec3 d;
    std::size_t count = 0;
    // Reads one ray per round and stops at the end of the file or at the first text that is not a
    // number. A broken file thus ends the loop early, which the count below reveals.
    while (in >> view >> o.x >> o.y >> o.z >> d.x >> d.y >> d.z) {
      const PanelRectangle r = m_display->GetPanelRectangle(view);
      // A miss must leave the point as it was.
      glm::vec2 point(7.0f, -7.0f);
      const float t = VirtualDisplay::IntersectPanel(r.halfWidth, r.halfHeight, r.matrix, o, d, point);
      // One answer line per ray, in the order of the rays, misses included, so the two files can
      // be matched line by line.
      out << Number(t) << " " << Number(point.x) << " " << Number(point.y) << "\n";
      ++count;
    }
    // Ten views with the manifest's 10000 rays each. Fewer would mean that part of the comparison
    // had silently been left out.
    ASSERT_EQ(count, 100000u) << "the model's rays did not all arrive";
  }
  const std::string output = RunModel({"check", manifest, rays, answers});
  std::istringstream lines(output);
  std::string line;
  std::set<std::string> agreed;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // rfind with position 0 is a prefix test: it looks at the start of the line and nowhere else.
    EXPECT_EQ(line.rfind("OK ", 0), 0u) << line;
    // Keeps the part before the colon, so a line beginning "OK view 3:" is stored as "OK view 3".
    if (line.rfind("OK view ", 0) == 0) agreed.insert(line.substr(0, line.find(':')));
  }
  // Each view has to be confirmed by name. Without this, a model that printed nothing at all would
  // pass the loop above.
  for (int view = 0; view < 10; ++view) EXPECT_EQ(agreed.count("OK view " + std::to_string(view)), 1u) << output;
}

TEST_F(PointingTest, PanelsThatCannotBeInvertedOrRaysThatAreNoRaysMiss) {
  // The sound panel is centred at (0.2, 1.0, 0.5) and unrotated. The ray from (0.25, 1.1, 1.5)
  // straight down meets it at t = 1, 0.05 and 0.1 off the centre, which with half sizes of 0.5 is
  // the point (0.1, 0.2).
  const glm::mat4 good = glm::translate(glm::mat4(1.0f), glm::vec3(0.2f, 1.0f, 0.5f));
  const glm::vec3 origin(0.25f, 1.1f, 1.5f);
  const glm::vec3 down(0.0f, 0.0f, -1.0f);
  glm::mat4 flatX = good;
  // A zero column makes the determinant 0, so the matrix has no inverse. Two equal columns, as in
  // folded, do the same without any zero axis.
  flatX[0] = glm::vec4(0.0f);
  glm::mat4 folded = good;
  folded[1] = folded[0];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    glm::mat4 matrix;
    glm::vec3 origin;
    glm::vec3 direction;
    bool hit;
  };
  const Row rows[] = {
      {"a sound panel, head on", good, origin, down, true},
      {"no x axis", flatX, origin, down, false},
      {"y axis on the x axis", folded, origin, down, false},
      {"all zero", glm::mat4(0.0f), origin, down, false},
      {"zero direction", good, origin, glm::vec3(0.0f), false},
      {"NaN direction", good, origin, glm::vec3(0.0f, nan, -1.0f), false},
      {"infinite direction", good, origin, glm::vec3(0.0f, 0.0f, -inf), false},
      {"NaN origin", good, glm::vec3(nan, 1.1f, 1.5f), down, false},
      {"infinite origin", good, glm::vec3(0.25f, 1.1f, inf), down, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A value no hit can produce, since hits lie in [-1, 1]. It shows whether a miss wrote to the
    // output.
    glm::vec2 point(7.0f, -7.0f);
    const float t = VirtualDisplay::IntersectPanel(0.5f, 0.5f, row.matrix, row.origin, row.direction, point);
    if (row.hit) {
      EXPECT_GT(t, 0.0f);
      EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
    } else {
      // Exact comparison on purpose: a NaN or infinity leaking out of the arithmetic would fail
      // here.
      EXPECT_EQ(t, k_miss);
      EXPECT_EQ(point, glm::vec2(7.0f, -7.0f));
    }
  }

  // Through the display: the same rays miss every panel, and the pointer's
  // cursor leaves the view it was on.
  const Ray main = Straight(0, {0.2f, 0.1f}, 0.7f);
  ASSERT_GT(Point(main).distance, 0.0f);
  ASSERT_FALSE(m_display->IsCursorMissed(0, 0));
  const glm::vec3 rays[][2] = {{main.origin, glm::vec3(0.0f)},
                               {main.origin, glm::vec3(nan, main.direction.y, main.direction.z)},
                               {glm::vec3(nan), main.direction},
                               {glm::vec3(inf, 0.0f, 0.0f), main.direction}};
  for (const auto& ray : rays) {
    // A good hit before each bad ray puts the cursor back on the main menu. Otherwise the missed
    // flag left by the previous ray would make the checks below pass on their own.
    ASSERT_GT(Point(main).distance, 0.0f);
    const MenuViewIntersection got = m_display->GetIntersection(ray[0], ray[1], 0, true, true);
    EXPECT_EQ(got.distance, k_miss);
    EXPECT_TRUE(m_display->IsCursorMissed(0, 0));
    EXPECT_EQ(m_display->GetCursorPosition(0, 0), glm::vec2(0.0f));
  }
}

TEST_F(PointingTest, PanelsAnswerARayInTheirOrderOfPrecedence) {
  // The prompt re-anchored 0.35 m farther along the gaze than the display:
  // a ray along the gaze meets the main menu before it.
  const glm::vec3 gaze = glm::normalize(m_core->GetCamera()->GetDirection());
  // The camera moves first, because the prompt takes its new anchor from where the user stands at
  // the moment of SetPromptHeight.
  Look(m_eye + 0.35f * gaze, m_gaze);
  m_display->SetPromptHeight(0.175f, true);
  // The prompt is not ready when SetPromptHeight returns. The tasks have to finish and their
  // callbacks be run on this thread before its rectangle can be used, and the assertion below
  // confirms that nothing is pending.
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
  ASSERT_FALSE(m_display->IsPromptPending());

  const glm::vec2 shared(0.1f, 0.1f);
  // Subtracting 0.5 times the negated normal puts the origin 0.5 in front of the main menu, so the
  // menu is met at t = 0.5 and the prompt behind it at 0.8.
  const Ray behindPrompt{PanelPoint(0, shared) - 0.5f * -Front(0), -Front(0), shared};
  // The same ray where it crosses the prompt, 5 cm above the main menu's
  // centre in the display frame.
  const PanelRectangle main = m_display->GetPanelRectangle(0);
  const PanelRectangle prompt = m_display->GetPanelRectangle(7);
  // Converts the shared point into the prompt's coordinates: times the main menu's half sizes to
  // get lengths, less the 0.05 by which the prompt's centre is higher, then divided by the
  // prompt's half sizes.
  const Ray throughPrompt{behindPrompt.origin, behindPrompt.direction,
                          {shared.x * main.halfWidth / prompt.halfWidth,
                           (shared.y * main.halfHeight - 0.05f) / prompt.halfHeight}};
  const Ray mainOnly = Straight(0, {-0.85f, -0.85f}, 0.7f);
  const Ray navigation = Straight(1, {0.5f, 0.0f}, 0.4f);
  const Ray podium = Straight(6, {0.3f, -0.2f}, 0.9f);
  const Ray wrist = Straight(9, {-0.4f, 0.5f}, 0.3f);
  const Ray toolbar = Straight(2, {0.2f, 0.3f}, 0.6f);
  const Ray toolMenu = Straight(4, {-0.3f, 0.2f}, 0.6f);
  const Ray toolList = Straight(8, {0.1f, -0.2f}, 0.6f);
  // Straight up from the eye. The loop below confirms that it meets none of the ten panels, shown
  // or not.
  const Ray nowhere{m_eye, glm::vec3(0.0f, 0.0f, 1.0f), {}};
  // What the cases rely on.
  EXPECT_NEAR(Hit(7, behindPrompt), 0.8f, 1e-4f);
  // Hit ignores visibility and precedence, so these checks hold for all cases below. They make
  // sure that an expected miss comes from the rules under test and not from a badly aimed ray.
  EXPECT_NEAR(Hit(0, behindPrompt), 0.5f, 1e-4f);
  for (const Ray* ray : {&mainOnly, &podium, &wrist, &toolbar, &toolMenu, &navigation})
    EXPECT_LT(Hit(7, *ray), 0.0f) << "a ray meant to pass the prompt meets it";
  for (const Ray* ray : {&mainOnly, &wrist, &toolbar, &toolMenu, &navigation, &toolList})
    EXPECT_LT(Hit(6, *ray), 0.0f) << "a ray meant to pass the podium meets it";
  for (int view = 0; view < 10; ++view) EXPECT_LT(Hit(view, nowhere), 0.0f) << view;

  // The wrist menu, view 9, is in none of these sets, yet cases below expect hits on it: it
  // answers whether or not it is set visible.
  const std::set<int> menu = {0, 1, 2, 3, 4, 5, 6};
  const std::set<int> withPrompt = {0, 1, 2, 3, 4, 5, 6, 7};
  const std::set<int> withToolList = {0, 1, 2, 3, 4, 5, 6, 8};
  // One call of GetIntersection with the visibility, locks and focus it runs under, and the record
  // it must return.
  struct Case {
    const char* name;
    std::set<int> shown;
    std::set<int> locked;
    bool force;
    bool menuOpen;
    bool toolbarsActive;
    const Ray* ray;
    int id;
    int view;
    float t;  // k_miss for a miss record
  };
  // A miss record still names a view, the last one tested, so the expected view traces the order.
  // If all miss, the closed menu ends at 9 and the open one at 5, or at 3 with view 5 hidden.
  // Views 2 and 4 form one group, 3 and 5 another: with active toolbars, hiding 2 takes 4 out as
  // well.
  const Case cases[] = {
      {"the prompt first, though farther", withPrompt, {}, true, true, false, &throughPrompt, 0, 7, 0.8f},
      {"the main menu under a hidden prompt", menu, {}, true, true, false, &behindPrompt, 1, 0, 0.5f},
      {"a forced prompt answers with its miss", withPrompt, {}, true, true, false, &mainOnly, 0, 7, k_miss},
      {"a forced prompt keeps the podium", withPrompt, {}, true, true, false, &podium, 0, 7, k_miss},
      {"a forced prompt keeps the wrist", withPrompt, {}, true, true, false, &wrist, 1, 7, k_miss},
      {"focus released: the main menu", withPrompt, {}, false, true, false, &mainOnly, 0, 0, 0.7f},
      {"focus released: the podium", withPrompt, {}, false, true, false, &podium, 1, 6, 0.9f},
      {"focus released: the hidden wrist menu", withPrompt, {}, false, true, false, &wrist, 0, 9, 0.3f},
      {"focus released: a toolbar", withPrompt, {}, false, true, false, &toolbar, 1, 2, 0.6f},
      {"the navigation bar", menu, {}, true, true, false, &navigation, 1, 1, 0.4f},
      {"the podium with the menu closed", menu, {}, true, false, false, &podium, 0, 6, 0.9f},
      {"the wrist with the menu closed", menu, {}, true, false, false, &wrist, 0, 9, 0.3f},
      {"the main menu only while open", menu, {}, true, false, false, &mainOnly, 0, 9, k_miss},
      {"toolbars only while open", menu, {}, true, false, false, &toolbar, 0, 9, k_miss},
      {"a locked tool menu opens its group", menu, {4}, true, false, false, &toolbar, 0, 2, 0.6f},
      {"a locked left menu opens only its group", menu, {5}, true, false, false, &toolbar, 0, 5, k_miss},
      {"active toolbars with view 2 shown", menu, {}, true, false, true, &toolMenu, 0, 4, 0.6f},
      {"active toolbars with view 2 hidden", {0, 1, 3, 4, 5, 6}, {}, true, false, true, &toolMenu, 0, 5, k_miss},
      {"active toolbars with views 2 and 3 hidden", {0, 1, 4, 5, 6}, {}, true, false, true, &toolMenu, 0, 9,
       k_miss},
      {"the tool list alone: a miss", withToolList, {}, true, true, false, &mainOnly, 0, 8, k_miss},
      {"the tool list alone: a hit", withToolList, {}, true, true, false, &toolList, 1, 8, 0.6f},
      {"the tool list alone while active", withToolList, {}, true, false, true, &toolMenu, 0, 8, k_miss},
      {"the tool list alone while a toolbar is locked", withToolList, {3}, true, false, false, &toolList, 0, 8,
       0.6f},
      {"a tool list with the menu closed is not tested", withToolList, {}, true, false, false, &toolList, 0, 9,
       k_miss},
      {"all miss, menu open: the last candidate", menu, {}, true, true, false, &nowhere, 0, 5, k_miss},
      {"all miss, view 5 hidden", {0, 1, 2, 3, 4, 6}, {}, true, true, false, &nowhere, 1, 3, k_miss},
      {"all miss, menu closed", menu, {}, true, false, false, &nowhere, 0, 9, k_miss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Visibility, locks and focus are all set anew for each case, so the cases do not depend on
    // their order in the table.
    Show(c.shown);
    Lock(c.locked);
    m_display->SetForcePromptFocus(c.force);
    const MenuViewIntersection got =
        m_display->GetIntersection(c.ray->origin, c.ray->direction, c.id, c.menuOpen, c.toolbarsActive);
    EXPECT_EQ(got.view, c.view);
    EXPECT_EQ(got.id, c.id);
    // The same constant on both sides, so exact equality is a sound way to pick out the miss
    // cases.
    if (c.t == k_miss) {
      EXPECT_EQ(got.distance, k_miss);
      EXPECT_TRUE(m_display->IsCursorMissed(c.view, c.id));
      EXPECT_EQ(m_display->GetCursorPosition(c.view, c.id), glm::vec2(0.0f));
    } else {
      EXPECT_NEAR(got.distance, c.t, 1e-4f);
      EXPECT_NEAR(got.normalizedPosition.x, c.ray->point.x, 1e-4f);
      EXPECT_NEAR(got.normalizedPosition.y, c.ray->point.y, 1e-4f);
      EXPECT_FALSE(m_display->IsCursorMissed(c.view, c.id));
      EXPECT_NEAR(m_display->GetCursorPosition(c.view, c.id).x, c.ray->point.x, 1e-4f);
    }
  }

  // The three-view form knows only views 1, 0 and 9, whatever is shown.
  Show(withPrompt);
  Lock({});
  // Focus is forced with the prompt shown, the very state in which the longer form answered with
  // view 7. The short form must still find the main menu and the wrist menu, and must not see the
  // toolbar.
  m_display->SetForcePromptFocus(true);
  EXPECT_EQ(m_display->GetIntersection(mainOnly.origin, mainOnly.direction, 0).view, 0);
  EXPECT_EQ(m_display->GetIntersection(wrist.origin, wrist.direction, 1).view, 9);
  EXPECT_EQ(m_display->GetIntersection(toolbar.origin, toolbar.direction, 0).distance, k_miss);
}

TEST_F(PointingTest, TheNearerOfTwoPanelsOnARayWinsAndOneBehindTheOriginLoses) {
  Show({0, 1, 2, 3, 4, 5, 6});
  // The wrist menu hung square to the main menu on the line through its
  // point (0.2, 0.1), in front of it or behind it: one ray meets both.
  const glm::mat4 frame = m_display->GetPanelRectangle(0).matrix;
  const glm::vec3 back = Front(0);
  const glm::vec3 spot = PanelPoint(0, {0.2f, 0.1f});
  struct Row {
    const char* name;
    // Signed along the main menu's normal. In the last row the origin is at -0.2 and the wrist at
    // -0.5, so the wrist is met at 0.3 while the main menu lies at -0.2, behind the origin.
    float wristAhead;  // metres in front of the main menu
    float originAhead;
    int view;
    float t;
    int behind;  // the view met behind the origin, -1 for none
  };
  const Row rows[] = {
      {"the wrist nearer, tested first", 0.6f, 0.9f, 9, 0.3f, -1},
      {"the main menu nearer, tested after the wrist", -0.5f, 0.3f, 0, 0.3f, -1},
      {"the wrist behind the origin", 0.6f, 0.3f, 0, 0.3f, 9},
      {"the main menu behind the origin", -0.5f, -0.2f, 9, 0.3f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    glm::mat4 wrist = frame;
    wrist[3] = glm::vec4(spot + row.wristAhead * back, 1.0f);
    // Works back from where the wrist menu should be to where its controller must be. The offset
    // at index 10 is the one that leads from the controller to the rectangle of view 9.
    const glm::mat4 anchor = wrist * glm::inverse(m_display->GetPanelOffset(10));
    const VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    glm::mat4 turn = world->ToLocal(anchor);
    // The orientation must carry no translation, because the position is handed over separately in
    // the next step.
    turn[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_first->SetOrientation(turn);
    m_first->SetPosition(world->InverseTransformPoint(glm::vec3(anchor[3])));
    // Draw is what hangs the wrist menu on the controller, so the rectangle of view 9 follows the
    // new pose only after this call. The loop below verifies that before the ray is cast.
    m_display->Draw(m_core->GetCamera(), true);
    const glm::mat4 hung = m_display->GetPanelRectangle(9).matrix;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 3; ++r) ASSERT_NEAR(hung[c][r], wrist[c][r], 1e-4f) << "the wrist menu hangs elsewhere";
    const Ray ray{spot + row.originAhead * back, -back, {}};
    const MenuViewIntersection got = Point(ray);
    EXPECT_EQ(got.view, row.view);
    EXPECT_NEAR(got.distance, row.t, 1e-4f);
    EXPECT_EQ(got.normalizedPosition, m_display->GetCursorPosition(row.view, 0));
    // A panel met behind the origin gets no cursor.
    EXPECT_EQ(m_display->IsCursorMissed(0, 0), row.behind == 0);
    EXPECT_EQ(m_display->IsCursorMissed(9, 0), row.behind == 9);
  }
}

// Runs a full click on each of the ten views. All recorders share the log, so a count of exactly
// three events also proves that the other nine views heard nothing.
TEST_F(PointingTest, PressReleaseAndHoverReachOnlyTheHitViewsDocument) {
  m_display->SetForcePromptFocus(false);
  struct Row {
    int view;
    glm::vec2 point;
    int id;
    std::set<int> shown;
  };
  // Views 7 and 8 are shown in their own rows only, since a shown tool list would answer in place
  // of the main menu and toolbars. The pointers alternate so that both are exercised.
  const Row rows[] = {{0, {0.3f, -0.4f}, 0, {0, 1, 2, 3, 4, 5, 6}},  {1, {-0.5f, 0.2f}, 1, {0, 1, 2, 3, 4, 5, 6}},
                      {2, {0.6f, 0.1f}, 0, {0, 1, 2, 3, 4, 5, 6}},   {3, {-0.2f, -0.5f}, 1, {0, 1, 2, 3, 4, 5, 6}},
                      {4, {0.1f, 0.7f}, 0, {0, 1, 2, 3, 4, 5, 6}},   {5, {-0.7f, 0.3f}, 1, {0, 1, 2, 3, 4, 5, 6}},
                      {6, {0.4f, 0.4f}, 0, {0, 1, 2, 3, 4, 5, 6}},   {7, {-0.3f, 0.6f}, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
                      {8, {0.5f, -0.6f}, 0, {0, 1, 2, 3, 4, 5, 6, 8}}, {9, {0.2f, 0.2f}, 1, {0, 1, 2, 3, 4, 5, 6}}};
  for (const Row& row : rows) {
    SCOPED_TRACE("view " + std::to_string(row.view));
    Show(row.shown);
    const MenuViewIntersection hit = Point(Straight(row.view, row.point, 0.5f), row.id);
    ASSERT_EQ(hit.view, row.view);
    m_log.clear();
    m_display->CursorMove(hit);
    m_display->CursorDown(hit);
    m_display->CursorUp(hit);
    ASSERT_EQ(m_log.size(), 3u) << Describe(m_log);
    const float aspect = m_display->GetAspect(row.view);
    EXPECT_EQ(m_log[0].view, row.view);
    EXPECT_EQ(m_log[0].kind, 'M');
    // Hover x is stretched by the panel's aspect while y stays in [-1, 1]. With an aspect of 2,
    // the point (0.3, -0.4) arrives as (0.6, -0.4). The tolerance is stretched along with it.
    EXPECT_NEAR(m_log[0].a, aspect * row.point.x, 1e-4f * aspect);
    EXPECT_NEAR(m_log[0].b, row.point.y, 1e-4f);
    for (const Received& r : m_log) {
      EXPECT_EQ(r.view, row.view) << Describe(m_log);
      EXPECT_EQ(r.pointer, row.id);
    }
    EXPECT_EQ(m_log[1].kind, 'B');
    EXPECT_EQ(m_log[1].a, 1.0f) << "pressed";
    EXPECT_EQ(m_log[1].b, 0.0f) << "not consumed";
    EXPECT_EQ(m_log[2].kind, 'B');
    EXPECT_EQ(m_log[2].a, 0.0f) << "released";
    EXPECT_EQ(m_display->GetPrevIntersection(row.id), row.view);
    // Leave it for the next row's view.
    m_display->ReleaseCursor(row.id);
    m_log.clear();
    // A handmade miss naming the view just pointed at. It must still produce the off-panel hover:
    // releasing the button state does not count as leaving the view.
    const MenuViewIntersection away{k_miss, {}, row.view, row.id};
    m_display->CursorMove(away);
    ASSERT_EQ(m_log.size(), 1u) << Describe(m_log);
    EXPECT_EQ(m_log[0].kind, 'M');
    EXPECT_EQ(m_log[0].a, k_offPanel);
    EXPECT_EQ(m_log[0].b, k_offPanel);
  }
}

TEST_F(PointingTest, MovingOffAViewSendsItTheOffPanelHoverAndReleasesItsPress) {
  // The three records are taken up front and replayed below. The Cursor operations work from the
  // record they are given, so no new ray is needed for each step.
  const MenuViewIntersection on0 = Point(Straight(0, {0.1f, 0.1f}, 0.5f));
  const MenuViewIntersection on2 = Point(Straight(2, {-0.2f, 0.4f}, 0.5f));
  const MenuViewIntersection on4 = Point(Straight(4, {0.3f, -0.3f}, 0.5f));
  ASSERT_EQ(on2.view, 2);
  ASSERT_EQ(on4.view, 4);
  const float a4 = m_display->GetAspect(4);

  // View 2 to view 4 with the trigger held.
  m_display->CursorMove(on2);
  m_display->CursorDown(on2);
  m_log.clear();
  // The order matters to the documents: the old view gets its release first, then the new view its
  // hover, and the old view's off-panel hover comes last.
  m_display->CursorMove(on4);
  ASSERT_EQ(m_log.size(), 3u) << Describe(m_log);
  EXPECT_EQ(m_log[0].view, 2);
  EXPECT_EQ(m_log[0].kind, 'B');
  EXPECT_EQ(m_log[0].a, 0.0f) << "released";
  EXPECT_EQ(m_log[1].view, 4);
  EXPECT_EQ(m_log[1].kind, 'M');
  EXPECT_NEAR(m_log[1].a, a4 * 0.3f, 1e-4f * a4);
  EXPECT_NEAR(m_log[1].b, -0.3f, 1e-4f);
  EXPECT_EQ(m_log[2].view, 2);
  EXPECT_EQ(m_log[2].kind, 'M');
  EXPECT_EQ(m_log[2].a, k_offPanel);
  EXPECT_EQ(m_log[2].b, k_offPanel);
  // Staying on view 4 says nothing to view 2 again.
  m_log.clear();
  m_display->CursorMove(on4);
  ASSERT_EQ(m_log.size(), 1u) << Describe(m_log);
  EXPECT_EQ(m_log[0].view, 4);
  // The press was released once: letting go now goes to view 4 only.
  m_log.clear();
  // View 4 gets this release although it was never pressed, because CursorUp reports to the view
  // in its record. ReleaseCursor then adds nothing, as no press is left open.
  m_display->CursorUp(on4);
  m_display->ReleaseCursor(0);
  ASSERT_EQ(m_log.size(), 1u) << Describe(m_log);
  EXPECT_EQ(m_log[0].view, 4);

  // A miss with the trigger held: the press is released and the view left,
  // also when the miss record names that very view.
  m_display->CursorMove(on0);
  m_display->CursorDown(on0);
  m_log.clear();
  const MenuViewIntersection missOn0 = Point({m_eye, glm::vec3(0.0f, 0.0f, 1.0f), {}});
  ASSERT_EQ(missOn0.distance, k_miss);
  // View 0 is named here although the distance says miss. The distance must decide, or the pointer
  // would seem to have stayed on the view and the press would stay down.
  m_display->CursorMove(MenuViewIntersection{k_miss, {}, 0, 0});
  ASSERT_EQ(m_log.size(), 2u) << Describe(m_log);
  EXPECT_EQ(m_log[0].view, 0);
  EXPECT_EQ(m_log[0].kind, 'B');
  EXPECT_EQ(m_log[0].a, 0.0f);
  EXPECT_EQ(m_log[1].view, 0);
  EXPECT_EQ(m_log[1].kind, 'M');
  EXPECT_EQ(m_log[1].a, k_offPanel);
  m_log.clear();
  m_display->CursorMove(missOn0);
  EXPECT_TRUE(m_log.empty()) << "nothing left to leave: " << Describe(m_log);
}

TEST_F(PointingTest, ScrollReachesTheHitViewAsWholeStepsAndNothingOnAMiss) {
  // The podium answers with the menu closed, so the scroll test can do without an open menu.
  const MenuViewIntersection hit = Point(Straight(6, {0.2f, 0.2f}, 0.5f), 1, false);
  ASSERT_EQ(hit.view, 6);
  // Zero is sent on like any other amount, and the two extremes show that the conversion to float
  // neither wraps nor changes sign.
  const int amounts[] = {1, -3, 0, INT_MAX, INT_MIN};
  for (int amount : amounts) {
    SCOPED_TRACE(amount);
    m_log.clear();
    m_display->CursorScroll(hit, amount);
    ASSERT_EQ(m_log.size(), 1u) << Describe(m_log);
    EXPECT_EQ(m_log[0].view, 6);
    EXPECT_EQ(m_log[0].kind, 'S');
    EXPECT_EQ(m_log[0].a, static_cast<float>(amount));
    EXPECT_EQ(m_log[0].b, 1.0f) << "pointer-bound";
    EXPECT_EQ(m_log[0].pointer, 1);
  }
  EXPECT_EQ(static_cast<float>(INT_MIN), -2147483648.0f);
  // A float has 24 significant bits, so INT_MAX, 2147483647, rounds up to 2147483648. INT_MIN is a
  // power of two and converts exactly.
  EXPECT_EQ(static_cast<float>(INT_MAX), 2147483648.0f);
  m_log.clear();
  // A hit needs a distance above zero. Exactly 0 counts as a miss here just like the negative
  // values.
  for (float distance : {k_miss, -0.5f, 0.0f}) m_display->CursorScroll({distance, {}, 6, 1}, 5);
  EXPECT_TRUE(m_log.empty()) << Describe(m_log);
}

TEST_F(PointingTest, AClickOutsideEveryPanelClosesTheToolList) {
  Show({0, 1, 2, 3, 4, 5, 6, 8});
  const Ray inside = Straight(8, {0.0f, 0.3f}, 0.5f);
  // Aimed at a corner of the main menu, yet the tool list answers with a miss while it is shown.
  // That is how a click beside the list is recognised.
  const Ray outside = Straight(0, {-0.9f, 0.9f}, 0.5f);
  ASSERT_EQ(Point(outside).view, 8);
  ASSERT_EQ(Point(outside).distance, k_miss);
  // 'd' press, 'u' release; 'i' inside the tool list, 'o' outside.
  struct Row {
    const char* name;
    const char* clicks;
    bool closed;
    std::size_t events;
  };
  // Closing takes a press and a release, both outside. In "do ui uo" the release inside uses up
  // the flag set by the press, so the last release finds none; its one event is the release sent
  // to view 8.
  const Row rows[] = {
      {"press and release outside", "do uo", true, 0},
      {"press inside, release outside", "di uo", false, 1},
      {"press outside, release inside: the flag goes", "do ui uo", false, 1},
      {"a release outside alone", "uo", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An earlier row may have closed the list, so it is shown again before each run.
    m_display->SetViewVisible(8, true);
    ShellTrace::Clear();
    m_log.clear();
    // Each click is two characters and a separator, hence the step of 3. The break at the
    // terminator keeps the pointer from stepping past the end of the string.
    for (const char* c = row.clicks; *c != '\0'; c += 3) {
      const MenuViewIntersection hit = Point(c[1] == 'i' ? inside : outside);
      if (c[0] == 'd') m_display->CursorDown(hit);
      else m_display->CursorUp(hit);
      if (c[2] == '\0') break;
    }
    EXPECT_EQ(m_display->IsViewVisible(8), !row.closed);
    EXPECT_EQ(Traced("MenuStateMachine::ToolListClosed"), row.closed);
    EXPECT_EQ(m_log.size(), row.events) << Describe(m_log);
    for (const Received& r : m_log) EXPECT_EQ(r.view, 8);
    // The second row leaves a press on view 8 without its release. Clearing it here, after the
    // events were counted, keeps it out of the next row.
    m_display->ReleaseCursor(0);
  }

  // One flag for the process: a press outside on this display and a release
  // outside on Core's own display close the other's tool list.
  VirtualDisplay* other = m_core->GetVirtualDisplay();
  ASSERT_NE(other, m_display.get());
  other->SetViewVisible(8, true);
  m_display->SetViewVisible(8, true);
  ShellTrace::Clear();
  m_display->CursorDown(Point(outside));
  // Core's display never saw the press. The release on it closes its own list, while the list of
  // the display that was pressed stays open.
  other->CursorUp(MenuViewIntersection{k_miss, {}, 8, 0});
  EXPECT_FALSE(other->IsViewVisible(8));
  EXPECT_TRUE(m_display->IsViewVisible(8));
  EXPECT_TRUE(Traced("MenuStateMachine::ToolListClosed"));
}

TEST_F(PointingTest, ReleaseHideAndThePreviousViewKeepToTheirPointer) {
  const MenuViewIntersection on0 = Point(Straight(0, {0.1f, 0.1f}, 0.5f), 1);
  const MenuViewIntersection on2 = Point(Straight(2, {0.1f, 0.1f}, 0.5f), 1);
  const MenuViewIntersection on4 = Point(Straight(4, {0.1f, 0.1f}, 0.5f), 0);
  EXPECT_EQ(m_display->GetPrevIntersection(0), -1);
  EXPECT_EQ(m_display->GetPrevIntersection(1), -1);
  m_display->CursorMove(on0);
  m_display->CursorDown(on0);
  // Pressed without a CursorMove first, so pointer 1 now holds presses on views 0 and 2 at once,
  // while its previous view stays 0: moves set it, presses do not.
  m_display->CursorDown(on2);
  m_display->CursorMove(on4);
  m_display->CursorDown(on4);
  EXPECT_EQ(m_display->GetPrevIntersection(1), 0);
  EXPECT_EQ(m_display->GetPrevIntersection(0), 4);
  EXPECT_EQ(m_display->GetPrevIntersection(5), 0) << "any id but 0 asks for pointer 1";

  m_log.clear();
  m_display->ReleaseCursor(1);
  ASSERT_EQ(m_log.size(), 2u) << Describe(m_log);
  // Collected in a set because the test asks for one release per pressed view, in whichever order
  // they come.
  std::set<int> released;
  for (const Received& r : m_log) {
    EXPECT_EQ(r.kind, 'B');
    EXPECT_EQ(r.a, 0.0f);
    EXPECT_EQ(r.pointer, 1);
    released.insert(r.view);
  }
  EXPECT_EQ(released, (std::set<int>{0, 2}));
  EXPECT_EQ(m_display->GetPrevIntersection(1), -1);
  EXPECT_EQ(m_display->GetPrevIntersection(0), 4);
  m_log.clear();
  m_display->ReleaseCursor(1);
  EXPECT_TRUE(m_log.empty()) << "released once: " << Describe(m_log);

  // Hiding one pointer's cursor leaves the other's.
  Point(Straight(4, {0.1f, 0.1f}, 0.5f), 0);
  Point(Straight(2, {0.1f, 0.1f}, 0.5f), 1);
  ASSERT_FALSE(m_display->IsCursorMissed(2, 1));
  ASSERT_FALSE(m_display->IsCursorMissed(4, 0));
  m_display->HideCursor(1);
  for (int view = 0; view < VirtualDisplay::k_viewCount; ++view) EXPECT_TRUE(m_display->IsCursorMissed(view, 1));
  EXPECT_FALSE(m_display->IsCursorMissed(4, 0));

  // The wrist menu hangs on the first controller and is pointed at with the
  // second: a wrist hit takes pointer 1 off the display's panels.
  Point(Straight(2, {0.1f, 0.1f}, 0.5f), 1);
  ASSERT_FALSE(m_display->IsCursorMissed(2, 1));
  const Ray main = Straight(0, {0.1f, 0.1f}, 0.5f);
  // The short form tests just the main menu, navigation bar and wrist menu, so pointer 0's cursor
  // on view 4 from above is left as it was and can be checked at the end.
  ASSERT_EQ(m_display->GetIntersection(main.origin, main.direction, 0).view, 0);
  EXPECT_FALSE(m_display->IsCursorMissed(2, 1)) << "only a wrist hit does it";
  // A ray that misses every panel, the wrist menu too, is no wrist hit:
  // the first pointer looking away leaves the second one's cursors.
  ASSERT_LT(m_display->GetIntersection(glm::vec3(0.0f, 0.0f, 100.0f), glm::vec3(0.0f, 0.0f, 1.0f), 0).distance,
            0.0f);
  EXPECT_FALSE(m_display->IsCursorMissed(2, 1)) << "a miss of pointer 0 hid pointer 1's cursor";
  const Ray wrist = Straight(9, {0.0f, 0.0f}, 0.2f);
  ASSERT_EQ(m_display->GetIntersection(wrist.origin, wrist.direction, 0).view, 9);
  EXPECT_TRUE(m_display->IsCursorMissed(2, 1));
  EXPECT_FALSE(m_display->IsCursorMissed(4, 0));
}

// Checks the whole chain from a controller's pose in the room to a hit in the world. The room is
// shifted and turned, so a ray left in room coordinates would not land on the target.
TEST_F(PointingTest, AControllersRayLeavesItsPointerInTheWorld) {
  // From the front, somewhat from the right and above, onto (0.3, -0.2) of
  // the main menu 0.9 along the ray.
  const glm::vec2 target(0.3f, -0.2f);
  const PanelRectangle r = m_display->GetPanelRectangle(0);
  const glm::vec3 slant =
      glm::normalize(glm::vec3(r.matrix[2]) + 0.3f * glm::vec3(r.matrix[0]) + 0.2f * glm::vec3(r.matrix[1]));
  const glm::vec3 origin = PanelPoint(0, target) + 0.9f * slant;
  Show({0, 1, 2, 3, 4, 5, 6});
  struct Row {
    std::shared_ptr<DesktopController> controller;
    int id;
  };
  // The pointer id follows from the controller's place in SetControllers, first or second, and not
  // from the number it was constructed with, which is 1 for the first and 0 for the second.
  for (const Row& row : {Row{m_first, 0}, Row{m_second, 1}}) {
    SCOPED_TRACE(row.id);
    Aim(*row.controller, origin, -slant);
    const MenuViewIntersection got = m_display->GetIntersection(row.controller, true);
    EXPECT_EQ(got.view, 0);
    EXPECT_EQ(got.id, row.id);
    EXPECT_NEAR(got.distance, 0.9f, 1e-4f);
    EXPECT_NEAR(got.normalizedPosition.x, target.x, 1e-4f);
    EXPECT_NEAR(got.normalizedPosition.y, target.y, 1e-4f);
    EXPECT_FALSE(m_display->IsCursorMissed(0, row.id));
  }
}

TEST_F(PointingTest, AControllerThatIsNeitherOfTheTwoIsReportedAndMisses) {
  Show({0, 1, 2, 3, 4, 5, 6});
  // Both pointers have been somewhere.
  const MenuViewIntersection on0 = Point(Straight(0, {0.2f, 0.2f}, 0.5f), 0);
  const MenuViewIntersection on2 = Point(Straight(2, {0.2f, 0.2f}, 0.5f), 1);
  m_display->CursorMove(on0);
  m_display->CursorMove(on2);
  const PointerState before = State();
  auto stranger = std::make_shared<DesktopController>("stranger", 3);
  const Ray main = Straight(0, {-0.3f, 0.3f}, 0.6f);
  // The stranger is aimed squarely at the main menu, so the miss can only come from its not being
  // one of the two controllers.
  Aim(*stranger, main.origin, main.direction);
  for (const VF::VR::IControllerPtr& controller : {VF::VR::IControllerPtr(stranger), VF::VR::IControllerPtr()}) {
    SCOPED_TRACE(controller ? "a third controller" : "no controller");
    // A fresh recorder for each round, in place before the call, so the count of one box applies
    // to this controller alone.
    TestSupport::MessageBoxRecorder boxes;
    m_log.clear();
    const MenuViewIntersection got = m_display->GetIntersection(controller, true);
    EXPECT_EQ(got.distance, k_miss);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // The text is compared as the display spells it. A change to the message has to be made here
    // as well.
    EXPECT_NE(boxes.Texts()[0].find("[VirtualDisplay] Uknown controller"), std::string::npos) << boxes.Texts()[0];
    EXPECT_NE(boxes.Titles()[0].find("virtualdisplay/virtualdisplay"), std::string::npos) << boxes.Titles()[0];
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(m_log.empty()) << Describe(m_log);
  }
}

TEST_F(PointingTest, PointerIdsOtherThanZeroAndOneAreRefusedAndChangeNothing) {
  const Ray main = Straight(0, {0.2f, 0.2f}, 0.5f);
  const MenuViewIntersection on0 = Point(main, 0);
  // Pointer 0 hovers over and holds down view 0, so a bad id mistaken for pointer 0 would show up
  // as an event or as a change of state.
  m_display->CursorMove(on0);
  m_display->CursorDown(on0);
  const PointerState before = State();
  for (int id : {-1, 2, 1000, INT_MIN}) {
    SCOPED_TRACE(id);
    TestSupport::LogCapture log;
    m_log.clear();
    const MenuViewIntersection refused = m_display->GetIntersection(main.origin, main.direction, id, true, false);
    EXPECT_EQ(refused.distance, k_miss);
    m_display->GetIntersection(main.origin, main.direction, id);
    // Everything but the id is in order: a positive distance, a point on the panel and a real
    // view. A refusal can then be put down to the id alone.
    const MenuViewIntersection hit{0.5f, {0.2f, 0.2f}, 0, id};
    m_display->CursorMove(hit);
    m_display->CursorDown(hit);
    m_display->CursorUp(hit);
    m_display->CursorScroll(hit, 1);
    m_display->ReleaseCursor(id);
    m_display->HideCursor(id);
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(m_log.empty()) << Describe(m_log);
    // Each operation has to report the refusal under its own name with the offending id. Both
    // forms of GetIntersection were called and share one name.
    for (const char* operation :
         {"GetIntersection", "CursorMove", "CursorDown", "CursorUp", "CursorScroll", "ReleaseCursor", "HideCursor"})
      EXPECT_TRUE(log.Has(std::string("VirtualDisplay::") + operation + ": pointer " + std::to_string(id)))
          << operation << "\n"
          << log.Text();
  }
}

}  // namespace
